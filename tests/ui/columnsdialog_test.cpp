/*
 * Tests the dialog that hides, shows and reorders the columns of one tree view. It works on a list
 * of its own and changes the header on accept(), so reject() must leave the view as it was.
 * Results are read back through ColumnChoices, which reports the columns in their displayed order.
 */
#include "app/ui/columnsdialog.h"

#include <QHeaderView>
#include <QListWidget>
#include <QStandardItemModel>
#include <QTreeView>
#include <gtest/gtest.h>

namespace tb {
namespace {

struct TTwoLists {
  // Both views share this model but have a header each, so a change to the columns of a must not
  // show in b.
  QStandardItemModel model{1, 4};
  QTreeView a, b;
  QStringList titles{QStringLiteral("Name"), QStringLiteral("Artist"), QStringLiteral("Size"),
                     QStringLiteral("Genre")};
  TTwoLists() {
    a.setModel(&model);
    b.setModel(&model);
    a.header()->setSectionHidden(3, true);
  }
  static QStringList Shown(QTreeView& v, const QStringList& titles) {
    QStringList out;
    for (const TColumnChoice& c : ColumnChoices(v.header(), titles)) {
      if (c.Shown) {
        out << c.Title;
      }
    }
    return out;
  }
};

TEST(ShowColumns, UncheckMoveAndOkChangeOnlyThatList) {
  TTwoLists f;
  TShowColumnsDialog dialog(f.a.header(), f.titles);
  QListWidget* list = dialog.List();
  ASSERT_EQ(list->count(), 4);
  EXPECT_EQ(list->currentRow(), 0);
  EXPECT_EQ(list->item(3)->checkState(), Qt::Unchecked);  // Genre is hidden
  list->item(2)->setCheckState(Qt::Unchecked);            // Size off
  list->setCurrentRow(1);                                 // Artist to the top
  // The current row follows the moved entry, so the second call acts on Artist again.
  dialog.MoveSelected(-1);
  dialog.MoveSelected(-1);  // nothing above the first row
  EXPECT_EQ(list->currentRow(), 0);
  dialog.accept();
  EXPECT_EQ(TTwoLists::Shown(f.a, f.titles),
            (QStringList{QStringLiteral("Artist"), QStringLiteral("Name")}));
  // logicalIndex(0) is the model column shown first. Artist keeps its model index 1; only its
  // place on screen changed.
  EXPECT_EQ(f.a.header()->logicalIndex(0), 1);
  EXPECT_EQ(TTwoLists::Shown(f.b, f.titles),
            (QStringList{QStringLiteral("Name"), QStringLiteral("Artist"), QStringLiteral("Size"),
                         QStringLiteral("Genre")}));
}

TEST(ShowColumns, CancelChangesNothing) {
  TTwoLists f;
  TShowColumnsDialog dialog(f.a.header(), f.titles);
  dialog.List()->item(0)->setCheckState(Qt::Unchecked);
  dialog.List()->setCurrentRow(3);
  dialog.MoveSelected(1);  // nothing below the last row
  dialog.MoveSelected(-1);
  dialog.reject();
  EXPECT_EQ(
      TTwoLists::Shown(f.a, f.titles),
      (QStringList{QStringLiteral("Name"), QStringLiteral("Artist"), QStringLiteral("Size")}));
}

}  // namespace
}  // namespace tb

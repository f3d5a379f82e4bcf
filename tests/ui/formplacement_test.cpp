/*
 * Checks that window bounds, list columns and toolbar positions written to the settings come back
 * in a later run. A run is a TtbnStorage opened on the same file in the fixture's temporary
 * folder: the first is filled and destroyed, which saves it, and a second one reads the result.
 * Many checks also compare the stored bytes and numbers, so a change of format fails even when
 * saving and loading still agree with each other. Storages with SaveOnDestroy cleared leave the
 * file as it was.
 */
#include "app/ui/formplacement.h"

#include <memory>

#include <QHeaderView>
#include <QMainWindow>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QToolBar>
#include <QTreeView>
#include <QWidget>
#include <QtEndian>
#include <gtest/gtest.h>

#include "platform/qt/secretstore.h"
#include "settings/ttbnstorage.h"

namespace tb {
namespace {

class PlacementTest : public ::testing::Test {
 protected:
  // Every call uses the same settings file and secret store, so a storage opened later sees what
  // an earlier one saved.
  std::unique_ptr<TtbnStorage> Open() {
    TStorageLocation l;
    l.SettingsFile = m_dir.filePath(QStringLiteral("TBN3.conf"));
    l.Secrets = &m_secrets;
    return std::make_unique<TtbnStorage>(l);
  }
  // Builds a stored value as it is expected on disk: four little-endian bytes for each integer,
  // whatever the byte order of the host. Ints({1, 2, 3}) is 12 bytes long.
  static QByteArray Ints(std::initializer_list<qint32> values) {
    QByteArray b;
    for (qint32 v : values) {
      char buf[4];
      qToLittleEndian<qint32>(v, buf);
      b.append(buf, 4);
    }
    return b;
  }
  // A File List with four columns.
  static std::unique_ptr<QTreeView> List(QStandardItemModel& model) {
    model.setColumnCount(4);
    model.setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Volume"),
                                     QStringLiteral("Location"), QStringLiteral("Time")});
    auto view = std::make_unique<QTreeView>();
    view->setModel(&model);
    return view;
  }
  QTemporaryDir m_dir;
  TMemorySecretStore m_secrets;
};

TEST_F(PlacementTest, BoundsAndStateSurviveTheNextRun) {
  {
    auto s = Open();
    QWidget w;
    w.setGeometry(40, 50, 300, 200);
    SaveFormPlacement(*s, &w, QStringLiteral("MainForm"), true);
    // The bounds are left, top, right and bottom rather than a size: 40 + 300 = 340 and 50 + 200 =
    // 250.
    EXPECT_EQ(s->ReadBinary(QStringLiteral("MainFormFormBounds")), Ints({40, 50, 340, 250}));
    EXPECT_EQ(s->ReadInteger(QStringLiteral("MainFormFormState")), 0);
  }
  // The first storage was destroyed at the end of the block above and so has saved; opened any
  // earlier, this one would not find the values.
  auto s = Open();
  s->SaveOnDestroy = false;
  QWidget w;
  LoadFormPlacement(*s, &w, QStringLiteral("MainForm"), true);
  EXPECT_EQ(w.geometry(), QRect(40, 50, 300, 200));
}

TEST_F(PlacementTest, AMaximisedWindowKeepsItsNormalBounds) {
  auto s = Open();
  s->SaveOnDestroy = false;
  // These are the bounds from a time when the window was not maximised. Saving must leave them
  // alone and not store the 800 by 600 geometry set below.
  s->WriteBinary(QStringLiteral("MainFormFormBounds"), Ints({10, 20, 410, 320}));
  QWidget w;
  w.setGeometry(0, 0, 800, 600);
  w.setWindowState(Qt::WindowMaximized);
  SaveFormPlacement(*s, &w, QStringLiteral("MainForm"), true);
  EXPECT_EQ(s->ReadBinary(QStringLiteral("MainFormFormBounds")), Ints({10, 20, 410, 320}));
  // State 2 stands for maximised here, against 0 for the normal window in the test above.
  EXPECT_EQ(s->ReadInteger(QStringLiteral("MainFormFormState")), 2);

  QWidget next;
  LoadFormPlacement(*s, &next, QStringLiteral("MainForm"), true);
  EXPECT_TRUE(next.windowState() & Qt::WindowMaximized);
  // The size follows from the stored edges: 410 - 10 = 400 and 320 - 20 = 300.
  EXPECT_EQ(next.normalGeometry().size(), QSize(400, 300));
}

TEST_F(PlacementTest, BoundsOfTheWrongSizeOrShapeAreIgnored) {
  auto s = Open();
  s->SaveOnDestroy = false;
  // Three integers, five integers, and four whose right edge 100 lies left of the left edge 500.
  // Each must leave the window's geometry as it was.
  for (const QByteArray& bounds :
       {Ints({1, 2, 3}), Ints({1, 2, 300, 400, 5}), Ints({500, 0, 100, 300})}) {
    s->WriteBinary(QStringLiteral("RenFormFormBounds"), bounds);
    QWidget w;
    w.setGeometry(7, 8, 90, 80);
    LoadFormPlacement(*s, &w, QStringLiteral("RenForm"), false);
    EXPECT_EQ(w.geometry(), QRect(7, 8, 90, 80)) << bounds.size();
  }
}

TEST_F(PlacementTest, ColumnLayoutsOrderAndSortingRoundTrip) {
  QStandardItemModel model;
  auto a = List(model);
  QHeaderView* h = a->header();
  h->resizeSection(0, 150);
  h->resizeSection(1, 90);
  h->resizeSection(2, 70);
  h->hideSection(2);
  h->moveSection(3, 0);  // Time first
  a->setSortingEnabled(true);
  a->sortByColumn(1, Qt::DescendingOrder);
  {
    auto s = Open();
    SaveColumns(*s, h, QStringLiteral("vs1"), true);
    // Widths are listed by logical column, not by place on screen. The hidden column 2 is stored
    // as a negative width, -70, which keeps its size for when it is shown again. The last width is
    // read from the header because this test never set it.
    EXPECT_EQ(s->ReadBinary(QStringLiteral("vs1_ColumnLayout")),
              Ints({150, 90, -70, h->sectionSize(3)}));
    // One visual position for each logical column: moving column 3 to the front gives it 0 and
    // pushes columns 0, 1 and 2 to 1, 2 and 3.
    EXPECT_EQ(s->ReadBinary(QStringLiteral("vs1_ColumnOrder")), Ints({1, 2, 3, 0}));
    // The sorting is the column number plus one, negative for descending order: column 1 gives -(1
    // + 1) = -2. The added one leaves 0 free to mean unsorted.
    EXPECT_EQ(s->ReadInteger(QStringLiteral("vs1_Sorting")), -2);
  }
  QStandardItemModel model2;
  auto b = List(model2);
  b->setSortingEnabled(true);
  auto s = Open();
  s->SaveOnDestroy = false;
  const auto sorting = LoadColumns(*s, b->header(), QStringLiteral("vs1"), true);
  ASSERT_TRUE(sorting.has_value());
  EXPECT_EQ(sorting->Column, 1);
  EXPECT_EQ(sorting->Order, Qt::DescendingOrder);
  QHeaderView* g = b->header();
  EXPECT_EQ(g->sectionSize(0), 150);
  EXPECT_TRUE(g->isSectionHidden(2));
  EXPECT_EQ(g->visualIndex(3), 0);
  EXPECT_EQ(g->visualIndex(0), 1);
  EXPECT_EQ(g->sortIndicatorSection(), 1);
  EXPECT_EQ(g->sortIndicatorOrder(), Qt::DescendingOrder);
  // A hidden section reports size 0, so it has to be shown before its width can be checked.
  g->showSection(2);
  EXPECT_EQ(g->sectionSize(2), 70);  // the hidden width came back

  // A list whose model sorts by itself hands its sorting over.
  const TListSorting byModel{2, Qt::AscendingOrder};
  // The header still sorts by column 1 descending, which would be stored as -2. The sorting passed
  // in takes precedence, and column 2 ascending gives 2 + 1 = 3.
  SaveColumns(*s, g, QStringLiteral("vs2"), true, {}, &byModel);
  EXPECT_EQ(s->ReadInteger(QStringLiteral("vs2_Sorting")), 3);
}

TEST_F(PlacementTest, LoadColumnsRules) {
  auto s = Open();
  s->SaveOnDestroy = false;
  // One stored layout and sorting, with what column 1 and the sort indicator must look like after
  // loading.
  struct Case {
    const char* name;
    QByteArray layout;
    int sorting;
    bool hidden1;
    int width1;
    int sortSection;  // -1: none
    Qt::SortOrder order;
  };
  // Columns start 100 wide, so a width of 60 shows that the layout was applied and 100 that it was
  // not. Layout and sorting are judged apart: the layout with three widths is dropped, yet its
  // sorting 1 still selects column 0 ascending. Sorting 9 would mean column 8, which a list of
  // four columns does not have.
  const Case cases[] = {
      // Qt never gives a shown section width 0, so the column keeps its width.
      {"width 0 hides", Ints({100, 0, 100, 100}), 0, true, 100, -1, Qt::AscendingOrder},
      {"other column count ignored", Ints({100, -50, 100}), 1, false, 100, 0, Qt::AscendingOrder},
      {"sorting -1: column 0 descending", Ints({100, 60, 100, 100}), -1, false, 60, 0,
       Qt::DescendingOrder},
      {"sorting 4: column 3 ascending", Ints({100, 60, 100, 100}), 4, false, 60, 3,
       Qt::AscendingOrder},
      {"sorting past the columns ignored", Ints({100, 60, 100, 100}), 9, false, 60, -1,
       Qt::AscendingOrder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key is the form prefix, the list name and a suffix joined together; LoadColumns below
    // gets the prefix as its last argument and the list name separately.
    s->WriteBinary(QStringLiteral("RenForm"
                                  "vs2_ColumnLayout"),
                   c.layout);
    s->WriteInteger(QStringLiteral("RenFormvs2_Sorting"), c.sorting);
    QStandardItemModel model;
    auto v = List(model);
    QHeaderView* h = v->header();
    for (int i = 0; i < 4; ++i) {
      h->resizeSection(i, 100);
    }
    LoadColumns(*s, h, QStringLiteral("vs2"), true, QStringLiteral("RenForm"));
    EXPECT_EQ(h->isSectionHidden(1), c.hidden1);
    if (c.hidden1) {
      h->showSection(1);
    }
    EXPECT_EQ(h->sectionSize(1), c.width1);
    // The header keeps a section number even when no indicator is shown, so the number only counts
    // while it is shown.
    EXPECT_EQ(h->isSortIndicatorShown() ? h->sortIndicatorSection() : -1, c.sortSection);
    if (c.sortSection >= 0) {
      EXPECT_EQ(h->sortIndicatorOrder(), c.order);
    }
  }
  // Sorting 0 leaves the list unsorted.
  s->WriteInteger(QStringLiteral("vs3_Sorting"), 0);
  QStandardItemModel model;
  auto v = List(model);
  LoadColumns(*s, v->header(), QStringLiteral("vs3"), true);
  EXPECT_FALSE(v->header()->isSortIndicatorShown());
}

TEST_F(PlacementTest, ToolbarPositionsSurviveTheNextRun) {
  // Gives both windows the same two toolbars at the top, both visible, so any other state after
  // loading must have come from the store.
  const auto make = [](QMainWindow& w) {
    for (const char* name : {"MainToolbar", "FilterToolbar"}) {
      auto* t = new QToolBar(QString::fromLatin1(name), &w);
      t->setObjectName(QString::fromLatin1(name));
      w.addToolBar(Qt::TopToolBarArea, t);
    }
    w.setCentralWidget(new QWidget);
  };
  {
    auto s = Open();
    QMainWindow w;
    make(w);
    w.show();  // visibility of a hidden window's toolbars is not its own choice
    // Adding a toolbar the window already has moves it to the new area.
    w.addToolBar(Qt::LeftToolBarArea, w.findChild<QToolBar*>(QStringLiteral("FilterToolbar")));
    w.findChild<QToolBar*>(QStringLiteral("MainToolbar"))->hide();
    SaveToolbarPositions(*s, &w, QStringLiteral("MFToolbars"));
  }
  auto s = Open();
  s->SaveOnDestroy = false;
  QMainWindow w;
  make(w);
  // Nothing was saved under this name, so loading reports false; the next line loads the name that
  // was saved.
  EXPECT_FALSE(LoadToolbarPositions(*s, &w, QStringLiteral("PFToolbars")));
  ASSERT_TRUE(LoadToolbarPositions(*s, &w, QStringLiteral("MFToolbars")));
  w.show();
  EXPECT_EQ(w.toolBarArea(w.findChild<QToolBar*>(QStringLiteral("FilterToolbar"))),
            Qt::LeftToolBarArea);
  EXPECT_TRUE(w.findChild<QToolBar*>(QStringLiteral("MainToolbar"))->isHidden());
}

}  // namespace
}  // namespace tb

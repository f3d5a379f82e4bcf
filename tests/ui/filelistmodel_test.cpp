/*
 * Tests the file list's model and view over rows that refer to files and folders of a fixture
 * tree. The model holds, sorts and removes rows, while the view keeps the selection, its
 * statistics and the type-ahead search. Those must stay right as the model reorders or drops rows
 * beneath them. Where a test depends on row positions, the sort policy Never keeps the rows in the
 * order given until Sort is called.
 */
#include "browse/ui/filelistmodel.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <gtest/gtest.h>

#include "../browse/filerows_fixture.h"
#include "browse/ui/filelistview.h"

namespace tb {
namespace {

using FileListModelTest = test::FileRowsTest;

TEST_F(FileListModelTest, ModelPassesTheTesterThroughFillSortAndRemove) {
  TFileListModel model;
  // The tester listens to the model's signals and aborts on the first broken rule of the Qt model
  // contract. It is attached before any rows exist, so every later change is checked, even without
  // an EXPECT.
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetSorting(kColArtist, Qt::AscendingOrder);
  std::vector<TRowRef> rows = Rows();
  rows.emplace_back(inDeep);
  model.SetRows(rows);
  ASSERT_EQ(model.rowCount(), 6);
  EXPECT_EQ(model.RowAt(0), TRowRef(sub));
  model.Sort(kColSize, Qt::DescendingOrder);
  TRowRef extra(deep);
  model.AddRows(std::span<const TRowRef>(&extra, 1));
  EXPECT_EQ(model.rowCount(), 7);
  // The role returns a set of flags, so the horizontal part is masked out before the comparison.
  EXPECT_EQ(model.data(model.index(0, kColSize), Qt::TextAlignmentRole).value<Qt::Alignment>() &
                Qt::AlignRight,
            Qt::AlignRight);
  model.Clear();
  EXPECT_EQ(model.rowCount(), 0);
}

TEST_F(FileListModelTest, RemoveRowsTakesEverythingBelowANamedFolder) {
  TFileListModel model;
  model.SetSortPolicy(TFileListModel::TSortPolicy::Never);
  std::vector<TRowRef> rows = {TRowRef(a), TRowRef(deep), TRowRef(inDeep), TRowRef(b),
                               TRowRef(sub)};
  model.SetRows(rows);
  TcatNode* const folders[] = {sub};
  TcatItem* const files[] = {b};
  // Naming sub takes sub, deep and inDeep, although only sub is in the list of folders. With b
  // named itself, four of five rows go and a remains.
  EXPECT_EQ(model.RemoveRows(folders, files), 4u);
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.RowAt(0), TRowRef(a));
}

TEST_F(FileListModelTest, SelectionFollowsItsRowsThroughASortAndStatsStayRight) {
  TFileListView view;
  auto* model = new TFileListModel(&view);
  view.SetListModel(model);
  model->SetRows(Rows());
  // The row is looked up because the model's sorting decides where c ends up.
  int rowOfC = model->FindRow(TRowRef(c));
  view.selectionModel()->select(model->index(rowOfC, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  int rowOfSub = model->FindRow(TRowRef(sub));
  view.selectionModel()->select(model->index(rowOfSub, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(view.Stats().Files, 1u);
  EXPECT_EQ(view.Stats().Folders, 1u);
  // The folder counts with the size of the file below it: 2000 for c plus inDeep, which is not a
  // row here.
  EXPECT_EQ(view.Stats().Size, 2000u + inDeep->Size);
  model->Sort(kColName, Qt::DescendingOrder);
  std::vector<TRowRef> selected = view.SelectedRows();
  ASSERT_EQ(selected.size(), 2u);
  // Membership is tested, not position, since the sort may change the order of the selected rows.
  EXPECT_TRUE(std::find(selected.begin(), selected.end(), TRowRef(c)) != selected.end());
  EXPECT_TRUE(std::find(selected.begin(), selected.end(), TRowRef(sub)) != selected.end());
  // Deselecting one row subtracts exactly its share.
  view.selectionModel()->select(model->index(model->FindRow(TRowRef(sub)), 0),
                                QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  EXPECT_EQ(view.Stats().Folders, 0u);
  EXPECT_EQ(view.Stats().Size, 2000u);
  // Removing a selected row from the list leaves no trace in the statistics.
  TcatItem* const files[] = {c};
  // No deselection is called, so the view has to subtract c's 2000 bytes when the row disappears.
  model->RemoveRows({}, files);
  EXPECT_EQ(view.Stats().Files, 0u);
  EXPECT_EQ(view.Stats().Size, 0u);
}

TEST_F(FileListModelTest, TheSelectedOneOfTwoEqualRowsStaysSelectedThroughASort) {
  // A list may hold one file twice (a playlist); the selection is on the second.
  TFileListView view;
  auto* model = new TFileListModel(&view);
  model->SetSortPolicy(TFileListModel::TSortPolicy::Never);
  view.SetListModel(model);
  // Rows 1 and 3 are equal as TRowRef, so a selection restored by value could land on the wrong
  // one.
  model->SetRows({TRowRef(c), TRowRef(a), TRowRef(b), TRowRef(a)});
  view.selectionModel()->select(model->index(3, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  model->Sort(kColSize, Qt::AscendingOrder);  // b, c, a, a: the later a stays later
  // Asks for row numbers, because SelectedRows() would return the same value for either a.
  const QModelIndexList rows = view.selectionModel()->selectedRows(0);
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].row(), 3);
  EXPECT_EQ(model->RowAt(3), TRowRef(a));
}

TEST_F(FileListModelTest, TypeAheadMatchesByTheFocusedColumnIgnoringCase) {
  TFileListView view;
  auto* model = new TFileListModel(&view);
  view.SetListModel(model);
  model->SetSortPolicy(TFileListModel::TSortPolicy::Never);
  model->SetRows(Rows());  // a, sub, b, c, notag
  // The column of the current index decides which text is matched.
  view.setCurrentIndex(model->index(0, kColArtist));
  view.keyboardSearch(QStringLiteral("m"));
  EXPECT_EQ(view.FocusedRow(), TRowRef(c));  // Muse; the folder has no artist
  EXPECT_EQ(view.QuickSearchTextTyped(), QStringLiteral("m"));
  // Typed characters add up until the search ends; without this call the next key would make "ms".
  view.EndQuickSearch();
  EXPECT_EQ(view.QuickSearchTextTyped(), QString());
  view.setCurrentIndex(model->index(0, kColName));
  view.keyboardSearch(QStringLiteral("s"));
  EXPECT_EQ(view.FocusedRow(), TRowRef(sub));
  // A row text that is a prefix of the typed text matches too ("Sub" for "subway").
  view.keyboardSearch(QStringLiteral("ubway"));
  // The text is now "subway", and the focus must stay where "s" had put it.
  EXPECT_EQ(view.FocusedRow(), TRowRef(sub));
}

}  // namespace
}  // namespace tb

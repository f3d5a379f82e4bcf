#include "browse/ui/filelistmodel.h"

#include <QAbstractItemModelTester>
#include <QItemSelectionModel>
#include <gtest/gtest.h>

#include "browse/ui/filelistview.h"
#include "catalogbuilder.h"

namespace tb {
namespace {

using test::AddFile;
using test::AddFolder;

class FileListModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vol = test::AddVolume(catalog, "Disc");
    root = vol->RootFolder;
    sub = AddFolder(root, "Sub");
    deep = AddFolder(sub, "Deep");
    a = AddFile(root, {"b.mp3", "Queen", "Innuendo", "Zeta", 3, 3000});
    b = AddFile(root, {"a.mp3", "Abba", "Gold", "Alpha", kNoTrack, 1000});
    c = AddFile(root, {"c.mp3", "Muse", "", "Mid", 1, 2000});
    notag = AddFile(root, {"d.mp3", "AAA", "X", "T", 2, 500, 60, false});
    inDeep = AddFile(deep, {"e.mp3", "Deep", "", "", 9});
  }
  std::vector<TRowRef> Rows() {
    return {TRowRef(a), TRowRef(sub), TRowRef(b), TRowRef(c), TRowRef(notag)};
  }
  std::vector<TRowRef> Sorted(int column, Qt::SortOrder order) {
    std::vector<TRowRef> rows = Rows();
    SortRowRefs(rows, column, order);
    return rows;
  }

  TCatalog catalog;
  TSubCatalog* vol;
  TcatNode *root, *sub, *deep;
  TcatItem *a, *b, *c, *notag, *inDeep;
};

TEST_F(FileListModelTest, CellsOfFilesAndFolders) {
  EXPECT_EQ(CellText(TRowRef(a), kColName), QStringLiteral("b"));
  EXPECT_EQ(CellText(TRowRef(a), kColArtist), QStringLiteral("Queen"));
  EXPECT_EQ(CellText(TRowRef(a), kColTrack), QStringLiteral("3"));
  EXPECT_EQ(CellText(TRowRef(b), kColTrack), QString());
  EXPECT_EQ(CellText(TRowRef(a), kColSize), QStringLiteral("2 KB"));
  EXPECT_EQ(CellText(TRowRef(a), kColLocation), QStringLiteral("/"));
  EXPECT_EQ(CellText(TRowRef(inDeep), kColLocation), QStringLiteral("/Sub/Deep/"));
  EXPECT_EQ(CellText(TRowRef(deep), kColLocation), QStringLiteral("/Sub/Deep/"));
  EXPECT_EQ(CellText(TRowRef(sub), kColVolume), QStringLiteral("Disc"));
  EXPECT_EQ(CellText(TRowRef(sub), kColArtist), QString());
  EXPECT_EQ(CellText(TRowRef(sub), kColTime), QString());
  // Without tag information the tag cells are empty, the others are not.
  for (int col = kColTitle; col <= kColTrack; ++col) {
    EXPECT_EQ(CellText(TRowRef(notag), col), QString()) << col;
  }
  EXPECT_EQ(CellText(TRowRef(notag), kColName), QStringLiteral("d"));
}

TEST_F(FileListModelTest, FoldersFirstAscendingAndTheExactReverseDescending) {
  std::vector<TRowRef> up = Sorted(kColName, Qt::AscendingOrder);
  std::vector<TRowRef> expected = {TRowRef(sub), TRowRef(b), TRowRef(a), TRowRef(c),
                                   TRowRef(notag)};
  EXPECT_EQ(up, expected);
  std::vector<TRowRef> down = Sorted(kColName, Qt::DescendingOrder);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(down, expected);
}

TEST_F(FileListModelTest, TrackNoneSortsLastAscendingFirstDescending) {
  std::vector<TRowRef> up = Sorted(kColTrack, Qt::AscendingOrder);
  EXPECT_EQ(up.front(), TRowRef(sub));
  EXPECT_EQ(up[1], TRowRef(c));
  EXPECT_EQ(up.back(), TRowRef(b));
  std::vector<TRowRef> down = Sorted(kColTrack, Qt::DescendingOrder);
  EXPECT_EQ(down.front(), TRowRef(b));
  EXPECT_EQ(down.back(), TRowRef(sub));
}

TEST_F(FileListModelTest, UntaggedFilesSortByTheirStoredFields) {
  // notag's artist "AAA" is not shown but sorts first.
  std::vector<TRowRef> up = Sorted(kColArtist, Qt::AscendingOrder);
  EXPECT_EQ(up[1], TRowRef(notag));
  EXPECT_EQ(up[2], TRowRef(b));
  EXPECT_EQ(up[4], TRowRef(a));
}

TEST_F(FileListModelTest, SortsEqualKeysStablyAndNumbersNumerically) {
  std::vector<TRowRef> bySize = Sorted(kColSize, Qt::AscendingOrder);
  std::vector<TRowRef> expected = {TRowRef(sub), TRowRef(notag), TRowRef(b), TRowRef(c),
                                   TRowRef(a)};
  EXPECT_EQ(bySize, expected);
  // Every file has the same duration: catalog order stays.
  std::vector<TRowRef> byTime = Sorted(kColTime, Qt::DescendingOrder);
  expected = {TRowRef(a), TRowRef(b), TRowRef(c), TRowRef(notag), TRowRef(sub)};
  EXPECT_EQ(byTime, expected);
}

TEST_F(FileListModelTest, ModelPassesTheTesterThroughFillSortAndRemove) {
  TFileListModel model;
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
  EXPECT_EQ(model.RemoveRows(folders, files), 4u);
  ASSERT_EQ(model.rowCount(), 1);
  EXPECT_EQ(model.RowAt(0), TRowRef(a));
}

TEST_F(FileListModelTest, SelectionFollowsItsRowsThroughASortAndStatsStayRight) {
  TFileListView view;
  auto* model = new TFileListModel(&view);
  view.SetListModel(model);
  model->SetRows(Rows());
  int rowOfC = model->FindRow(TRowRef(c));
  view.selectionModel()->select(model->index(rowOfC, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  int rowOfSub = model->FindRow(TRowRef(sub));
  view.selectionModel()->select(model->index(rowOfSub, 0),
                                QItemSelectionModel::Select | QItemSelectionModel::Rows);
  EXPECT_EQ(view.Stats().Files, 1u);
  EXPECT_EQ(view.Stats().Folders, 1u);
  EXPECT_EQ(view.Stats().Size, 2000u + inDeep->Size);
  model->Sort(kColName, Qt::DescendingOrder);
  std::vector<TRowRef> selected = view.SelectedRows();
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_TRUE(std::find(selected.begin(), selected.end(), TRowRef(c)) != selected.end());
  EXPECT_TRUE(std::find(selected.begin(), selected.end(), TRowRef(sub)) != selected.end());
  // Deselecting one row subtracts exactly its share.
  view.selectionModel()->select(model->index(model->FindRow(TRowRef(sub)), 0),
                                QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  EXPECT_EQ(view.Stats().Folders, 0u);
  EXPECT_EQ(view.Stats().Size, 2000u);
  // Removing a selected row from the list leaves no trace in the statistics.
  TcatItem* const files[] = {c};
  model->RemoveRows({}, files);
  EXPECT_EQ(view.Stats().Files, 0u);
  EXPECT_EQ(view.Stats().Size, 0u);
}

TEST_F(FileListModelTest, TypeAheadMatchesByTheFocusedColumnIgnoringCase) {
  TFileListView view;
  auto* model = new TFileListModel(&view);
  view.SetListModel(model);
  model->SetSortPolicy(TFileListModel::TSortPolicy::Never);
  model->SetRows(Rows());  // a, sub, b, c, notag
  view.setCurrentIndex(model->index(0, kColArtist));
  view.keyboardSearch(QStringLiteral("m"));
  EXPECT_EQ(view.FocusedRow(), TRowRef(c));  // Muse; the folder has no artist
  EXPECT_EQ(view.QuickSearchTextTyped(), QStringLiteral("m"));
  view.EndQuickSearch();
  EXPECT_EQ(view.QuickSearchTextTyped(), QString());
  view.setCurrentIndex(model->index(0, kColName));
  view.keyboardSearch(QStringLiteral("s"));
  EXPECT_EQ(view.FocusedRow(), TRowRef(sub));
  // A row text that is a prefix of the typed text matches too ("Sub" for "subway").
  view.keyboardSearch(QStringLiteral("ubway"));
  EXPECT_EQ(view.FocusedRow(), TRowRef(sub));
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

TEST(SortRowRefs, LargeListsAgreeWithTheRowComparison) {
  // Enough distinct names for the keys to be made on several threads.
  TCatalog catalog;
  TSubCatalog* v = test::AddVolume(catalog, "Big");
  std::vector<TRowRef> rows;
  uint32_t x = 12345;
  for (int i = 0; i < 40000; ++i) {
    x = x * 1103515245u + 12345u;
    std::string name = (i % 3 ? "track " : "Track ") + std::to_string(x % 100000) + ".mp3";
    rows.emplace_back(test::AddFile(v->RootFolder, {name, "", "", "", kNoTrack}));
  }
  SortRowRefs(rows, kColName, Qt::AscendingOrder);
  for (size_t i = 1; i < rows.size(); ++i) {
    ASSERT_LE(CompareRows(rows[i - 1], rows[i], kColName), 0) << i;
  }
}

}  // namespace
}  // namespace tb

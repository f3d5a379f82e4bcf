/*
 * Checks the text shown in each column and the order in which rows are sorted. The small cases use
 * the fixture's five rows and compare against orders written out by hand. The two large cases sort
 * 40000 generated files and check each neighbouring pair with CompareRows, so the bulk sort and
 * the single comparison must agree. Folders come first in ascending and last in descending order,
 * while ties are settled by ascending name in both.
 */
#include "browse/filerows.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "filerows_fixture.h"
#include "platform/text.h"

namespace tb {
namespace {

using test::AddFile;
using test::AddFolder;
using test::FileRowsTest;

TEST_F(FileRowsTest, CellsOfFilesAndFolders) {
  EXPECT_EQ(CellText(TRowRef(a), kColName), QStringLiteral("b"));
  EXPECT_EQ(CellText(TRowRef(a), kColArtist), QStringLiteral("Queen"));
  EXPECT_EQ(CellText(TRowRef(a), kColTrack), QStringLiteral("3"));
  EXPECT_EQ(CellText(TRowRef(b), kColTrack), QString());
  // 3000 bytes are 2.93 KB, so the size is rounded down, not to the nearest.
  EXPECT_EQ(CellText(TRowRef(a), kColSize), QStringLiteral("2 KB"));
  EXPECT_EQ(CellText(TRowRef(a), kColLocation), QStringLiteral("/"));
  // A file shows the folder that holds it, while a folder's location includes the folder itself.
  // That is why inDeep and deep give the same text.
  EXPECT_EQ(CellText(TRowRef(inDeep), kColLocation), QStringLiteral("/Sub/Deep/"));
  EXPECT_EQ(CellText(TRowRef(deep), kColLocation), QStringLiteral("/Sub/Deep/"));
  EXPECT_EQ(CellText(TRowRef(sub), kColVolume), QStringLiteral("Disc"));
  EXPECT_EQ(CellText(TRowRef(sub), kColArtist), QString());
  EXPECT_EQ(CellText(TRowRef(sub), kColTime), QString());
  // Without tag information the tag cells are empty, the others are not.
  for (int col = kColTitle; col <= kColTrack; ++col) {
    // The fixture stores "T", "AAA", "X" and track 2 for this file, so the empty cells come from
    // the missing tag flag and not from missing data.
    EXPECT_EQ(CellText(TRowRef(notag), col), QString()) << col;
  }
  EXPECT_EQ(CellText(TRowRef(notag), kColName), QStringLiteral("d"));
}

TEST_F(FileRowsTest, FoldersFirstAscendingAndTheExactReverseDescending) {
  std::vector<TRowRef> up = Sorted(kColName, Qt::AscendingOrder);
  // The file names behind the variables are a, b, c and d, in this order.
  std::vector<TRowRef> expected = {TRowRef(sub), TRowRef(b), TRowRef(a), TRowRef(c),
                                   TRowRef(notag)};
  EXPECT_EQ(up, expected);
  std::vector<TRowRef> down = Sorted(kColName, Qt::DescendingOrder);
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(down, expected);
}

TEST_F(FileRowsTest, TrackNoneSortsLastAscendingFirstDescending) {
  // The tracks are c 1, notag 2, a 3 and b none. Sorting a missing track as a low number would put
  // b right after the folder.
  std::vector<TRowRef> up = Sorted(kColTrack, Qt::AscendingOrder);
  EXPECT_EQ(up.front(), TRowRef(sub));
  EXPECT_EQ(up[1], TRowRef(c));
  EXPECT_EQ(up.back(), TRowRef(b));
  std::vector<TRowRef> down = Sorted(kColTrack, Qt::DescendingOrder);
  EXPECT_EQ(down.front(), TRowRef(b));
  EXPECT_EQ(down.back(), TRowRef(sub));
}

TEST_F(FileRowsTest, UntaggedFilesSortByTheirStoredFields) {
  // notag's artist "AAA" is not shown but sorts first.
  std::vector<TRowRef> up = Sorted(kColArtist, Qt::AscendingOrder);
  // The stored artists run AAA, Abba, Muse, Queen behind the folder at index 0, so index 3, which
  // is not checked, is left for c.
  EXPECT_EQ(up[1], TRowRef(notag));
  EXPECT_EQ(up[2], TRowRef(b));
  EXPECT_EQ(up[4], TRowRef(a));
}

TEST_F(FileRowsTest, SortsEqualKeysByNameAndNumbersNumerically) {
  std::vector<TRowRef> bySize = Sorted(kColSize, Qt::AscendingOrder);
  // The sizes are 500, 1000, 2000 and 3000. Compared as text, "1000" would come before "500" and b
  // would overtake notag.
  std::vector<TRowRef> expected = {TRowRef(sub), TRowRef(notag), TRowRef(b), TRowRef(c),
                                   TRowRef(a)};
  EXPECT_EQ(bySize, expected);
  // Every file has the same duration: the names order them, in both directions.
  std::vector<TRowRef> byTime = Sorted(kColTime, Qt::DescendingOrder);
  // Only the folder moves to the other end. The files keep ascending names because the tie-break
  // is not reversed with the column.
  expected = {TRowRef(b), TRowRef(a), TRowRef(c), TRowRef(notag), TRowRef(sub)};
  EXPECT_EQ(byTime, expected);
}

TEST(SortRowRefs, LargeListsAgreeWithTheRowComparison) {
  // Enough distinct names for the keys to be made on several threads.
  TCatalog catalog;
  TSubCatalog* v = test::AddVolume(catalog, "Big");
  std::vector<TRowRef> rows;
  uint32_t x = 12345;
  for (int i = 0; i < 40000; ++i) {
    // Unsigned arithmetic wraps around, so the sequence is well defined and the same in each run.
    x = x * 1103515245u + 12345u;
    // Every third name starts with a capital, which mixes upper and lower case among the keys.
    std::string name = (i % 3 ? "track " : "Track ") + std::to_string(x % 100000) + ".mp3";
    rows.emplace_back(test::AddFile(v->RootFolder, {name, "", "", "", kNoTrack}));
  }
  SortRowRefs(rows, kColName, Qt::AscendingOrder);
  for (size_t i = 1; i < rows.size(); ++i) {
    // Equal names can be drawn twice, so neighbours may compare as 0. ASSERT stops at the first
    // wrong pair instead of reporting thousands.
    ASSERT_LE(CompareRows(rows[i - 1], rows[i], kColName), 0) << i;
  }
}

TEST_F(FileRowsTest, EqualKeysAreOrderedByName) {
  // Two files by one artist, added z before y; the folder has no artist.
  TcatItem* z = AddFile(root, {"z.mp3", "Queen", "", "", kNoTrack, 3000});
  TcatItem* y = AddFile(root, {"y.mp3", "Queen", "", "", kNoTrack, 3000});
  TcatNode* other = AddFolder(root, "Alpha");
  struct TCase {
    int Column;
    Qt::SortOrder Order;
  };
  for (TCase c : {TCase{kColArtist, Qt::AscendingOrder}, TCase{kColArtist, Qt::DescendingOrder},
                  TCase{kColSize, Qt::AscendingOrder}, TCase{kColSize, Qt::DescendingOrder}}) {
    // Both pairs start in the wrong order, z before y and "Sub" before "Alpha", so a sort that
    // merely kept ties in place would fail.
    std::vector<TRowRef> rows = {TRowRef(sub), TRowRef(z), TRowRef(y), TRowRef(other)};
    SortRowRefs(rows, c.Column, c.Order);
    auto pos = [&](TRowRef r) { return std::find(rows.begin(), rows.end(), r) - rows.begin(); };
    // Reversing the whole comparison for descending order would put z first here, since artist and
    // size are equal for both files.
    EXPECT_LT(pos(TRowRef(y)), pos(TRowRef(z))) << c.Column << " " << c.Order;
    EXPECT_LT(pos(TRowRef(other)), pos(TRowRef(sub))) << c.Column << " " << c.Order;
    // CompareRows takes no sort order, so it must settle the tie by name on its own.
    EXPECT_LT(CompareRows(TRowRef(y), TRowRef(z), c.Column), 0) << c.Column;
    EXPECT_LT(CompareRows(TRowRef(other), TRowRef(sub), c.Column), 0) << c.Column;
  }
}

TEST(SortRowRefs, LargeListsWithFewKeysAgreeWithTheRowComparison) {
  TCatalog catalog;
  TSubCatalog* v = test::AddVolume(catalog, "Big");
  std::vector<TRowRef> rows;
  uint32_t x = 777;
  for (int i = 0; i < 40000; ++i) {
    x = x * 1103515245u + 12345u;
    // Seven artists for 40000 files leave thousands of rows per key, so most of the order depends
    // on the tie-break.
    std::string artist = "Artist " + std::to_string(x % 7);
    // There are at most 30000 different names for 40000 files, so some names must repeat.
    std::string name = "t" + std::to_string((x >> 8) % 30000) + ".mp3";
    rows.emplace_back(test::AddFile(v->RootFolder, {name, artist, "", "", kNoTrack}));
  }
  for (Qt::SortOrder order : {Qt::AscendingOrder, Qt::DescendingOrder}) {
    SortRowRefs(rows, kColArtist, order);
    // The sign turns the artist comparison round for descending order: a result above 0 times -1
    // is below 0, as the check wants.
    int sign = order == Qt::AscendingOrder ? 1 : -1;
    for (size_t i = 1; i < rows.size(); ++i) {
      int artistOnly = text::Compare(rows[i - 1].File()->Artist(), rows[i].File()->Artist(), false);
      if (artistOnly != 0) {
        ASSERT_LT(artistOnly * sign, 0) << i;
      } else {
        ASSERT_LE(CompareRows(rows[i - 1], rows[i], kColArtist), 0) << i;  // names ascending
      }
    }
  }
}

}  // namespace
}  // namespace tb

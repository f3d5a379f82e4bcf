/*
 * Runs a playlist book over a small catalog in memory and checks how it edits the rows of the
 * shown playlist. Those rows are a working copy: adding, moving and removing act on them, and the
 * playlist's Items follow only when the rows are written back, for example on showing another
 * playlist. Tests therefore compare Rows() with Items on both sides of such a step.
 * PlaylistsModified is cleared by hand before a step whose effect on it is checked. The list
 * functions behind moving and removing rows are tested separately on bare pointers.
 */
#include "playlists/tplaylistbook.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <unistd.h>

#include <gtest/gtest.h>

#include "../core/fakedrives.h"
#include "core/tcatalog.h"

namespace tb {
namespace {

namespace fs = std::filesystem;
using TItems = std::vector<TcatItem*>;

// Holds a catalog with one volume whose root is a real temporary folder, so playlist files written
// there can name its records by absolute or relative path.
class PlaylistBook : public ::testing::Test {
 protected:
  void SetUp() override {
    m_tmp = fs::temp_directory_path() / ("tb_book_" + std::to_string(::getpid()));
    fs::remove_all(m_tmp);
    fs::create_directories(m_tmp);
    m_root = m_tmp.string() + "/";
    // The same 3 and 7 go into the volume's DriveType and SerialNumber below, so the volume and
    // the fake drive describe one and the same disk.
    m_drives.Add(m_root, 3, 7);
    auto v = std::make_unique<TSubCatalog>();
    v->RootPath = m_root;
    // The whole root counts as the mount prefix, since the volume starts at the mount point itself
    // and not in a folder below it.
    v->MountPrefixLength = static_cast<uint32_t>(m_root.size());
    v->DriveType = 3;
    v->SerialNumber = 7;
    m_volume = m_catalog.AddVolume(std::move(v));
    m_volume->SetName("Music");
    for (const char* name : {"a.mp3", "b.mp3", "c.mp3", "d.mp3"}) {
      m_files.push_back(File(m_volume->RootFolder, name, 100));
    }
    m_book.OnRowsChanged = [this] { ++m_rowEvents; };
  }
  void TearDown() override { fs::remove_all(m_tmp); }

  // The folder takes over the new record and the test keeps a plain pointer to it, which it must
  // not delete. Every record gets a size of 1000, so a total size is simply 1000 times the number
  // of rows.
  TcatItem* File(TcatNode* folder, std::string_view name, uint32_t seconds) {
    auto i = std::make_unique<TcatItem>();
    i->SetFileName(name);
    i->Duration = seconds;
    i->Size = 1000;
    return folder->AddFile(std::move(i));
  }
  TcatNode* Folder(TcatNode* parent, std::string_view name) {
    auto f = std::make_unique<TcatNode>();
    f->SetNameText(name);
    return parent->AddFolder(std::move(f));
  }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& p : m_catalog.Playlists) {
      out.push_back(p->Name);
    }
    return out;
  }
  // The index follows the order of creation in SetUp: F(0) is a.mp3 and F(3) is d.mp3.
  TcatItem* F(size_t i) const { return m_files[i]; }

  testing::TFakeDrives m_drives;
  TCatalog m_catalog;
  // Must stay declared after m_catalog: members are built in this order and destroyed in reverse,
  // so the catalog exists for as long as the book.
  TPlaylistBook m_book{m_catalog};
  TSubCatalog* m_volume = nullptr;
  TItems m_files;
  fs::path m_tmp;
  std::string m_root;
  int m_rowEvents = 0;
};

TEST(PlaylistRows, MoveRowsBefore) {
  TcatItem* p[5];
  for (auto& x : p) {
    x = new TcatItem;
  }
  struct TCase {
    std::vector<size_t> Moved;
    // A position in the list as it was before the move. Taking out moved rows that stood ahead of
    // it shifts the landing place: with row 0 moved before row 3 the result is 3 - 1 = 2, and with
    // rows 1 and 3 moved to 5 it is 5 - 2 = 3.
    size_t Before;
    std::vector<int> Expected;  // old positions in new order
    // The expected return value: where the first moved row stands in the new order.
    size_t First;
  } cases[] = {
      {{0}, 3, {1, 2, 0, 3, 4}, 2},         // down: lands before the old row 3
      {{3}, 1, {0, 3, 1, 2, 4}, 1},         // up
      {{1, 3}, 5, {0, 2, 4, 1, 3}, 3},      // to the end, keeping their order
      {{3, 1}, 0, {1, 3, 0, 2, 4}, 0},      // given out of order
      {{1, 2}, 2, {0, 1, 2, 3, 4}, 1},      // onto itself: no change
      {{4, 4, 9}, 99, {0, 1, 2, 3, 4}, 4},  // duplicates and positions past the end ignored
  };
  for (const auto& c : cases) {
    // Each case starts from a fresh copy, because the function rearranges the list it is given.
    TItems rows(p, p + 5);
    const size_t first = MoveRowsBefore(rows, c.Moved, c.Before);
    TItems want;
    for (int i : c.Expected) {
      want.push_back(p[i]);
    }
    EXPECT_EQ(rows, want) << "before " << c.Before;
    EXPECT_EQ(first, c.First) << "before " << c.Before;
  }
  TItems rows(p, p + 5);
  // Positions 4 and 0 are removed, the second 0 counts once and 7 lies past the end, so the count
  // is 2. Working on old positions matters: after taking out row 0, the old row 4 would sit at 3.
  EXPECT_EQ(RemoveRowsAt(rows, {4, 0, 0, 7}), 2u);
  EXPECT_EQ(rows, (TItems{p[1], p[2], p[3]}));
  // The lists hold plain pointers and removing a row does not delete its record, so all five are
  // still there to be freed.
  for (auto* x : p) {
    delete x;
  }
}

TEST_F(PlaylistBook, NewNamesRenameAndModified) {
  for (int i = 0; i < 3; ++i) {
    // New returns the index of the playlist it made and also shows it, so after three calls index
    // 2 is shown.
    EXPECT_EQ(m_book.New("New Playlist"), i);
  }
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"New Playlist", "New Playlist 2", "New Playlist 3"}));
  EXPECT_EQ(m_book.Shown(), 2);
  EXPECT_TRUE(m_catalog.PlaylistsModified);

  // A gap is filled first.
  m_catalog.PlaylistsModified = false;
  EXPECT_TRUE(m_book.Rename(1, "Party"));
  EXPECT_TRUE(m_catalog.PlaylistsModified);
  // After the rename only "New Playlist" and "New Playlist 3" are taken, so the lowest free number
  // is 2 and not 4.
  EXPECT_EQ(FreePlaylistName(m_catalog, "New Playlist"), "New Playlist 2");

  m_catalog.PlaylistsModified = false;
  // The return value tells whether the name is acceptable, not whether something changed: an empty
  // name gives false, the present name gives true, and neither sets PlaylistsModified.
  EXPECT_FALSE(m_book.Rename(1, ""));
  EXPECT_TRUE(m_book.Rename(1, "Party"));  // the same name: no change
  EXPECT_EQ(m_catalog.Playlists[1]->Name, "Party");
  EXPECT_FALSE(m_catalog.PlaylistsModified);
}

TEST_F(PlaylistBook, ShowWritesBackAndDeleteShowsNextOrPrevious) {
  m_book.New("A");
  m_book.Add(TItems{F(0), F(1)}, "New Playlist");
  m_book.New("B");
  m_book.Add(TItems{F(2)}, "New Playlist");
  m_book.New("C");
  // Showing A wrote B and C back.
  m_book.Show(0);
  EXPECT_EQ(m_book.Rows(), (TItems{F(0), F(1)}));
  EXPECT_EQ(m_catalog.Playlists[1]->Items, (TItems{F(2)}));

  // Rows of the deleted playlist are not written back; the next one is shown.
  m_book.Add(TItems{F(3)}, "New Playlist");
  // F(3) exists only in the rows of A at this point. Once A is gone, B has index 0, so writing the
  // rows back by index after the removal would put A's files into B.
  m_book.Delete(0);
  EXPECT_EQ(Names(), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(m_book.Shown(), 0);
  EXPECT_EQ(m_book.Rows(), (TItems{F(2)}));
  // The last one: the previous is shown.
  m_book.Show(1);
  m_book.Delete(1);
  EXPECT_EQ(m_book.Shown(), 0);
  EXPECT_EQ(m_book.ShownList()->Name, "B");
  // Deleting another playlist keeps the shown one with its rows.
  m_book.New("D");
  m_book.Add(TItems{F(1), F(3)}, "x");
  // D moves from index 1 to 0 when B goes, so the book has to adjust its shown index along with
  // the list. Its rows were not written back yet and must survive the step.
  m_book.Delete(0);
  EXPECT_EQ(m_book.ShownList()->Name, "D");
  EXPECT_EQ(m_book.Rows(), (TItems{F(1), F(3)}));
  // With the last playlist gone there is nothing to show, which the book expresses as index -1
  // with no rows.
  m_book.Delete(0);
  EXPECT_EQ(m_book.Shown(), -1);
  EXPECT_TRUE(m_book.Rows().empty());
  EXPECT_TRUE(m_catalog.Playlists.empty());
}

TEST_F(PlaylistBook, AddingMakesAPlaylistWhenNoneExists) {
  TcatNode* pop = Folder(m_volume->RootFolder, "Pop");
  TcatItem* x = File(pop, "x.mp3", 10);
  TcatItem* y = File(Folder(pop, "1999"), "y.mp3", 10);
  // A selected row names either a file or a folder, the other pointer being null. The folder
  // expands to the files at all depths, here its own x.mp3 ahead of y.mp3 from the sub-folder.
  const TSelectedRow rows[] = {{F(0), nullptr}, {nullptr, pop}};
  const TItems files = ExpandRows(rows);
  EXPECT_EQ(files, (TItems{F(0), x, y}));

  m_catalog.PlaylistsModified = false;
  // The name is used only when a playlist has to be made. Later calls pass it as well and add to
  // the shown playlist.
  m_book.Add(files, "New Playlist");
  EXPECT_EQ(Names(), std::vector<std::string>{"New Playlist"});
  EXPECT_EQ(m_book.Shown(), 0);
  EXPECT_EQ(m_book.Rows(), files);
  EXPECT_TRUE(m_catalog.PlaylistsModified);
  // Inserted before a row, and at the end past it.
  m_book.Add(TItems{F(3)}, "New Playlist", 1);
  m_book.Add(TItems{F(2)}, "New Playlist", 99);
  EXPECT_EQ(m_book.Rows(), (TItems{F(0), F(3), x, y, F(2)}));
  const TPlaylistTotals t = m_book.Totals();
  EXPECT_EQ(t.Files, 5u);
  EXPECT_EQ(t.Size, 5000u);
  // Three files of 100 seconds and two of 10 make 320.
  EXPECT_EQ(t.Duration, 320u);
}

TEST_F(PlaylistBook, SendRowsMovesOrCopies) {
  m_book.New("Target");
  m_book.New("Shown");
  m_book.Add(TItems{F(0), F(1), F(2)}, "x");
  m_catalog.PlaylistsModified = false;
  // The rows are given as 2, 0 but arrive as F(0), F(2): the order in the list counts, not the
  // order of the selection.
  EXPECT_TRUE(m_book.SendRows(0, {2, 0}, /*copy=*/false));
  EXPECT_EQ(m_catalog.Playlists[0]->Items, (TItems{F(0), F(2)}));
  EXPECT_EQ(m_book.Rows(), (TItems{F(1)}));
  EXPECT_TRUE(m_catalog.PlaylistsModified);
  // Position 0 now means F(1), the only row left after the move. As a copy it stays in the shown
  // rows too.
  EXPECT_TRUE(m_book.SendRows(0, {0}, /*copy=*/true));
  EXPECT_EQ(m_catalog.Playlists[0]->Items, (TItems{F(0), F(2), F(1)}));
  EXPECT_EQ(m_book.Rows(), (TItems{F(1)}));
  // Not onto the shown playlist itself, nor onto none.
  EXPECT_FALSE(m_book.SendRows(1, {0}, false));
  EXPECT_FALSE(m_book.SendRows(5, {0}, false));
  EXPECT_EQ(m_book.Rows(), (TItems{F(1)}));
  // Appending to the shown one adds rows.
  m_book.AppendTo(1, TItems{F(3)});
  EXPECT_EQ(m_book.Rows(), (TItems{F(1), F(3)}));
  EXPECT_TRUE(m_catalog.Playlists[1]->Items.empty());  // until written back
}

TEST_F(PlaylistBook, ReorderAndRemoveMarkTheChange) {
  m_book.New("P");
  m_book.Add(TItems{F(0), F(1), F(2)}, "x");
  m_catalog.PlaylistsModified = false;
  m_book.SetOrder(TItems{F(2), F(0)});  // not the same rows: refused
  // The length is right, but F(0) stands twice and F(1) is missing. Comparing only the number of
  // rows would let this through and lose a file.
  m_book.SetOrder(TItems{F(2), F(0), F(0)});
  EXPECT_FALSE(m_catalog.PlaylistsModified);
  m_book.SetOrder(TItems{F(2), F(1), F(0)});
  EXPECT_TRUE(m_catalog.PlaylistsModified);
  EXPECT_EQ(m_book.Rows(), (TItems{F(2), F(1), F(0)}));

  m_catalog.PlaylistsModified = false;
  // The rows were F(2), F(1), F(0); moving the first before position 3, the end, puts F(2) last.
  m_book.MoveRows({0}, 3);
  EXPECT_EQ(m_book.Rows(), (TItems{F(1), F(0), F(2)}));
  EXPECT_TRUE(m_catalog.PlaylistsModified);

  m_catalog.PlaylistsModified = false;
  m_book.RemoveRows({1});
  EXPECT_EQ(m_book.Rows(), (TItems{F(1), F(2)}));
  EXPECT_TRUE(m_catalog.PlaylistsModified);
  m_catalog.PlaylistsModified = false;
  m_book.RemoveRows({});
  EXPECT_FALSE(m_catalog.PlaylistsModified);
}

TEST_F(PlaylistBook, RecordsLeavingTheCatalogLeaveTheRows) {
  TcatNode* pop = Folder(m_volume->RootFolder, "Pop");
  TcatItem* x = File(Folder(pop, "Deep"), "x.mp3", 1);
  m_book.New("P");
  m_book.Add(TItems{F(0), x, F(1), x}, "x");
  TcatNode* folders[] = {pop};
  // The record x lies two levels below the folder and is in the rows twice. Both entries have to
  // go, as no row may point to a record that is leaving the catalog.
  m_book.ForgetFiles(folders, {});
  EXPECT_EQ(m_book.Rows(), (TItems{F(0), F(1)}));
  // Pairs of old and new record: F(0) becomes F(3) in its place, and a null new record takes the
  // row out.
  const std::pair<TcatItem*, TcatItem*> changes[] = {{F(0), F(3)}, {F(1), nullptr}};
  m_book.ReplaceRows(changes);
  EXPECT_EQ(m_book.Rows(), (TItems{F(3)}));
  m_book.Forget();
  EXPECT_EQ(m_book.Shown(), -1);
  EXPECT_TRUE(m_book.Rows().empty());
}

TEST_F(PlaylistBook, LoadFileMakesAPlaylistAfterTheShownOne) {
  // One entry is absolute and the other relative to the playlist's folder, which is also the
  // volume's root, so both lead to records of the catalog.
  std::ofstream(m_tmp / "Road Trip.m3u") << "#EXTM3U\r\n" << m_root << "c.mp3\r\nd.mp3\r\n";
  m_book.New("First");
  m_book.Add(TItems{F(0)}, "x");
  m_book.New("Last");
  m_book.Show(0);
  m_book.Add(TItems{F(1)}, "x");  // unsaved rows of the shown playlist
  // Loading without a target stores the rows of the shown playlist first, then puts the new
  // playlist right behind it and shows that one. Its name is the file name without the extension.
  const auto r = m_book.LoadFile((m_tmp / "Road Trip.m3u").string());
  ASSERT_TRUE(r.Read);
  EXPECT_EQ(Names(), (std::vector<std::string>{"First", "Road Trip", "Last"}));
  EXPECT_EQ(m_catalog.Playlists[0]->Items, (TItems{F(0), F(1)}));  // written back first
  EXPECT_EQ(m_book.Shown(), 1);
  EXPECT_EQ(m_book.Rows(), (TItems{F(2), F(3)}));

  // Into the shown playlist at a row.
  m_book.Show(0);
  // The target is the shown playlist, so the files go into its rows: at position 1 they land
  // between F(0) and F(1).
  const auto s = m_book.LoadFile((m_tmp / "Road Trip.m3u").string(), 0, 1);
  EXPECT_EQ(m_book.Rows(), (TItems{F(0), F(2), F(3), F(1)}));
  // An unreadable file changes nothing.
  m_catalog.PlaylistsModified = false;
  EXPECT_FALSE(m_book.LoadFile((m_tmp / "none.m3u").string()).Read);
  EXPECT_EQ(m_catalog.Playlists.size(), 3u);
  EXPECT_FALSE(m_catalog.PlaylistsModified);
  // A file without entries still makes its (empty) playlist, and that is a change.
  std::ofstream(m_tmp / "Empty.M3U") << "#EXTINF:1,x\r\n\r\n";
  m_book.LoadFile((m_tmp / "Empty.M3U").string());
  // Index 1 again, as playlist 0 was shown; "Road Trip" moves on to index 2. The upper-case
  // extension is cut from the name just the same.
  EXPECT_EQ(m_catalog.Playlists[1]->Name, "Empty");
  EXPECT_TRUE(m_book.Rows().empty());
  EXPECT_TRUE(m_catalog.PlaylistsModified);
}

}  // namespace
}  // namespace tb

/*
 * Checks the binary form of playlists byte by byte, then the file that holds it beside a saved
 * catalog. An entry names no file: it gives a volume number, the byte length of the path, folder
 * positions from the deepest one up, and a file position. Reading therefore resolves against a
 * catalog of the same shape, which the fixture supplies. The last test follows the modified flag
 * through saving, reopening, renaming and deleting.
 */
#include "core/tplayliststore.h"

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "catalogbytes.h"
#include "core/safefile.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"

namespace tb {
namespace {

using testing::TBytes;

// Volume 0: root with files r0..r3, folder A (with B below), folder Pop with 1999 below.
struct TFixture {
  TCatalog Cat;
  TcatItem* R3;
  TcatItem* InPop1999;
  TcatItem* InB;
  // The folders get no names because entries address them by position. Below the root A is 0 and
  // Pop is 1; B and 1999 are each 0 in their parent.
  TFixture() {
    auto v = std::make_unique<TSubCatalog>();
    v->RootPath = "/m/";
    TSubCatalog* vol = Cat.AddVolume(std::move(v));
    for (int i = 0; i < 4; ++i) {
      auto f = std::make_unique<TcatItem>();
      f->SetFileName("r" + std::to_string(i));
      R3 = vol->RootFolder->AddFile(std::move(f));
    }
    TcatNode* a = vol->RootFolder->AddFolder(std::make_unique<TcatNode>());
    TcatNode* b = a->AddFolder(std::make_unique<TcatNode>());
    TcatNode* pop = vol->RootFolder->AddFolder(std::make_unique<TcatNode>());
    TcatNode* y = pop->AddFolder(std::make_unique<TcatNode>());
    InPop1999 = y->AddFile(std::make_unique<TcatItem>());
    InB = b->AddFile(std::make_unique<TcatItem>());
  }
};

TEST(PlaylistStore, EntryLayout) {
  TFixture f;
  TPlaylist* l = f.Cat.AddPlaylist("Mix");
  l->Items = {f.R3, f.InPop1999};
  std::string bytes = WritePlaylists(f.Cat, -1);
  TBytes want;
  // Header: magic, version 1, one playlist, shown index 0, then 5 bytes of names (three letters
  // and the line end) and 2 entries for the only playlist.
  want.S("PTG").U16(1).U16(1).U16(0).U32(5).S("Mix\r\n").U32(2);
  want.U32(0).U32(0).U32(3);                // root folder of volume 0, file 3
  // The 8 is the path's length in bytes, two positions of 4 bytes; the last 0 is the file within
  // 1999.
  want.U32(0).U32(8).U32(0).U32(1).U32(0);  // 1999 (0 below Pop), Pop (1 below root)
  EXPECT_EQ(bytes, want.B);
  TFixture g;
  int shown = -2;
  ASSERT_TRUE(ReadPlaylists(g.Cat, bytes, &shown));
  EXPECT_EQ(shown, 0);
  ASSERT_EQ(g.Cat.Playlists.size(), 1u);
  EXPECT_EQ(g.Cat.Playlists[0]->Name, "Mix");
  EXPECT_EQ(g.Cat.Playlists[0]->Items, (std::vector<TcatItem*>{g.R3, g.InPop1999}));
}

TEST(PlaylistStore, EntriesThatDoNotFitAreDropped) {
  TFixture f;
  TBytes b;
  // Version 0 is accepted too. A misfit entry costs only itself: its path length is still used to
  // step to the next one, so the fourth entry is found.
  b.S("PTG").U16(0).U16(2).U16(1).U32(6).S("A\r\nB\r\n").U32(4);
  b.U32(1).U32(0).U32(0);                // no volume 1
  b.U32(0).U32(4).U32(5).U32(0);         // no sixth folder
  b.U32(0).U32(0).U32(4);                // no fifth file
  b.U32(0).U32(8).U32(0).U32(0).U32(0);  // A/B, file 0
  b.U32(0);
  int shown = -1;
  ASSERT_TRUE(ReadPlaylists(f.Cat, b.B, &shown));
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(f.Cat.Playlists[0]->Items, std::vector<TcatItem*>{f.InB});
  EXPECT_TRUE(f.Cat.Playlists[1]->Items.empty());
}

TEST(PlaylistStore, ForeignOrDamagedLoadsNothing) {
  std::string good = TBytes().S("PTG").U16(1).U16(1).U16(0).U32(3).S("A\r\n").U32(0).B;
  // Each row spoils one thing. The good bytes are 20 long, so the cut row loses the last byte of
  // the entry count; a path length of 3 is no multiple of the 4-byte positions.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"version 2", TBytes().S("PTG").U16(2).U16(1).U16(0).U32(3).S("A\r\n").U32(0).B},
      {"magic", TBytes().S("PTX").U16(1).U16(1).U16(0).U32(3).S("A\r\n").U32(0).B},
      {"cut", good.substr(0, good.size() - 1)},
      {"path length", TBytes()
                          .S("PTG")
                          .U16(1)
                          .U16(1)
                          .U16(0)
                          .U32(3)
                          .S("A\r\n")
                          .U32(1)
                          .U32(0)
                          .U32(3)
                          .U32(0)
                          .U32(0)
                          .B},
      {"names past end", TBytes().S("PTG").U16(1).U16(1).U16(0).U32(0xFFFFFFF0).B},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TFixture f;
    // A failed read must not leave earlier playlists in place, or they would be taken for this
    // catalog's own.
    f.Cat.AddPlaylist("old");
    int shown = 0;
    EXPECT_FALSE(ReadPlaylists(f.Cat, c.bytes, &shown));
    EXPECT_TRUE(f.Cat.Playlists.empty());
  }
}

TEST(PlaylistStore, SaveLoadAndDelete) {
  char t[] = "/tmp/tbplgXXXXXX";
  std::string dir = mkdtemp(t);
  std::string tbn = dir + "/music.tbn";
  std::string plg = dir + "/music.plg";
  TFixture f;
  // Untitled: in memory only.
  f.Cat.AddPlaylist("P")->Items = {f.InB};
  f.Cat.PlaylistsModified = true;
  EXPECT_TRUE(SavePlaylistsIfNeeded(f.Cat));
  EXPECT_FALSE(FileExists(plg));
  ASSERT_TRUE(SaveCatalog(f.Cat, tbn).Ok());
  // Saving the catalog leaves the playlists to their own call, so the flag must survive it.
  EXPECT_TRUE(f.Cat.PlaylistsModified);
  EXPECT_TRUE(SavePlaylistsIfNeeded(f.Cat));
  EXPECT_TRUE(FileExists(plg));
  EXPECT_FALSE(f.Cat.PlaylistsModified);

  TCatalog o;
  ASSERT_TRUE(OpenCatalog(o, tbn).Ok());
  ASSERT_EQ(o.Playlists.size(), 1u);
  EXPECT_EQ(o.Playlists[0]->Items.at(0)->FullPath(), f.InB->FullPath());
  // A second save keeps the old playlist file as .plg.bak.
  o.RenamePlaylist(0, "Q");
  ASSERT_TRUE(SavePlaylistsIfNeeded(o));
  EXPECT_TRUE(FileExists(plg + ".bak"));
  // Removing every playlist and saving deletes the file.
  o.DeletePlaylist(size_t{0});
  EXPECT_TRUE(SavePlaylistsIfNeeded(o));
  EXPECT_FALSE(FileExists(plg));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tb

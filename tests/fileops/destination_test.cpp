/*
 * Covers the choice of a target folder, the making of a new one, and the rows of a drag. Path text
 * is normalized first and judged after that. The new-folder test works on real temporary
 * directories, because a name has to be free both on disk and in the catalog. Dragged rows turn
 * into plain paths and into encoded text that gives back the same records.
 */
#include "fileops/destination.h"

#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fileops/dragout.h"
#include "fileops/fileio.h"
#include "fileops_helpers.h"

namespace tb::fileops {
namespace {

using namespace test;
using ::testing::ElementsAre;

TEST(Destination, NormalFormAndSyntax) {
  struct {
    const char* Text;
    const char* Normal;
    bool Valid;
  } cases[] = {
      {"", "", false},
      {"/media/Music", "/media/Music/", true},
      {"/media/Music/", "/media/Music/", true},
      {"music", "music/", false},  // relative
      {"/a//b", "/a//b/", false},
      {"/", "/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(NormalizeDestination(c.Text), c.Normal);
    EXPECT_EQ(DestinationSyntaxValid(NormalizeDestination(c.Text)), c.Valid);
  }
  // The length keeps the zero byte in the string; without it the text would end after /a.
  EXPECT_FALSE(DestinationSyntaxValid(std::string("/a\0b/", 5)));
}

TEST(Destination, HistoryKeepsNineNewestFirst) {
  std::vector<std::string> h;
  AddToHistory(h, "/a/");
  AddToHistory(h, "/b/");
  // A repeated entry moves to the front instead of appearing twice.
  AddToHistory(h, "/a/");
  EXPECT_THAT(h, ElementsAre("/a/", "/b/"));
  for (int i = 0; i < 9; ++i) {
    AddToHistory(h, "/n" + std::to_string(i) + "/");
  }
  ASSERT_EQ(h.size(), 9u);
  EXPECT_EQ(h.front(), "/n8/");
  EXPECT_EQ(h.back(), "/n0/");  // "/a/" and "/b/" were pushed out
}

TEST(Destination, SourceLineAndFileNames) {
  TFixture f;
  TSubCatalog* v = f.AddVolume("V", f.disk + "V/");
  TcatNode* a = f.AddFolder(v->RootFolder, "A");
  TcatNode* b = f.AddFolder(v->RootFolder, "B");
  TcatItem* inA = f.AddFile(a, "x.mp3", "x");
  TcatItem* inB = f.AddFile(b, "y.mp3", "y");
  // Files give the folder that holds them, folders their parent; differing places or an empty
  // selection give an empty text.
  EXPECT_EQ(CommonLocation({inA}, {}), a->FullPath());
  EXPECT_EQ(CommonLocation({}, {a, b}), v->RootFolder->FullPath());  // both in the root
  EXPECT_EQ(CommonLocation({inA, inB}, {}), "");
  EXPECT_EQ(CommonLocation({}, {}), "");
  for (const char* bad : {"", "a:b", "a/b", "a\\b", "a*", "a?", "a\"", "a<", "a>", "a|"}) {
    EXPECT_FALSE(ValidFileName(bad)) << bad;
  }
  EXPECT_TRUE(ValidFileName("new name.mp3"));
}

TEST(Destination, NewFolderSkipsNamesTakenOnDiskOrInTheCatalog) {
  TFixture f;
  TSubCatalog* v = f.AddVolume("V", f.disk + "V/");
  TcatNode* open = f.AddFolder(v->RootFolder, "Open");
  // Adding records may have set the flag; cleared here, it can be set only by the call under test.
  f.catalog.Modified = false;
  TcatNode* first = CreateNewFolder(f.catalog, open);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Name(), "New Folder");
  EXPECT_TRUE(f.catalog.Modified);
  // Letter case is ignored against the catalog, so this blocks New Folder 2, the directory blocks
  // 3, and 4 is the first free number.
  f.AddFolder(open, "new folder 2", false);                              // only in the catalog
  std::filesystem::create_directory(open->FullPath() + "New Folder 3");  // only on disk
  TcatNode* next = CreateNewFolder(f.catalog, open);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(next->Name(), "New Folder 4");
  EXPECT_TRUE(IsDirectory(open->FullPath() + "New Folder 4"));
  EXPECT_EQ(next->Parent, open);

  // A folder that cannot be made changes nothing.
  WriteFile(f.disk + "V/Blocked", "a file");
  // A plain file already has this path, so only the record can be made.
  TcatNode* blocked = f.AddFolder(v->RootFolder, "Blocked", false);
  f.catalog.Modified = false;
  EXPECT_EQ(CreateNewFolder(f.catalog, blocked), nullptr);
  EXPECT_TRUE(blocked->Folders.empty());
  EXPECT_FALSE(f.catalog.Modified);
}

}  // namespace
}  // namespace tb::fileops

namespace tb::fileops {
namespace {

TEST(DragOut, PathsAndOwnRows) {
  test::TFixture f;
  TSubCatalog* v = f.AddVolume("V", f.disk + "V/");
  TcatNode* rock = f.AddFolder(v->RootFolder, "Rock");
  TcatNode* live = f.AddFolder(rock, "Live");
  TcatItem* song = f.AddFile(live, "s.mp3", "s");
  const std::vector<TDragRow> rows = {{nullptr, live}, {song, nullptr}, {nullptr, v->RootFolder}};
  // Folder paths lose the trailing slash, but a volume root keeps it.
  EXPECT_THAT(DragPaths(rows), ::testing::ElementsAre(f.disk + "V/Rock/Live",
                                                      f.disk + "V/Rock/Live/s.mp3", f.disk + "V/"));
  // The round trip returns the very same pointers, which mean something only inside the process
  // that encoded them.
  const auto back = DecodeRows(EncodeRows(rows));
  ASSERT_EQ(back.size(), 3u);
  EXPECT_EQ(back[0].Folder, live);
  EXPECT_EQ(back[1].File, song);
  EXPECT_TRUE(DecodeRows("tunebinder 0\nf 1234\n").empty());  // another process's rows
}

}  // namespace
}  // namespace tb::fileops

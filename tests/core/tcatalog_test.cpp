/*
 * Tests the in-memory catalog: volumes holding trees of folders and files, and playlists that
 * point at those files. The helpers build a tree by handing each new object to its parent and keep
 * a plain pointer, which the tests then compare by identity to see whether an object was moved,
 * copied or replaced. Drive services, the network-root resolver and the tag writer are
 * process-wide, so a test installs its own and removes it at the end. An observer set on the
 * catalog records which notifications arrive and in what order.
 */
#include "core/tcatalog.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "core/genres.h"
#include "fakedrives.h"

namespace tb {
namespace {

using testing::TFakeDrives;

// The parent takes ownership; the returned pointer is good for as long as the folder stays in the
// tree.
TcatNode* AddFolder(TcatNode* parent, std::string_view name) {
  auto f = std::make_unique<TcatNode>();
  f->SetNameText(name);
  return parent->AddFolder(std::move(f));
}

TcatItem* AddFile(TcatNode* folder, std::string_view name, uint32_t size = 0) {
  auto i = std::make_unique<TcatItem>();
  i->SetFileName(name);
  i->Size = size;
  return folder->AddFile(std::move(i));
}

// The prefix is the number of leading characters of the root that form the mount point: 10 for
// "/media/cd/" covers the whole root, and 1 for "/home/u/Music/" covers just "/". Windows roots
// leave it at 0.
TSubCatalog* AddVolume(TCatalog& c, std::string root, uint32_t type = kDriveFixed,
                       uint32_t serial = 0, uint32_t prefix = 0) {
  auto v = std::make_unique<TSubCatalog>();
  v->RootPath = std::move(root);
  v->DriveType = type;
  v->SerialNumber = serial;
  v->MountPrefixLength = prefix;
  return c.AddVolume(std::move(v));
}

// RootKind is 0 for a root that is a whole disc, 1 for a folder on a local one and 2 for a remote
// root. Location starts at the volume root, in the separator style of that root, and FullPath puts
// the root in front: "/home/u/Music/" and "/Pop/1999/" join with a single slash.
TEST(CatalogModel, RootKindDrivePartAndPaths) {
  struct Case {
    std::string root;
    uint32_t type, prefix;
    int kind;
    std::string drivePart, location, fullPath;
  } cases[] = {
      {"D:\\", kDriveCdRom, 0, 0, "D:\\", "\\Pop\\1999\\", "D:\\Pop\\1999\\"},
      {"D:\\Music\\", kDriveFixed, 0, 1, "D:\\", "\\Pop\\1999\\", "D:\\Music\\Pop\\1999\\"},
      {"\\\\srv\\share\\dir\\", kDriveRemote, 0, 2, "srv", "\\Pop\\1999\\",
       "\\\\srv\\share\\dir\\Pop\\1999\\"},
      {"/media/cd/", kDriveCdRom, 10, 0, "/media/cd/", "/Pop/1999/", "/media/cd/Pop/1999/"},
      {"/home/u/Music/", kDriveFixed, 1, 1, "/", "/Pop/1999/", "/home/u/Music/Pop/1999/"},
      {"/mnt/nas/music/", kDriveRemote, 9, 2, "/mnt/nas/", "/Pop/1999/",
       "/mnt/nas/music/Pop/1999/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    TCatalog cat;
    TSubCatalog* v = AddVolume(cat, c.root, c.type, 0, c.prefix);
    TcatNode* f = AddFolder(AddFolder(v->RootFolder, "Pop"), "1999");
    EXPECT_EQ(v->RootKind(), c.kind);
    EXPECT_EQ(v->DrivePart(), c.drivePart);
    // The first character of the expected location is the separator, and that alone is the
    // location of a root folder.
    EXPECT_EQ(v->RootFolder->Location(), c.location.substr(0, 1));
    EXPECT_EQ(f->Location(), c.location);
    EXPECT_EQ(f->FullPath(), c.fullPath);
    EXPECT_EQ(v->RootFolder->FullPath(), c.root);
    EXPECT_EQ(AddFile(f, "a.mp3")->FullPath(), c.fullPath + "a.mp3");
  }
}

// The default name is the label, or else "Disk" with the drive letter or the last part of the
// mount point. A root below the mount point adds its last folder: "/media/u/USB/Best/" has a
// 13-character mount point, so the label STICK gives "STICK - Best". The mount point "/" has no
// name to add, which leaves "Disk - Music".
TEST(CatalogModel, DefaultVolumeNames) {
  struct Case {
    std::string root, label;
    uint32_t type, prefix;
    std::string name;
  } cases[] = {
      {"E:\\", "MUSIC_01", kDriveCdRom, 0, "MUSIC_01"},
      {"E:\\", "", kDriveCdRom, 0, "Disk E"},
      {"E:\\Pop\\Best\\", "", kDriveFixed, 0, "Disk E - Best"},
      {"\\\\srv\\share\\dir\\", "", kDriveRemote, 0, "srv - dir"},
      {"/media/u/CD/", "", kDriveCdRom, 12, "Disk CD"},
      {"/home/u/Music/", "", kDriveFixed, 1, "Disk - Music"},
      {"/media/u/USB/Best/", "STICK", kDriveRemovable, 13, "STICK - Best"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    TCatalog cat;
    TSubCatalog* v = AddVolume(cat, c.root, c.type, 0, c.prefix);
    v->Label = c.label;
    v->SetName("");
    EXPECT_EQ(v->Name, c.name);
    // An empty name leaves the root folder unnamed, and the default appears in the volume's Name
    // alone; a name that was given is stored in the root folder.
    EXPECT_EQ(v->RootFolder->Name(), "");
    v->SetName("Mine");
    EXPECT_EQ(v->RootFolder->Name(), "Mine");
  }
}

// Setting a value that is already there must not mark the catalog as changed. The values are
// therefore set once up front, so that the first steps repeat them; the empty description and the
// disabled auto fill are what a fresh catalog starts with.
TEST(CatalogModel, ModifiedOnlyOnRealChange) {
  TCatalog cat;
  TSubCatalog* v = AddVolume(cat, "/m/", kDriveFixed, 0, 1);
  TcatNode* f = AddFolder(v->RootFolder, "A");
  TcatItem* i = AddFile(f, "a.mp3");
  cat.Categories = {"None", "Rock"};
  v->SetComment("c");
  i->SetCategory(1);
  f->SetUserField("u");
  cat.SetTitle("t");
  cat.Modified = false;
  struct Step {
    const char* what;
    std::function<void()> run;
    bool modifies;
  } steps[] = {
      {"same comment", [&] { v->SetComment("c"); }, false},
      {"same category", [&] { i->SetCategory(1); }, false},
      {"same folder note", [&] { f->SetUserField("u"); }, false},
      {"same title", [&] { cat.SetTitle("t"); }, false},
      {"same description", [&] { cat.SetDescription(""); }, false},
      {"same auto fill", [&] { cat.SetIndexAutoFill(false); }, false},
      {"replace absent category", [&] { cat.ReplaceCategory(5, 1); }, false},
      {"new comment", [&] { v->SetComment("d"); }, true},
      {"new category", [&] { i->SetCategory(0); }, true},
      {"new file note", [&] { i->SetUserField("x"); }, true},
      {"new title", [&] { cat.SetTitle("u"); }, true},
      {"folder category", [&] { f->SetCategory(1); }, true},
      {"auto fill", [&] { cat.SetIndexAutoFill(true); }, true},
  };
  // The steps share one catalog and run in order, so a step that changes a value must come after
  // the one that expects the old value.
  for (auto& s : steps) {
    SCOPED_TRACE(s.what);
    cat.Modified = false;
    s.run();
    EXPECT_EQ(cat.Modified, s.modifies);
  }
}

TEST(CatalogModel, DeleteAndMergeCategories) {
  TCatalog cat;
  cat.Categories = {"None", "Rock", "Pop", "Jazz"};
  TSubCatalog* v = AddVolume(cat, "/m/", kDriveFixed, 0, 1);
  TcatItem* rock = AddFile(v->RootFolder, "r");
  TcatItem* pop = AddFile(v->RootFolder, "p");
  TcatItem* jazz = AddFile(v->RootFolder, "j");
  TcatNode* jazzFolder = AddFolder(v->RootFolder, "J");
  rock->Category = 1;
  pop->Category = 2;
  jazz->Category = 3;
  jazzFolder->Category = 3;
  // Files and folders of the deleted category fall back to 0, and higher numbers move down by one,
  // so Jazz goes from 3 to 2. The entry in Categories is erased right after, which makes names and
  // numbers agree again.
  cat.DeleteCategory(2);
  cat.Categories.erase(cat.Categories.begin() + 2);
  EXPECT_EQ(rock->Category, 1u);
  EXPECT_EQ(pop->Category, 0u);
  EXPECT_EQ(jazz->Category, 2u);
  EXPECT_EQ(jazzFolder->Category, 2u);

  // Importing Pop, Blues into None, Rock, Pop: Pop once (id 2), Blues appended as 3.
  TCatalog m;
  m.Categories = {"None", "Rock", "Pop"};
  TSubCatalog* mv = AddVolume(m, "/m/", kDriveFixed, 0, 1);
  TcatItem* importedPop = AddFile(mv->RootFolder, "ip");
  TcatItem* importedBlues = AddFile(mv->RootFolder, "ib");
  // CategoryBase is the index of the first imported name. Until the merge, imported files count
  // from there: 3 is the second Pop and 4 is Blues. Dropping the duplicate Pop turns 3 into 2 and
  // moves Blues from 4 to 3.
  m.CategoryBase = 3;
  m.Categories.push_back("Pop");
  m.Categories.push_back("Blues");
  importedPop->Category = 3;
  importedBlues->Category = 4;
  m.Modified = false;
  m.MergeNewCategories();
  EXPECT_EQ(m.Categories, (std::vector<std::string>{"None", "Rock", "Pop", "Blues"}));
  EXPECT_EQ(importedPop->Category, 2u);
  EXPECT_EQ(importedBlues->Category, 3u);
  EXPECT_TRUE(m.Modified);

  // Only duplicates: nothing remains appended, nothing changes.
  m.CategoryBase = 4;
  // The name lands at index 4, which no file uses, so dropping it changes no category number.
  m.Categories.push_back("Rock");
  m.Modified = false;
  m.MergeNewCategories();
  EXPECT_EQ(m.Categories.size(), 4u);
  EXPECT_FALSE(m.Modified);
}

// The second argument is the index of an entry to leave out, so that a category does not collide
// with its own name: "Rock" is free for entry 3. Index 99 lies past the end and leaves nothing
// out. The first entry is compared without regard to case, while "rock" and "Rock" count as
// different names.
TEST(CatalogModel, CategoryNames) {
  TCatalog cat;
  cat.Categories = {"None", "New category", "New category 2", "Rock"};
  EXPECT_TRUE(cat.CategoryNameTaken("NONE", 99));
  EXPECT_TRUE(cat.CategoryNameTaken("Rock", 99));
  EXPECT_FALSE(cat.CategoryNameTaken("rock", 99));
  EXPECT_FALSE(cat.CategoryNameTaken("Rock", 3));
  // The plain name and the one with 2 are both taken, so the count goes on to 3. A free name comes
  // back unchanged.
  EXPECT_EQ(cat.FreeCategoryName("New category"), "New category 3");
  EXPECT_EQ(cat.FreeCategoryName("Jazz"), "Jazz");
}

TEST(CatalogModel, IndexNumbering) {
  TCatalog cat;
  TSubCatalog* v = AddVolume(cat, "/m/", kDriveFixed, 0, 1);
  TcatNode* a = AddFolder(v->RootFolder, "A");
  TcatNode* b = AddFolder(a, "B");
  TcatItem* rootFile = AddFile(v->RootFolder, "r");
  TcatItem* aFile = AddFile(a, "a");
  TcatItem* bFile = AddFile(b, "b");
  // A number given earlier is kept, and it does not disturb the count: the folder around this file
  // still gets 3.
  aFile->Index = 7;
  cat.NextIndex = 1;
  cat.FillIndexes();
  // Sub-folders first, then own unnumbered files, then the folder itself; roots too.
  EXPECT_EQ(bFile->Index, 1u);
  EXPECT_EQ(b->Index, 2u);
  EXPECT_EQ(aFile->Index, 7u);
  EXPECT_EQ(a->Index, 3u);
  EXPECT_EQ(rootFile->Index, 4u);
  EXPECT_EQ(v->RootFolder->Index, 5u);
  EXPECT_EQ(cat.FindByIndex(7).first, aFile);
  EXPECT_EQ(cat.FindByIndex(2).second, b);
  // The root folder does hold number 5, but the lookup does not return roots, so both halves of
  // the pair are null.
  EXPECT_EQ(cat.FindByIndex(5), (std::pair<TcatItem*, TcatNode*>(nullptr, nullptr)));

  cat.ClearIndexes();
  EXPECT_EQ(bFile->Index, 0u);
  EXPECT_EQ(cat.NextIndex, 1u);
  // The last argument asks for a copy. Clearing set NextIndex back to 1, and folder A already
  // exists, so the copy gets the first number.
  auto placed = v->PlaceItem(rootFile, "/m/A/copy.mp3", true);
  EXPECT_EQ(placed.first->Index, 1u);
}

// An exact match wins wherever it stands in the list. Without one, the first entry that matches
// regardless of case is taken, so "SONG.MP3" finds the file that was added first.
TEST(CatalogModel, LookupsByNameTakeExactFirst) {
  TCatalog cat;
  TSubCatalog* v = AddVolume(cat, "/m/", kDriveFixed, 0, 1);
  TcatItem* upper = AddFile(v->RootFolder, "Song.mp3");
  TcatItem* lower = AddFile(v->RootFolder, "song.mp3");
  TcatNode* pop = AddFolder(v->RootFolder, "POP");
  TcatNode* pop2 = AddFolder(v->RootFolder, "Pop");
  EXPECT_EQ(v->RootFolder->FindFile("song.mp3"), lower);
  EXPECT_EQ(v->RootFolder->FindFile("Song.mp3"), upper);
  EXPECT_EQ(v->RootFolder->FindFile("SONG.MP3"), upper);
  EXPECT_EQ(v->RootFolder->FindFolder("Pop"), pop2);
  EXPECT_EQ(v->RootFolder->FindFolder("pop"), pop);
  EXPECT_EQ(v->RootFolder->FindFile("none"), nullptr);
}

TEST(CatalogModel, FindByPath) {
  TCatalog cat;
  TSubCatalog* w = AddVolume(cat, "D:\\Music\\");
  AddFile(w->RootFolder, "song.mp3");
  TcatNode* rock = AddFolder(w->RootFolder, "Rock");
  TcatItem* inRock = AddFile(rock, "Song.mp3");
  // A missing folder ends the search; the file of the same name directly in the root must not be
  // returned instead.
  EXPECT_EQ(w->FindFileByPath("D:\\Music\\Pop\\song.mp3"), nullptr);
  EXPECT_EQ(w->FindFileByPath("d:\\MUSIC\\rock\\song.MP3"), inRock);
  EXPECT_EQ(w->FindFileByPath("F:\\Music\\Rock\\Song.mp3"), inRock);  // drive letter ignored
  // The separator at the end of a folder path is optional.
  EXPECT_EQ(w->FindFolderByPath("D:\\Music\\Rock"), rock);
  EXPECT_EQ(w->FindFolderByPath("D:\\Music\\"), w->RootFolder);
  EXPECT_EQ(w->FindFolderByPath("D:\\Other\\Rock\\"), nullptr);

  TSubCatalog* p = AddVolume(cat, "/home/u/Music/", kDriveFixed, 0, 1);
  TcatNode* jazz = AddFolder(AddFolder(p->RootFolder, "Jazz"), "Live");
  TcatItem* live = AddFile(jazz, "x.mp3");
  EXPECT_EQ(p->FindFileByPath("/home/u/Music/Jazz/Live/x.mp3"), live);
  EXPECT_EQ(p->FindFileByPath("/home/u/Music/jazz/live/X.MP3"), live);
  // The root has to match up to its final separator, so a folder whose name merely begins with
  // "Music" lies outside.
  EXPECT_EQ(p->FindFileByPath("/home/u/Musicx/Jazz/Live/x.mp3"), nullptr);
}

TEST(CatalogModel, AvailabilityFollowsTheDisc) {
  TFakeDrives drives;
  drives.Add("/media/cd2/", kDriveCdRom, 0xABCD);
  drives.Add("/media/other/", kDriveCdRom, 0x1111);
  drives.Folders = {"/media/cd2/Music/", "/data/music/"};
  TCatalog cat;
  // Catalogued at /media/cd1/, now mounted at /media/cd2/.
  TSubCatalog* cd = AddVolume(cat, "/media/cd1/Music/", kDriveCdRom, 0xABCD, 11);
  // IsAvailable is more than a query: when the disc with this serial number is mounted elsewhere,
  // it rewrites RootPath. The first 11 characters, "/media/cd1/", give way to "/media/cd2/", and
  // "Music/" stays.
  EXPECT_TRUE(cd->IsAvailable());
  EXPECT_EQ(cd->RootPath, "/media/cd2/Music/");
  EXPECT_EQ(cd->DrivePart(), "/media/cd2/");
  // From an old catalog: E:\Music\ becomes a path below the mount point.
  TSubCatalog* old = AddVolume(cat, "E:\\Music\\", kDriveCdRom, 0xABCD);
  // A Windows root has no mount prefix, so "E:\" is replaced and the rest changes its separators;
  // from then on the volume counts as a POSIX one.
  EXPECT_TRUE(old->IsAvailable());
  EXPECT_EQ(old->RootPath, "/media/cd2/Music/");
  EXPECT_FALSE(old->IsWindowsPath());
  // Not inserted anywhere.
  TSubCatalog* gone = AddVolume(cat, "/media/cd1/", kDriveCdRom, 0x9999, 11);
  EXPECT_FALSE(gone->IsAvailable());
  EXPECT_EQ(gone->RootPath, "/media/cd1/");
  // Serial 0: always available, a folder volume still needs its folder.
  EXPECT_TRUE(AddVolume(cat, "/nowhere/", kDriveFixed, 0, 9)->IsAvailable());
  EXPECT_TRUE(AddVolume(cat, "/data/music/", kDriveFixed, 0, 1)->IsAvailable());
  EXPECT_FALSE(AddVolume(cat, "/data/gone/", kDriveFixed, 0, 1)->IsAvailable());
  EXPECT_FALSE(AddVolume(cat, "/mnt/nas/x/", kDriveRemote, 0, 9)->IsAvailable());
  // A share of an old catalog: only through the network-root map, then re-rooted there.
  TSubCatalog* share = AddVolume(cat, "\\\\srv\\share\\", kDriveRemote);
  SetNetworkRootResolver(nullptr);
  EXPECT_FALSE(share->IsAvailable());
  // An empty answer means that the share is not mapped. It has the same effect as no resolver at
  // all: the volume stays unavailable and keeps its Windows root.
  SetNetworkRootResolver([](const TSubCatalog&) { return std::string(); });
  EXPECT_FALSE(share->IsAvailable());
  EXPECT_TRUE(share->IsWindowsPath());
  SetNetworkRootResolver([](const TSubCatalog& v) {
    return v.RootPath == "\\\\srv\\share\\" ? std::string("/data/music/") : std::string();
  });
  EXPECT_TRUE(share->IsAvailable());
  EXPECT_EQ(share->RootPath, "/data/music/");
  // The resolver is process-wide and would otherwise answer in later tests too.
  SetNetworkRootResolver(nullptr);
}

TEST(CatalogModel, DriveFactsAndCatalogued) {
  TFakeDrives drives;
  drives.Add("/", kDriveFixed, 0x42, "root");
  drives.Add("/media/cd/", kDriveCdRom, 0x77, "DISC   ");
  drives.Add("/mnt/nas/", kDriveRemote, 0x55, "share");
  TCatalog cat;
  TSubCatalog* v = AddVolume(cat, "");
  cat.Modified = false;
  // Setting the root also fetches the facts of the drive that holds it: type, serial number,
  // capacity, and the label without its trailing spaces.
  v->SetRootPath("/media/cd/");
  EXPECT_TRUE(cat.Modified);
  EXPECT_EQ(v->DriveType, kDriveCdRom);
  EXPECT_EQ(v->SerialNumber, 0x77u);
  EXPECT_EQ(v->Label, "DISC");
  EXPECT_EQ(v->Capacity, 1000u);
  EXPECT_EQ(v->RootKind(), 0);
  EXPECT_EQ(v->MediaTypeText(), "CD-ROM Disk");
  // No mount point but "/" contains this path, so it becomes a folder of the local disk.
  v->SetRootPath("/home/u/");
  EXPECT_EQ(v->RootKind(), 1);
  EXPECT_EQ(v->DrivePart(), "/");
  EXPECT_EQ(v->MediaTypeText(), "Folder of Local Disk");
  v->SetRootPath("/mnt/nas/music/");
  EXPECT_EQ(v->RootKind(), 2);
  // The drive table has the label "share" for this mount, but a remote folder does not take it
  // over.
  EXPECT_EQ(v->Label, "");
  EXPECT_EQ(v->MediaTypeText(), "Remote Folder");

  TSubCatalog* cd = AddVolume(cat, "/media/old/", kDriveCdRom, 0x77, 11);
  // The match goes by serial number and not by path: cd was catalogued at /media/old/, yet the
  // disc now at /media/cd/ has the same 0x77. Changing that number below is enough to lose the
  // match.
  EXPECT_TRUE(cat.IsDriveCatalogued("/media/cd/"));
  cd->SerialNumber = 0x78;
  EXPECT_FALSE(cat.IsDriveCatalogued("/media/cd/"));
}

TEST(CatalogModel, TagTexts) {
  TcatItem i;
  EXPECT_FALSE(i.UpdateHasTag());
  i.Track = 0;
  EXPECT_TRUE(i.UpdateHasTag());  // track text "0" is not empty
  i.Track = kNoTrack;
  EXPECT_EQ(i.GenreName(), "");
  // A name from the genre table, matched with its exact case, is kept as an index and leaves the
  // text empty. Any other name, such as "rock", is kept as text with kNoGenre, and GenreName
  // returns whichever is in use.
  i.SetGenreName("Rock");
  EXPECT_EQ(i.GenreIndex, 17);
  EXPECT_EQ(i.GenreText(), "");
  i.SetGenreName("rock");
  EXPECT_EQ(i.GenreIndex, kNoGenre);
  EXPECT_EQ(i.GenreName(), "rock");
  EXPECT_TRUE(i.UpdateHasTag());
  struct Track {
    const char* text;
    uint16_t value;
  } tracks[] = {{"7", 7},         {"0", 0},         {"", kNoTrack},
                {"x1", kNoTrack}, {"65535", 65535}, {"70000", kNoTrack},
                {"-1", kNoTrack}};
  // A track has to be a plain number that fits 16 bits; 70000, a sign or a letter gives kNoTrack,
  // just as empty text does.
  for (const auto& t : tracks) {
    i.SetTrackText(t.text);
    EXPECT_EQ(i.Track, t.value) << t.text;
  }
  std::string longYear(300, 'y');
  // Text limits count bytes, not characters: 255 for the year, 65535 for the title.
  i.SetYear(longYear);
  EXPECT_EQ(i.Year().size(), 255u);
  std::string accents;
  for (int k = 0; k < 40000; ++k) {
    accents += "\xC3\xA9";  // 2 bytes each: byte 65535 would split one
  }
  i.SetTitle(accents);
  // The cut moves back to the end of a whole character: 32767 of them at 2 bytes make 65534.
  EXPECT_EQ(i.Title().size(), 65534u);
  EXPECT_TRUE(text::IsValidUtf8(i.Title()));
}

// Lookup by name is case-sensitive and gives 255 for an unknown name; an index without a name
// gives an empty string.
TEST(Genres, Table) {
  EXPECT_EQ(GenreIndexOf("rock"), 255);
  EXPECT_EQ(GenreIndexOf("Rock"), 17);
  EXPECT_EQ(GenreIndexOf("Synthpop"), 147);
  EXPECT_EQ(GenreIndexOf("Blues"), 0);
  EXPECT_EQ(GenreNameOf(148), "");
  EXPECT_EQ(GenreNameOf(79), "Hard Rock");
}

// Stands in for the user interface. Calls are kept as text so that a test can check their order as
// well as their arguments. Shown holds the rows of the playlist on display, which are separate
// from the Items of the catalog's own playlist objects.
struct TRecordingObserver : ICatalogObserver {
  std::vector<std::string> Calls;
  std::vector<TcatItem*> Shown;
  int ShownIndex = -1;
  void RemoveRows(std::span<TcatNode* const> folders, std::span<TcatItem* const> files) override {
    Calls.push_back("remove " + std::to_string(folders.size()) + "/" +
                    std::to_string(files.size()));
  }
  void FolderCreated(TcatNode* f) override { Calls.push_back("created " + f->Location()); }
  void FolderReplaced(TcatNode*, TcatNode* r) override {
    Calls.push_back("replaced " + r->Location());
  }
  // The pointer leads into Shown itself and is good only until the rows change.
  TcatItem* const* ShownPlaylistRows(size_t* count) override {
    *count = Shown.size();
    return Shown.data();
  }
  int ShownPlaylist() override { return ShownIndex; }
  // A pair with a null second half means that the file has no successor, so its row is first set
  // to null and then removed with the other nulls.
  void ReplaceShownPlaylistRows(std::span<const std::pair<TcatItem*, TcatItem*>> changes) override {
    for (auto [from, to] : changes) {
      std::replace(Shown.begin(), Shown.end(), from, to);
    }
    Shown.erase(std::remove(Shown.begin(), Shown.end(), nullptr), Shown.end());
  }
};

// Files of the old and the new folder are paired by name regardless of case. Playlist entries
// follow to the new object or, like lost.mp3, disappear, while entries from outside the folder
// stay untouched.
TEST(CatalogModel, ReplaceFolderMovesPlaylistEntries) {
  TCatalog cat;
  TRecordingObserver obs;
  cat.Observer = &obs;
  TSubCatalog* v = AddVolume(cat, "/m/", kDriveFixed, 0, 1);
  TcatNode* pop = AddFolder(v->RootFolder, "Pop");
  TcatItem* kept = AddFile(pop, "kept.mp3");
  TcatItem* lost = AddFile(pop, "lost.mp3");
  TcatItem* other = AddFile(v->RootFolder, "other.mp3");
  TPlaylist* list = cat.AddPlaylist("L");
  list->Items = {kept, other, lost};
  cat.AddPlaylist("Shown");
  // Index 1 is the second playlist, so its rows are replaced through the observer, whereas those
  // of list are replaced in Items.
  obs.ShownIndex = 1;
  obs.Shown = {lost, kept};

  auto fresh = std::make_unique<TcatNode>();
  fresh->SetNameText("Pop");
  auto newKept = std::make_unique<TcatItem>();
  newKept->SetFileName("KEPT.mp3");
  TcatItem* newKeptPtr = fresh->AddFile(std::move(newKept));
  cat.Modified = false;
  v->ReplaceFolder(pop, std::move(fresh));

  EXPECT_EQ(v->RootFolder->Folders.size(), 1u);
  EXPECT_EQ(v->RootFolder->Folders[0]->Files[0], newKeptPtr);
  EXPECT_EQ(v->RootFolder->Folders[0]->Volume, v);
  EXPECT_EQ(list->Items, (std::vector<TcatItem*>{newKeptPtr, other}));
  EXPECT_EQ(obs.Shown, (std::vector<TcatItem*>{newKeptPtr}));
  // The replacement is announced before the old rows go. The count 1/2 is the old folder itself
  // and its two files.
  EXPECT_EQ(obs.Calls, (std::vector<std::string>{"replaced /Pop/", "remove 1/2"}));
  EXPECT_TRUE(cat.Modified);
}

// The volume object stays the same, so pointers to it remain good. It takes the facts and the tree
// of the scanned volume but keeps the name the user gave.
TEST(CatalogModel, UpdateVolumeKeepsNameAndTakesFacts) {
  TCatalog cat;
  TSubCatalog* v = AddVolume(cat, "/m/", kDriveFixed, 1, 1);
  v->SetName("Mine");
  AddFile(v->RootFolder, "old.mp3");
  auto scanned = std::make_unique<TSubCatalog>();
  scanned->SerialNumber = 9;
  scanned->LastScan = 45000.5;
  AddFile(scanned->RootFolder, "new.mp3");
  cat.UpdateVolume(v, std::move(scanned));
  EXPECT_EQ(v->SerialNumber, 9u);
  EXPECT_EQ(v->LastScan, 45000.5);
  EXPECT_EQ(v->RootFolder->Name(), "Mine");
  ASSERT_EQ(v->RootFolder->Files.size(), 1u);
  EXPECT_EQ(v->RootFolder->Files[0]->FileName(), "new.mp3");
  // The tree came from another volume object, so its back pointer has to be set to this one.
  EXPECT_EQ(v->RootFolder->Volume, v);
}

TEST(CatalogModel, DeletingDropsPlaylistEntries) {
  TCatalog cat;
  TSubCatalog* a = AddVolume(cat, "/a/", kDriveFixed, 0, 1);
  TSubCatalog* b = AddVolume(cat, "/b/", kDriveFixed, 0, 1);
  TcatNode* fa = AddFolder(a->RootFolder, "F");
  TcatItem* x = AddFile(fa, "x");
  TcatItem* y = AddFile(b->RootFolder, "y");
  TcatItem* z = AddFile(b->RootFolder, "z");
  TPlaylist* list = cat.AddPlaylist("L");
  list->Items = {x, y, z};
  cat.DeleteFile(z);
  EXPECT_EQ(list->Items, (std::vector<TcatItem*>{x, y}));
  EXPECT_TRUE(cat.PlaylistsModified);
  // Removing the volume also removes the entry for x, which lies one folder down.
  cat.DeleteVolume(a);
  EXPECT_EQ(list->Items, (std::vector<TcatItem*>{y}));
  EXPECT_EQ(cat.VolumeCount(), 1u);
  cat.DeleteVolume(a);  // not in the catalog any more: ignored
  EXPECT_EQ(cat.FileCount(), 1u);
}

// The result is a pair: the placed file, and the file that already had the target path, or null if
// there was none. Existing folders are found regardless of case and keep their spelling, so
// "/m/pop/" leads into "Pop".
TEST(CatalogModel, PlaceItemCreatesFolders) {
  TCatalog cat;
  TRecordingObserver obs;
  cat.Observer = &obs;
  TSubCatalog* v = AddVolume(cat, "/m/", kDriveFixed, 0, 1);
  TcatNode* pop = AddFolder(v->RootFolder, "Pop");
  TcatItem* song = AddFile(pop, "song.mp3", 10);
  TcatItem* target = AddFile(pop, "dest.mp3");
  cat.NextIndex = 5;
  auto copied = v->PlaceItem(song, "/m/pop/New/Deeper/copy.mp3", true);
  ASSERT_NE(copied.first, nullptr);
  EXPECT_EQ(copied.first->FullPath(), "/m/Pop/New/Deeper/copy.mp3");
  EXPECT_EQ(copied.first->Size, 10u);
  // NextIndex was 5, but the two folders created on the way are numbered before the copy, which
  // therefore gets 7.
  EXPECT_EQ(copied.first->Index, 7u);
  EXPECT_EQ(copied.second, nullptr);
  EXPECT_EQ(obs.Calls, (std::vector<std::string>{"created /Pop/New/", "created /Pop/New/Deeper/"}));
  // With false the file is moved, not copied: the same object comes back under its new name.
  auto moved = v->PlaceItem(song, "/m/Pop/dest.mp3", false);
  EXPECT_EQ(moved.first, song);
  EXPECT_EQ(moved.second, target);
  EXPECT_EQ(song->FileName(), "dest.mp3");
  // A path outside the volume's root is refused, and the file stays in its folder.
  EXPECT_EQ(v->PlaceItem(song, "/elsewhere/x.mp3", false).first, nullptr);
  EXPECT_EQ(song->Folder, pop);
}

// Without a volume, the path is first resolved to a present drive, and then the volumes with the
// serial number of that drive are considered. The volume at /media/x/ has another serial number
// and must be passed over.
TEST(CatalogModel, FindItemByPathThroughTheDrive) {
  TFakeDrives drives;
  drives.Add("/media/cd2/", kDriveCdRom, 0xABCD);
  TCatalog cat;
  AddVolume(cat, "/media/x/", kDriveCdRom, 0x1234, 9);
  TSubCatalog* cd = AddVolume(cat, "/media/cd1/Music/", kDriveCdRom, 0xABCD, 11);
  TcatItem* song = AddFile(AddFolder(cd->RootFolder, "Pop"), "a.mp3");
  TSubCatalog* old = AddVolume(cat, "E:\\", kDriveCdRom, 0xABCD);
  TcatItem* oldSong = AddFile(old->RootFolder, "b.mp3");
  EXPECT_EQ(cat.FindItemByPath("/media/cd2/Music/Pop/a.mp3", nullptr), song);
  // /media/cd2/ is not below cd's root Music/: the old catalog's whole-disc volume matches.
  EXPECT_EQ(cat.FindItemByPath("/media/cd2/b.mp3", nullptr), oldSong);
  // With a volume given, its own root is enough for a match, and no drive E: needs to be present.
  EXPECT_EQ(cat.FindItemByPath("E:\\b.mp3", old), oldSong);
  EXPECT_EQ(cat.FindItemByPath("E:\\b.mp3", nullptr), nullptr);  // no drive E: here
  // The first matching volume alone is searched: a whole-disc volume before `old`.
  TSubCatalog* whole = AddVolume(cat, "/media/cd0/", kDriveCdRom, 0xABCD, 11);
  // The swap puts the empty whole-disc volume ahead of old. It has the right serial number and
  // contains the path, so the search ends there without a result, even if old is passed as the
  // second argument.
  std::swap(cat.Volumes[1], cat.Volumes[3]);
  EXPECT_EQ(cat.Volumes[1].get(), whole);
  EXPECT_EQ(cat.FindItemByPath("/media/cd2/b.mp3", nullptr), nullptr);
  EXPECT_EQ(cat.FindItemByPath("/media/cd2/b.mp3", old), nullptr);
}

TEST(CatalogModel, DescendantsFirstAndReduce) {
  TCatalog cat;
  TSubCatalog* v = AddVolume(cat, "/m/", kDriveFixed, 0, 1);
  TcatNode* a = AddFolder(v->RootFolder, "a");
  TcatNode* a1 = AddFolder(a, "1");
  TcatNode* a1x = AddFolder(a1, "x");
  TcatNode* a2 = AddFolder(a, "2");
  TcatNode* b = AddFolder(v->RootFolder, "b");
  std::vector<TcatNode*> list = {a, b, a1x, a2, a1};
  // ReduceNestedFolders gets the list with each folder behind its descendants, and the positions
  // below check that order. It then drops the folders that have an ancestor in the list, which
  // leaves a and b.
  std::sort(list.begin(), list.end(), [](const TcatNode* l, const TcatNode* r) {
    return CompareFoldersDescendantsFirst(l, r) < 0;
  });
  auto pos = [&](TcatNode* f) { return std::find(list.begin(), list.end(), f) - list.begin(); };
  EXPECT_LT(pos(a1x), pos(a1));
  EXPECT_LT(pos(a1), pos(a));
  EXPECT_LT(pos(a2), pos(a));
  ReduceNestedFolders(list);
  // Both lists are sorted by address, because only the set of remaining folders matters here.
  std::sort(list.begin(), list.end());
  std::vector<TcatNode*> want = {a, b};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(list, want);
}

TEST(CatalogModel, TotalsAndTraversals) {
  TCatalog cat;
  TSubCatalog* v = AddVolume(cat, "/m/", kDriveCdRom, 0, 3);
  AddVolume(cat, "/n/", kDriveRemovable, 0, 3);
  TcatNode* a = AddFolder(v->RootFolder, "a");
  TcatNode* b = AddFolder(a, "b");
  // Two files of this size exceed 32 bits together, so the total shows whether the sum is kept in
  // 64 bits.
  TcatItem* r = AddFile(v->RootFolder, "r", 4000000000u);
  TcatItem* x = AddFile(a, "x", 4000000000u);
  TcatItem* y = AddFile(b, "y", 1);
  x->Duration = 10;
  y->Duration = 5;
  EXPECT_EQ(cat.TotalSize(), 8000000001ull);
  EXPECT_EQ(cat.TotalDuration(), 15u);
  // Root folders are not counted, so the two volumes add nothing.
  EXPECT_EQ(cat.FolderCount(), 2u);
  EXPECT_EQ(cat.FileCount(), 3u);
  // FilesSize covers the folder's own files only; y in the sub-folder b is left out.
  EXPECT_EQ(a->FilesSize(), 4000000000u);
  EXPECT_EQ(cat.CountByDriveType(kDriveCdRom), 1u);
  std::vector<TcatItem*> files;
  cat.AllFiles(files);
  // Files of sub-folders come before those of the folder around them, whereas the folder list
  // below names a parent before its children.
  EXPECT_EQ(files, (std::vector<TcatItem*>{y, x, r}));
  std::vector<TcatNode*> folders;
  cat.AllFolders(folders);
  EXPECT_EQ(folders, (std::vector<TcatNode*>{a, b}));
  y->TagChanged = true;
  EXPECT_TRUE(v->HasChangedTags());
}

TEST(CatalogModel, ClearAndPlaylistOperations) {
  TCatalog cat;
  AddVolume(cat, "/m/", kDriveFixed, 0, 1);
  cat.Categories.push_back("Rock");
  cat.SetTitle("T");
  cat.NextIndex = 9;
  cat.AddPlaylist("A");
  cat.AddPlaylist("B");
  // Adding a playlist does not count as a change here, and neither does renaming one to the name
  // it already has.
  EXPECT_FALSE(cat.PlaylistsModified);
  cat.RenamePlaylist(0, "A");
  EXPECT_FALSE(cat.PlaylistsModified);
  cat.RenamePlaylist(0, "C");
  EXPECT_TRUE(cat.PlaylistsModified);
  EXPECT_EQ(cat.PlaylistName(cat.Playlists[1].get()), "B");
  EXPECT_EQ(cat.PlaylistName(nullptr), "");
  cat.DeletePlaylist(cat.Playlists[0].get());
  EXPECT_EQ(cat.Playlists.size(), 1u);
  // After clearing, the category list is not empty but holds "None", which is the category with
  // number 0.
  cat.Clear();
  EXPECT_EQ(cat.Categories, std::vector<std::string>{"None"});
  EXPECT_TRUE(cat.Volumes.empty());
  EXPECT_TRUE(cat.Playlists.empty());
  EXPECT_EQ(cat.NextIndex, 1u);
  EXPECT_TRUE(cat.IsUntitled());
  EXPECT_FALSE(cat.Modified);
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

// Writes nothing; it counts the requests and reports the result that the test has chosen.
struct TCountingWriter : ITagWriter {
  int Calls = 0;
  bool Result = true;
  bool WriteItemTags(TcatItem&) override {
    ++Calls;
    return Result;
  }
};

// TagChanged is cleared only after a successful write, so a failed or impossible one can be tried
// again. For a disc or an absent drive the writer must not even be called, which the expected
// count of 0 checks.
TEST(CatalogModel, WriteBackTagOnlyWhereItCanBeWritten) {
  testing::TFakeDrives drives;
  drives.Add("/media/usb/", kDriveRemovable, 7);
  drives.Add("/media/cd/", kDriveCdRom, 8);
  TCountingWriter writer;
  SetTagWriter(&writer);
  TCatalog cat;
  struct Case {
    const char* root;
    uint32_t type, serial, prefix;
    bool writerResult, written;
    int calls;
  } cases[] = {
      {"/media/usb/", kDriveRemovable, 7, 11, true, true, 1},
      {"/media/usb/", kDriveRemovable, 7, 11, false, false, 1},
      {"/media/cd/", kDriveCdRom, 8, 10, true, false, 0},        // discs are read-only
      {"/media/gone/", kDriveRemovable, 9, 12, true, false, 0},  // not inserted
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    auto v = std::make_unique<TSubCatalog>();
    v->RootPath = c.root;
    v->DriveType = c.type;
    v->SerialNumber = c.serial;
    v->MountPrefixLength = c.prefix;
    TSubCatalog* vol = cat.AddVolume(std::move(v));
    auto i = std::make_unique<TcatItem>();
    i->TagChanged = true;
    TcatItem* item = vol->RootFolder->AddFile(std::move(i));
    writer.Calls = 0;
    writer.Result = c.writerResult;
    EXPECT_EQ(item->WriteBackTag(), c.written);
    EXPECT_EQ(item->TagChanged, !c.written);
    EXPECT_EQ(writer.Calls, c.calls);
  }
  // The writer is a local object, so the global pointer to it must be cleared before it goes away.
  SetTagWriter(nullptr);
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

// The last argument of CompareByText chooses whether case is ignored. Even when it is not, letters
// decide first: by bytes, the capital B would come before the small a. Case then only separates
// texts that are otherwise equal, such as "apple" and "APPLE".
TEST(CatalogModel, ComparisonsForSorting) {
  TcatItem a, b;
  a.SetTitle("apple");
  b.SetTitle("Banana");
  a.Size = 5;
  b.Size = 3;
  a.DateModified = 1.5;
  b.DateModified = 1.5;
  EXPECT_LT(CompareByText(&a, &b, TItemSortField::Title, true), 0);  // letters, not bytes
  EXPECT_GT(CompareByText(&b, &a, TItemSortField::Title, false), 0);
  b.SetTitle("APPLE");
  EXPECT_EQ(CompareByText(&a, &b, TItemSortField::Title, true), 0);
  EXPECT_NE(CompareByText(&a, &b, TItemSortField::Title, false), 0);
  EXPECT_GT(CompareBySize(&a, &b), 0);
  EXPECT_EQ(CompareByDateModified(&a, &b), 0);
  EXPECT_EQ(CompareByVolume(&a, &b), 0);  // neither lies in a volume
}

}  // namespace
}  // namespace tb

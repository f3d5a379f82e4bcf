/*
 * Checks the catalog side of renaming: how records are turned into list items, and how the results
 * flow back into the records. The fixture builds a small volume twice, as folder and file records
 * and as real files under Root, so a test can compare the two after a run. The usual path is
 * MakeRenItem, Prepare or Extract on the list items, then ApplyRenames or ApplyExtracted on the
 * whole list. Status must be 59 after Prepare before an apply can rename anything.
 */
#include "renamer/trencatalog.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "core/relocate.h"
#include "core/tcatalog.h"
#include "renamer/trestrict.h"
#include "renamer_fixture.h"

namespace tb::renamer {
namespace {

namespace fs = std::filesystem;

// The text is read as a number after trimming and written back with at least two digits: "007" is
// 7 and becomes "07". Text that is not purely a number, such as "1/12", gives an empty string
// instead of a partial value.
TEST(RenCatalog, NormalizeTrackText) {
  const std::pair<const char*, const char*> cases[] = {
      {"7", "07"}, {"07", "07"}, {" 12 ", "12"}, {"007", "07"}, {"x", ""}, {"", ""}, {"1/12", ""},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(NormalizeTrackText(in), out) << in;
  }
}

// Volume "D" (a whole fake drive): Music/Old/x.mp3, Music/m.mp3, A/B/s.mp3, and a record
// "Blue Harbor/Tide.mp3" whose file is gone.
class RenCatalogApply : public testing::TRenamerFixture {
 protected:
  // RootPath ends with a slash and MountPrefixLength covers it whole, so Root/D plays the part of
  // a drive and the folders below it are ordinary catalog folders.
  void SetUp() override {
    TRenamerFixture::SetUp();
    auto v = std::make_unique<TSubCatalog>();
    v->Name = "D";
    v->RootPath = Root + "/D/";
    v->MountPrefixLength = static_cast<uint32_t>(v->RootPath.size());
    v->DriveType = 3;
    Volume = Catalog.AddVolume(std::move(v));
    TcatNode* music = Folder(Volume->RootFolder, "Music");
    X = File(Folder(music, "Old"), "x.mp3", "Tide", "Blue Harbor");
    M = File(music, "m.mp3", "Stay", "Blue Harbor");
    S = File(Folder(Folder(Volume->RootFolder, "A"), "B"), "s.mp3", "Song", "Salt");
    Stale = File(Folder(Volume->RootFolder, "Blue Harbor"), "Tide.mp3", "Old", "");
    fs::remove(Stale->FullPath());
    // Cleared last, so that a true value seen in a test comes from the call under test and not
    // from building the catalog.
    Catalog.Modified = false;
  }
  TcatNode* Folder(TcatNode* parent, const char* name) {
    auto f = std::make_unique<TcatNode>();
    f->SetNameText(name);
    return parent->AddFolder(std::move(f));
  }
  TcatItem* File(TcatNode* folder, const char* name, const char* title, const char* artist) {
    auto f = std::make_unique<TcatItem>();
    f->SetFileName(name);
    f->FileType = 1;  // MPEG audio
    f->SetTitle(title);
    f->SetArtist(artist);
    TcatItem* item = folder->AddFile(std::move(f));
    // Touch wants a path relative to Root, hence the cut of Root and its slash. The file name is
    // also written as the content, which later shows which file ended up under a new name.
    Touch(item->FullPath().substr(Root.size() + 1), name);
    return item;
  }
  TCatalog Catalog;
  TSubCatalog* Volume = nullptr;
  TcatItem *X = nullptr, *M = nullptr, *S = nullptr, *Stale = nullptr;
};

TEST_F(RenCatalogApply, FilesOrderAndItems) {
  std::vector<TcatItem*> files = RenamerFiles(Catalog, nullptr);
  // Subfolders come before the files of the folder itself: x in Music/Old precedes m in Music.
  EXPECT_EQ(files, (std::vector<TcatItem*>{X, M, S, Stale}));
  M->Track = 3;
  M->SetGenreName("Rock");
  auto item = MakeRenItem(*M);
  EXPECT_EQ(item->SourcePath, Root + "/D/Music/m.mp3");
  EXPECT_EQ(item->Item, M);
  EXPECT_EQ(item->Track, "03");
  EXPECT_EQ(item->Genre, "Rock");
}

TEST_F(RenCatalogApply, RecordsFollowTheirFiles) {
  TRenameTemplate onDrive, elsewhere;
  onDrive.SetText("<FILEDRIVE>/<ARTIST>/<TITLE>");
  elsewhere.SetText(Root + "/E/<TITLE>");
  TRenList list;
  for (TcatItem* f : {X, M, S}) {
    list.Add(MakeRenItem(*f));
  }
  list.Items(0).Prepare(&onDrive);    // x -> Blue Harbor/Tide.mp3, over the stale record
  list.Items(1).Prepare(&elsewhere);  // m -> outside every catalogued volume
  list.Items(2).Prepare(&onDrive);    // s -> Salt/Song.mp3, emptying A/B
  for (size_t i = 0; i < 3; ++i) {
    // Status 59 is the prepared state that ApplyRenames needs. The counts below would mean nothing
    // if one item had been refused already.
    ASSERT_EQ(list.Items(i).Status, 59) << i;
  }
  TRenameApplyResult r = ApplyRenames(Catalog, list, {});
  EXPECT_EQ(r.Renamed, 3u);
  EXPECT_EQ(r.Failed, 0u);
  EXPECT_EQ(r.RecordsRemoved, 2u);  // m (outside) and the stale Tide.mp3
  EXPECT_TRUE(Catalog.Modified);
  EXPECT_EQ(X->FullPath(), Root + "/D/Blue Harbor/Tide.mp3");
  EXPECT_EQ(S->FullPath(), Root + "/D/Salt/Song.mp3");
  // The record of m left the catalog together with its file, so the list item must drop its
  // pointer to it.
  EXPECT_EQ(list.Items(1).Item, nullptr);
  EXPECT_EQ(RenamerFiles(Catalog, nullptr), (std::vector<TcatItem*>{X, S}));
  // Music lost its last file (m) and Old went empty: both leave catalog and disk; so do A/B.
  std::vector<std::string> names;
  for (TcatNode* f : Volume->RootFolder->Folders) {
    names.emplace_back(f->Name());
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Blue Harbor", "Salt"}));
  // The four are Music, Music/Old, A and A/B. A parent goes too once its last subfolder and file
  // are gone.
  EXPECT_EQ(r.FoldersRemoved, 4u);
  EXPECT_FALSE(fs::exists(Root + "/D/Music"));
  EXPECT_FALSE(fs::exists(Root + "/D/A"));
  EXPECT_TRUE(fs::exists(Root + "/E/Stay.mp3"));
  // The content was written under the old name, so it proves that x itself was moved here.
  EXPECT_EQ(Read(Root + "/D/Blue Harbor/Tide.mp3"), "x.mp3");
}

TEST_F(RenCatalogApply, RelocateFile) {
  const std::string xPath = X->FullPath();
  // RelocateFile is given the record and its new full path; the missing folder records New and
  // Deep are added under the volume on the way.
  TRelocation r = RelocateFile(Catalog, M, Root + "/D/New/Deep/m2.mp3");
  EXPECT_TRUE(r.Moved);
  EXPECT_EQ(r.Replaced, nullptr);
  EXPECT_EQ(M->FullPath(), Root + "/D/New/Deep/m2.mp3");  // folder records made on the way
  ASSERT_NE(Volume->RootFolder->FindFolder("New"), nullptr);
  EXPECT_TRUE(Catalog.Modified);
  // The target path already belongs to another record. That record is handed back in Replaced,
  // which is how a caller learns that it lost its place.
  r = RelocateFile(Catalog, S, Stale->FullPath());
  EXPECT_TRUE(r.Moved);
  EXPECT_EQ(r.Replaced, Stale);
  // No volume covers this path, so there is no folder to hold the record. Moved is false and the
  // record keeps its old path.
  r = RelocateFile(Catalog, X, Root + "/nowhere/x.mp3");
  EXPECT_FALSE(r.Moved);
  EXPECT_EQ(X->FullPath(), xPath);
}

TEST_F(RenCatalogApply, FailedRenameKeepsRecordAndFolder) {
  TRenameTemplate t;
  t.SetText("<TITLE>");
  TRenList list;
  list.Add(MakeRenItem(*X));
  list.Items(0).Prepare(&t);
  ASSERT_EQ(list.Items(0).Status, 59);
  Touch("D/Music/Old/Tide.mp3", "other");  // appears after the test
  TRenameApplyResult r = ApplyRenames(Catalog, list, {});
  EXPECT_EQ(r.Renamed, 0u);
  EXPECT_EQ(r.Failed, 1u);
  EXPECT_EQ(X->FullPath(), Root + "/D/Music/Old/x.mp3");
  // A failed rename must not mark the catalog as changed, since no record was touched.
  EXPECT_FALSE(Catalog.Modified);
}

TEST_F(RenCatalogApply, StopsBetweenFiles) {
  TRenameTemplate t;
  t.SetText("<TITLE> (1)");
  TRenList list;
  list.Add(MakeRenItem(*X));
  list.Add(MakeRenItem(*M));
  list.Items(0).Prepare(&t);
  list.Items(1).Prepare(&t);
  // The callback answers whether to go on. Once one file is done it returns false, so x is renamed
  // and m is left alone.
  TRenameApplyResult r = ApplyRenames(Catalog, list, [](size_t done, size_t) { return done < 1; });
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(r.Renamed, 1u);
  EXPECT_EQ(X->FileName(), "Tide (1).mp3");  // the done one is in the catalog
  EXPECT_EQ(M->FileName(), "m.mp3");
}

// Reports success without touching a file, so a test can count how often tags would have been
// written to disk.
class TCountingWriter final : public ITagWriter {
 public:
  int Calls = 0;
  bool WriteItemTags(TcatItem&) override {
    ++Calls;
    return true;
  }
};

TEST_F(RenCatalogApply, ExtractedTagsReachRecordsAndFiles) {
  TExtractTemplate t;
  // x already has the artist "Blue Harbor". Without overwriting, the folder name "Old" could not
  // replace it.
  t.OverwriteFields = true;
  t.SetText("<ARTIST>/<TRACKNUM> <GENRE>");
  TRenList list;
  list.Add(MakeRenItem(*X));
  list.Add(MakeRenItem(*S));
  for (size_t i = 0; i < 2; ++i) {
    list.Items(i).Extract(t);
  }
  // Values set after Extract take the place of the extracted ones, and ApplyExtracted uses what
  // the item holds at that time.
  list.Items(0).Genre = "Rock";
  list.Items(1).Genre = "Space Funk";
  list.Items(1).Track = "x";
  TCountingWriter writer;
  SetTagWriter(&writer);
  std::vector<bool> written;
  TExtractApplyResult r = ApplyExtracted(Catalog, list, {}, &written);
  EXPECT_EQ(written, (std::vector<bool>{true, true}));
  EXPECT_EQ(writer.Calls, 2);
  S->FileType = 0;  // wave audio: its tags stay in the catalog, its file is not touched
  TExtractApplyResult wave = ApplyExtracted(Catalog, list, {}, &written);
  EXPECT_EQ(wave.Written, 1u);
  EXPECT_EQ(wave.CatalogOnly, 1u);
  // The second run adds one call for x only, 2 + 1 = 3, and the flag for s turns false.
  EXPECT_EQ(writer.Calls, 3);
  EXPECT_EQ(written, (std::vector<bool>{true, false}));
  // On a CD-ROM volume both items are updated in the catalog only. The list of written flags is
  // optional and may be null.
  Volume->DriveType = kDriveCdRom;
  TExtractApplyResult cd = ApplyExtracted(Catalog, list, {}, nullptr);
  // The registered writer is a local object, so it has to be taken out before the test returns.
  SetTagWriter(nullptr);
  EXPECT_EQ(r.Written, 2u);
  EXPECT_EQ(cd.CatalogOnly, 2u);
  EXPECT_TRUE(X->TagChanged);
  EXPECT_EQ(X->Artist(), "Old");
  EXPECT_EQ(X->GenreName(), "Rock");
  EXPECT_EQ(X->GenreText(), "");  // a standard genre by its number
  EXPECT_EQ(S->GenreText(), "Space Funk");
  // Track text "x" is not a number and is stored as kNoTrack.
  EXPECT_EQ(S->Track, kNoTrack);
  EXPECT_TRUE(Catalog.Modified);
}

}  // namespace
}  // namespace tb::renamer

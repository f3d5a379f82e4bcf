/*
 * Runs TVolumeWorkflows and TBatchScan from end to end: adding, updating and removing volumes and
 * folders, and scanning discs in batches. The fixture presents three directories as a fixed drive
 * and two optical ones; a test writes MP3 files into them, calls a workflow and checks its result,
 * the catalog tree, the observer's records and the texts put to the user. Answers come from
 * TScript's queue and must be lined up in the order the workflow asks. Through TWorkflowHooks a
 * test can step in around the scan, to cancel it or take the disc away halfway. In the disc
 * batches Run occupies the test's thread while a feeder thread inserts discs and takes the ejects
 * as its signal to go on.
 */
#include <deque>
#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "fakedrivetable.h"
#include "platform/prompter.h"
#include "volumes/twaitclass.h"
#include "volumes/volumeworkflows.h"

namespace tb::vol {
namespace {

namespace fs = std::filesystem;
using test::TFakeDriveTable;

void WriteMp3(const fs::path& p, int frames = 40) {
  fs::create_directories(p.parent_path());
  // The explicit length keeps the trailing zero byte of the header. The rest of the 417 bytes is
  // zero, so the files carry no tags and a title read from them is empty.
  std::string frame("\xFF\xFB\x90\x00", 4);
  frame.resize(417, '\0');
  std::ofstream out(p, std::ios::binary);
  for (int i = 0; i < frames; ++i) {
    out << frame;
  }
}

// Questions answered from a script, in order; every text asked or shown is kept.
class TScript final : public IPrompter {
 public:
  std::deque<TPromptAnswer> Answers;
  std::vector<std::string> Asked, Shown;
  TScript() { SetPrompter(this); }
  ~TScript() override { SetPrompter(nullptr); }
  void ShowMessage(std::string_view, std::string_view text, TPromptIcon) override {
    Shown.emplace_back(text);
  }
  TPromptAnswer Ask(std::string_view, std::string_view text, TPromptIcon,
                    const std::vector<TPromptAnswer>&, TPromptAnswer def) override {
    Asked.emplace_back(text);
    // Without a scripted answer the workflow gets its own default. An unplanned question therefore
    // does not block the test, but it still shows up in Asked.
    if (Answers.empty()) {
      return def;
    }
    auto a = Answers.front();
    Answers.pop_front();
    return a;
  }
};

// Counts add up over a whole test and are not reset between workflow calls, so an expected number
// covers everything since the fixture was built.
class TRecorder final : public ICatalogObserver {
 public:
  std::vector<TSubCatalog*> Added;
  int RemovedFolders = 0, RemovedFiles = 0, Created = 0, Replaced = 0;
  void VolumeAdded(TSubCatalog* v) override { Added.push_back(v); }
  void RemoveRows(std::span<TcatNode* const> f, std::span<TcatItem* const> i) override {
    RemovedFolders += int(f.size());
    RemovedFiles += int(i.size());
  }
  void FolderCreated(TcatNode*) override { ++Created; }
  void FolderReplaced(TcatNode*, TcatNode*) override { ++Replaced; }
};

class Workflows : public ::testing::Test {
 protected:
  Workflows() {
    m_dir = fs::temp_directory_path() / ("tb-wf-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "cd0");
    fs::create_directories(m_dir / "cd1");
    fs::create_directories(m_dir / "fixed");
    drives.AddDrive("sda1", Mount("fixed"), kDriveFixed, 0xF1);
    drives.AddDrive("sr0", Mount("cd0"), kDriveCdRom, 0xCD01);
    // This drive starts without a disc; tests that need one insert it.
    drives.AddDrive("sr1", Mount("cd1"), kDriveCdRom, 0, false);
    SetDriveMonitor(&monitor);
    catalog.Observer = &observer;
  }
  ~Workflows() override {
    // observer is declared after catalog and is therefore destroyed first. Clearing the pointer
    // keeps the catalog from calling a dead observer while it is torn down.
    catalog.Observer = nullptr;
    SetDriveMonitor(nullptr);
    fs::remove_all(m_dir);
  }
  // The trailing slash matches the form in which roots and mount points are compared, and lets
  // tests append a folder name directly.
  std::string Mount(const std::string& name) const { return (m_dir / name).string() + "/"; }
  TVolumeWorkflows Make(TVolumeSettings s = {}) {
    TWorkflowHooks h;
    // The hook stores the folder a workflow wants displayed. It captures the fixture, so the
    // returned object must not outlive the test.
    h.ShowFolder = [this](TcatNode* f) { shown = f; };
    return TVolumeWorkflows(catalog, s, h);
  }

  fs::path m_dir;
  TFakeDriveTable drives;
  TDMThread monitor{&drives, false};
  TCatalog catalog;
  TRecorder observer;
  TcatNode* shown = nullptr;
};

TEST_F(Workflows, ScanKeepsOnlyFoldersWithFilesAndWalksHiddenOnes) {
  WriteMp3(m_dir / "cd0/Music/Rock/a.mp3");
  WriteMp3(m_dir / "cd0/Music/Rock/B.MP3");
  WriteMp3(m_dir / "cd0/.hidden/c.mp3");
  // MP3 content under another extension. Audio is missing from the expected folders, so it is the
  // extension that decides.
  WriteMp3(m_dir / "cd0/Audio/track01.cda");
  fs::create_directories(m_dir / "cd0/Empty/Deeper");
  // No folder on the path Empty/Deeper has a music file at or below it, so the whole branch must
  // be absent from the tree.
  std::ofstream(m_dir / "cd0/Empty/Deeper/x.txt") << "text";
  auto wf = Make();
  ASSERT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Done);
  ASSERT_EQ(catalog.Volumes.size(), 1u);
  TSubCatalog* v = catalog.Volumes[0].get();
  EXPECT_EQ(observer.Added, std::vector<TSubCatalog*>{v});
  EXPECT_EQ(shown, v->RootFolder);
  EXPECT_EQ(v->FileCount(), 3u);
  EXPECT_EQ(v->SerialNumber, 0xCD01u);
  EXPECT_EQ(v->DriveType, uint32_t(kDriveCdRom));
  std::vector<std::string> names;
  for (TcatNode* f : v->RootFolder->Folders) {
    names.emplace_back(f->Name());
  }
  // Directory listings come in no fixed order, so the names are sorted before they are compared.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "Music"}));
  // Music holds no files itself and is kept because Rock below it does.
  TcatNode* rock = v->FindFolderByPath(Mount("cd0") + "Music/Rock/");
  ASSERT_NE(rock, nullptr);
  EXPECT_EQ(rock->Files.size(), 2u);
  EXPECT_GT(v->LastScan, 40000.0);
  EXPECT_EQ(v->RootFolder->Name(), v->Name);
}

TEST_F(Workflows, SecondAddOffersTheUpdateAndNoAddsANumberedTwin) {
  WriteMp3(m_dir / "cd0/a.mp3");
  TScript script;
  auto wf = Make();
  ASSERT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Done);
  // Answers the update question. The first add asked nothing, which is why one text is expected
  // after two calls.
  script.Answers = {TPromptAnswer::No};
  ASSERT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Done);
  ASSERT_EQ(script.Asked.size(), 1u);
  EXPECT_EQ(script.Asked[0],
            "Volume exists in the catalog.\nUpdate volume in catalog instead of adding new one?");
  ASSERT_EQ(catalog.Volumes.size(), 2u);
  EXPECT_EQ(catalog.Volumes[1]->Name, catalog.Volumes[0]->Name + " 2");
  script.Answers = {TPromptAnswer::No};
  ASSERT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Done);
  // The suffix counts on past the names in use: after the plain name and the one ending in 2 comes
  // 3.
  EXPECT_EQ(catalog.Volumes[2]->Name, catalog.Volumes[0]->Name + " 3");
  script.Answers = {TPromptAnswer::Cancel};
  // Cancel differs from No: No adds a second volume, Cancel leaves the catalog with the three it
  // has.
  EXPECT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Cancelled);
  EXPECT_EQ(catalog.Volumes.size(), 3u);
}

TEST_F(Workflows, AddingAFolderOfACataloguedVolumeRescansOnlyThatFolder) {
  WriteMp3(m_dir / "fixed/Music/Pop/a.mp3");
  auto wf = Make();
  ASSERT_EQ(wf.AddVolume(Mount("fixed")), TWorkflowResult::Done);
  TSubCatalog* v = catalog.Volumes[0].get();
  TcatNode* music = v->FindFolderByPath(Mount("fixed") + "Music/");
  ASSERT_NE(music, nullptr);
  music->SetCategory(0);
  WriteMp3(m_dir / "fixed/Music/Rock/Live/b.mp3");
  WriteMp3(m_dir / "fixed/Other/c.mp3");  // outside: not scanned
  TScript script;
  script.Answers = {TPromptAnswer::Yes};
  // The path is given without a trailing slash, and neither Rock nor Live is in the catalog yet.
  // Yes leads to an update of the existing volume that creates both folders on the way down and
  // scans just there.
  ASSERT_EQ(wf.AddVolume(Mount("fixed") + "Music/Rock/Live"), TWorkflowResult::Done);
  EXPECT_EQ(catalog.Volumes.size(), 1u);
  EXPECT_EQ(observer.Created, 2);  // Rock and Live
  // a.mp3 from the first scan and the new b.mp3. c.mp3 is on the disk by now but outside the
  // folder asked for.
  EXPECT_EQ(v->FileCount(), 2u);
  EXPECT_NE(v->FindFileByPath(Mount("fixed") + "Music/Rock/Live/b.mp3"), nullptr);
  EXPECT_EQ(v->FindFolderByPath(Mount("fixed") + "Other/"), nullptr);
}

TEST_F(Workflows, UpdateKeepsCategoriesAndNotesAndReusesUnchangedFiles) {
  WriteMp3(m_dir / "cd0/Rock/a.mp3");
  WriteMp3(m_dir / "cd0/Rock/b.mp3");
  auto wf = Make();
  ASSERT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Done);
  TSubCatalog* v = catalog.Volumes[0].get();
  catalog.Categories.push_back("Favourites");
  TcatNode* rock = v->FindFolderByPath(Mount("cd0") + "Rock/");
  rock->Category = 1;
  rock->SetUserField("my note");
  TcatItem* a = rock->FindFile("a.mp3");
  // The title is changed in the catalog alone and the file has no tag. It can survive the update
  // only if the old record is taken over instead of the file being read again.
  a->SetTitle("Edited in the catalog");  // an unchanged file keeps its record
  a->Category = 1;
  fs::remove(m_dir / "cd0/Rock/b.mp3");
  WriteMp3(m_dir / "cd0/New/c.mp3");
  ASSERT_EQ(wf.RescanVolume(v), TWorkflowResult::Done);
  // The folder is looked up again after the update rather than reached through the earlier
  // pointer, since an update may replace the nodes.
  rock = v->FindFolderByPath(Mount("cd0") + "Rock/");
  ASSERT_NE(rock, nullptr);
  EXPECT_EQ(rock->Category, 1u);
  EXPECT_EQ(rock->UserField(), "my note");
  ASSERT_EQ(rock->Files.size(), 1u);
  EXPECT_EQ(rock->Files[0]->Title(), "Edited in the catalog");
  EXPECT_EQ(rock->Files[0]->Category, 1u);
  TcatNode* fresh = v->FindFolderByPath(Mount("cd0") + "New/");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->Category, 0u);
  // Without FastUpdate the file is read again.
  TVolumeSettings slow;
  // With the file read again the edited title gives way to the empty one from the file. The
  // category lives in the catalog alone and is carried over all the same.
  slow.FileOptions.FastUpdate = false;
  auto wf2 = Make(slow);
  ASSERT_EQ(wf2.RescanVolume(v), TWorkflowResult::Done);
  rock = v->FindFolderByPath(Mount("cd0") + "Rock/");
  EXPECT_EQ(rock->Files[0]->Title(), "");
  EXPECT_EQ(rock->Files[0]->Category, 1u);
}

TEST_F(Workflows, UpdatePairsNamesIgnoringLetterCaseButExactFirst) {
  WriteMp3(m_dir / "cd0/Rock/Song.mp3");
  WriteMp3(m_dir / "cd0/Rock/x.mp3");
  auto wf = Make();
  ASSERT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Done);
  TSubCatalog* v = catalog.Volumes[0].get();
  TcatNode* rock = v->RootFolder->FindFolder("Rock");
  // Two different categories serve as marks that show which old record each file was paired with.
  rock->FindFile("Song.mp3")->Category = 2;
  rock->FindFile("x.mp3")->Category = 3;
  fs::rename(m_dir / "cd0/Rock", m_dir / "cd0/ROCK");  // the folder renamed in case
  fs::rename(m_dir / "cd0/ROCK/Song.mp3", m_dir / "cd0/ROCK/SONG.MP3");
  // Needs a file system that tells upper from lower case; otherwise this would overwrite x.mp3 and
  // the count of three below could not be reached.
  WriteMp3(m_dir / "cd0/ROCK/X.mp3");  // a second file whose name differs only in case
  ASSERT_EQ(wf.RescanVolume(v), TWorkflowResult::Done);
  rock = v->RootFolder->FindFolder("ROCK");
  ASSERT_NE(rock, nullptr);
  // The spelling is checked separately, because a lookup that ignores case would also succeed on a
  // node still carrying the old name.
  EXPECT_EQ(rock->Name(), "ROCK");
  TcatItem* song = rock->FindFile("SONG.MP3");
  ASSERT_NE(song, nullptr);
  EXPECT_EQ(song->FileName(), "SONG.MP3");
  EXPECT_EQ(song->Category, 2u);
  ASSERT_EQ(rock->Files.size(), 3u);
  // x.mp3 keeps its own record; X.mp3 is new but pairs with x.mp3 by case only.
  EXPECT_EQ(rock->FindFile("x.mp3")->Category, 3u);
}

TEST_F(Workflows, UpdateOfAVolumeWhoseFilesAreGone) {
  WriteMp3(m_dir / "cd0/a.mp3");
  auto wf = Make();
  ASSERT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Done);
  fs::remove(m_dir / "cd0/a.mp3");
  TScript script;
  script.Answers = {TPromptAnswer::No};
  TSubCatalog* v = catalog.Volumes[0].get();
  // No keeps the volume in the catalog with no files, so the next update comes to the same
  // question again.
  ASSERT_EQ(wf.RescanVolume(v), TWorkflowResult::Done);
  ASSERT_EQ(script.Asked.size(), 1u);
  EXPECT_EQ(script.Asked[0], "MP3 files not found in the volume " + Mount("cd0") +
                                 "\nRemove volume " + v->Name + " from catalog?");
  EXPECT_EQ(catalog.Volumes.size(), 1u);
  EXPECT_EQ(v->FileCount(), 0u);
  script.Answers = {TPromptAnswer::Yes};
  // The catalog owns the volume, so v must not be used once Removed has been returned. The
  // expected question text was built from v->Name before this.
  EXPECT_EQ(wf.RescanVolume(v), TWorkflowResult::Removed);
  EXPECT_TRUE(catalog.Volumes.empty());
}

TEST_F(Workflows, UpdateWithAnotherDiscInTheDriveAndChangeSNIfNeeded) {
  WriteMp3(m_dir / "cd0/a.mp3");
  TVolumeSettings s;
  s.ChangeSNIfNeeded = true;
  auto wf = Make(s);
  ASSERT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Done);
  TSubCatalog* v = catalog.Volumes[0].get();
  drives.Eject("sr0");
  drives.Insert("sr0", 0xBEEF);  // another disc
  // The directory stands for the disc, so a.mp3 is still in it. The disc with the new serial thus
  // holds two files.
  WriteMp3(m_dir / "cd0/b.mp3");
  TScript script;
  // The insert-disk prompt: Cancel; the serial question: OK.
  script.Answers = {TPromptAnswer::Cancel, TPromptAnswer::Ok};
  // The inserted disc has the wrong serial, so the workflow first asks for the right one. Cancel
  // there ends the update, unless ChangeSNIfNeeded is set: then the second question offers to
  // adopt the serial that was found.
  ASSERT_EQ(wf.RescanVolume(v), TWorkflowResult::Done);
  ASSERT_EQ(script.Asked.size(), 2u);
  EXPECT_EQ(script.Asked[1], "Would you like to change disk serial number to continue?");
  EXPECT_EQ(v->SerialNumber, 0xBEEFu);
  EXPECT_EQ(v->FileCount(), 2u);
  // The other disc came in the other drive, mounted elsewhere: it is the only one there.
  drives.Eject("sr0");
  std::filesystem::create_directories(m_dir / "cd1");
  WriteMp3(m_dir / "cd1/c.mp3");
  drives.Insert("sr1", 0xF00D);
  script.Answers = {TPromptAnswer::Cancel, TPromptAnswer::Ok};
  ASSERT_EQ(wf.RescanVolume(v), TWorkflowResult::Done);
  // Accepting the disc in sr1 moves the volume's root there as well as changing its serial. The
  // scan then sees cd1, whose single file replaces the two from before.
  EXPECT_EQ(v->RootPath, Mount("cd1"));
  EXPECT_EQ(v->SerialNumber, 0xF00Du);
  EXPECT_EQ(v->FileCount(), 1u);
  // Without the setting the update just stops.
  drives.Eject("sr1");
  drives.Insert("sr0", 0x1234);
  auto wf2 = Make();
  script.Answers = {TPromptAnswer::Cancel};
  // One answer is enough here, as the serial question is not asked. Serial and files stay as the
  // last successful update left them.
  EXPECT_EQ(wf2.RescanVolume(v), TWorkflowResult::Cancelled);
  EXPECT_EQ(v->SerialNumber, 0xF00Du);
  EXPECT_EQ(v->FileCount(), 1u);
}

TEST_F(Workflows, MissingDriveEjectAndCancel) {
  WriteMp3(m_dir / "cd0/a.mp3");
  TScript script;
  auto wfEject = [&] {
    TVolumeSettings s;
    s.EjectMediaAfterScan = true;
    return Make(s);
  }();
  ASSERT_EQ(wfEject.AddVolume(Mount("cd0")), TWorkflowResult::Done);
  // The eject after the scan goes to the drive the volume was read from.
  EXPECT_EQ(drives.Ejected(), std::vector<std::string>{"sr0"});
  // The drive is empty now: "Cannot read the disk." and nothing added.
  EXPECT_EQ(wfEject.AddNewVolume(Mount("cd0")), TWorkflowResult::Failed);
  EXPECT_EQ(script.Shown.back(), "Cannot read the disk.\n" + Mount("cd0"));
  EXPECT_EQ(catalog.Volumes.size(), 1u);
  // A scan cancelled by the user adds nothing.
  drives.Insert("sr0", 0xCD02);
  // Declared before the workflow because the hook keeps a pointer to it.
  std::atomic<bool> cancel{true};
  auto wf = Make();
  wf.Hooks().Cancel = &cancel;
  // A replacement for RunScan gets the prepared thread and has to run it and return its outcome.
  // Cancelling before Run ends the scan at its start, although cd0 still contains a.mp3.
  wf.Hooks().RunScan = [&](TScandiskThread& t) {
    t.Cancel();
    t.Run();
    return t.Outcome();
  };
  EXPECT_EQ(wf.AddNewVolume(Mount("cd0")), TWorkflowResult::Cancelled);
  EXPECT_EQ(catalog.Volumes.size(), 1u);
}

TEST_F(Workflows, NetworkFolderIsOfferedForAFolderBelowIt) {
  // Registered by this one test; the directory behind it comes into being with the file written
  // next.
  drives.AddDrive("//nas/music", Mount("nas"), kDriveRemote);
  WriteMp3(m_dir / "nas/Jazz/a.mp3");
  auto wf = Make();
  ASSERT_EQ(wf.AddVolume(Mount("nas") + "Jazz"), TWorkflowResult::Done);
  TSubCatalog* v = catalog.Volumes[0].get();
  EXPECT_EQ(v->RootKind(), 2);
  EXPECT_EQ(v->DriveType, uint32_t(kDriveRemote));
  WriteMp3(m_dir / "nas/Jazz/Live/b.mp3");
  // A folder below the volume's root matches, while Blues, a neighbour of Jazz on the same share,
  // does not.
  EXPECT_EQ(wf.MatchingVolumes(Mount("nas") + "Jazz/Live/"), std::vector<TSubCatalog*>{v});
  EXPECT_TRUE(wf.MatchingVolumes(Mount("nas") + "Blues/").empty());
  TScript script;
  script.Answers = {TPromptAnswer::Yes};
  ASSERT_EQ(wf.AddVolume(Mount("nas") + "Jazz/Live"), TWorkflowResult::Done);
  EXPECT_EQ(v->FileCount(), 2u);
  EXPECT_TRUE(drives.Ejected().empty());  // never a network folder
}

TEST_F(Workflows, AMediumThatVanishesDuringAnUpdateLeavesTheCatalogAlone) {
  WriteMp3(m_dir / "cd0/A/a.mp3");
  WriteMp3(m_dir / "cd0/B/b.mp3");
  auto wf = Make();
  ASSERT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Done);
  TSubCatalog* v = catalog.Volumes[0].get();
  TScript script;
  wf.Hooks().RunScan = [&](TScandiskThread& t) {
    int dirs = 0;
    t.OnDirectory = [&](const std::string&) {
      // The first directory reported is the root and the second is A or B, so the scan is under
      // way when the files disappear. The empty directory put in its place resembles a mount point
      // without its disc. It must not be taken for a disc whose files were deleted, which would
      // empty the volume.
      if (++dirs == 2) {  // the disc is taken out
        fs::rename(m_dir / "cd0", m_dir / "elsewhere");
        fs::create_directories(m_dir / "cd0");
      }
    };
    t.Run();
    return t.Outcome();
  };
  EXPECT_EQ(wf.RescanVolume(v), TWorkflowResult::Failed);
  // Said once, with the volume and its path.
  EXPECT_EQ(script.Shown, std::vector<std::string>{"Cannot read the disk.\n" + v->Name + " (" +
                                                   Mount("cd0") + ")"});
  // Both files are still catalogued, so the partial result was thrown away and the old tree kept.
  EXPECT_EQ(v->FileCount(), 2u);
}

// A folder deleted on disk, and a folder volume whose folder is gone, hold no files: the
// user is asked whether they should leave the catalog; nothing fails.
TEST_F(Workflows, GoneFoldersLeadToTheRemoveQuestion) {
  WriteMp3(m_dir / "fixed/Music/Rock/a.mp3");
  WriteMp3(m_dir / "fixed/Music/Pop/b.mp3");
  WriteMp3(m_dir / "fixed/Other/c.mp3");
  auto wf = Make();
  ASSERT_EQ(wf.AddVolume(Mount("fixed") + "Music/"), TWorkflowResult::Done);
  // AddNewVolume makes Other a volume of its own beside Music, so the test has two folder volumes
  // on one drive.
  ASSERT_EQ(wf.AddNewVolume(Mount("fixed") + "Other/"), TWorkflowResult::Done);
  TSubCatalog* music = catalog.Volumes[0].get();
  TSubCatalog* other = catalog.Volumes[1].get();
  // Copied because the volume is gone by the time the question text is compared. rockPath below is
  // copied for the same reason.
  const std::string otherName = other->Name;
  TcatNode* rock = music->RootFolder->FindFolder("Rock");
  ASSERT_NE(rock, nullptr);
  const std::string rockPath = rock->FullPath();
  fs::remove_all(m_dir / "fixed/Music/Rock");
  fs::remove_all(m_dir / "fixed/Other");
  TScript script;
  // The first two answers go to Rock, which is rescanned twice, and the third to the volume Other.
  script.Answers = {TPromptAnswer::No, TPromptAnswer::Yes, TPromptAnswer::Yes};
  // No keeps the folder, now without files; Yes removes it.
  EXPECT_EQ(wf.RescanFolder(rock), TWorkflowResult::Done);
  rock = music->RootFolder->FindFolder("Rock");
  ASSERT_NE(rock, nullptr);
  EXPECT_EQ(rock->FileCount(), 0u);
  EXPECT_EQ(wf.RescanFolder(rock), TWorkflowResult::Removed);
  EXPECT_EQ(music->RootFolder->FindFolder("Rock"), nullptr);
  // b.mp3 in Pop remains: removing Rock touches nothing else in the volume.
  EXPECT_EQ(music->FileCount(), 1u);
  EXPECT_EQ(wf.RescanVolume(other), TWorkflowResult::Removed);
  EXPECT_EQ(catalog.Volumes.size(), 1u);
  // Both missing folders led to a question and not to an error message, because the drive itself
  // is still there.
  EXPECT_TRUE(script.Shown.empty());
  ASSERT_EQ(script.Asked.size(), 3u);
  EXPECT_EQ(script.Asked[0],
            "MP3 files not found in the folder " + rockPath + "\nRemove folder Rock from catalog?");
  EXPECT_EQ(script.Asked[2], "MP3 files not found in the volume " + Mount("fixed") +
                                 "Other/\nRemove volume " + otherName + " from catalog?");
}

TEST_F(Workflows, RemoveVolumeAsksFirst) {
  WriteMp3(m_dir / "cd0/a.mp3");
  auto wf = Make();
  ASSERT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Done);
  TScript script;
  TSubCatalog* v = catalog.Volumes[0].get();
  script.Answers = {TPromptAnswer::No};
  // A refused removal is reported as Cancelled, whereas No to the question after a rescan gives
  // Done.
  EXPECT_EQ(wf.RemoveVolume(v), TWorkflowResult::Cancelled);
  EXPECT_EQ(catalog.Volumes.size(), 1u);
  script.Answers = {TPromptAnswer::Yes};
  EXPECT_EQ(script.Asked.size(), 1u);
  EXPECT_EQ(script.Asked[0], "Remove volume " + v->Name + " from catalog?");
  EXPECT_EQ(wf.RemoveVolume(v), TWorkflowResult::Removed);
  EXPECT_TRUE(catalog.Volumes.empty());
  // The observer hears of the file through RemoveRows, and the earlier refusal has added nothing
  // to the count.
  EXPECT_EQ(observer.RemovedFiles, 1);
}

TEST_F(Workflows, AutosaveWritesTheAddedVolume) {
  WriteMp3(m_dir / "cd0/a.mp3");
  TVolumeSettings s;
  s.AutosaveAfterScan = true;
  auto wf = Make(s);
  // Autosave needs a file name, so it is set before the add. The file lies beside the drive
  // directories, not inside one.
  catalog.FileName = (m_dir / "auto.tbn").string();
  ASSERT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Done);
  // Read into a separate catalog, so the checks see what was written to disk and not what is in
  // memory.
  TCatalog reread;
  ASSERT_TRUE(OpenCatalog(reread, (m_dir / "auto.tbn").string()).Ok());
  ASSERT_EQ(reread.Volumes.size(), 1u);
  EXPECT_EQ(reread.Volumes[0]->FileCount(), 1u);
}

TEST(AutoBatchName, Runs) {
  // Each run of # takes the number, padded with zeros to the length of the run: 7 in ## gives 07,
  // in both places. A number too long for the run keeps its last digits, so 12 in a single # gives
  // 2. A pattern without # stays as it is.
  struct {
    const char* Pattern;
    int Number;
    const char* Name;
  } cases[] = {
      {"Disk ###", 1, "Disk 001"},
      {"CD ## - ##", 7, "CD 07 - 07"},
      {"Vol #", 12, "Vol 2"},
      {"Plain", 3, "Plain"},
      {"#", 0, "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AutoBatchName(c.Pattern, c.Number), c.Name);
  }
}

TEST_F(Workflows, DiscBatchNamesEjectsAndSkipsCataloguedDiscs) {
  TVolumeSettings s;
  s.AutoName = true;
  s.AutoBatchText = "Disk ###";
  s.AutoBatchIncrementStart = 1;
  auto wf = Make(s);
  WriteMp3(m_dir / "cd0/a.mp3");
  // The fixture starts with a disc in sr0, and the batch should begin with both drives empty.
  // Taking it out by hand does not show in Ejected(), whose final list has just the three ejects
  // made by the batch.
  drives.Eject("sr0");
  TBatchScan batch(wf, {"sr0", "sr1"}, true);
  // Short pauses keep the test quick; the order of events does not depend on their length.
  batch.StepPause = std::chrono::milliseconds(5);
  batch.EjectPause = std::chrono::milliseconds(5);
  std::mutex m;
  std::vector<std::string> texts;
  batch.OnText = [&](const std::string& t) {
    std::lock_guard lock(m);
    texts.push_back(t);
  };
  std::vector<std::string> status;
  batch.OnStatus = [&](const std::string& t) { status.push_back(t); };
  // A feeder inserts three discs one after another: a new one in sr1, the same disc again
  // (catalogued: ejected), then a new one in sr0; then it stops the run.
  std::thread feeder([&] {
    // An eject is the signal that the batch is finished with a disc. Inserting the next one
    // earlier could change the drive under a running scan.
    auto waitEjected = [&](size_t n) {
      while (drives.Ejected().size() < n) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    };
    fs::create_directories(m_dir / "cd1");
    WriteMp3(m_dir / "cd1/x.mp3");
    drives.Insert("sr1", 0xA1);
    waitEjected(1);  // scanned and ejected
    // The same serial as before, so the disc is recognised as catalogued. It uses up no number:
    // the next new disc becomes Disk 002, not 003.
    drives.Insert("sr1", 0xA1);
    waitEjected(2);  // catalogued: ejected without a scan
    // sr0 is backed by cd0, where a.mp3 was written at the start, so this disc has something to
    // catalogue.
    drives.Insert("sr0", 0xA2);
    waitEjected(3);
    while (batch.Paths().size() != 2) {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    batch.Stop();
  });
  EXPECT_FALSE(batch.Run());  // ended by Stop while waiting
  // The join comes before the ASSERTs. A failing one returns from the test, and destroying a
  // thread that is still joinable terminates the process.
  feeder.join();
  ASSERT_EQ(catalog.Volumes.size(), 2u);
  EXPECT_EQ(catalog.Volumes[0]->Name, "Disk 001");
  EXPECT_EQ(catalog.Volumes[0]->SerialNumber, 0xA1u);
  EXPECT_EQ(catalog.Volumes[1]->Name, "Disk 002");
  EXPECT_EQ(drives.Ejected(), (std::vector<std::string>{"sr1", "sr1", "sr0"}));
  std::lock_guard lock(m);
  ASSERT_FALSE(texts.empty());
  ASSERT_FALSE(status.empty());
  EXPECT_EQ(status[0], "Please insert the disk to scan...");
  EXPECT_EQ(texts[0], "Drive sr0, sr1:\\ Waiting for Disk");
  // Searched for in the whole list, since its position depends on how many waiting texts came
  // before it.
  EXPECT_NE(
      std::find(texts.begin(), texts.end(), "Inserted disk is already in catalog. Ejecting..."),
      texts.end());
}

TEST_F(Workflows, FolderBatchOnACataloguedDiscEjectsAndWaitsUntilStopped) {
  WriteMp3(m_dir / "cd0/Music/a.mp3");
  auto wf = Make();
  ASSERT_EQ(wf.AddVolume(Mount("cd0")), TWorkflowResult::Done);  // the whole disc
  TBatchScan batch(wf, {Mount("cd0") + "Music/"}, false);
  batch.StepPause = std::chrono::milliseconds(5);
  batch.EjectPause = std::chrono::milliseconds(5);
  // One step taken by hand shows the decision before the loop starts: Music lies on a disc that is
  // already in the catalog, so there is nothing to scan and the batch waits for another one.
  ASSERT_EQ(batch.NextStep(), TBatchScan::TStep::Wait);
  std::thread feeder([&] {
    // Round 0 waits for one eject and round 1 for two, each then putting the same disc back. The
    // third eject shows that the batch still rejects the disc and goes on waiting, and then it is
    // stopped.
    for (int round = 0; round < 2; ++round) {
      while (drives.Ejected().size() < size_t(round + 1)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      drives.Insert("sr0", 0xCD01);  // the same disc again
    }
    while (drives.Ejected().size() < 3) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    batch.Stop();
  });
  // False again stands for a run ended by Stop; a batch that works through its whole list returns
  // true.
  EXPECT_FALSE(batch.Run());
  feeder.join();
  EXPECT_EQ(catalog.Volumes.size(), 1u);
  EXPECT_GE(drives.Ejected().size(), 3u);
}

TEST_F(Workflows, FolderBatchScansInOrderAndNamesByDefault) {
  TVolumeSettings s;
  s.AutoName = true;  // ignored in a folder batch
  auto wf = Make(s);
  for (const char* d : {"fixed/one/a.mp3", "fixed/two/b.mp3", "fixed/empty/x.txt"}) {
    if (std::string(d).ends_with(".mp3")) {
      WriteMp3(m_dir / d);
    } else {
      fs::create_directories((m_dir / d).parent_path());
      std::ofstream(m_dir / d) << "x";
    }
  }
  // The list is neither alphabetical nor in the order the folders were created, so the volumes'
  // order proves that the batch follows the list.
  TBatchScan batch(
      wf, {Mount("fixed") + "two/", Mount("fixed") + "empty/", Mount("fixed") + "one/"}, false);
  EXPECT_TRUE(batch.Run());
  ASSERT_EQ(catalog.Volumes.size(), 2u);  // the empty folder adds nothing
  EXPECT_EQ(catalog.Volumes[0]->RootPath, Mount("fixed") + "two/");
  EXPECT_EQ(catalog.Volumes[1]->RootPath, Mount("fixed") + "one/");
  // Three scans take the number from 1 to 4. The empty folder uses one up although it adds no
  // volume.
  EXPECT_EQ(batch.AutoNumber(), 4);  // every scan used a number
  EXPECT_EQ(catalog.Volumes[0]->Name.find("Disk 0"), std::string::npos);
  // The folders are on the fixed drive, which a batch leaves alone.
  EXPECT_TRUE(drives.Ejected().empty());
}

}  // namespace
}  // namespace tb::vol

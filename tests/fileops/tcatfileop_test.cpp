/*
 * Runs the engine that copies, moves and deletes catalogued files, first alone and then through
 * RunFileOperation, which also brings the catalog up to date. A test fills FilesToDo or
 * FoldersToDo, starts the run and compares the disk, the Done lists, the questions asked or the
 * records. The work lists are filled anew for each run. Some tests add a second thread that
 * inserts a disc or cancels while the engine waits. Others pass hooks or a prompter that stands in
 * for the user.
 */
#include "fileops/tcatfileop.h"

#include <chrono>
#include <filesystem>
#include <sys/mount.h>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fileops/runfileop.h"
#include "fileops_helpers.h"
#include "platform/prompter.h"

namespace tb::fileops {
namespace {

using namespace test;
using ::testing::ElementsAre;

// Catalogued files under Rock and a target folder outside the volume but on the same disk.
// TFixture is a base class, so its drives and catalog exist before the constructor body uses them.
class CopyMove : public ::testing::Test, public TFixture {
 protected:
  CopyMove() {
    music = AddVolume("Music", disk + "Music/");
    rock = AddFolder(music->RootFolder, "Rock");
    song = AddFile(rock, "song.mp3", "source bytes");
    other = AddFile(rock, "other.mp3", "other source");
    target = disk + "Target/";
    std::filesystem::create_directories(target);
  }
  void CopyFiles(std::vector<TcatItem*> files, bool move = false) {
    // Results and remembered answers of an earlier run must not reach this one.
    op.Clear();
    op.FilesToDo = std::move(files);
    op.CopyMoveFiles(target, move);
  }
  TSubCatalog* music;
  TcatNode* rock;
  TcatItem* song;
  TcatItem* other;
  std::string target;
};

TEST_F(CopyMove, ExistingTargetFollowsTheAnswer) {
  struct {
    const char* Name;
    int Answer;
    std::string NewName;
    std::string Expected;  // target afterwards
    const char* RenamedTo;
  } cases[] = {
      {"skip", kSkip, "", "old", nullptr},
      {"overwrite", kOverwrite, "", "source bytes", nullptr},
      {"rename", kRename, "renamed.mp3", "old", "renamed.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    WriteFile(target + "song.mp3", "old");
    std::filesystem::remove(target + "renamed.mp3");
    asked.clear();
    Answer({{c.Answer, c.NewName}});
    CopyFiles({song});
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], std::make_pair(int(kAskTargetExists), target + "song.mp3"));
    EXPECT_EQ(ReadFile(target + "song.mp3"), c.Expected);
    EXPECT_EQ(ReadFile(song->FullPath()), "source bytes");
    if (c.RenamedTo) {
      EXPECT_EQ(ReadFile(target + c.RenamedTo), "source bytes");
      EXPECT_THAT(op.DoneNames, ElementsAre(c.RenamedTo));
    } else {
      EXPECT_EQ(op.DoneFiles.size(), c.Answer == kSkip ? 0u : 1u);
    }
  }
}

TEST_F(CopyMove, RenameToATakenNameAsksAgain) {
  WriteFile(target + "song.mp3", "old");
  WriteFile(target + "taken.mp3", "taken");
  // Each new name is checked like the first one: taken.mp3 exists, so the second question names it
  // and free.mp3 settles the matter.
  Answer({{kRename, "taken.mp3"}, {kRename, "free.mp3"}});
  CopyFiles({song});
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[1].second, target + "taken.mp3");
  EXPECT_EQ(ReadFile(target + "taken.mp3"), "taken");
  EXPECT_EQ(ReadFile(target + "free.mp3"), "source bytes");
}

TEST_F(CopyMove, RememberedAnswersCoverLaterQuestionsOfEveryKind) {
  // The second file cannot be read: a copy failure after the remembered answer.
  TcatItem* missing = AddFile(rock, "missing.mp3", "", false);
  TcatItem* third = AddFile(rock, "third.mp3", "third");
  for (const char* n : {"song.mp3", "third.mp3"}) {
    WriteFile(target + n, "old");
  }
  struct {
    int Answer;
    const char* Song;
    const char* Third;
  } cases[] = {{kSkipAll, "old", "old"}, {kOverwriteAll, "source bytes", "third"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Answer);
    for (const char* n : {"song.mp3", "third.mp3"}) {
      WriteFile(target + n, "old");
    }
    asked.clear();
    // Only one answer is scripted, and a further question would be answered with abort. With
    // kOverwriteAll the unreadable file is passed over silently, and third.mp3 after it is still
    // written.
    Answer({{c.Answer, ""}});
    CopyFiles({song, missing, third});
    EXPECT_EQ(asked.size(), 1u);  // neither the failure nor the second target asks
    EXPECT_EQ(ReadFile(target + "song.mp3"), c.Song);
    EXPECT_EQ(ReadFile(target + "third.mp3"), c.Third);
    EXPECT_FALSE(Exists(target + "missing.mp3"));
  }
}

TEST_F(CopyMove, AbortStopsAndKeepsWhatWasDone) {
  WriteFile(target + "other.mp3", "old");
  // song has no file in its way and is copied unasked; other meets an old one and aborts, so last
  // is never begun.
  Answer({{kAbort, ""}});
  TcatItem* last = AddFile(rock, "last.mp3", "last");
  CopyFiles({song, other, last});
  EXPECT_THAT(op.DoneFiles, ElementsAre(song));
  EXPECT_FALSE(Exists(target + "last.mp3"));
  EXPECT_TRUE(op.FilesToDo.empty());
  EXPECT_TRUE(op.Aborted());
}

TEST_F(CopyMove, OntoItselfIsNeverADelete) {
  // The same folder by its own path and through a symbolic link to it.
  std::filesystem::create_directory_symlink(rock->FullPath(), disk + "alias");
  // A plain overwrite here would cost the only copy: the move would replace the file with itself
  // and then remove the source. Both spellings must be found to be the same file, through the link
  // as well, and no question is asked.
  for (const std::string& dest : {rock->FullPath(), disk + "alias/"}) {
    for (bool move : {false, true}) {
      SCOPED_TRACE(dest + (move ? " move" : " copy"));
      asked.clear();
      op.Clear();
      op.FilesToDo = {song};
      op.CopyMoveFiles(dest, move);
      EXPECT_TRUE(asked.empty());
      EXPECT_EQ(ReadFile(song->FullPath()), "source bytes");
      EXPECT_THAT(op.InPlaceFiles, ElementsAre(song));
    }
  }
}

TEST_F(CopyMove, FolderIntoItselfOrWhereItIsChangesNothing) {
  TcatNode* sub = AddFolder(rock, "Sub");
  AddFile(sub, "deep.mp3", "deep");
  // The three cases are the folder itself, a folder not yet made two levels below it, and the
  // parent that already holds it. The second must not create New, or a copy could keep descending
  // into what it just made.
  for (const std::string& dest : {rock->FullPath(), sub->FullPath() + "New/", music->RootPath}) {
    for (bool move : {false, true}) {
      SCOPED_TRACE(dest + (move ? " move" : " copy"));
      op.Clear();
      op.FoldersToDo = {rock};
      op.CopyMoveFiles(dest, move);
      EXPECT_THAT(op.DoneFolders, ElementsAre(rock));
      EXPECT_TRUE(op.DoneFiles.empty());
      EXPECT_THAT(Entries(rock->FullPath()), ElementsAre("Sub", "other.mp3", "song.mp3"));
      EXPECT_FALSE(Exists(sub->FullPath() + "New"));
    }
  }
}

TEST_F(CopyMove, FolderCopyRecordsCreatedFoldersAndTakesAssociates) {
  WriteFile(rock->FullPath() + "cover.jpg", "jpg");
  WriteFile(rock->FullPath() + "notes.doc", "doc");
  TcatNode* sub = AddFolder(rock, "Live");
  AddFile(sub, "live.mp3", "live");
  // With this off, files without a record go along only if the mask names them: cover.jpg matches
  // cover*, notes.doc matches nothing.
  op.CopyMoveFolderContent = false;
  op.CopyMoveAssociatesMask = "cover*;*.nfo";
  op.Clear();
  op.FoldersToDo = {rock};
  op.CopyMoveFiles(target, true);
  EXPECT_THAT(Entries(target + "Rock"), ElementsAre("Live", "cover.jpg", "other.mp3", "song.mp3"));
  // Names are relative to the target, and a folder's own files come before those of its
  // subfolders.
  EXPECT_THAT(op.DoneNames, ElementsAre("Rock/song.mp3", "Rock/other.mp3", "Rock/Live/live.mp3"));
  ASSERT_EQ(op.CreatedFolders.size(), 2u);
  EXPECT_EQ(op.CreatedFolders[0], std::make_pair(target + "Rock", rock));
  EXPECT_EQ(op.CreatedFolders[1], std::make_pair(target + "Rock/Live", sub));
  // The source keeps what did not go along, so it stays on disk; the emptied one went.
  EXPECT_THAT(Entries(rock->FullPath()), ElementsAre("notes.doc"));
}

TEST_F(CopyMove, FolderThatCannotBeCreatedAsks) {
  WriteFile(target + "Rock", "a file where the folder should go");
  // The plain file is still there on the retry, so the same question comes twice; the skip then
  // drops the folder with all its files.
  Answer({{kRetry, ""}, {kSkip, ""}});
  op.Clear();
  op.FoldersToDo = {rock};
  op.CopyMoveFiles(target, false);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_pair(int(kAskCreateFolder), target + "Rock"));
  EXPECT_TRUE(op.CreatedFolders.empty());
  EXPECT_TRUE(op.DoneFiles.empty());
}

// The target folder of the previous file is not looked up again for each file; when it went
// away meanwhile, the copy fails, and a retry makes it anew.
TEST_F(CopyMove, TargetFolderGoneBetweenTwoFilesIsMadeOnRetry) {
  target = disk + "Target/Sub/";
  op.OnProgress = [this](int, TFileOpObject o, int phase, const std::string&) {
    // Phase 1 comes once the file is finished, so the folder vanishes between song and other.
    if (phase == 1 && o.File == song) {
      std::filesystem::remove_all(target);
    }
  };
  Answer({{kRetry, ""}});
  CopyFiles({song, other});
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], std::make_pair(int(kAskCopyFailed), other->FullPath()));
  EXPECT_EQ(ReadFile(target + "other.mp3"), "other source");
  // song counts as done although its copy went with the folder.
  EXPECT_EQ(op.DoneFiles.size(), 2u);
}

// ---------------------------------------------------------------------------------------
// Volume by volume, with discs awaited.

class Discs : public ::testing::Test, public TFixture {
 protected:
  // The disc's records point at cd0, whose drive is empty, while its files lie in the folder of
  // sr1. That drive reports no disc until a test inserts one, so the files being there does not
  // make the volume present.
  Discs() {
    home = AddVolume("Home", disk + "Home/");
    homeFile = AddFile(home->RootFolder, "h1.mp3", "h1");
    homeFile2 = AddFile(home->RootFolder, "h2.mp3", "h2");
    cd = AddVolume("Rock 1", cd0);  // catalogued in sr0; the disc will come in sr1
    drives.Eject("sr0");
    cdFile = AddFile(cd->RootFolder, "c1.mp3", "c1", false);
    cdFile2 = AddFile(cd->RootFolder, "c2.mp3", "c2", false);
    WriteFile(cd1 + "c1.mp3", "c1");
    WriteFile(cd1 + "c2.mp3", "c2");
    target = disk + "Out/";
    op.OnProgress = [this](int, TFileOpObject o, int phase, const std::string&) {
      if (phase == 1) {
        ++finished;
        if (o.File != nullptr) {
          order.push_back(std::string(o.File->FileName()));
        }
      }
    };
  }
  ~Discs() override {
    // A thread that is still joinable at destruction ends the program. Joining here also keeps it
    // from touching drives and monitor after they are gone, since this body runs before members
    // and bases are destroyed.
    if (inserter.joinable()) {
      inserter.join();
    }
  }
  // Inserts the disc a moment after the engine asked for it.
  void InsertWhenAsked() {
    op.OnNeedDisks = [this](const std::string& d, const std::string& n) {
      needDrives = d;
      needNames = n;
      // The operation may hold the test's own thread while it waits, so the disc has to come from
      // another one. The delay lets the engine start waiting; the poll makes the monitor notice
      // the new disc.
      inserter = std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        drives.Insert("sr1", 0xCD01);
        monitor.PollMedia(false);
      });
    };
  }
  TSubCatalog *home, *cd;
  TcatItem *homeFile, *homeFile2, *cdFile, *cdFile2;
  std::string target, needDrives, needNames;
  std::vector<std::string> order;
  int finished = 0;
  std::thread inserter;
};

TEST_F(Discs, AlternatingSelectionGoesVolumeByVolumeAndFollowsTheDisc) {
  InsertWhenAsked();
  op.EjectWhenDone = true;
  // The disc's file stands first, yet the fixed disk is served first, so its files are done before
  // anyone has to act.
  op.FilesToDo = {cdFile, homeFile, cdFile2, homeFile2};
  op.CopyMoveFiles(target, false);
  // The fixed disk first, then the disc, asked for once.
  EXPECT_THAT(order, ElementsAre("h1.mp3", "h2.mp3", "c1.mp3", "c2.mp3"));
  EXPECT_EQ(needDrives, "sr0\nsr1");
  EXPECT_EQ(needNames, "Rock 1");
  // The number given on insertion equals the one sr0 started with, so the volume is recognised and
  // its root moves to the other drive.
  EXPECT_EQ(cd->RootPath, cd1);
  EXPECT_EQ(ReadFile(target + "c2.mp3"), "c2");
  EXPECT_THAT(drives.Ejected(), ElementsAre("sr1"));  // the fixed disk is never ejected
}

TEST_F(Discs, CancelWhileWaitingLeavesTheAwaitedFilesAlone) {
  op.OnNeedDisks = [this](const std::string&, const std::string&) {
    inserter = std::thread([this] {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      op.Cancel(true);
    });
  };
  TFileOpRunHooks hooks;  // the worker thread, as the program runs it
  // Taken now, because a file moved out of every volume loses its record and homeFile cannot be
  // asked afterwards.
  const std::string h1 = homeFile->FullPath();
  op.FilesToDo = {cdFile, homeFile};
  // The home file is moved before the wait. The run still reports Done in spite of the cancel, and
  // the catalog has to follow what happened on disk.
  ASSERT_EQ(RunFileOperation(catalog, op, target, TFileOpKind::Move, 0, hooks), TRunResult::Done);
  EXPECT_EQ(ReadFile(cd1 + "c1.mp3"), "c1");
  EXPECT_EQ(cdFile->Folder, cd->RootFolder);  // kept its record
  EXPECT_EQ(ReadFile(target + "h1.mp3"), "h1");
  EXPECT_FALSE(Exists(h1));
}

TEST_F(Discs, DeletingTwoPresentVolumesHandlesEachOnce) {
  // Present from the start in the other drive, so nothing has to be awaited.
  drives.Insert("sr1", 0xCD01);
  int asks = 0;
  op.OnNeedDisks = [&](const std::string&, const std::string&) { ++asks; };
  op.DeleteToRecycleBin = false;
  op.FilesToDo = {homeFile, cdFile, homeFile2};
  // Prepares the lists that DeleteFiles works through, so it has to come first.
  op.PrepareDelete();
  op.DeleteFiles();
  EXPECT_EQ(asks, 0);
  EXPECT_THAT(order, ElementsAre("h1.mp3", "h2.mp3", "c1.mp3"));
  EXPECT_FALSE(Exists(cd1 + "c1.mp3"));
  EXPECT_TRUE(Exists(cd1 + "c2.mp3"));
  EXPECT_EQ(finished, 3);
}

// ---------------------------------------------------------------------------------------
// Whole operations and the catalog afterwards.

class Scripted final : public IPrompter {
 public:
  // Returned by every Ask whatever the buttons or the default; Cancel unless a test sets
  // otherwise.
  TPromptAnswer Reply = TPromptAnswer::Cancel;
  int Asked = 0;
  void ShowMessage(std::string_view, std::string_view, TPromptIcon) override {}
  TPromptAnswer Ask(std::string_view, std::string_view, TPromptIcon,
                    const std::vector<TPromptAnswer>&, TPromptAnswer) override {
    ++Asked;
    return Reply;
  }
};

class Operations : public ::testing::Test, public TFixture {
 protected:
  Operations() {
    SetPrompter(&prompter);
    music = AddVolume("Music", disk + "Music/");
    rock = AddFolder(music->RootFolder, "Rock");
    live = AddFolder(rock, "Live");
    a = AddFile(rock, "a.mp3", "a");
    b = AddFile(live, "b.mp3", "b");
    WriteFile(rock->FullPath() + "readme.txt", "not catalogued");
  }
  // The prompter is a member while its registration is not, so it must be withdrawn before the
  // member is destroyed.
  ~Operations() override { SetPrompter(nullptr); }
  Scripted prompter;
  TSubCatalog* music;
  TcatNode *rock, *live;
  TcatItem *a, *b;
};

TEST(DeleteModes, CatalogOnlyOrAskedOrCancelled) {
  struct {
    int Mode;
    TPromptAnswer Reply;
    bool Changed;
    bool DiskTouched;
  } cases[] = {
      {0, TPromptAnswer::Cancel, true, false},
      {1, TPromptAnswer::Cancel, false, false},
      {1, TPromptAnswer::No, true, false},
  };
  // Mode 0 drops the records and asks nothing. Mode 1 asks: Cancel changes nothing, No drops the
  // records but leaves the disk alone. In no row may the disk stage be reached, so x.mp3 survives
  // all three.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Mode * 10 + int(c.Reply));
    TFixture f;
    Scripted p;
    p.Reply = c.Reply;
    SetPrompter(&p);
    TSubCatalog* v = f.AddVolume("V", f.disk + "V/");
    TcatNode* n = f.AddFolder(v->RootFolder, "N");
    f.AddFile(n, "x.mp3", "x");
    f.catalog.Modified = false;
    f.op.FoldersToDo = {n};
    bool diskWork = false;
    TFileOpRunHooks hooks;
    hooks.DiskWork = [&](TcatFileOp&, TFileOpKind, const std::string&) { diskWork = true; };
    RunFileOperation(f.catalog, f.op, {}, TFileOpKind::Delete, c.Mode, hooks);
    EXPECT_EQ(p.Asked, c.Mode == 1 ? 1 : 0);
    EXPECT_EQ(diskWork, c.DiskTouched);
    EXPECT_TRUE(Exists(f.disk + "V/N/x.mp3"));
    EXPECT_EQ(f.catalog.FileCount(), c.Changed ? 0u : 1u);
    EXPECT_EQ(v->RootFolder->Folders.size(), c.Changed ? 0u : 1u);
    EXPECT_EQ(f.catalog.Modified, c.Changed);
    // p dies with this pass, so the registration must not outlive it.
    SetPrompter(nullptr);
  }
}

TEST_F(Operations, DeleteFromDiskRemovesEmptiedFoldersOnly) {
  op.DeleteToRecycleBin = false;
  op.FoldersToDo = {rock};
  // The prompter would reply Cancel, yet the files go: mode 2 does not wait for its consent.
  RunFileOperation(catalog, op, {}, TFileOpKind::Delete, 2);
  EXPECT_FALSE(Exists(disk + "Music/Rock/Live"));  // emptied: gone
  // Rock still holds an uncatalogued file: it stays on disk, its record goes.
  EXPECT_THAT(Entries(disk + "Music/Rock"), ElementsAre("readme.txt"));
  EXPECT_TRUE(music->RootFolder->Folders.empty());
  EXPECT_EQ(catalog.FileCount(), 0u);
}

TEST_F(Operations, FileThatCannotBeDeletedKeepsItsRecord) {
  // A non-empty folder where the file should be: unlink fails and it still exists.
  std::filesystem::remove(a->FullPath());
  WriteFile(a->FullPath() + "/inside", "x");
  Answer({{kRetry, ""}, {kSkip, ""}});
  op.DeleteToRecycleBin = false;
  op.FilesToDo = {a, b};
  RunFileOperation(catalog, op, {}, TFileOpKind::Delete, 2);
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], std::make_pair(int(kAskDeleteFailed), a->FullPath()));
  // The record follows the disk: what still exists there stays catalogued, while b was deleted and
  // loses its record.
  EXPECT_EQ(a->Folder, rock);
  EXPECT_EQ(catalog.FileCount(), 1u);
  EXPECT_FALSE(Exists(disk + "Music/Rock/Live/b.mp3"));
}

TEST_F(Operations, MoveIntoACataloguedVolumeOnAnotherFileSystem) {
  if (shmBase.empty()) {
    GTEST_SKIP() << "no /dev/shm";
  }
  TSubCatalog* ram = AddVolume("Ram", shmBase + "Ram/");
  TcatNode* keep = AddFolder(ram->RootFolder, "Keep");
  TcatItem* old = AddFile(keep, "a.mp3", "old record's file");
  catalog.Categories.push_back("Favourites");
  // Details that belong to the folder's record, not to the disk; they have to reappear on the new
  // record at the target.
  live->SetCategory(1);
  live->SetUserField("live note");
  WriteFile(live->FullPath() + "cover.jpg", "jpg");  // goes along with its folder
  op.FilesToDo = {a};
  op.FoldersToDo = {live};
  Answer({{kOverwrite, ""}});
  std::vector<TcatItem*> leftFileList;
  TFileOpRunHooks hooks;
  hooks.RemoveFromCatalogFileList = [&](std::span<TcatItem* const> f) {
    leftFileList.assign(f.begin(), f.end());
  };
  RunFileOperation(catalog, op, keep->FullPath(), TFileOpKind::Move, 0, hooks);
  EXPECT_EQ(ReadFile(shmBase + "Ram/Keep/a.mp3"), "a");
  EXPECT_EQ(ReadFile(shmBase + "Ram/Keep/Live/b.mp3"), "b");
  EXPECT_EQ(ReadFile(shmBase + "Ram/Keep/Live/cover.jpg"), "jpg");
  EXPECT_FALSE(Exists(disk + "Music/Rock/Live"));
  EXPECT_THAT(leftFileList, ElementsAre(a, b));
  // The records moved with their files; the overwritten file's record gave way.
  EXPECT_EQ(a->Folder, keep);
  EXPECT_THAT(CatalogPaths(ram),
              ElementsAre(shmBase + "Ram/Keep/Live/b.mp3", shmBase + "Ram/Keep/a.mp3"));
  // old may be destroyed by now, so its address is compared and never followed.
  EXPECT_EQ(std::find(keep->Files.begin(), keep->Files.end(), old), keep->Files.end());
  TcatNode* newLive = keep->FindFolder("Live");
  ASSERT_NE(newLive, nullptr);
  EXPECT_EQ(newLive->Category, 1u);
  EXPECT_EQ(newLive->UserField(), "live note");
  EXPECT_THAT(rock->Folders, ElementsAre());  // the moved folder's record is gone
}

TEST_F(Operations, OutsideEveryVolumeMoveForgetsAndCopyKeeps) {
  const std::string outside = base + "outside/";  // on no drive of the table
  op.FilesToDo = {a};
  RunFileOperation(catalog, op, outside, TFileOpKind::Copy, 0);
  EXPECT_EQ(ReadFile(outside + "a.mp3"), "a");
  EXPECT_EQ(catalog.FileCount(), 2u);
  // Otherwise the move would meet this copy, ask, and be aborted by the empty script.
  std::filesystem::remove(outside + "a.mp3");
  op.FilesToDo = {a};
  RunFileOperation(catalog, op, outside, TFileOpKind::Move, 0);
  EXPECT_EQ(ReadFile(outside + "a.mp3"), "a");
  EXPECT_THAT(CatalogPaths(), ElementsAre(disk + "Music/Rock/Live/b.mp3"));
}

TEST_F(Operations, CopyInPlaceAddsNoSecondRecordAndMoveKeepsIt) {
  for (TFileOpKind kind : {TFileOpKind::Copy, TFileOpKind::Move}) {
    // The target is the file's own folder, so the copy must not be catalogued as a second file nor
    // the move be recorded as a loss.
    op.FilesToDo = {a};
    RunFileOperation(catalog, op, rock->FullPath(), kind, 0);
    EXPECT_EQ(ReadFile(a->FullPath()), "a");
    EXPECT_EQ(a->Folder, rock);
    EXPECT_EQ(rock->Files.size(), 1u);
  }
}

TEST_F(Operations, CopyOntoACataloguedFileReplacesItsRecord) {
  TcatNode* dest = AddFolder(music->RootFolder, "Dest");
  AddFile(dest, "a.mp3", "old");
  op.FilesToDo = {a};
  Answer({{kOverwrite, ""}});
  RunFileOperation(catalog, op, dest->FullPath(), TFileOpKind::Copy, 0);
  ASSERT_EQ(dest->Files.size(), 1u);
  EXPECT_NE(dest->Files[0], a);
  // a holds 1 byte and the old file held 3, so an equal size shows that the old record is gone.
  EXPECT_EQ(dest->Files[0]->Size, a->Size);  // the copy's record
  EXPECT_EQ(ReadFile(dest->FullPath() + "a.mp3"), "a");
  EXPECT_EQ(a->Folder, rock);
}

TEST_F(Operations, ReconcileAfterAnotherProgramMoved) {
  // Stands for another program's move. The run gets no target and brings the records in line with
  // the disk: Live is gone and loses its record with b, a stays.
  std::filesystem::rename(live->FullPath(), base + "elsewhere");
  op.FilesToDo = {a};
  op.FoldersToDo = {live};
  RunFileOperation(catalog, op, {}, TFileOpKind::Reconcile, 0);
  EXPECT_THAT(CatalogPaths(), ElementsAre(a->FullPath()));  // a is still where it was
  EXPECT_TRUE(rock->Folders.empty());
}

TEST_F(Operations, PrepareDeleteWidensAndOrders) {
  TcatNode* deeper = AddFolder(live, "Deeper");
  TcatItem* d = AddFile(deeper, "d.mp3", "d");
  op.FoldersToDo = {rock, live};
  op.FilesToDo = {a};
  op.PrepareDelete();
  // live is both selected and below rock but is listed once, and deeper is added unselected.
  // Children come before their parents, since a folder can be removed only when empty.
  EXPECT_THAT(op.FoldersToDo, ElementsAre(deeper, live, rock));
  EXPECT_THAT(op.FilesToDo, ElementsAre(a, d, b));
}

}  // namespace
}  // namespace tb::fileops

namespace tb::fileops {
namespace {

// A volume whose trash cannot be used (read-only media): the file stays, the question is
// asked, the record is kept; never a silent permanent delete.
TEST(Trash, UnusableTrashAsksAndKeepsTheFile) {
  test::TFixture f;
  const std::string ro = f.base + "ro/";
  std::filesystem::create_directories(ro);
  if (::mount("tmpfs", ro.c_str(), "tmpfs", 0, "size=1m") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  test::WriteFile(ro + "song.mp3", "keep me");
  // The file has to be written while the mount still allows it; remounting changes the flags and
  // keeps the content.
  const bool readOnly = ::mount(nullptr, ro.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
  if (readOnly) {
    f.drives.AddDrive("rom", ro, kDriveCdRom, 0x0D15C);
    TSubCatalog* v = f.AddVolume("Disc", ro);
    // Record only: the file is there already and the disc takes no writes.
    TcatItem* song = f.AddFile(v->RootFolder, "song.mp3", "", false);
    f.answers = {{kSkip, ""}};
    f.op.DeleteToRecycleBin = true;
    f.op.FilesToDo = {song};
    RunFileOperation(f.catalog, f.op, {}, TFileOpKind::Delete, 2);
    EXPECT_EQ(f.asked.size(), 1u);
    EXPECT_EQ(test::ReadFile(ro + "song.mp3"), "keep me");
    EXPECT_EQ(song->Folder, v->RootFolder);
  }
  ::umount(ro.c_str());
  // Checked after the unmount, because skipping returns at once and would leave the mount inside
  // the tree that f removes.
  if (!readOnly) {
    GTEST_SKIP() << "cannot remount read-only";
  }
}

}  // namespace
}  // namespace tb::fileops

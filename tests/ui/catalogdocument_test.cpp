/*
 * Runs the catalog document through new, save, open, recovery and exit with real files in a
 * temporary folder. A scripted prompter answers the questions, and a fake host supplies the file
 * dialogs' results from a queue. A test loads both queues, calls one command, then checks the
 * catalog, the stored settings, the host and the disk. SetUp already starts one empty catalog, so
 * counts and names begin from that state.
 */
#include "app/catalogdocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "catalogbuilder.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "scriptedprompter.h"
#include "settings/ttbnstorage.h"

namespace tb {
namespace {

// Stands in for the main window: it records what the document tells it and plays the user in the
// file dialogs.
class THost : public ICatalogDocumentHost {
 public:
  void ClearViews() override { ++Cleared; }
  void CatalogReplaced(bool) override {}
  void SetWindowTitle(const QString& t) override { Title = t; }
  void SelectFolder(TcatNode* f) override { Selected = f; }
  std::optional<QString> ChooseOpenFile(const QString&, const QString&, const QString&) override {
    return NextFile();
  }
  std::optional<QString> ChooseSaveFile(const QString&, const QString&, const QString&,
                                        const QString&) override {
    ++SaveDialogs;
    return NextFile();
  }
  // Open and save dialogs share this queue. An empty queue returns nullopt, which is how the
  // user's cancel looks to the document.
  std::optional<QString> NextFile() {
    if (Files.empty()) {
      return std::nullopt;
    }
    QString f = Files.front();
    Files.pop_front();
    return f;
  }
  std::deque<QString> Files;
  int Cleared = 0;
  int SaveDialogs = 0;
  QString Title;
  TcatNode* Selected = nullptr;
};

class CatalogDocumentTest : public ::testing::Test {
 protected:
  // The storage has to exist before the document, which is built on it, and its settings file lies
  // in the temporary folder. NewCatalog then gives each test an untitled, empty catalog.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    TStorageLocation loc;
    loc.SettingsFile = dir.filePath(QStringLiteral("settings.ini"));
    storage = std::make_unique<TtbnStorage>(loc);
    SetStorage(storage.get());
    doc = std::make_unique<TCatalogDocument>(catalog, *storage, host);
    doc->NewCatalog();
  }
  // The global pointer is cleared here because the storage is destroyed together with the fixture.
  void TearDown() override { SetStorage(nullptr); }
  QString Path(const char* name) { return dir.filePath(QString::fromLatin1(name)); }
  // Adds one volume "Disc" with one file and sets the flag by hand, so it can be called again for
  // another change.
  void MakeModified() {
    TSubCatalog* v = test::AddVolume(catalog, "Disc");
    test::AddFile(v->RootFolder, {"a.mp3", "Queen", "Innuendo", "Title"});
    catalog.Modified = true;
  }

  QTemporaryDir dir;
  test::TScriptedPrompter prompter;
  std::unique_ptr<TtbnStorage> storage;
  TCatalog catalog;
  THost host;
  // Declared last and so destroyed first, while the catalog, storage and host it was built from
  // still exist.
  std::unique_ptr<TCatalogDocument> doc;
};

TEST_F(CatalogDocumentTest, DefaultFileNameTakesTheFirstFreeNumber) {
  QString base = DefaultCatalogFileName(dir.path());
  EXPECT_EQ(base, dir.filePath(QStringLiteral("Songshelf/songshelf")));
  EXPECT_TRUE(QDir(dir.filePath(QStringLiteral("Songshelf"))).exists());
  // Opening the unnamed QFile for writing creates an empty file, and its destructor closes it.
  // With songshelf.tbn taken, the next call has to answer songshelf1.tbn.
  QFile(base + QStringLiteral(".tbn")).open(QIODevice::WriteOnly);
  EXPECT_EQ(DefaultCatalogFileName(dir.path()),
            dir.filePath(QStringLiteral("Songshelf/songshelf1.tbn")));
}

TEST_F(CatalogDocumentTest, SaveAsReplaceQuestionCancelEndsNoAsksAgain) {
  MakeModified();
  // An empty file takes the name, so a size of 0 later shows that cancelling did not overwrite it.
  QFile(Path("taken.tbn")).open(QIODevice::WriteOnly);
  // Cancel: nothing saved.
  host.Files = {Path("taken.tbn")};
  prompter.Answers = {TPromptAnswer::Cancel};
  EXPECT_FALSE(doc->CmdSaveAs());
  EXPECT_EQ(QFileInfo(Path("taken.tbn")).size(), 0);
  EXPECT_TRUE(catalog.Modified);
  // No: the dialog comes back; the second choice is saved, with ".tbn" given.
  host.SaveDialogs = 0;
  // The first choice is refused by No, so the dialog has to run a second time. "fresh" has no
  // extension and is saved as fresh.tbn.
  host.Files = {Path("taken.tbn"), Path("fresh")};
  prompter.Answers = {TPromptAnswer::No};
  EXPECT_TRUE(doc->CmdSaveAs());
  EXPECT_EQ(host.SaveDialogs, 2);
  EXPECT_TRUE(QFileInfo::exists(Path("fresh.tbn")));
  EXPECT_FALSE(catalog.Modified);
  EXPECT_EQ(QString::fromStdString(catalog.FileName), Path("fresh.tbn"));
  EXPECT_EQ(host.Title, QStringLiteral("Tunebinder Pro - fresh"));
  EXPECT_EQ(storage->MruList().value(0), Path("fresh.tbn"));
}

TEST_F(CatalogDocumentTest, AskSaveChangesAnswers) {
  MakeModified();
  prompter.Answers = {TPromptAnswer::Cancel};
  EXPECT_FALSE(doc->AskSaveChanges());
  prompter.Answers = {TPromptAnswer::No};
  // True means that the caller may go on, not that anything was saved: after No the catalog is
  // still modified.
  EXPECT_TRUE(doc->AskSaveChanges());
  EXPECT_TRUE(catalog.Modified);
  // Yes on an untitled catalog: the save dialog; cancelling it gives false.
  prompter.Answers = {TPromptAnswer::Yes};
  EXPECT_FALSE(doc->AskSaveChanges());
  prompter.Answers = {TPromptAnswer::Yes};
  // Now the queue holds a name, so the same answer ends in a real save and the flag is cleared.
  host.Files = {Path("kept.tbn")};
  EXPECT_TRUE(doc->AskSaveChanges());
  EXPECT_FALSE(catalog.Modified);
  EXPECT_TRUE(QFileInfo::exists(Path("kept.tbn")));
}

TEST_F(CatalogDocumentTest, MissingRecentEntryIsReportedAndDropped) {
  storage->SetMruList({Path("gone.tbn"), Path("other.tbn")});
  // The missing file is noticed before the current catalog is cleared, so the user keeps what is
  // open.
  doc->CmdOpenRecent(Path("gone.tbn"));
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_NE(prompter.Shown[0].find("does not exist"), std::string::npos);
  EXPECT_EQ(storage->MruList(), QStringList{Path("other.tbn")});
  EXPECT_EQ(host.Cleared, 1);  // only the NewCatalog of SetUp
}

TEST_F(CatalogDocumentTest, ExitWithAutosaveSavesUntitledUnderTheDefaultName) {
  storage->AutosaveCatalog = true;
  MakeModified();
  // Points the default folder into the temporary one, so the automatic save stays out of the real
  // documents folder.
  doc->DocumentsFolder = dir.path();
  EXPECT_TRUE(doc->CanClose());
  // With autosave on, an untitled catalog is saved without a question, although closing would
  // otherwise lose its changes.
  EXPECT_TRUE(prompter.Asked.empty());
  EXPECT_EQ(QString::fromStdString(catalog.FileName), Path("Songshelf/songshelf.tbn"));
  EXPECT_TRUE(QFileInfo::exists(Path("Songshelf/songshelf.tbn")));
  // The next untitled catalog gets the next free name.
  doc->NewCatalog();
  MakeModified();
  EXPECT_TRUE(doc->CanClose());
  // songshelf.tbn exists from the first exit, so the number 1 is used.
  EXPECT_EQ(QString::fromStdString(catalog.FileName), Path("Songshelf/songshelf1.tbn"));
}

TEST_F(CatalogDocumentTest, UnfinishedLoadOffersTheBackup) {
  MakeModified();
  host.Files = {Path("music.tbn")};
  ASSERT_TRUE(doc->CmdSaveAs());
  // A plain copy serves as the backup, so loading it must give the same single volume.
  ASSERT_TRUE(QFile::copy(Path("music.tbn"), Path("music.bak")));
  // As if the program died while loading music.tbn.
  storage->SetTryingToOpenCatalog(Path("music.tbn"));
  // Emptying the catalog first means that the volume found after StartUp can only come from the
  // loaded backup.
  doc->NewCatalog();
  prompter.Answers = {TPromptAnswer::Yes};
  doc->StartUp(QString());
  ASSERT_EQ(prompter.Asked.size(), 1u);
  EXPECT_NE(prompter.Asked[0].find("music.tbn is damaged"), std::string::npos);
  EXPECT_NE(prompter.Asked[0].find("load backup file"), std::string::npos);
  EXPECT_EQ(QString::fromStdString(catalog.FileName), Path("music.bak"));
  EXPECT_EQ(catalog.VolumeCount(), 1u);
  // The marker has to be gone after the recovery, or the next start would ask again.
  EXPECT_TRUE(storage->TryingToOpenCatalog().isEmpty());
  // The damaged file is not the last catalog any more, so it is not reopened; the backup is.
  EXPECT_EQ(storage->LastOpenedCatalog(), Path("music.bak"));
  doc->NewCatalog();
  doc->StartUp(QString());
  EXPECT_EQ(QString::fromStdString(catalog.FileName), Path("music.bak"));
  EXPECT_EQ(catalog.VolumeCount(), 1u);
}

// A catalog named ".tbn": the backup the save keeps is the one the recovery offers.
TEST_F(CatalogDocumentTest, RecoveryFindsTheBackupOfAHiddenName) {
  MakeModified();
  host.Files = {Path(".tbn")};
  ASSERT_TRUE(doc->CmdSaveAs());
  ASSERT_EQ(QString::fromStdString(catalog.FileName), Path(".tbn"));
  // Switched on after the first save, so that the second save finds an existing file to keep as
  // the backup.
  catalog.Options.CreateCatalogBackup = true;
  MakeModified();
  ASSERT_TRUE(SaveCatalog(catalog, catalog.FileName).Ok());
  ASSERT_TRUE(
      QFileInfo::exists(QString::fromStdString(CatalogBackupPath(Path(".tbn").toStdString()))));
  storage->SetTryingToOpenCatalog(Path(".tbn"));
  doc->NewCatalog();
  prompter.Answers = {TPromptAnswer::Yes};
  doc->StartUp(QString());
  ASSERT_EQ(prompter.Asked.size(), 1u);
  EXPECT_NE(prompter.Asked[0].find("load backup file"), std::string::npos) << prompter.Asked[0];
  // The expected name comes from CatalogBackupPath, the same function that was used to check the
  // saved backup, so the test requires agreement between saving and recovery and not a certain
  // spelling.
  EXPECT_EQ(catalog.FileName, CatalogBackupPath(Path(".tbn").toStdString()));
}

TEST_F(CatalogDocumentTest, CommandLineCatalogIsOpenedAndBecomesTheLast) {
  MakeModified();
  host.Files = {Path("cli.tbn")};
  ASSERT_TRUE(doc->CmdSaveAs());
  doc->NewCatalog();
  // With the last catalog cleared, the file can only be opened because of the argument.
  storage->SetLastOpenedCatalog(QString());
  doc->StartUp(Path("cli.tbn"));
  EXPECT_EQ(QString::fromStdString(catalog.FileName), Path("cli.tbn"));
  EXPECT_EQ(storage->LastOpenedCatalog(), Path("cli.tbn"));
  EXPECT_TRUE(prompter.Asked.empty());
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

TEST_F(CatalogDocumentTest, PlaylistsFollowEverySaveAndOpen) {
  MakeModified();
  TcatItem* file = catalog.Volumes[0]->RootFolder->Files[0];
  // The playlist refers to the item in the volume's folder through a plain pointer and does not
  // own it.
  catalog.AddPlaylist("Party")->Items.push_back(file);
  // Playlists have their own change flag, separate from the catalog's.
  catalog.PlaylistsModified = true;
  host.Files = {Path("lists.tbn")};
  ASSERT_TRUE(doc->CmdSaveAs());
  // The playlists go into a file beside the catalog, with the same base name and the extension
  // ".plg".
  EXPECT_TRUE(QFileInfo::exists(Path("lists.plg")));
  // A changed playlist is written even when the catalog's changes are not.
  catalog.AddPlaylist("Quiet");
  catalog.PlaylistsModified = true;
  catalog.Modified = true;
  prompter.Answers = {TPromptAnswer::No};
  ASSERT_TRUE(doc->AskSaveChanges());
  // The lists have to be gone from memory first, so that the two found after opening come from
  // disk.
  doc->NewCatalog();
  EXPECT_TRUE(catalog.Playlists.empty());
  ASSERT_TRUE(doc->OpenCatalogFile(Path("lists.tbn")));
  ASSERT_EQ(catalog.Playlists.size(), 2u);
  EXPECT_EQ(catalog.Playlists[0]->Name, "Party");
  ASSERT_EQ(catalog.Playlists[0]->Items.size(), 1u);
  // After loading, the entry has to lead to a file item again, here the one named "a.mp3".
  EXPECT_EQ(catalog.Playlists[0]->Items[0]->FileName(), "a.mp3");
  EXPECT_EQ(catalog.Playlists[1]->Name, "Quiet");
}

}  // namespace
}  // namespace tb

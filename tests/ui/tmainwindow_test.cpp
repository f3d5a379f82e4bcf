/*
 * Drives a real TMainWindow through its actions, trees and lists and checks that catalog, models
 * and status text agree. The fixture keeps settings and documents in a temporary directory,
 * answers the file and folder pickers through overrides and catches message boxes in a scripted
 * prompter. Tests that scan the fixture music first call Make, show and RunStartUp, then add the
 * volume. Windows made one after another in a test share the settings file, which is how
 * persistence is checked.
 */
#include "app/ui/tmainwindow.h"

#include <QAbstractItemModelTester>
#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "browse/ui/filelistview.h"
#include "browse/ui/foldertreemodel.h"
#include "browse/ui/grouptreemodel.h"
#include "catalogbuilder.h"
#include "platform/drives.h"
#include "scriptedprompter.h"
#include "settings/ttbnstorage.h"

namespace tb {
namespace {

// The trailing slash is needed: the folder batch test appends names such as Queen/ directly.
QString MusicFolder() {
  return QStringLiteral(TB_FIXTURES_DIR) + QStringLiteral("/ui/music/");
}

// Reads the names in the model's current row order, so comparing the result checks the sorting as
// well as the content.
QStringList RowNames(TFileListModel* m) {
  QStringList out;
  for (int r = 0; r < m->rowCount(); ++r) {
    out << CellText(m->RowAt(r), kColName);
  }
  return out;
}

// Looks at direct children only and compares the whole display text, so a deeper folder takes one
// call per level: root to Abba, then Abba to Gold. Without a match the index is invalid.
QModelIndex Child(QAbstractItemModel* m, const QModelIndex& parent, const QString& text) {
  for (int r = 0; r < m->rowCount(parent); ++r) {
    QModelIndex i = m->index(r, 0, parent);
    if (i.data().toString() == text) {
      return i;
    }
  }
  return {};
}

class MainWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    location.SettingsFile = dir.filePath(QStringLiteral("settings.ini"));
  }
  // The overrides must be in place before a command that would open a picker, or the test would
  // wait for a user. Autosave after a scan is off, which leaves saving to the test itself.
  std::unique_ptr<TMainWindow> Make() {
    auto w = std::make_unique<TMainWindow>(location);
    w->Settings().AutosaveAfterScan = false;
    w->Document().DocumentsFolder = dir.path();
    w->ChooseFileOverride = [this](const QString&) {
      return std::optional<QString>(dir.filePath(QStringLiteral("music.tbn")));
    };
    w->AddVolumePathsOverride = [] {
      return std::optional<QStringList>(QStringList{MusicFolder()});
    };
    return w;
  }

  // Members are destroyed in reverse order: the prompter is uninstalled first and the directory
  // goes last. The windows are locals of the test bodies, so they are gone before both.
  QTemporaryDir dir;
  TStorageLocation location;
  test::TScriptedPrompter prompter;
};

TEST_F(MainWindowTest, AddBrowseGroupSaveAndFindItAllAgain) {
  {
    auto w = Make();
    w->show();
    w->RunStartUp();
    // Qt's model tester watches the folder model from here to the end of the block, so it sees the
    // tree being filled by the scan, not just the finished result.
    QAbstractItemModelTester treeTester(w->FolderModel());
    EXPECT_EQ(w->FileList(kTabCatalog)->ListModel()->rowCount(), 0);

    w->Action("aEditAddVolume")->trigger();
    ASSERT_EQ(w->Catalog().VolumeCount(), 1u);
    EXPECT_TRUE(prompter.Shown.empty()) << prompter.Shown.front();
    // The new volume is open: its folders with audio, "Empty" left out.
    ASSERT_NE(w->OpenFolder(), nullptr);
    EXPECT_EQ(w->OpenFolder()->Parent, nullptr);
    TFileListModel* list = w->ListModel(kTabCatalog);
    EXPECT_EQ(RowNames(list).size(), 3);  // Abba, queen, Queen
    EXPECT_FALSE(RowNames(list).contains(QStringLiteral("Empty")));
    // The list has 3 rows while the panel reports 6 folders and 6 files, so the totals reach below
    // the open folder's own rows.
    EXPECT_EQ(w->StatusPanel(1)->text(), QStringLiteral("6 folder(s), 6 file(s)"));

    // Open Abba: a subfolder and an untagged file.
    QModelIndex root = w->FolderModel()->index(0, 0);
    QModelIndex abba = Child(w->FolderModel(), root, QStringLiteral("Abba"));
    ASSERT_TRUE(abba.isValid());
    w->FolderTree()->setCurrentIndex(abba);
    EXPECT_EQ(RowNames(list), (QStringList{QStringLiteral("Gold"), QStringLiteral("untagged")}));
    QModelIndex gold = Child(w->FolderModel(), abba, QStringLiteral("Gold"));
    w->FolderTree()->setCurrentIndex(gold);
    ASSERT_EQ(list->rowCount(), 2);

    // Sort by Title with a header click, twice for descending.
    w->FileList(kTabCatalog)->header()->sectionClicked(kColTitle);
    EXPECT_EQ(CellText(list->RowAt(0), kColTitle), QStringLiteral("abc"));
    // Emitting the header's signal directly needs no mouse position. The first emission sorted
    // ascending, with "abc" before "Dancing Queen"; the same column again reverses the order.
    w->FileList(kTabCatalog)->header()->sectionClicked(kColTitle);
    EXPECT_EQ(CellText(list->RowAt(0), kColTitle), QStringLiteral("Dancing Queen"));
    EXPECT_EQ(list->SortOrder(), Qt::DescendingOrder);

    // Up opens Abba with Gold focused.
    w->UpLevel();
    EXPECT_EQ(CellText(w->FileList(kTabCatalog)->FocusedRow(), kColName), QStringLiteral("Gold"));

    // Groups: Artists joins Queen and queen.
    w->ShowTab(kTabGroups);
    QModelIndex artists = w->GroupModel()->GroupIndex(TGroup::Artists);
    w->GroupTree()->expand(artists);
    QModelIndex queen = Child(w->GroupModel(), artists, QStringLiteral("Queen"));
    ASSERT_TRUE(queen.isValid());
    w->GroupTree()->setCurrentIndex(queen);
    EXPECT_EQ(w->ListModel(kTabGroups)->rowCount(), 3);
    EXPECT_EQ(w->StatusPanel(1)->text(), QStringLiteral("0 folder(s), 3 file(s)"));
    // Locate a group row: the Catalog tab opens its folder with the file focused.
    w->GroupTree()->setCurrentIndex(queen);
    w->FileList(kTabGroups)->FocusRow(0);
    // Copied before Locate, which changes the tab and the open folder; the copy then serves as the
    // expected value for both.
    TRowRef located = w->FileList(kTabGroups)->FocusedRow();
    w->Locate();
    EXPECT_EQ(w->ActiveTab(), kTabCatalog);
    EXPECT_EQ(w->OpenFolder(), located.File()->Folder);
    EXPECT_EQ(w->FileList(kTabCatalog)->FocusedRow(), located);

    // Back to Gold, then save.
    w->SelectFolder(w->FolderModel()->NodeAt(gold));
    // The path comes from ChooseFileOverride, so the catalog is written as music.tbn in the
    // temporary directory, and the title below shows that name without its extension.
    w->Action("aFileSaveAs")->trigger();
    EXPECT_FALSE(w->Catalog().Modified);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Tunebinder Pro - music"));
    EXPECT_TRUE(w->close());
  }
  // A new run finds the catalog, the open folder and the sorting again.
  auto w = Make();
  w->show();
  w->RunStartUp();
  ASSERT_EQ(w->Catalog().VolumeCount(), 1u);
  ASSERT_NE(w->OpenFolder(), nullptr);
  EXPECT_EQ(QString::fromStdString(std::string(w->OpenFolder()->Name())), QStringLiteral("Gold"));
  TFileListModel* list = w->ListModel(kTabCatalog);
  EXPECT_EQ(list->SortColumn(), kColTitle);
  // This also proves that the direction was restored: an ascending sort would put "abc" in row 0.
  EXPECT_EQ(CellText(list->RowAt(0), kColTitle), QStringLiteral("Dancing Queen"));
  // The prompter outlives both windows, so this covers the save, the close and the second start
  // together.
  EXPECT_TRUE(prompter.Asked.empty());
}

TEST_F(MainWindowTest, DeletingTheOpenVolumeLeavesNoRowBehind) {
  auto w = Make();
  w->show();
  w->RunStartUp();
  w->AddVolume();
  ASSERT_EQ(w->Catalog().VolumeCount(), 1u);
  w->ShowTab(kTabGroups);
  // Fills the Groups list before the deletion, so that rows pointing at the volume's files exist
  // and would show up below if they were left behind.
  w->GroupTree()->setCurrentIndex(w->GroupModel()->GroupIndex(TGroup::AllFiles));
  EXPECT_EQ(w->ListModel(kTabGroups)->rowCount(), 6);
  w->ShowTab(kTabCatalog);
  w->FolderTree()->setFocus();
  // The answer has to be queued before the call, because the question is asked inside
  // DeleteVolume; with an empty queue the caller's default would decide.
  prompter.Answers = {TPromptAnswer::Yes};
  w->DeleteVolume();
  EXPECT_EQ(w->Catalog().VolumeCount(), 0u);
  for (int t = 0; t < kTabCount; ++t) {
    EXPECT_EQ(w->ListModel(t)->rowCount(), 0) << t;
  }
  EXPECT_EQ(w->FolderModel()->rowCount(), 0);
  EXPECT_EQ(w->OpenFolder(), nullptr);
}

TEST_F(MainWindowTest, UpdatingTheVolumeKeepsTheViewsConsistent) {
  auto w = Make();
  w->show();
  w->RunStartUp();
  w->AddVolume();
  ASSERT_EQ(w->Catalog().VolumeCount(), 1u);
  w->ShowTab(kTabGroups);
  // The list must hold the old records when the rescan replaces them, otherwise the pointer check
  // further down would prove nothing.
  w->GroupTree()->setCurrentIndex(w->GroupModel()->GroupIndex(TGroup::AllFiles));
  ASSERT_EQ(w->ListModel(kTabGroups)->rowCount(), 6);
  w->ShowTab(kTabCatalog);
  // Adding the same folder again offers the update; Yes rescans into the same volume.
  prompter.Answers = {TPromptAnswer::Yes};
  w->AddVolume();
  EXPECT_EQ(w->Catalog().VolumeCount(), 1u);
  ASSERT_EQ(prompter.Asked.size(), 1u);
  // Each entry is the caption and the text joined by a bar, hence the search for a part of it.
  EXPECT_NE(prompter.Asked[0].find("Volume exists in the catalog"), std::string::npos);
  // The old records were freed: every row of the Groups list is one of the new records.
  std::vector<TcatItem*> live;
  w->Catalog().AllFiles(live);
  TFileListModel* groups = w->ListModel(kTabGroups);
  for (int r = 0; r < groups->rowCount(); ++r) {
    // Rows are looked up by address, since a comparison by name could not tell an old record from
    // its rescanned successor.
    EXPECT_NE(std::find(live.begin(), live.end(), groups->RowAt(r).File()), live.end()) << r;
  }
  EXPECT_EQ(w->FolderModel()->rowCount(), 1);
  ASSERT_NE(w->OpenFolder(), nullptr);
  EXPECT_EQ(w->ListModel(kTabCatalog)->rowCount(), 3);
  // No adds a second volume with " 2".
  prompter.Answers = {TPromptAnswer::No};
  w->AddVolume();
  ASSERT_EQ(w->Catalog().VolumeCount(), 2u);
  EXPECT_EQ(w->Catalog().Volumes[1]->Name, w->Catalog().Volumes[0]->Name + " 2");
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

TEST_F(MainWindowTest, KeyboardStartsInTheTreeAndMenusKeepTheViewCommands) {
  auto w = Make();
  w->show();
  // QApplication::focusWidget returns null while none of the application's windows is active, so
  // the test waits for activation before it checks the focus.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  w->RunStartUp();
  EXPECT_EQ(QApplication::focusWidget(), w->FolderTree());
  w->Action("aEditAddVolume")->trigger();
  ASSERT_EQ(w->Catalog().VolumeCount(), 1u);
  // The scanning window took the activation with it.
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  w->FolderTree()->setCurrentIndex(w->FolderModel()->index(0, 0));
  w->FolderTree()->setFocus();
  ASSERT_TRUE(w->Action("aEditDeleteVolume")->isEnabled());
  // Alt+E gives the menu bar the focus: the volume commands still apply to the tree.
  w->menuBar()->setFocus();
  EXPECT_EQ(QApplication::focusWidget(), w->menuBar());
  for (const char* name :
       {"aEditUpdateVolume", "aEditDeleteVolume", "aEditUpdateFolder", "aEditProps"}) {
    EXPECT_TRUE(w->Action(name)->isEnabled()) << name;
  }
  // Another view taking the focus turns them off.
  w->FileList(kTabCatalog)->setFocus();
  EXPECT_FALSE(w->Action("aEditDeleteVolume")->isEnabled());
  // The menu bar keeps the state of the view that had the focus before it. Coming from the tree
  // the commands stayed on; coming from the file list they must stay off.
  w->menuBar()->setFocus();
  EXPECT_FALSE(w->Action("aEditDeleteVolume")->isEnabled());
}

TEST_F(MainWindowTest, SortByMenuSortsTheActiveListLikeAHeaderClick) {
  auto w = Make();
  w->show();
  w->RunStartUp();
  w->Action("aEditAddVolume")->trigger();
  ASSERT_EQ(w->Catalog().VolumeCount(), 1u);
  QModelIndex root = w->FolderModel()->index(0, 0);
  QModelIndex abba = Child(w->FolderModel(), root, QStringLiteral("Abba"));
  w->FolderTree()->setCurrentIndex(Child(w->FolderModel(), abba, QStringLiteral("Gold")));
  TFileListModel* list = w->ListModel(kTabCatalog);
  ASSERT_EQ(list->rowCount(), 2);

  auto* menu = w->findChild<QMenu*>(QStringLiteral("SortMenu"));
  ASSERT_NE(menu, nullptr);
  // Emits aboutToShow, which Qt sends before a menu opens, so the window can bring the entries up
  // to date without a real popup. Returning right after the trigger leaves the loop before the
  // actions are touched again; false means that no entry has this text.
  auto choose = [menu](const QString& title) {
    Q_EMIT menu->aboutToShow();
    for (QAction* a : menu->actions()) {
      if (a->text() == title) {
        a->trigger();
        return true;
      }
    }
    return false;
  };
  ASSERT_TRUE(choose(QStringLiteral("Title")));
  EXPECT_EQ(list->SortColumn(), kColTitle);
  EXPECT_EQ(CellText(list->RowAt(0), kColTitle), QStringLiteral("abc"));
  ASSERT_TRUE(choose(QStringLiteral("Title")));  // again: the other way round
  EXPECT_EQ(list->SortOrder(), Qt::DescendingOrder);
  EXPECT_EQ(CellText(list->RowAt(0), kColTitle), QStringLiteral("Dancing Queen"));
  // The menu ticks the column the list is sorted by and offers no hidden column.
  Q_EMIT menu->aboutToShow();
  int ticked = 0;
  for (QAction* a : menu->actions()) {
    ticked += a->isChecked() ? 1 : 0;
  }
  EXPECT_EQ(ticked, 1);
  int shown = 0;
  for (int c = 0; c < kFileColumnCount; ++c) {
    shown += w->FileList(kTabCatalog)->header()->isSectionHidden(c) ? 0 : 1;
  }
  // The size counts every action in the menu, so the equality holds only with one entry per
  // visible column and no separator.
  EXPECT_EQ(menu->actions().size(), shown);
}

TEST_F(MainWindowTest, FolderBatchAddsEachFolderAsAVolume) {
  auto w = Make();
  // Replaces the single folder that Make supplies; the three paths are handled by one AddVolume
  // call.
  w->AddVolumePathsOverride = [] {
    return std::optional<QStringList>(QStringList{MusicFolder() + QStringLiteral("Queen/"),
                                                  MusicFolder() + QStringLiteral("Empty/"),
                                                  MusicFolder() + QStringLiteral("Abba/")});
  };
  w->show();
  w->RunStartUp();
  w->AddVolume();
  // "Empty" holds no audio: it adds nothing and says nothing.
  ASSERT_EQ(w->Catalog().VolumeCount(), 2u);
  EXPECT_TRUE(prompter.Shown.empty());
  // The volumes follow the order of the paths, with the empty folder leaving no gap: Queen has 2
  // files, and Abba has 3, the untagged one plus two in Gold.
  EXPECT_EQ(w->Catalog().Volumes[0]->FileCount(), 2u);
  EXPECT_EQ(w->Catalog().Volumes[1]->FileCount(), 3u);
  EXPECT_EQ(w->FolderModel()->rowCount(), 2);
}

TEST_F(MainWindowTest, ClickOnAnEmptyCatalogExplainsAndOffersAddVolume) {
  auto w = Make();
  int offered = 0;
  // Counts the calls and returns an empty optional, so the offer is noticed but no folder is
  // handed over.
  w->AddVolumePathsOverride = [&] {
    ++offered;
    return std::optional<QStringList>();
  };
  w->show();
  w->RunStartUp();
  QWidget* viewport = w->FileList(kTabCatalog)->viewport();
  // Item views receive their mouse input through the viewport, so the press is sent there.
  // sendEvent delivers it before returning, and the checks can follow without pumping the event
  // loop.
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10),
                    viewport->mapToGlobal(QPointF(10, 10)), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(viewport, &press);
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_NE(prompter.Shown[0].find("There is no files in the catalog."), std::string::npos);
  EXPECT_EQ(offered, 1);
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

TEST_F(MainWindowTest, AvailabilityOfTheSelectionAsksForMissingDiscs) {
  auto w = Make();
  w->show();
  TSubCatalog* here = test::AddVolume(w->Catalog(), "Here");
  // One volume points at a folder that exists and the other at one that does not, so the selection
  // mixes an available file with a missing one.
  here->RootPath = dir.path().toStdString() + "/";
  test::AddFile(here->RootFolder, {"a.mp3", "A", "", "x"});
  TSubCatalog* cd = test::AddVolume(w->Catalog(), "Shelf CD", kDriveCdRom);
  cd->SerialNumber = 0xDEAD;
  cd->RootPath = "/media/tb-no-such-cd/";
  test::AddFile(cd->RootFolder, {"b.mp3", "B", "", "y"});
  w->ShowTab(kTabGroups);
  w->GroupTree()->setCurrentIndex(w->GroupModel()->GroupIndex(TGroup::AllFiles));
  TFileListView* list = w->FileList(kTabGroups);
  ASSERT_EQ(list->ListModel()->rowCount(), 2);
  list->selectAll();
  TSubCatalog* missing = nullptr;
  EXPECT_FALSE(w->IsAvailableForFileView(list, false, &missing));
  EXPECT_EQ(missing, cd);
  // With prompting: the disc "comes" at the prompt and the check starts again.
  int asked = 0;
  // Plays the user inserting the disc: the volume gets the existing folder as its root, so the
  // restarted check can pass. One call is expected, as the first volume needs no prompt.
  w->InsertDiskOverride = [&](TSubCatalog* v) {
    ++asked;
    v->SerialNumber = 0;
    v->RootPath = here->RootPath;
    return true;
  };
  EXPECT_TRUE(w->IsAvailableForFileView(list, true, &missing));
  EXPECT_EQ(asked, 1);
  // The earlier call left cd in this variable, so null shows that a successful check clears it.
  EXPECT_EQ(missing, nullptr);
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

TEST_F(MainWindowTest, TreeToggleAndBarsSurviveAWindowThatWasNeverShown) {
  {
    auto w = Make();
    w->ShowTab(kTabGroups);
    // The tab's command again toggles the trees, whichever tab's tree is on the screen.
    w->Action("aViewGroups")->trigger();
    // In a window that was never shown isVisible is false for every child, so the test asks
    // isHidden, which reports an explicit hide.
    EXPECT_TRUE(w->FolderTree()->isHidden());
    EXPECT_TRUE(w->GroupTree()->isHidden());
    EXPECT_FALSE(w->Action("aViewShowFolders")->isChecked());
    w->Action("aViewShowFolders")->trigger();
    EXPECT_FALSE(w->GroupTree()->isHidden());
  }
  auto w = Make();
  // Both bars must still be on in the stored settings, although the first window was never on the
  // screen and its bars were therefore never visible.
  EXPECT_TRUE(w->Settings().ToolbarVisible);
  EXPECT_TRUE(w->Settings().StatusbarVisible);
}

}  // namespace
}  // namespace tb

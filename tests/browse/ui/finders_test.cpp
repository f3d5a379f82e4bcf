// The Search and Duplicates forms and the Filter Toolbar inside the main window.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "app/ui/tmainwindow.h"
#include "browse/ui/dupform.h"
#include "browse/ui/filelistview.h"
#include "browse/ui/filtertoolbar.h"
#include "browse/ui/foldertreemodel.h"
#include "browse/ui/grouptreemodel.h"
#include "browse/ui/searchform.h"
#include "settings/ttbnstorage.h"

namespace tb {
namespace {

// Adds a volume to the catalog, which takes ownership; the returned pointer is only for use by the
// test. The name goes on the volume and on its root folder, as the two are separate objects. Tests
// that report a drive change must use the same DriveType of 3.
TSubCatalog* AddVolume(TCatalog& c, const std::string& name) {
  auto v = std::make_unique<TSubCatalog>();
  v->Name = name;
  v->RootPath = "/music/" + name + "/";
  v->DriveType = 3;
  v->RootFolder->SetNameText(name);
  return c.AddVolume(std::move(v));
}

TcatItem* AddFile(TcatNode* folder, const std::string& name, const std::string& title,
                  const std::string& artist, uint32_t size = 1000) {
  auto f = std::make_unique<TcatItem>();
  // The texts not filled in stay empty. The views point into the arguments, which live until
  // SetTexts has returned.
  std::string_view texts[kItemStrCount] = {};
  texts[kTitle] = title;
  texts[kArtist] = artist;
  texts[kFileName] = name;
  f->SetTexts(texts);
  f->Size = size;
  f->HasTag = true;
  return folder->AddFile(std::move(f));
}

// Lists the Name column, which shows a file without its extension: bee1.mp3 gives "bee1". With a
// view, rows it hides are left out; without one, every row of the model counts.
QStringList Names(TFileListModel* m, TFileListView* view = nullptr) {
  QStringList out;
  for (int r = 0; r < m->rowCount(); ++r) {
    if (!view || !view->isRowHidden(r, QModelIndex())) {
      out << CellText(m->RowAt(r), kColName);
    }
  }
  return out;
}

// Each test gets its own main window with two volumes. On Shelf, y1 and y2 share the size 700 and
// a title that differs only in case, and bee1 and other share the size 500. Gone holds just bee2,
// whose size 900 is unique; tests make this volume the missing one.
class FindersTest : public ::testing::Test {
 protected:
  // A failed ASSERT here skips the test body, but TearDown still runs and has to cope with a null
  // w.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The settings file lies in a new temporary directory, so each test starts with no stored
    // choices or history.
    location.SettingsFile = dir.filePath(QStringLiteral("settings.ini"));
    w = std::make_unique<TMainWindow>(location);
    w->show();
    TCatalog& c = w->Catalog();
    TSubCatalog* shelf = AddVolume(c, "Shelf");
    AddFile(shelf->RootFolder, "bee1.mp3", "Bee Gees Greatest", "Bee Gees", 500);
    AddFile(shelf->RootFolder, "y1.mp3", "Yesterday", "Beatles", 700);
    AddFile(shelf->RootFolder, "y2.mp3", "YESTERDAY", "beatles", 700);
    AddFile(shelf->RootFolder, "other.mp3", "Other", "Nobody", 500);
    gone = AddVolume(c, "Gone");
    AddFile(gone->RootFolder, "bee2.mp3", "Bee Movie", "Bee Movie", 900);
    search = w->findChild<TSearchForm*>();
    dups = w->findChild<TDupForm*>();
    bar = w->findChild<TFilterToolbar*>();
    ASSERT_TRUE(search && dups && bar);
  }
  void TearDown() override {
    // The window's focus hook must not see its widgets go.
    if (QWidget* f = QApplication::focusWidget()) {
      f->clearFocus();
    }
    w.reset();
  }
  // Starts a form and waits for its results.
  template <typename Form>
  void RunAndWait(Form* form) {
    // The spy is connected before Start so that a Finished sent early is not missed. wait()
    // returns only for a further signal, so the count is checked first. The ASSERT leaves just
    // this helper, not the calling test.
    QSignalSpy done(form, &Form::Finished);
    form->Start();
    ASSERT_TRUE(done.count() > 0 || done.wait(10000));
  }

  QTemporaryDir dir;
  TStorageLocation location;
  std::unique_ptr<TMainWindow> w;
  TSubCatalog* gone = nullptr;
  TSearchForm* search = nullptr;
  TDupForm* dups = nullptr;
  TFilterToolbar* bar = nullptr;
};

TEST_F(FindersTest, SearchFillsItsListAndKeepsHistoryAndOptions) {
  w->ShowTab(kTabSearch);
  // With whole words, "bee" no longer matches the name bee1.mp3, so both files are found by their
  // titles or artists.
  search->findChild<QCheckBox*>(QStringLiteral("ChbWholeWords"))->setChecked(true);
  search->TextBox()->setEditText(QStringLiteral("bee"));
  QSignalSpy done(search, &TSearchForm::Finished);
  QTest::keyClick(search->TextBox()->lineEdit(), Qt::Key_Return);
  // While it runs (or right after), the tab stays and Start is off until the end.
  ASSERT_TRUE(done.count() > 0 || done.wait(10000));
  EXPECT_EQ(Names(w->ListModel(kTabSearch)),
            (QStringList{QStringLiteral("bee1"), QStringLiteral("bee2")}));
  EXPECT_TRUE(search->StartButton()->isEnabled());
  EXPECT_FALSE(search->CancelButton()->isEnabled());
  EXPECT_EQ(Storage().SearchString, QStringList{QStringLiteral("bee")});
  EXPECT_TRUE(Storage().SearchFormOptions[0]);
  // A blank text starts nothing; the history moves an old entry up.
  search->TextBox()->setEditText(QStringLiteral("  "));
  // A blank text is refused before it reaches the history, so the list checked below holds just
  // the two real searches.
  search->Start();
  EXPECT_FALSE(search->Running());
  search->TextBox()->setEditText(QStringLiteral("yesterday"));
  RunAndWait(search);
  search->TextBox()->setEditText(QStringLiteral("bee"));
  RunAndWait(search);
  // The second search for "bee" moves it in front of "yesterday" instead of adding a third entry,
  // and the drop-down follows the stored list.
  EXPECT_EQ(Storage().SearchString,
            (QStringList{QStringLiteral("bee"), QStringLiteral("yesterday")}));
  EXPECT_EQ(search->TextBox()->count(), 2);
}

TEST_F(FindersTest, SearchOptionsAreKeptWithoutASearch) {
  // Pairs the object name of each check box with its position in SearchFormOptions. The position
  // is part of the stored settings, so a box must keep its number.
  const std::pair<const char*, size_t> boxes[] = {
      {"ChbWholeWords", 0}, {"ChbCaseSensitive", 1}, {"ChbFilename", 2}, {"ChbTitle", 3},
      {"ChbArtist", 4},     {"ChbAlbum", 5},         {"ChbComment", 6},  {"ChbFileComment", 7}};
  for (const auto& [name, index] : boxes) {
    auto* box = search->findChild<QCheckBox*>(QString::fromLatin1(name));
    ASSERT_TRUE(box) << name;
    const bool before = Storage().SearchFormOptions[index];
    // The box has to start in its stored state, or the click below would not prove that the new
    // state was saved.
    ASSERT_EQ(box->isChecked(), before) << name;
    box->click();
    EXPECT_EQ(Storage().SearchFormOptions[index], !before) << name;
  }
  // The audio choices of the Advanced page (the stored names cross over, as they always did).
  auto combos = search->Pages()->widget(1)->findChildren<QComboBox*>();
  ASSERT_EQ(combos.size(), 5);
  std::vector<int> chosen;
  for (QComboBox* c : combos) {
    // Picks an index that differs from the current one, because setting the same index again would
    // send no change signal and save nothing.
    chosen.push_back(c->currentIndex() == 0 ? 1 : 0);
    c->setCurrentIndex(chosen.back());
  }
  const TtbnStorage& s = Storage();
  EXPECT_EQ((std::vector<int>{s.SearchSRModificator, s.SearchSR, s.SearchBRModificator, s.SearchBR,
                              s.SearchCM}),
            chosen);
  EXPECT_FALSE(search->Running());
}

TEST_F(FindersTest, ColumnsShareAWideWindowAndKeepTheirCaptions) {
  w->resize(1800, 900);
  w->ShowTab(kTabCatalog);
  // Lets the pending resize and layout events run; before that the section sizes would be those of
  // the old width.
  QApplication::processEvents();
  TFileListView* list = w->FileList(kTabCatalog);
  QHeaderView* h = list->header();
  int sum = 0;
  int widest = 0;
  for (int c = 0; c < h->count(); ++c) {
    if (h->isSectionHidden(c)) {
      continue;
    }
    sum += h->sectionSize(c);
    widest = std::max(widest, h->sectionSize(c));
    // Caption and sort arrow fit ("Bitrate", not "3itrate").
    EXPECT_GE(h->sectionSize(c), list->MinimumColumnWidth(c, 0)) << c;
  }
  ASSERT_GT(list->viewport()->width(), 1000);
  EXPECT_EQ(sum, list->viewport()->width());
  // With 1200 pixels to share, for example, every column has to stay below 300.
  EXPECT_LT(widest, sum / 4);  // no column takes the rest
  // A column the user sized stays as it is.
  h->resizeSection(kColTitle, 300);
  w->resize(1500, 900);
  QApplication::processEvents();
  // The narrower window has to take its space from the other columns, as this one now has a width
  // set by hand.
  EXPECT_EQ(h->sectionSize(kColTitle), 300);
}

TEST_F(FindersTest, TabsAreLockedWhileAFinderRuns) {
  w->ShowTab(kTabDuplicates);
  bool sawBusy = false;
  // Busy while the worker runs: the tab cannot change.
  for (int i = 0; i < 20 && !sawBusy; ++i) {
    QSignalSpy done(dups, &TDupForm::Finished);
    dups->Start();
    if (dups->Running()) {
      sawBusy = true;
      EXPECT_FALSE(dups->StartButton()->isEnabled());
      w->ShowTab(kTabCatalog);
      EXPECT_EQ(w->ActiveTab(), kTabDuplicates);
    }
    // Each round waits for its own search, so the next Start never meets a running one and the tab
    // is free again after the loop.
    ASSERT_TRUE(done.count() > 0 || done.wait(10000));
  }
  EXPECT_TRUE(sawBusy);
  w->ShowTab(kTabCatalog);
  EXPECT_EQ(w->ActiveTab(), kTabCatalog);
}

TEST_F(FindersTest, DuplicatesGroupsAndCancel) {
  w->ShowTab(kTabDuplicates);
  // Clears the other criteria so that the title alone decides, whatever the form starts with. y1
  // and y2 have different names, so a ticked file name would part them.
  for (auto c : {browse::kDupSize, browse::kDupFileName, browse::kDupArtist, browse::kDupAlbum,
                 browse::kDupComment, browse::kDupDateModified, browse::kDupBitrate}) {
    dups->CriterionBox(c)->setChecked(false);
  }
  dups->CriterionBox(browse::kDupTitle)->setChecked(true);
  // Without case, "Yesterday" and "YESTERDAY" are the same title.
  dups->CaseBox()->setChecked(false);
  RunAndWait(dups);
  EXPECT_EQ(Names(w->ListModel(kTabDuplicates)),
            (QStringList{QStringLiteral("y1"), QStringLiteral("y2")}));
  EXPECT_FALSE(Storage().DupFormOptions[0]);  // saved as ticked
  EXPECT_TRUE(Storage().DupFormOptions[3]);
  EXPECT_FALSE(Storage().DupFormOptions[1]);
  // Size alone: two groups, each together.
  dups->CriterionBox(browse::kDupTitle)->setChecked(false);
  dups->CriterionBox(browse::kDupSize)->setChecked(true);
  RunAndWait(dups);
  // bee1 and other form the group of size 500, y1 and y2 that of size 700. bee2 has no partner and
  // is left out.
  EXPECT_EQ(Names(w->ListModel(kTabDuplicates)).size(), 4);
  // Cancelled: the list is left empty and Start comes back.
  QSignalSpy done(dups, &TDupForm::Finished);
  dups->Start();
  dups->Cancel();
  ASSERT_TRUE(done.count() > 0 || done.wait(10000));
  // The list held four rows from the search before, so an empty one shows that a cancelled search
  // does not leave old results behind.
  EXPECT_EQ(w->ListModel(kTabDuplicates)->rowCount(), 0);
  EXPECT_TRUE(dups->StartButton()->isEnabled());
}

TEST_F(FindersTest, FilterToolbarHidesAndDeselects) {
  w->ShowTab(kTabCatalog);
  TcatNode* shelfRoot = w->Catalog().Volumes[0]->RootFolder;
  w->SelectFolder(shelfRoot);
  TFileListView* list = w->FileList(kTabCatalog);
  TFileListModel* model = w->ListModel(kTabCatalog);
  ASSERT_EQ(model->rowCount(), 4);
  list->selectAll();
  EXPECT_EQ(list->Stats().Files, 4u);
  // "yes" is found in the titles of y1 and y2 only. Setting the text just starts the timer, so all
  // four rows are still visible on the next line.
  bar->TextBox()->setEditText(QStringLiteral("yes"));
  EXPECT_EQ(Names(model, list).size(), 4);  // not before the timer
  QTRY_COMPARE_WITH_TIMEOUT(Names(model, list).size(), 2, 3000);
  EXPECT_TRUE(bar->FilterTextAction()->isChecked());
  // The selection has to shrink with the filter, or the statistics would go on counting files the
  // user cannot see.
  EXPECT_EQ(list->Stats().Files, 2u);  // hidden rows were deselected
  bar->FilterTextAction()->trigger();  // off
  EXPECT_EQ(Names(model, list).size(), 4);
  // Hide unavailable: the missing volume's tree row and its rows go.
  bar->VolumePresent = [this](const TSubCatalog& v) { return &v != gone; };
  bar->HideUnavailableAction()->trigger();
  const QModelIndex goneRow = w->FolderModel()->IndexOf(gone->RootFolder);
  // A volume is a top-level row of the tree, hence the empty parent index.
  EXPECT_TRUE(w->FolderTree()->isRowHidden(goneRow.row(), QModelIndex()));
  w->ShowTab(kTabGroups);
  w->ShowTab(kTabSearch);
  search->TextBox()->setEditText(QStringLiteral("bee"));
  // These results arrive while the availability filter is on and must be filtered as they are
  // filled in. The search finds both bee files, but bee2 lies on gone.
  RunAndWait(search);
  EXPECT_EQ(Names(w->ListModel(kTabSearch), w->FileList(kTabSearch)),
            QStringList{QStringLiteral("bee1")});
  bar->HideUnavailableAction()->trigger();
  EXPECT_EQ(Names(w->ListModel(kTabSearch), w->FileList(kTabSearch)).size(), 2);
  w->ShowTab(kTabCatalog);
  // The option was switched off while the Search tab was in front, and the tree of the Catalog tab
  // has to follow all the same.
  EXPECT_FALSE(w->FolderTree()->isRowHidden(goneRow.row(), QModelIndex()));
}

TEST_F(FindersTest, OpeningAFolderSwitchesTheTextFilterOff) {
  w->ShowTab(kTabCatalog);
  w->SelectFolder(w->Catalog().Volumes[0]->RootFolder);
  bar->Filter().TextChanged("other");
  // Calls the filter directly, which spares the test the wait for the real timer.
  bar->Filter().TimerFired();
  EXPECT_EQ(Names(w->ListModel(kTabCatalog), w->FileList(kTabCatalog)),
            QStringList{QStringLiteral("other")});
  // bee2 does not contain "other", so it would be hidden if the text filter stayed on for the new
  // folder.
  w->SelectFolder(gone->RootFolder);
  EXPECT_FALSE(bar->FilterTextAction()->isChecked());
  EXPECT_EQ(Names(w->ListModel(kTabCatalog), w->FileList(kTabCatalog)),
            QStringList{QStringLiteral("bee2")});
}

TEST_F(FindersTest, HidingTheBarShowsEverythingAgain) {
  w->ShowTab(kTabCatalog);
  w->SelectFolder(w->Catalog().Volumes[0]->RootFolder);
  bar->VolumePresent = [](const TSubCatalog&) { return false; };
  bar->HideUnavailableAction()->trigger();
  bar->TextBox()->setEditText(QStringLiteral("y"));
  // Return is what puts the text into the stored history. "y" matches y1 and y2, yet the list
  // stays empty because no volume counts as present: a row must pass both filters.
  QTest::keyClick(bar->TextBox()->lineEdit(), Qt::Key_Return);
  EXPECT_EQ(Storage().FilterString, QStringList{QStringLiteral("y")});
  EXPECT_TRUE(Names(w->ListModel(kTabCatalog), w->FileList(kTabCatalog)).isEmpty());
  bar->hide();
  EXPECT_FALSE(bar->HideUnavailableAction()->isChecked());
  EXPECT_TRUE(bar->TextBox()->currentText().isEmpty());
  // The rows are allowed to come back a little later than the bar goes, so this polls for up to
  // three seconds.
  QTRY_COMPARE_WITH_TIMEOUT(Names(w->ListModel(kTabCatalog), w->FileList(kTabCatalog)).size(), 4,
                            3000);
}

TEST_F(FindersTest, ADiscThatComesBackShowsItsRows) {
  // The drive message below names the volume by this serial and drive type 3, so both must agree
  // with it.
  gone->SerialNumber = 77;
  w->ShowTab(kTabGroups);
  w->GroupTree()->setCurrentIndex(w->GroupModel()->index(0, 0));  // "All Files"
  ASSERT_EQ(w->ListModel(kTabGroups)->rowCount(), 5);
  bool present = false;
  // present is captured by reference, so the later change to true is seen without setting the
  // callback again.
  bar->VolumePresent = [&](const TSubCatalog& v) { return &v != gone || present; };
  bar->HideUnavailableAction()->trigger();
  EXPECT_EQ(Names(w->ListModel(kTabGroups), w->FileList(kTabGroups)).size(), 4);
  // Changed before the message is sent, so the callback and the message agree when the rows are
  // tested again.
  present = true;
  ASSERT_TRUE(w->OnDriveChanged);
  vol::TDriveChange change;
  change.Serial = 77;
  change.DriveType = 3;
  change.Present = true;
  w->OnDriveChanged(change);
  EXPECT_EQ(Names(w->ListModel(kTabGroups), w->FileList(kTabGroups)).size(), 5);
  bar->HideUnavailableAction()->trigger();
}

TEST_F(FindersTest, FilterBarFromTheViewMenuAndTheKeyboard) {
  // The View menu's item is the window's command; it shows, hides and follows the bar.
  QMenu* view = w->Menu(QStringLiteral("ViewMenu"));
  QAction* toggle = nullptr;
  // Looks the action up by object name, which does not change with the caption or the order of the
  // menu.
  for (QAction* a : view->actions()) {
    if (a->objectName() == QStringLiteral("aViewFilterBar")) {
      toggle = a;
    }
  }
  ASSERT_TRUE(toggle);
  EXPECT_EQ(toggle->text(), QStringLiteral("&Filter Bar"));
  EXPECT_TRUE(toggle->isCheckable());
  ASSERT_TRUE(bar->isVisible());
  EXPECT_TRUE(toggle->isChecked());
  toggle->trigger();
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(toggle->isChecked());
  toggle->trigger();
  EXPECT_TRUE(bar->isVisible());
  // This is the toolbar's built-in action, not the one in the View menu. The menu item has to
  // follow the bar itself, whichever way it is hidden.
  bar->toggleViewAction()->trigger();  // the toolbar area's own menu
  EXPECT_TRUE(bar->isHidden());
  EXPECT_FALSE(toggle->isChecked());

  // Ctrl+F brings the hidden bar back with the focus in its text box; Esc goes back to the list.
  w->activateWindow();
  // Focus can be checked only in an active window; without the wait, focusWidget() could still be
  // null.
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  w->ShowTab(kTabCatalog);
  w->FileList(kTabCatalog)->setFocus();
  QTest::keyClick(w->FileList(kTabCatalog), Qt::Key_F, Qt::ControlModifier);
  EXPECT_TRUE(bar->isVisible());
  EXPECT_TRUE(toggle->isChecked());
  // An editable combo box is the focus proxy of its line edit, so the combo box itself is reported
  // as focused.
  EXPECT_EQ(QApplication::focusWidget(), bar->TextBox());
  // The key goes where a real one goes: to the focused combo box.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(w->FileList(kTabCatalog)->hasFocus());

  // Tab from the text box reaches the bar's buttons; Space works them.
  bar->TextBox()->setFocus();
  // The order of this list is the expected tab order, one Tab press per button. The loop ends on
  // the Hide unavailable button, which the Space presses below then work.
  for (QAction* a : {bar->FilterTextAction(), bar->OptionsAction(), bar->HideUnavailableAction()}) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), bar->widgetForAction(a)) << qPrintable(a->objectName());
  }
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_TRUE(bar->HideUnavailableAction()->isChecked());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  // The second press switches the option off again, so a focused button works as a toggle from the
  // keyboard too.
  EXPECT_FALSE(bar->HideUnavailableAction()->isChecked());
}

TEST_F(FindersTest, AFinderTabWithNoResultsStartsInItsForm) {
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  w->ShowTab(kTabSearch);
  EXPECT_EQ(QApplication::focusWidget(), search->TextBox());
  // With no results the focus goes into the form: to the text box on the Search tab, and here to
  // the first option the test expects, the case check box.
  w->ShowTab(kTabDuplicates);
  EXPECT_EQ(QApplication::focusWidget(),
            dups->findChild<QCheckBox*>(QStringLiteral("ChbCaseSensitive")));
  // Once it has results, its list (or what had the focus there) gets it.
  search->TextBox()->setEditText(QStringLiteral("bee"));
  RunAndWait(search);
  ASSERT_GT(w->ListModel(kTabSearch)->rowCount(), 0);
  w->FileList(kTabSearch)->setFocus();
  // Leaving the tab and coming back makes ShowTab choose the focus anew, now with rows in the
  // list.
  w->ShowTab(kTabCatalog);
  w->ShowTab(kTabSearch);
  EXPECT_TRUE(w->FileList(kTabSearch)->hasFocus());
}

TEST_F(FindersTest, CategoryChoicesFollowTheCatalog) {
  auto* searchBox = search->findChild<QComboBox*>(QStringLiteral("CbCategory"));
  auto* dupBox = dups->findChild<QComboBox*>(QStringLiteral("CbCategory"));
  ASSERT_TRUE(searchBox && dupBox);
  const int before = searchBox->count();
  w->Catalog().Categories.push_back("Live");
  // Categories is a plain list that tells no one about a change, so the window must be told before
  // the boxes can follow.
  w->CategoriesChanged();
  for (QComboBox* box : {searchBox, dupBox}) {
    // before was read from the search box alone, so both forms have to offer the same number of
    // choices. A new category goes to the end and leaves the positions of the others as they were.
    EXPECT_EQ(box->count(), before + 1);
    EXPECT_EQ(box->itemText(box->count() - 1), QStringLiteral("Live"));
  }
}

}  // namespace
}  // namespace tb

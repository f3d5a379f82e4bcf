// The tag editing commands in a real main window (offscreen): in-place editing of a File
// List cell, the "Editing value" dialog and a case operation, on a copy of a small volume.
#include "tags/ui/tagcommands.h"

#include <filesystem>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <gtest/gtest.h>

#include "app/commands.h"
#include "app/ui/tmainwindow.h"
#include "audio/fileinfo.h"
#include "browse/ui/filelistview.h"
#include "browse/ui/foldertreemodel.h"
#include "browse/ui/grouptreemodel.h"
#include "settings/ttbnstorage.h"
#include "tags/tagedit.h"

namespace tb {
namespace {

// Walks only the first-column rows directly under the parent and compares the shown text exactly.
// When no row matches it returns an invalid index, and passing that on as a parent would search
// the top level again, so chained lookups depend on each step having found its row.
QModelIndex Child(QAbstractItemModel* m, const QModelIndex& parent, const QString& text) {
  for (int r = 0; r < m->rowCount(parent); ++r) {
    QModelIndex i = m->index(r, 0, parent);
    if (i.data().toString() == text) {
      return i;
    }
  }
  return {};
}

// Runs `step` on the next modal dialog once it is shown.
void OnNextDialog(std::function<void(QDialog*)> step) {
  // The zero timer waits for an event loop, which starts when the command opens its modal dialog.
  // So the step has to be queued before the command is triggered, with no event processing in
  // between, and it has to close the dialog itself because Trigger returns only after that.
  QTimer::singleShot(0, [step] {
    auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(d, nullptr);
    step(d);
  });
}

// Gives each test its own copy of the music folder and its own settings file, so tests can rename
// files and rewrite tags freely. On entry to a test the catalog holds one volume, the folder
// Abba/Gold is current and its two files fill the list as rows 0 and 1.
class TagCommandsTest : public ::testing::Test {
 protected:
  // The order matters: the files and the settings path must exist before the window is built, and
  // the path override must be in place before the add command asks for a folder.
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    const std::string music = dir.filePath(QStringLiteral("music")).toStdString();
    std::filesystem::copy(std::string(TB_FIXTURES_DIR) + "/ui/music", music,
                          std::filesystem::copy_options::recursive);
    location.SettingsFile = dir.filePath(QStringLiteral("settings.ini"));
    w = std::make_unique<TMainWindow>(location);
    w->Settings().AutosaveAfterScan = false;
    w->Document().DocumentsFolder = dir.path();
    // Stands in for the folder choice of the add command. The path is captured by value because
    // the window keeps the callback after SetUp has returned.
    w->AddVolumePathsOverride = [music] {
      return std::optional<QStringList>(QStringList{QString::fromStdString(music + "/")});
    };
    w->show();
    w->RunStartUp();
    // The volume count is checked straight after this call, so the scan has to be finished when
    // the trigger returns.
    w->Action("aEditAddVolume")->trigger();
    ASSERT_EQ(w->Catalog().VolumeCount(), 1u);
    const QModelIndex root = w->FolderModel()->index(0, 0);
    const QModelIndex abba = Child(w->FolderModel(), root, QStringLiteral("Abba"));
    // Making the folder current is what fills the file list; the row count below proves that both
    // lookups found their rows.
    w->FolderTree()->setCurrentIndex(Child(w->FolderModel(), abba, QStringLiteral("Gold")));
    list = w->FileList(kTabCatalog);
    ASSERT_EQ(list->ListModel()->rowCount(), 2);
    // The rename command acts on the view that has the focus. The list gets it here, and tests for
    // the trees move it there themselves; processing events lets the focus change arrive first.
    QApplication::setActiveWindow(w.get());
    list->setFocus();
    QApplication::processEvents();
  }
  // Looks the row up in the model at each call, so it follows the current row order. Tests that
  // must stay with one file keep the returned pointer instead.
  TcatItem* FileAt(int row) { return list->ListModel()->RowAt(row).File(); }

  // Members are destroyed in reverse order, so the window goes before this folder and its files
  // are deleted.
  QTemporaryDir dir;
  TStorageLocation location;
  std::unique_ptr<TMainWindow> w;
  TFileListView* list = nullptr;
};

TEST_F(TagCommandsTest, RenameEditsTheFocusedCellInPlace) {
  TcatItem* f = FileAt(0);
  // The column of the current cell decides which field the editor opens on.
  list->setCurrentIndex(list->ListModel()->index(0, tags::kColumnTitle));
  ASSERT_TRUE(w->Commands().Trigger("aEditRenameEdit"));
  auto* editor = list->viewport()->findChild<QLineEdit*>(QStringLiteral("InPlaceEditor"));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text().toStdString(), std::string(f->Title()));
  editor->setText(QStringLiteral("Edited in place"));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(f->Title(), "Edited in place");
  EXPECT_FALSE(f->TagChanged);  // the volume is here: written at once
  // Reading the tags back from the file proves that the edit reached the disk and not just the
  // catalog item.
  audio::TTagInfo tags;
  audio::ReadTags(tags, f->FullPath());
  EXPECT_EQ(tags.V2Title, "Edited in place");
  EXPECT_TRUE(w->Catalog().Modified);

  // Esc leaves everything as it was.
  list->setFocus();
  // The current cell is still the title from the first half, so only the focus had to be given
  // back to the list.
  ASSERT_TRUE(w->Commands().Trigger("aEditRenameEdit"));
  editor = list->viewport()->findChild<QLineEdit*>(QStringLiteral("InPlaceEditor"));
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("never"));
  QTest::keyClick(editor, Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_EQ(f->Title(), "Edited in place");
}

TEST_F(TagCommandsTest, EditingValueSetsTheColumnOfEverySelectedRow) {
  list->selectAll();
  // NoUpdate moves the current cell to the album column without touching the selection. The
  // current cell names the field and the selection names the rows; a plain setCurrentIndex on the
  // view would reduce the selection to one row.
  list->selectionModel()->setCurrentIndex(list->ListModel()->index(1, tags::kColumnAlbum),
                                          QItemSelectionModel::NoUpdate);
  OnNextDialog([](QDialog* d) {
    auto* edit = d->findChild<QLineEdit*>(QStringLiteral("EdtValue"));
    ASSERT_NE(edit, nullptr);
    edit->setText(QStringLiteral("One Album"));
    d->accept();
  });
  ASSERT_TRUE(w->Commands().Trigger("aEditMassRenameEdit"));
  EXPECT_EQ(FileAt(0)->Album(), "One Album");
  EXPECT_EQ(FileAt(1)->Album(), "One Album");
}

TEST_F(TagCommandsTest, ANewCategoryReachesTheFindersAndTheListeners) {
  // Counts over all rounds and is not reset, so the expected numbers in the table below are
  // running totals.
  int told = 0;
  w->AddCategoriesChangedListener([&told] { ++told; });
  // Uses EXPECT because ASSERT cannot be used in a lambda that returns a value; the null test in
  // the return then keeps a missing box from being dereferenced.
  auto offered = [this](QWidget* form) {
    auto* box = form->findChild<QComboBox*>(QStringLiteral("CbCategory"));
    EXPECT_NE(box, nullptr);
    return box != nullptr && box->findText(QStringLiteral("Road Songs")) >= 0;
  };
  QWidget* search = w->findChild<QWidget*>(QStringLiteral("SearchForm"));
  QWidget* dups = w->findChild<QWidget*>(QStringLiteral("DupForm"));
  ASSERT_NE(search, nullptr);
  ASSERT_NE(dups, nullptr);
  EXPECT_FALSE(offered(search));

  // A known name (any case) adds nothing; a new one is added once and offered at once.
  const struct {
    // Traced: "none" matches the category already there, so the total stays 0; "Road Songs" is new
    // and makes it 1; "ROAD SONGS" matches the one just added, so it stays 1.
    const char* Typed;
    int Told;
  } cases[] = {{"none", 0}, {"Road Songs", 1}, {"ROAD SONGS", 1}};
  for (const auto& c : cases) {
    list->setFocus();
    list->setCurrentIndex(list->ListModel()->index(0, tags::kColumnCategory));
    ASSERT_TRUE(w->Commands().Trigger("aEditRenameEdit"));
    auto* editor = list->viewport()->findChild<QLineEdit*>(QStringLiteral("InPlaceEditor"));
    ASSERT_NE(editor, nullptr);
    editor->setText(QString::fromLatin1(c.Typed));
    QTest::keyClick(editor, Qt::Key_Return);
    QApplication::processEvents();
    // processEvents does not run these deferred deletions, so they are flushed by hand. Otherwise
    // the next round could find the old editor, which has the same object name.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the editor goes
    EXPECT_EQ(told, c.Told) << c.Typed;
  }
  // The category present from the start plus one new one. A file stores its category as a position
  // in this list, as the next check uses it.
  EXPECT_EQ(w->Catalog().Categories.size(), 2u);
  EXPECT_EQ(w->Catalog().Categories[FileAt(0)->Category], "Road Songs");
  EXPECT_TRUE(offered(search));
  EXPECT_TRUE(offered(dups));
}

TEST_F(TagCommandsTest, CapitalizeThroughTheFieldsDialog) {
  FileAt(0)->SetTitle("dancing QUEEN");
  FileAt(1)->SetTitle("abc");
  // One flag for each field, in a fixed order: the second is the title, and the paste test uses
  // the third for the artist.
  w->Settings().ApplyToFields = {false, true, false, false, false, false, false, false};
  OnNextDialog([](QDialog* d) {
    auto* only = d->findChild<QCheckBox*>(QStringLiteral("ChbSelectionOnly"));
    ASSERT_NE(only, nullptr);
    EXPECT_FALSE(only->isEnabled());  // nothing selected: every visible row
    d->accept();
  });
  // The queued step has not run yet, as no event loop has turned since, so the dialog still opens
  // on an empty selection.
  list->clearSelection();
  ASSERT_TRUE(w->Commands().Trigger("aEECapitalize"));
  // Capitalizing also lowers the remaining letters: "QUEEN" becomes "Queen".
  EXPECT_EQ(FileAt(0)->Title(), "Dancing Queen");
  EXPECT_EQ(FileAt(1)->Title(), "Abc");
}

TEST_F(TagCommandsTest, FolderTreeRowsRenameFoldersOnDiskAndVolumesInTheCatalog) {
  const QModelIndex root = w->FolderModel()->index(0, 0);
  const QModelIndex abba = Child(w->FolderModel(), root, QStringLiteral("Abba"));
  TcatNode* folder = TFolderTreeModel::NodeAt(abba);
  // Taken before the rename and used as a prefix for both the old and the new name, so it has to
  // end with a separator.
  const std::string parent = folder->Parent->FullPath();
  w->FolderTree()->setCurrentIndex(abba);
  w->FolderTree()->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(w->Commands().Trigger("aEditRenameEdit"));
  auto* editor =
      w->FolderTree()->viewport()->findChild<QLineEdit*>(QStringLiteral("InPlaceEditor"));
  ASSERT_NE(editor, nullptr);
  // Outer blanks and trailing dots are dropped before the folder is renamed, which leaves "ABBA
  // Gold".
  editor->setText(QStringLiteral(" ABBA Gold.. "));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(folder->Name(), "ABBA Gold");
  EXPECT_TRUE(std::filesystem::is_directory(parent + "ABBA Gold"));
  EXPECT_FALSE(std::filesystem::exists(parent + "Abba"));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the closed editor

  // The volume's row: a catalog name only.
  TSubCatalog* volume = folder->Volume;
  // A volume is shown in the tree by its root folder's row, but an edit there goes to the volume's
  // own name.
  w->FolderTree()->setCurrentIndex(w->FolderModel()->IndexOf(volume->RootFolder));
  w->FolderTree()->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(w->Commands().Trigger("aEditRenameEdit"));
  editor = w->FolderTree()->viewport()->findChild<QLineEdit*>(QStringLiteral("InPlaceEditor"));
  ASSERT_NE(editor, nullptr);
  editor->setText(QStringLiteral("Shelf 7"));
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(volume->Name, "Shelf 7");
}

TEST_F(TagCommandsTest, CopyAndPasteRowsThroughTheClipboard) {
  // Two different artists make it visible which record ends up on which row.
  FileAt(0)->SetArtist("First");
  FileAt(1)->SetArtist("Second");
  list->selectAll();
  ASSERT_TRUE(w->Commands().Trigger("aEECopy"));
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  ASSERT_NE(mime, nullptr);
  // The copy offers the rows in the program's own format for pasting back and as plain text with
  // CR LF line ends for other programs.
  EXPECT_TRUE(mime->hasFormat(QStringLiteral("application/x-tunebinder-rows")));
  EXPECT_TRUE(mime->text().contains(QStringLiteral("\r\n")));
  // Paste the records back in the other order: Artist only.
  list->selectionModel()->clearSelection();
  // Selects only row 1 while the clipboard holds two records. The first record, "First", goes onto
  // that row, the second has no row left, and row 0 keeps its value.
  list->selectionModel()->select(list->ListModel()->index(1, 0),
                                 QItemSelectionModel::Select | QItemSelectionModel::Rows);
  w->Settings().ApplyToFields = {false, false, true, false, false, false, false, false};
  OnNextDialog([](QDialog* d) { d->accept(); });
  ASSERT_TRUE(w->Commands().Trigger("aEEPaste"));
  EXPECT_EQ(FileAt(1)->Artist(), "First");  // the first record onto the one selected row
  EXPECT_EQ(FileAt(0)->Artist(), "First");
}

TEST_F(TagCommandsTest, RenamingAGroupValueRetagsItsFiles) {
  w->ShowTab(kTabGroups);
  QTreeView* tree = w->GroupTree();
  TGroupTreeModel* model = w->GroupModel();
  const QModelIndex artists = model->GroupIndex(TGroup::Artists);
  tree->expand(artists);
  QApplication::processEvents();
  ASSERT_GT(model->rowCount(artists), 0);
  const QModelIndex child = model->index(0, 0, artists);
  // Copied rather than kept as a pointer, because the rename rebuilds the group and the model's
  // own string may not outlive that.
  const std::string old = *model->ValueOf(child);
  tree->setCurrentIndex(child);
  QApplication::processEvents();
  TFileListModel* groupList = w->ListModel(kTabGroups);
  const int count = groupList->rowCount();
  ASSERT_GT(count, 0);
  // The items are collected before the rename, while the list still shows the old value;
  // afterwards each one is checked through its pointer.
  std::vector<TcatItem*> files;
  for (int r = 0; r < count; ++r) {
    files.push_back(groupList->RowAt(r).File());
  }
  tree->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(w->Commands().Trigger("aEditRenameEdit"));
  auto* editor = tree->viewport()->findChild<QLineEdit*>(QStringLiteral("InPlaceEditor"));
  ASSERT_NE(editor, nullptr);
  EXPECT_EQ(editor->text().toStdString(), old);
  editor->setText(QStringLiteral("Renamed Artist"));
  QTest::keyClick(editor, Qt::Key_Return);
  QApplication::processEvents();
  for (TcatItem* f : files) {
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->Artist(), "Renamed Artist");
  }
  // The rebuilt group shows the new value, focused.
  const std::string* focused = model->ValueOf(tree->currentIndex());
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(*focused, "Renamed Artist");
}

TEST_F(TagCommandsTest, RowsDroppedOnAGroupValueTakeIt) {
  TcatItem* f = FileAt(0);
  list->setCurrentIndex(list->ListModel()->index(0, 0));
  list->selectionModel()->select(list->ListModel()->index(0, 0),
                                 QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  // A copy, since the item's artist is about to change.
  const std::string before(f->Artist());
  w->ShowTab(kTabGroups);
  QTreeView* tree = w->GroupTree();
  TGroupTreeModel* model = w->GroupModel();
  const QModelIndex artists = model->GroupIndex(TGroup::Artists);
  tree->expand(artists);
  QApplication::processEvents();
  QModelIndex other;
  // Stops at the first artist that differs from the file's own, so the drop is a real change. The
  // music folder must therefore hold at least two artists.
  for (int r = 0; r < model->rowCount(artists) && !other.isValid(); ++r) {
    const QModelIndex i = model->index(r, 0, artists);
    if (*model->ValueOf(i) != before) {
      other = i;
    }
  }
  ASSERT_TRUE(other.isValid());
  const std::string value = *model->ValueOf(other);
  // Taken after the group was expanded, because a row under a collapsed parent has no visible
  // rectangle.
  const QPoint onValue = tree->visualRect(other).center();

  // Refused: a group row, a drag from elsewhere. Cancel in the menu changes nothing.
  EXPECT_FALSE(DropOnGroupTree(*w, list, tree->visualRect(artists).center(), [] { return true; }));
  EXPECT_FALSE(DropOnGroupTree(*w, nullptr, onValue, [] { return true; }));
  // True although nothing changes: the result says that the drop was taken by a valid row, not
  // that tags were edited.
  EXPECT_TRUE(DropOnGroupTree(*w, list, onValue, [] { return false; }));
  EXPECT_EQ(f->Artist(), before);
  // Change: the selected row takes the value, in the catalog and in the file.
  EXPECT_TRUE(DropOnGroupTree(*w, list, onValue, [] { return true; }));
  EXPECT_EQ(f->Artist(), value);
  audio::TTagInfo tags;
  audio::ReadTags(tags, f->FullPath());
  EXPECT_EQ(tags.V2Artist, value);
  // Comparing with the first file's old artist works because both files start with the same one.
  EXPECT_EQ(FileAt(1)->Artist(), before);  // not selected
}

TEST_F(TagCommandsTest, F1InTheTagEditorOpensItsGuidePage) {
  list->setCurrentIndex(list->ListModel()->index(0, 0));
  QString shown;
  bool usable = false;
  // Capturing by reference works because the step runs inside Trigger, while both variables are
  // still alive. They carry the findings out, to be checked after the editor has closed.
  OnNextDialog([&shown, &usable](QDialog* d) {
    ASSERT_NE(d->focusWidget(), nullptr);
    // The key goes to the focused control and not to the dialog, as it would when a user is typing
    // in a field.
    QTest::keyClick(d->focusWidget(), Qt::Key_F1);
    auto* help = d->findChild<QDialog*>(QStringLiteral("HelpWindow"));
    if (help != nullptr) {
      shown = help->findChild<QTextBrowser*>()->source().fileName();
      // Under the editor, so the modal editor does not block it.
      usable = help->isVisible() && help->parentWidget() == d;
      help->close();
    }
    // Runs whether or not the help window was found, since otherwise the editor would stay open
    // and Trigger would not return.
    d->reject();
  });
  ASSERT_TRUE(w->Commands().Trigger("aEditIDEdit"));
  EXPECT_EQ(shown.toStdString(), "tags.html");
  EXPECT_TRUE(usable);
}

}  // namespace
}  // namespace tb

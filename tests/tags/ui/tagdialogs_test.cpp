// The tag editing windows offscreen: the tags editor in both modes, and the batch dialogs.
// With TB_TAGS_SHOTS set to a folder, each window is also saved there as a PNG.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <gtest/gtest.h>

#include "core/tcatalog.h"
#include "settings/ttbnstorage.h"
#include "tags/ui/batchdialogs.h"
#include "tags/ui/tageditdialog.h"

namespace tb {
namespace {

// Does nothing when the variable is unset, so normal runs do not show the window. The events are
// processed before the grab so that the layout has settled.
void Shot(QWidget& w, const char* name) {
  const QString dir = qEnvironmentVariable("TB_TAGS_SHOTS");
  if (!dir.isEmpty()) {
    w.show();
    QApplication::processEvents();
    w.grab().save(dir + QStringLiteral("/") + QString::fromLatin1(name) + QStringLiteral(".png"));
  }
}

template <typename T>
T* Child(QWidget& w, const char* name) {
  // A missing widget is reported by name and null is returned. ASSERT_NE cannot be used here
  // because it returns without a value, so callers that use the result at once depend on the name
  // being right.
  T* c = w.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(c, nullptr) << name;
  return c;
}

class TagDialogsTest : public ::testing::Test {
 protected:
  // Builds two items in the catalog alone, with no files behind them. Their titles "A" and "B"
  // differ and both have artist "X", which gives the multi-file test one differing and one common
  // field.
  void SetUp() override {
    auto v = std::make_unique<TSubCatalog>();
    v->Name = "Shelf";
    v->RootPath = "/nonexistent-tags-test/";
    Volume = Catalog.AddVolume(std::move(v));
    for (const char* t : {"A", "B"}) {
      auto f = std::make_unique<TcatItem>();
      f->SetFileName(std::string(t) + ".mp3");
      f->SetTitle(t);
      f->SetArtist("X");
      f->UpdateHasTag();
      Files.push_back(Volume->RootFolder->AddFile(std::move(f)));
    }
  }
  TCatalog Catalog;
  TSubCatalog* Volume = nullptr;
  // The items belong to the volume's root folder; these pointers are valid as long as Catalog
  // lives.
  std::vector<TcatItem*> Files;
  // Keeps the settings in memory, so a test neither reads nor changes the settings of the person
  // running it.
  static TStorageLocation InMemory() {
    TStorageLocation l;
    l.InMemory = true;
    return l;
  }
  TtbnStorage Settings{InMemory()};
};

TEST_F(TagDialogsTest, EditorMultiFileModeShowsCommonValuesAndSavesTheChangedField) {
  Settings.ID3SaveImmToDisk = true;  // the volume is missing: unticked without a message
  TTagEditDialog d(Files, &Settings, [](TSubCatalog*) { return false; });
  EXPECT_FALSE(Child<QCheckBox>(d, "ChbSaveImmediately")->isChecked());
  EXPECT_EQ(Child<QComboBox>(d, "CbGenre")->count(), 149);
  EXPECT_EQ(Child<QLineEdit>(d, "EdtYear")->maxLength(), 4);
  EXPECT_EQ(Child<QLineEdit>(d, "EdtTrack")->maxLength(), 3);
  Shot(d, "editor-single");
  Child<QCheckBox>(d, "ChbApplyAll")->setChecked(true);
  EXPECT_EQ(Child<QLineEdit>(d, "EdtFileName")->text(), QStringLiteral("2 Files"));
  EXPECT_EQ(Child<QLineEdit>(d, "EdtTitle")->text(), QString());
  auto* artist = Child<QLineEdit>(d, "EdtArtist");
  EXPECT_EQ(artist->text(), QStringLiteral("X"));
  // With all files edited together there is no current file to move from, so navigation is off.
  EXPECT_FALSE(Child<QPushButton>(d, "BtnNext")->isEnabled());
  EXPECT_FALSE(Child<QPushButton>(d, "BtnSave")->isEnabled());
  artist->setFocus();
  // Selecting the old text makes the typed "Y" replace it; otherwise the result could be "XY" or
  // "YX". Key strokes also make the field emit textEdited, which setText does not.
  artist->selectAll();
  QTest::keyClicks(artist, QStringLiteral("Y"));
  EXPECT_TRUE(Child<QPushButton>(d, "BtnSave")->isEnabled());
  // The dialog itself may not be shown, and then isVisible would be false for each child.
  // isVisibleTo asks whether the mark would appear if the dialog did. Mark1 goes with the artist
  // and Mark0 with the title, which was not touched.
  EXPECT_TRUE(Child<QLabel>(d, "Mark1")->isVisibleTo(&d));
  EXPECT_FALSE(Child<QLabel>(d, "Mark0")->isVisibleTo(&d));
  Shot(d, "editor-multi");
  QTest::mouseClick(Child<QPushButton>(d, "BtnSave"), Qt::LeftButton);
  EXPECT_EQ(Files[0]->Title(), "A");
  EXPECT_EQ(Files[1]->Title(), "B");
  EXPECT_EQ(Files[0]->Artist(), "Y");
  EXPECT_EQ(Files[1]->Artist(), "Y");
  EXPECT_TRUE(Files[1]->TagChanged);
  EXPECT_FALSE(Child<QCheckBox>(d, "ChbApplyAll")->isChecked());
  EXPECT_TRUE(d.SavedSomething());
}

TEST_F(TagDialogsTest, EditorKeysNavigateAndAutosave) {
  Settings.IDFormAutosaveOnNavigate = true;
  TTagEditDialog d(Files, &Settings, {});
  auto* title = Child<QLineEdit>(d, "EdtTitle");
  EXPECT_EQ(title->text(), QStringLiteral("A"));
  title->setFocus();
  title->selectAll();
  QTest::keyClicks(title, QStringLiteral("New"));
  // A line edit has its own use for Ctrl+Right, moving by a word, so the dialog has to take the
  // key before the field does.
  QTest::keyClick(title, Qt::Key_Right, Qt::ControlModifier);  // next, saving first
  // The same widget is filled again with the next file's title, so the pointer stays usable
  // through the whole test.
  EXPECT_EQ(title->text(), QStringLiteral("B"));
  EXPECT_EQ(Files[0]->Title(), "New");
  EXPECT_EQ(Child<QLabel>(d, "LblCounter")->text(), QStringLiteral("2 / 2"));
  QTest::keyClick(title, Qt::Key_Left, Qt::ControlModifier | Qt::ShiftModifier);  // first
  // Coming back shows "New", which confirms that moving on stored the edit in the first item.
  EXPECT_EQ(title->text(), QStringLiteral("New"));
  // From inside the genre box as well.
  QLineEdit* genre = Child<QComboBox>(d, "CbGenre")->lineEdit();
  // The key goes to the line edit inside the combo box, a separate widget that receives the keys
  // typed there.
  QTest::keyClick(genre, Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);  // last
  EXPECT_EQ(title->text(), QStringLiteral("B"));
  QTest::keyClick(genre, Qt::Key_Left, Qt::ControlModifier);  // previous
  EXPECT_EQ(title->text(), QStringLiteral("New"));
  // Remove Tag empties everything and disables itself until something is typed.
  QTest::mouseClick(Child<QPushButton>(d, "BtnRemoveTag"), Qt::LeftButton);
  EXPECT_EQ(title->text(), QString());
  EXPECT_FALSE(Child<QPushButton>(d, "BtnRemoveTag")->isEnabled());
  // Removing the tag is itself a change, so saving is possible although the title is now empty.
  EXPECT_TRUE(Child<QPushButton>(d, "BtnSave")->isEnabled());
  QTest::mouseClick(Child<QPushButton>(d, "BtnSave"), Qt::LeftButton);
  EXPECT_FALSE(Files[0]->HasTag);
  QTest::mouseClick(Child<QPushButton>(d, "BtnClose"), Qt::LeftButton);
  EXPECT_TRUE(Settings.IDFormAutosaveOnNavigate);
}

TEST_F(TagDialogsTest, AddNumbersPreviewAndTheTrackColumn) {
  // The three values are start, length and separator: 9 padded to two digits, followed by "-",
  // gives "09-text".
  TAddNumbersDialog d({9, 2, "-"}, false);
  EXPECT_EQ(d.Preview(), QStringLiteral("09-text"));
  Child<QSpinBox>(d, "EdtLength")->setValue(1);
  EXPECT_EQ(d.Preview(), QStringLiteral("9-text"));
  Child<QSpinBox>(d, "EdtStart")->setValue(12);
  // Length 1 keeps just the last digit, so start 12 is shown as "2".
  EXPECT_EQ(d.Preview(), QStringLiteral("2-text"));
  Shot(d, "add-numbers");
  TAddNumbersDialog track({1, 2, " "}, true);
  EXPECT_FALSE(Child<QSpinBox>(track, "EdtLength")->isVisibleTo(&track));
  // For the track column the length is hidden and the separator passed in, " ", is dropped, so
  // that the options carry an empty one.
  EXPECT_EQ(track.Options().Separator, "");
}

TEST_F(TagDialogsTest, FieldsDialog) {
  tags::TFieldSet none{};
  TFieldsDialog d(none, false);
  auto* list = Child<QListWidget>(d, "LstFields");
  EXPECT_EQ(list->count(), 9);
  auto* buttons = d.findChild<QDialogButtonBox*>();
  // No field is chosen yet, so the first button of the box stays disabled until the list has a
  // selection.
  EXPECT_FALSE(buttons->buttons().first()->isEnabled());
  EXPECT_FALSE(Child<QCheckBox>(d, "ChbSelectionOnly")->isEnabled());
  // Ctrl+A selects all nine rows at once, and Fields must then report true for each entry of the
  // set.
  QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
  EXPECT_TRUE(buttons->buttons().first()->isEnabled());
  const tags::TFieldSet all = d.Fields();
  EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](bool b) { return b; }));
  Shot(d, "fields");
}

TEST_F(TagDialogsTest, EditingValueReplaceAndSwap) {
  TEditValueDialog one(QStringLiteral("Ar&tist"), QStringLiteral("X"), false);
  EXPECT_EQ(Child<QLineEdit>(one, "EdtValue")->text(), QStringLiteral("X"));
  // The column caption carries a "&" that marks its shortcut letter. The sentence in the label has
  // to show "Artist" without it.
  EXPECT_NE(one.findChild<QLabel*>()->text().indexOf(QStringLiteral("of Artist for")), -1);
  Shot(one, "editing-value");
  // The last argument selects the multi-line editor, which has to keep the line break that a
  // single-line field could not show.
  TEditValueDialog multi(QStringLiteral("Comment"), QStringLiteral("a\nb"), true);
  EXPECT_EQ(Child<QPlainTextEdit>(multi, "MemValue")->toPlainText(), QStringLiteral("a\nb"));

  TReplaceDialog r(tags::kColumnArtist);
  EXPECT_EQ(r.Column(), tags::kColumnArtist);
  Child<QLineEdit>(r, "EdtFind")->setText(QStringLiteral("cat"));
  Child<QCheckBox>(r, "ChbWholeWords")->setChecked(true);
  EXPECT_EQ(r.Options().Find, "cat");
  EXPECT_TRUE(r.Options().WholeWords);
  Shot(r, "replace");

  // With -1 for both there is no remembered choice: the source is the column passed in and the
  // target is album.
  TSwapDialog fresh(tags::kColumnArtist, -1, -1);
  EXPECT_EQ(TSwapDialog::ColumnOfPosition(fresh.From()), tags::kColumnArtist);
  EXPECT_EQ(TSwapDialog::ColumnOfPosition(fresh.To()), tags::kColumnAlbum);
  // Remembered positions win over the column passed in. They are places in the dialog's list and
  // not column numbers, so ColumnOfPosition has to translate them: 6 is track and 0 is title.
  TSwapDialog remembered(tags::kColumnArtist, 6, 0);
  EXPECT_EQ(TSwapDialog::ColumnOfPosition(remembered.From()), tags::kColumnTrack);
  EXPECT_EQ(TSwapDialog::ColumnOfPosition(remembered.To()), tags::kColumnTitle);
  Shot(remembered, "swap");
}

}  // namespace
}  // namespace tb

// The File Renamer window on a real folder: rename and extract round trips, and an album
// from a local freedb copy applied to the records and the files.
#include "renamer/ui/renamerwindow.h"

#include <filesystem>
#include <fstream>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

#include "audio/fileinfo.h"
#include "core/tcatalog.h"
#include "renamer/discid.h"
#include "renamer/localfreedb.h"
#include "renamer/ui/freedbindexdialog.h"
#include "settings/ttbnstorage.h"
#include "tags/ui/batchdialogs.h"

namespace tb {
namespace {

namespace fs = std::filesystem;

class RenamerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    root = dir.path().toStdString() + "/vol/";
    TStorageLocation loc;
    loc.SettingsFile = dir.filePath(QStringLiteral("settings.ini"));
    settings = std::make_unique<TtbnStorage>(loc);
    auto v = std::make_unique<TSubCatalog>();
    v->Name = "Shelf";
    v->RootPath = root;
    v->MountPrefixLength = 1;
    v->DriveType = 3;
    volume = catalog.AddVolume(std::move(v));
    auto f = std::make_unique<TcatNode>();
    f->SetNameText("Music");
    music = volume->RootFolder->AddFolder(std::move(f));
    audio::InstallTagWriter(audio::TFileInfoOptions{});
  }
  void TearDown() override { SetTagWriter(nullptr); }

  // An MPEG file of 20 frames on disk and its record.
  TcatItem* File(const std::string& name, const std::string& title, const std::string& artist,
                 int track, uint32_t seconds = 10) {
    fs::create_directories(root + "Music");
    std::ofstream out(root + "Music/" + name, std::ios::binary);
    for (int i = 0; i < 20; ++i) {
      out << std::string("\xff\xfb\x90\x00", 4) << std::string(413, '\0');
    }
    out.close();
    auto item = std::make_unique<TcatItem>();
    item->SetFileName(name);
    item->FileType = 1;
    item->SetTitle(title);
    item->SetArtist(artist);
    item->Track = static_cast<uint8_t>(track);
    item->Duration = seconds;
    return music->AddFile(std::move(item));
  }

  std::unique_ptr<TRenamerWindow> Open(std::vector<TcatItem*> files, int page,
                                       bool populate = true) {
    TRenamerHost host;
    host.RefreshRow = [this](TcatItem*) { ++refreshed; };
    auto w = std::make_unique<TRenamerWindow>(catalog, *settings, files, page, host);
    if (populate) {
      w->Populate();
    }
    return w;
  }

  static void SelectAll(QTreeWidget* list) {
    list->clearSelection();
    for (int r = 0; r < list->topLevelItemCount(); ++r) {
      list->topLevelItem(r)->setSelected(true);
    }
  }

  QTemporaryDir dir;
  std::string root;
  std::unique_ptr<TtbnStorage> settings;
  TCatalog catalog;
  TSubCatalog* volume = nullptr;
  TcatNode* music = nullptr;
  int refreshed = 0;
};

TEST_F(RenamerWindowTest, RenameRoundTrip) {
  TcatItem* a = File("a.mp3", "Tide", "Blue Harbor", 7);
  TcatItem* b = File("b.mp3", "Stay", "Blue Harbor", 8);
  auto w = Open({a, b}, 0);
  QTreeWidget* list = w->List(TRenamerWindow::kPageRename);
  // Opened with a preview from the first template of the history.
  EXPECT_EQ(w->RenameTemplateBox()->currentText(), QStringLiteral("<TRACKNUM> - <TITLE>"));
  ASSERT_EQ(list->topLevelItemCount(), 2);
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("07 - Tide"));
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Test passed"));
  EXPECT_TRUE(w->ApplyButton(0)->isEnabled());

  // One name for both: both held back before Apply.
  w->RenameTemplateBox()->setCurrentText(QStringLiteral("<ARTIST>"));
  w->RenameTest();
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("The same file name exists"));
  EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("The same file name exists"));
  EXPECT_EQ(w->RenameTemplateBox()->itemText(0), QStringLiteral("<ARTIST>"));  // history

  // Typed into "After rename": a sub-folder is made.
  w->RenameTemplateBox()->setCurrentText(QStringLiteral("<TRACKNUM> - <TITLE>"));
  w->RenameTest();
  list->topLevelItem(1)->setText(1, QStringLiteral("Live\\Intro"));
  EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("Live/Intro"));
  w->RenameApply();
  EXPECT_TRUE(fs::exists(root + "Music/07 - Tide.mp3"));
  EXPECT_TRUE(fs::exists(root + "Music/Live/Intro.mp3"));
  EXPECT_FALSE(fs::exists(root + "Music/a.mp3"));
  EXPECT_EQ(a->FullPath(), root + "Music/07 - Tide.mp3");
  EXPECT_EQ(b->FullPath(), root + "Music/Live/Intro.mp3");
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Renamed"));
  EXPECT_TRUE(w->SomethingRenamed());
  EXPECT_TRUE(catalog.Modified);
  EXPECT_FALSE(w->ApplyButton(0)->isEnabled());
  // A Test after the rename starts from the new names: nothing left to do for a.
  w->RenameTest();
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("File already exists"));
}

TEST_F(RenamerWindowTest, ExtractRoundTrip) {
  TcatItem* a = File("Salt - Rain.mp3", "", "Old", 0);
  TcatItem* b = File("Pepper - Sun.mp3", "x", "", 0);
  auto w = Open({a, b}, 1);
  EXPECT_EQ(w->Pages()->currentIndex(), 1);
  QTreeWidget* list = w->List(TRenamerWindow::kPageExtract);
  w->ExtractTemplateBox()->setCurrentText(QStringLiteral("<ARTIST> - <TITLE>"));
  w->ExtractTest();
  // Only empty fields are filled by default.
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Old"));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Rain"));
  EXPECT_EQ(list->topLevelItem(1)->text(1), QStringLiteral("x"));
  EXPECT_EQ(list->topLevelItem(1)->text(8), QStringLiteral("Test passed"));
  // Auto columns: Filename, Title, Artist and Status only.
  EXPECT_FALSE(list->isColumnHidden(1));
  EXPECT_TRUE(list->isColumnHidden(3));
  // An edit in the list counts too.
  list->topLevelItem(1)->setText(6, QStringLiteral("3"));
  EXPECT_EQ(list->topLevelItem(1)->text(6), QStringLiteral("03"));
  w->ExtractApply();
  EXPECT_EQ(std::string(a->Title()), "Rain");
  EXPECT_EQ(std::string(a->Artist()), "Old");
  EXPECT_EQ(std::string(b->Artist()), "Pepper");
  EXPECT_EQ(b->Track, 3);
  EXPECT_EQ(list->topLevelItem(0)->text(8), QStringLiteral("Saved"));
  audio::TTagInfo tags;
  ASSERT_TRUE(audio::ReadTags(tags, root + "Music/Pepper - Sun.mp3"));
  EXPECT_EQ(tags.V2Artist, "Pepper");
  EXPECT_EQ(refreshed, 2);
  // An invalid template still extracts and says why on every row.
  w->ExtractTemplateBox()->setCurrentText(QStringLiteral("<ARTIST><TITLE>"));
  w->ExtractTest();
  EXPECT_EQ(list->topLevelItem(0)->text(8), QStringLiteral("No space between fields"));
  EXPECT_TRUE(w->ApplyButton(1)->isEnabled());
}

TEST_F(RenamerWindowTest, AlbumFromLocalFreedb) {
  TcatItem* a = File("01.mp3", "", "", 0, 185);
  TcatItem* b = File("02.mp3", "", "", 0, 242);
  const std::string id =
      renamer::DiscIdText(renamer::FreedbDiscId(renamer::TocFromDurations({185, 242})));
  const std::string db = dir.path().toStdString() + "/freedb";
  fs::create_directories(db + "/rock");
  std::ofstream(db + "/rock/" + id) << "DISCID=" << id
                                    << "\nDTITLE=Various / Mix\nDYEAR=2001\nDGENRE=Pop\n"
                                       "TTITLE0=Salt - Rain\nTTITLE1=Pepper - Sun\n";
  std::string error;
  ASSERT_TRUE(renamer::TLocalFreedb(db).BuildIndex({}, nullptr, &error)) << error;
  settings->FreedbLocalPath = QString::fromStdString(db);
  auto w = Open({a, b}, 2);
  EXPECT_EQ(w->AlbumList(2)->count(), 3);  // the hint
  w->FreedbTest(1);
  ASSERT_TRUE(w->WaitForLookup(10000));
  ASSERT_EQ(w->AlbumList(2)->count(), 1);
  EXPECT_EQ(w->AlbumList(2)->item(0)->text(), QStringLiteral("Various / Mix"));
  QTreeWidget* list = w->List(TRenamerWindow::kPageFreedb);
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Rain"));  // a compilation
  EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Salt"));
  EXPECT_EQ(list->topLevelItem(1)->text(6), QStringLiteral("02"));
  list->topLevelItem(0)->setText(4, QStringLiteral("1998"));  // an edit before Apply
  list->topLevelItem(0)->setText(6, QStringLiteral("5"));
  EXPECT_EQ(list->topLevelItem(0)->text(6), QStringLiteral("05"));
  w->ApplyButton(2)->click();
  EXPECT_EQ(std::string(a->Year()), "1998");
  EXPECT_EQ(a->Track, 5);
  EXPECT_EQ(std::string(b->Title()), "Sun");
  EXPECT_EQ(std::string(b->Artist()), "Pepper");
  EXPECT_EQ(std::string(b->Album()), "Mix");
  EXPECT_EQ(std::string(b->Year()), "2001");
  EXPECT_EQ(list->topLevelItem(1)->text(8), QStringLiteral("Saved"));
  // Sorting by a column after a search: the album list shows the hint again.
  list->header()->sectionClicked(1);
  EXPECT_EQ(w->AlbumList(2)->count(), 3);
  EXPECT_EQ(w->AlbumList(2)->item(2)->text(), QStringLiteral("then click Test"));
  // More than 100 files: nothing is searched.
  std::vector<TcatItem*> many(101, a);
  auto big = Open(many, 2);
  big->FreedbTest(1);
  EXPECT_FALSE(big->LookupRunning());
  EXPECT_EQ(big->AlbumList(2)->item(0)->text(), QStringLiteral("Too many files in the list"));
}

// Page 3 rows dragged onto each other: from the file name the files change places, from a
// tag column the track data.
TEST_F(RenamerWindowTest, WebRowsSwap) {
  TcatItem* a = File("a.mp3", "One", "X", 1);
  TcatItem* b = File("b.mp3", "Two", "Y", 2);
  auto w = Open({a, b}, 3);
  QTreeWidget* list = w->List(TRenamerWindow::kPageWeb);
  w->SwapWebRows(0, 1, false);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("a"));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Two"));
  w->SwapWebRows(0, 1, true);
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("b"));
  EXPECT_EQ(list->topLevelItem(0)->text(1), QStringLiteral("Two"));
  w->ApplyButton(3)->setEnabled(true);
  w->ApplyButton(3)->click();
  EXPECT_EQ(std::string(b->Title()), "Two");  // b's own data came back to it
  EXPECT_EQ(std::string(a->Title()), "One");
}

// The indexing window: the progress bar reaches its end; a folder without the check disc
// fails and keeps no index.
TEST_F(RenamerWindowTest, IndexingWindow) {
  const std::string db = dir.path().toStdString() + "/freedb";
  const std::string check = renamer::DiscIdText(renamer::FreedbDiscId(renamer::IndexCheckDisc()));
  fs::create_directories(db + "/misc");
  std::ofstream(db + "/misc/12345678") << "DISCID=12345678\nDTITLE=a / b\n";
  QString error;
  EXPECT_FALSE(IndexLocalFreedb(QString::fromStdString(db), nullptr, &error));
  EXPECT_TRUE(error.contains(QStringLiteral("check")));
  EXPECT_FALSE(fs::exists(db + "/cat.idx"));
  std::ofstream(db + "/misc/" + check) << "DISCID=" << check << "\nDTITLE=Check / Disc\n";
  TFreedbIndexDialog dialog(QString::fromStdString(db));
  EXPECT_EQ(dialog.exec(), QDialog::Accepted);
  EXPECT_EQ(dialog.Progress()->maximum(), 3);  // two files, plus one
  EXPECT_EQ(dialog.Progress()->value(), 2);
  EXPECT_TRUE(renamer::TLocalFreedb(db).Indexed());
}

// Pages 1 to 3: the popup's case conversion, Add numbers and one value for all selected rows
// reach the rows and, by Apply, the records.
TEST_F(RenamerWindowTest, TagPagesBatchEdits) {
  enum { kTitle = 1, kArtist = 2, kAlbum = 3, kTrack = 6 };
  for (int page : {1, 2, 3}) {
    SCOPED_TRACE(page);
    TcatItem* a = File("a" + std::to_string(page) + ".mp3", "the beatles (live)", "x", 4);
    TcatItem* b = File("b" + std::to_string(page) + ".mp3", "ac/dc", "y", 9);
    auto w = Open({a, b}, page);
    QTreeWidget* list = w->List(page);
    SelectAll(list);
    // The popup offers case conversions for Title, not for "#"; Add numbers for both.
    auto captions = [&](int column) {
      std::unique_ptr<QMenu> menu(w->TagPopup(page, column));
      QStringList l;
      for (QAction* act : menu->actions()) {
        if (!act->isSeparator()) {
          l << act->text();
        }
      }
      return l;
    };
    EXPECT_EQ(captions(kTitle).join(QLatin1Char('|')),
              QStringLiteral("&Mass Rename...|&Uppercase|&Lowercase|&Sentence|&Capitalize|"
                             "Add &numbers...|Remove &from list"));
    EXPECT_EQ(captions(kTrack).join(QLatin1Char('|')),
              QStringLiteral("&Mass Rename...|Add &numbers...|Remove &from list"));
    {
      std::unique_ptr<QMenu> menu(w->TagPopup(page, kTitle));
      for (QAction* act : menu->actions()) {
        if (act->text() == QStringLiteral("&Capitalize")) {
          act->trigger();
        }
      }
    }
    EXPECT_EQ(list->topLevelItem(0)->text(kTitle), QStringLiteral("The Beatles (Live)"));
    EXPECT_EQ(list->topLevelItem(1)->text(kTitle), QStringLiteral("Ac/Dc"));
    w->ConvertCase(page, kArtist, tags::TCaseOp::Upper);
    EXPECT_EQ(list->topLevelItem(1)->text(kArtist), QStringLiteral("Y"));
    w->AddNumbers(page, kTitle, tags::TNumberOptions{9, 2, "-"});
    EXPECT_EQ(list->topLevelItem(0)->text(kTitle), QStringLiteral("09-The Beatles (Live)"));
    EXPECT_EQ(list->topLevelItem(1)->text(kTitle), QStringLiteral("10-Ac/Dc"));
    w->AddNumbers(page, kTrack, tags::TNumberOptions{1, 5, " "});  // the number alone
    EXPECT_EQ(list->topLevelItem(0)->text(kTrack), QStringLiteral("01"));
    EXPECT_EQ(list->topLevelItem(1)->text(kTrack), QStringLiteral("02"));
    // Only the selected rows change.
    list->topLevelItem(0)->setSelected(false);
    w->MassEdit(page, kAlbum, QStringLiteral("Live"));
    EXPECT_EQ(list->topLevelItem(0)->text(kAlbum), QString());
    EXPECT_EQ(list->topLevelItem(1)->text(kAlbum), QStringLiteral("Live"));
    ASSERT_TRUE(w->ApplyButton(page)->isEnabled());
    w->ApplyButton(page)->click();
    EXPECT_EQ(std::string(a->Title()), "09-The Beatles (Live)");
    EXPECT_EQ(a->Track, 1);
    EXPECT_EQ(std::string(b->Artist()), "Y");
    EXPECT_EQ(b->Track, 2);
    EXPECT_EQ(std::string(b->Album()), "Live");
    EXPECT_EQ(std::string(a->Album()), "");
  }
}

// Shift+F2 and Shift+Enter with more than one row selected ask for one value of the focused
// column and give it to every selected row; with one row they do not ask.
TEST_F(RenamerWindowTest, MassRenameKeys) {
  struct Case {
    int page;
    Qt::Key key;
    int selected;
    bool asks;
  } cases[] = {{1, Qt::Key_F2, 2, true},
               {2, Qt::Key_Return, 2, true},
               {3, Qt::Key_Enter, 2, true},
               {1, Qt::Key_F2, 1, false}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(n);
    const std::string tag = std::to_string(n++);
    TcatItem* a = File("a" + tag + ".mp3", "One", "Same", 1);
    TcatItem* b = File("b" + tag + ".mp3", "Two", "Same", 2);
    auto w = Open({a, b}, c.page);
    QTreeWidget* list = w->List(c.page);
    list->setCurrentItem(list->topLevelItem(0), 2);
    list->clearSelection();
    for (int r = 0; r < c.selected; ++r) {
      list->topLevelItem(r)->setSelected(true);
    }
    QString shown;
    bool asked = false;
    QTimer::singleShot(0, [&] {
      if (auto* d = qobject_cast<TEditValueDialog*>(QApplication::activeModalWidget())) {
        asked = true;
        auto* edit = d->findChild<QLineEdit*>();
        shown = edit->text();
        edit->setText(QStringLiteral("Other"));
        d->accept();
      }
    });
    QTest::keyClick(list, c.key, Qt::ShiftModifier);
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, c.asks);
    if (c.asks) {
      EXPECT_EQ(shown, QStringLiteral("Same"));  // the rows agree
      EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Other"));
      EXPECT_EQ(list->topLevelItem(1)->text(2), QStringLiteral("Other"));
      EXPECT_TRUE(w->ApplyButton(c.page)->isEnabled());
    } else {
      EXPECT_EQ(list->topLevelItem(0)->text(2), QStringLiteral("Same"));
    }
  }
}

// Esc while the shown window fills its lists stops the filling without closing the window;
// the preview runs on the files read so far, and a later close still closes.
TEST_F(RenamerWindowTest, EscStopsFilling) {
  TcatItem* a = File("a.mp3", "Tide", "X", 1);
  auto w = Open(std::vector<TcatItem*>(50, a), 0, false);
  w->show();
  QCoreApplication::postEvent(w.get(),
                              new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
  w->Populate();
  EXPECT_TRUE(w->FillStopped());
  EXPECT_TRUE(w->isVisible());
  const int rows = w->List(0)->topLevelItemCount();
  EXPECT_GT(rows, 0);
  EXPECT_LT(rows, 50);
  for (int page = 1; page < 4; ++page) {
    EXPECT_EQ(w->List(page)->topLevelItemCount(), rows);
  }
  EXPECT_EQ(w->List(0)->topLevelItem(0)->text(1), QStringLiteral("01 - Tide"));
  w->close();
  EXPECT_FALSE(w->isVisible());
}

}  // namespace
}  // namespace tb

// The Playlists tab, the basket and the player toolbar in the main window: commands through
// the registry, drops as the views deliver them, a fake MPRIS player and a real mpv.
#undef QT_NO_CAST_FROM_ASCII  // plain ASCII literals in the tables below
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QSlider>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <gtest/gtest.h>

#include "../../ui/scriptedprompter.h"
#include "../fakempris.h"
#include "../privatebus.h"
#include "app/commands.h"
#include "app/ui/tmainwindow.h"
#include "browse/ui/filelistview.h"
#include "core/tcatalog.h"
#include "platform/qt/mpris.h"
#include "playlists/tplayercontrol.h"
#include "playlists/tplaylistfile.h"
#include "playlists/ui/playerbar.h"
#include "playlists/ui/playlistbasket.h"
#include "playlists/ui/playlistcommands.h"
#include "playlists/ui/playlisttab.h"
#include "settings/ttbnstorage.h"

namespace tb {
namespace {

namespace fs = std::filesystem;
using test::WaitFor;
using TDrop = TPlaylistTab::TDrop;
using TTarget = TPlaylistTab::TDropTarget;

QString MusicFolder() {
  return QStringLiteral(TB_FIXTURES_DIR) + QStringLiteral("/ui/music/");
}

class PlaylistUi : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    m_location.SettingsFile = m_dir.filePath("settings.ini");
  }
  void TearDown() override {
    if (m_window) {
      m_window->close();
      m_window.reset();
    }
  }
  void Open(const QString& folder = MusicFolder()) {
    m_window = std::make_unique<TMainWindow>(m_location);
    TMainWindow* w = m_window.get();
    w->Settings().AutosaveAfterScan = false;
    w->Document().DocumentsFolder = m_dir.path();
    w->AddVolumePathsOverride = [folder] {
      return std::optional<QStringList>(QStringList{folder});
    };
    w->show();
    w->RunStartUp();
    w->AddVolume();
    ASSERT_EQ(w->Catalog().Volumes.size(), 1u);
    m_tab = w->findChild<TPlaylistTab*>();
    if (m_tab == nullptr) {
      m_ui = InstallPlaylistCommands(*w);
    } else {
      m_ui = {m_tab, w->findChild<TPlBasketForm*>(), w->findChild<TPlayerBar*>(),
              w->findChild<TPlayerControl*>(), w->findChild<TMprisClient*>()};
    }
    m_tab = m_ui.Tab;
    m_tab->ChooseCopyMove = [this] { return m_copyMove; };
    QApplication::setActiveWindow(w);
  }
  TCommandRegistry& Commands() { return m_window->Commands(); }
  TcatNode* Root() { return m_window->Catalog().Volumes[0]->RootFolder; }
  TcatNode* Sub(TcatNode* parent, const std::string& name) {
    for (TcatNode* f : parent->Folders) {
      if (f->Name() == name) {
        return f;
      }
    }
    return nullptr;
  }
  // Focuses a File List with the rows of these records selected.
  void Select(int tab, std::initializer_list<TRowRef> refs) {
    m_window->ShowTab(tab);
    TFileListView* list = m_window->FileList(tab);
    list->setFocus();
    list->clearSelection();
    for (const TRowRef& r : refs) {
      const int row = list->ListModel()->FindRow(r);
      ASSERT_GE(row, 0);
      list->selectionModel()->select(list->model()->index(row, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    QApplication::processEvents();
  }
  void SelectRows(std::initializer_list<int> rows) {
    TFileListView* list = m_tab->List();
    list->clearSelection();
    for (int r : rows) {
      list->selectionModel()->select(list->model()->index(r, 0),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
  }
  QPoint TreeRow(int row) {
    return m_tab->Tree()->visualRect(m_tab->Tree()->model()->index(row, 0)).center();
  }
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& p : m_window->Catalog().Playlists) {
      out.push_back(p->Name);
    }
    return out;
  }
  // The files below a folder as a folder row stands for them (catalog order).
  static std::vector<std::string> FilesBelow(TcatNode* folder) {
    std::vector<TcatItem*> files;
    AppendFilesBelow(*folder, files);
    std::vector<std::string> out;
    for (const TcatItem* f : files) {
      out.emplace_back(f->FileName());
    }
    return out;
  }
  std::vector<std::string> RowNames() {
    std::vector<std::string> out;
    for (const TcatItem* f : m_tab->Book().Rows()) {
      out.emplace_back(f->FileName());
    }
    return out;
  }
  void Shot(QWidget* w, const char* name) {
    // Screenshots for a person to look at: TB_SCREENSHOT_DIR=/some/folder.
    const QByteArray dir = qgetenv("TB_SCREENSHOT_DIR");
    if (!dir.isEmpty()) {
      QApplication::processEvents();
      w->grab().save(QString::fromUtf8(dir) + "/" + name + ".png");
    }
  }

  QTemporaryDir m_dir;
  TStorageLocation m_location;
  test::TScriptedPrompter m_prompter;
  std::unique_ptr<TMainWindow> m_window;
  TPlaylistTab* m_tab = nullptr;
  TPlaylistUi m_ui;
  int m_copyMove = -1;
};

TEST_F(PlaylistUi, BuildPlaylistsWithCommandsAndDrops) {
  Open();
  TMainWindow* w = m_window.get();
  w->OpenFolderNode(Root());
  TcatNode* abba = Sub(Root(), "Abba");
  ASSERT_NE(abba, nullptr);

  // Add To Playlist with no playlist: "New Playlist" is made; a folder row is every file below.
  Select(kTabCatalog, {TRowRef(abba)});
  Commands().Update();
  EXPECT_TRUE(Commands().Action("aCmdAddToPlaylist")->isVisible());
  ASSERT_TRUE(Commands().Trigger("aCmdAddToPlaylist"));
  EXPECT_EQ(Names(), std::vector<std::string>{"New Playlist"});
  EXPECT_EQ(RowNames(),
            (std::vector<std::string>{"untagged.mp3", "01 Dancing Queen.mp3", "02 abc.mp3"}));
  EXPECT_TRUE(w->Catalog().PlaylistsModified);

  // New Playlist twice more: numbered names, the last one shown and renamed in place.
  w->ShowTab(kTabPlaylists);
  Commands().Update();
  EXPECT_FALSE(Commands().Action("aCmdAddToPlaylist")->isVisible());  // not on this tab
  ASSERT_TRUE(Commands().Trigger("aPlNew"));
  ASSERT_TRUE(Commands().Trigger("aPlNew"));
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"New Playlist", "New Playlist 2", "New Playlist 3"}));
  EXPECT_EQ(m_tab->Book().Shown(), 2);
  auto* editor =
      qobject_cast<QLineEdit*>(m_tab->Tree()->indexWidget(m_tab->Tree()->model()->index(2, 0)));
  ASSERT_NE(editor, nullptr);
  EXPECT_TRUE(editor->isVisible());
  editor->setText("Party");
  QTest::keyClick(editor, Qt::Key_Return);
  EXPECT_EQ(Names()[2], "Party");
  // An empty name keeps the old one.
  m_tab->Tree()->model()->setData(m_tab->Tree()->model()->index(2, 0), QString());
  EXPECT_EQ(Names()[2], "Party");

  // Show the first playlist; drag two of its rows onto "New Playlist 2": moved.
  m_tab->Tree()->setCurrentIndex(m_tab->Tree()->model()->index(0, 0));
  EXPECT_EQ(m_tab->List()->model()->rowCount(), 3);
  SelectRows({0, 2});
  const TDrop toSecond{m_tab->List(), nullptr, TreeRow(1), Qt::NoModifier, Qt::LeftButton};
  EXPECT_FALSE(m_tab->AcceptsDrop({m_tab->List(), nullptr, TreeRow(0), {}, {}}, TTarget::Tree));
  EXPECT_FALSE(m_tab->AcceptsDrop(toSecond, TTarget::Basket));
  ASSERT_TRUE(m_tab->Drop(toSecond, TTarget::Tree));
  EXPECT_EQ(RowNames(), std::vector<std::string>{"01 Dancing Queen.mp3"});
  EXPECT_EQ(w->Catalog().Playlists[1]->Items.size(), 2u);
  // Shift copies; the right button asks, and Cancel does nothing.
  SelectRows({0});
  ASSERT_TRUE(m_tab->Drop({m_tab->List(), nullptr, TreeRow(2), Qt::ShiftModifier, Qt::LeftButton},
                          TTarget::Tree));
  EXPECT_EQ(RowNames().size(), 1u);
  EXPECT_EQ(w->Catalog().Playlists[2]->Items.size(), 1u);
  SelectRows({0});
  m_copyMove = -1;
  EXPECT_FALSE(
      m_tab->Drop({m_tab->List(), nullptr, TreeRow(2), {}, Qt::RightButton}, TTarget::Tree));
  m_copyMove = 1;
  EXPECT_TRUE(
      m_tab->Drop({m_tab->List(), nullptr, TreeRow(2), {}, Qt::RightButton}, TTarget::Tree));
  EXPECT_TRUE(RowNames().empty());
  EXPECT_EQ(w->Catalog().Playlists[2]->Items.size(), 2u);

  // Rows of the Catalog list dropped on the Playlists list: before the row dropped on (top
  // half), after it (bottom half); moves inside the list keep the moved rows selected.
  m_tab->Tree()->setCurrentIndex(m_tab->Tree()->model()->index(1, 0));
  ASSERT_EQ(RowNames(), (std::vector<std::string>{"untagged.mp3", "02 abc.mp3"}));
  TcatNode* queen = Sub(Root(), "Queen");
  ASSERT_NE(queen, nullptr);
  w->ShowTab(kTabCatalog);
  Select(kTabCatalog, {TRowRef(queen)});
  w->ShowTab(kTabPlaylists);
  const QRect row1 = m_tab->List()->visualRect(m_tab->List()->model()->index(1, 0));
  ASSERT_TRUE(m_tab->Drop(
      {w->FileList(kTabCatalog), nullptr, row1.topLeft() + QPoint(2, 1), {}, {}}, TTarget::List));
  const std::vector<std::string> q = FilesBelow(queen);
  ASSERT_EQ(q.size(), 2u);
  EXPECT_EQ(RowNames(), (std::vector<std::string>{"untagged.mp3", q[0], q[1], "02 abc.mp3"}));
  SelectRows({0});
  const QRect last = m_tab->List()->visualRect(m_tab->List()->model()->index(3, 0));
  ASSERT_TRUE(m_tab->Drop({m_tab->List(), nullptr, last.bottomLeft() + QPoint(2, -1), {}, {}},
                          TTarget::List));
  EXPECT_EQ(RowNames(), (std::vector<std::string>{q[0], q[1], "02 abc.mp3", "untagged.mp3"}));
  EXPECT_EQ(m_tab->List()->selectionModel()->selectedRows().size(), 1);
  EXPECT_TRUE(m_tab->List()->selectionModel()->isRowSelected(3, {}));

  // Remove from playlist (Shift+Del) takes the selected rows; the change is marked.
  w->Catalog().PlaylistsModified = false;
  m_tab->List()->setFocus();
  SelectRows({1, 2});
  ASSERT_TRUE(Commands().Trigger("aPlRemoveFrom"));
  EXPECT_EQ(RowNames(), (std::vector<std::string>{q[0], "untagged.mp3"}));
  EXPECT_TRUE(w->Catalog().PlaylistsModified);

  // A header sort after "Yes" becomes the order; "No" leaves it.
  const std::vector<std::string> before = RowNames();
  std::vector<std::string> sorted = before;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::string> reversed(sorted.rbegin(), sorted.rend());
  w->Catalog().PlaylistsModified = false;
  m_prompter.Answers = {TPromptAnswer::No};
  m_tab->List()->SortBy(kColName);
  EXPECT_EQ(RowNames(), before);
  EXPECT_FALSE(w->Catalog().PlaylistsModified);
  m_prompter.Answers = {TPromptAnswer::Yes};
  m_tab->List()->SortBy(kColName);
  const std::vector<std::string> once = RowNames();
  EXPECT_TRUE(once == sorted || once == reversed);
  m_prompter.Answers = {TPromptAnswer::Yes};
  m_tab->List()->SortBy(kColName);  // the same column again: the other direction
  EXPECT_EQ(RowNames(), once == sorted ? reversed : sorted);
  EXPECT_TRUE(w->Catalog().PlaylistsModified);

  // An .M3U file from the file manager onto the tree: a playlist named after it, after the
  // shown one.
  const QString m3u = m_dir.filePath("Road Trip.M3U");
  {
    std::ofstream out(m3u.toStdString());
    out << "#EXTM3U\r\n"
        << (MusicFolder() + "Abba/Gold/02 abc.mp3").toStdString() << "\r\n"
        << (MusicFolder() + "nowhere.mp3").toStdString() << "\r\n";
  }
  QMimeData mime;
  mime.setUrls(
      {QUrl::fromLocalFile(m3u), QUrl::fromLocalFile(MusicFolder() + "Abba/untagged.mp3")});
  ASSERT_TRUE(m_tab->Drop({nullptr, &mime, QPoint(1, 1), {}, {}}, TTarget::Tree));
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"New Playlist", "New Playlist 2", "Road Trip", "Party"}));
  EXPECT_EQ(RowNames(), std::vector<std::string>{"02 abc.mp3"});
  // Other dropped files are ignored.
  QMimeData notPlaylist;
  notPlaylist.setUrls({QUrl::fromLocalFile(MusicFolder() + "Abba/untagged.mp3")});
  EXPECT_FALSE(m_tab->AcceptsDrop({nullptr, &notPlaylist, {}, {}, {}}, TTarget::Tree));

  // Save to file with the PLS type writes a .pls whatever the typed name says.
  m_tab->ChooseFile = [this](bool save, const QString& proposed) {
    EXPECT_TRUE(save);
    EXPECT_EQ(proposed, "Road Trip.m3u");
    return std::optional<QString>(m_dir.filePath("saved.m3u") + "|pls");
  };
  m_tab->Tree()->setFocus();
  ASSERT_TRUE(Commands().Trigger("aPlSaveToFile"));
  QFile pls(m_dir.filePath("saved.pls"));
  ASSERT_TRUE(pls.open(QIODevice::ReadOnly));
  EXPECT_TRUE(pls.readAll().endsWith("NumberOfEntries=1\r\nVersion=2"));
  // Load from file: the saved list comes back as a playlist of its own.
  m_tab->ChooseFile = [this](bool, const QString&) {
    return std::optional<QString>(m_dir.filePath("saved.pls"));
  };
  ASSERT_TRUE(Commands().Trigger("aPlLoadPlaylist"));
  EXPECT_EQ(Names()[3], "saved");
  EXPECT_EQ(RowNames(), std::vector<std::string>{"02 abc.mp3"});
  Shot(w, "playlists_tab");

  // Delete with the tree focused: no question, the next playlist is shown.
  m_tab->Tree()->setFocus();
  QApplication::processEvents();
  const size_t asked = m_prompter.Asked.size();
  ASSERT_TRUE(Commands().Trigger("aEditDelete"));
  EXPECT_EQ(m_prompter.Asked.size(), asked);
  EXPECT_EQ(Names(),
            (std::vector<std::string>{"New Playlist", "New Playlist 2", "Road Trip", "Party"}));
  EXPECT_EQ(m_tab->Book().ShownList()->Name, "Party");
  EXPECT_EQ(m_tab->Tree()->currentIndex().row(), 3);

  // Saving the catalog writes the playlists beside it, the shown rows included.
  ASSERT_TRUE(w->Catalog().Save(m_dir.filePath("music.tbn").toStdString()));
  ASSERT_TRUE(w->Document().SavePlaylistsIfNeeded());
  TCatalog again;
  ASSERT_TRUE(again.Open(m_dir.filePath("music.tbn").toStdString()));
  ASSERT_EQ(again.Playlists.size(), 4u);
  EXPECT_EQ(again.Playlists[3]->Items.size(), 2u);
  EXPECT_EQ(again.Playlists[1]->Items.size(), 2u);

  // Opened again in the window: the tree lists them, the stored shown one is shown.
  ASSERT_TRUE(w->Document().OpenCatalogFile(m_dir.filePath("music.tbn")));
  EXPECT_EQ(m_tab->Tree()->model()->rowCount(), 4);
  EXPECT_EQ(m_tab->Book().Shown(), 3);
  EXPECT_EQ(m_tab->Tree()->currentIndex().row(), 3);
  EXPECT_EQ(m_tab->List()->model()->rowCount(), 2);
  EXPECT_FALSE(w->Catalog().PlaylistsModified);
}

// The shown playlist's rows live in the tab, not in the catalog: updates and removals of
// their records reach them through the window.
TEST_F(PlaylistUi, ShownPlaylistFollowsUpdatesAndRemovals) {
  Open();
  TMainWindow* w = m_window.get();
  w->OpenFolderNode(Root());
  TcatNode* abba = Sub(Root(), "Abba");
  ASSERT_NE(abba, nullptr);
  Select(kTabCatalog, {TRowRef(abba)});
  ASSERT_TRUE(Commands().Trigger("aCmdAddToPlaylist"));
  const std::vector<std::string> names = RowNames();
  ASSERT_EQ(names.size(), 3u);
  auto inCatalog = [this](const TcatItem* f) {
    std::vector<TcatItem*> files;
    AppendFilesBelow(*Root(), files);
    return std::find(files.begin(), files.end(), f) != files.end();
  };

  // An update builds new records: the rows move to them.
  w->OpenFolderNode(Root());
  w->UpdateVolume();
  EXPECT_EQ(RowNames(), names);
  for (const TcatItem* f : m_tab->Book().Rows()) {
    EXPECT_TRUE(inCatalog(f)) << f->FileName();
  }
  EXPECT_EQ(m_tab->List()->model()->rowCount(), 3);

  // A file removed from the catalog leaves the playlist; a removed volume takes the rest.
  w->Catalog().DeleteFile(m_tab->Book().Rows()[1]);
  EXPECT_EQ(RowNames(), (std::vector<std::string>{names[0], names[2]}));
  EXPECT_EQ(m_tab->List()->model()->rowCount(), 2);
  w->OpenFolderNode(Root());
  m_prompter.Answers = {TPromptAnswer::Yes};
  w->DeleteVolume();
  ASSERT_TRUE(w->Catalog().Volumes.empty());
  EXPECT_TRUE(RowNames().empty());
  EXPECT_EQ(m_tab->List()->model()->rowCount(), 0);
  ASSERT_TRUE(w->Catalog().Save(m_dir.filePath("empty.tbn").toStdString()));
  ASSERT_TRUE(w->Document().SavePlaylistsIfNeeded());
  TCatalog again;
  ASSERT_TRUE(again.Open(m_dir.filePath("empty.tbn").toStdString()));
  ASSERT_EQ(again.Playlists.size(), 1u);
  EXPECT_TRUE(again.Playlists[0]->Items.empty());
}

TEST_F(PlaylistUi, BasketShowsTheTotalsAndTakesDrops) {
  Open();
  TMainWindow* w = m_window.get();
  TPlBasketForm* basket = m_ui.Basket;
  ASSERT_NE(basket, nullptr);
  EXPECT_FALSE(basket->isVisible());
  ASSERT_TRUE(Commands().Trigger("aViewShowPLB"));
  EXPECT_TRUE(basket->isVisible());
  EXPECT_TRUE(w->Settings().PlaylistBasketVisible);
  Commands().Update();
  EXPECT_TRUE(Commands().Action("aViewShowPLB")->isChecked());
  EXPECT_EQ(basket->size(), QSize(200, 34));
  EXPECT_TRUE(basket->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(basket->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_NEAR(basket->windowOpacity(), 171.0 / 255.0, 0.01);
  EXPECT_EQ(basket->Line1(), "Playlist basket");
  EXPECT_EQ(basket->Line2(), "Drag files here");

  // Rows of the Catalog list dropped on it with no playlist at all: "New Playlist" filled.
  w->OpenFolderNode(Root());
  Select(kTabCatalog, {TRowRef(Sub(Root(), "Abba"))});
  EXPECT_TRUE(m_tab->AcceptsDrop({w->FileList(kTabCatalog), nullptr, {}, {}, {}}, TTarget::Basket));
  ASSERT_TRUE(m_tab->Drop({w->FileList(kTabCatalog), nullptr, {}, {}, {}}, TTarget::Basket));
  EXPECT_EQ(Names(), std::vector<std::string>{"New Playlist"});
  EXPECT_EQ(basket->Line1(), "New Playlist: 3 files");
  EXPECT_TRUE(basket->Line2().startsWith("Size: ")) << basket->Line2().toStdString();
  EXPECT_TRUE(basket->Line2().contains("  |  Time: ")) << basket->Line2().toStdString();
  Shot(basket, "basket");

  // The double-click goes to the Playlists tab and back to the tab shown before.
  w->ShowTab(kTabGroups);
  basket->SwitchTabs();
  EXPECT_EQ(w->ActiveTab(), kTabPlaylists);
  basket->SwitchTabs();
  EXPECT_EQ(w->ActiveTab(), kTabGroups);
  // Hidden again from the View menu.
  ASSERT_TRUE(Commands().Trigger("aViewShowPLB"));
  EXPECT_FALSE(basket->isVisible());
  EXPECT_FALSE(w->Settings().PlaylistBasketVisible);
}

TEST_F(PlaylistUi, PlayerToolbarFollowsThePlayer) {
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    GTEST_SKIP() << "no dbus-daemon for a private session bus";
  }
  Open();
  TMainWindow* w = m_window.get();
  const QString caption = w->windowTitle();
  if (!w->Settings().WinampShowToolbar) {
    ASSERT_TRUE(Commands().Trigger("aViewPlayerToolbar"));
  }
  EXPECT_TRUE(m_ui.PlayerBar->isVisible());
  EXPECT_TRUE(m_ui.Player->Listening());
  Commands().Update();
  EXPECT_FALSE(Commands().IsEnabled("aWAPlay"));  // no player yet
  EXPECT_FALSE(m_ui.PlayerBar->SeekBar()->isEnabled());

  test::TFakeService service(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                             {"org.mpris.MediaPlayer2.fake"});
  test::TFakePlayer* fake = service.Start();
  ASSERT_TRUE(WaitFor([&] { return Commands().IsEnabled("aWAPlay"); }));
  EXPECT_TRUE(WaitFor([&] { return m_ui.PlayerBar->SeekBar()->maximum() == 185; }));
  EXPECT_EQ(m_ui.PlayerBar->TimeLabel()->text(), "0:42");
  EXPECT_EQ(m_ui.PlayerBar->VolumeSlider()->value(), 32);

  ASSERT_TRUE(Commands().Trigger("aWAPlay"));
  EXPECT_TRUE(WaitFor([&] { return w->windowTitle() == caption + "  [ABBA - Waterloo]"; }))
      << w->windowTitle().toStdString();
  Shot(w, "player_toolbar");
  // The user moves the seek bar and the volume slider.
  m_ui.PlayerBar->SeekBar()->setValue(100);
  m_ui.PlayerBar->VolumeSlider()->setValue(63);
  ASSERT_TRUE(Commands().Trigger("aWAVolumeDown"));
  ASSERT_TRUE(Commands().Trigger("aWAStop"));
  EXPECT_TRUE(WaitFor([&] { return w->windowTitle() == caption; }));
  QStringList calls;
  WaitFor([&] {
    calls += fake->TakeCalls();
    return calls.size() >= 5;
  });
  EXPECT_EQ(calls, (QStringList{"Play", "SetPosition /track/1 100000000", "Volume 1.00",
                                "Volume 0.98", "Stop"}));

  // Toolbar and menu hidden: nothing is followed, the commands are off.
  if (w->Settings().WinampShowMenu) {
    ASSERT_TRUE(Commands().Trigger("aViewPlayerMenu"));
  }
  ASSERT_TRUE(Commands().Trigger("aViewPlayerToolbar"));
  EXPECT_FALSE(m_ui.Player->Listening());
  Commands().Update();
  EXPECT_FALSE(Commands().IsEnabled("aWAPlay"));
  service.Stop();
}

// Play from the Catalog list in mpv (with its MPRIS plugin), then the toolbar's commands.
TEST_F(PlaylistUi, RealPlayerPlaysTheSelectionAndFollowsTheToolbar) {
  const QString mpv = QStandardPaths::findExecutable("mpv");
  const char* plugin = "/usr/lib/mpv-mpris/mpris.so";
  if (mpv.isEmpty() || !QFileInfo::exists(plugin) ||
      QStandardPaths::findExecutable("ffmpeg").isEmpty()) {
    GTEST_SKIP() << "mpv, the mpv-mpris plugin or ffmpeg is not installed";
  }
  if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
    GTEST_SKIP() << "no dbus-daemon for a private session bus";
  }
  const QString music = m_dir.filePath("tracks");
  QDir().mkpath(music);
  for (auto [name, title] : {std::pair{"1.mp3", "First Song"}, std::pair{"2.mp3", "Second Song"}}) {
    QProcess p;
    p.start("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=30",
                       "-metadata", "artist=Tester", "-metadata", QString("title=") + title,
                       "-id3v2_version", "3", music + "/" + name});
    ASSERT_TRUE(p.waitForFinished(30000));
  }
  const QString pidFile = m_dir.filePath("mpv.pid");
  const QString player = m_dir.filePath("my player");
  {
    std::ofstream out(player.toStdString());
    out << "#!/bin/sh\necho $$ > '" << pidFile.toStdString() << "'\nexec '" << mpv.toStdString()
        << "' --no-config --no-video --ao=null --no-terminal --idle=no --script=" << plugin
        << " \"$@\"\n";
  }
  fs::permissions(player.toStdString(), fs::perms::owner_all);

  Open(music + "/");
  TMainWindow* w = m_window.get();
  const QString caption = w->windowTitle();
  w->Settings().SetPlayerFileName(player);
  if (!w->Settings().WinampShowToolbar) {
    ASSERT_TRUE(Commands().Trigger("aViewPlayerToolbar"));
  }
  w->OpenFolderNode(Root());
  ASSERT_EQ(Root()->Files.size(), 2u);
  Select(kTabCatalog, {TRowRef(Root()->Files[0]), TRowRef(Root()->Files[1])});
  ASSERT_TRUE(Commands().Trigger("aCmdOpenFile"));

  auto title = [&] { return w->windowTitle().toStdString(); };
  ASSERT_TRUE(
      WaitFor([&] { return w->windowTitle() == caption + "  [Tester - First Song]"; }, 15000))
      << title();
  QSlider* seek = m_ui.PlayerBar->SeekBar();
  EXPECT_TRUE(WaitFor([&] { return seek->maximum() >= 29 && seek->maximum() <= 31; }));
  EXPECT_TRUE(Commands().IsEnabled("aWAPause"));

  ASSERT_TRUE(Commands().Trigger("aWAPause"));
  ASSERT_TRUE(WaitFor([&] { return m_ui.Player->Paused(); }));
  EXPECT_EQ(w->windowTitle(), caption + "  [Tester - First Song]");
  seek->setValue(20);  // the user drags the seek bar
  EXPECT_TRUE(WaitFor([&] {
    m_ui.Mpris->RequestPosition();
    return seek->value() >= 19 && seek->value() <= 21;
  })) << seek->value();
  EXPECT_TRUE(m_ui.PlayerBar->TimeLabel()->text().startsWith("0:2"));

  ASSERT_TRUE(Commands().Trigger("aWAPause"));  // resumes
  ASSERT_TRUE(WaitFor([&] { return m_ui.Player->Playing(); }));
  ASSERT_TRUE(Commands().Trigger("aWANext"));
  EXPECT_TRUE(WaitFor([&] { return w->windowTitle() == caption + "  [Tester - Second Song]"; }))
      << title();
  ASSERT_TRUE(Commands().Trigger("aWAStop"));
  EXPECT_TRUE(WaitFor([&] { return w->windowTitle() == caption; })) << title();

  // "Close player on exit".
  w->Settings().WinampCloseOnExit = true;
  m_ui.Player->Shutdown(true);
  EXPECT_TRUE(WaitFor([&] { return !m_ui.Player->Found(); }, 10000));
  std::ifstream in(pidFile.toStdString());
  int pid = 0;
  if (in >> pid && pid > 0) {
    ::kill(pid, SIGKILL);
  }
}

}  // namespace
}  // namespace tb

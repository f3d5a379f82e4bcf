// The tables below are plain ASCII literals.
#undef QT_NO_CAST_FROM_ASCII
#include "playlists/tplayerlaunch.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <unistd.h>

#include <QMimeDatabase>
#include <QUrl>
#include <gtest/gtest.h>

#include "core/tcatalog.h"

namespace tb {
namespace {

namespace fs = std::filesystem;

// One recorded launcher call. An "open" call keeps its file in Program and leaves Args empty, so a
// check on such a record reads Program as a document, not as a command.
struct TCall {
  std::string Kind;  // "start" or "open"
  QString Program;
  QStringList Args;
};

// Takes the place of the real launcher, so a test can hand off files without starting a process. A
// call is recorded before Result is returned, which means that a start made to fail through Result
// = false still shows up in Calls.
class TRecordingLauncher final : public IPlayerLauncher {
 public:
  std::vector<TCall> Calls;
  bool Result = true;
  bool StartDetached(const QString& program, const QStringList& args) override {
    Calls.push_back({"start", program, args});
    return Result;
  }
  bool OpenDefault(const QString& file) override {
    Calls.push_back({"open", file, {}});
    return Result;
  }
};

// XDG folders of a test: a data folder with applications/ and a config folder.
class PlayerLaunch : public ::testing::Test {
 protected:
  // Points the four XDG variables at folders of the test's own, so the desktop entries and
  // defaults of the machine cannot change a result. The old values are collected in the loop first
  // and only then overwritten, since TearDown can restore only what was saved here.
  void SetUp() override {
    // The process id keeps test programs running at the same time out of each other's folder. An
    // id can come round again, so remove_all clears what an earlier run may have left.
    m_tmp = fs::temp_directory_path() / ("tb_launch_" + std::to_string(::getpid()));
    fs::remove_all(m_tmp);
    fs::create_directories(m_tmp / "data/applications/kde");
    fs::create_directories(m_tmp / "config");
    fs::create_directories(m_tmp / "empty");
    for (const char* var :
         {"XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
      const char* old = std::getenv(var);
      // The text is copied at once because a later setenv may invalidate the pointer from getenv.
      // nullopt records that the variable was not set at all, which differs from set but empty.
      m_saved.emplace_back(var, old ? std::optional<std::string>(old) : std::nullopt);
    }
    ::setenv("XDG_DATA_HOME", (m_tmp / "empty").c_str(), 1);
    ::setenv("XDG_DATA_DIRS", (m_tmp / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (m_tmp / "config").c_str(), 1);
    ::setenv("XDG_CONFIG_DIRS", (m_tmp / "empty").c_str(), 1);
    // This Exec has a quoted path with a space, a fixed option and a URL code. Tests expect it to
    // split into three parts, and the default-application case of the plan test relies on all of
    // them.
    Write("data/applications/player.desktop",
          "[Desktop Entry]\nType=Application\nName=Player\n"
          "Exec=\"/opt/my player/play\" --new-window %U\n");
    // Lies one folder deeper, so its id is "kde-tracks.desktop": the sub-folder name joined to the
    // file name by "-". The second group has an Exec of its own to show that reading stops at the
    // entry's group.
    Write("data/applications/kde/tracks.desktop",
          "[Desktop Entry]\nName=Tracks\nExec=tracks %f\n[Desktop Action x]\nExec=other\n");
    // The launcher is installed by address and is a member of the fixture, so TearDown has to take
    // it out again before the fixture is destroyed.
    SetPlayerLauncher(&m_launcher);
  }
  void TearDown() override {
    SetPlayerLauncher(nullptr);
    for (const auto& [var, value] : m_saved) {
      // A variable that was unset before is removed again instead of being left as an empty
      // string, so later tests in this process see the environment as it was.
      value ? ::setenv(var.c_str(), value->c_str(), 1) : ::unsetenv(var.c_str());
    }
    fs::remove_all(m_tmp);
  }
  // The folder in `rel` must exist already, as the stream does not create it and a failed open
  // goes unreported. The temporary stream closes at the end of the statement, so the text is on
  // disk when the method returns.
  void Write(const std::string& rel, const std::string& text) {
    std::ofstream(m_tmp / rel) << text;
  }
  // xdg-mime answering from a table (nullopt: xdg-mime is not installed).
  TCommandRunner Mime(std::map<QString, QString> table, bool installed = true) {
    // The table is captured by value, so the returned runner stays usable after the argument of
    // Mime is gone.
    return [table, installed](const QString& program,
                              const QStringList& args) -> std::optional<QString> {
      // Only a call of xdg-mime with exactly three arguments is answered; the third one is taken
      // as the MIME type. Any other call looks like a program that could not be run.
      if (!installed || program != QLatin1String("xdg-mime") || args.size() != 3) {
        return std::nullopt;
      }
      auto it = table.find(args[2]);
      // An empty string means that xdg-mime ran and knows no default. That is a different answer
      // from nullopt, after which the lookup goes on to the mimeapps.list and cache files.
      return it == table.end() ? QString() : it->second;
    };
  }

  fs::path m_tmp;
  std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
  TRecordingLauncher m_launcher;
};

// Quotes may open in the middle of an argument, so a"b c"d gives the single argument ab cd, and a
// run of blanks makes no empty argument. Inside quotes a backslash keeps the next quote, dollar
// sign or backslash as plain text, and $HOME is not expanded.
TEST(DesktopExec, SplitsByTheQuotingRules) {
  struct TCase {
    const char* Exec;
    std::optional<QStringList> Expected;
  } cases[] = {
      {"mpv --player-operation-mode=pseudo-gui -- %U",
       QStringList{"mpv", "--player-operation-mode=pseudo-gui", "--", "%U"}},
      {"\"/opt/my player/play\"  %f", QStringList{"/opt/my player/play", "%f"}},
      {"sh -c \"echo \\\"a b\\\" \\$HOME \\\\\"", QStringList{"sh", "-c", "echo \"a b\" $HOME \\"}},
      {"a\"b c\"d", QStringList{"ab cd"}},
      {"\"unclosed %f", std::nullopt},
      {"", QStringList{}},
  };
  for (const auto& c : cases) {
    // The optional tells two outcomes apart: an unclosed quote yields nullopt, while an empty line
    // is valid and yields an empty list.
    EXPECT_EQ(SplitExec(QString::fromUtf8(c.Exec)), c.Expected) << c.Exec;
  }
}

// %f and %F take the plain path and %U the encoded URL. The Before arguments go directly ahead of
// the file, wherever its code stands. A code within an argument is replaced in place, as in
// "--file=%f". Here %i vanishes, %k leaves an empty argument, %% becomes one percent sign, and the
// file is appended because none of these codes stands for it.
TEST(DesktopExec, FieldCodesTakeTheFile) {
  const QString file = QStringLiteral("/m/a b.m3u");
  const QString url = QStringLiteral("file:///m/a%20b.m3u");
  const QStringList before{QStringLiteral("--enqueue")};
  struct TCase {
    QStringList Exec;
    QStringList Before;
    QStringList Expected;
  } cases[] = {
      {{"p", "%U"}, {}, {"p", url}},
      {{"p", "%f", "%F"}, before, {"p", "--enqueue", file}},    // the file once
      {{"p", "--x"}, before, {"p", "--x", "--enqueue", file}},  // no code: appended
      {{"p", "%i", "--name=%c", "100%%", "%k"}, {}, {"p", "--name=Player", "100%", "", file}},
      {{"p", "--file=%f"}, {}, {"p", "--file=" + file}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ExpandExec(c.Exec, file, QStringLiteral("Player"), c.Before), c.Expected)
        << c.Exec.join(' ').toStdString();
  }
}

TEST_F(PlayerLaunch, DefaultApplicationLookup) {
  // xdg-mime answers; an answer naming no installed entry counts as none.
  auto mime = Mime({{"audio/x-mpegurl", "player.desktop"}, {"audio/mpeg", "gone.desktop"}});
  EXPECT_EQ(DefaultDesktopId(QStringLiteral("audio/x-mpegurl"), mime), "player.desktop");
  EXPECT_EQ(DefaultDesktopId(QStringLiteral("audio/mpeg"), mime), "");
  // Without xdg-mime: the config folder's mimeapps.list, then the data folders' caches;
  // ids with "-" are found in sub-folders.
  Write("config/mimeapps.list",
        "[Added Associations]\naudio/mpeg=player.desktop;\n"
        "[Default Applications]\naudio/mpeg=missing.desktop;kde-tracks.desktop;\n");
  Write("data/applications/mimeinfo.cache", "[MIME Cache]\naudio/x-scpls=player.desktop;\n");
  auto none = Mime({}, /*installed=*/false);
  // The [Default Applications] group decides, although [Added Associations] names player.desktop
  // earlier in the file. Within the group missing.desktop is passed over because no such entry is
  // installed, and the next id in the list is taken.
  EXPECT_EQ(DefaultDesktopId(QStringLiteral("audio/mpeg"), none), "kde-tracks.desktop");
  // mimeapps.list has no line for this type, so the answer comes from mimeinfo.cache in the data
  // folder.
  EXPECT_EQ(DefaultDesktopId(QStringLiteral("audio/x-scpls"), none), "player.desktop");
  EXPECT_EQ(DefaultDesktopId(QStringLiteral("video/none"), none), "");

  // A type without an application falls back to the MP3 one.
  auto app =
      DefaultAppForFile(QStringLiteral("/x/list.pls"), Mime({{"audio/mpeg", "player.desktop"}}));
  // An ASSERT, since the lines below dereference the optional and must not run without a value.
  ASSERT_TRUE(app.has_value());
  EXPECT_EQ(app->Name, "Player");
  EXPECT_EQ(app->Exec, (QStringList{"/opt/my player/play", "--new-window", "%U"}));
  // The action group's Exec is not the entry's.
  auto tracks = ReadDesktopFile((m_tmp / "data/applications/kde/tracks.desktop").c_str());
  ASSERT_TRUE(tracks.has_value());
  EXPECT_EQ(tracks->Exec, (QStringList{"tracks", "%f"}));
  Write("data/applications/hidden.desktop", "[Desktop Entry]\nExec=x\nHidden=true\n");
  // Hidden=true makes the entry count as absent even though it has a usable Exec.
  EXPECT_FALSE(ReadDesktopFile((m_tmp / "data/applications/hidden.desktop").c_str()));
}

TEST_F(PlayerLaunch, PlansUseArgumentListsNeverAShellLine) {
  const QString player = QString::fromStdString((m_tmp / "my player").string());
  // Creating the file is enough for the plan to accept the player; it is not made executable here.
  Write("my player", "#!/bin/sh\n");
  // A file name that a command line would split or take for options and commands.
  const QString file = QString::fromStdString((m_tmp / "a \"b\" $(x); --c.m3u").string());
  Write("a \"b\" $(x); --c.m3u", "#EXTM3U\r\n");
  const QString gone = QString::fromStdString((m_tmp / "gone.m3u").string());
  // The type name is asked from the same Qt database by extension, so the table key matches
  // whatever name the installed MIME data gives to .m3u files.
  const QString m3uType =
      QMimeDatabase().mimeTypeForFile(file, QMimeDatabase::MatchExtension).name();
  auto mime = Mime({{m3uType, "player.desktop"}});
  using K = TLaunchPlan::TKind;
  // A missing player is treated differently by the two actions: play still names it as set, so the
  // start itself can fail, while enqueue turns to the default application. There the enqueue
  // argument goes between the entry's own --new-window and the URL. An empty enqueue argument is
  // left out and not passed as an empty string.
  struct TCase {
    const char* What;
    TPlayerSettings Settings;
    QString File;
    bool Enqueue;
    K Kind;
    QString Program;
    QStringList Args;
  } cases[] = {
      {"play in the player", {player, "--enqueue"}, file, false, K::Start, player, {file}},
      {"enqueue in the player", {player, "--add"}, file, true, K::Start, player, {"--add", file}},
      {"no enqueue argument", {player, ""}, file, true, K::Start, player, {file}},
      {"a player named without a path, found in PATH",
       {"sh", "--add"},
       file,
       true,
       K::Start,
       "sh",
       {"--add", file}},
      {"play, player missing: started as set",
       {"/no/player", "--enqueue"},
       file,
       false,
       K::Start,
       "/no/player",
       {file}},
      {"enqueue, player missing: the default application",
       {"/no/player", "--enqueue"},
       file,
       true,
       K::Start,
       "/opt/my player/play",
       {"--new-window", "--enqueue", QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)}},
      {"play without player: the desktop's default", {}, file, false, K::OpenDefault, {}, {}},
      {"play a missing file without player: nothing", {}, gone, false, K::Nothing, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const TLaunchPlan plan = PlanHandOff(c.Settings, c.File, c.Enqueue, mime);
    EXPECT_EQ(plan.Kind, c.Kind);
    EXPECT_EQ(plan.Program, c.Program);
    EXPECT_EQ(plan.Args, c.Args);
    // File is compared only for OpenDefault; a Start plan carries the file within Args.
    if (c.Kind == K::OpenDefault) {
      EXPECT_EQ(plan.File, c.File);
    }
  }
  // Enqueue with neither a player nor a default application does nothing.
  const TLaunchPlan none = PlanHandOff({}, file, true, Mime({}));
  EXPECT_EQ(none.Kind, K::Nothing);
  // Carrying out a plan of kind Nothing reports false and must not reach the launcher, which the
  // empty call list confirms.
  EXPECT_FALSE(HandOff(none));
  EXPECT_TRUE(m_launcher.Calls.empty());
}

TEST_F(PlayerLaunch, PlayFilesHandsATemporaryPlaylist) {
  TCatalog catalog;
  auto v = std::make_unique<TSubCatalog>();
  v->RootPath = "/music/";
  TSubCatalog* vol = catalog.AddVolume(std::move(v));
  auto item = std::make_unique<TcatItem>();
  item->SetFileName("a.mp3");
  TcatItem* a = vol->RootFolder->AddFile(std::move(item));
  TcatItem* files[] = {a};
  const std::string dir = (m_tmp / "tmp").string();
  fs::create_directories(dir);
  // The player file has to exist, because enqueueing with a missing player would look for a
  // default application instead.
  std::ofstream(m_tmp / "player") << "#!/bin/sh\n";
  const TPlayerSettings settings{QString::fromStdString((m_tmp / "player").string()),
                                 QStringLiteral("--enqueue")};

  const TPlayFilesResult r = PlayFiles(files, /*enqueue=*/true, settings, false, dir);
  ASSERT_TRUE(r.Written);
  EXPECT_TRUE(r.Started);
  EXPECT_TRUE(
      std::regex_match(fs::path(r.Path).filename().string(), std::regex("TBN3[0-9]{1,10}\\.m3u")));
  EXPECT_EQ(fs::path(r.Path).parent_path(), fs::path(dir));
  std::ifstream in(r.Path);
  std::string line;
  std::getline(in, line);
  // getline cuts at "\n" only, so the "\r" of the CRLF line end remains in the text.
  EXPECT_EQ(line, "/music/a.mp3\r");
  ASSERT_EQ(m_launcher.Calls.size(), 1u);
  EXPECT_EQ(m_launcher.Calls[0].Program, settings.PlayerFilename);
  EXPECT_EQ(m_launcher.Calls[0].Args,
            (QStringList{QStringLiteral("--enqueue"), QString::fromStdString(r.Path)}));

  // A failed start is reported as such; a playlist that cannot be written starts nothing.
  m_launcher.Result = false;
  EXPECT_FALSE(PlayFiles(files, false, settings, false, dir).Started);
  // Earlier calls are dropped, so that the empty list at the end speaks only for the playlist that
  // could not be written.
  m_launcher.Calls.clear();
  // The folder "missing" is never created, which makes writing the playlist fail before any start.
  const TPlayFilesResult bad = PlayFiles(files, false, settings, false, dir + "/missing");
  EXPECT_FALSE(bad.Written);
  EXPECT_FALSE(bad.Started);
  EXPECT_FALSE(bad.Message.empty());
  EXPECT_TRUE(m_launcher.Calls.empty());
}

}  // namespace
}  // namespace tb

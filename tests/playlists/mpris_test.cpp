// The tables and arguments below are plain ASCII literals.
#undef QT_NO_CAST_FROM_ASCII
// The MPRIS client and the player control: against a small fake player on a private bus,
// and against a real mpv with its MPRIS plugin.
#include "platform/qt/mpris.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

#include "core/tcatalog.h"
#include "fakempris.h"
#include "playlists/tplayercontrol.h"
#include "playlists/tplayerlaunch.h"
#include "privatebus.h"

namespace tb {
namespace {

namespace fs = std::filesystem;
using test::TFakePlayer;
using test::TFakeService;
using test::WaitFor;

// Gives each test a private bus, a client on a connection of its own and a control working on that
// client. Nothing is followed until a test calls SetShown, whose first flag stands for the toolbar
// and the second for the menu.
class Mpris : public ::testing::Test {
 protected:
  void SetUp() override {
    test::EnsureCoreApp();
    if (!m_bus.Ok()) {
      GTEST_SKIP() << "no dbus-daemon";
    }
    m_client = std::make_unique<TMprisClient>(
        QDBusConnection::connectToBus(m_bus.Address(), QStringLiteral("client")));
    m_control = std::make_unique<TPlayerControl>(*m_client);
  }
  void TearDown() override {
    // The control holds on to the client and the client uses the connection, so they are taken
    // down in that order.
    m_control.reset();
    m_client.reset();
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
  }
  test::TPrivateBus m_bus;
  std::unique_ptr<TMprisClient> m_client;
  std::unique_ptr<TPlayerControl> m_control;
};

// Without a preferred player the first name is taken, here "aaa". Once the settings name a
// program, a bus name that fits it wins.
TEST_F(Mpris, ChoosesThePreferredPlayerElseTheFirst) {
  m_control->SetShown(true, false);
  EXPECT_FALSE(m_control->Found());
  m_control->Play();  // nobody to tell: nothing happens
  EXPECT_EQ(m_control->SeekMaximum(), 0);

  int found = 0;
  // Adds 1 for each signal that says true and 0 for false, so a count of 1 means the find was
  // announced once.
  QObject::connect(m_control.get(), &TPlayerControl::FoundChanged, [&](bool f) { found += f; });
  TFakeService service(m_bus.Address(), {QStringLiteral("org.mpris.MediaPlayer2.aaa"),
                                         QStringLiteral("org.mpris.MediaPlayer2.mpv.instance7")});
  service.Start();
  // Appearing on the bus is noticed without asking.
  ASSERT_TRUE(WaitFor([&] { return m_control->Found(); }));
  EXPECT_EQ(found, 1);
  EXPECT_EQ(m_client->Service(), "org.mpris.MediaPlayer2.aaa");
  // The program's file name, "mpv", is matched with the part after the MPRIS prefix, and the
  // ".instance7" tail does not hinder it. The choice changes at once, without waiting for the bus.
  m_control->SetPlayerSettings({QStringLiteral("/usr/bin/mpv"), QStringLiteral("--enqueue")});
  EXPECT_EQ(m_client->Service(), "org.mpris.MediaPlayer2.mpv.instance7");
  m_control->SetPlayerSettings({QStringLiteral("/usr/bin/mp"), QStringLiteral("--enqueue")});
  EXPECT_EQ(m_client->Service(), "org.mpris.MediaPlayer2.aaa");  // "mp" is not "mpv"

  // Gone from the bus: commands are off again.
  service.Stop();
  ASSERT_TRUE(WaitFor([&] { return !m_control->Found(); }));
}

// Runs one list of commands against one player, so each row starts from the state the row before
// it left; moving a row changes what the later ones should expect.
TEST_F(Mpris, TransportCaptionSeekAndVolume) {
  TFakeService service(m_bus.Address(), {QStringLiteral("org.mpris.MediaPlayer2.fake")});
  TFakePlayer* fake = service.Start();
  m_control->SetShown(true, true);
  // A player can be known by name before its properties have arrived, so the length is awaited
  // too; the checks below depend on it.
  ASSERT_TRUE(WaitFor([&] { return m_control->Found() && m_client->LengthUs() > 0; }));
  EXPECT_EQ(m_control->SeekMaximum(), 185);
  EXPECT_EQ(m_control->TimeText(), "0:42");
  EXPECT_EQ(m_control->VolumeStep(), 32);     // 0.5 of 63, rounded
  EXPECT_EQ(m_control->CaptionSuffix(), "");  // stopped

  // Calls is the exact list the fake must record, and Status is what the client must know
  // afterwards. Seeks go in as seconds and out as microseconds, held to the track's length: 999
  // becomes 185000000. A volume step is held to its range too: 63 - 68 would be -5 and ends at 0.
  struct TStep {
    const char* What;
    std::function<void()> Do;
    QStringList Calls;
    const char* Status;
  } steps[] = {
      {"play when stopped", [&] { m_control->Play(); }, {"Play"}, "Playing"},
      {"play when playing restarts", [&] { m_control->Play(); }, {"Stop", "Play"}, "Playing"},
      {"pause", [&] { m_control->Pause(); }, {"Pause"}, "Paused"},
      {"pause when paused resumes", [&] { m_control->Pause(); }, {"Play"}, "Playing"},
      {"seek", [&] { m_control->SeekTo(30); }, {"SetPosition /track/1 30000000"}, "Playing"},
      {"seek past the end stops at it",
       [&] { m_control->SeekTo(999); },
       {"SetPosition /track/1 185000000"},
       "Playing"},
      {"volume", [&] { m_control->SetVolumeStep(63); }, {"Volume 1.00"}, "Playing"},
      {"volume step down", [&] { m_control->StepVolume(-63 - 5); }, {"Volume 0.00"}, "Playing"},
      {"next", [&] { m_control->Next(); }, {"Next"}, "Playing"},
      {"previous", [&] { m_control->Previous(); }, {"Previous"}, "Playing"},
      {"stop", [&] { m_control->Stop(); }, {"Stop"}, "Stopped"},
      {"pause when stopped does nothing", [&] { m_control->Pause(); }, {}, "Stopped"},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.What);
    s.Do();
    QStringList calls;
    // The status comes back by signal after the call is recorded, so both are awaited. The result
    // of the wait is not looked at, since the checks below show the differing values.
    WaitFor([&] {
      calls += fake->TakeCalls();
      return calls.size() >= s.Calls.size() && m_client->PlaybackStatus() == s.Status;
    });
    // Time for a surplus call to reach the fake. Without it the row that expects no calls would
    // pass before a wrong one could arrive.
    QThread::msleep(20);
    calls += fake->TakeCalls();
    EXPECT_EQ(calls, s.Calls);
    EXPECT_EQ(m_client->PlaybackStatus(), s.Status);
    if (QString(s.What) == QLatin1String("pause")) {
      EXPECT_EQ(m_control->CaptionSuffix(), "  [ABBA - Waterloo]");
    }
    // The status is "Playing" both before and after Next, so the wait above can end before the new
    // metadata is in; the title needs a wait of its own.
    if (QString(s.What) == QLatin1String("next")) {
      EXPECT_TRUE(WaitFor([&] { return m_client->Title() == QLatin1String("SOS"); }));
      EXPECT_EQ(m_control->CaptionSuffix(), "  [ABBA - SOS]");
    }
  }
  // The last rows left the player stopped, and a stopped player has no caption.
  EXPECT_EQ(m_control->CaptionSuffix(), "");

  // The player's own changes arrive as signals.
  fake->SetVolume(1.0);
  EXPECT_TRUE(WaitFor([&] { return m_control->VolumeStep() == 63; }));
  fake->SetStatus(QStringLiteral("Paused"));
  EXPECT_TRUE(WaitFor([&] { return m_control->Paused(); }));
  // Stop did not change the fake's track, so the caption returns with the second title.
  EXPECT_EQ(m_control->CaptionSuffix(), "  [ABBA - SOS]");

  // Quit on exit only when asked to.
  m_control->Shutdown(false);
  m_control->Shutdown(true);
  QStringList calls;
  WaitFor([&] {
    calls += fake->TakeCalls();
    return !calls.isEmpty();
  });
  // The fake records Quit but stays on the bus, so the call list is the evidence here, not Found.
  EXPECT_EQ(calls, QStringList{QStringLiteral("Quit")});
}

// Goes through three levels: toolbar shown, where a playing player is polled; menu only, where
// signals are still followed; and both hidden, where the player is dropped.
TEST_F(Mpris, ListensAndPollsOnlyWhileShown) {
  TFakeService service(m_bus.Address(), {QStringLiteral("org.mpris.MediaPlayer2.fake")});
  TFakePlayer* fake = service.Start();
  m_control->SetShown(true, false);
  ASSERT_TRUE(WaitFor([&] { return m_control->Found(); }));
  EXPECT_FALSE(m_control->Polling());  // stopped
  fake->SetStatus(QStringLiteral("Playing"));
  ASSERT_TRUE(WaitFor([&] { return m_control->Polling(); }));
  // The position is asked for while playing with the toolbar shown.
  fake->TakeCalls();
  // Menu only: no polling, but still following the player.
  m_control->SetShown(false, true);
  // Checked without a wait, so SetShown itself must stop the polling.
  EXPECT_FALSE(m_control->Polling());
  EXPECT_TRUE(m_control->Listening());
  fake->SetStatus(QStringLiteral("Paused"));
  EXPECT_TRUE(WaitFor([&] { return m_control->Paused(); }));
  // Both hidden: nothing is followed and no player is known.
  m_control->SetShown(false, false);
  EXPECT_FALSE(m_control->Listening());
  EXPECT_FALSE(m_control->Found());
  fake->SetStatus(QStringLiteral("Playing"));
  // There is no event to wait for when nothing should happen. A stray signal gets 100 ms to
  // arrive, and the event loop is then run so that it would be delivered.
  QThread::msleep(100);
  QCoreApplication::processEvents();
  // Empty, not "Paused": hiding both also made the client forget the last status.
  EXPECT_EQ(m_client->PlaybackStatus(), "");
  EXPECT_FALSE(m_control->Polling());
}

// ---- The real player ----

class RealPlayer : public Mpris {
 protected:
  // The tools are looked for before the base SetUp, so a skip here leaves the client and the
  // control null.
  void SetUp() override {
    const QString mpv = QStandardPaths::findExecutable(QStringLiteral("mpv"));
    if (mpv.isEmpty() || !QFileInfo::exists(QString::fromLatin1(kPlugin))) {
      GTEST_SKIP() << "mpv with the mpv-mpris plugin is not installed";
    }
    if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty()) {
      GTEST_SKIP() << "ffmpeg is not installed (it makes the test's MP3 files)";
    }
    Mpris::SetUp();
    // A skip in the base SetUp returns only from that function, so it has to be looked for here
    // before the bus is used.
    if (IsSkipped()) {
      return;
    }
    // The process id keeps test runs going on at the same time apart; leftovers under the same id
    // are cleared first.
    m_tmp = fs::temp_directory_path() / ("tb_mpv_" + std::to_string(::getpid()));
    fs::remove_all(m_tmp);
    fs::create_directories(m_tmp);
    // The user's player: mpv without video and sound on the test's bus.
    m_pidFile = (m_tmp / "mpv.pid").string();
    const fs::path wrapper = m_tmp / "my player";
    // The shell writes its own process id and exec then turns that process into mpv, so the id in
    // the file is mpv's. "$@" passes on the arguments of the launch. The stream is a temporary,
    // closed at the end of the statement, so the script is complete before anything runs it.
    std::ofstream(wrapper) << "#!/bin/sh\necho $$ > '" << m_pidFile << "'\n"
                           << "export DBUS_SESSION_BUS_ADDRESS='" << m_bus.Address().toStdString()
                           << "'\n"
                           << "exec '" << mpv.toStdString()
                           << "' --no-config --no-video --ao=null --no-terminal --idle=no"
                           << " --script=" << kPlugin << " \"$@\"\n";
    fs::permissions(wrapper, fs::perms::owner_all);
    m_player = QString::fromStdString(wrapper.string());
  }
  void TearDown() override {
    // mpv was asked to quit; make sure.
    std::ifstream in(m_pidFile);
    // gtest calls TearDown after a skip as well. The path may then be empty, the read fails and no
    // process is killed.
    int pid = 0;
    // The id must be above 0: kill takes 0 as the test's own process group and negative numbers as
    // other groups.
    if (in >> pid && pid > 0) {
      ::kill(pid, SIGKILL);
    }
    Mpris::TearDown();
    fs::remove_all(m_tmp);
  }
  // A tagged MP3 of `seconds` made by ffmpeg.
  std::string MakeMp3(const std::string& name, const char* artist, const char* title, int seconds) {
    const std::string path = (m_tmp / name).string();
    QProcess p;
    // The sound comes from ffmpeg's own sine generator, so no sample file is needed. The tags
    // supply the artist and title that the captions are compared with.
    p.start(QStringLiteral("ffmpeg"),
            {"-v", "error", "-f", "lavfi", "-i",
             QStringLiteral("sine=frequency=440:duration=%1").arg(seconds), "-metadata",
             QString::fromUtf8(artist).prepend("artist="), "-metadata",
             QString::fromUtf8(title).prepend("title="), "-id3v2_version", "3",
             QString::fromStdString(path)});
    p.waitForFinished(30000);
    return path;
  }
  static constexpr const char* kPlugin = "/usr/lib/mpv-mpris/mpris.so";
  fs::path m_tmp;
  std::string m_pidFile;
  QString m_player;
};

// Follows the whole path: files in a catalog, a playlist, the started player, and the control
// finding that player on the bus and steering it.
TEST_F(RealPlayer, PlaysAPlaylistAndTheToolbarControlsIt) {
  TCatalog catalog;
  auto v = std::make_unique<TSubCatalog>();
  // The volume's root is the temporary directory, so root and file name together lead to the MP3
  // files made below.
  v->RootPath = m_tmp.string() + "/";
  TSubCatalog* vol = catalog.AddVolume(std::move(v));
  std::vector<TcatItem*> files;
  for (auto [name, title] :
       {std::pair{"one.mp3", "First Song"}, std::pair{"two.mp3", "Second Song"}}) {
    MakeMp3(name, "Tester", title, 30);
    auto item = std::make_unique<TcatItem>();
    item->SetFileName(name);
    // The folder takes over the item, and the list keeps plain pointers that are good only while
    // the catalog lives.
    files.push_back(vol->RootFolder->AddFile(std::move(item)));
  }
  ASSERT_TRUE(fs::file_size(m_tmp / "two.mp3") > 1000);

  const TPlayerSettings settings{m_player, QStringLiteral("--enqueue")};
  m_control->SetPlayerSettings(settings);
  m_control->SetShown(true, true);
  // The control is already listening, so it can notice the new player's name when it appears.
  const TPlayFilesResult played =
      PlayFiles(files, /*enqueue=*/false, settings, true, m_tmp.string());
  ASSERT_TRUE(played.Written);
  ASSERT_TRUE(played.Started);

  // A started process is not yet a player on the bus, so this wait is given a longer limit than
  // the others.
  ASSERT_TRUE(WaitFor([&] { return m_control->Found() && m_control->Playing(); }, 15000))
      << "mpv did not come up on the bus";
  EXPECT_TRUE(m_client->Service().startsWith(QLatin1String("org.mpris.MediaPlayer2.mpv")));
  ASSERT_TRUE(WaitFor([&] { return m_control->CaptionSuffix() == "  [Tester - First Song]"; }))
      << m_control->CaptionSuffix().toStdString();
  // MP3 is coded in whole frames with padding, so the 30 s file may be reported slightly off; a
  // second either way is accepted.
  EXPECT_TRUE(WaitFor([&] { return m_control->SeekMaximum() >= 29; }));
  EXPECT_LE(m_control->SeekMaximum(), 31);

  m_control->Pause();
  ASSERT_TRUE(WaitFor([&] { return m_control->Paused(); }));
  EXPECT_EQ(m_control->CaptionSuffix(), "  [Tester - First Song]");

  // The player is paused, so the position stays near 20 and does not run out of the accepted range
  // during the wait.
  m_control->SeekTo(20);
  EXPECT_TRUE(WaitFor([&] {
    // A new position is not announced as a property change, and the control polls only while
    // playing, so each round asks for it.
    m_client->RequestPosition();
    return m_control->SeekPosition() >= 19 && m_control->SeekPosition() <= 21;
  }));
  EXPECT_EQ(m_control->TimeText().left(3), "0:2");

  m_control->Pause();  // resumes
  // Pause toggles, so the wait confirms that it resumed before Next is sent.
  ASSERT_TRUE(WaitFor([&] { return m_control->Playing(); }));
  m_control->Next();
  EXPECT_TRUE(WaitFor([&] { return m_control->CaptionSuffix() == "  [Tester - Second Song]"; }))
      << m_control->CaptionSuffix().toStdString();

  m_control->Stop();
  EXPECT_TRUE(WaitFor([&] { return !m_control->Playing() && !m_control->Paused(); }));
  EXPECT_EQ(m_control->CaptionSuffix(), "");

  // Close on exit: mpv leaves the bus.
  m_control->Shutdown(true);
  // Found turns false when the name leaves the bus, which shows that the player has really gone.
  EXPECT_TRUE(WaitFor([&] { return !m_control->Found(); }, 10000));
}

}  // namespace
}  // namespace tb

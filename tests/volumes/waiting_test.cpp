/*
 * Tests the drive monitor, the wait for a missing disc and the translation of Windows network
 * paths to local mounts. A test changes a fake drive table, has the monitor compare it with what
 * it knew through RefreshDrives or PollMedia, and checks the reported changes, the drive found or
 * the volume's new RootPath. A background wait hands its result over as a main-thread task, which
 * TTaskQueue collects and the test runs. InsertDisk is driven through prompters that play the
 * user. Monitor, prompters and task poster are registered globally, so they are unregistered
 * before the objects behind them go away. The last test watches the machine's real mount table.
 */
#include <chrono>
#include <deque>
#include <filesystem>
#include <sys/mount.h>
#include <thread>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/tcatalog.h"
#include "fakedrivetable.h"
#include "platform/prompter.h"
#include "volumes/mainthread.h"
#include "volumes/twaitclass.h"

namespace tb::vol {
namespace {

using test::TFakeDriveTable;

// Main-thread tasks queued by the workers, run when the test pumps them.
class TTaskQueue {
 public:
  TTaskQueue() {
    // The poster is called from worker threads while the test thread empties the queue, hence the
    // lock.
    SetMainThreadPoster([this](TTask t) {
      std::lock_guard lock(m_mutex);
      m_tasks.push_back(std::move(t));
    });
  }
  // The poster captures this, so it has to be replaced before the queue is gone.
  ~TTaskQueue() { SetMainThreadPoster({}); }
  // Runs queued tasks until pred holds or ~5 s passed.
  template <class P>
  bool PumpUntil(P pred) {
    for (int i = 0; i < 500; ++i) {
      std::deque<TTask> tasks;
      {
        // The tasks are swapped out under the lock and run without it. A task that posts another
        // one would otherwise block on the mutex its own thread holds.
        std::lock_guard lock(m_mutex);
        tasks.swap(m_tasks);
      }
      for (auto& t : tasks) {
        t();
      }
      // Checked after the tasks have run, so a condition met by the last batch is seen without
      // another pause.
      if (pred()) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

 private:
  std::mutex m_mutex;
  std::deque<TTask> m_tasks;
};

// Call it after the drives are registered: SetRootPath also settles the drive type, which
// PromptTextsAndOrder reads without ever setting it.
std::unique_ptr<TSubCatalog> Volume(const std::string& root, const std::string& name) {
  auto v = std::make_unique<TSubCatalog>();
  v->SetRootPath(root);
  v->Name = name;
  return v;
}

class Waiting : public ::testing::Test {
 protected:
  Waiting() {
    drives.AddDrive("vda", "/", kDriveFixed, 0x1111);
    drives.AddDrive("sr0", "/media/cd0/", kDriveCdRom, 0xCD01);
    drives.AddDrive("sr1", "/media/cd1/", kDriveCdRom, 0, false);
    drives.AddDrive("//nas/music", "/mnt/nas/", kDriveRemote);
    // InsertDisk and FindDriveBySerial take no monitor argument and work with the one registered
    // here.
    SetDriveMonitor(&monitor);
  }
  ~Waiting() override { SetDriveMonitor(nullptr); }
  TFakeDriveTable drives;
  // Declared after drives because it holds a pointer to the table; members are destroyed in
  // reverse order, so the table outlives it. The tests step this monitor by calling RefreshDrives
  // and PollMedia themselves.
  TDMThread monitor{&drives, false};
};

TEST_F(Waiting, MonitorReportsMediaComingAndGoing) {
  std::vector<TDriveChange> changes;
  monitor.SetNotify([&](const TDriveChange& c) { changes.push_back(c); });
  monitor.RefreshDrives();
  ASSERT_EQ(changes.size(), 3u);  // the drives with media; sr1 is empty
  changes.clear();
  monitor.RefreshDrives();  // nothing changed
  monitor.PollMedia(false);
  EXPECT_TRUE(changes.empty());

  drives.Insert("sr1", 0xCD02);
  drives.Eject("sr0");
  monitor.PollMedia(false);
  ASSERT_EQ(changes.size(), 2u);
  // The removal in sr0 is reported first although the insertion into sr1 was made first.
  EXPECT_EQ(changes[0].Id, "sr0");
  EXPECT_FALSE(changes[0].Present);
  EXPECT_EQ(changes[0].Serial, 0xCD01u);  // the serial it had, then 0 in the table
  EXPECT_EQ(changes[1].Id, "sr1");
  EXPECT_TRUE(changes[1].Present);
  EXPECT_EQ(changes[1].Serial, 0xCD02u);
  for (const auto& r : monitor.Drives()) {
    if (r.Id == "sr0") {
      EXPECT_EQ(r.Serial, 0u);
    }
  }
}

TEST_F(Waiting, DiscFoundInAnotherDriveIsReRooted) {
  struct {
    const char* Root;  // where it was catalogued
    const char* Expected;
  } cases[] = {
      {"/media/cd0/Music/", "/media/cd1/Music/"},
      {"E:\\Music\\Rock\\", "/media/cd1/Music/Rock/"},  // a Windows catalog's CD
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Root);
    // The previous round left sr0 empty, so its disc is put back before the volume is created.
    drives.Insert("sr0", 0xCD01);
    auto v = Volume("/media/cd0/Music/", "Rock 1");
    // In the first case the mount part /media/cd0/ is exchanged for /media/cd1/ and Music/ is
    // kept. In the second the drive letter is dropped and the backslashes become slashes. The
    // Windows path is written to the fields directly, with a prefix length of 0 because no part of
    // it is a mount point here.
    if (c.Root[0] != '/') {
      v->RootPath = c.Root;
      v->MountPrefixLength = 0;
    }
    v->SerialNumber = 0xABCD;
    v->DriveType = kDriveCdRom;
    drives.Eject("sr0");
    drives.Insert("sr1", 0xABCD);
    TWaitClass wait(monitor);
    wait.Volumes = {v.get()};
    EXPECT_EQ(wait.CheckNow(), v.get());
    EXPECT_EQ(v->RootPath, c.Expected);
    drives.Eject("sr1");
    // With the disc out again the check finds nothing, even though RootPath already names sr1's
    // mount from the successful check before.
    EXPECT_EQ(wait.CheckNow(), nullptr);
  }
}

TEST_F(Waiting, SerialZeroAndTwinDiscs) {
  drives.Insert("sr1", 0xCD01);  // the same serial as the disc in sr0
  monitor.RefreshDrives();
  monitor.PollMedia(true);
  // The wait searches from the last drive, FindDriveBySerial from the first.
  EXPECT_EQ(monitor.FindDriveFor(0xCD01, kDriveCdRom, ""), "/media/cd1/");
  EXPECT_EQ(FindDriveBySerial(0xCD01, kDriveCdRom), "/media/cd0/");
  // Serial 0 matches whatever disc is in a drive of the right type, again starting from the last
  // drive.
  EXPECT_EQ(monitor.FindDriveFor(0, kDriveCdRom, ""), "/media/cd1/");
  // The serial alone is not enough: the same number in a drive of another type is no match.
  EXPECT_FALSE(monitor.FindDriveFor(0xCD01, kDriveRemovable, "").has_value());
  // Remote drives also need the same share.
  EXPECT_EQ(monitor.FindDriveFor(0, kDriveRemote, "/mnt/nas/"), "/mnt/nas/");
  EXPECT_FALSE(monitor.FindDriveFor(0, kDriveRemote, "/mnt/other/").has_value());
}

TEST_F(Waiting, PromptTextsAndOrder) {
  auto cd = Volume("/media/cd0/", "Rock 1");
  auto cd2 = Volume("/media/cd0/", "Rock 1");
  auto fixed = Volume("/home/u/Music/", "Home");
  auto net = Volume("/mnt/nas/Jazz/", "Jazz");
  monitor.RefreshDrives();
  // The text names both optical drives, the empty one included, since the disc may be put into
  // either.
  EXPECT_EQ(InsertDiskText(*cd),
            "Please insert the following disk into the drive sr0, sr1\nName: Rock 1");
  TWaitClass wait(monitor);
  TcatNode* folders[] = {cd->RootFolder, net->RootFolder};
  TSubCatalog* volumes[] = {cd2.get(), fixed.get(), cd.get()};
  // Five entries become four volumes: cd arrives through its root folder and again as a volume and
  // is kept once. cd2 stays although it has the same name, because volumes are told apart by
  // object and not by name.
  wait.SetVolumesFrom({}, folders, volumes);
  ASSERT_EQ(wait.Volumes.size(), 4u);
  // Fixed and remote first.
  EXPECT_THAT(std::vector<uint32_t>({wait.Volumes[0]->DriveType, wait.Volumes[1]->DriveType}),
              ::testing::UnorderedElementsAre(uint32_t(kDriveRemote), uint32_t(kDriveFixed)));
  // Local drives appear by their id and the network one by its mount point. The list is sorted,
  // and the two CD volumes do not repeat sr0 and sr1.
  EXPECT_EQ(wait.DriveLettersText(), "/mnt/nas/\nsr0\nsr1\nvda");
  // Four volumes give three names, as the two called Rock 1 share a line.
  EXPECT_EQ(wait.VolumeNamesText(), "Home\nJazz\nRock 1");
  wait.RemoveVolume(fixed.get());
  EXPECT_EQ(wait.Volumes.size(), 3u);
}

TEST_F(Waiting, ThreadFindsADiscInsertedLater) {
  TTaskQueue queue;
  auto v = Volume("/media/cd0/", "Rock 2");
  v->SerialNumber = 0x5555;
  drives.Eject("sr0");
  TWaitClass wait(monitor);
  wait.Volumes = {v.get()};
  // A marker that is neither null nor a volume. It separates "OnDone not called yet" from "called
  // with nullptr", which is what a cancelled wait delivers. It is compared but never dereferenced.
  TSubCatalog* done = reinterpret_cast<TSubCatalog*>(1);
  wait.OnDone = [&](TSubCatalog* found) { done = found; };
  // The monitor starts suspended. The wait resumes it for as long as it needs it and afterwards
  // restores the state it found, which the last check of this test confirms.
  ASSERT_TRUE(monitor.Suspended());
  wait.StartWaiting();
  EXPECT_FALSE(monitor.Suspended());
  // Gives the wait time to look at the drives and find no match, so the later success must come
  // from the insertion.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(wait.Waiting());
  drives.Insert("sr1", 0x5555);
  monitor.PollMedia(false);  // what the monitor's own loop would do
  // OnDone runs inside PumpUntil, on the test's thread, and by then the volume has been given its
  // new root.
  ASSERT_TRUE(queue.PumpUntil([&] { return done != reinterpret_cast<TSubCatalog*>(1); }));
  EXPECT_EQ(done, v.get());
  EXPECT_EQ(v->RootPath, "/media/cd1/");
  EXPECT_TRUE(monitor.Suspended());  // back as it was
}

TEST_F(Waiting, CancelEndsTheWaitWithNothing) {
  TTaskQueue queue;
  auto v = Volume("/media/cd0/", "Rock 3");
  v->SerialNumber = 0x7777;
  TWaitClass wait(monitor);
  wait.Volumes = {v.get()};
  bool called = false;
  // Starts as a real volume, so a null afterwards can only have come from OnDone.
  TSubCatalog* result = v.get();
  wait.OnDone = [&](TSubCatalog* found) {
    called = true;
    result = found;
  };
  wait.StartWaiting();
  wait.CancelWaiting();
  // Waiting turns false as soon as CancelWaiting returns, but OnDone still comes later through the
  // queue. Whoever owns the captured variables has to keep them until then.
  EXPECT_FALSE(wait.Waiting());
  ASSERT_TRUE(queue.PumpUntil([&] { return called; }));
  EXPECT_EQ(result, nullptr);
}

TEST(UncCandidates, PrefixMapThenSharesOfTheServer) {
  TFakeDriveTable drives;
  const auto dir =
      std::filesystem::temp_directory_path() / ("tb-unc-" + std::to_string(::getpid()));
  // In this layout one mount holds many shares, each a directory whose name carries the server and
  // the percent-encoded share name.
  std::filesystem::create_directories(dir / "gvfs/smb-share:server=nas,share=audio%20files/Pop");
  std::filesystem::create_directories(dir / "cifs/Jazz");
  drives.AddDrive("//NAS/Music", dir.string() + "/cifs/", kDriveRemote);
  drives.AddDrive("gvfsd-fuse", dir.string() + "/gvfs/", kDriveRemote);
  const std::vector<std::pair<std::string, std::string>> map = {{"\\\\old\\music", "/srv/m"}};
  // The map is compared without regard to case, and the rest of the path, Jazz\, is appended with
  // slashes. The mapped path is returned although the test creates nothing under /srv/m.
  EXPECT_EQ(UncCandidates("\\\\OLD\\Music\\Jazz\\", map), std::vector<std::string>{"/srv/m/Jazz/"});
  EXPECT_EQ(UncCandidates("\\\\nas\\music\\Jazz\\", {}),
            std::vector<std::string>{dir.string() + "/cifs/Jazz/"});
  // The space in the share name has to be matched with the %20 in the directory name.
  EXPECT_EQ(UncCandidates("\\\\nas\\audio files\\Pop\\", {}),
            std::vector<std::string>{dir.string() +
                                     "/gvfs/smb-share:server=nas,share=audio%20files/Pop/"});
  EXPECT_TRUE(UncCandidates("\\\\other\\music\\", {}).empty());
  // The server must match as a whole: oldish merely begins with the mapped name old.
  EXPECT_TRUE(UncCandidates("\\\\oldish\\music\\", map).empty());

  // A Windows catalog's network volume is found there and re-rooted.
  TDMThread monitor(&drives, false);
  SetDriveMonitor(&monitor);
  TSubCatalog v;
  v.RootPath = "\\\\NAS\\Music\\Jazz\\";
  v.DriveType = kDriveRemote;
  EXPECT_EQ(v.RootKind(), 2);
  EXPECT_TRUE(InsertDisk(&v));
  EXPECT_EQ(v.RootPath, dir.string() + "/cifs/Jazz/");
  TSubCatalog gone;
  // The share is mounted but has no folder Blues, so the volume cannot be rooted there and
  // InsertDisk gives up.
  gone.RootPath = "\\\\NAS\\Music\\Blues\\";
  gone.DriveType = kDriveRemote;
  EXPECT_FALSE(InsertDisk(&gone));
  // The registered monitor is a local variable and must be unregistered before it goes out of
  // scope. The checks above are EXPECTs, which do not leave the test early and skip this line.
  SetDriveMonitor(nullptr);
  std::filesystem::remove_all(dir);
}

// A prompt that closes itself when the wait ends, as the GUI's does; the disc comes while
// it is shown.
class TSelfClosingPrompt final : public IWaitPrompter {
 public:
  std::function<void()> WhileShown;
  std::string Text;
  void WaitForDisk(std::string_view, std::string_view text, TWaitClass& wait) override {
    Text = text;
    // The wait has to be running before WhileShown inserts the disc, because the case under test
    // is a disc that arrives while the prompt is open. The loop then returns as soon as the wait
    // ends, or after about 5 seconds if it does not.
    wait.StartWaiting();
    WhileShown();
    for (int i = 0; i < 500 && wait.Waiting(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
};

TEST_F(Waiting, InsertDiskWithAPromptThatClosesItself) {
  auto v = Volume("/media/cd0/", "Rock 4");
  v->SerialNumber = 0x4444;
  drives.Eject("sr0");
  TSelfClosingPrompt prompt;
  prompt.WhileShown = [&] {
    drives.Insert("sr1", 0x4444);
    monitor.PollMedia(false);
  };
  // The prompter is a local object, so it is unregistered again right after the call that needs
  // it.
  SetWaitPrompter(&prompt);
  EXPECT_TRUE(InsertDisk(v.get()));
  SetWaitPrompter(nullptr);
  EXPECT_EQ(v->RootPath, "/media/cd1/");
  EXPECT_EQ(prompt.Text, "Please insert the following disk into the drive sr0, sr1\nName: Rock 4");
}

// Registers itself for its own lifetime. OnAsk must be set before a question can come up, since
// calling an empty std::function throws.
class TScriptedPrompter final : public IPrompter {
 public:
  std::function<TPromptAnswer(std::string_view)> OnAsk;
  std::vector<std::string> Texts;
  TScriptedPrompter() { SetPrompter(this); }
  ~TScriptedPrompter() override { SetPrompter(nullptr); }
  void ShowMessage(std::string_view, std::string_view text, TPromptIcon) override {
    Texts.emplace_back(text);
  }
  TPromptAnswer Ask(std::string_view, std::string_view text, TPromptIcon,
                    const std::vector<TPromptAnswer>&, TPromptAnswer) override {
    Texts.emplace_back(text);
    return OnAsk(text);
  }
};

TEST_F(Waiting, InsertDiskAsksUntilTheDiscComesOrTheUserGivesUp) {
  auto v = Volume("/media/cd0/", "Rock 1");
  v->SerialNumber = 0x9999;
  TScriptedPrompter prompter;
  int asked = 0;
  prompter.OnAsk = [&](std::string_view) {
    // The first Retry finds the drives unchanged and leads to a second question. The disc is
    // inserted during that one, so its Retry succeeds and the count stops at 2.
    if (++asked == 2) {
      drives.Insert("sr1", 0x9999);
    }
    return TPromptAnswer::Retry;
  };
  EXPECT_TRUE(InsertDisk(v.get()));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(v->RootPath, "/media/cd1/");
  EXPECT_EQ(prompter.Texts[0],
            "Please insert the following disk into the drive sr0, sr1\nName: Rock 1");

  drives.Eject("sr1");
  prompter.OnAsk = [](std::string_view) { return TPromptAnswer::Cancel; };
  EXPECT_FALSE(InsertDisk(v.get()));
  // Already there: no question.
  drives.Insert("sr0", 0x9999);
  prompter.Texts.clear();
  // The volume is still rooted at /media/cd1/, but its disc is now in sr0. InsertDisk finds it by
  // serial and moves the root without asking.
  EXPECT_TRUE(InsertDisk(v.get()));
  EXPECT_TRUE(prompter.Texts.empty());
  EXPECT_EQ(v->RootPath, "/media/cd0/");
  EXPECT_FALSE(InsertDisk(static_cast<TSubCatalog*>(nullptr)));
}

}  // namespace
}  // namespace tb::vol

namespace tb::vol {
namespace {

// The monitor's own loop on this machine's mount table: a tmpfs mounted and unmounted is
// reported as a RAM disk coming and going.
TEST(DriveMonitorReal, ReportsAMountAndItsUnmount) {
  auto services = CreateSystemDriveServices({});
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("tb-mon-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string mount = dir.string() + "/";
  // The notification runs on the monitor's thread, so changes is shared with this one.
  std::mutex m;
  std::vector<TDriveChange> changes;
  TDMThread monitor(services.get());
  monitor.SetNotify([&](const TDriveChange& c) {
    std::lock_guard lock(m);
    // Filters out other mounts on the machine, which would otherwise raise the count waitFor looks
    // at.
    if (c.MountPoint == mount || c.Id == mount) {
      changes.push_back(c);
    }
  });
  monitor.Resume();
  auto waitFor = [&](size_t n) {
    for (int i = 0; i < 1500; ++i) {
      {
        std::lock_guard lock(m);
        if (changes.size() >= n) {
          return true;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  };
  // The first listing has to be in before the mount, so that the tmpfs shows up as a change to a
  // known table.
  while (monitor.Drives().empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") != 0) {
    std::filesystem::remove(dir);
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  // The results are kept and asserted after the cleanup. A failed ASSERT returns at once and would
  // leave the tmpfs mounted.
  const bool came = waitFor(1);
  ::umount(dir.c_str());
  const bool went = waitFor(2);
  monitor.Stop();
  std::filesystem::remove(dir);
  ASSERT_TRUE(came);
  ASSERT_TRUE(went);
  std::lock_guard lock(m);
  EXPECT_TRUE(changes[0].Present);
  EXPECT_EQ(changes[0].DriveType, uint32_t(kDriveRamDisk));
  EXPECT_FALSE(changes[1].Present);
}

}  // namespace
}  // namespace tb::vol

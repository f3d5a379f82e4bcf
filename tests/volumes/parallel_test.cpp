// Scans with several readers give the catalog of a one-thread scan, byte for byte, and an
// update keeps the numbers of the files and folders it pairs with their old records.

#include <chrono>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <random>
#include <set>
#include <strings.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "fakedrivetable.h"
#include "volumes/tscandiskthread.h"

namespace tb::vol {
namespace {

namespace fs = std::filesystem;

void WriteMp3(const fs::path& p, int frames, const std::string& title = {}) {
  fs::create_directories(p.parent_path());
  std::string frame("\xFF\xFB\x90\x00", 4);
  frame.resize(417, '\0');
  std::ofstream out(p, std::ios::binary);
  for (int i = 0; i < frames; ++i) {
    out << frame;
  }
  if (!title.empty()) {
    std::string tag(128, '\0');
    tag.replace(0, 3, "TAG");
    tag.replace(3, std::min<size_t>(30, title.size()), title.substr(0, 30));
    out << tag;
  }
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class Parallel : public ::testing::Test {
 protected:
  Parallel() {
    m_dir = fs::temp_directory_path() / ("tb-par-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir / "vol");
    root = (m_dir / "vol").string() + "/";
    drives.AddDrive("sda1", root, kDriveFixed, 0x51);
  }
  ~Parallel() override { fs::remove_all(m_dir); }

  // A tree with nested folders, folders without audio, files that are not audio, names
  // that differ only in letter case and one folder of many files.
  void MakeTree() {
    std::mt19937 rng(7);
    const char* folders[] = {"",          "Rock",        "Rock/Live", "Rock/Live/CD1",
                             "Jazz",      "Jazz/Covers", "empty",     "empty/deeper",
                             "Mixed/a/b", "Mixed/c",     ".hidden",   "Classical",
                             "Big"};
    int n = 0;
    for (const char* f : folders) {
      const fs::path dir = fs::path(root) / f;
      fs::create_directories(dir);
      if (std::string_view(f).starts_with("empty") || std::string_view(f) == "Jazz/Covers") {
        std::ofstream(dir / "cover.jpg") << std::string(2000, 'j');
        continue;
      }
      // A big folder is read by several readers at once.
      const int files = std::string_view(f) == "Big" ? 70 : 3 + int(rng() % 12);
      for (int i = 0; i < files; ++i, ++n) {
        const std::string name = "track" + std::to_string(i) + (i % 5 == 0 ? ".MP3" : ".mp3");
        WriteMp3(dir / name, 5 + int(rng() % 60), i % 2 ? "Title " + std::to_string(n) : "");
      }
      std::ofstream(dir / "notes.txt") << "x";
      std::ofstream(dir / "broken.mp3") << std::string(300, 'z');  // not audio
      WriteMp3(dir / "Track0.mp3", 9);                             // a case twin
    }
    Stamp();
  }

  // Every file gets the same last-write time, so trees made again read the same.
  void Stamp() {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) {
        const timespec t{time_t(1600000000 - e.file_size()), 0};
        const timespec both[2] = {t, t};
        ::utimensat(AT_FDCWD, e.path().c_str(), both, 0);
      }
    }
  }

  // Scans the tree into a new catalog, changes it on disk, updates, and returns the bytes of
  // the saved catalog.
  std::string ScanUpdateAndSave(int readers, bool slow, bool fastUpdate, const char* out) {
    TCatalog catalog;
    auto scan = [&](TSubCatalog& v, TSubCatalog* old) {
      TScanRequest req;
      req.NewVolume = &v;
      req.OldVolume = old;
      req.Catalog = &catalog;
      req.Readers = readers;
      req.FileOptions.FastUpdate = fastUpdate;
      if (slow) {
        req.BeforeRead = [](const std::string&) {
          thread_local std::minstd_rand r(std::random_device{}());
          std::this_thread::sleep_for(std::chrono::microseconds(r() % 1500));
        };
      }
      TScandiskThread t(req);
      t.Run();
      EXPECT_EQ(t.Outcome(), TScanOutcome::Ok);
      EXPECT_EQ(t.Readers(), readers);
      v.LastScan = 45000.5;  // the only field that depends on the time of the scan
    };
    auto v = std::make_unique<TSubCatalog>();
    v->SetRootPath(root);
    scan(*v, nullptr);
    TSubCatalog* added = catalog.AddVolume(std::move(v));
    added->RootFolder->Folders[0]->Category = 0;
    // One file grows, one goes, one comes.
    WriteMp3(fs::path(root) / "Rock/track1.mp3", 80);
    fs::remove(fs::path(root) / "Jazz/track2.mp3");
    WriteMp3(fs::path(root) / "Rock/Live/new.mp3", 12);
    Stamp();
    auto fresh = std::make_unique<TSubCatalog>();
    fresh->SetRootPath(root);
    fresh->Name = added->Name;
    scan(*fresh, added);
    catalog.UpdateVolume(added, std::move(fresh));
    const fs::path file = m_dir / out;
    EXPECT_TRUE(SaveCatalog(catalog, file.string()).Ok());
    return ReadAll(file);
  }

  fs::path m_dir;
  std::string root;
  test::TFakeDriveTable drives;
};

TEST_F(Parallel, SeveralReadersWriteTheCatalogOfOneReader) {
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "FastUpdate" : "full update");
    fs::remove_all(root);
    MakeTree();
    const std::string one = ScanUpdateAndSave(1, false, fast, "one.tbn");
    ASSERT_GT(one.size(), 2000u);
    for (int readers : {2, 8}) {
      SCOPED_TRACE(readers);
      fs::remove_all(root);
      MakeTree();
      EXPECT_EQ(ScanUpdateAndSave(readers, true, fast, "many.tbn"), one);
    }
  }
}

TEST_F(Parallel, ReadersByDriveTypeAndSetting) {
  EXPECT_EQ(ReadersForDriveType(kDriveCdRom), 1);
  EXPECT_GE(ReadersForDriveType(kDriveRemovable), 1);
  EXPECT_LE(ReadersForDriveType(kDriveRemovable), 3);
  for (uint32_t t : {kDriveFixed, kDriveRemote, kDriveRamDisk}) {
    EXPECT_EQ(ReadersForDriveType(t),
              int(std::min(8u, std::max(1u, std::thread::hardware_concurrency()))));
  }
  EXPECT_EQ(ReadersForDriveType(kDriveCdRom, 4), 4);
  EXPECT_EQ(ReadersForDriveType(kDriveFixed, 1), 1);
}

// Optical discs are read by the scan's own thread alone, file after file; a fixed disk by
// the reader count of its type.
TEST_F(Parallel, OpticalDiscsAreReadOnOneThreadFixedDisksOnSeveral) {
  MakeTree();
  for (uint32_t type : {kDriveCdRom, kDriveFixed}) {
    SCOPED_TRACE(type);
    TCatalog catalog;
    TSubCatalog v;
    v.SetRootPath(root);
    v.DriveType = type;
    TScanRequest req;
    req.NewVolume = &v;
    req.Catalog = &catalog;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::string> order;
    req.BeforeRead = [&](const std::string& path) {
      {
        std::lock_guard lock(mutex);
        threads.insert(std::this_thread::get_id());
        order.push_back(path);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    };
    TScandiskThread t(req);
    t.Run();
    ASSERT_EQ(t.Outcome(), TScanOutcome::Ok);
    EXPECT_EQ(t.Readers(), ReadersForDriveType(type));
    if (type == kDriveCdRom) {
      EXPECT_EQ(threads, std::set<std::thread::id>{std::this_thread::get_id()});
      // In the order of the walk: the folders' entries as the file system lists them, a
      // sub-folder walked where it is listed.
      std::vector<std::string> walk;
      std::function<void(const std::string&)> list = [&](const std::string& dir) {
        DIR* d = ::opendir(dir.c_str());
        ASSERT_NE(d, nullptr);
        while (const dirent* e = ::readdir(d)) {
          const std::string name = e->d_name;
          if (name == "." || name == "..") {
            continue;
          }
          if (e->d_type == DT_DIR) {
            list(dir + name + "/");
          } else if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".mp3") == 0) {
            walk.push_back(dir + name);
          }
        }
        ::closedir(d);
      };
      list(root);
      EXPECT_EQ(order, walk);
    } else if (t.Readers() > 1) {
      EXPECT_GT(threads.size(), 1u);
    }
  }
}

// An unchanged update keeps every number and takes no new one; only what is new is
// numbered, and folders without files take no number.
TEST_F(Parallel, UpdateKeepsTheNumbersOfPairedRecords) {
  MakeTree();
  for (bool fast : {false, true}) {
    SCOPED_TRACE(fast ? "FastUpdate" : "full update");
    TCatalog catalog;
    catalog.NextIndex = 100;
    auto scan = [&](TSubCatalog& v, TSubCatalog* old) {
      TScanRequest req;
      req.NewVolume = &v;
      req.OldVolume = old;
      req.Catalog = &catalog;
      req.FileOptions.FastUpdate = fast;
      TScandiskThread t(req);
      t.Run();
      ASSERT_EQ(t.Outcome(), TScanOutcome::Ok);
    };
    auto numbers = [](const TcatNode* root) {
      std::vector<std::pair<std::string, uint32_t>> out;
      std::function<void(const TcatNode*, std::string)> walk = [&](const TcatNode* f,
                                                                   std::string path) {
        out.emplace_back(path, f->Index);
        for (const TcatItem* i : f->Files) {
          out.emplace_back(path + std::string(i->FileName()), i->Index);
        }
        for (const TcatNode* s : f->Folders) {
          walk(s, path + std::string(s->Name()) + "/");
        }
      };
      walk(root, "");
      return out;
    };
    auto v = std::make_unique<TSubCatalog>();
    v->SetRootPath(root);
    scan(*v, nullptr);
    TSubCatalog* added = catalog.AddVolume(std::move(v));
    const auto before = numbers(added->RootFolder);
    const uint32_t next = catalog.NextIndex;
    // Numbers 100 .. next-1 are each used once: none went to a folder that was dropped.
    std::set<uint32_t> used;
    for (const auto& [path, index] : before) {
      if (index != 0) {
        EXPECT_TRUE(used.insert(index).second) << path;
      }
    }
    EXPECT_EQ(used.size(), next - 100);
    for (int round = 0; round < 2; ++round) {
      auto fresh = std::make_unique<TSubCatalog>();
      fresh->SetRootPath(root);
      fresh->Name = added->Name;
      scan(*fresh, added);
      catalog.UpdateVolume(added, std::move(fresh));
      EXPECT_EQ(numbers(added->RootFolder), before);
      EXPECT_EQ(catalog.NextIndex, next);
    }
    // A new file in a new folder: the folder, then the file, take the next numbers.
    WriteMp3(fs::path(root) / "New/one.mp3", 10);
    auto fresh = std::make_unique<TSubCatalog>();
    fresh->SetRootPath(root);
    fresh->Name = added->Name;
    scan(*fresh, added);
    catalog.UpdateVolume(added, std::move(fresh));
    const TcatNode* created = added->RootFolder->FindFolder("New");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Index, next);
    EXPECT_EQ(created->Files.at(0)->Index, next + 1);
    EXPECT_EQ(catalog.NextIndex, next + 2);
    fs::remove_all(fs::path(root) / "New");
  }
}

// "Background" lowers the readers too, from their next file on.
TEST_F(Parallel, BackgroundLowersTheReaders) {
  MakeTree();
  TCatalog catalog;
  TSubCatalog v;
  v.SetRootPath(root);
  TScanRequest req;
  req.NewVolume = &v;
  req.Catalog = &catalog;
  req.Readers = 4;
  TScandiskThread* self = nullptr;
  std::atomic<int> reads{0}, later{0}, low{0};
  std::atomic<bool> asked{false};
  req.BeforeRead = [&](const std::string&) {
    if (++reads == 1) {
      self->SetBackground(true);
      asked = true;
    } else if (asked && reads > 8) {
      ++later;
      low += ::getpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid))) == 19;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  std::thread scan([&] {
    TScandiskThread t(req);
    self = &t;
    t.Run();
    EXPECT_EQ(t.Outcome(), TScanOutcome::Ok);
  });
  scan.join();
  ASSERT_GT(later.load(), 10);
  EXPECT_EQ(low.load(), later.load());
}

TEST_F(Parallel, CancelDuringASlowParallelScanLeavesNoTree) {
  MakeTree();
  TCatalog catalog;
  TSubCatalog v;
  v.SetRootPath(root);
  TScanRequest req;
  req.NewVolume = &v;
  req.Catalog = &catalog;
  req.Readers = 4;
  std::atomic<int> reads{0};
  TScandiskThread* self = nullptr;
  req.BeforeRead = [&](const std::string&) {
    if (++reads == 10) {
      self->Cancel();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  };
  TScandiskThread t(req);
  self = &t;
  t.Run();
  EXPECT_EQ(t.Outcome(), TScanOutcome::Cancelled);
  EXPECT_LT(reads.load(), 60);  // the walk stopped soon after
}

}  // namespace
}  // namespace tb::vol

/*
 * Runs TScandiskThread over real files in a temporary directory. A test writes small MP3 files,
 * fills a TScanRequest with the volume or folder to build and, for an update, the old one, then
 * calls Run on its own thread. Afterwards it reads the outcome, the progress figures and the tree
 * the scan filled in. The fixture registers its directory as a removable drive in a fake table, so
 * no real medium is needed.
 */
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/tcatalog.h"
#include "fakedrivetable.h"
#include "volumes/tscandiskthread.h"

namespace tb::vol {
namespace {

namespace fs = std::filesystem;

void WriteMp3(const fs::path& p, int frames = 40) {
  fs::create_directories(p.parent_path());
  // The length 4 is passed because the header ends in a zero byte, which a plain C string would
  // lose. Padding to 417 makes sizes predictable: 10 frames are 4170 bytes, 40 are 16680.
  std::string frame("\xFF\xFB\x90\x00", 4);
  frame.resize(417, '\0');
  std::ofstream out(p, std::ios::binary);
  for (int i = 0; i < frames; ++i) {
    out << frame;
  }
}

class Scanner : public ::testing::Test {
 protected:
  Scanner() {
    m_dir = fs::temp_directory_path() / ("tb-scan-" + std::to_string(::getpid()));
    fs::remove_all(m_dir);
    fs::create_directories(m_dir);
    // Tests append folder names straight to root, so it has to end in a slash.
    root = m_dir.string() + "/";
    drives.AddDrive("sdx1", root, kDriveRemovable, 0x42);
  }
  ~Scanner() override { fs::remove_all(m_dir); }
  fs::path m_dir;
  std::string root;
  test::TFakeDriveTable drives;
  TCatalog catalog;
};

TEST_F(Scanner, ProgressCountsKibAgainstTheUsedSpace) {
  WriteMp3(m_dir / "a.mp3", 10);  // 4170 bytes
  std::ofstream(m_dir / "cover.jpg") << std::string(3000, 'x');
  // The maximum is Capacity minus FreeSpace in KiB: (10485760 - 4194304) / 1024 = 6144.
  struct {
    uint64_t Capacity, Free, Maximum;
  } cases[] = {
      {10 << 20, 4 << 20, 6144},  // used space in KiB
      {1000, 1000, 1048576},      // nothing used: the fixed maximum
  };
  for (const auto& c : cases) {
    TSubCatalog v;
    v.SetRootPath(root);
    v.Capacity = c.Capacity;
    v.FreeSpace = c.Free;
    TScanRequest req;
    req.NewVolume = &v;
    req.Catalog = &catalog;
    TScandiskThread t(req);
    std::vector<std::string> dirs;
    t.OnDirectory = [&](const std::string& d) { dirs.push_back(d); };
    t.Run();
    EXPECT_EQ(t.Outcome(), TScanOutcome::Ok);
    EXPECT_EQ(t.Maximum(), c.Maximum);
    EXPECT_EQ(t.Position(), 4u + 3u);  // round(4170/1024) + round(3000/1024)
    EXPECT_EQ(dirs, std::vector<std::string>{root});
    EXPECT_TRUE(t.BarVisible());
  }
}

// A folder of a disk counts against the folder, not the disk: a quick count of its files
// when it is new, its old size (with room to grow) on an update.
TEST_F(Scanner, FolderVolumeProgressCountsTheFolder) {
  WriteMp3(m_dir / "Sub/a.mp3", 10);                             // 4170 bytes: 4 KiB
  WriteMp3(m_dir / "Sub/Deep/b.mp3", 10);                        // 4 KiB
  std::ofstream(m_dir / "Sub/x.jpg") << std::string(3000, 'x');  // 3 KiB
  // Lies outside Sub; its 41700 bytes would add about 41 KiB if the whole disk were counted.
  WriteMp3(m_dir / "elsewhere.mp3", 100);
  TSubCatalog first;
  first.SetRootPath(root + "Sub/");
  first.Capacity = 10 << 20;
  first.FreeSpace = 1 << 20;
  // The root is below the mount point, so the 9 MiB used on the disk must not become the maximum.
  ASSERT_EQ(first.RootKind(), 1);
  TScanRequest req;
  req.NewVolume = &first;
  req.Catalog = &catalog;
  TScandiskThread t(req);
  t.Run();
  EXPECT_EQ(t.Maximum(), 11u);
  EXPECT_EQ(t.Position(), 11u);
  TSubCatalog again;
  again.SetRootPath(root + "Sub/");
  TScanRequest update;
  update.NewVolume = &again;
  // The estimate rests on the catalogued files, 2 * 4170 = 8340 bytes. The picture is not among
  // them; with its 3000 bytes the result would be 13.
  update.OldVolume = &first;
  update.Catalog = &catalog;
  TScandiskThread u(update);
  u.Run();
  EXPECT_EQ(u.Maximum(), 10u);  // round(8340 * 1.2 / 1024)
}

// A copy left beside a file by an in-place tag edit that was killed is put back before the
// file is read, and is not catalogued itself.
TEST_F(Scanner, PutsBackACopyLeftByAnEditCutShort) {
  WriteMp3(m_dir / "Rock/a.mp3", 40);
  fs::copy_file(m_dir / "Rock/a.mp3", m_dir / "Rock/.a.mp3.tbkeep");
  std::ofstream(m_dir / "Rock/a.mp3", std::ios::trunc) << std::string(9000, 'x');  // damaged
  TSubCatalog v;
  v.SetRootPath(root);
  TScanRequest req;
  req.NewVolume = &v;
  req.Catalog = &catalog;
  TScandiskThread t(req);
  t.Run();
  ASSERT_EQ(v.FileCount(), 1u);
  // The size tells which content was read: 16680 bytes is the restored copy, 9000 the damaged
  // file.
  EXPECT_EQ(v.RootFolder->Folders.at(0)->Files.at(0)->Size, 40u * 417);
  EXPECT_FALSE(fs::exists(m_dir / "Rock/.a.mp3.tbkeep"));
}

TEST_F(Scanner, FolderRescanProgressAndNames) {
  WriteMp3(m_dir / "Rock/a.mp3");
  TSubCatalog v;
  v.SetRootPath(root);
  auto old = std::make_unique<TcatNode>();
  old->SetNameText("Rock");
  auto item = std::make_unique<TcatItem>();
  item->Size = 10240;
  item->SetFileName("gone.mp3");
  old->AddFile(std::move(item));
  TcatNode* oldRock = v.RootFolder->AddFolder(std::move(old));
  TcatNode fresh;
  fresh.Volume = &v;
  // The new node points at its parent but is not added to the parent's Folders, so the old Rock
  // stays in the tree during the scan.
  fresh.Parent = v.RootFolder;
  TScanRequest req;
  req.Mode = 2;
  req.NewFolder = &fresh;
  req.OldFolder = oldRock;
  req.FolderPath = root + "Rock";
  TScandiskThread t(req);
  t.Run();
  EXPECT_EQ(t.Outcome(), TScanOutcome::Ok);
  EXPECT_EQ(t.Maximum(), 12u);  // round(10240 * 1.2 / 1024)
  EXPECT_EQ(fresh.Name(), "Rock");
  ASSERT_EQ(fresh.Files.size(), 1u);
  EXPECT_EQ(fresh.Files[0]->FileName(), "a.mp3");
  EXPECT_EQ(fresh.Files[0]->Folder, &fresh);
  // Without an old folder there is no bar.
  TcatNode other;
  other.Volume = &v;
  req.OldFolder = nullptr;
  req.NewFolder = &other;
  TScandiskThread t2(req);
  t2.Run();
  EXPECT_FALSE(t2.BarVisible());
}

TEST_F(Scanner, VanishedRootFailsAndCancelStopsTheWalk) {
  TSubCatalog v;
  v.SetRootPath(root + "not-there/");
  TScanRequest req;
  req.NewVolume = &v;
  TScandiskThread t(req);
  t.Run();
  EXPECT_EQ(t.Outcome(), TScanOutcome::Failed);

  for (int i = 0; i < 5; ++i) {
    WriteMp3(m_dir / ("d" + std::to_string(i)) / "a.mp3");
  }
  TSubCatalog w;
  w.SetRootPath(root);
  req.NewVolume = &w;
  TScandiskThread c(req);
  int seen = 0;
  // Cancel is called from inside the walk. The root is the first directory reported and one of the
  // d folders the second, so at most that folder's single file can have been catalogued.
  c.OnDirectory = [&](const std::string&) {
    if (++seen == 2) {
      c.Cancel();
    }
  };
  c.Run();
  EXPECT_EQ(c.Outcome(), TScanOutcome::Cancelled);
  EXPECT_EQ(seen, 2);
  EXPECT_LE(w.FileCount(), 1u);
}

TEST_F(Scanner, NamesNewVolumesAndFollowsLinkedFoldersOnce) {
  WriteMp3(m_dir / "real/a.mp3");
  fs::create_directory_symlink(m_dir / "real", m_dir / "link");
  fs::create_directory_symlink(m_dir, m_dir / "real/loop");  // a cycle
  TSubCatalog v;
  v.SetRootPath(root);
  v.Label = "MYDISK";
  TScanRequest req;
  req.NewVolume = &v;
  req.Batch = true;
  req.AutoName = true;
  req.AutoBatchText = "CD ##";
  req.AutoNumber = 7;
  TScandiskThread t(req);
  t.Run();  // ends despite the cycle
  EXPECT_EQ(t.Outcome(), TScanOutcome::Ok);
  EXPECT_EQ(v.Name, "CD 07");
  EXPECT_EQ(v.RootFolder->Name(), "CD 07");
  // Both names lead to the same directory and both must be in the tree, so stopping the cycle
  // cannot mean dropping a directory already met under another path.
  EXPECT_NE(v.FindFolderByPath(root + "link/"), nullptr);
  EXPECT_NE(v.FindFolderByPath(root + "real/"), nullptr);
}

}  // namespace
}  // namespace tb::vol

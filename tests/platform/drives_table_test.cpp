/*
 * Checks how the drive table is built and queried, from single functions up to real mounts. The
 * first two tests feed text and flags straight to the parser and the type rules. The fixture tests
 * build the services on a copied directory tree through the Root option, so the expected rows
 * don't depend on the host's mounts. Two more tests use default options and mount a tmpfs or a
 * loop image themselves, skipping where that fails. The last one creates folders on disk.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "platform/serials.h"

namespace tb {
namespace {

namespace fs = std::filesystem;

// Gives the same 1 MiB capacity and 1 KiB free for whatever path is asked, so the fixture's mount
// points need no real file system behind them.
bool FixedSpace(const std::string&, uint64_t* capacity, uint64_t* free) {
  *capacity = 1 << 20;
  *free = 1 << 10;
  return true;
}

TEST(ParseMountInfo, FieldsEscapesAndOptionalTags) {
  // Two of the four lines survive: the malformed one and the one with a relative mount point are
  // dropped without stopping the parse. The first line has two tags before the lone dash and the
  // second has none, so the later fields can't sit at a fixed column. Octal \040 is 32, a space,
  // and \134 is 92, a backslash.
  const auto m = ParseMountInfo(
      "28 1 254:0 / / rw,relatime shared:1 master:2 - ext4 /dev/vda rw\n"
      "51 28 8:33 /sub /media/u/My\\040Stick\\134x rw - exfat /dev/sdc1 rw\n"
      "garbage line\n"
      "60 28 0:50 / relative rw - nfs srv:/e rw\n");
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].Major, 254u);
  EXPECT_EQ(m[0].FsType, "ext4");
  EXPECT_EQ(m[0].Source, "/dev/vda");
  EXPECT_EQ(m[1].Minor, 33u);
  EXPECT_EQ(m[1].Root, "/sub");
  EXPECT_EQ(m[1].MountPoint, "/media/u/My Stick\\x");
}

TEST(ClassifyDrive, TypeRules) {
  // The rows also fix mixed cases: ext4 is a RAM disk on a zram device but fixed on an NVMe
  // partition, and udf on a loop device with the optical flag set is a CD.
  struct {
    const char* Fs;
    const char* Source;
    bool Optical, Removable;
    uint32_t Type;
  } cases[] = {
      {"tmpfs", "tmpfs", false, false, kDriveRamDisk},
      {"ext4", "/dev/zram0", false, false, kDriveRamDisk},
      {"nfs4", "srv:/x", false, false, kDriveRemote},
      {"cifs", "//srv/share", false, false, kDriveRemote},
      {"fuse.sshfs", "me@srv:", false, false, kDriveRemote},
      {"iso9660", "/dev/sr1", false, false, kDriveCdRom},
      {"udf", "/dev/loop3", true, false, kDriveCdRom},
      {"vfat", "/dev/sdb1", false, true, kDriveRemovable},
      {"ext4", "/dev/nvme0n1p2", false, false, kDriveFixed},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fs + std::string(" ") + c.Source);
    EXPECT_EQ(ClassifyDrive(c.Fs, c.Source, c.Optical, c.Removable), c.Type);
  }
}

// A copy of a machine's mount table, sysfs and udev database, with an ISO image standing in
// for the mounted CD's device node.
class DriveTableFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running side by side out of each other's tree.
    m_root = fs::temp_directory_path() / ("tb-sysroot-" + std::to_string(::getpid()));
    fs::remove_all(m_root);
    // Links are copied as links; following them would put copies of their targets in their place.
    fs::copy(fs::path(TB_FIXTURES_DIR) / "volumes/sysroot", m_root,
             fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::create_directories(m_root / "cd/Music");
    const std::string cmd = "genisoimage -quiet -J -V 'Rock 1' -o " +
                            (m_root / "dev/sr0").string() + " " + (m_root / "cd").string() +
                            " 2>/dev/null";
    m_haveIso = std::system(cmd.c_str()) == 0;
  }
  void TearDown() override { fs::remove_all(m_root); }
  fs::path m_root;
  bool m_haveIso = false;
};

TEST_F(DriveTableFixture, TableFromMountsSysfsAndUdev) {
  TSystemDriveOptions o;
  o.Root = m_root.string();
  o.Space = FixedSpace;
  auto services = CreateSystemDriveServices(o);
  const auto drives = services->AllDrives();

  struct {
    const char* MountPoint;
    const char* Id;
    uint32_t Type;
    uint32_t Serial;
    const char* Label;
    bool Present;
  } expected[] = {
      {"/", "vda", kDriveFixed, 0, "", true},
      {"/tmp/", "/tmp/", kDriveRamDisk, 0, "", true},
      {"/run/user/1000/gvfs/", "gvfsd-fuse", kDriveRemote, 0, "", true},
      {"/media/u/MUSIC/", "sdb1", kDriveRemovable, 0xABCD1234, "MUSIC", true},
      {"/media/u/My Stick/", "sdc1", kDriveRemovable, 0x0BADF00D, "My Stick", true},
      {"/media/u/CDROM/", "sr0", kDriveCdRom, 0, "", true},  // serial: from the image
      {"/mnt/nas/", "srv:/export", kDriveRemote, 0, "", true},
      {"/srv/data/", "sdd1", kDriveFixed, 0x3F9C1A2B, "", true},
      // No udev database entry: the /dev/disk links tell the UUID and the label.
      {"/media/u/OLD/", "sde1", kDriveRemovable, 0xC0DEBABE, "Old Stick", true},
      {"", "sr1", kDriveCdRom, 0, "", false},
  };
  // Fatal, because the loop indexes expected by the position in drives. Rows are matched by
  // position, so the order of the table is checked too.
  ASSERT_EQ(drives.size(), std::size(expected));
  for (size_t i = 0; i < drives.size(); ++i) {
    const auto& e = expected[i];
    const auto& d = drives[i];
    SCOPED_TRACE(e.Id);
    EXPECT_EQ(d.MountPoint, e.MountPoint);
    EXPECT_EQ(d.Id, e.Id);
    EXPECT_EQ(d.DriveType, e.Type);
    EXPECT_EQ(d.Present, e.Present);
    // The image is built anew for each test and carries its creation time, so the serial of sr0
    // can't be a constant; it is compared with a direct read of the image.
    if (std::string(e.Id) != "sr0") {
      EXPECT_EQ(d.SerialNumber, e.Serial);
      EXPECT_EQ(d.Label, e.Label);
    } else if (m_haveIso) {
      // The CD's serial is the descriptor checksum, not udev's date-like id.
      auto iso = ReadMediumFactsFromPath((m_root / "dev/sr0").string());
      ASSERT_TRUE(iso.has_value());
      EXPECT_EQ(d.SerialNumber, iso->Serial);
      EXPECT_NE(d.SerialNumber, 0u);
      EXPECT_EQ(d.Label, "Rock 1");
    }
  }
}

TEST_F(DriveTableFixture, QueriesByPathIdAndSerial) {
  TSystemDriveOptions o;
  o.Root = m_root.string();
  o.Space = FixedSpace;
  auto services = CreateSystemDriveServices(o);
  // The free functions below take no services argument and rely on the object installed here. It
  // is handed over as a raw pointer, so it is taken out again while services still exists.
  SetDriveServices(services.get());
  auto d = services->QueryDrive("/media/u/MUSIC/Rock/a.mp3");
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->Id, "sdb1");
  // Mount points end in a slash, so "/media/u/MUSIC/" doesn't match here and the root mount
  // answers.
  EXPECT_EQ(services->QueryDrive("/media/u/MUSICAL/x")->Id, "vda");  // not a prefix by name
  EXPECT_EQ(VolumeSerial("/media/u/MUSIC/Rock/"), 0xABCD1234u);
  EXPECT_EQ(DriveTypeOf("/mnt/nas/share/"), uint32_t(kDriveRemote));
  EXPECT_TRUE(DriveReady("sdb1"));
  EXPECT_TRUE(DriveReady("/media/u/MUSIC"));
  EXPECT_FALSE(DriveReady("sr1"));  // no disc
  EXPECT_FALSE(DriveReady("sdz9"));
  EXPECT_EQ(FindDriveBySerial(0x0BADF00D, kDriveRemovable), "/media/u/My Stick/");
  EXPECT_FALSE(FindDriveBySerial(0x0BADF00D, kDriveFixed).has_value());
  EXPECT_FALSE(EjectMedia("/mnt/nas/"));  // never a network drive
  SetDriveServices(nullptr);
}

// The real table of this machine: the root file system is there, a fresh tmpfs is a RAM
// disk while it is mounted.
TEST(DriveTableReal, OwnMounts) {
  auto services = CreateSystemDriveServices({});
  auto root = services->QueryDrive("/");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->MountPoint, "/");
  struct statvfs s {};
  ASSERT_EQ(statvfs("/", &s), 0);
  // f_blocks counts units of f_frsize: 1000 blocks of 4096 bytes make 4096000.
  EXPECT_EQ(root->Capacity, uint64_t(s.f_blocks) * s.f_frsize);

  const fs::path dir = fs::temp_directory_path() / ("tb-ram-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=1m") != 0) {
    fs::remove(dir);
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  auto ram = services->QueryDrive((dir / "x").string());
  ::umount(dir.c_str());
  // The same object is asked again after the unmount, so a table kept from the first query would
  // fail the last check. Both answers are taken before the assertions, which return early on
  // failure and would leave the tmpfs mounted.
  auto after = services->QueryDrive((dir / "x").string());
  fs::remove(dir);
  ASSERT_TRUE(ram.has_value());
  EXPECT_EQ(ram->MountPoint, dir.string() + "/");
  EXPECT_EQ(ram->DriveType, uint32_t(kDriveRamDisk));
  EXPECT_EQ(ram->Capacity, 1u << 20);
  EXPECT_NE(ram->SerialNumber, 0u);
  ASSERT_TRUE(after.has_value());
  EXPECT_NE(after->MountPoint, dir.string() + "/");
}

// A loop-mounted ext4 image: no udev here, so the serial comes from the image behind the
// loop device.
TEST(DriveTableReal, LoopMountedExt4) {
  const fs::path dir = fs::temp_directory_path() / ("tb-loop-" + std::to_string(::getpid()));
  fs::create_directories(dir / "mnt");
  const std::string img = (dir / "e4.img").string();
  const std::string mnt = (dir / "mnt").string();
  const std::string make = "truncate -s 2M " + img + " && mkfs.ext4 -q -L LoopLabel -U " +
                           "12345678-9abc-def0-1234-56789abcdef0 " + img + " 2>/dev/null";
  if (std::system(make.c_str()) != 0 ||
      std::system(("mount -o loop,ro " + img + " " + mnt + " 2>/dev/null").c_str()) != 0) {
    fs::remove_all(dir);
    GTEST_SKIP() << "no mkfs.ext4 or no loop mounts here";
  }
  auto services = CreateSystemDriveServices({});
  auto d = services->QueryDrive(mnt + "/x");
  // Unmounted before the directory is deleted, since the mount point lies inside it.
  std::system(("umount " + mnt).c_str());
  fs::remove_all(dir);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->MountPoint, mnt + "/");
  EXPECT_EQ(d->DriveType, uint32_t(kDriveFixed));
  // The first eight hex digits of the UUID given to mkfs.ext4.
  EXPECT_EQ(d->SerialNumber, 0x12345678u);
  EXPECT_EQ(d->Label, "LoopLabel");
  // A starts-with test: the number after "loop" depends on which device was free.
  EXPECT_EQ(d->Id.rfind("loop", 0), 0u);
}

TEST(ForceFolders, MakesEveryMissingLevel) {
  const fs::path dir = fs::temp_directory_path() / ("tb-force-" + std::to_string(::getpid()));
  EXPECT_TRUE(ForceFolders((dir / "a/b/c/").string()));
  EXPECT_TRUE(fs::is_directory(dir / "a/b/c"));
  EXPECT_TRUE(FolderExists((dir / "a/b").string()));
  std::ofstream((dir / "file").string()) << "x";
  // "file" is a regular file, so no folder can be made below it.
  EXPECT_FALSE(ForceFolders((dir / "file/sub").string()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tb

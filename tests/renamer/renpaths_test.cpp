/*
 * Checks how paths and file names are cleaned, shortened and matched to drives, and how a file is
 * moved without replacing another. The text functions are driven by tables of input and expected
 * output. DriveOfPath depends on the services installed with SetDriveServices, which are shared by
 * the process, so a test that installs its own must reset them to null before they are destroyed.
 * While a TDriveSnapshot lives, the answers come from it instead of QueryDrive. Tests that need a
 * certain mount on the host are skipped where it is absent.
 */
#include "renamer/renpaths.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "platform/drives.h"
#include "renamer/trestrict.h"
#include "renamer_fixture.h"

namespace tb::renamer {
namespace {

// Runs of spaces shrink to one, but the ends are not trimmed, and an empty string becomes a single
// space.
TEST(RenPaths, NormalizeSpaces) {
  const std::pair<const char*, const char*> cases[] = {
      {" - ", " - "}, {"  -   ", " - "}, {"a  b", "a b"}, {"", " "},
      {"   ", " "},   {"x", "x"},        {"  x", " x"},   {"x  ", "x "},
  };
  for (const auto& [in, out] : cases) {
    EXPECT_EQ(NormalizeSpaces(in), out) << "'" << in << "'";
  }
}

// Path parts made up only of dots and spaces are dropped, not resolved: "a/../b" becomes "a/b" and
// not "b".
TEST(RenPaths, CleanPathAndTrimNameEnd) {
  const std::pair<const char*, const char*> clean[] = {
      {"a//b", "a/b"},   {"a/ . /b", "a/b"}, {"../a", "a"},  {"a/...", "a/"},
      {"a/../b", "a/b"}, {"a.b/c", "a.b/c"}, {"///a", "/a"}, {"a/ /", "a/"},
  };
  for (const auto& [in, out] : clean) {
    EXPECT_EQ(CleanPath(in), out) << in;
  }
  EXPECT_EQ(TrimNameEnd("Tide. .\t"), "Tide");
  // Nothing may be left of a name, so callers have to expect an empty result.
  EXPECT_EQ(TrimNameEnd("..."), "");
}

using RenPathsDrives = testing::TRenamerFixture;

TEST_F(RenPathsDrives, DriveOfPath) {
  EXPECT_EQ(DriveOfPath("C:\\Music\\x.mp3"), "C:");
  EXPECT_EQ(DriveOfPath("c:\\"), "c:");
  // Without a separator after the colon this is not a full path, so it has no drive.
  EXPECT_EQ(DriveOfPath("C:x"), "");
  EXPECT_EQ(DriveOfPath("\\\\server\\share\\dir\\x.mp3"), "\\\\server\\share");
  EXPECT_EQ(DriveOfPath("\\\\server\\share"), "");  // no "\" after the share
  EXPECT_EQ(DriveOfPath("\\\\ser.ver\\share\\x"), "");
  EXPECT_EQ(DriveOfPath("\\\\\\share\\x"), "");
  EXPECT_EQ(DriveOfPath("Music/x.mp3"), "");
  // "/" is a mount of this path as well; the longest match wins.
  EXPECT_EQ(DriveOfPath(Root + "/D/Music/x.mp3"), Root + "/D/");
  EXPECT_EQ(DriveOfPath(Root + "/D"), Root + "/D/");
  // A mount matches whole folder names only: "Dx" merely begins like "D", which leaves "/".
  EXPECT_EQ(DriveOfPath(Root + "/Dx/a"), "/");
  EXPECT_EQ(DriveOfPath("/etc/x"), "/");
}

// A mount the drive table does not list (/dev/shm, /run ...) is still the drive of the paths
// below it, with or without a snapshot.
TEST_F(RenPathsDrives, MountTableMountsTheDriveTableLeavesOut) {
  std::ifstream in("/proc/self/mountinfo");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string mount;
  for (const auto& m : ParseMountInfo(text)) {
    // With the longest mount chosen, no other one accepted here can lie below it and claim the
    // path.
    if (m.MountPoint.size() > mount.size() && m.MountPoint != "/" &&
        std::filesystem::is_directory(m.MountPoint) &&
        m.MountPoint.find(' ') == std::string::npos) {
      mount = m.MountPoint;
    }
  }
  if (mount.empty()) {
    GTEST_SKIP() << "no mount but / in this system's mount table";
  }
  const std::string path = mount + "/sub/x.mp3";
  EXPECT_EQ(DriveOfPath(path), mount + "/");
  EXPECT_EQ(DriveOfPath(mount), mount + "/");
  // Stays alive until the test ends, so the next check is answered through the snapshot.
  TDriveSnapshot snapshot;
  EXPECT_EQ(DriveOfPath(path), mount + "/");
}

TEST(RenPathsSnapshot, AnswersFromOneLookOfTheDrives) {
  struct TCounting final : IDriveServices {
    int Queries = 0;
    // Reports "/" for every path, while PresentDrives also lists /media/usb. The answer therefore
    // shows which of the two was used.
    std::optional<TDriveFacts> QueryDrive(const std::string&) override {
      ++Queries;
      return testing::DriveAt("/", "/");
    }
    std::vector<TDriveFacts> PresentDrives() override {
      return {testing::DriveAt("/", "/"), testing::DriveAt("usb", "/media/usb")};
    }
    bool DirectoryExists(const std::string&) override { return false; }
  } drives;
  SetDriveServices(&drives);
  {
    TDriveSnapshot snapshot;
    EXPECT_EQ(DriveOfPath("/media/usb/a/x.mp3"), "/media/usb/");
    EXPECT_EQ(DriveOfPath("/media/usbstick/x.mp3"), "/");
    EXPECT_EQ(drives.Queries, 0);
  }
  EXPECT_EQ(DriveOfPath("/media/usb/a/x.mp3"), "/");  // the services again
  EXPECT_EQ(drives.Queries, 1);
  // The services are a local object, so the pointer must be cleared before the function returns.
  SetDriveServices(nullptr);
}

TEST(Restrict, FilterByKind) {
  TRestrict r;
  EXPECT_EQ(r.Filter("a<b>c:d\"e|f?g*h/i\\j\x01k Ü"), "abcdefghijk Ü");
  r.SpacesToUnderscores = true;
  EXPECT_EQ(r.Filter("a b"), "a_b");
  // Kind 2 also turns letters to upper case and drops the hyphen and "Ü", but keeps underscores
  // already in the name.
  ASSERT_TRUE(r.SetKind(2));
  // Spaces are dropped before the replacement, so underscores never appear for them.
  EXPECT_EQ(r.Filter("07 Tide song-Ü_x.y"), "07TIDESONG_X.Y");
  // A refused kind leaves the one set before in force.
  EXPECT_FALSE(r.SetKind(1));
  EXPECT_EQ(r.Kind(), 2);
}

TEST(Restrict, FitLength) {
  struct TCase {
    int Kind;
    std::string Folder, Name, Ext;
    // Length of the leading part of Folder that must stay as it is: 3 for "/m/", 7 for "/music/".
    size_t Prefix;
    std::string Result;
    int Code;
  };
  // 260 bytes with both slashes, which leaves no room for a name.
  const std::string longFolder = "/" + std::string(258, 'f') + "/";
  // Kind 2 allows 12 characters with the extension, as in "07TIDESO.mp3" (8 + 4), and kind 3
  // allows 31 (27 + 4). Under kind 0 the whole path stops at 259 bytes: the 252 of the folder
  // leave 7, just enough for "Tid.mp3".
  const TCase cases[] = {
      {0, "/m/", "Tide", ".mp3", 3, "/m/Tide.mp3", 0},
      {2, "/m/", "07TIDESONG", ".mp3", 3, "/m/07TIDESO.mp3", 0},
      // Extension not shorter than the limit: the name is kept and the extension cut.
      {2, "/m/", "AB", ".ABCDEFGHIJKL", 3, "/m/AB.ABCDEFGHI", 0},
      // Neither fits: the extension goes, the name is cut.
      {2, "/m/", "ABCDEFGHIJKLMNOP", ".ABCDEFGHIJKLMNOP", 3, "/m/ABCDEFGHIJKL", 0},
      {3, "/m/", std::string(40, 'N'), ".MP3", 3, "/m/" + std::string(27, 'N') + ".MP3", 0},
      // Generated folders are cut to 8 under level 1; the fixed prefix is not.
      {2, "/music/LONGFOLDERNAME/B/", "T", ".mp3", 7, "/music/LONGFOLD/B/T.mp3", 0},
      {2, "/m/1/2/3/4/5/6/7/8/", "T", "", 3, "/m/1/2/3/4/5/6/7/8/T", 0},
      {2, "/m/1/2/3/4/5/6/7/8/9/", "T", "", 3, "", 56},
      {0, "/m/1/2/3/4/5/6/7/8/9/", "T", "", 3, "/m/1/2/3/4/5/6/7/8/9/T", 0},
      {0, longFolder, "T", ".mp3", 1, "", 54},
      {0, "/" + std::string(250, 'f') + "/", "Tidesong", ".mp3", 1,
       "/" + std::string(250, 'f') + "/Tid.mp3", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Folder + c.Name + c.Ext);
    // A new object for each case, so that no error code carries over from the one before.
    TRestrict r;
    ASSERT_TRUE(r.SetKind(c.Kind));
    EXPECT_EQ(r.FitLength(c.Folder, c.Name, c.Ext, c.Prefix), c.Result);
    EXPECT_EQ(r.ErrorCode, c.Code);
    if (c.Code == 56) {
      EXPECT_EQ(
          r.ErrorMessage,
          "The depth of an enclosure of Directories in path of the new file exceeds 8 levels");
    }
  }
}

// The folder takes one byte, so a path limit of 259 would leave 258; the stricter limit on the
// name itself decides here.
TEST(Restrict, FitLengthCutsAtCharacterBoundary) {
  TRestrict r;
  std::string name;
  for (int i = 0; i < 200; ++i) {
    name += "\xC3\x9C";  // Ü, two bytes
  }
  // 254 bytes allowed: 251 for the name, cut back to 250 so no character is split.
  std::string out = r.FitLength("/", name, ".mp", 1);
  EXPECT_EQ(out, "/" + name.substr(0, 250) + ".mp");
}

}  // namespace
}  // namespace tb::renamer

namespace tb::renamer {
namespace {

// Across file systems the move copies and deletes, keeping mode and times, and still never
// replaces a file.
TEST_F(RenPathsDrives, MoveAcrossFileSystems) {
  // mkdtemp writes the final name over the X's, so this has to be a writable string.
  std::string other = "/dev/shm/tbmove-XXXXXX";
  struct stat here {
  }, there{};
  if (::mkdtemp(other.data()) == nullptr) {
    GTEST_SKIP() << "no /dev/shm";
  }
  ::stat(Root.c_str(), &here);
  ::stat(other.c_str(), &there);
  // On one file system a plain rename would do, and the copying would go untested.
  if (here.st_dev == there.st_dev) {
    std::filesystem::remove_all(other);
    GTEST_SKIP() << "/dev/shm is on the same file system";
  }
  const std::string from = other + "/a.mp3";
  std::ofstream(from) << "audio";
  ::chmod(from.c_str(), 0640);
  // Access and modification time, both far in the past, so a copy that did not restore them would
  // show the current time.
  struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ::utimensat(AT_FDCWD, from.c_str(), times, 0);

  const std::string taken = Touch("D/taken.mp3", "mine");
  // The refusal must leave the source alone too, since the same file is moved below.
  EXPECT_FALSE(MoveFileNoReplace(from, taken));
  EXPECT_EQ(Read(taken), "mine");

  const std::string to = Root + "/D/Music/b.mp3";
  ASSERT_TRUE(MoveFileNoReplace(from, to));
  EXPECT_FALSE(PathExists(from));
  EXPECT_EQ(Read(to), "audio");
  struct stat st {};
  ASSERT_EQ(::stat(to.c_str(), &st), 0);
  // The mask removes the file type bits, which st_mode also holds.
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1000000000);
  // Nothing but the moved file is left in the target folder.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(Root + "/D/Music")) {
    ++entries;
  }
  EXPECT_EQ(entries, 2u);  // b.mp3 and the fixture's Old/
  // This folder is outside Root, so TearDown does not remove it.
  std::filesystem::remove_all(other);
}

}  // namespace
}  // namespace tb::renamer

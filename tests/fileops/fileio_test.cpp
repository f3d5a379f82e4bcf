/*
 * Exercises the file primitives on real files: copying, moving, comparing paths and matching
 * masks. Two temporary folders on separate file systems matter here, because a rename cannot cross
 * between them and a move then has to copy and remove. The transfer tests look at the target, the
 * source and leftover temporary files, since a failed run must leave no trace. The last test may
 * lower a limit of the whole process and has to put it back.
 */
#include "fileops/fileio.h"

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "fileops_helpers.h"

namespace tb::fileops {
namespace {

using namespace test;

struct TTempDirs {
  TTempDirs() : a(MakeTempDir("/tmp")), b(MakeTempDir("/dev/shm")) {}
  ~TTempDirs() {
    RemoveTree(a);
    RemoveTree(b);
  }
  std::string a, b;  // two file systems
};

bool NoTempLeft(const std::string& dir) {
  for (const auto& e : Entries(dir)) {
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (e.rfind(kTempPrefix, 0) == 0) {
      return false;
    }
  }
  return true;
}

TEST(FileIo, CopyAndMoveNeverReplaceUnasked) {
  TTempDirs t;
  // An empty name means that no folder could be made in /dev/shm; targets would then land in the
  // current directory and the cases would prove nothing.
  ASSERT_FALSE(t.b.empty());
  struct {
    const char* Name;
    bool Move;
    bool AcrossFileSystems;
  } cases[] = {
      {"copy", false, false},
      {"copy across", false, true},
      {"move", true, false},
      {"move across", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string src = t.a + "src-" + c.Name + ".mp3";
    const std::string dst = (c.AcrossFileSystems ? t.b : t.a) + "dst-" + c.Name + ".mp3";
    WriteFile(src, "new bytes");
    WriteFile(dst, "old bytes");
    // The defaults forbid replacing: the call must fail with EEXIST and leave both files as they
    // were.
    TTransferOptions keep;
    const TIoResult r = c.Move ? MoveFileSafe(src, dst, keep) : CopyFileSafe(src, dst, keep);
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(r.Error, EEXIST);
    EXPECT_EQ(ReadFile(dst), "old bytes");
    EXPECT_EQ(ReadFile(src), "new bytes");

    TTransferOptions replace;
    replace.Replace = true;
    ASSERT_TRUE(c.Move ? MoveFileSafe(src, dst, replace) : CopyFileSafe(src, dst, replace));
    EXPECT_EQ(ReadFile(dst), "new bytes");
    EXPECT_EQ(Exists(src), !c.Move);
    EXPECT_TRUE(NoTempLeft(c.AcrossFileSystems ? t.b : t.a));
  }
}

TEST(FileIo, CopyKeepsModificationTimeAndMode) {
  TTempDirs t;
  for (const std::string& to : {t.a, t.b}) {
    SCOPED_TRACE(to);
    const std::string src = t.a + "song.mp3";
    WriteFile(src, std::string(300000, 'x'));
    ASSERT_EQ(::chmod(src.c_str(), 0640), 0);
    // Access time first, then modification time; only the second is checked, in whole seconds.
    const struct timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, src.c_str(), times, 0), 0);
    const std::string dst = to + "copy.mp3";
    ASSERT_TRUE(CopyFileSafe(src, dst, {}));
    struct stat st {};
    ASSERT_EQ(::stat(dst.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_size, 300000);
    std::filesystem::remove(dst);
  }
}

TEST(FileIo, SameFileAndNesting) {
  TTempDirs t;
  std::filesystem::create_directories(t.a + "Music/Rock");
  std::filesystem::create_directory_symlink(t.a + "Music", t.a + "link");
  WriteFile(t.a + "Music/Rock/a.mp3", "a");
  // Paths are compared by what they lead to, so a symbolic link makes no difference:
  // link/Rock/New/Deeper counts as below Music although its last two levels do not exist.
  EXPECT_TRUE(SameFile(t.a + "Music/Rock/a.mp3", t.a + "link/Rock/a.mp3"));
  EXPECT_FALSE(SameFile(t.a + "Music/Rock/a.mp3", t.a + "Music/Rock/A.mp3"));
  EXPECT_TRUE(IsSameOrBelow(t.a + "link/Rock/New/Deeper", t.a + "Music"));  // missing levels
  EXPECT_TRUE(IsSameOrBelow(t.a + "Music", t.a + "link"));
  EXPECT_FALSE(IsSameOrBelow(t.a + "Music", t.a + "Music/Rock"));
  EXPECT_FALSE(IsSameOrBelow(t.b, t.a + "Music"));
}

TEST(FileIo, MasksIgnoreLetterCase) {
  // The blank after the first semicolon does not belong to the mask. A mask must cover the whole
  // name, so *.jpg leaves a.jpg.bak alone.
  const std::string masks = "cover*; *.jpg;*.m3u";
  struct {
    const char* Name;
    bool Match;
  } cases[] = {{"Cover.png", true},
               {"FRONT.JPG", true},
               {"list.m3u", true},
               {"notes.txt", false},
               {"a.jpg.bak", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesMasks(c.Name, masks), c.Match) << c.Name;
  }
  EXPECT_FALSE(MatchesMasks("x", ""));
}

// A copy that runs out of room fails and leaves neither a partial target nor a temporary
// file. A small tmpfs when this process may mount one, else a file size limit.
TEST(FileIo, FullDiskLeavesNothingBehind) {
  TTempDirs t;
  const std::string small = t.a + "small/";
  std::filesystem::create_directories(small);
  const bool mounted = ::mount("tmpfs", small.c_str(), "tmpfs", 0, "size=64k") == 0;
  struct rlimit old {};
  ::getrlimit(RLIMIT_FSIZE, &old);
  // Writing past the limit raises SIGXFSZ, which ends the process by default; ignored, the write
  // fails with EFBIG instead.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  if (!mounted) {
    struct rlimit lim = old;
    // Only the soft limit goes down, so an unprivileged process can raise it again.
    lim.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lim), 0);
  }
  // The move comes from another file system, so that it has to copy.
  const std::string bytes(300000, 'b');
  {
    // Written before the limit would stop it: restore, write, limit again.
    struct rlimit cur {};
    ::getrlimit(RLIMIT_FSIZE, &cur);
    ::setrlimit(RLIMIT_FSIZE, &old);
    WriteFile(t.a + "big.mp3", bytes);
    WriteFile(t.b + "big.mp3", bytes);
    ::setrlimit(RLIMIT_FSIZE, &cur);
  }
  // 300000 bytes do not fit in 64 KiB either way: a full tmpfs reports ENOSPC, the size limit
  // EFBIG.
  for (bool move : {false, true}) {
    SCOPED_TRACE(move ? "move" : "copy");
    const std::string src = (move ? t.b : t.a) + "big.mp3";
    const TIoResult r =
        move ? MoveFileSafe(src, small + "big.mp3", {}) : CopyFileSafe(src, small + "big.mp3", {});
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error == ENOSPC || r.Error == EFBIG) << r.Reason();
    EXPECT_FALSE(Exists(small + "big.mp3"));
    EXPECT_TRUE(NoTempLeft(small));
    EXPECT_EQ(ReadFile(src), bytes);
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  // Must happen before t is destroyed, because a mount point cannot be removed with the rest of
  // the tree.
  if (mounted) {
    ::umount(small.c_str());
  }
}

}  // namespace
}  // namespace tb::fileops

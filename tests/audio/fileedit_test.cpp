#include "audio/fileedit.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "audiotest.h"

namespace tb::audio {
namespace {

using namespace test;

std::string Digits(size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += static_cast<char>('0' + i % 10);
  }
  return s;
}

TEST(FileRanges, DeleteAndInsert) {
  TTempDir dir;
  const std::string original = Digits(3000000);  // spans several move chunks
  struct Case {
    const char* Name;
    bool Insert;
    uint64_t Count, Offset;
    bool Ok;
    std::string Expected;
  } cases[] = {
      {"delete in the middle", false, 5, 10, true, original.substr(0, 10) + original.substr(15)},
      {"delete at the start", false, 1500000, 0, true, original.substr(1500000)},
      {"delete past the end cuts", false, 100, original.size() - 10, true,
       original.substr(0, original.size() - 10)},
      {"delete nothing", false, 0, 10, false, original},
      {"delete beyond the end", false, 5, original.size() + 1, false, original},
      {"insert at the start", true, 3, 0, true, "abc" + original},
      {"insert in the middle", true, 3, 2000000, true,
       original.substr(0, 2000000) + "abc" + original.substr(2000000)},
      {"insert at the end", true, 3, original.size(), true, original + "abc"},
      {"insert beyond the end", true, 3, original.size() + 1, false, original},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string path = dir.Write("r.bin", original);
    int fd = ::open(path.c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 7, SEEK_SET), 7);
    bool ok = c.Insert ? InsertFileRange(fd, "abc", c.Count, c.Offset)
                       : DeleteFileRange(fd, c.Count, c.Offset);
    EXPECT_EQ(ok, c.Ok);
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 7);  // the position is kept
    ::close(fd);
    EXPECT_TRUE(ReadFile(path) == c.Expected);
  }
  EXPECT_FALSE(DeleteFileRange(-1, 1, 0));
  EXPECT_FALSE(InsertFileRange(-1, "a", 1, 0));
}

// On a full disk an insert fails and the file keeps every byte it had.
TEST(FileRanges, InsertOnAFullDiskChangesNothing) {
  TTempDir dir;
  const std::string mount = dir.Path("full");
  ASSERT_EQ(::mkdir(mount.c_str(), 0700), 0);
  if (::mount("tmpfs", mount.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  const std::string path = mount + "/f.bin";
  const std::string original = Digits(20000);
  {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, original.data(), original.size()), static_cast<ssize_t>(original.size()));
    // Fill the rest of the disk.
    int fill = ::open((mount + "/fill").c_str(), O_WRONLY | O_CREAT, 0600);
    const std::string block(4096, 'f');
    while (::write(fill, block.data(), block.size()) > 0) {
    }
    ::close(fill);
    const std::string gap(8192, 'g');
    EXPECT_FALSE(InsertFileRange(fd, gap.data(), gap.size(), 0));
    ::close(fd);
  }
  const std::string after = ReadFile(path);
  ::umount(mount.c_str());
  EXPECT_TRUE(after == original);
}

TEST(FileRanges, OffsetsBeyondFourGiB) {
  TTempDir dir;
  std::string path = dir.Write("sparse.bin", "");
  const off_t size = (9LL << 29) + 300;  // 4.5 GiB
  ASSERT_EQ(::truncate(path.c_str(), size), 0);
  int fd = ::open(path.c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, "tail-marker", 11, size - 11), 11);
  ASSERT_TRUE(InsertFileRange(fd, "XY", 2, size - 100));
  ASSERT_TRUE(DeleteFileRange(fd, 4, size - 50));
  struct stat st {};
  ASSERT_EQ(::fstat(fd, &st), 0);
  EXPECT_EQ(st.st_size, size - 2);
  char buf[11];
  ASSERT_EQ(::pread(fd, buf, 2, size - 100), 2);
  EXPECT_EQ(std::string(buf, 2), "XY");
  ASSERT_EQ(::pread(fd, buf, 11, size - 13), 11);
  EXPECT_EQ(std::string(buf, 11), "tail-marker");
  ::close(fd);
}

TEST(ReplaceFileHead, KeepsModeTimesAndLinks) {
  TTempDir dir;
  std::string path = dir.Write("f.mp3", "OLDHEAD" + Digits(1000));
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  struct timespec times[2] = {{1400000000, 5}, {1500000000, 7}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  bool xattrs = ::setxattr(path.c_str(), "user.tunebinder", "kept", 4, 0) == 0;
  ASSERT_TRUE(ReplaceFileHead(path, "NEW-LONGER-HEAD", 7));
  if (xattrs) {
    char value[8] = {};
    EXPECT_EQ(::getxattr(path.c_str(), "user.tunebinder", value, sizeof value), 4);
    EXPECT_STREQ(value, "kept");
  }
  EXPECT_EQ(ReadFile(path), "NEW-LONGER-HEAD" + Digits(1000));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 7);
  // No temporary file is left beside it.
  int entries = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path(""))) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 1);

  // Through a symbolic link: the file it names changes, the link stays a link.
  std::string link = dir.Path("link.mp3");
  ASSERT_EQ(::symlink(path.c_str(), link.c_str()), 0);
  ASSERT_TRUE(ReplaceFileHead(link, "L", 15));
  struct stat lst {};
  ASSERT_EQ(::lstat(link.c_str(), &lst), 0);
  EXPECT_TRUE(S_ISLNK(lst.st_mode));
  EXPECT_EQ(ReadFile(path), "L" + Digits(1000));

  // A file with a second name is edited in place, so both names see the change.
  std::string second = dir.Path("second.mp3");
  ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
  ASSERT_TRUE(ReplaceFileHead(path, "HARD", 1));
  EXPECT_EQ(ReadFile(second), "HARD" + Digits(1000));
  ASSERT_TRUE(ReplaceFileHead(path, "", 4));
  EXPECT_EQ(ReadFile(second), Digits(1000));

  EXPECT_FALSE(ReplaceFileHead(dir.Path("missing"), "x", 0));
  // A failed rewrite leaves the file as it was and nothing beside it.
  std::string before = ReadFile(path);
  EXPECT_FALSE(ReplaceFileHead(path, "x", 1 << 30));
  EXPECT_EQ(ReadFile(path), before);
  size_t names = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path(""))) {
    (void)e;
    ++names;
  }
  EXPECT_EQ(names, 3u);  // f.mp3, link.mp3, second.mp3
}

size_t Entries(const TTempDir& dir) {
  size_t n = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir.Path(""))) {
    (void)e;
    ++n;
  }
  return n;
}

// A file with two names is edited in place; a kill in the middle of moving its audio leaves
// a synced copy beside it that the next write (or scan) puts back.
TEST(ReplaceFileHead, InPlaceEditCutShortIsPutBack) {
  TTempDir dir;
  const std::string original = "OLDHEAD" + std::string(8 << 20, 'a') + "END";
  const std::string path = dir.Write("f.mp3", original);
  const std::string second = dir.Path("second.mp3");
  ASSERT_EQ(::link(path.c_str(), second.c_str()), 0);
  const std::string head(300000, 'H');
  const std::string edited = head + original.substr(7);
  EXPECT_EQ(InPlaceCopyPath(path), dir.Path(".f.mp3.tbkeep"));
  std::string name;
  EXPECT_TRUE(IsInPlaceCopyName(".f.mp3.tbkeep", &name));
  EXPECT_EQ(name, "f.mp3");
  EXPECT_FALSE(IsInPlaceCopyName("f.mp3.tbkeep"));

  // Killed while the audio is being moved (the file has grown by the new room): the copy is
  // there and puts the old bytes back; without it the file would be a mix of both.
  {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::_exit(ReplaceFileHead(path, head, 7) ? 0 : 1);
    }
    struct stat st {};
    for (int i = 0; i < 200000; ++i) {
      if (::stat(path.c_str(), &st) == 0 && st.st_size > off_t(original.size())) {
        break;
      }
    }
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
      EXPECT_TRUE(std::filesystem::exists(InPlaceCopyPath(path)));
    }
    ASSERT_TRUE(RecoverInPlaceEdit(path));
    const std::string now = ReadFile(second);
    EXPECT_TRUE(WIFSIGNALED(status) ? now == original : now == edited) << now.size();
    EXPECT_EQ(Entries(dir), 2u);
  }

  // A leftover copy: put back on the next recovery, for both names.
  dir.Write("f.mp3", "DAMAGED");
  dir.Write(".f.mp3.tbkeep", original);
  ASSERT_TRUE(RecoverInPlaceEdit(path));
  EXPECT_EQ(ReadFile(second), original);
  EXPECT_EQ(Entries(dir), 2u);
  // A copy another program holds locked is being used: left alone.
  const std::string busy = dir.Write(".f.mp3.tbkeep", "OTHER");
  const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);
  EXPECT_FALSE(RecoverInPlaceEdit(path));
  EXPECT_EQ(ReadFile(path), original);
  ::close(held);
  ASSERT_TRUE(RecoverInPlaceEdit(path));
  EXPECT_EQ(ReadFile(path), "OTHER");
  // An edit that completes leaves no copy.
  ASSERT_TRUE(ReplaceFileHead(path, "NEW", 5));
  EXPECT_EQ(ReadFile(second), "NEW");
  EXPECT_EQ(Entries(dir), 2u);
}

}  // namespace
}  // namespace tb::audio

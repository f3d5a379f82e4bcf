// Crash-safe rewrites: through symbolic links, after killed saves, with the user's umask.
#include "core/safefile.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace tb {
namespace {

// A fresh directory for one test, removed with its contents when the test leaves its scope, also
// after a failed assertion.
struct TDir {
  std::string Path;
  TDir() {
    // mkdtemp overwrites the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char t[] = "/tmp/tbsafeXXXXXX";
    Path = mkdtemp(t);
  }
  ~TDir() { std::filesystem::remove_all(Path); }
  std::string operator/(const std::string& n) const { return Path + "/" + n; }
  std::vector<std::string> Names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(Path)) {
      out.push_back(e.path().filename().string());
    }
    // Directory iteration has no defined order; sorting lets a test compare the whole list.
    std::sort(out.begin(), out.end());
    return out;
  }
};

std::string Read(const std::string& path) {
  std::string out, error;
  EXPECT_TRUE(ReadWholeFile(path, out, &error)) << error;
  return out;
}

// A failed ASSERT here leaves only this helper, not the calling test, which goes on to its own
// checks.
void Write(const std::string& path, const std::string& bytes, const std::string& backup = {}) {
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path, bytes, backup, &error)) << error;
}

TEST(SafeFile, SavingThroughALinkReplacesItsTargetAndKeepsTheLink) {
  TDir d;
  std::filesystem::create_directory(d / "real");
  Write(d / "real/music.tbn", "old");
  // A relative link, a link to that link, and a link to a file not there yet.
  ASSERT_EQ(symlink("real/music.tbn", (d / "link.tbn").c_str()), 0);
  ASSERT_EQ(symlink(std::string(d / "link.tbn").c_str(), (d / "chain.tbn").c_str()), 0);
  ASSERT_EQ(symlink("real/new.tbn", (d / "dangling.tbn").c_str()), 0);
  const struct {
    std::string Link, Target, Bytes;
  } cases[] = {
      {"link.tbn", "real/music.tbn", "via link"},
      {"chain.tbn", "real/music.tbn", "via chain"},
      {"dangling.tbn", "real/new.tbn", "created"},
  };
  // The order of the cases matters: "via chain" is the last text written to music.tbn, and the
  // backup check below expects it.
  for (const auto& c : cases) {
    Write(d / c.Link, c.Bytes);
    struct stat st {};
    // lstat looks at the link itself, where stat would follow it and report the target.
    ASSERT_EQ(lstat((d / c.Link).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << c.Link << " is no link any more";
    EXPECT_EQ(Read(d / c.Target), c.Bytes) << c.Link;
  }
  // The backup keeps the old contents of the target.
  Write(d / "link.tbn", "newest", d / "music.bak");
  EXPECT_EQ(Read(d / "music.bak"), "via chain");
  EXPECT_EQ(Read(d / "real/music.tbn"), "newest");
  // The full listing also proves that no temporary file stays behind next to the links.
  EXPECT_EQ(d.Names(), (std::vector<std::string>{"chain.tbn", "dangling.tbn", "link.tbn",
                                                 "music.bak", "real"}));
}

TEST(SafeFile, TemporariesOfKilledSavesGoAtTheNextSave) {
  TDir d;
  Write(d / "music.tbn", "v1");
  // Left by saves that were killed, one of them by another process still writing (locked).
  const std::string stale1 = d / ".music.tbn.tmpAbC123";
  const std::string stale2 = d / ".music.tbn.tmpzzzzzz";
  const std::string live = d / ".music.tbn.tmpLiVe01";
  const std::string other = d / ".other.tbn.tmpAbC123";  // another file's
  // A leftover is recognised by the file's name and exactly six characters after ".tmp"; this one
  // has eleven and must survive.
  const std::string odd = d / ".music.tbn.tmpTooLongName";
  for (const auto& p : {stale1, stale2, live, other, odd}) {
    Write(p, "junk");
  }
  // A flock belongs to the open file description, so a lock taken here also conflicts with another
  // open of the file in the same process. That lets the test play the other process.
  const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(flock(held, LOCK_EX), 0);
  Write(d / "music.tbn", "v2");
  EXPECT_EQ(Read(d / "music.tbn"), "v2");
  EXPECT_FALSE(std::filesystem::exists(stale1));
  EXPECT_FALSE(std::filesystem::exists(stale2));
  EXPECT_TRUE(std::filesystem::exists(live)) << "a save in progress lost its file";
  EXPECT_TRUE(std::filesystem::exists(other));
  EXPECT_TRUE(std::filesystem::exists(odd));
  // Closing the only descriptor releases the lock, which turns the file into an ordinary leftover
  // for the next save.
  close(held);
  Write(d / "music.tbn", "v3");
  EXPECT_FALSE(std::filesystem::exists(live));
}

TEST(SafeFile, NewFilesFollowTheUmaskOldOnesKeepTheirMode) {
  TDir d;
  // The umask is process-wide, so it is put back right after the save. With 027, a new file gets
  // 0666 without those bits, which is 0640.
  const mode_t before = umask(027);
  Write(d / "new.tbn", "x");
  umask(before);
  struct stat st {};
  ASSERT_EQ(stat((d / "new.tbn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  ASSERT_EQ(chmod((d / "new.tbn").c_str(), 0604), 0);
  Write(d / "new.tbn", "y");
  ASSERT_EQ(stat((d / "new.tbn").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

}  // namespace
}  // namespace tb

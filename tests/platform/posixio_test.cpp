// Whole reads and writes through signals, the extension rule, the umask.
#include "platform/posixio.h"

#include <atomic>
#include <chrono>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(PosixIo, ReplaceExtension) {
  const struct {
    const char* Path;
    const char* Ext;
    const char* Want;
  } cases[] = {
      {"/m/music.tbn", ".bak", "/m/music.bak"}, {"/m/music", ".bak", "/m/music.bak"},
      {"/m/.tbn", ".bak", "/m/.tbn.bak"},  // a hidden name, not an extension
      {"/m/a.b.tbn", ".plg", "/m/a.b.plg"},     {"/m.d/x", ".bak", "/m.d/x.bak"},
      {"music.", ".tbn", "music.tbn"},          {".tbn", ".bak", ".tbn.bak"},
      {"list.txt", ".m3u", "list.m3u"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReplaceExtension(c.Path, c.Ext), c.Want) << c.Path;
  }
}

TEST(PosixIo, UmaskIsReadWithoutChangingIt) {
  const mode_t before = umask(027);
  EXPECT_EQ(CurrentUmask(), 027u);
  EXPECT_EQ(CurrentUmask(), 027u);  // still the same: reading did not change it
  umask(before);
  EXPECT_EQ(CurrentUmask(), before);
}

std::atomic<int> g_alarms{0};
void OnAlarm(int) {
  ++g_alarms;
}

// A pipe fed slowly while a timer interrupts every call (no SA_RESTART): the reads and
// writes still move every byte.
TEST(PosixIo, WholeTransfersSurviveSignals) {
  struct sigaction sa {
  }, old{};
  sa.sa_handler = OnAlarm;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  ASSERT_EQ(sigaction(SIGALRM, &sa, &old), 0);
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  const std::string chunk(100000, 'x');  // larger than the pipe: the writer blocks too
  std::thread feeder([&] {
    sigset_t block;
    sigemptyset(&block);
    sigaddset(&block, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &block, nullptr);  // the signals go to the reader
    for (int i = 0; i < 3; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_TRUE(WriteAll(p[1], chunk));
    }
    close(p[1]);
  });
  itimerval every{{0, 1000}, {0, 1000}};
  setitimer(ITIMER_REAL, &every, nullptr);
  std::string got(chunk.size() * 3 + 10, '\0');
  const ssize_t n = ReadAll(p[0], got.data(), got.size());
  itimerval off{};
  setitimer(ITIMER_REAL, &off, nullptr);
  feeder.join();
  sigaction(SIGALRM, &old, nullptr);
  close(p[0]);
  EXPECT_EQ(n, static_cast<ssize_t>(chunk.size() * 3));
  EXPECT_GT(g_alarms.load(), 0);
}

TEST(PosixIo, ReadToEndOfFilesWithoutSize) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_TRUE(WriteAll(p[1], "abc", 3));
  close(p[1]);
  std::string out = "old";
  ASSERT_TRUE(ReadToEnd(p[0], out));
  EXPECT_EQ(out, "abc");
  close(p[0]);
  EXPECT_FALSE(ReadToEnd(-1, out));
}

}  // namespace
}  // namespace tb

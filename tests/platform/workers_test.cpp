#include "platform/workers.h"

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace tb::workers {
namespace {

TEST(Workers, EveryPartRunsOnceAndPartZeroOnTheCaller) {
  for (size_t count : {0u, 1u, 3u, 20u}) {
    std::vector<std::atomic<int>> runs(count);
    std::thread::id zero;
    RunOnThreads(count, [&](size_t part) {
      ++runs[part];
      if (part == 0) {
        zero = std::this_thread::get_id();
      }
    });
    for (size_t i = 0; i < count; ++i) {
      EXPECT_EQ(runs[i].load(), 1) << count << " " << i;
    }
    if (count > 0) {
      EXPECT_EQ(zero, std::this_thread::get_id());
    }
  }
}

// Parts that wait for each other, and jobs started inside parts while every worker is busy,
// still finish: a caller takes the parts no worker has started.
TEST(Workers, BusyWorkersNeverBlockAJob) {
  std::atomic<int> inner{0};
  const size_t n = MaxThreads() + 2;
  std::atomic<size_t> arrived{0};
  RunOnThreads(n, [&](size_t) {
    RunOnThreads(4, [&](size_t) { ++inner; });
    ++arrived;
  });
  EXPECT_EQ(arrived.load(), n);
  EXPECT_EQ(inner.load(), int(4 * n));
}

TEST(Workers, ThreadsForAJob) {
  EXPECT_GE(MaxThreads(), 1u);
  EXPECT_LE(MaxThreads(), 8u);
  EXPECT_EQ(ThreadsFor(0, 10), 1u);
  EXPECT_EQ(ThreadsFor(25, 10, 8), 2u);
  EXPECT_EQ(ThreadsFor(1000, 10, 4), 4u);
  EXPECT_EQ(ThreadsFor(1000, 1), MaxThreads());
}

}  // namespace
}  // namespace tb::workers

#include "core/tpool.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <sys/mman.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define TB_POOL_DISABLED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TB_POOL_DISABLED 1
#endif
#endif

namespace tb::pool {

#ifdef TB_POOL_DISABLED

void* Allocate(size_t size, size_t) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}
void Free(void* block, size_t, size_t) {
  std::free(block);
}

#else

namespace {

constexpr size_t kChunk = size_t{1} << 21;
constexpr size_t kMaxPooled = 2048;
constexpr size_t kMinBlock = sizeof(void*);  // a freed block holds the next free one

// Each thread carves its own chunks and keeps its own free lists, so the hot path takes no
// lock. A block freed by another thread simply joins that thread's lists.
struct TLocalPool {
  char* Cur[2] = {};  // bump regions per alignment class (1: strings, 8: objects)
  char* End[2] = {};
  void* FreeLists[2][kMaxPooled + 1] = {};

  void PushFree(int cls, void* block, size_t size) {
    void* next = FreeLists[cls][size];
    std::memcpy(block, &next, sizeof next);
    FreeLists[cls][size] = block;
  }
};

// Chunks and thread pools stay reachable here for the life of the process.
struct TRegistry {
  std::mutex Lock;
  std::vector<void*> Chunks;
  std::vector<TLocalPool*> Pools;
};

TRegistry& Registry() {
  static TRegistry* r = new TRegistry();
  return *r;
}

TLocalPool& Local() {
  thread_local TLocalPool* local = [] {
    auto* p = new TLocalPool();
    TRegistry& r = Registry();
    std::lock_guard<std::mutex> g(r.Lock);
    r.Pools.push_back(p);
    return p;
  }();
  return *local;
}

char* NewChunk() {
  void* c = std::aligned_alloc(kChunk, kChunk);
  if (c == nullptr) {
    throw std::bad_alloc();
  }
  madvise(c, kChunk, MADV_HUGEPAGE);
  TRegistry& r = Registry();
  std::lock_guard<std::mutex> g(r.Lock);
  r.Chunks.push_back(c);
  return static_cast<char*>(c);
}

int AlignClass(size_t align) {
  return align <= 1 ? 0 : 1;
}

size_t BlockSize(size_t size, size_t align) {
  size_t a = align <= 1 ? 1 : 8;
  size_t s = size < kMinBlock ? kMinBlock : size;
  return (s + a - 1) & ~(a - 1);
}

}  // namespace

void* Allocate(size_t size, size_t align) {
  size_t s = BlockSize(size, align);
  if (s > kMaxPooled) {
    void* p = std::malloc(s);
    if (p == nullptr) {
      throw std::bad_alloc();
    }
    return p;
  }
  const int cls = AlignClass(align);
  TLocalPool& pool = Local();
  void* block = pool.FreeLists[cls][s];
  if (block != nullptr) {
    std::memcpy(&pool.FreeLists[cls][s], block, sizeof(void*));
    return block;
  }
  // Objects are only ever carved at multiples of 8 from an aligned chunk: no padding.
  if (pool.Cur[cls] == nullptr || s > static_cast<size_t>(pool.End[cls] - pool.Cur[cls])) {
    if (pool.Cur[cls] != nullptr) {
      size_t rest = static_cast<size_t>(pool.End[cls] - pool.Cur[cls]);
      if (rest >= kMinBlock) {
        pool.PushFree(cls, pool.Cur[cls], rest);
      }
    }
    pool.Cur[cls] = NewChunk();
    pool.End[cls] = pool.Cur[cls] + kChunk;
  }
  block = pool.Cur[cls];
  pool.Cur[cls] += s;
  return block;
}

void Free(void* block, size_t size, size_t align) {
  if (block == nullptr) {
    return;
  }
  size_t s = BlockSize(size, align);
  if (s > kMaxPooled) {
    std::free(block);
    return;
  }
  Local().PushFree(AlignClass(align), block, s);
}

#endif

}  // namespace tb::pool

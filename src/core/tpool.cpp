#include "core/tpool.h"

#include <atomic>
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
TThreadBatch::TThreadBatch() = default;
TThreadBatch::~TThreadBatch() = default;

#else

namespace {

constexpr size_t kChunk = size_t{1} << 21;
constexpr size_t kMaxPooled = 2048;
constexpr size_t kMinBlock = sizeof(void*);  // a freed block holds the next free one

class TSpinLock {
 public:
  void lock() {
    while (m_flag.exchange(true, std::memory_order_acquire)) {
      while (m_flag.load(std::memory_order_relaxed)) {
      }
    }
  }
  void unlock() { m_flag.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> m_flag{false};
};

// One pool for all threads. When its last block is freed (the catalog was cleared) it
// starts carving its chunks from the beginning again: the next load then walks memory
// that is already resident, in order, instead of chasing scattered free blocks.
struct TPool {
  TSpinLock Lock;
  struct TRegion {
    char* Cur = nullptr;
    char* End = nullptr;
  } Region[2];  // per alignment class (1: strings, 8: objects), so objects need no padding
  std::vector<char*> Chunks[2];
  size_t NextChunk[2] = {};  // Chunks[cls][NextChunk[cls]...] are not carved since Reset
  void* FreeLists[2][kMaxPooled + 1] = {};
  int64_t Live = 0;    // blocks handed out and not freed (batches add theirs at the end)
  size_t Batches = 0;  // live TThreadBatch objects

  char* TakeChunk(int cls) {
    if (NextChunk[cls] >= Chunks[cls].size()) {
      void* c = std::aligned_alloc(kChunk, kChunk);
      if (c == nullptr) {
        throw std::bad_alloc();
      }
      Chunks[cls].push_back(static_cast<char*>(c));
    }
    return Chunks[cls][NextChunk[cls]++];
  }

  void PushFree(int cls, void* block, size_t size) {
    void* next = FreeLists[cls][size];
    std::memcpy(block, &next, sizeof next);
    FreeLists[cls][size] = block;
  }

  void NewRegion(int cls) {
    TRegion& r = Region[cls];
    if (r.Cur != nullptr) {
      size_t rest = static_cast<size_t>(r.End - r.Cur);
      if (rest >= kMinBlock && rest <= kMaxPooled) {
        PushFree(cls, r.Cur, rest);
      }
    }
    r.Cur = TakeChunk(cls);
    r.End = r.Cur + kChunk;
  }

  void Reset() {
    std::memset(FreeLists, 0, sizeof FreeLists);
    for (TRegion& r : Region) {
      r = TRegion{};
    }
    NextChunk[0] = NextChunk[1] = 0;
  }
};

TPool& Pool() {
  static TPool* pool = new TPool();  // never destroyed: blocks may be freed at exit
  return *pool;
}

// A thread with a TThreadBatch carves chunks of its own without taking the lock.
struct TBatchState {
  TPool::TRegion Region[2];
  int64_t Live = 0;
};
thread_local TBatchState* t_batch = nullptr;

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
  TPool& pool = Pool();
  if (TBatchState* b = t_batch) {
    TPool::TRegion& r = b->Region[cls];
    if (r.Cur == nullptr || s > static_cast<size_t>(r.End - r.Cur)) {
      std::lock_guard<TSpinLock> g(pool.Lock);
      r.Cur = pool.TakeChunk(cls);
      r.End = r.Cur + kChunk;
    }
    void* block = r.Cur;
    r.Cur += s;
    ++b->Live;
    return block;
  }
  std::lock_guard<TSpinLock> g(pool.Lock);
  void* block = pool.FreeLists[cls][s];
  if (block != nullptr) {
    std::memcpy(&pool.FreeLists[cls][s], block, sizeof(void*));
  } else {
    TPool::TRegion& r = pool.Region[cls];
    // Objects are only carved at multiples of 8 from an aligned chunk: no padding.
    if (r.Cur == nullptr || s > static_cast<size_t>(r.End - r.Cur)) {
      pool.NewRegion(cls);
    }
    block = r.Cur;
    r.Cur += s;
  }
  ++pool.Live;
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
  TPool& pool = Pool();
  std::lock_guard<TSpinLock> g(pool.Lock);
  if (--pool.Live == 0 && pool.Batches == 0) {
    pool.Reset();
  } else {
    pool.PushFree(AlignClass(align), block, s);
  }
}

TThreadBatch::TThreadBatch() {
  if (t_batch != nullptr) {
    return;  // nested: the outer batch serves
  }
  auto* b = new TBatchState();
  TPool& pool = Pool();
  {
    std::lock_guard<TSpinLock> g(pool.Lock);
    ++pool.Batches;
  }
  m_state = b;
  t_batch = b;
}

TThreadBatch::~TThreadBatch() {
  if (m_state == nullptr) {
    return;
  }
  auto* b = static_cast<TBatchState*>(m_state);
  t_batch = nullptr;
  {
    TPool& pool = Pool();
    std::lock_guard<TSpinLock> g(pool.Lock);
    // The unused rest of the batch's chunks waits for the next reset.
    pool.Live += b->Live;
    --pool.Batches;
    if (pool.Live == 0 && pool.Batches == 0) {
      pool.Reset();
    }
  }
  delete b;
}

#endif

}  // namespace tb::pool

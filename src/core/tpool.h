#pragma once
// Storage for the catalog's many small records: blocks carved from 2 MiB chunks, freed
// blocks kept per exact size for reuse, no per-block header. A million catalogued files
// then cost their bytes and not also the general allocator's bookkeeping. Chunks are kept
// for the life of the process; once every block is back, carving starts over at the first
// chunk. Thread-safe (scanner threads build trees too). Under
// AddressSanitizer every block comes from malloc, so use-after-free is still caught.

#include <cstddef>

namespace tb::pool {

// A block of `size` bytes (any size; big ones come from malloc), aligned to `align`
// (1, 2, 4 or 8).
void* Allocate(size_t size, size_t align);
// Gives back a block from Allocate with the same size and alignment.
void Free(void* block, size_t size, size_t align);

// While one lives, the calling thread's allocations come from chunks reserved for it,
// without taking the pool's lock (for loaders that build trees on several threads).
class TThreadBatch {
 public:
  TThreadBatch();
  ~TThreadBatch();  // NOLINT(performance-trivially-destructible): not trivial in every build
  TThreadBatch(const TThreadBatch&) = delete;
  TThreadBatch& operator=(const TThreadBatch&) = delete;

 private:
  void* m_state = nullptr;
};

}  // namespace tb::pool

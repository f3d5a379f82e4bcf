#pragma once
// One thread policy for the whole program: catalog loading, searching and scanning run
// their parallel parts on one shared set of worker threads, sized by the processor count
// (at most 8), instead of each making threads of its own.

#include <cstddef>
#include <functional>

namespace tb::workers {

// The most threads one job runs on: the processor count, at most 8.
size_t MaxThreads();

// Threads for a job of `items` units when each thread should get at least `perThread` of
// them: 1 up to `most` (0: MaxThreads()).
size_t ThreadsFor(size_t items, size_t perThread, size_t most = 0);

// Runs body(0), ..., body(count - 1) at once: body(0) on the calling thread, the others on
// the shared workers; the caller also takes every part no worker has started, so a job never waits
// for a busy set of workers. Returns when every part has returned. The bodies must not throw.
void RunOnThreads(size_t count, const std::function<void(size_t part)>& body);

}  // namespace tb::workers

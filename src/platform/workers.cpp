#include "platform/workers.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tb::workers {
namespace {

struct TJob {
  const std::function<void(size_t)>* Body = nullptr;
  size_t Count = 0;
  size_t Next = 0;  // the next part nobody has taken (under the pool's lock)
  size_t Done = 0;  // parts that returned (under the pool's lock)
};

// Threads are started as jobs need them and then kept, waiting for the next job. The pool
// is never destroyed: threads still waiting at exit do no harm.
class TPool {
 public:
  void Run(size_t count, const std::function<void(size_t)>& body) {
    auto job = std::make_shared<TJob>();
    job->Body = &body;
    job->Count = count;
    job->Next = 1;  // part 0 is the caller's
    {
      std::lock_guard lock(m_mutex);
      m_jobs.push_back(job);
      const size_t wanted = std::min(count - 1, MaxThreads());
      while (m_threads < wanted + m_busy && m_threads < MaxThreads()) {
        ++m_threads;
        std::thread([this] { Serve(); }).detach();
      }
    }
    m_wake.notify_all();
    body(0);
    std::unique_lock lock(m_mutex);
    ++job->Done;
    while (job->Next < job->Count) {
      const size_t part = Take(*job);
      lock.unlock();
      body(part);
      lock.lock();
      ++job->Done;
    }
    m_finished.wait(lock, [&] { return job->Done == job->Count; });
  }

 private:
  // Under the lock: the next part of a job, the job leaving the queue with its last part.
  size_t Take(TJob& job) {
    const size_t part = job.Next++;
    if (job.Next == job.Count) {
      m_jobs.erase(std::find_if(m_jobs.begin(), m_jobs.end(),
                                [&](const auto& j) { return j.get() == &job; }));
    }
    return part;
  }

  void Serve() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_wake.wait(lock, [&] { return !m_jobs.empty(); });
      std::shared_ptr<TJob> job = m_jobs.front();
      const size_t part = Take(*job);
      ++m_busy;
      lock.unlock();
      (*job->Body)(part);
      lock.lock();
      --m_busy;
      if (++job->Done == job->Count) {
        m_finished.notify_all();
      }
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake, m_finished;
  std::deque<std::shared_ptr<TJob>> m_jobs;
  size_t m_threads = 0;
  size_t m_busy = 0;
};

TPool& Pool() {
  static TPool* pool = new TPool;
  return *pool;
}

}  // namespace

size_t MaxThreads() {
  static const size_t n = std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 8);
  return n;
}

size_t ThreadsFor(size_t items, size_t perThread, size_t most) {
  if (most == 0) {
    most = MaxThreads();
  }
  const size_t by = perThread == 0 ? items : items / perThread;
  return std::clamp<size_t>(by, 1, std::max<size_t>(most, 1));
}

void RunOnThreads(size_t count, const std::function<void(size_t)>& body) {
  if (count == 0) {
    return;
  }
  if (count == 1) {
    body(0);
    return;
  }
  Pool().Run(count, body);
}

}  // namespace tb::workers

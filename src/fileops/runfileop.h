#pragma once
// One file operation from start to end: the delete question, the disk work (through the
// caller: a progress window, or the engine directly), then the catalog brought up to date
// on the main thread after the worker has ended.

#include <atomic>
#include <functional>
#include <span>
#include <string>
#include <thread>

#include "fileops/tcatfileop.h"

namespace tb {
class TCatalog;
}

namespace tb::fileops {

// The worker that runs an operation's disk work.
class TFileOpThread {
 public:
  TFileOpThread() = default;
  ~TFileOpThread();  // joins
  TFileOpThread(const TFileOpThread&) = delete;
  TFileOpThread& operator=(const TFileOpThread&) = delete;

  // onFinished runs on the worker as its last step.
  void Start(TcatFileOp& op, TFileOpKind kind, const std::string& destination,
             std::function<void()> onFinished = {});
  bool Running() const { return m_running.load(); }
  void Join();
  // "Background": the lowest priority for the rest of the run.
  void SetLowPriority();

 private:
  std::thread m_thread;
  std::atomic<bool> m_running{false};
  std::atomic<int> m_tid{0};
};

// Runs the disk work on a worker and waits for it (no window).
void RunDiskWork(TcatFileOp& op, TFileOpKind kind, const std::string& destination);

struct TFileOpRunHooks {
  // The disk work of kinds 0 (from disk), 1 and 2; returns after it ended. Empty:
  // RunDiskWork above.
  std::function<void(TcatFileOp&, TFileOpKind, const std::string&)> DiskWork;
  // Kind 2: the rows of moved files leave the Catalog File List (their records live on).
  std::function<void(std::span<TcatItem* const>)> RemoveFromCatalogFileList;
};

enum class TRunResult { Done, Cancelled };

// The engine must already hold the selection (FilesToDo, FoldersToDo). deleteMode:
// 0 from the catalog only, 1 ask, 2 from the disk as well (kind 0 only).
TRunResult RunFileOperation(TCatalog& catalog, TcatFileOp& op, const std::string& destination,
                            TFileOpKind kind, int deleteMode, const TFileOpRunHooks& hooks = {});

// The catalog after the disk work (steps shared by every kind); empties the engine's lists.
void UpdateCatalog(TCatalog& catalog, TcatFileOp& op, const std::string& destination,
                   TFileOpKind kind, const TFileOpRunHooks& hooks = {});

}  // namespace tb::fileops

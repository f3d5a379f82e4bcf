#pragma once
// The volume scanner: walks a folder tree on disk into a new, free-standing tree of catalog
// folders and files, pairing each entry with its old record by name when updating. It runs
// on its own thread; progress (KiB of file data) and the directory being read are published
// through atomics and a non-blocking callback, cancel is a flag.

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "audio/fileinfo.h"

struct stat;

namespace tb {
class TCatalog;
class TSubCatalog;
class TcatNode;
}  // namespace tb

namespace tb::vol {

struct TScanRequest {
  int Mode = 1;                      // 1 a whole volume, 2 one folder
  TSubCatalog* NewVolume = nullptr;  // mode 1: RootPath and drive facts already set
  TSubCatalog* OldVolume = nullptr;  // mode 1, updating
  TcatNode* NewFolder = nullptr;     // mode 2: Volume and Parent set, the scan root
  TcatNode* OldFolder = nullptr;     // mode 2
  std::string FolderPath;            // mode 2: the folder's full path
  TCatalog* Catalog = nullptr;       // numbers the new records (AssignIndex)
  audio::TFileInfoOptions FileOptions;
  // Batch naming: with AutoName the new volume is named from AutoBatchText and AutoNumber.
  bool Batch = false;
  bool AutoName = false;
  std::string AutoBatchText = "Disk ###";
  int AutoNumber = 1;
};

enum class TScanOutcome { Ok, Cancelled, Failed };

class TScandiskThread {
 public:
  explicit TScandiskThread(TScanRequest& request) : m_req(request) {}
  ~TScandiskThread();  // cancels and joins a running worker
  TScandiskThread(const TScandiskThread&) = delete;
  TScandiskThread& operator=(const TScandiskThread&) = delete;

  // Called on the worker thread for every directory entered; must not block.
  std::function<void(const std::string& directory)> OnDirectory;
  // Called on the worker thread when the walk has ended.
  std::function<void()> OnFinished;

  void Start();  // the walk on a new thread
  void Run();    // the walk on the calling thread
  void Wait();
  void Cancel() { m_cancel = true; }
  bool Cancelled() const { return m_cancel.load(); }
  bool Failed() const { return m_failed.load(); }
  bool Finished() const { return m_finished.load(); }
  TScanOutcome Outcome() const {
    return m_failed ? TScanOutcome::Failed : m_cancel ? TScanOutcome::Cancelled : TScanOutcome::Ok;
  }
  // "Background": the worker at the lowest priority, or back to normal. Going back needs
  // RLIMIT_NICE room (or CAP_SYS_NICE); without it the worker stays low and false is returned.
  bool SetBackground(bool background);

  uint64_t Position() const { return m_position.load(std::memory_order_relaxed); }
  uint64_t Maximum() const { return m_max.load(std::memory_order_relaxed); }
  bool BarVisible() const { return m_barVisible.load(); }
  std::string CurrentDirectory() const;

  // The walk of one directory (public for the batch and tests).
  void ScanFolder(const std::string& directory, TcatNode* parent, const TcatNode* old);

 private:
  void Advance(uint64_t bytes);
  void CheckStillThere(const std::string& root, const struct stat& before);
  void SetCurrent(const std::string& dir);

  TScanRequest& m_req;
  std::thread m_thread;
  std::atomic<bool> m_cancel{false};
  std::atomic<bool> m_failed{false};
  std::atomic<bool> m_finished{false};
  std::atomic<uint64_t> m_position{0};
  std::atomic<uint64_t> m_max{0};
  std::atomic<bool> m_barVisible{false};
  std::atomic<int> m_tid{0};
  mutable std::mutex m_dirMutex;
  std::string m_currentDir;
  int m_depth = 0;
  std::vector<std::pair<uint64_t, uint64_t>> m_ancestors;  // device and inode of open folders
};

// A path with the trailing "/" of a folder ("" stays empty).
std::string NormalizePath(std::string path);
// The last component of a path ("/a/b/" -> "b").
std::string LastPathComponent(std::string path);
// The batch name: every run of "#" replaced by `number` with exactly that many digits.
std::string AutoBatchName(std::string_view pattern, int number);
// Days since 1899-12-30 in local time, now.
double NowDayCount();

}  // namespace tb::vol

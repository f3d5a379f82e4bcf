#pragma once
// The volume scanner: walks a folder tree on disk into a new, free-standing tree of catalog
// folders and files, pairing each entry with its old record by name when updating. It runs
// on its own thread; progress (KiB of file data) and the directory being read are published
// through atomics and a non-blocking callback, cancel is a flag.
//
// The walk itself is one thread; the files it meets are read by a few reader threads of the
// shared workers (one for optical discs). The walk's steps wait in a bounded queue and are
// put into the tree strictly in walk order, so the tree, its numbering and its totals are
// those of a one-thread scan whatever the reader count.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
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
  // Mode 1: the new volume's drive facts are read first, on the worker (SetRootPath of its
  // RootPath), so that a slow device does not hold up the window.
  bool ReadDriveFacts = false;
  // Reader threads: 0 picks them by the drive type (ReadersForDriveType).
  int Readers = 0;
  // Called on a reader before each file is read (tests slow reads down with it).
  std::function<void(const std::string& path)> BeforeRead;
};

// Readers for a drive type: 1 for optical discs (seek-bound), a few for removable media, up
// to the shared workers' count for fixed, network and RAM volumes. `setting` > 0 (the
// setting ScanThreads) overrides the type.
int ReadersForDriveType(uint32_t driveType, int setting = 0);

enum class TScanOutcome { Ok, Cancelled, Failed };

class TScandiskThread {
 public:
  explicit TScandiskThread(TScanRequest& request);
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
  // The readers the running scan uses.
  int Readers() const { return m_readers; }

 private:
  struct TStep;
  uint64_t QuickCount(const std::string& directory);
  void Walk(const std::string& root, TcatNode* rootFolder, const TcatNode* old);
  void NameScanRoot(TcatNode* f, const std::string& directory, const TcatNode* old);
  void WalkEntry(int dfd, const std::string& directory, const char* name, unsigned char type,
                 TcatNode* folder, const TcatNode* old, size_t& fileCursor, size_t& folderCursor);
  void Push(std::unique_ptr<TStep> step);
  void Publish();
  void ReadFile(TStep& step) const;
  void ReaderLoop();
  bool PlaceHead(bool wait);
  void Place(TStep& step);
  void NumberOpenFolders();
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
  std::atomic<bool> m_background{false};
  int m_depth = 0;
  std::vector<std::pair<uint64_t, uint64_t>> m_ancestors;  // device and inode of open folders
  int m_readers = 1;

  // The walk's steps not yet placed, in walk order (walk thread), the files not yet handed
  // out (walk thread) and those handed out that no reader has taken (under the lock).
  std::deque<std::unique_ptr<TStep>> m_steps;
  std::vector<TStep*> m_batch;
  size_t m_heldDirs = 0;  // folders kept open for their files' readers (walk thread)
  std::mutex m_queueMutex;
  std::condition_variable m_workReady, m_stepDone;
  std::deque<TStep*> m_unread;
  std::atomic<size_t> m_idleReaders{0};  // changed under the lock
  bool m_walkEnded = false;
  std::atomic<bool> m_walkerWaiting{false};
  std::atomic<size_t> m_unreadCount{0};  // m_unread.size(), for spinning without the lock
  std::atomic<bool> m_walkEndedFlag{false};

  // Placing (walk thread only): the scan root and the folders open below it.
  TcatNode* m_root = nullptr;
  struct TOpenFolder {
    TcatNode* Folder;
    const TcatNode* Old;
    bool Numbered;
  };
  std::vector<TOpenFolder> m_open;
  size_t m_numbered = 0;  // m_open[0, m_numbered) are numbered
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

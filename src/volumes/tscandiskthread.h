#pragma once
// The volume scanner: walks a folder tree on disk into a new, free-standing tree of catalog
// folders and files, pairing each entry with its old record by name when updating. It runs
// on its own thread; progress (KiB of file data) and the directory being read are published
// through atomics and a non-blocking callback, cancel is a flag.
//
// With one reader (optical discs) the walk reads every file where it meets it, in the order
// the file system lists them. With several, the folders are listed and their files read by
// that many threads of the shared workers, each folder a task; what they find is kept per
// folder in listing order and put into the tree at the end in the walk's order, so the tree,
// its numbering and its totals are those of a one-thread scan whatever the reader count.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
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

  // Called for every directory entered, on the scan's threads one at a time; must not block.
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

  // The readers the running scan uses.
  int Readers() const { return m_readers; }

 private:
  struct TFolderJob;
  struct TTask;
  class TTasks;
  uint64_t QuickCount(const std::string& directory, const std::atomic<bool>* stop);
  void Walk(const std::string& root, TcatNode* rootFolder, const TcatNode* old);
  void NameScanRoot(TcatNode* f, const std::string& directory, const TcatNode* old);
  void ListFolder(TFolderJob& job, TTasks* tasks);
  void AddEntry(TFolderJob& job, const char* name, unsigned char type, size_t& fileCursor,
                size_t& folderCursor, bool readNow);
  void ReadFiles(TFolderJob& job, size_t begin, size_t end);
  uint64_t ReadFile(TFolderJob& job, size_t file);
  void Assemble(TFolderJob& job, TcatNode* folder);
  void NumberOpenFolders();
  void AdvanceKib(uint64_t kib);
  void CheckStillThere(const std::string& root, const struct stat& before);
  bool EnterDirectory(const std::string& dir);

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
  int m_readers = 1;
  bool m_countWhileWalking = false;  // a new folder volume's size is counted meanwhile

  // Putting the walk's findings into the tree (scan thread): the folders open below the
  // scan root.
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

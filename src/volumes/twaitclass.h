#pragma once
// Waiting for one of several volumes: a look at the drive table now (CheckNow), or a thread
// that keeps looking until one appears or the wait is cancelled; and the insert-disk prompt
// built on it.

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "volumes/tdmthread.h"

namespace tb {
class TSubCatalog;
class TcatNode;
class TcatItem;
}  // namespace tb

namespace tb::vol {

// What the waiting thread looks for: a copy of a volume's identity, so the thread never
// reads the catalog.
struct TWantedVolume {
  TSubCatalog* Volume;
  bool Network;
  std::string RootPath;  // network folders: the local folder to test
  std::string DrivePart;
  uint32_t Serial;
  uint32_t DriveType;
};

// One wait: walks the wanted volumes in a cycle, one per step and 75 ms apart, until one is
// in a drive (network folders are tested only while first in the list) or it is cancelled.
class TWaitThread {
 public:
  using TDone = std::function<void(TSubCatalog* found, const std::string& mountPoint)>;
  TWaitThread(TDMThread& monitor, std::vector<TWantedVolume> wanted, TDone done);
  ~TWaitThread();  // cancels and joins
  void Cancel() { m_cancel = true; }
  void Join();

 private:
  void Run();
  TDMThread& m_monitor;
  std::vector<TWantedVolume> m_wanted;
  TDone m_done;
  std::atomic<bool> m_cancel{false};
  std::thread m_thread;
};

class TWaitClass {
 public:
  explicit TWaitClass(TDMThread& monitor);
  ~TWaitClass();  // cancels a running wait and waits for its thread
  TWaitClass(const TWaitClass&) = delete;
  TWaitClass& operator=(const TWaitClass&) = delete;

  // The wanted volumes (not owned).
  std::vector<TSubCatalog*> Volumes;
  // Called on the main thread when a wait ended, with the volume found (nullptr after a
  // cancel). The found volume has been re-rooted at its drive's mount point.
  std::function<void(TSubCatalog*)> OnDone;

  // The distinct volumes of the objects, those on fixed and remote drives first.
  void SetVolumesFrom(std::span<TcatItem* const> files, std::span<TcatNode* const> folders,
                      std::span<TSubCatalog* const> volumes);
  void RemoveVolume(TSubCatalog* volume);

  // Looks once; the volume found (re-rooted) or nullptr.
  TSubCatalog* CheckNow();
  void StartWaiting();
  // Asks the thread to stop and waits for it; the completion still runs.
  void CancelWaiting();
  bool Waiting() const { return m_running.load(); }
  TSubCatalog* Found() const;

  // Drive identifiers that may hold the volumes, one per line (sorted, no duplicates).
  std::string DriveLettersText() const;
  // The volumes' names, one per line (sorted, no duplicates).
  std::string VolumeNamesText() const;

 private:
  void Finish(TSubCatalog* found, const std::string& mount);
  void Join();

  TDMThread& m_monitor;
  std::unique_ptr<TWaitThread> m_thread;
  std::atomic<bool> m_running{false};
  bool m_wasSuspended = false;
  mutable std::mutex m_mutex;
  TSubCatalog* m_found = nullptr;
  std::shared_ptr<std::atomic<bool>> m_alive;
};

// The insert-disk prompt: shows `text` while `wait` runs and returns when the wait found
// the volume or the user cancelled (then it cancels the wait). The GUI installs a box that
// closes itself; the default asks tb::Prompter() with Retry / Cancel.
class IWaitPrompter {
 public:
  virtual ~IWaitPrompter() = default;
  virtual void WaitForDisk(std::string_view caption, std::string_view text, TWaitClass& wait) = 0;
};
IWaitPrompter& WaitPrompter();
void SetWaitPrompter(IWaitPrompter* prompter);  // nullptr: the default

// The process-wide drive monitor used by the workflows (created suspended on first use).
TDMThread& DriveMonitor();
// Replaces it for tests (not owned); nullptr: the default one.
void SetDriveMonitor(TDMThread* monitor);

// Makes sure the disc of the volume is in a drive: true when the volume is there (re-rooted
// where it was found) or came while the prompt was shown.
bool InsertDisk(TSubCatalog* volume);
bool InsertDisk(TcatNode* folder);
bool InsertDisk(TcatItem* file);

// The user's map from Windows network roots to local folders ("\\\\srv\\share" ->
// "/mnt/share"), for volumes of catalogs made on Windows.
void SetUncPrefixMap(std::vector<std::pair<std::string, std::string>> map);
std::vector<std::pair<std::string, std::string>> UncPrefixMap();
// Where a network folder volume is here: its RootPath, or for a Windows root the first
// existing local folder it maps to; "" when it is not reachable.
std::string LocalNetworkRoot(const TSubCatalog& volume);

// The text of the insert-disk prompt for a volume.
std::string InsertDiskText(const TSubCatalog& volume);

}  // namespace tb::vol

#pragma once
// Adding, updating and removing volumes, and automatic scanning of discs inserted one after
// another, as engine workflows: they ask through tb::Prompter() (and the wait prompter),
// report to the views through the catalog's observer and the hooks below, and run the
// scanner through a hook the GUI wraps with its modal scan dialog.

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audio/fileinfo.h"
#include "volumes/tscandiskthread.h"

namespace tb {
class TCatalog;
class TSubCatalog;
class TcatNode;
}  // namespace tb

namespace tb::vol {

// The settings these workflows read.
struct TVolumeSettings {
  bool EjectMediaAfterScan = false;
  bool ChangeSNIfNeeded = false;
  bool DontShowPropsAfterScan = true;
  bool AutosaveAfterScan = false;
  audio::TFileInfoOptions FileOptions;  // FastUpdate, DontScanShortFiles, IDMode
  std::string AutoBatchText = "Disk ###";
  int AutoBatchIncrementStart = 1;
  bool AutoName = false;  // "&Autoname volumes", kept for the run
  int ScanThreads = 0;    // readers of a scan; 0: by the drive type
};

struct TWorkflowHooks {
  // Runs the scan to its end; the GUI shows its dialog meanwhile. Default: a worker thread
  // and Progress every 100 ms, cancelled when Cancel becomes true.
  std::function<TScanOutcome(TScandiskThread&)> RunScan;
  std::function<void(uint64_t position, uint64_t maximum, const std::string& directory)> Progress;
  std::atomic<bool>* Cancel = nullptr;
  // Autosave; default: SaveCatalog to the catalog's file name.
  std::function<bool(TCatalog&)> SaveCatalog;
  // "&Update changed ID3 Tags" for the files at or below a folder; default: WriteBackTag.
  std::function<void(TcatNode&)> UpdateChangedTags;
  std::function<void(TSubCatalog&)> ShowVolumeProperties;
  // The "Select volume to update" choice: an index into the list, -1 for Cancel. Default:
  // the last match.
  std::function<int(const std::vector<TSubCatalog*>&)> SelectVolumeToUpdate;
  std::function<void(TcatNode*)> ShowFolder;  // the open folder of the catalog tree
  std::function<void()> RefreshGroups;
  std::function<void()> RestoreApplication;
};

// What the last workflow did, for callers that report it (the command line).
enum class TWorkflowResult { Done, Cancelled, Failed, NothingFound, Removed };

class TVolumeWorkflows {
 public:
  TVolumeWorkflows(TCatalog& catalog, TVolumeSettings settings, TWorkflowHooks hooks = {});

  // aEditAddVolume after its dialog, for one path: offers the update of a matching volume.
  TWorkflowResult AddVolume(const std::string& path);
  TWorkflowResult AddNewVolume(const std::string& path);
  TWorkflowResult RescanVolume(TSubCatalog* volume);
  TWorkflowResult RescanFolder(TcatNode* folder);
  // aEditDeleteVolume: asks, then removes.
  TWorkflowResult RemoveVolume(TSubCatalog* volume);

  // The catalogued volumes a path may belong to, in catalog order.
  std::vector<TSubCatalog*> MatchingVolumes(const std::string& path) const;
  // The volume added or updated last (nullptr after a failure).
  TSubCatalog* LastVolume() const { return m_last; }

  // A name for the next new volume instead of its default name ("" for the default).
  std::string NameForNewVolume;

  TCatalog& Catalog() { return m_catalog; }
  TVolumeSettings& Settings() { return m_settings; }
  TWorkflowHooks& Hooks() { return m_hooks; }

  // Pieces shared with the batch scan.
  TScanOutcome Scan(TScanRequest& request);
  void Autosave();
  void Eject(const std::string& path);
  // "Cannot read the disk.", with the volume and path on a second line when given.
  void ShowCannotRead(const std::string& volume = {}, const std::string& path = {});

 private:
  bool AskChangedTags(TcatNode& folder, int firstLine);

  TCatalog& m_catalog;
  TVolumeSettings m_settings;
  TWorkflowHooks m_hooks;
  TSubCatalog* m_last = nullptr;
};

// The disc watcher between the scans of a disc batch: tests the watched drives in turn,
// one every 100 ms, ejects discs that are already catalogued, and ends when a new disc is
// ready (its entry moved to the front of the list) or when stopped.
class DiscWatchThread {
 public:
  // entries: the batch's drive entries (drive identifiers or mount points), shared with the
  // caller, who does not touch them while the watcher runs.
  DiscWatchThread(std::vector<std::string>& entries, const TCatalog& catalog);
  ~DiscWatchThread();
  // The dialog's upper line; called on the watcher's thread.
  std::function<void(const std::string& text)> OnText;
  std::function<void()> OnFinished;  // on the watcher's thread
  void Start();
  void Run();
  void Stop() { m_stop = true; }
  void Wait();
  bool Stopped() const { return m_stop.load(); }
  // Pauses, shortened in tests.
  std::chrono::milliseconds StepPause{100};
  std::chrono::milliseconds EjectPause{1500};

 private:
  std::vector<std::string>& m_entries;
  const TCatalog& m_catalog;
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
};

// Automatic scanning of a list of drives (disc batch) or folders (folder batch): the
// states of the scan dialog between scans.
class TBatchScan {
 public:
  TBatchScan(TVolumeWorkflows& workflows, std::vector<std::string> paths, bool discBatch);

  enum class TStep { Scan, Wait, Done };
  // The next batch step. Scan: Request() describes the scan to start. Done: the run is
  // over with result OK.
  TStep NextStep();
  TScanRequest& Request() { return m_request; }
  // After the scan of the run ended.
  void FinishScan(TScanOutcome outcome);

  // The whole run on the calling thread (command line, tests): scans with the workflows'
  // scan hook, waits with a DiscWatchThread. Returns false when the user stopped waiting.
  bool Run();
  // Asks a running Run to stop (the wait's Stop or the scan's Cancel).
  void Stop();

  std::vector<std::string>& Paths() { return m_paths; }
  int AutoNumber() const { return m_autoNumber; }
  bool Batch() const { return m_batch; }
  // The dialog's upper line while waiting, and its current-directory line, in the order
  // they are set (called on the thread running Run()).
  std::function<void(const std::string& text)> OnText;
  std::function<void(const std::string& text)> OnStatus;
  std::chrono::milliseconds StepPause{100};
  std::chrono::milliseconds EjectPause{1500};

 private:
  bool NeedsWait(const std::string& entry) const;
  std::string RootOf(const std::string& entry) const;

  TVolumeWorkflows& m_wf;
  std::vector<std::string> m_paths;
  bool m_discBatch;
  bool m_batch = true;
  int m_autoNumber;
  TScanRequest m_request;
  std::unique_ptr<TSubCatalog> m_volume;
  std::atomic<bool> m_stop{false};
  std::atomic<DiscWatchThread*> m_watcher{nullptr};
};

}  // namespace tb::vol

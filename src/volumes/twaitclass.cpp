/*
 * Finds out whether a wanted volume is in a drive and re-roots it there, by one look (CheckNow) or
 * by a thread that keeps looking (StartWaiting). Discs are matched through the drive monitor,
 * network volumes by testing folders. The thread works on copied identities and ends in Finish,
 * which stores the result under the mutex, clears the running flag and posts the re-rooting and
 * OnDone to the main thread. InsertDisk strings these together: a look, a prompt with the thread
 * behind it, and a last look.
 */
#include "volumes/twaitclass.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "volumes/mainthread.h"

namespace tb::vol {
namespace {

// The pause comes after each volume, not after each round: with four volumes a given one is looked
// at about every 300 ms.
constexpr auto kStepPause = std::chrono::milliseconds(75);

// Each argument replaces the first "%s" still in the pattern. A pattern with one takes only a, and
// one with none comes back unchanged.
std::string Format2(std::string pattern, const std::string& a, const std::string& b) {
  for (const std::string* arg : {&a, &b}) {
    const auto at = pattern.find("%s");
    if (at == std::string::npos) {
      break;
    }
    pattern.replace(at, 2, *arg);
  }
  return pattern;
}

std::string Joined(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) {
      out += sep;
    }
    out += parts[i];
  }
  return out;
}

// Volumes of this kind are looked for as folders; serial number and drive type play no part for
// them.
bool IsNetwork(const TSubCatalog& v) {
  return v.RootKind() == 2;
}

// Guards g_uncMap. Both accessors work on whole copies, so a caller can walk the map and test
// folders without holding the lock.
std::mutex g_uncMutex;
std::vector<std::pair<std::string, std::string>> g_uncMap;

}  // namespace

void SetUncPrefixMap(std::vector<std::pair<std::string, std::string>> map) {
  std::lock_guard lock(g_uncMutex);
  g_uncMap = std::move(map);
}

std::vector<std::pair<std::string, std::string>> UncPrefixMap() {
  std::lock_guard lock(g_uncMutex);
  return g_uncMap;
}

std::string LocalNetworkRoot(const TSubCatalog& v) {
  if (!v.IsWindowsPath()) {
    return FolderExists(v.RootPath) ? v.RootPath : std::string();
  }
  for (const std::string& c : UncCandidates(v.RootPath, UncPrefixMap())) {
    if (FolderExists(c)) {
      return c;
    }
  }
  return {};
}

TWaitClass::TWaitClass(TDMThread& monitor)
    : m_monitor(monitor), m_alive(std::make_shared<std::atomic<bool>>(true)) {}

TWaitThread::TWaitThread(TDMThread& monitor, std::vector<TWantedVolume> wanted, TDone done)
    : m_monitor(monitor), m_wanted(std::move(wanted)), m_done(std::move(done)) {
  // Started in the body, when every member is initialised: Run reads m_wanted and m_done at once.
  m_thread = std::thread([this] { Run(); });
}

// Without the cancel first, the join would last until a volume turned up.
TWaitThread::~TWaitThread() {
  Cancel();
  Join();
}

void TWaitThread::Join() {
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

// Calls m_done once however the loop ends. A cancel or an empty list gives nullptr and an empty
// mount point.
void TWaitThread::Run() {
  TSubCatalog* found = nullptr;
  std::string mount;
  size_t i = 0;
  while (!m_cancel && !m_wanted.empty()) {
    const TWantedVolume& w = m_wanted[i];
    // Discs are asked of the monitor on every turn. A network volume whose root is empty is passed
    // over.
    if (!w.Network) {
      if (auto m = m_monitor.FindDriveFor(w.Serial, w.DriveType, w.DrivePart)) {
        found = w.Volume;
        mount = *m;
        break;
      }
    } else if (i == 0 && !w.RootPath.empty() && FolderExists(w.RootPath)) {
      found = w.Volume;
      mount = w.RootPath;
      break;
    }
    // Three volumes are taken as 0, 1, 2, 0. The loop condition keeps an empty list, and so a
    // division by zero, away from here.
    i = (i + 1) % m_wanted.size();
    std::this_thread::sleep_for(kStepPause);
  }
  m_done(found, mount);
}

// The join comes first, so the thread can no longer call Finish on this object. Clearing the flag
// then turns a completion that is posted but not yet run into a no-op.
TWaitClass::~TWaitClass() {
  Join();
  *m_alive = false;
}

// After this Finish has run, so Waiting and Found are settled, but the completion it posted may
// still be pending. The thread object is kept, and a second call does nothing more.
void TWaitClass::Join() {
  if (m_thread) {
    m_thread->Cancel();
    m_thread->Join();
  }
}

TSubCatalog* TWaitClass::Found() const {
  std::lock_guard lock(m_mutex);
  return m_found;
}

void TWaitClass::SetVolumesFrom(std::span<TcatItem* const> files,
                                std::span<TcatNode* const> folders,
                                std::span<TSubCatalog* const> volumes) {
  Volumes.clear();
  // Keeps the order in which volumes are first met. Null objects, and files or folders without a
  // volume, add nothing.
  auto add = [&](TSubCatalog* v) {
    if (v && std::find(Volumes.begin(), Volumes.end(), v) == Volumes.end()) {
      Volumes.push_back(v);
    }
  };
  for (TcatItem* f : files) {
    add(f && f->Folder ? f->Folder->Volume : nullptr);
  }
  for (TcatNode* n : folders) {
    add(n ? n->Volume : nullptr);
  }
  for (TSubCatalog* v : volumes) {
    add(v);
  }
  // Stable, so both groups keep that order. The order counts: the waiting thread tests a network
  // folder only at index 0.
  std::stable_partition(Volumes.begin(), Volumes.end(), [](const TSubCatalog* v) {
    return v->DriveType == kDriveFixed || v->DriveType == kDriveRemote;
  });
}

void TWaitClass::RemoveVolume(TSubCatalog* volume) {
  std::erase(Volumes, volume);
}

// Goes by the order of Volumes and changes only the one it returns. The result is not stored, so
// Found does not report it.
TSubCatalog* TWaitClass::CheckNow() {
  m_monitor.RefreshDrives();
  m_monitor.PollMedia(true);
  for (TSubCatalog* v : Volumes) {
    if (IsNetwork(*v)) {
      const std::string local = LocalNetworkRoot(*v);
      if (!local.empty()) {
        if (local != v->RootPath) {
          v->SetRootPath(local);  // a Windows root, re-rooted at its share here
        }
        return v;
      }
      continue;
    }
    if (auto mount = m_monitor.FindDriveFor(v->SerialNumber, v->DriveType, v->DrivePart())) {
      v->Reletter(*mount);
      return v;
    }
  }
  return nullptr;
}

void TWaitClass::StartWaiting() {
  if (m_running) {
    return;
  }
  // A wait that has cleared m_running may still be returning from Finish; its thread is joined
  // before m_thread is replaced.
  Join();
  std::vector<TWantedVolume> wanted;
  for (TSubCatalog* v : Volumes) {
    std::string root = v->RootPath;
    if (IsNetwork(*v) && v->IsWindowsPath()) {
      // The thread tests a single folder, so a Windows root is reduced to its first candidate.
      // With no candidate the root stays empty and is never tested.
      const auto candidates = UncCandidates(v->RootPath, UncPrefixMap());
      root = candidates.empty() ? std::string() : candidates.front();
    }
    wanted.push_back(
        TWantedVolume{v, IsNetwork(*v), root, v->DrivePart(), v->SerialNumber, v->DriveType});
  }
  // Remembered so that Finish can put the monitor back to sleep; a monitor that was already
  // running is left running.
  m_wasSuspended = m_monitor.Suspended();
  if (m_wasSuspended) {
    m_monitor.RefreshDrives();
    m_monitor.PollMedia(true);
  }
  m_monitor.Resume();
  {
    std::lock_guard lock(m_mutex);
    m_found = nullptr;
  }
  // The result is cleared and the flag set before the thread exists. It may find a volume at once,
  // and later writes would undo what Finish stored.
  m_running = true;
  m_thread = std::make_unique<TWaitThread>(
      m_monitor, std::move(wanted),
      [this](TSubCatalog* found, const std::string& mount) { Finish(found, mount); });
}

void TWaitClass::Finish(TSubCatalog* found, const std::string& mount) {
  // The monitor's state and the result are settled here; re-rooting the volume and the
  // completion run on the main thread.
  if (m_wasSuspended) {
    m_monitor.Suspend();
  }
  {
    std::lock_guard lock(m_mutex);
    m_found = found;
  }
  // Cleared after m_found is stored: whoever sees Waiting turn false can read the final result
  // from Found.
  m_running = false;
  // The posted call holds its own share of the flag, so it can test it even when this object is
  // gone.
  auto alive = m_alive;
  PostToMainThread([this, alive, found, mount] {
    if (!*alive) {
      return;
    }
    if (found && !mount.empty()) {
      if (found->RootKind() == 2) {
        if (found->RootPath != mount) {
          found->SetRootPath(mount);
        }
      } else {
        found->Reletter(mount);
      }
    }
    if (OnDone) {
      OnDone(found);
    }
  });
}

void TWaitClass::CancelWaiting() {
  Join();
}

// A disc may turn up in any drive of its type, so all of those are listed; a network volume gives
// just its own drive part.
std::string TWaitClass::DriveLettersText() const {
  std::vector<std::string> ids;
  const auto drives = m_monitor.Drives();
  for (const TSubCatalog* v : Volumes) {
    if (IsNetwork(*v)) {
      ids.push_back(v->DrivePart());
      continue;
    }
    for (const auto& d : drives) {
      if (d.DriveType == v->DriveType) {
        ids.push_back(d.Id);
      }
    }
  }
  std::sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    return text::UpperCase(a) < text::UpperCase(b);
  });
  // Unique drops only neighbours. The sort by upper case has put ids that differ in case side by
  // side.
  ids.erase(std::unique(ids.begin(), ids.end(),
                        [](const std::string& a, const std::string& b) {
                          return text::EqualsIgnoreCase(a, b);
                        }),
            ids.end());
  return Joined(ids, "\n");
}

std::string TWaitClass::VolumeNamesText() const {
  std::set<std::string> names;
  for (const TSubCatalog* v : Volumes) {
    names.insert(v->Name);
  }
  return Joined(std::vector<std::string>(names.begin(), names.end()), "\n");
}

namespace {

class TDefaultWaitPrompter final : public IWaitPrompter {
 public:
  void WaitForDisk(std::string_view caption, std::string_view text, TWaitClass& wait) override {
    wait.StartWaiting();
    for (;;) {
      const TPromptAnswer a =
          Prompter().Ask(caption, text, TPromptIcon::Information,
                         {TPromptAnswer::Retry, TPromptAnswer::Cancel}, TPromptAnswer::Cancel);
      // The thread's result is looked at before the answer, so a disc found while the box was up
      // counts even if Cancel was pressed.
      if (!wait.Waiting() || wait.Found()) {
        return;
      }
      if (a != TPromptAnswer::Retry) {
        wait.CancelWaiting();
        return;
      }
      // Retry: the disc may have come while the box was up.
      if (TSubCatalog* v = wait.CheckNow()) {
        (void)v;
        // The look above does not end the thread, so it is stopped here.
        wait.CancelWaiting();
        return;
      }
    }
  }
};

IWaitPrompter* g_waitPrompter = nullptr;
TDMThread* g_monitor = nullptr;

}  // namespace

IWaitPrompter& WaitPrompter() {
  static TDefaultWaitPrompter fallback;
  return g_waitPrompter ? *g_waitPrompter : fallback;
}

void SetWaitPrompter(IWaitPrompter* prompter) {
  g_waitPrompter = prompter;
}

TDMThread& DriveMonitor() {
  if (g_monitor) {
    return *g_monitor;
  }
  // The drive services outlive the monitor's thread: made first, destroyed last.
  static IDriveServices& services = DriveServices();
  (void)services;
  static TDMThread monitor;
  return monitor;
}

void SetDriveMonitor(TDMThread* monitor) {
  g_monitor = monitor;
}

// Names each drive of the volume's type once, separated by commas, then the volume.
std::string InsertDiskText(const TSubCatalog& volume) {
  std::vector<std::string> ids;
  for (const auto& d : DriveMonitor().Drives()) {
    if (d.DriveType == volume.DriveType && std::find(ids.begin(), ids.end(), d.Id) == ids.end()) {
      ids.push_back(d.Id);
    }
  }
  return Format2(MessageText(46), Joined(ids, ", "), volume.Name);
}

// Network volumes are never prompted for: they are reachable now or the answer is false. A disc
// gets a look, the prompt, and a last look.
bool InsertDisk(TSubCatalog* volume) {
  if (!volume) {
    return false;
  }
  if (IsNetwork(*volume)) {
    const std::string local = LocalNetworkRoot(*volume);
    if (!local.empty() && local != volume->RootPath) {
      volume->SetRootPath(local);
    }
    return !local.empty();
  }
  TWaitClass wait(DriveMonitor());
  wait.Volumes = {volume};
  if (wait.CheckNow() == volume) {
    return true;
  }
  const std::string text = InsertDiskText(*volume);
  WaitPrompter().WaitForDisk(MessageText(10), text, wait);
  wait.CancelWaiting();
  // A CheckNow after Retry may have found it without the thread.
  if (wait.Found() == volume) {
    return true;
  }
  return wait.CheckNow() == volume;
}

bool InsertDisk(TcatNode* folder) {
  // A null folder, or a file without a folder, counts as not inserted.
  return folder ? InsertDisk(folder->Volume) : false;
}
bool InsertDisk(TcatItem* file) {
  return file && file->Folder ? InsertDisk(file->Folder->Volume) : false;
}

}  // namespace tb::vol

#include "volumes/tscandiskthread.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>
#include <utility>

#include "audio/fileedit.h"
#include "core/tcatalog.h"
#include "core/tpool.h"
#include "platform/drives.h"
#include "platform/workers.h"

namespace tb::vol {

std::string NormalizePath(std::string path) {
  if (!path.empty() && path.back() != '/') {
    path += '/';
  }
  return path;
}

std::string LastPathComponent(std::string path) {
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string AutoBatchName(std::string_view pattern, int number) {
  const std::string digits = std::to_string(number < 0 ? 0 : number);
  std::string out;
  for (size_t i = 0; i < pattern.size();) {
    if (pattern[i] != '#') {
      out += pattern[i++];
      continue;
    }
    size_t run = 0;
    while (i < pattern.size() && pattern[i] == '#') {
      ++run;
      ++i;
    }
    if (digits.size() >= run) {
      out += digits.substr(digits.size() - run);
    } else {
      out += std::string(run - digits.size(), '0') + digits;
    }
  }
  return out;
}

double NowDayCount() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return audio::DayCountFromFileTime(now);
}

TScandiskThread::TScandiskThread(TScanRequest& request) : m_req(request) {}

TScandiskThread::~TScandiskThread() {
  m_cancel = true;
  Wait();
}

void TScandiskThread::Start() {
  m_thread = std::thread([this] { Run(); });
}

void TScandiskThread::Wait() {
  if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id()) {
    m_thread.join();
  }
}

bool TScandiskThread::SetBackground(bool background) {
  m_background = background;  // the readers follow before their next file
  const int tid = m_tid.load();
  return tid != 0 && ::setpriority(PRIO_PROCESS, id_t(tid), background ? 19 : 0) == 0;
}

int ReadersForDriveType(uint32_t driveType, int setting) {
  const int most = int(workers::MaxThreads());
  if (setting > 0) {
    return std::min(setting, 8);
  }
  switch (driveType) {
    case kDriveCdRom:
      return 1;
    case kDriveRemovable:
      return std::min(3, most);
    default:
      return most;
  }
}

std::string TScandiskThread::CurrentDirectory() const {
  std::lock_guard lock(m_dirMutex);
  return m_currentDir;
}

void TScandiskThread::SetCurrent(const std::string& dir) {
  {
    std::lock_guard lock(m_dirMutex);
    m_currentDir = dir;
  }
  if (OnDirectory) {
    OnDirectory(dir);
  }
}

void TScandiskThread::Advance(uint64_t bytes) {
  m_position.fetch_add((bytes + 512) / 1024, std::memory_order_relaxed);
}

// A medium that went away during the walk leaves a partial tree that must not replace the
// catalogued one: the scan then fails.
void TScandiskThread::CheckStillThere(const std::string& root, const struct stat& before) {
  struct stat now {};
  if (!m_cancel && (::stat(root.c_str(), &now) != 0 || now.st_dev != before.st_dev ||
                    now.st_ino != before.st_ino)) {
    m_failed = true;
  }
}

namespace {

bool IsAudioName(const char* name) {
  const char* dot = std::strrchr(name, '.');
  if (!dot) {
    return false;
  }
  auto lower = [](char c) { return char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); };
  const size_t n = std::strlen(dot);
  if (n != 4) {
    return false;
  }
  const char e[3] = {lower(dot[1]), lower(dot[2]), lower(dot[3])};
  return (e[0] == 'm' && e[1] == 'p' && e[2] == '3') || (e[0] == 'w' && e[1] == 'a' && e[2] == 'v');
}

struct TDirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#else
  std::this_thread::yield();
#endif
}

// Steps of the walk waiting to be placed before the walk goes on.
constexpr size_t kMaxSteps = 1024;

uint32_t DriveTypeOfRequest(const TScanRequest& r) {
  if (r.Mode == 1 && r.NewVolume) {
    return r.NewVolume->DriveType;
  }
  if (r.Mode == 2 && r.NewFolder && r.NewFolder->Volume) {
    return r.NewFolder->Volume->DriveType;
  }
  return kDriveUnknown;
}

}  // namespace

// One step of the walk: a folder entered or left, or a file to read.
struct TScandiskThread::TStep {
  enum TKind : uint8_t { Enter, File, Leave } Kind = File;
  std::unique_ptr<TcatNode> Folder;      // Enter: the new folder until it is placed
  TcatNode* Parent = nullptr;            // Enter
  const TcatNode* Old = nullptr;         // Enter and Leave: the old folder
  const TcatItem* OldItem = nullptr;     // File
  std::string Path;                      // File: the full path
  const char* Name = nullptr;            // File: the name within Path
  int DirFd = AT_FDCWD;                  // File: its folder, open until the folder is left
  std::unique_ptr<TcatItem> Item;        // File: the result, none when not catalogued
  uint64_t Size = 0;                     // File: bytes for the progress
  bool Taken = false;                    // File: a reader has it (under the queue's lock)
  std::atomic<bool> Done{false};         // File: read
  std::unique_ptr<DIR, TDirCloser> Dir;  // Leave: the folder, closed once its files are read
};

void TScandiskThread::Run() {
  m_tid = int(::syscall(SYS_gettid));
  m_failed = false;
  m_finished = false;
  m_position = 0;
  if (m_req.Mode == 1 && m_req.NewVolume && m_req.ReadDriveFacts) {
    m_req.NewVolume->SetRootPath(std::string(m_req.NewVolume->RootPath));
  }
  m_readers = std::max(1, m_req.Readers > 0 ? std::min(m_req.Readers, 8)
                                            : ReadersForDriveType(DriveTypeOfRequest(m_req)));
  TcatNode* rootFolder = nullptr;
  const TcatNode* old = nullptr;
  std::string root;
  if (m_req.Mode == 1 && m_req.NewVolume) {
    TSubCatalog* v = m_req.NewVolume;
    root = NormalizePath(v->RootPath);
    int64_t max = 0;
    if (v->RootKind() == 0) {
      const int64_t used = v->Capacity > v->FreeSpace ? int64_t(v->Capacity - v->FreeSpace) : 0;
      max = std::llround(double(used) / 1024);
    } else if (m_req.OldVolume) {
      // A folder of a disk: its old size (as for a folder update), not the disk's.
      max = std::llround(double(m_req.OldVolume->RootFolder->TotalSize()) * 1.2 / 1024);
    } else {
      max = int64_t(QuickCount(root));
    }
    m_max = max > 0 ? uint64_t(max) : 1048576;
    m_barVisible = true;
    v->LastScan = NowDayCount();
    rootFolder = v->RootFolder;
    old = m_req.OldVolume ? m_req.OldVolume->RootFolder : nullptr;
  } else if (m_req.Mode == 2 && m_req.NewFolder) {
    if (m_req.OldFolder) {
      m_max = uint64_t(std::llround(double(m_req.OldFolder->TotalSize()) * 1.2 / 1024));
      m_barVisible = true;
    } else {
      m_barVisible = false;
    }
    root = NormalizePath(m_req.FolderPath);
    rootFolder = m_req.NewFolder;
    old = m_req.OldFolder;
  }
  struct stat st {};
  if (!rootFolder || ::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    m_failed = true;  // the volume or folder is not there (any more)
  } else {
    Walk(root, rootFolder, old);
    CheckStillThere(root, st);
  }
  m_finished = true;
  if (OnFinished) {
    OnFinished();
  }
}

// The KiB the walk will count for the files below a folder, from a walk that only lists
// and stats (links to folders are not followed here).
uint64_t TScandiskThread::QuickCount(const std::string& directory) {
  std::unique_ptr<DIR, TDirCloser> dir(::opendir(directory.c_str()));
  uint64_t kib = 0;
  if (!dir) {
    return 0;
  }
  const int dfd = ::dirfd(dir.get());
  while (const dirent* e = ::readdir(dir.get())) {
    if (m_cancel) {
      break;
    }
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
      continue;
    }
    if (e->d_type == DT_DIR) {
      kib += QuickCount(directory + name + "/");
      continue;
    }
    struct stat st {};
    if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      kib += (uint64_t(st.st_size) + 512) / 1024;
    } else if (S_ISDIR(st.st_mode)) {
      kib += QuickCount(directory + name + "/");
    }
  }
  return kib;
}

void TScandiskThread::Walk(const std::string& root, TcatNode* rootFolder, const TcatNode* old) {
  m_root = rootFolder;
  m_open.clear();
  m_numbered = 0;
  m_steps.clear();
  m_batch.clear();
  m_unread.clear();
  m_heldDirs = 0;
  m_walkEnded = false;
  m_walkEndedFlag = false;
  m_unreadCount = 0;
  if (m_readers <= 1) {
    ScanFolder(root, rootFolder, old);
    return;
  }
  workers::RunOnThreads(size_t(m_readers) + 1, [&](size_t part) {
    if (part != 0) {
      ReaderLoop();
      return;
    }
    ScanFolder(root, rootFolder, old);
    Publish();
    while (PlaceHead(true)) {
    }
    {
      std::lock_guard lock(m_queueMutex);
      m_walkEnded = true;
      m_walkEndedFlag = true;
    }
    m_workReady.notify_all();
  });
  m_steps.clear();
}

void TScandiskThread::ReaderLoop() {
  constexpr size_t kMostTaken = 16;
  pool::TThreadBatch batch;  // the records are carved without the shared lock
  bool low = false;
  std::vector<TStep*> mine;
  for (;;) {
    // Work usually comes within microseconds: a short spin spares most sleeps and wake-ups.
    for (int spin = 0; spin < 256 && m_unreadCount == 0 && !m_walkEndedFlag; ++spin) {
      CpuRelax();
    }
    {
      std::unique_lock lock(m_queueMutex);
      ++m_idleReaders;
      m_workReady.wait(lock, [&] { return !m_unread.empty() || m_walkEnded; });
      --m_idleReaders;
      if (m_unread.empty()) {
        break;
      }
      // A share of what waits; the rest wakes one more reader.
      const size_t n = std::clamp<size_t>(m_unread.size() / size_t(m_readers), 1, kMostTaken);
      for (size_t i = 0; i < n; ++i) {
        mine.push_back(m_unread.front());
        m_unread.pop_front();
        mine.back()->Taken = true;
      }
      m_unreadCount = m_unread.size();
      if (!m_unread.empty() && m_idleReaders > 0) {
        m_workReady.notify_one();
      }
    }
    for (TStep* step : mine) {
      if (low != m_background.load()) {  // "Background" asked for meanwhile, or undone
        low = !low;
        ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), low ? 19 : 0);
      }
      if (!m_cancel) {
        ReadFile(*step);
      }
      step->Done = true;
      if (m_walkerWaiting) {
        std::lock_guard lock(m_queueMutex);
        m_stepDone.notify_one();
      }
    }
    mine.clear();
  }
  if (low) {
    // Back to normal for the next user of this worker, where the limits allow it.
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 0);
  }
}

void TScandiskThread::ReadFile(TStep& step) const {
  if (m_req.BeforeRead) {
    m_req.BeforeRead(step.Path);
  }
  // Unchanged files under FastUpdate cost one stat here (the old record is taken over).
  step.Item =
      audio::CreateItemFromFileAt(step.DirFd, step.Path, step.OldItem, m_req.FileOptions, nullptr);
  if (step.Item) {
    // Paired ignoring letter case, a taken-over record keeps the name on disk.
    if (step.Item->FileName() != std::string_view(step.Name)) {
      step.Item->SetFileName(step.Name);
    }
    step.Size = step.Item->Size;
  } else if (step.Size == 0) {
    struct stat st {};
    if (::fstatat(step.DirFd, step.Name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      step.Size = uint64_t(st.st_size);
    }
  }
}

// Walk thread: queues a step, hands files to the readers in small batches and places what
// is ready; while too much waits, the oldest step is waited for (or read here).
void TScandiskThread::Push(std::unique_ptr<TStep> step) {
  if (m_readers <= 1) {
    if (step->Kind == TStep::File) {
      ReadFile(*step);
    }
    Place(*step);
    return;
  }
  constexpr size_t kBatch = 32, kMaxHeldDirs = 64;
  const auto kind = step->Kind;
  if (kind == TStep::File) {
    m_batch.push_back(step.get());
  } else if (kind == TStep::Leave && step->Dir) {
    ++m_heldDirs;
  }
  m_steps.push_back(std::move(step));
  // Files go out in batches; at the end of a folder also when a reader is idle.
  if (m_batch.size() >= kBatch || (kind == TStep::Leave && m_idleReaders > 0)) {
    Publish();
  }
  while (PlaceHead(false)) {
  }
  if (m_steps.size() >= kMaxSteps || m_heldDirs >= kMaxHeldDirs) {
    // Down to half, so the walk and the readers do not wake each other for every file.
    while (m_steps.size() > kMaxSteps / 2 || m_heldDirs > kMaxHeldDirs / 2) {
      PlaceHead(true);
      while (PlaceHead(false)) {
      }
    }
  }
}

void TScandiskThread::Publish() {
  if (m_batch.empty()) {
    return;
  }
  bool wake = false;
  {
    std::lock_guard lock(m_queueMutex);
    m_unread.insert(m_unread.end(), m_batch.begin(), m_batch.end());
    m_unreadCount = m_unread.size();
    wake = m_idleReaders > 0;
  }
  m_batch.clear();
  if (wake) {
    m_workReady.notify_one();  // who takes a share wakes the next one
  }
}

// Places the oldest step when it is ready; with `wait`, waits for it (or reads it here when
// no reader has taken it). False when there is none, or it is not ready and not waited for.
bool TScandiskThread::PlaceHead(bool wait) {
  if (m_steps.empty()) {
    return false;
  }
  TStep& head = *m_steps.front();
  if (head.Kind == TStep::File && !head.Done) {
    if (!wait) {
      return false;
    }
    Publish();
    for (int spin = 0; spin < 256 && !head.Done; ++spin) {
      CpuRelax();
    }
    std::unique_lock lock(m_queueMutex);
    if (head.Done) {
      // read meanwhile
    } else if (!head.Taken) {
      m_unread.erase(std::find(m_unread.begin(), m_unread.end(), &head));
      m_unreadCount = m_unread.size();
      head.Taken = true;
      lock.unlock();
      if (!m_cancel) {
        ReadFile(head);
      }
      head.Done = true;
    } else {
      m_walkerWaiting = true;
      m_stepDone.wait(lock, [&] { return head.Done.load(); });
      m_walkerWaiting = false;
    }
  }
  if (!m_cancel) {
    Place(head);
  }
  if (head.Kind == TStep::Leave && head.Dir) {
    --m_heldDirs;
  }
  m_steps.pop_front();
  return true;
}

// Numbers the open folders that are new, outermost first: a folder gets its number with
// its first file, so folders that end up empty take none.
void TScandiskThread::NumberOpenFolders() {
  for (; m_numbered < m_open.size(); ++m_numbered) {
    TOpenFolder& o = m_open[m_numbered];
    if (!o.Numbered && m_req.Catalog) {
      m_req.Catalog->AssignIndex(o.Folder);
    }
    o.Numbered = true;
  }
}

// Puts one step into the new tree (walk thread, in walk order).
void TScandiskThread::Place(TStep& step) {
  switch (step.Kind) {
    case TStep::Enter: {
      TcatNode* f = step.Parent->AddFolder(std::move(step.Folder));
      // A folder paired with its old record keeps the old number.
      if (step.Old) {
        f->Index = step.Old->Index;
      }
      m_open.push_back({f, step.Old, step.Old != nullptr});
      break;
    }
    case TStep::File:
      if (step.Item) {
        NumberOpenFolders();
        if (step.OldItem) {
          step.Item->Index = step.OldItem->Index;
        } else if (m_req.Catalog) {
          m_req.Catalog->AssignIndex(step.Item.get());
        }
        (m_open.empty() ? m_root : m_open.back().Folder)->AddFile(std::move(step.Item));
      }
      Advance(step.Size);
      break;
    case TStep::Leave: {
      TcatNode* f = m_root;
      const TcatNode* old = step.Old;
      if (!m_open.empty()) {
        f = m_open.back().Folder;
        old = m_open.back().Old;
        m_open.pop_back();
        m_numbered = std::min(m_numbered, m_open.size());
      }
      // Empty sub-folders were removed when they were left, so this is "no file below".
      if (f != m_root && f->Files.empty() && f->Folders.empty()) {
        TcatNode* parent = f->Parent;
        parent->RemoveFolder(f);
        delete f;
      } else if (old) {
        f->Category = old->Category;
        if (f->UserField() != old->UserField()) {
          f->SetUserField(old->UserField());
        }
      }
      break;
    }
  }
}

void TScandiskThread::NameScanRoot(TcatNode* f, const std::string& directory, const TcatNode* old) {
  if (m_req.Mode == 1 && m_req.NewVolume) {
    TSubCatalog* v = m_req.NewVolume;
    if (v->Name.empty()) {
      v->SetName(m_req.Batch && m_req.AutoName
                     ? AutoBatchName(m_req.AutoBatchText, m_req.AutoNumber)
                     : std::string());
    }
    f->SetNameText(v->Name);
  } else {
    f->SetNameText(LastPathComponent(directory));
  }
  if (old && f->Index == 0) {
    f->Index = old->Index;
  }
}

void TScandiskThread::ScanFolder(const std::string& directoryIn, TcatNode* parent,
                                 const TcatNode* old) {
  if (m_cancel) {
    return;
  }
  const std::string directory = NormalizePath(directoryIn);
  SetCurrent(directory);

  if (m_depth == 0) {
    NameScanRoot(parent, directory, old);  // the scan root is filled in place
  } else {
    auto enter = std::make_unique<TStep>();
    enter->Kind = TStep::Enter;
    enter->Folder = std::make_unique<TcatNode>();
    enter->Folder->SetNameText(LastPathComponent(directory));
    enter->Parent = parent;
    enter->Old = old;
    parent = enter->Folder.get();  // where this folder's entries go
    Push(std::move(enter));
  }

  std::unique_ptr<DIR, TDirCloser> dir(::opendir(directory.c_str()));
  if (!dir && (errno == EIO || errno == ENODEV || errno == ENXIO || errno == ENOMEDIUM)) {
    m_failed = true;  // the medium, not this folder, cannot be read
    m_cancel = true;
  }
  if (dir) {
    const int dfd = ::dirfd(dir.get());
    struct stat self {};
    ::fstat(dfd, &self);
    m_ancestors.emplace_back(uint64_t(self.st_dev), uint64_t(self.st_ino));
    ++m_depth;
    size_t fileCursor = 0, folderCursor = 0;
    // The entries first: a copy left by an in-place tag edit that was cut short is put back
    // before its file is read.
    std::vector<std::pair<std::string, unsigned char>> entries;
    while (const dirent* e = ::readdir(dir.get())) {
      entries.emplace_back(e->d_name, e->d_type);  // an error ends the list: what was found stays
    }
    for (const auto& [name, type] : entries) {
      std::string original;
      if (type == DT_REG && audio::IsInPlaceCopyName(name, &original)) {
        (void)audio::RecoverInPlaceEdit(directory + original);
      }
    }
    for (const auto& [name, type] : entries) {
      if (m_cancel) {
        break;
      }
      WalkEntry(dfd, directory, name.c_str(), type, parent, old, fileCursor, folderCursor);
    }
    --m_depth;
    m_ancestors.pop_back();
  }
  auto leave = std::make_unique<TStep>();
  leave->Kind = TStep::Leave;
  leave->Old = old;
  leave->Dir = std::move(dir);  // the readers of its files may still need it
  Push(std::move(leave));
}

// One directory entry: a sub-folder walked, an audio file handed to the readers, any other
// file counted for the progress.
void TScandiskThread::WalkEntry(int dfd, const std::string& directory, const char* name,
                                unsigned char type, TcatNode* folder, const TcatNode* old,
                                size_t& fileCursor, size_t& folderCursor) {
  if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
    return;
  }
  uint64_t size = 0;
  if (type == DT_UNKNOWN || type == DT_LNK) {
    struct stat st {};
    if (::fstatat(dfd, name, &st, 0) != 0) {
      return;  // a dangling link
    }
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    size = uint64_t(st.st_size);
    // A linked folder that is one of its own ancestors would be walked forever.
    if (type == DT_DIR &&
        std::find(m_ancestors.begin(), m_ancestors.end(),
                  std::pair(uint64_t(st.st_dev), uint64_t(st.st_ino))) != m_ancestors.end()) {
      return;
    }
  }
  if (type == DT_DIR) {
    const TcatNode* oldSub = nullptr;
    if (old) {
      // The file system usually lists a folder in the order of the last scan.
      if (folderCursor < old->Folders.size() &&
          old->Folders[folderCursor]->Name() == std::string_view(name)) {
        oldSub = old->Folders[folderCursor++];
      } else {
        oldSub = old->FindFolder(name);
      }
    }
    ScanFolder(directory + name, folder, oldSub);
    return;
  }
  if (type != DT_REG) {
    return;
  }
  if (!IsAudioName(name)) {
    if (size == 0) {
      struct stat st {};
      if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        size = uint64_t(st.st_size);
      }
    }
    Advance(size);
    return;
  }
  auto step = std::make_unique<TStep>();
  step->Kind = TStep::File;
  step->Path = directory + name;
  step->Name = step->Path.c_str() + directory.size();
  step->DirFd = dfd;
  step->Size = size;
  if (old) {
    if (fileCursor < old->Files.size() &&
        old->Files[fileCursor]->FileName() == std::string_view(name)) {
      step->OldItem = old->Files[fileCursor++];
    } else {
      step->OldItem = old->FindFile(name);
    }
  }
  Push(std::move(step));
}

}  // namespace tb::vol

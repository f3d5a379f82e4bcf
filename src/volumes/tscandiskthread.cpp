#include "volumes/tscandiskthread.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <span>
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

// False when the scan was cancelled meanwhile (a cancel from OnDirectory holds for every
// folder entered after it).
bool TScandiskThread::EnterDirectory(const std::string& dir) {
  std::lock_guard lock(m_dirMutex);  // also one OnDirectory at a time
  if (m_cancel) {
    return false;
  }
  m_currentDir = dir;
  if (OnDirectory) {
    OnDirectory(dir);
  }
  return true;
}

namespace {
uint64_t RoundedKib(uint64_t bytes) {
  return (bytes + 512) / 1024;
}
}  // namespace

void TScandiskThread::AdvanceKib(uint64_t kib) {
  m_position.fetch_add(kib, std::memory_order_relaxed);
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

bool IsDotOrDotDot(const char* name) {
  return name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0));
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

// Audio files read by one task; a folder with more is read by several at once.
constexpr size_t kFilesPerTask = 16;

uint32_t DriveTypeOfRequest(const TScanRequest& r) {
  if (r.Mode == 1 && r.NewVolume) {
    return r.NewVolume->DriveType;
  }
  if (r.Mode == 2 && r.NewFolder && r.NewFolder->Volume) {
    return r.NewFolder->Volume->DriveType;
  }
  return kDriveUnknown;
}

// Tasks shared by a few threads, last in first out so that the walk stays close to depth
// first. Serve returns once every task has run, those posted by tasks included.
template <class T>
class TTaskStack {
 public:
  void Post(T task) { Post(std::span<T>(&task, 1)); }

  // Several at once, under one lock; the last is taken first.
  void Post(std::span<T> tasks) {
    if (tasks.empty()) {
      return;
    }
    int wake = 0;
    {
      std::lock_guard lock(m_mutex);
      m_tasks.insert(m_tasks.end(), std::make_move_iterator(tasks.begin()),
                     std::make_move_iterator(tasks.end()));
      m_queued.store(m_tasks.size(), std::memory_order_relaxed);
      m_outstanding += tasks.size();
      wake = int(std::min<size_t>(size_t(m_sleeping), tasks.size()));
    }
    for (; wake > 0; --wake) {
      m_ready.notify_one();
    }
  }

  template <class F>
  void Serve(F&& run) {
    bool ran = false;
    for (;;) {
      // More work usually comes within microseconds: a short spin spares most sleeps.
      for (int spin = 0; spin < 512 && m_queued.load(std::memory_order_relaxed) == 0 &&
                         !m_done.load(std::memory_order_relaxed);
           ++spin) {
        CpuRelax();
      }
      T task;
      {
        std::unique_lock lock(m_mutex);
        if (ran && --m_outstanding == 0) {
          m_done = true;
          m_ready.notify_all();
        }
        ran = false;
        while (m_tasks.empty() && m_outstanding > 0) {
          ++m_sleeping;
          m_ready.wait(lock);
          --m_sleeping;
        }
        if (m_tasks.empty()) {
          return;
        }
        task = std::move(m_tasks.back());
        m_tasks.pop_back();
        m_queued.store(m_tasks.size(), std::memory_order_relaxed);
      }
      run(task);
      ran = true;
    }
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_ready;
  std::vector<T> m_tasks;
  size_t m_outstanding = 0;  // posted and not yet finished
  int m_sleeping = 0;
  std::atomic<size_t> m_queued{0};
  std::atomic<bool> m_done{false};
};

// The scan's threads follow "Background" before each file and folder; a pool thread goes
// back to normal when its part of the scan ends.
thread_local bool t_low = false;

void FollowBackground(const std::atomic<bool>& background) {
  if (t_low != background.load(std::memory_order_relaxed)) {
    t_low = !t_low;
    ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), t_low ? 19 : 0);
  }
}

struct TNormalPriorityAfter {
  TNormalPriorityAfter() = default;
  TNormalPriorityAfter(const TNormalPriorityAfter&) = delete;
  TNormalPriorityAfter& operator=(const TNormalPriorityAfter&) = delete;
  ~TNormalPriorityAfter() {
    if (t_low) {
      t_low = false;  // where the limits allow it
      ::setpriority(PRIO_PROCESS, id_t(::syscall(SYS_gettid)), 0);
    }
  }
};

}  // namespace

// One folder of the walk and what was found in it, in listing order.
struct TScandiskThread::TFolderJob {
  std::string Path;  // with the trailing "/"
  const TcatNode* Old = nullptr;
  const TFolderJob* Parent = nullptr;
  uint64_t Dev = 0, Ino = 0;             // to refuse a linked folder that is its own ancestor
  std::unique_ptr<DIR, TDirCloser> Dir;  // open until its files are read
  // The catalogued files and the sub-folders; an entry of a file that is not catalogued
  // stays empty.
  struct TEntry {
    std::unique_ptr<TcatItem> Item;
    std::unique_ptr<TFolderJob> Sub;
    bool Paired = false;  // Item was read with an old record, whose number it took
  };
  std::vector<TEntry> Entries;
  // The audio files to read, dropped once they are read.
  struct TFile {
    size_t Entry;
    size_t NameAt;  // in Names
    const TcatItem* Old;
    uint64_t Size;  // when the listing knew it
  };
  std::vector<TFile> Files;
  std::string Names;  // the names of Files, each ended by a NUL
  std::atomic<size_t> TasksLeft{0};
};

struct TScandiskThread::TTask {
  TFolderJob* Job = nullptr;
  size_t Begin = 0, End = 0;  // files to read; none: list the folder
};

class TScandiskThread::TTasks : public TTaskStack<TTask> {};

void TScandiskThread::Run() {
  m_tid = int(::syscall(SYS_gettid));
  m_failed = false;
  m_finished = false;
  m_position = 0;
  m_countWhileWalking = false;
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
      // Optical discs are counted first (seeks); others while they are walked.
      max = DriveTypeOfRequest(m_req) == kDriveCdRom ? int64_t(QuickCount(root, nullptr)) : -1;
    }
    // 0 while the folder is being counted.
    m_countWhileWalking = max < 0;
    m_max = max < 0 ? 0 : max > 0 ? uint64_t(max) : 1048576;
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
// and stats (links to folders are not followed here). Stops early when `stop` is set.
uint64_t TScandiskThread::QuickCount(const std::string& directory, const std::atomic<bool>* stop) {
  std::unique_ptr<DIR, TDirCloser> dir(::opendir(directory.c_str()));
  uint64_t kib = 0;
  if (!dir) {
    return 0;
  }
  const int dfd = ::dirfd(dir.get());
  while (const dirent* e = ::readdir(dir.get())) {
    if (m_cancel || (stop && *stop)) {
      break;
    }
    const char* name = e->d_name;
    if (IsDotOrDotDot(name)) {
      continue;
    }
    if (e->d_type == DT_DIR) {
      kib += QuickCount(directory + name + "/", stop);
      continue;
    }
    struct stat st {};
    if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
      continue;
    }
    if (S_ISREG(st.st_mode)) {
      kib += (uint64_t(st.st_size) + 512) / 1024;
    } else if (S_ISDIR(st.st_mode)) {
      kib += QuickCount(directory + name + "/", stop);
    }
  }
  return kib;
}

void TScandiskThread::Walk(const std::string& root, TcatNode* rootFolder, const TcatNode* old) {
  m_open.clear();
  m_numbered = 0;
  NameScanRoot(rootFolder, root, old);  // the scan root is filled in place
  TFolderJob top;
  top.Path = root;
  top.Old = old;
  // A new folder volume is counted beside the walk, on one more thread.
  const size_t readers = size_t(m_readers);
  TTasks tasks;
  if (readers > 1) {
    tasks.Post({&top, 0, 0});
  }
  std::atomic<bool> walked{false};
  workers::RunOnThreads(readers + (m_countWhileWalking ? 1 : 0), [&](size_t part) {
    const TNormalPriorityAfter normal;
    if (part == readers) {
      FollowBackground(m_background);
      const uint64_t kib = QuickCount(root, &walked);
      if (!walked) {
        m_max = kib > 0 ? kib : 1048576;
      }
      return;
    }
    pool::TThreadBatch batch;  // the records are carved without the pool's lock
    if (readers == 1) {
      ListFolder(top, nullptr);  // files read where the listing has them
    } else {
      tasks.Serve([&](TTask& t) {
        if (t.Begin == t.End) {
          ListFolder(*t.Job, &tasks);
        } else {
          ReadFiles(*t.Job, t.Begin, t.End);
        }
      });
    }
    walked = true;
  });
  if (m_max == 0) {  // walked before it was counted
    m_max = m_position > 0 ? m_position.load() : 1048576;
  }
  if (!m_cancel) {
    Assemble(top, rootFolder);
    if (old) {
      rootFolder->Category = old->Category;
      if (rootFolder->UserField() != old->UserField()) {
        rootFolder->SetUserField(old->UserField());
      }
    }
  }
}

// Lists one folder. Without tasks (one reader) its files are read and its sub-folders walked
// where the listing has them; with tasks the sub-folders become tasks and the files are read
// here and, in a big folder, by further tasks.
void TScandiskThread::ListFolder(TFolderJob& job, TTasks* tasks) {
  FollowBackground(m_background);
  if (!EnterDirectory(job.Path)) {
    return;
  }
  job.Dir.reset(::opendir(job.Path.c_str()));
  if (!job.Dir) {
    if (errno == EIO || errno == ENODEV || errno == ENXIO || errno == ENOMEDIUM) {
      m_failed = true;  // the medium, not this folder, cannot be read
      m_cancel = true;
    }
    return;  // a folder that cannot be listed contributes nothing
  }
  const int dfd = ::dirfd(job.Dir.get());
  struct stat self {};
  ::fstat(dfd, &self);
  job.Dev = uint64_t(self.st_dev);
  job.Ino = uint64_t(self.st_ino);
  // The entries first: a copy left by an in-place tag edit that was cut short is put back
  // before its file is read.
  std::string names;
  std::vector<std::pair<size_t, unsigned char>> listed;
  while (const dirent* e =
             ::readdir(job.Dir.get())) {  // an error ends the list: what was found stays
    if (!IsDotOrDotDot(e->d_name)) {
      listed.emplace_back(names.size(), e->d_type);
      names.append(e->d_name).push_back('\0');
    }
  }
  for (const auto& [at, type] : listed) {
    std::string original;
    if (type == DT_REG && audio::IsInPlaceCopyName(names.c_str() + at, &original)) {
      (void)audio::RecoverInPlaceEdit(job.Path + original);
    }
  }
  size_t fileCursor = 0, folderCursor = 0;
  for (const auto& [at, type] : listed) {
    if (m_cancel) {
      break;
    }
    AddEntry(job, names.c_str() + at, type, fileCursor, folderCursor, tasks == nullptr);
  }
  if (!tasks) {
    job.Dir.reset();
    job.Files = {};
    job.Names = {};
    return;
  }
  // Sub-folders are taken first to last; the files of this folder before them.
  std::vector<TTask> more;
  for (auto e = job.Entries.rbegin(); e != job.Entries.rend(); ++e) {
    if (e->Sub) {
      more.push_back({e->Sub.get(), 0, 0});
    }
  }
  const size_t n = job.Files.size();
  if (n == 0) {
    job.Dir.reset();
    tasks->Post(more);
    return;
  }
  const size_t parts = (n + kFilesPerTask - 1) / kFilesPerTask;
  job.TasksLeft = parts;
  for (size_t p = parts - 1; p > 0; --p) {
    more.push_back({&job, p * kFilesPerTask, std::min(n, (p + 1) * kFilesPerTask)});
  }
  tasks->Post(more);
  ReadFiles(job, 0, std::min(n, kFilesPerTask));
}

// One entry of a listing: a sub-folder to walk, an audio file to read, any other file counted
// for the progress. With `readNow` the file is read and the sub-folder walked at once.
void TScandiskThread::AddEntry(TFolderJob& job, const char* name, unsigned char type,
                               size_t& fileCursor, size_t& folderCursor, bool readNow) {
  const int dfd = ::dirfd(job.Dir.get());
  uint64_t size = 0;
  if (type == DT_UNKNOWN || type == DT_LNK) {
    struct stat st {};
    if (::fstatat(dfd, name, &st, 0) != 0) {
      return;  // a dangling link
    }
    type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    size = uint64_t(st.st_size);
    // A linked folder that is one of its own ancestors would be walked forever.
    if (type == DT_DIR) {
      for (const TFolderJob* a = &job; a; a = a->Parent) {
        if (a->Dev == uint64_t(st.st_dev) && a->Ino == uint64_t(st.st_ino)) {
          return;
        }
      }
    }
  }
  if (type == DT_DIR) {
    auto sub = std::make_unique<TFolderJob>();
    sub->Path.reserve(job.Path.size() + std::strlen(name) + 1);
    sub->Path.append(job.Path).append(name).push_back('/');
    sub->Parent = &job;
    if (const TcatNode* old = job.Old) {
      // The file system usually lists a folder in the order of the last scan.
      if (folderCursor < old->Folders.size() &&
          old->Folders[folderCursor]->Name() == std::string_view(name)) {
        sub->Old = old->Folders[folderCursor++];
      } else {
        sub->Old = old->FindFolder(name);
      }
    }
    TFolderJob* s = sub.get();
    job.Entries.push_back({nullptr, std::move(sub), false});
    if (readNow) {
      ListFolder(*s, nullptr);
    }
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
    AdvanceKib(RoundedKib(size));
    return;
  }
  TFolderJob::TFile file{job.Entries.size(), job.Names.size(), nullptr, size};
  if (const TcatNode* old = job.Old) {
    if (fileCursor < old->Files.size() &&
        old->Files[fileCursor]->FileName() == std::string_view(name)) {
      file.Old = old->Files[fileCursor++];
    } else {
      file.Old = old->FindFile(name);
    }
  }
  job.Entries.emplace_back();
  job.Names.append(name).push_back('\0');
  job.Files.push_back(file);
  if (readNow) {
    AdvanceKib(ReadFile(job, job.Files.size() - 1));
  }
}

// Reads files [begin, end) of a listed folder; the last of its tasks closes the folder.
void TScandiskThread::ReadFiles(TFolderJob& job, size_t begin, size_t end) {
  uint64_t kib = 0;
  for (size_t i = begin; i < end && !m_cancel; ++i) {
    kib += ReadFile(job, i);
  }
  AdvanceKib(kib);  // once a task: the readers do not share the counter for every file
  if (job.TasksLeft.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    job.Dir.reset();
    job.Files = {};
    job.Names = {};
  }
}

// Reads one audio file of a listed folder; returns the KiB it counts for the progress.
uint64_t TScandiskThread::ReadFile(TFolderJob& job, size_t file) {
  const TFolderJob::TFile& f = job.Files[file];
  const char* name = job.Names.c_str() + f.NameAt;
  FollowBackground(m_background);
  if (m_req.BeforeRead) {
    m_req.BeforeRead(job.Path + name);
  }
  const int dfd = ::dirfd(job.Dir.get());
  // Unchanged files under FastUpdate cost one stat here (the old record is taken over).
  std::unique_ptr<TcatItem> item =
      audio::CreateItemFromFileAt(dfd, name, f.Old, m_req.FileOptions, nullptr);
  uint64_t size = f.Size;
  if (item) {
    // Paired ignoring letter case, a taken-over record keeps the name on disk.
    if (item->FileName() != std::string_view(name)) {
      item->SetFileName(name);
    }
    size = item->Size;
  } else if (size == 0) {
    struct stat st {};
    if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
      size = uint64_t(st.st_size);
    }
  }
  job.Entries[f.Entry].Item = std::move(item);
  job.Entries[f.Entry].Paired = f.Old != nullptr;
  return RoundedKib(size);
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

// Puts what the walk found below one folder into the new tree, in the walk's order: the
// numbers go out as a one-thread walk gives them, and sub-folders left without files go.
void TScandiskThread::Assemble(TFolderJob& job, TcatNode* folder) {
  for (TFolderJob::TEntry& e : job.Entries) {
    if (e.Item) {
      NumberOpenFolders();
      if (!e.Paired && m_req.Catalog) {
        m_req.Catalog->AssignIndex(e.Item.get());
      }
      folder->AddFile(std::move(e.Item));
      continue;
    }
    if (!e.Sub) {
      continue;
    }
    TFolderJob& sub = *e.Sub;
    auto node = std::make_unique<TcatNode>();
    node->SetNameText(LastPathComponent(sub.Path));
    TcatNode* f = folder->AddFolder(std::move(node));
    // A folder paired with its old record keeps the old number.
    if (sub.Old) {
      f->Index = sub.Old->Index;
    }
    m_open.push_back({f, sub.Old, sub.Old != nullptr});
    Assemble(sub, f);
    m_open.pop_back();
    m_numbered = std::min(m_numbered, m_open.size());
    // Empty sub-folders were removed already, so this is "no file below".
    if (f->Files.empty() && f->Folders.empty()) {
      folder->RemoveFolder(f);
      delete f;
    } else if (sub.Old) {
      f->Category = sub.Old->Category;
      if (f->UserField() != sub.Old->UserField()) {
        f->SetUserField(sub.Old->UserField());
      }
    }
    e.Sub.reset();  // what was found below is in the tree now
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

}  // namespace tb::vol

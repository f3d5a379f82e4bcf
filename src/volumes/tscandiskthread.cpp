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

#include "core/tcatalog.h"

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
  const int tid = m_tid.load();
  return tid != 0 && ::setpriority(PRIO_PROCESS, id_t(tid), background ? 19 : 0) == 0;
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

void TScandiskThread::Run() {
  m_tid = int(::syscall(SYS_gettid));
  m_failed = false;
  m_finished = false;
  m_position = 0;
  if (m_req.Mode == 1 && m_req.NewVolume) {
    TSubCatalog* v = m_req.NewVolume;
    const int64_t used = v->Capacity > v->FreeSpace ? int64_t(v->Capacity - v->FreeSpace) : 0;
    const int64_t max = std::llround(double(used) / 1024);
    m_max = max > 0 ? uint64_t(max) : 1048576;
    m_barVisible = true;
    v->LastScan = NowDayCount();
    const std::string root = NormalizePath(v->RootPath);
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      m_failed = true;  // the volume is not there (any more)
    } else {
      ScanFolder(root, v->RootFolder, m_req.OldVolume ? m_req.OldVolume->RootFolder : nullptr);
      CheckStillThere(root, st);
    }
  } else if (m_req.Mode == 2 && m_req.NewFolder) {
    if (m_req.OldFolder) {
      m_max = uint64_t(std::llround(double(m_req.OldFolder->TotalSize()) * 1.2 / 1024));
      m_barVisible = true;
    } else {
      m_barVisible = false;
    }
    const std::string root = NormalizePath(m_req.FolderPath);
    struct stat st {};
    if (::stat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
      m_failed = true;
    } else {
      ScanFolder(root, m_req.NewFolder, m_req.OldFolder);
      CheckStillThere(root, st);
    }
  } else {
    m_failed = true;
  }
  m_finished = true;
  if (OnFinished) {
    OnFinished();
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

bool HasFiles(const TcatNode* f) {
  if (!f->Files.empty()) {
    return true;
  }
  for (const TcatNode* c : f->Folders) {
    if (HasFiles(c)) {
      return true;
    }
  }
  return false;
}

struct TDirCloser {
  void operator()(DIR* d) const { ::closedir(d); }
};

}  // namespace

void TScandiskThread::ScanFolder(const std::string& directoryIn, TcatNode* parent,
                                 const TcatNode* old) {
  if (m_cancel) {
    return;
  }
  const std::string directory = NormalizePath(directoryIn);
  SetCurrent(directory);

  TcatNode* f = parent;
  std::unique_ptr<TcatNode> created;
  const bool atRoot = m_depth == 0;  // the scan root is filled in place
  if (!atRoot) {
    auto node = std::make_unique<TcatNode>();
    if (m_req.Catalog) {
      m_req.Catalog->AssignIndex(node.get());
    }
    node->SetNameText(LastPathComponent(directory));
    f = parent->AddFolder(std::move(node));
  } else if (m_req.Mode == 1 && m_req.NewVolume) {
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
    while (!m_cancel) {
      errno = 0;
      const dirent* e = ::readdir(dir.get());
      if (!e) {
        break;  // the end, or an error: what was found stays
      }
      const char* name = e->d_name;
      if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
        continue;
      }
      unsigned char type = e->d_type;
      uint64_t size = 0;
      bool haveSize = false;
      if (type == DT_UNKNOWN || type == DT_LNK) {
        struct stat st {};
        if (::fstatat(dfd, name, &st, 0) != 0) {
          continue;  // a dangling link
        }
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        size = uint64_t(st.st_size);
        haveSize = true;
        // A linked folder that is one of its own ancestors would be walked forever.
        if (type == DT_DIR &&
            std::find(m_ancestors.begin(), m_ancestors.end(),
                      std::pair(uint64_t(st.st_dev), uint64_t(st.st_ino))) != m_ancestors.end()) {
          continue;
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
        ScanFolder(directory + name, f, oldSub);
      } else if (type == DT_REG) {
        std::unique_ptr<TcatItem> item;
        if (IsAudioName(name)) {
          const TcatItem* oldItem = nullptr;
          if (old) {
            if (fileCursor < old->Files.size() &&
                old->Files[fileCursor]->FileName() == std::string_view(name)) {
              oldItem = old->Files[fileCursor++];
            } else {
              oldItem = old->FindFile(name);
            }
          }
          if (oldItem && m_req.FileOptions.FastUpdate) {
            // An unchanged file costs this one stat: its old record is taken over.
            struct stat st {};
            if (::fstatat(dfd, name, &st, 0) == 0) {
              size = uint64_t(st.st_size);
              haveSize = true;
              if (uint32_t(st.st_size) == oldItem->Size &&
                  audio::DayCountFromFileTime(st.st_mtim) == oldItem->DateModified) {
                item = std::make_unique<TcatItem>();
                if (m_req.Catalog) {
                  m_req.Catalog->AssignIndex(item.get());
                }
                item->Assign(*oldItem);
              }
            }
          }
          if (!item) {
            item = audio::CreateItemFromFile(directory + name, oldItem, m_req.FileOptions,
                                             m_req.Catalog);
          }
        }
        if (item) {
          // Paired ignoring letter case, a taken-over record keeps the name on disk.
          if (item->FileName() != std::string_view(name)) {
            item->SetFileName(name);
          }
          size = item->Size;
          haveSize = true;
          f->AddFile(std::move(item));
        } else if (!haveSize) {
          struct stat st {};
          if (::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            size = uint64_t(st.st_size);
          }
        }
        Advance(size);
      }
      if (m_cancel) {
        break;
      }
    }
    --m_depth;
    m_ancestors.pop_back();
  }

  if (f != parent && !HasFiles(f)) {
    parent->RemoveFolder(f);
    delete f;
    return;
  }
  if (old) {
    f->Category = old->Category;
    if (f->UserField() != old->UserField()) {
      f->SetUserField(old->UserField());
    }
  }
}

}  // namespace tb::vol

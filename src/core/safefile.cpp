#include "core/safefile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/posixio.h"

namespace tb {
namespace {

std::string Reason(const char* what, const std::string& path) {
  return std::string(what) + " " + path + ": " + std::strerror(errno);
}

std::string FolderOf(const std::string& path) {
  size_t p = path.rfind('/');
  if (p == std::string::npos) {
    return ".";
  }
  return p == 0 ? std::string("/") : path.substr(0, p);
}

// The file a chain of symbolic links ends at (the path itself when it is no link). A link to
// a missing file names the file to create.
std::string LinkTarget(const std::string& path) {
  std::string current = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      return current;
    }
    std::string target(static_cast<size_t>(st.st_size > 0 ? st.st_size : 255) + 1, '\0');
    const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<size_t>(n) >= target.size()) {
      return current;
    }
    target.resize(static_cast<size_t>(n));
    if (target[0] != '/') {
      const size_t slash = current.rfind('/');
      if (slash != std::string::npos) {
        target.insert(0, current, 0, slash + 1);
      }
    }
    current = target;
  }
  return current;  // a loop: the rename replaces the last link tried
}

constexpr char kTempMark[] = ".tmp";
constexpr size_t kTempRandom = 6;  // mkstemp's XXXXXX

std::string TempPrefix(const std::string& base) {
  return "." + base + kTempMark;
}

// A temporary file of `base` that no live save holds locked: left by a save that was
// killed. Saves lock theirs (flock) from creation to rename.
void RemoveStaleTemporaries(const std::string& folder, const std::string& base) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) {
    return;
  }
  const std::string prefix = TempPrefix(base);
  const int dirFd = ::dirfd(dir);
  while (const dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name.size() != prefix.size() + kTempRandom || !name.starts_with(prefix)) {
      continue;
    }
    const int fd = ::openat(dirFd, e->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
      continue;
    }
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Still the file just locked (not one renamed in its place meanwhile)?
      struct stat now {};
      if (::fstatat(dirFd, e->d_name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_ino == st.st_ino &&
          now.st_dev == st.st_dev) {
        ::unlinkat(dirFd, e->d_name, 0);
      }
    }
    ::close(fd);
  }
  ::closedir(dir);
}

// mkstemp's file beside the target, locked for the time of the save. A file removed between
// its creation and the lock (by another save's clean-up) is made anew.
bool CreateLockedTemporary(const std::string& folder, const std::string& base, int* fd,
                           std::string* tmp) {
  const std::string tmpl =
      (folder == "." ? std::string() : folder + "/") + TempPrefix(base) + "XXXXXX";
  for (int tries = 0; tries < 5; ++tries) {
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int f = ::mkostemp(name.data(), O_CLOEXEC);
    if (f < 0) {
      return false;
    }
    struct stat st {};
    if (::flock(f, LOCK_EX) == 0 && ::fstat(f, &st) == 0 && st.st_nlink > 0) {
      *fd = f;
      *tmp = name.data();
      return true;
    }
    ::close(f);
  }
  errno = EAGAIN;
  return false;
}

void SyncFolder(const std::string& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

}  // namespace

bool FileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool ReadWholeFile(const std::string& path, std::string& out, std::string* error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *error = Reason("cannot open", path);
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    errno = S_ISDIR(st.st_mode) ? EISDIR : errno;
    *error = Reason("cannot read", path);
    ::close(fd);
    return false;
  }
  if (!ReadToEnd(fd, out)) {
    *error = Reason("cannot read", path);
    ::close(fd);
    return false;
  }
  ::close(fd);
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         const std::string& backupPath, std::string* error, TWriteStage* stage) {
  auto write = [bytes](int fd) { return WriteAll(fd, bytes); };
  return WriteFileAtomically(path, write, backupPath, error, stage);
}

bool WriteFileAtomically(const std::string& pathGiven, const std::function<bool(int fd)>& write,
                         const std::string& backupPath, std::string* error, TWriteStage* stage) {
  TWriteStage ignored;
  TWriteStage& at = stage ? *stage : ignored;
  at = TWriteStage::Create;
  // Through a symbolic link the file it names is replaced; the link stays.
  const std::string path = LinkTarget(pathGiven);
  std::string folder = FolderOf(path);
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  RemoveStaleTemporaries(folder, base);
  int fd = -1;
  std::string tmp;
  if (!CreateLockedTemporary(folder, base, &fd, &tmp)) {
    *error = Reason("cannot create a file in", folder);
    return false;
  }
  at = TWriteStage::Write;
  struct stat old {};
  bool exists = ::stat(path.c_str(), &old) == 0;
  const mode_t mode = exists ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  ::fchmod(fd, mode);
  // The lock lasts while this duplicate is open: until the temporary file is renamed.
  const int lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  auto fail = [&](const char* what, const std::string& name) {
    *error = Reason(what, name);
    ::unlink(tmp.c_str());
    if (lock >= 0) {
      ::close(lock);
    }
    return false;
  };
  bool ok = write(fd);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
  }
  if (!ok) {
    const int saved = errno;
    ::close(fd);
    errno = saved;
    return fail("cannot write", pathGiven);
  }
  if (::close(fd) != 0) {
    return fail("cannot write", pathGiven);
  }
  if (exists && !backupPath.empty()) {
    ::unlink(backupPath.c_str());
    // A hard link keeps the old file under both names until the rename below, so no
    // moment exists without a catalog file; where links are not possible, move it.
    if (::link(path.c_str(), backupPath.c_str()) != 0 &&
        ::rename(path.c_str(), backupPath.c_str()) != 0) {
      return fail("cannot keep the backup", backupPath);
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    return fail("cannot replace", pathGiven);
  }
  if (lock >= 0) {
    ::close(lock);
  }
  SyncFolder(folder);
  at = TWriteStage::Done;
  return true;
}

}  // namespace tb

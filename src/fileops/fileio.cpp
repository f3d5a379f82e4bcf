/*
 * Does the disk work for single files and folders through POSIX calls; the transfers report
 * failure as an errno value instead of throwing. A copy flows from the open source through
 * CopyBytes into a file that does not have the target's name yet, then gets its mode and times,
 * and is normally named last. A move tries to rename first and turns to that copy only when
 * neither a rename nor a hard link can do it. Between calls only the cached umask and a copy
 * buffer per thread are kept.
 */
#include "fileops/fileio.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QFile>
#include <QString>

#include "platform/posixio.h"
#include "platform/text.h"

#ifndef RENAME_NOREPLACE
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace tb::fileops {
namespace {

TIoResult Success() {
  return TIoResult{true, 0};
}
TIoResult Failure(int error) {
  // A zero errno becomes EIO, so a failed result never carries the code that stands for success.
  return TIoResult{false, error != 0 ? error : EIO};
}

std::string DirectoryOf(const std::string& path) {
  // "a.txt" gives ".", "/a" gives "/" and "/a/b" gives "/a". A trailing slash would count as a
  // separator, so folder paths go through WithoutSlash first.
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) {
    return ".";
  }
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// renameat2 without replacing; 1 when the kernel or file system cannot do it.
int RenameNoReplace(const std::string& from, const std::string& to) {
#ifdef SYS_renameat2
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) ==
      0) {
    return 0;
  }
  // These three errors mean that the flag or the call is not supported. Others, such as EEXIST,
  // are real results and stay in errno for the caller.
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
    return -1;
  }
#endif
  return 1;
}

// Gives `tmp` the name `dst`; without replace an existing dst stays and EEXIST is returned.
TIoResult LinkIntoPlace(const std::string& tmp, const std::string& dst, bool replace) {
  if (replace) {
    return ::rename(tmp.c_str(), dst.c_str()) == 0 ? Success() : Failure(errno);
  }
  const int r = RenameNoReplace(tmp, dst);
  if (r == 0) {
    return Success();
  }
  if (r < 0) {
    return Failure(errno);
  }
  // No renameat2 here: a hard link fails on an existing name just the same.
  if (::link(tmp.c_str(), dst.c_str()) != 0) {
    return Failure(errno);
  }
  ::unlink(tmp.c_str());
  return Success();
}

// The process's umask, read without changing it (umask() would race with other threads).
mode_t CurrentUmask() {
  // Read once, on first use; the language makes this initialisation thread-safe. A umask changed
  // later in the process is not noticed.
  static const mode_t mask = [] {
    // Used when /proc cannot be read or has no Umask line.
    mode_t m = 022;
    if (FILE* f = std::fopen("/proc/self/status", "re")) {
      char line[256];
      while (std::fgets(line, sizeof line, f) != nullptr) {
        unsigned v = 0;
        if (std::sscanf(line, "Umask: %o", &v) == 1) {
          m = static_cast<mode_t>(v);
          break;
        }
      }
      std::fclose(f);
    }
    return m;
  }();
  return mask;
}

bool Cancelled(const TTransferOptions& o) {
  // A null Cancel means the transfer cannot be cancelled. Relaxed order is enough because the flag
  // guards no other data.
  return o.Cancel != nullptr && o.Cancel->load(std::memory_order_relaxed);
}

// Copies the bytes: copy_file_range (the file system may share extents), else read/write.
bool CopyBytes(int in, int out, off_t size, const TTransferOptions& o, int* error) {
  // 8 MiB at most per call, so cancelling is noticed between chunks: a 20 MiB file goes as 8, 8
  // and 4 when each call copies all it was asked for.
  constexpr size_t kChunk = 8u << 20;
  off_t done = 0;
  bool useRange = true;
  while (done < size) {
    if (Cancelled(o)) {
      *error = ECANCELED;
      return false;
    }
    const size_t want = static_cast<size_t>(std::min<off_t>(size - done, kChunk));
    if (useRange) {
      const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, want, 0);
      if (n > 0) {
        done += n;
        continue;
      }
      if (n == 0) {
        break;  // the source got shorter
      }
      if (errno == EINTR) {
        continue;
      }
      // These errors say that this pair of files cannot use copy_file_range, so plain reading and
      // writing takes over. Others are real disk errors and end the copy.
      if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP &&
          errno != EBADF && errno != EPERM) {
        *error = errno;
        return false;
      }
      useRange = false;
      // Both files are set to the first byte not yet copied, so the read/write path continues
      // exactly where the earlier chunks ended.
      if (::lseek(in, done, SEEK_SET) < 0 || ::lseek(out, done, SEEK_SET) < 0) {
        *error = errno;
        return false;
      }
    }
    // Kept for the thread's lifetime and reused by later files. On this path a turn moves at most
    // 1 MiB, whatever `want` says.
    static thread_local std::vector<char> buffer(1u << 20);
    const ssize_t n = ReadAll(in, buffer.data(), std::min(want, buffer.size()));
    if (n < 0) {
      *error = errno;
      return false;
    }
    if (n == 0) {
      break;
    }
    if (!WriteAll(out, buffer.data(), static_cast<size_t>(n))) {
      *error = errno;
      return false;
    }
    done += n;
  }
  // Only a source that became shorter gets here with fewer bytes. One that grew is copied up to
  // the size taken at the start and counts as complete.
  if (done != size) {
    *error = EIO;  // the source changed under us
    return false;
  }
  return true;
}

}  // namespace

std::string WithSlash(std::string path) {
  if (path.empty() || path.back() != '/') {
    path += '/';
  }
  return path;
}

std::string WithoutSlash(std::string path) {
  // The length test keeps the root: "/a//" becomes "/a", but "/" stays "/".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  return path;
}

std::string TIoResult::Reason() const {
  return Ok ? std::string() : std::string(std::strerror(Error));
}

bool PathExists(const std::string& path) {
  struct stat st {};
  // The slash has to go, because lstat on "link/" would follow the link instead of looking at the
  // link itself.
  return ::lstat(WithoutSlash(path).c_str(), &st) == 0;
}

bool PathExistsIn(int dirFd, const std::string& dir, const std::string& name) {
  if (dirFd < 0) {
    // Plain joining, so `dir` must end with "/".
    return PathExists(dir + name);
  }
  struct stat st {};
  return ::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

bool IsSameOrBelow(const std::string& dir, const std::string& ancestor) {
  struct stat anc {};
  if (::stat(ancestor.c_str(), &anc) != 0) {
    return false;
  }
  std::string p = WithoutSlash(dir);
  struct stat st {};
  // Climbs to the deepest part that exists: for "/m/a/new/sub" with only "/m/a" on disk, p ends as
  // "/m/a".
  while (::stat(p.c_str(), &st) != 0) {
    if (p == "/" || p.empty() || p == ".") {
      return false;
    }
    p = DirectoryOf(p);
  }
  // Walk up through "..": device and inode, whatever names lead there.
  for (int depth = 0; depth < 4096; ++depth) {
    if (st.st_dev == anc.st_dev && st.st_ino == anc.st_ino) {
      return true;
    }
    p += "/..";
    struct stat up {};
    // The root is its own parent, so an unchanged device and inode after ".." means there is
    // nothing further up.
    if (::stat(p.c_str(), &up) != 0 || (up.st_dev == st.st_dev && up.st_ino == st.st_ino)) {
      return false;  // reached the root
    }
    st = up;
  }
  return false;
}

bool ForceDirectories(const std::string& path) {
  const std::string p = WithoutSlash(path);
  if (p.empty()) {
    return false;
  }
  if (IsDirectory(p)) {
    return true;
  }
  const std::string parent = DirectoryOf(p);
  // Builds from the top: for "/a/b/c" with only "/a" present, the inner call makes "/a/b" first.
  // The test against p ends the recursion at "/" and ".", which are their own parents.
  if (parent != p && !IsDirectory(parent) && !ForceDirectories(parent)) {
    return false;
  }
  // EEXIST is accepted because someone else may have made the folder since the check. The last
  // test still refuses a plain file of that name.
  if (::mkdir(p.c_str(), 0777) != 0 && errno != EEXIST) {
    return false;
  }
  return IsDirectory(p);
}

bool RemoveEmptyDirectory(const std::string& path) {
  return ::rmdir(WithoutSlash(path).c_str()) == 0;
}

TIoResult RemoveFile(const std::string& path) {
  return ::unlink(path.c_str()) == 0 ? Success() : Failure(errno);
}

bool MoveToTrash(const std::string& path) {
  return QFile::moveToTrash(QString::fromStdString(path));
}

TIoResult CopyFileSafe(const std::string& src, const std::string& dst, const TTransferOptions& o) {
  const int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return Failure(errno);
  }
  struct stat st {};
  // Only regular files are copied; a folder or a device ends with EINVAL. The open above follows
  // links, so a link is copied as the content it points to.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(in);
    return Failure(e);
  }
  // A new file is written as an unnamed inode and linked in only when complete: nothing
  // half written ever has the target's name, not even after a crash. Replacing needs a
  // named temporary file, renamed over the target.
  const std::string dir = DirectoryOf(dst);
  // Stays empty while the copy is an unnamed inode; the steps below use that to choose how to name
  // it and how to clean up.
  std::string tmp;
  int out = -1;
  const mode_t mode = st.st_mode & 07777;
  // Created with its final mode when the umask lets it through, saving a chmod.
  const bool modeSet = (mode & ~CurrentUmask()) == mode;
  if (!o.Replace) {
    // With umask 022 a source of mode 0644 gets its mode here. 0664 would lose the group's write
    // bit, so that file starts as 0600 and fchmod sets it later.
    const mode_t first = modeSet ? mode : 0600;
    out = o.TargetDir >= 0 ? ::openat(o.TargetDir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, first)
                           : ::open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, first);
  }
  if (out < 0) {
    // Beside the target, so the final rename stays on one file system. Cutting the name to 64
    // bytes keeps the whole at 81 at most, below the usual limit of 255.
    tmp = dir + "/" + kTempPrefix + NameOf(dst).substr(0, 64) + ".XXXXXX";
    out = ::mkostemp(tmp.data(), O_CLOEXEC);
  }
  if (out < 0) {
    const int e = errno;
    ::close(in);
    return Failure(e);
  }
  int error = 0;
  bool ok = CopyBytes(in, out, st.st_size, o, &error);
  ::close(in);
  if (ok) {
    // The catalog's dates and the fast update rely on the modification time.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    // mkostemp creates files as 0600, so a named copy needs the fchmod in any case. The times come
    // after the writing, which would otherwise change them again.
    if (((!modeSet || !tmp.empty()) && ::fchmod(out, mode) != 0) || ::futimens(out, times) != 0) {
      error = errno;
      ok = false;
    }
  }
  // Replacing gives up the old content, so the new bytes must be on disk before the rename.
  if (ok && (o.SyncCopies || o.Replace) && ::fsync(out) != 0) {
    error = errno;
    ok = false;
  }
  if (ok && tmp.empty()) {
    // linkat of the unnamed file fails on an existing name: never a replacement.
    const std::string self = "/proc/self/fd/" + std::to_string(out);
    const bool inDir = o.TargetDir >= 0;
    if (::linkat(AT_FDCWD, self.c_str(), inDir ? o.TargetDir : AT_FDCWD,
                 inDir ? NameOf(dst).c_str() : dst.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      error = errno;
      ok = false;
    }
  }
  // close can still report a failed write. An unnamed copy has been linked by then, so its new
  // name is taken back.
  if (::close(out) != 0 && ok) {
    error = errno;
    ok = false;
    if (tmp.empty()) {
      ::unlink(dst.c_str());
    }
  }
  if (ok && !tmp.empty()) {
    const TIoResult r = LinkIntoPlace(tmp, dst, o.Replace);
    ok = r.Ok;
    error = r.Error;
  }
  if (!ok) {
    if (!tmp.empty()) {
      ::unlink(tmp.c_str());
    }
    return Failure(error);
  }
  return Success();
}

TIoResult MoveFileSafe(const std::string& src, const std::string& dst, const TTransferOptions& o) {
  struct stat what {};
  if (::lstat(src.c_str(), &what) != 0) {
    return Failure(errno);
  }
  if (S_ISDIR(what.st_mode)) {
    return Failure(EISDIR);  // a file's record never moves a folder
  }
  if (o.Replace) {
    if (::rename(src.c_str(), dst.c_str()) == 0) {
      return Success();
    }
  } else {
    const int r = RenameNoReplace(src, dst);
    if (r == 0) {
      return Success();
    }
    if (r > 0) {
      if (::link(src.c_str(), dst.c_str()) == 0) {
        // If the old name cannot be removed, the new one is withdrawn, so the file does not stay
        // under two names.
        if (::unlink(src.c_str()) != 0) {
          const int e = errno;
          ::unlink(dst.c_str());
          return Failure(e);
        }
        return Success();
      }
      if (errno == EPERM) {
        errno = EXDEV;  // file systems without hard links: copy below
      }
    }
  }
  // errno is still that of the rename or link that failed last; no other call may come between.
  if (errno != EXDEV) {
    return Failure(errno);
  }
  // Across file systems. The source must be deletable, or the move would end as a copy.
  if (::access(DirectoryOf(src).c_str(), W_OK) != 0) {
    return Failure(errno);
  }
  struct stat before {};
  if (::stat(src.c_str(), &before) != 0) {
    return Failure(errno);
  }
  TTransferOptions copyOptions = o;
  // The source is deleted afterwards, so the copy has to reach the disk whatever the caller chose.
  copyOptions.SyncCopies = true;
  TIoResult r = CopyFileSafe(src, dst, copyOptions);
  if (!r) {
    return r;
  }
  struct stat after {};
  if (::stat(dst.c_str(), &after) != 0 || after.st_size != before.st_size) {
    const int e = errno != 0 ? errno : EIO;
    ::unlink(dst.c_str());
    return Failure(e);
  }
  {
    // The new name is on disk before the old one goes.
    const int dirFd = ::open(DirectoryOf(dst).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
      ::fsync(dirFd);
      ::close(dirFd);
    }
  }
  if (::unlink(src.c_str()) != 0) {
    const int e = errno;
    ::unlink(dst.c_str());
    return Failure(e);
  }
  return Success();
}

std::vector<std::string> ListFiles(const std::string& dir) {
  std::vector<std::string> out;
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) {
    // A folder that cannot be opened looks like an empty one to the caller.
    return out;
  }
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || name.rfind(kTempPrefix, 0) == 0) {
      continue;
    }
    if (e->d_type == DT_REG) {
      out.push_back(name);
      continue;
    }
    struct stat st {};
    // Some file systems leave d_type unset, and only then is a stat spent on the entry. Symbolic
    // links are left out either way.
    if (e->d_type == DT_UNKNOWN &&
        ::fstatat(::dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      out.push_back(name);
    }
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

bool MatchesMasks(const std::string& name, const std::string& masks) {
  const std::string upperName = text::UpperCase(name);
  size_t start = 0;
  // "cover*; *.jpg" is read as "cover*" from position 0 and " *.jpg" from 7, trimmed before
  // matching. After the last mask start passes the size and the loop ends; empty masks match
  // nothing.
  while (start <= masks.size()) {
    size_t end = masks.find(';', start);
    if (end == std::string::npos) {
      end = masks.size();
    }
    std::string mask = masks.substr(start, end - start);
    while (!mask.empty() && mask.front() == ' ') {
      mask.erase(mask.begin());
    }
    while (!mask.empty() && mask.back() == ' ') {
      mask.pop_back();
    }
    if (!mask.empty() && ::fnmatch(text::UpperCase(mask).c_str(), upperName.c_str(), 0) == 0) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

}  // namespace tb::fileops

#include "core/safefile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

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
  out.clear();
  size_t want = st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  out.resize(want);
  size_t got = 0;
  for (;;) {
    if (got == out.size()) {
      // Files that grow while read, or report no size (pipes, /proc): read on.
      out.resize(out.size() + (out.size() < 65536 ? 65536 : out.size() / 2));
    }
    ssize_t n = ::read(fd, out.data() + got, out.size() - got);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      *error = Reason("cannot read", path);
      ::close(fd);
      return false;
    }
    if (n == 0) {
      break;
    }
    got += static_cast<size_t>(n);
  }
  out.resize(got);
  ::close(fd);
  return true;
}

bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         const std::string& backupPath, std::string* error, TWriteStage* stage) {
  auto write = [bytes](int fd) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
      ssize_t n = ::write(fd, p, left);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        return false;
      }
      p += n;
      left -= static_cast<size_t>(n);
    }
    return true;
  };
  return WriteFileAtomically(path, write, backupPath, error, stage);
}

bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& write,
                         const std::string& backupPath, std::string* error, TWriteStage* stage) {
  TWriteStage ignored;
  TWriteStage& at = stage ? *stage : ignored;
  at = TWriteStage::Create;
  std::string folder = FolderOf(path);
  std::string base = path.substr(path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1);
  std::string tmpl = (folder == "." ? std::string() : folder + "/") + "." + base + ".tmpXXXXXX";
  std::vector<char> name(tmpl.begin(), tmpl.end());
  name.push_back('\0');
  int fd = ::mkstemp(name.data());
  if (fd < 0) {
    *error = Reason("cannot create a file in", folder);
    return false;
  }
  std::string tmp(name.data());
  at = TWriteStage::Write;
  struct stat old {};
  bool exists = ::stat(path.c_str(), &old) == 0;
  mode_t mode = 0;
  if (exists) {
    mode = old.st_mode & 07777;
  } else {
    mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  ::fchmod(fd, mode);
  bool ok = write(fd);
  if (ok && ::fsync(fd) != 0) {
    ok = false;
  }
  if (!ok) {
    *error = Reason("cannot write", path);
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  if (::close(fd) != 0) {
    *error = Reason("cannot write", path);
    ::unlink(tmp.c_str());
    return false;
  }
  if (exists && !backupPath.empty()) {
    ::unlink(backupPath.c_str());
    // A hard link keeps the old file under both names until the rename below, so no
    // moment exists without a catalog file; where links are not possible, move it.
    if (::link(path.c_str(), backupPath.c_str()) != 0 &&
        ::rename(path.c_str(), backupPath.c_str()) != 0) {
      *error = Reason("cannot keep the backup", backupPath);
      ::unlink(tmp.c_str());
      return false;
    }
  }
  if (::rename(tmp.c_str(), path.c_str()) != 0) {
    *error = Reason("cannot replace", path);
    ::unlink(tmp.c_str());
    return false;
  }
  SyncFolder(folder);
  at = TWriteStage::Done;
  return true;
}

}  // namespace tb

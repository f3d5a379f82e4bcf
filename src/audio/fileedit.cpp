#include "audio/fileedit.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "platform/posixio.h"

namespace tb::audio {

namespace {

constexpr size_t kChunk = 1 << 20;

// Exactly n bytes at off, or false (a short file is an error here).
bool PreadExactly(int fd, void* buf, size_t n, uint64_t off) {
  return PreadAll(fd, buf, n, static_cast<off_t>(off)) == static_cast<ssize_t>(n);
}

bool PwriteAt(int fd, const void* buf, size_t n, uint64_t off) {
  return PwriteAll(fd, buf, n, static_cast<off_t>(off));
}

// Copies [from, from + len) of in to the current end of out (appending at outOff).
bool CopyRange(int in, uint64_t from, uint64_t len, int out, uint64_t outOff) {
  std::vector<uint8_t> buf(std::min<uint64_t>(len, kChunk));
  while (len > 0) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(len, buf.size()));
    if (!PreadExactly(in, buf.data(), n, from) || !PwriteAt(out, buf.data(), n, outOff)) {
      return false;
    }
    from += n;
    outOff += n;
    len -= n;
  }
  return true;
}

// Extended attributes (ACLs, security labels, user attributes) go with the content; those
// the file system refuses are left behind.
void CopyExtendedAttributes(int from, int to) {
  ssize_t size = ::flistxattr(from, nullptr, 0);
  if (size <= 0) {
    return;
  }
  std::vector<char> names(static_cast<size_t>(size));
  size = ::flistxattr(from, names.data(), names.size());
  for (ssize_t i = 0; i < size;) {
    const char* attr = names.data() + i;
    ssize_t len = ::fgetxattr(from, attr, nullptr, 0);
    if (len >= 0) {
      std::vector<char> value(static_cast<size_t>(len));
      len = ::fgetxattr(from, attr, value.data(), value.size());
      if (len >= 0) {
        ::fsetxattr(to, attr, value.data(), static_cast<size_t>(len), 0);
      }
    }
    i += static_cast<ssize_t>(std::strlen(attr)) + 1;
  }
}

uint64_t FileLength(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    return UINT64_MAX;
  }
  return static_cast<uint64_t>(st.st_size);
}

// Keeps the file position of fd across an edit.
class TKeepPosition {
 public:
  explicit TKeepPosition(int fd) : m_fd(fd), m_pos(::lseek(fd, 0, SEEK_CUR)) {}
  ~TKeepPosition() {
    if (m_pos >= 0) {
      ::lseek(m_fd, m_pos, SEEK_SET);
    }
  }

 private:
  int m_fd;
  off_t m_pos;
};

}  // namespace

bool ReadFileFacts(const std::string& path, TFileFacts& facts) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return false;
  }
  facts.Mode = st.st_mode & 07777;
  facts.Owner = st.st_uid;
  facts.Group = st.st_gid;
  facts.Accessed = st.st_atim;
  facts.Modified = st.st_mtim;
  facts.Size = static_cast<uint64_t>(st.st_size);
  return true;
}

bool RestoreFileFacts(const std::string& path, const TFileFacts& facts) {
  bool ok = true;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 07777) != facts.Mode) {
    ok = ::chmod(path.c_str(), facts.Mode) == 0;
  }
  struct timespec times[2] = {facts.Accessed, facts.Modified};
  return ::utimensat(AT_FDCWD, path.c_str(), times, 0) == 0 && ok;
}

TWriteAccess::TWriteAccess(const std::string& path) : m_path(path) {
  if (!ReadFileFacts(path, m_facts)) {
    return;
  }
  m_ok = true;
  if (!(m_facts.Mode & S_IWUSR)) {
    m_changed = ::chmod(path.c_str(), m_facts.Mode | S_IWUSR) == 0;
  }
}

TWriteAccess::~TWriteAccess() {
  if (m_changed) {
    ::chmod(m_path.c_str(), m_facts.Mode);
  }
}

bool DeleteFileRange(int fd, uint64_t count, uint64_t offset) {
  if (fd < 0 || count == 0) {
    return false;
  }
  uint64_t length = FileLength(fd);
  if (length == UINT64_MAX || offset > length) {
    return false;
  }
  TKeepPosition keep(fd);
  if (offset + count >= length || count >= length) {
    return ::ftruncate(fd, static_cast<off_t>(offset)) == 0;
  }
  std::vector<uint8_t> buf(std::min<uint64_t>(length - offset - count, kChunk));
  for (uint64_t from = offset + count; from < length;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(length - from, buf.size()));
    if (!PreadExactly(fd, buf.data(), n, from) || !PwriteAt(fd, buf.data(), n, from - count)) {
      return false;
    }
    from += n;
  }
  return ::ftruncate(fd, static_cast<off_t>(length - count)) == 0;
}

namespace {

// Allocates [offset, offset + count) at the end of the file, by zeros where the file system
// cannot allocate.
bool Reserve(int fd, uint64_t offset, uint64_t count) {
  int r = ::fallocate(fd, 0, static_cast<off_t>(offset), static_cast<off_t>(count));
  if (r == 0) {
    return true;
  }
  if (errno == ENOSPC || errno == EDQUOT || errno == EFBIG || errno == EINTR) {
    return false;
  }
  std::vector<uint8_t> zeros(static_cast<size_t>(std::min<uint64_t>(count, kChunk)));
  for (uint64_t done = 0; done < count;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(count - done, zeros.size()));
    if (!PwriteAt(fd, zeros.data(), n, offset + done)) {
      return false;
    }
    done += n;
  }
  return true;
}

}  // namespace

bool InsertFileRange(int fd, const void* data, uint64_t count, uint64_t offset) {
  if (fd < 0 || count == 0 || data == nullptr) {
    return false;
  }
  uint64_t length = FileLength(fd);
  if (length == UINT64_MAX || offset > length) {
    return false;
  }
  TKeepPosition keep(fd);
  // The new room is claimed before anything moves: a disk that is full now leaves the file
  // as it was, instead of cut off halfway through the move.
  if (!Reserve(fd, length, count)) {
    ::ftruncate(fd, static_cast<off_t>(length));
    return false;
  }
  // Move from the end backwards so nothing is overwritten before it was moved.
  std::vector<uint8_t> buf(std::min<uint64_t>(std::max<uint64_t>(length - offset, 1), kChunk));
  for (uint64_t end = length; end > offset;) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(end - offset, buf.size()));
    uint64_t from = end - n;
    if (!PreadExactly(fd, buf.data(), n, from) || !PwriteAt(fd, buf.data(), n, from + count)) {
      return false;
    }
    end = from;
  }
  return PwriteAt(fd, data, static_cast<size_t>(count), offset);
}

namespace {

void SyncFolderOf(const std::string& path) {
  const std::filesystem::path parent = std::filesystem::path(path).parent_path();
  int dir = ::open(parent.empty() ? "." : parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
}

// Puts the bytes of the open copy back into the file at path (the same file, so every name
// of it sees them), synced.
bool RestoreFromCopy(int copy, const std::string& path) {
  const uint64_t length = FileLength(copy);
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0 || length == UINT64_MAX) {
    if (fd >= 0) {
      ::close(fd);
    }
    return false;
  }
  bool ok = CopyRange(copy, 0, length, fd, 0) && ::ftruncate(fd, static_cast<off_t>(length)) == 0;
  ok = ::fsync(fd) == 0 && ok;
  return ::close(fd) == 0 && ok;
}

// A synced copy of the file beside it, locked while the edit runs: an edit cut short (a
// crash, a kill) leaves it, and RecoverInPlaceEdit puts it back. -1 when it cannot be made.
int MakeInPlaceCopy(const std::string& path) {
  const std::string keep = InPlaceCopyPath(path);
  std::vector<char> name(keep.begin(), keep.end());
  const char suffix[] = "-XXXXXX";
  name.insert(name.end(), suffix, suffix + sizeof suffix);  // with the terminating 0
  int out = ::mkstemp(name.data());
  if (out < 0) {
    return -1;
  }
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const uint64_t length = in >= 0 ? FileLength(in) : UINT64_MAX;
  bool ok = in >= 0 && length != UINT64_MAX && ::flock(out, LOCK_EX) == 0 &&
            CopyRange(in, 0, length, out, 0) && ::fsync(out) == 0 &&
            ::rename(name.data(), keep.c_str()) == 0;
  if (in >= 0) {
    ::close(in);
  }
  if (!ok) {
    ::unlink(name.data());
    ::close(out);
    return -1;
  }
  SyncFolderOf(keep);
  return out;
}

void DropInPlaceCopy(const std::string& path, int copy) {
  ::unlink(InPlaceCopyPath(path).c_str());
  SyncFolderOf(path);
  ::close(copy);  // and with it the lock
}

// For a file with more than one name: a rename would split the names, so move in place,
// with a copy of the old bytes beside it until the move is done.
bool ReplaceHeadInPlace(const std::string& path, std::string_view head, uint64_t from,
                        const TFileTail* tail) {
  if (!RecoverInPlaceEdit(path)) {
    return false;  // an earlier edit left a copy that could not be put back
  }
  int copy = MakeInPlaceCopy(path);
  if (copy < 0) {
    return false;  // no room for the copy: the file stays as it is
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    DropInPlaceCopy(path, copy);
    return false;
  }
  uint64_t length = FileLength(fd);
  bool ok = length != UINT64_MAX && from <= length;
  if (ok && head.size() > from) {
    std::vector<char> gap(head.size() - from);
    ok = InsertFileRange(fd, gap.data(), gap.size(), from);
  }
  ok = ok && PwriteAt(fd, head.data(), head.size(), 0);
  if (ok && head.size() < from) {
    ok = DeleteFileRange(fd, from - head.size(), head.size());
  }
  if (ok && tail) {
    const uint64_t end = std::max(from, std::min(tail->KeepTo, length)) - from + head.size();
    ok = ::ftruncate(fd, static_cast<off_t>(end)) == 0 &&
         PwriteAll(fd, tail->Bytes.data(), tail->Bytes.size(), end);
  }
  ok = ::fsync(fd) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  if (!ok && !RestoreFromCopy(copy, path)) {
    ::close(copy);  // the copy stays for the next attempt
    return false;
  }
  DropInPlaceCopy(path, copy);
  return ok;
}

}  // namespace

std::string InPlaceCopyPath(const std::string& path) {
  const std::filesystem::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + kInPlaceCopySuffix)).string();
}

bool IsInPlaceCopyName(std::string_view name, std::string* original) {
  const std::string_view suffix = kInPlaceCopySuffix;
  if (name.size() <= suffix.size() + 1 || name[0] != '.' ||
      name.substr(name.size() - suffix.size()) != suffix) {
    return false;
  }
  if (original) {
    *original = std::string(name.substr(1, name.size() - 1 - suffix.size()));
  }
  return true;
}

bool RecoverInPlaceEdit(const std::string& path) {
  const std::string keep = InPlaceCopyPath(path);
  int copy = ::open(keep.c_str(), O_RDONLY | O_CLOEXEC);
  if (copy < 0) {
    return errno == ENOENT;
  }
  // Locked: another program is editing the file right now, its copy is not a leftover.
  if (::flock(copy, LOCK_EX | LOCK_NB) != 0) {
    ::close(copy);
    return false;
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !RestoreFromCopy(copy, path)) {
    ::close(copy);
    return false;
  }
  DropInPlaceCopy(path, copy);
  return true;
}

bool ReplaceFileHead(const std::string& given, std::string_view head, uint64_t from) {
  return ReplaceFileHead(given, head, from, nullptr);
}

bool ReplaceFileHead(const std::string& given, std::string_view head, uint64_t from,
                     const TFileTail* tail) {
  std::error_code ec;
  // Through symbolic links to the file itself.
  std::string path = std::filesystem::canonical(given, ec).string();
  TFileFacts facts;
  struct stat st {};
  if (ec || !ReadFileFacts(path, facts) || ::stat(path.c_str(), &st) != 0) {
    return false;
  }
  if (st.st_nlink > 1) {
    return ReplaceHeadInPlace(path, head, from, tail);
  }
  int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return false;
  }
  uint64_t length = FileLength(in);
  namespace fs = std::filesystem;
  fs::path target(path);
  std::string leaf = ".";
  leaf += target.filename().string();
  leaf += ".tbtmp-XXXXXX";
  std::string tmp = (target.parent_path() / leaf).string();
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int out = ::mkstemp(name.data());
  if (out < 0) {
    int why = errno;
    ::close(in);
    errno = why;
    // A writable file in a folder we may not write to: the only way left is in place.
    return (errno == EACCES || errno == EPERM) && ReplaceHeadInPlace(path, head, from, tail);
  }
  const uint64_t keepTo = tail ? std::max(from, std::min(tail->KeepTo, length)) : length;
  bool ok = length != UINT64_MAX && from <= keepTo && PwriteAll(out, head.data(), head.size(), 0) &&
            CopyRange(in, from, keepTo - from, out, head.size()) &&
            (!tail ||
             PwriteAll(out, tail->Bytes.data(), tail->Bytes.size(), head.size() + keepTo - from));
  bool foreign = false;
  if (ok) {
    CopyExtendedAttributes(in, out);
    // The new file must belong to whom the old one did; when it cannot (another user's file
    // we may write to), it is edited in place rather than given away.
    if (::fchown(out, facts.Owner, facts.Group) != 0) {
      ok = false;
      foreign = errno == EPERM;
    }
    // The mode after the owner, which chown may have cleared of set-id bits.
    ok = ok && ::fchmod(out, facts.Mode) == 0 && ::fsync(out) == 0;
    struct timespec times[2] = {facts.Accessed, facts.Modified};
    ok = ok && ::futimens(out, times) == 0;
  }
  ::close(in);
  if (::close(out) != 0) {
    ok = false;
  }
  if (ok && ::rename(name.data(), path.c_str()) == 0) {
    int dir = ::open(target.parent_path().empty() ? "." : target.parent_path().c_str(),
                     O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
    return true;
  }
  ::unlink(name.data());
  return foreign && ReplaceHeadInPlace(path, head, from, tail);
}

}  // namespace tb::audio

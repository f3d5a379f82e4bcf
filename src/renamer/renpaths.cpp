/*
 * Holds text rules for file names and paths, finds the drive or mount a path lies on, and creates
 * folders and moves files without replacing an existing target. The text helpers take POSIX paths
 * as well as drive-letter and UNC paths. Drive lookup compares the path with mount points that end
 * in "/", read fresh on each call or taken from a snapshot registered for the current thread. A
 * move tries a rename that refuses to replace, then fallbacks for file systems without it, and
 * copies only when source and target are on different file systems.
 */
#include "renamer/renpaths.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "platform/drives.h"
#include "platform/posixio.h"

namespace tb::renamer {

// Bytes from 128 up pass, so UTF-8 names are left whole.
bool IsForbiddenNameChar(unsigned char c) {
  if (c < 32) {
    return true;
  }
  switch (c) {
    case '"':
    case '*':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '\\':
    case '|':
      return true;
    default:
      return false;
  }
}

// Collapses each run of spaces to one and keeps a single space at either end if the input had any
// there: "  a   b " gives " a b ". Empty or all-space input gives one space, never an empty
// string.
std::string NormalizeSpaces(std::string_view s) {
  std::string out;
  bool any = false;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') {
      ++i;
    }
    size_t start = i;
    while (i < s.size() && s[i] != ' ') {
      ++i;
    }
    if (i > start) {
      if (any) {
        out += ' ';
      }
      out.append(s.substr(start, i - start));
      any = true;
    }
  }
  if (!any) {
    return " ";
  }
  if (s.front() == ' ') {
    out.insert(out.begin(), ' ');
  }
  if (s.back() == ' ') {
    out += ' ';
  }
  return out;
}

std::string CleanPath(std::string_view s) {
  std::string kept;
  size_t i = 0;
  // The bound is <= so that text after a final "/" still counts as a last, empty component and
  // ends the loop.
  while (i <= s.size()) {
    size_t end = s.find('/', i);
    bool last = end == std::string_view::npos;
    std::string_view comp = s.substr(i, last ? std::string_view::npos : end - i);
    // Components such as ".." or ". ." are dropped, not resolved: "a/../b" becomes "a/b". Empty
    // ones are kept here, which preserves a leading "/".
    bool onlyDotsAndSpaces =
        !comp.empty() && comp.find_first_not_of(" .") == std::string_view::npos;
    if (!onlyDotsAndSpaces) {
      kept.append(comp);
      if (!last) {
        kept += '/';
      }
    }
    if (last) {
      break;
    }
    i = end + 1;
  }
  std::string out;
  // Removing components or empty input parts can leave slashes side by side; this pass merges
  // them.
  for (char c : kept) {
    if (c == '/' && !out.empty() && out.back() == '/') {
      continue;
    }
    out += c;
  }
  return out;
}

std::string TrimNameEnd(std::string_view s) {
  size_t n = s.size();
  // The cast matters: with a signed char, UTF-8 bytes would be negative and be cut off as if they
  // were control characters. The result can be empty.
  while (n > 0 && (static_cast<unsigned char>(s[n - 1]) < 33 || s[n - 1] == '.')) {
    --n;
  }
  return std::string(s.substr(0, n));
}

std::string_view TrimSpaces(std::string_view s) {
  size_t b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) {
    return {};
  }
  size_t e = s.find_last_not_of(' ');
  return s.substr(b, e - b + 1);
}

namespace {

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool ValidUncName(std::string_view n) {
  if (n.empty()) {
    return false;
  }
  for (unsigned char c : n) {
    if (c == '.' || IsForbiddenNameChar(c)) {
      return false;
    }
  }
  return true;
}

// "\\server\share" when s begins with a well-formed one followed by "\", else empty.
std::string UncDrive(std::string_view s) {
  if (s.size() < 2 || s[0] != '\\' || s[1] != '\\') {
    return {};
  }
  size_t a = s.find('\\', 2);
  if (a == std::string_view::npos) {
    return {};
  }
  size_t b = s.find('\\', a + 1);
  if (b == std::string_view::npos) {
    return {};
  }
  if (!ValidUncName(s.substr(2, a - 2)) || !ValidUncName(s.substr(a + 1, b - a - 1))) {
    return {};
  }
  return std::string(s.substr(0, b));
}

}  // namespace

bool IsWindowsStylePath(std::string_view s) {
  if (s.size() >= 3 && IsLetter(s[0]) && s[1] == ':' && IsSep(s[2])) {
    return true;
  }
  return s.size() >= 2 && s[0] == '\\' && s[1] == '\\';
}

namespace {
// The innermost live snapshot of this thread, or null. Other threads do not see it and query the
// system themselves.
thread_local TDriveSnapshot* g_snapshot = nullptr;

// Every mount point of the mount table, with a trailing "/": also those the drive table
// leaves out (/dev/shm, /run ...).
std::vector<std::string> MountTablePoints() {
  std::ifstream in("/proc/self/mountinfo");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> out;
  for (const auto& m : ParseMountInfo(text)) {
    if (!m.MountPoint.empty() && m.MountPoint[0] == '/') {
      // The trailing "/" keeps "/mnt/a" from matching a path under "/mnt/ab".
      out.push_back(m.MountPoint.back() == '/' ? m.MountPoint : m.MountPoint + "/");
    }
  }
  return out;
}

// The longest of `mounts` that holds path ("" when none).
const std::string* LongestMount(const std::vector<std::string>& mounts, const std::string& path) {
  const std::string* best = nullptr;
  for (const auto& m : mounts) {
    // The second test lets a mount point written without its slash match itself: "/mnt/usb"
    // matches both "/" and "/mnt/usb/", and the longer wins. The returned pointer refers into
    // `mounts` and lives no longer than it.
    if ((path.rfind(m, 0) == 0 || path + "/" == m) && (!best || m.size() > best->size())) {
      best = &m;
    }
  }
  return best;
}

}  // namespace

// Reads both mount lists once, so mounts made later are not noticed while the snapshot lives.
// Snapshots nest: each remembers the one before it and the destructor restores that, so they must
// end in reverse order on the thread that made them.
TDriveSnapshot::TDriveSnapshot() : m_outer(g_snapshot) {
  for (const auto& d : DriveServices().PresentDrives()) {
    if (!d.MountPoint.empty() && d.MountPoint[0] == '/') {
      m_mounts.push_back(d.MountPoint.back() == '/' ? d.MountPoint : d.MountPoint + "/");
    }
  }
  m_table = MountTablePoints();
  g_snapshot = this;
}

TDriveSnapshot::~TDriveSnapshot() {
  g_snapshot = m_outer;
}

std::string TDriveSnapshot::MountPointOf(const std::string& path) const {
  const std::string* best = LongestMount(m_mounts, path);
  return best ? *best : std::string();
}

std::string TDriveSnapshot::TableMountOf(const std::string& path) const {
  const std::string* best = LongestMount(m_table, path);
  return best ? *best : std::string();
}

// Gives "C:" for "C:/x", "\\server\share" for a UNC path, and a mount point with trailing "/" for
// an absolute POSIX path. Relative paths and malformed UNC paths give an empty string.
std::string DriveOfPath(std::string_view s) {
  if (s.size() >= 3 && IsLetter(s[0]) && s[1] == ':' && IsSep(s[2])) {
    return std::string(s.substr(0, 2));
  }
  if (s.size() >= 2 && s[0] == '\\' && s[1] == '\\') {
    return UncDrive(s);
  }
  if (s.empty() || s[0] != '/') {
    return {};
  }
  std::string path(s);
  // The deepest mount that holds the path: of the drive table, or of the mount table when
  // that has a deeper one the drive table does not list.
  std::string drive, table;
  if (g_snapshot != nullptr) {
    drive = g_snapshot->MountPointOf(path);
    table = g_snapshot->TableMountOf(path);
  } else {
    if (auto d = DriveServices().QueryDrive(path)) {
      std::string mp = d->MountPoint;
      if (!mp.empty() && mp.back() != '/') {
        mp += '/';
      }
      // The reported mount point counts only if it is a textual prefix of the path, as with the
      // snapshot lists.
      if (!mp.empty() && (path.rfind(mp, 0) == 0 || path + "/" == mp)) {
        drive = mp;
      }
    }
    const auto mounts = MountTablePoints();
    if (const std::string* m = LongestMount(mounts, path)) {
      table = *m;
    }
  }
  // Both strings are prefixes of the same path, so the longer one is the deeper mount.
  if (table.size() > drive.size()) {
    return table;
  }
  return drive.empty() ? std::string("/") : drive;
}

// A backslash is a legal character in a POSIX file name, so it separates only in Windows-style
// paths: in "/a/b\c" the file name is "b\c".
size_t LastSeparator(std::string_view path) {
  if (IsWindowsStylePath(path)) {
    return path.find_last_of("\\/");
  }
  return path.rfind('/');
}

std::string_view FileNameOf(std::string_view path) {
  size_t p = LastSeparator(path);
  return p == std::string_view::npos ? path : path.substr(p + 1);
}

// The dot is included, and dots in folder names do not count: "/a.b/c" has no extension. The view
// points into the caller's text.
std::string_view ExtensionOf(std::string_view path) {
  std::string_view name = FileNameOf(path);
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

// Uses lstat, so a symbolic link with a missing target still counts as an existing name.
bool PathExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && ::lstat(path.c_str(), &st) == 0;
}

bool IsSameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  if (::lstat(a.c_str(), &sa) != 0 || ::lstat(b.c_str(), &sb) != 0) {
    return false;
  }
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Creates the missing folders from the root down. On failure `failed`, if given, receives the
// prefix that stopped it, and folders already created stay.
bool EnsureFolders(const std::string& folder, std::string* failed) {
  if (folder.empty() || folder[0] != '/') {
    if (failed) {
      *failed = folder;
    }
    return false;
  }
  std::string cur = "/";
  size_t i = 1;
  while (i < folder.size()) {
    size_t end = folder.find('/', i);
    if (end == std::string::npos) {
      end = folder.size();
    }
    // Skips the empty components of doubled slashes, as in "/a//b".
    if (end > i) {
      cur.append(folder, i, end - i);
      struct stat st {};
      if (::stat(cur.c_str(), &st) != 0) {
        // EEXIST is accepted because another process may create the folder between the stat and
        // the mkdir.
        if (::mkdir(cur.c_str(), 0777) != 0 && errno != EEXIST) {
          if (failed) {
            *failed = cur;
          }
          return false;
        }
      } else if (!S_ISDIR(st.st_mode)) {
        if (failed) {
          *failed = cur;
        }
        return false;
      }
      cur += '/';
    }
    i = end + 1;
  }
  return true;
}

namespace {

bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return true;
  }
  // Only these two codes mean that the flag is unsupported. Others, such as EEXIST or EXDEV, are
  // left in errno for the caller.
  if (errno != EINVAL && errno != ENOSYS) {
    return false;
  }
  // The file system cannot refuse to replace: a hard link can, where links are supported.
  if (::link(from.c_str(), to.c_str()) == 0) {
    // For a moment the file has both names. If the old one cannot be removed, the new one is taken
    // away again.
    if (::unlink(from.c_str()) == 0) {
      return true;
    }
    ::unlink(to.c_str());
    return false;
  }
  if (errno == EEXIST) {
    return false;
  }
  // Neither is supported (FAT and the like): test, then rename.
  if (PathExists(to)) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

// Copies `from` beside `to`, then puts the copy in place without replacing anything and
// removes the source. Mode and times go with the data.
bool CopyAndDelete(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    return false;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  // The temporary file is in the target's folder so that the final rename stays within one file
  // system.
  std::string tmp = to + ".tbnXXXXXX";
  // mkstemp writes the chosen name over the X characters, so it needs a writable, null-terminated
  // buffer.
  std::vector<char> name(tmp.begin(), tmp.end());
  name.push_back('\0');
  int out = ::mkstemp(name.data());
  if (out < 0) {
    ::close(in);
    return false;
  }
  tmp.assign(name.data());
  bool ok = true;
  std::vector<char> buf(1 << 16);
  for (;;) {
    const ssize_t n = ReadAll(in, buf.data(), buf.size());
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!WriteAll(out, buf.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  ::close(in);
  // Times are set after the last write, which would otherwise change them. The fsync result
  // counts, since the source is deleted afterwards.
  if (ok) {
    (void)::fchmod(out, st.st_mode & 07777);
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out, times);
    ok = ::fsync(out) == 0;
  }
  // close comes first in the expression so that it runs even after an earlier failure; it can also
  // report a late write error.
  ok = (::close(out) == 0) && ok;
  if (ok) {
    ok = RenameNoReplace(tmp, to);
  }
  if (!ok) {
    ::unlink(tmp.c_str());
    return false;
  }
  // If the source cannot be removed, the new copy is deleted, so that a failed move leaves the
  // file only in its old place.
  if (::unlink(from.c_str()) != 0) {
    ::unlink(to.c_str());
    return false;
  }
  return true;
}

}  // namespace

bool MoveFileNoReplace(const std::string& from, const std::string& to) {
  if (PathExists(to)) {
    // Only the source itself under another letter case may stand there.
    if (!IsSameFile(from, to) || from == to) {
      errno = EEXIST;
      return false;
    }
    // A plain rename is needed here: the no-replace form would refuse, because the target name
    // already exists.
    return ::rename(from.c_str(), to.c_str()) == 0;
  }
  if (RenameNoReplace(from, to)) {
    return true;
  }
  // errno still holds the failed rename's code, so nothing that could change it may come between.
  if (errno == EXDEV) {
    return CopyAndDelete(from, to);
  }
  return false;
}

}  // namespace tb::renamer

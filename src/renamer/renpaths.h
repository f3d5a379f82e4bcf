#pragma once
// Path and name helpers of the renamer. Generated paths use "/"; templates and typed names
// accept "\" as well. The "drive" of a POSIX path is the mount point it lies on ("/",
// "/media/usb/"); paths of Windows catalogs keep their "X:" and "\\server\share" drives.

#include <string>
#include <string_view>
#include <vector>

namespace tb::renamer {

inline bool IsSep(char c) {
  return c == '/' || c == '\\';
}

// Codes 0-31 and " * / : < > ? \ |: characters a portable file name cannot hold.
bool IsForbiddenNameChar(unsigned char c);

// The words of s joined by single spaces, with one space in front / at the end when s began
// / ended with one; a string without words gives " ".
std::string NormalizeSpaces(std::string_view s);

// Removes every "/"-separated component made of spaces and dots only (with the "/" after
// it), then folds runs of "/" into one.
std::string CleanPath(std::string_view s);

// Removes trailing characters below code 33 and trailing dots.
std::string TrimNameEnd(std::string_view s);

// Leading and trailing spaces removed.
std::string_view TrimSpaces(std::string_view s);

// A Windows-style path ("X:\..." or "\\server\share\...").
bool IsWindowsStylePath(std::string_view s);

// The drive part: for an absolute POSIX path the deepest mount point that holds it (with its
// trailing "/"; listed in the drive table or only in the mount table), for "X:\..." "X:", for
// "\\server\share\..." that prefix; otherwise empty.
std::string DriveOfPath(std::string_view s);

// While one lives (on this thread), DriveOfPath answers from one snapshot of the present
// drives instead of asking the drive services for every path: for runs over many files.
class TDriveSnapshot {
 public:
  TDriveSnapshot();
  ~TDriveSnapshot();
  TDriveSnapshot(const TDriveSnapshot&) = delete;
  TDriveSnapshot& operator=(const TDriveSnapshot&) = delete;
  // The deepest mount point that holds path, or empty when the snapshot has none.
  std::string MountPointOf(const std::string& path) const;
  // The deepest mount point of the mount table that holds path, or empty.
  std::string TableMountOf(const std::string& path) const;

 private:
  std::vector<std::string> m_mounts;
  std::vector<std::string> m_table;
  TDriveSnapshot* m_outer;
};

// Byte position of the last folder separator of path ("/" only for POSIX paths, "\" and
// "/" for Windows-style paths), or npos.
size_t LastSeparator(std::string_view path);

// The name after the last separator.
std::string_view FileNameOf(std::string_view path);
// From the last "." of the file name on (empty when the name has none).
std::string_view ExtensionOf(std::string_view path);

// File system probes and changes. Paths are POSIX paths.
bool PathExists(const std::string& path);  // anything at that name (lstat)
// Both names lead to the same file (device and inode).
bool IsSameFile(const std::string& a, const std::string& b);
// Creates every missing folder of `folder` from the root down. On failure *failed holds the
// folder that could neither be found nor created.
bool EnsureFolders(const std::string& folder, std::string* failed);
// Moves the file without ever replacing another file at `to`; across file systems by copy
// and delete. A target that is the source itself (a change of letter case on a file system
// that ignores case) is allowed.
bool MoveFileNoReplace(const std::string& from, const std::string& to);

}  // namespace tb::renamer

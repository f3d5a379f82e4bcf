#pragma once
// The disk work of copy, move and delete, written so that no step loses a file: a target
// is never replaced unless asked, a copy appears under its name only when complete, and a
// move across file systems deletes the source only after the copy is in place.

#include <atomic>
#include <string>
#include <vector>

namespace tb::fileops {

// errno of a failed step (0 on success).
struct TIoResult {
  bool Ok = false;
  int Error = 0;
  explicit operator bool() const { return Ok; }
  std::string Reason() const;
};

struct TTransferOptions {
  bool Replace = false;  // the user chose to overwrite an existing target
  // Sync the copy before it is linked into place. Moves across file systems always sync
  // before the source is deleted, and so do copies that replace a file.
  bool SyncCopies = false;
  const std::atomic<bool>* Cancel = nullptr;  // checked between chunks of a large file
  // An open descriptor of the target's folder, or -1: a copy is then made and named through
  // it, without walking the folder's path again for every file.
  int TargetDir = -1;
};

// lstat() succeeds: a dangling link exists too.
bool PathExists(const std::string& path);
// The same for `name` in the folder open as dirFd (-1: `dir` + `name` by path).
bool PathExistsIn(int dirFd, const std::string& dir, const std::string& name);
bool IsDirectory(const std::string& path);
// Both name the same file (device and inode); false when either is missing.
bool SameFile(const std::string& a, const std::string& b);
// `dir` is `ancestor` or lies below it, judged by device and inode, so letter case,
// symbolic links and bind mounts do not hide it. A missing `dir` is judged by its deepest
// existing parent.
bool IsSameOrBelow(const std::string& dir, const std::string& ancestor);
// mkdir -p; true when the folder exists afterwards.
bool ForceDirectories(const std::string& path);
// Removes the folder only when it is empty.
bool RemoveEmptyDirectory(const std::string& path);
TIoResult RemoveFile(const std::string& path);
// Moves the file to the freedesktop trash; false when the volume has no usable trash.
bool MoveToTrash(const std::string& path);

// Copies src to dst, keeping mode and modification time; through a temporary file beside
// the target that takes dst's name only when complete. Without Replace an existing dst
// fails with EEXIST and is left as it was.
TIoResult CopyFileSafe(const std::string& src, const std::string& dst,
                       const TTransferOptions& options);
// Renames src to dst; across file systems copies, syncs, compares sizes and only then
// deletes src. On failure src is untouched and no partial dst exists.
TIoResult MoveFileSafe(const std::string& src, const std::string& dst,
                       const TTransferOptions& options);

// The regular files directly in `dir` (names only).
std::vector<std::string> ListFiles(const std::string& dir);
// Whether a file name matches one of the ";"-separated masks ("cover*;*.jpg"), ignoring
// letter case.
bool MatchesMasks(const std::string& name, const std::string& masks);

// `path` with one trailing '/', and without any (the root stays "/").
std::string WithSlash(std::string path);
std::string WithoutSlash(std::string path);

// The prefix of temporary copies, so they can be recognised (and never catalogued).
inline constexpr const char* kTempPrefix = ".tbn-part-";

}  // namespace tb::fileops

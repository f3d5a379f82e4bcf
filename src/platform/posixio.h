#pragma once
// Whole reads and writes on file descriptors: short transfers are continued and calls cut
// short by a signal (EINTR) are repeated, so callers see only the end of the file or a real
// error.

#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace tb {

// Writes every byte; false (errno set) on an error. A write that makes no progress is an
// error (ENOSPC).
bool WriteAll(int fd, const void* data, size_t size);
inline bool WriteAll(int fd, std::string_view bytes) {
  return WriteAll(fd, bytes.data(), bytes.size());
}
// The same at an offset, with pwrite.
bool PwriteAll(int fd, const void* data, size_t size, off_t offset);

// Reads until `size` bytes or the end of the file: the count read (less than size only at
// the end), or -1 (errno set) on an error.
ssize_t ReadAll(int fd, void* data, size_t size);
// The same at an offset, with pread.
ssize_t PreadAll(int fd, void* data, size_t size, off_t offset);

// Reads from the current position to the end of the file (regular files, pipes, /proc) into
// out; false (errno set) on an error.
bool ReadToEnd(int fd, std::string& out);

// The path with the extension of its last name replaced by `ext` (".bak"), or `ext` appended
// when the name has none. A leading dot starts a hidden name, not an extension:
// "/m/.tbn" -> "/m/.tbn.bak", "/m/a.b.tbn" -> "/m/a.b.bak", "/m.d/x" -> "/m.d/x.bak".
std::string ReplaceExtension(std::string_view path, std::string_view ext);

// The process's file-creation mask, read without changing it (umask(0) would race with other
// threads creating files).
mode_t CurrentUmask();

}  // namespace tb

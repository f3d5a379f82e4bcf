#pragma once
// Editing audio files safely: write access for the time of an edit (the mode is put back),
// in-place range moves, and the rewrite of a whole file beside the old one, synced and
// renamed over it with the old mode, owner and times. Offsets are 64-bit.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace tb::audio {

// Mode, owner and times of a file.
struct TFileFacts {
  mode_t Mode = 0;
  uid_t Owner = 0;
  gid_t Group = 0;
  struct timespec Accessed {};
  struct timespec Modified {};
  uint64_t Size = 0;
};
bool ReadFileFacts(const std::string& path, TFileFacts& facts);
// Puts the times back (the mode only when it differs).
bool RestoreFileFacts(const std::string& path, const TFileFacts& facts);

// Adds the owner's write bit for the lifetime of the object (the Windows "clear the
// read-only attribute"), and takes it away again.
class TWriteAccess {
 public:
  explicit TWriteAccess(const std::string& path);
  ~TWriteAccess();
  TWriteAccess(const TWriteAccess&) = delete;
  TWriteAccess& operator=(const TWriteAccess&) = delete;
  bool Ok() const { return m_ok; }
  const TFileFacts& Facts() const { return m_facts; }

 private:
  std::string m_path;
  TFileFacts m_facts;
  bool m_ok = false;
  bool m_changed = false;
};

// Removes count bytes at offset of an open file (moving the rest down); false without
// change when the file is not open, count is 0 or offset lies beyond the end.
bool DeleteFileRange(int fd, uint64_t count, uint64_t offset);
// Opens a gap of count bytes at offset (moving the rest up) and copies data into it.
bool InsertFileRange(int fd, const void* data, uint64_t count, uint64_t offset);

// Writes `head` followed by the bytes [from, end) of the file at `path` into a new file in
// the same folder, syncs it, gives it the old mode, owner and times, and renames it over the
// old one. On any failure the old file is untouched and the new one removed.
// A file with several hard links is edited in place (a rename would split its names); a
// synced copy of it is kept beside it meanwhile, "." + name + kInPlaceCopySuffix.
bool ReplaceFileHead(const std::string& path, std::string_view head, uint64_t from);
// The end of the file replaced in the same rewrite: the bytes from KeepTo on (an old ID3v1
// tag) give way to Bytes (the new one, or nothing).
struct TFileTail {
  uint64_t KeepTo = 0;
  std::string_view Bytes;
};
bool ReplaceFileHead(const std::string& path, std::string_view head, uint64_t from,
                     const TFileTail* tail);

inline constexpr const char* kInPlaceCopySuffix = ".tbkeep";
std::string InPlaceCopyPath(const std::string& path);
// Whether a directory entry is such a copy, and of which name.
bool IsInPlaceCopyName(std::string_view name, std::string* original = nullptr);
// Puts back the copy an edit cut short left beside the file, and removes it. True when
// there was none or it is back; false when it could not be, or another program holds it.
bool RecoverInPlaceEdit(const std::string& path);

}  // namespace tb::audio

#pragma once
// Whole-file reads and crash-safe rewrites for the catalog's own files: the new contents go
// to a temporary file in the same folder, are synced, and replace the old file by rename,
// so a failed save never leaves a half-written file behind.

#include <functional>
#include <string>
#include <string_view>

namespace tb {

// Reads the whole file; false (with the system's reason in *error) when it cannot be read.
bool ReadWholeFile(const std::string& path, std::string& out, std::string* error);

// Where a failed atomic write stopped: no temporary file could be made in the folder, or
// writing, keeping the backup or replacing failed.
enum class TWriteStage { Done, Create, Write };

// Replaces `path` by `bytes`. When backupPath is not empty and `path` exists, the old
// contents stay under backupPath (an older backup there is replaced). The new file keeps
// the old one's permission bits. False (and nothing changed but perhaps the backup) on
// failure, with the system's reason in *error.
bool WriteFileAtomically(const std::string& path, std::string_view bytes,
                         const std::string& backupPath, std::string* error,
                         TWriteStage* stage = nullptr);

// The same, with the contents written by `write` into the open temporary file (false, with
// errno set, when that fails).
bool WriteFileAtomically(const std::string& path, const std::function<bool(int fd)>& write,
                         const std::string& backupPath, std::string* error,
                         TWriteStage* stage = nullptr);

bool FileExists(const std::string& path);

}  // namespace tb

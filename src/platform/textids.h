#pragma once
// Numbers of the texts (language file sections Strings and Messages) used by the catalog core,
// the drive layer and tunebinder-cli, by name. The texts themselves are in texts_*.inc.

namespace tb::textid {

// Messages
inline constexpr int kError = 13;
inline constexpr int kUnsupportedVersion = 35;  // "Unsupported file version %d. ..."
inline constexpr int kUnknownFileType = 36;
inline constexpr int kCannotSaveCatalog = 37;
inline constexpr int kCannotSavePlaylists = 38;
inline constexpr int kCannotOpenCatalog = 39;
inline constexpr int kDisk = 92;          // default volume name
inline constexpr int kPartlyRead = 1000;  // "The catalog %s could only be partly read; ..."

// Strings
inline constexpr int kNoCategory = 53;  // "None"
inline constexpr int kSizeKB = 55;      // "%d KB"
inline constexpr int kSizeMB = 56;      // "%2f MB"
inline constexpr int kSizeGB = 57;      // "%2f GB"
inline constexpr int kHours = 58;       // "h"
inline constexpr int kMinutes = 59;     // "m"
inline constexpr int kRemovableDisk = 86;
inline constexpr int kLocalDisk = 87;
inline constexpr int kRemoteDisk = 88;
inline constexpr int kCdRomDisk = 89;
inline constexpr int kRamdisk = 90;
inline constexpr int kRemoteFolder = 91;
inline constexpr int kFolderOf = 93;  // "Folder of %s"

}  // namespace tb::textid

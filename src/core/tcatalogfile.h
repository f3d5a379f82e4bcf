#pragma once
// The catalog file (".tbn"): versions 3 to 7 read, version 7 written. Strings are written
// as UTF-8; a string read that is not valid UTF-8 is decoded from the catalog's
// LegacyCodePage. Readers stop at the first count or length that runs past the end and
// keep what was read.

#include <cstdint>
#include <string>
#include <string_view>

namespace tb {

class TCatalog;

enum class TCatalogReadMode {
  Open,            // into a cleared catalog: everything the file holds
  Import,          // title and description skipped; categories and volumes appended
  CategoriesOnly,  // only the categories appended
};

enum class TCatalogReadStatus {
  Ok,
  Partial,             // the file ended early or was damaged; what was read is kept
  UnknownType,         // no "TBN" magic, or shorter than the 17-byte header
  UnsupportedVersion,  // version outside 3 to 7
};

struct TCatalogReadResult {
  TCatalogReadStatus Status = TCatalogReadStatus::Ok;
  uint16_t FileVersion = 0;
  std::string Message;  // refusals: the text for an "Error" box
  uint32_t VolumesRead = 0;
  bool Refused() const {
    return Status == TCatalogReadStatus::UnknownType ||
           Status == TCatalogReadStatus::UnsupportedVersion;
  }
};

// Reads catalog file bytes into `catalog`; a refused file changes nothing. Import and
// CategoriesOnly leave CategoryBase at the number of categories before the appended ones
// (the caller runs MergeNewCategories and resets it); Open resets it to 0. catalog.Version
// holds the file's version afterwards. Version 7 imports take NextIndex and IndexAutoFill.
TCatalogReadResult ReadCatalog(TCatalog& catalog, std::string_view bytes, TCatalogReadMode mode);

// The whole catalog in the version 7 layout (sets catalog.Version to 7). Strings past
// their stored limits are cut at a character boundary.
std::string WriteCatalog(TCatalog& catalog);

enum class TCatalogFileStatus { Ok, Partial, Refused, CannotOpen, CannotSave };

struct TCatalogFileResult {
  TCatalogFileStatus Status = TCatalogFileStatus::Ok;
  std::string Message;  // shown to the user (refusals, damage, failed saves) or the reason
  bool Ok() const {
    return Status == TCatalogFileStatus::Ok || Status == TCatalogFileStatus::Partial;
  }
};

// Clears the catalog and reads the file and its playlist file. A refused file is reported
// through the prompter and leaves the catalog cleared and untitled. A partly read file is
// reported and its next save keeps the original as ".bak". A file that cannot be read at
// all changes nothing (CannotOpen, the reason in Message, nothing shown).
TCatalogFileResult OpenCatalog(TCatalog& catalog, const std::string& path);

// Writes the catalog as version 7 in place of `path` (atomically; the old file becomes
// the ".bak" when CreateCatalogBackup is on, or after a partial read). On success FileName
// is `path`, Modified is false and PlaylistsModified true (the playlist file must follow).
// On failure "Cannot save catalog. Please try again." is shown.
TCatalogFileResult SaveCatalog(TCatalog& catalog, const std::string& path);

// Files of at least this many bytes have their volumes read on several threads (16 MiB;
// tests lower it to run that path on small files).
void SetParallelReadThreshold(uint64_t bytes);

// "music.tbn" -> "music.bak"; "music" -> "music.bak".
std::string CatalogBackupPath(const std::string& path);

}  // namespace tb

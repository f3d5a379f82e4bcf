#pragma once
// Moving data between catalogs: all volumes of another catalog file merged into the open
// one, categories taken from another catalog or a text file (one name per line), and the
// categories written to a text file. Imported category ids are shifted past the existing
// ones and then merged with equal names.

#include <cstdint>
#include <string>
#include <string_view>

namespace tb {

class TCatalog;

enum class TImportStatus {
  Ok,          // everything was read
  Partial,     // the file ended early or was damaged: what was read stays in the catalog
  Refused,     // not a catalog or an unsupported version: nothing changed
  CannotOpen,  // the file could not be opened or read: nothing changed
  WrongKind,   // category import of a file that is neither ".txt" nor ".tbn": nothing changed
};

struct TImportResult {
  TImportStatus Status = TImportStatus::Ok;
  std::string Message;           // text for an "Error" box (empty for Ok)
  uint32_t VolumesAdded = 0;     // volumes appended to the catalog
  uint32_t CategoriesAdded = 0;  // categories that remained after the merge
};

// Merges the volumes of the catalog file at `path` (versions 3 to 7). The imported records
// keep their numbers; the catalog then continues numbering after the highest number in use.
TImportResult ImportCatalog(TCatalog& catalog, std::string_view path);

// Appends every line shorter than 128 characters (empty lines too), then merges.
TImportResult ImportCategoriesText(TCatalog& catalog, std::string_view path);

// Appends the categories of another catalog file (nothing else is read), then merges.
TImportResult ImportCategoriesFromCatalog(TCatalog& catalog, std::string_view path);

// By the extension, in lower case: ".txt" text, ".tbn" catalog, anything else WrongKind.
TImportResult ImportCategories(TCatalog& catalog, std::string_view path);

struct TExportResult {
  bool Ok = false;
  std::string Path;     // the file written (extension ".txt")
  std::string Message;  // when !Ok: the system's reason
};

// Writes every category but "None", each followed by CR LF, to `path` with its extension
// replaced by ".txt"; an existing file is replaced (never left half-written).
[[nodiscard]] TExportResult ExportCategories(const TCatalog& catalog, std::string_view path);

}  // namespace tb

/*
 * Turns dragged rows into file system paths, or into text that leads back to the same records.
 * That text carries raw addresses, so it starts with the process id and DecodeRows accepts it only
 * in the process that wrote it.
 */
#include "fileops/dragout.h"

#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <unistd.h>

#include "core/tcatalog.h"

namespace tb::fileops {

std::vector<std::string> DragPaths(const std::vector<TDragRow>& rows) {
  std::vector<std::string> out;
  for (const TDragRow& r : rows) {
    if (r.File != nullptr) {
      out.push_back(r.File->FullPath());
    } else if (r.Folder != nullptr && r.Folder->Volume != nullptr) {
      const std::string rel = r.Folder->RelativePath();
      // The volume's root folder has an empty relative path and yields RootPath alone.
      out.push_back(rel.empty() ? r.Folder->Volume->RootPath : r.Folder->Volume->RootPath + rel);
    }
  }
  return out;
}

std::string EncodeRows(const std::vector<TDragRow>& rows) {
  std::string out = "tunebinder " + std::to_string(::getpid()) + "\n";
  char line[64];
  for (const TDragRow& r : rows) {
    if (r.File != nullptr) {
      std::snprintf(line, sizeof line, "f %" PRIxPTR "\n", reinterpret_cast<uintptr_t>(r.File));
    } else {
      // A row with neither file nor folder is written with a null address, which DecodeRows skips.
      std::snprintf(line, sizeof line, "d %" PRIxPTR "\n", reinterpret_cast<uintptr_t>(r.Folder));
    }
    out += line;
  }
  return out;
}

// The records must still exist when the text is read, because addresses are turned back into
// pointers without a lookup in the catalog.
std::vector<TDragRow> DecodeRows(const std::string& text) {
  std::vector<TDragRow> rows;
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != "tunebinder " + std::to_string(::getpid())) {
    return rows;
  }
  while (std::getline(in, line)) {
    uintptr_t p = 0;
    char kind = 0;
    // Malformed lines and null addresses are passed over one by one, and the remaining rows still
    // count.
    if (std::sscanf(line.c_str(), "%c %" SCNxPTR, &kind, &p) != 2 || p == 0) {
      continue;
    }
    if (kind == 'f') {
      rows.push_back({reinterpret_cast<TcatItem*>(p), nullptr});
    } else if (kind == 'd') {
      rows.push_back({nullptr, reinterpret_cast<TcatNode*>(p)});
    }
  }
  return rows;
}

}  // namespace tb::fileops

#pragma once
// A row of a File List as the finders produce it: a file or a folder of the open catalog.

#include <string>

#include "core/tcatalog.h"

namespace tb::browse {

struct TBrowseRow {
  TcatItem* File = nullptr;
  TcatNode* Folder = nullptr;

  static TBrowseRow OfFile(TcatItem* f) { return {f, nullptr}; }
  static TBrowseRow OfFolder(TcatNode* n) { return {nullptr, n}; }
  bool IsFile() const { return File != nullptr; }
  // The volume of the file's folder or of the folder.
  TSubCatalog* Volume() const;
  friend bool operator==(const TBrowseRow&, const TBrowseRow&) = default;
};

// "<volume>/<folders…>/<name>": the volume's name, the folders below its root and the
// file's or folder's own name (a root folder gives the volume's name alone).
std::string CatalogPath(const TcatItem& file);
std::string CatalogPath(const TcatNode& folder);

}  // namespace tb::browse

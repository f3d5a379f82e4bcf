/*
 * Finds the volume a row belongs to and builds catalog paths from the chain of parent folders, the
 * file form extending the folder form.
 */
#include "browse/tbrowserow.h"

#include <vector>

namespace tb::browse {

TSubCatalog* TBrowseRow::Volume() const {
  if (File) {
    return File->Folder ? File->Folder->Volume : nullptr;
  }
  return Folder ? Folder->Volume : nullptr;
}

std::string CatalogPath(const TcatNode& folder) {
  std::vector<const TcatNode*> chain;
  // The root has no parent, so it stays out of the chain and only the volume's name stands for it.
  for (const TcatNode* n = &folder; n && n->Parent; n = n->Parent) {
    chain.push_back(n);
  }
  std::string out = folder.Volume ? folder.Volume->Name : std::string();
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    out += '/';
    out += (*it)->Name();
  }
  return out;
}

std::string CatalogPath(const TcatItem& file) {
  std::string out = file.Folder ? CatalogPath(*file.Folder) : std::string();
  out += '/';
  out += file.FileName();
  return out;
}

}  // namespace tb::browse

#include "core/relocate.h"

#include "core/tcatalog.h"

namespace tb {

TRelocation RelocateFile(TCatalog& catalog, TcatItem* record, std::string_view newPath) {
  TRelocation r;
  if (record == nullptr) {
    return r;
  }
  // The record's own volume is tried first: a rename mostly stays on its volume.
  auto [placed, existing] = catalog.PlaceItemByPath(record, newPath, false, record->Volume());
  r.Moved = placed != nullptr;
  r.Replaced = placed != nullptr ? existing : nullptr;
  if (r.Moved) {
    catalog.Modified = true;
  }
  return r;
}

}  // namespace tb

// The catalog file reader on arbitrary bytes, in every read mode and tag conversion. What
// was read must survive a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/tcatalog.h"
#include "core/tcatalogfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int mode = size > 20 ? data[size - 1] % 3 : 2;
  tb::TCatalog catalog;
  catalog.Options.IDMode = mode;
  tb::ReadCatalog(catalog, bytes, tb::TCatalogReadMode::Open);
  std::string first = tb::WriteCatalog(catalog);
  tb::TCatalog again;
  if (tb::ReadCatalog(again, first, tb::TCatalogReadMode::Open).Status !=
          tb::TCatalogReadStatus::Ok ||
      tb::WriteCatalog(again) != first) {
    std::abort();
  }
  tb::TCatalog import;
  import.Categories.push_back("Rock");
  tb::ReadCatalog(import, bytes, tb::TCatalogReadMode::Import);
  import.MergeNewCategories();
  tb::ReadCatalog(import, bytes, tb::TCatalogReadMode::CategoriesOnly);
  return 0;
}

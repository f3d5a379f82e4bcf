// The catalog file reader on arbitrary bytes, in every read mode and tag conversion: from
// memory, streamed from a file, and with the volumes read on several threads, all alike.
// What was read must survive a write and a second read unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>

#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "platform/prompter.h"

namespace {

struct TSilent : tb::IPrompter {
  void ShowMessage(std::string_view, std::string_view, tb::TPromptIcon) override {}
  tb::TPromptAnswer Ask(std::string_view, std::string_view, tb::TPromptIcon,
                        const std::vector<tb::TPromptAnswer>&, tb::TPromptAnswer d) override {
    return d;
  }
};

// The catalog as read through OpenCatalog from a file holding `bytes`.
std::string ThroughFile(std::string_view bytes, int idMode, bool parallel, bool* refused) {
  int fd = memfd_create("catalog", 0);
  if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
    std::abort();
  }
  tb::SetParallelReadThreshold(parallel ? 0 : UINT64_MAX);
  tb::TCatalog c;
  c.Options.IDMode = idMode;
  auto r = tb::OpenCatalog(c, "/proc/self/fd/" + std::to_string(fd));
  close(fd);
  *refused = r.Status == tb::TCatalogFileStatus::Refused;
  return tb::WriteCatalog(c);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TSilent silent;
  tb::SetPrompter(&silent);
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  int mode = size > 20 ? data[size - 1] % 3 : 2;
  tb::TCatalog catalog;
  catalog.Options.IDMode = mode;
  auto status = tb::ReadCatalog(catalog, bytes, tb::TCatalogReadMode::Open).Status;
  bool refused = status == tb::TCatalogReadStatus::UnknownType ||
                 status == tb::TCatalogReadStatus::UnsupportedVersion;
  std::string first = tb::WriteCatalog(catalog);
  tb::TCatalog again;
  if (tb::ReadCatalog(again, first, tb::TCatalogReadMode::Open).Status !=
          tb::TCatalogReadStatus::Ok ||
      tb::WriteCatalog(again) != first) {
    std::abort();
  }
  for (bool parallel : {false, true}) {
    bool fileRefused = false;
    std::string viaFile = ThroughFile(bytes, mode, parallel, &fileRefused);
    if (fileRefused != refused || (!refused && viaFile != first)) {
      std::abort();
    }
  }
  tb::TCatalog import;
  import.Categories.push_back("Rock");
  tb::ReadCatalog(import, bytes, tb::TCatalogReadMode::Import);
  import.MergeNewCategories();
  tb::ReadCatalog(import, bytes, tb::TCatalogReadMode::CategoriesOnly);
  return 0;
}

// The playlist file reader on arbitrary bytes over a small catalog; what it reads must
// write back to a file that reads the same.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/tcatalog.h"
#include "core/tplayliststore.h"

namespace {

// Builds the same tree on every call, so a playlist entry that resolves in one catalog resolves in
// the other too. Each of the two volumes goes three levels deep, with three files and two folders
// per level, and descends into the second folder: 9 files and 6 folders below the root.
void Build(tb::TCatalog& c) {
  for (int v = 0; v < 2; ++v) {
    auto vol = std::make_unique<tb::TSubCatalog>();
    vol->RootPath = "/v" + std::to_string(v) + "/";
    tb::TcatNode* folder = vol->RootFolder;
    for (int depth = 0; depth < 3; ++depth) {
      for (int f = 0; f < 3; ++f) {
        folder->AddFile(std::make_unique<tb::TcatItem>());
      }
      folder->AddFolder(std::make_unique<tb::TcatNode>());
      folder = folder->AddFolder(std::make_unique<tb::TcatNode>());
    }
    c.AddVolume(std::move(vol));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tb::TCatalog catalog;
  Build(catalog);
  int shown = 0;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!tb::ReadPlaylists(catalog, bytes, &shown)) {
    // A refused read must leave no half-read playlist behind.
    if (!catalog.Playlists.empty()) {
      std::abort();
    }
    return 0;
  }
  std::string written = tb::WritePlaylists(catalog, shown);
  tb::TCatalog again;
  Build(again);
  int shownAgain = 0;
  // The second catalog needs its tree before the read. Equal counts and byte-equal output together
  // show that nothing was lost or reordered.
  if (!tb::ReadPlaylists(again, written, &shownAgain) ||
      again.Playlists.size() != catalog.Playlists.size() ||
      tb::WritePlaylists(again, shownAgain) != written) {
    std::abort();
  }
  return 0;
}

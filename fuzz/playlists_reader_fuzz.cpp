// Feeds arbitrary bytes to the M3U and PLS readers; the first byte picks the code page used
// for lines that are not UTF-8.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "playlists/tplaylistfile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  const std::string_view codePage = (data[0] & 1) ? "windows-1251" : "windows-1252";
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  for (auto format : {tb::TPlaylistFormat::M3U, tb::TPlaylistFormat::PLS}) {
    for (const auto& path : tb::ParsePlaylist(bytes, format, codePage)) {
      if (path.size() > bytes.size() * 3) {
        __builtin_trap();  // a path can only grow by decoding, at most three-fold
      }
    }
  }
  return 0;
}

// XML replies of the album lookups: the web service's ProductInfo and MusicBrainz's
// metadata. Input: any bytes; the first byte picks the reader and the row count.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "renamer/lookupsources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  std::string_view xml(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    tb::renamer::TLookupOutcome out;
    tb::renamer::ParseProductInfo(xml, &out);
    for (const auto& a : out.Albums) {
      if (a.Tracks.empty()) {
        __builtin_trap();  // a product without tracks is never listed
      }
    }
  } else {
    auto albums = tb::renamer::ParseMusicBrainzReleases(xml, data[0] >> 1);
    for (const auto& a : albums) {
      if (a.Tracks.size() > 100 * 100) {
        __builtin_trap();
      }
    }
  }
  return 0;
}

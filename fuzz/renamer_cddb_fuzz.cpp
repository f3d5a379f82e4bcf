// CDDB replies as a freedb server or a local copy gives them: the query reply and the xmcd
// entry. Input: any bytes; the first byte picks which reader sees the rest.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "renamer/cddb.h"
#include "renamer/lookupsources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] & 1) {
    tb::renamer::TCddbQueryReply r = tb::renamer::ParseCddbQuery(body);
    if (r.Matches.size() > tb::renamer::kMaxFreedbMatches) {
      __builtin_trap();
    }
  } else {
    tb::renamer::TCdInfo info;
    if (tb::renamer::ParseXmcd(body, &info)) {
      if (info.TrackTitles.size() > 100 || info.DiscIds.empty()) {
        __builtin_trap();
      }
      (void)tb::renamer::AlbumOfEntry(info, data[0] >> 1);
    }
  }
  return 0;
}

// ID3v2 reading (both the scanning and the full form) of arbitrary bytes, then the writer's
// rebuild and render of what was read, which must parse again.
#include <cstddef>
#include <cstdint>

#include "audio/tid3v2tag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tb::audio;
  TMemorySource source({data, size});
  TID3v2Tag scan;
  scan.Read(source);
  TID3v2Tag full;
  if (!full.ReadFrames(source, true) || !full.Present) {
    return 0;
  }
  full.SetTitle(scan.Title);
  full.SetComment(scan.Comment);
  full.Genre = scan.Genre;
  full.Track = scan.Track;
  if (!full.RebuildManagedFrames()) {
    return 0;
  }
  std::string tag = full.Render(full.Info.TagLength);
  if (tag.empty()) {
    return 0;
  }
  TMemorySource again({reinterpret_cast<const uint8_t*>(tag.data()), tag.size()});
  TID3v2Tag back;
  if (!back.Read(again)) {
    __builtin_trap();  // what the writer produces must read back
  }
  return 0;
}

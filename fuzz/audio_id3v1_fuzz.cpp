// ID3v1 reading of arbitrary file ends, and rendering what was read.
#include <cstddef>
#include <cstdint>

#include "audio/tid3v1parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tb::audio::TMemorySource source({data, size});
  tb::audio::TID3v1Parser parser;
  if (parser.Read(source) && parser.HasContent()) {
    std::string block = parser.Render();
    if (block.size() != 128) {
      __builtin_trap();
    }
  }
  return 0;
}

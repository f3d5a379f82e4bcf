// MPEG frame search and VBR header reading on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "audio/mpegaudio.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tb::audio::TMemorySource source({data, size});
  tb::audio::TAudioInfo info;
  tb::audio::TMpegFrame frame;
  tb::audio::AnalyzeMpeg(source, info, &frame);
  return 0;
}

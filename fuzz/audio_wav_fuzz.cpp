// The RIFF wave walk on arbitrary bytes.
#include <cstddef>
#include <cstdint>

#include "audio/fileinfo.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tb::audio::TMemorySource source({data, size});
  tb::audio::TAudioInfo info;
  tb::audio::AnalyzeWave(source, info);
  return 0;
}

// The serial readers on arbitrary bytes: boot sectors, ISO 9660 and UDF descriptors.
#include <cstddef>
#include <cstdint>

#include "platform/serials.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tb::TMemoryByteSource src(std::span<const uint8_t>(data, size));
  (void)tb::ReadMediumFacts(src);
  (void)tb::ReadMediumFacts(src, 0);
  return 0;
}

/*
 * Appends values to a byte string through calls that can be chained. Wider integers are split low
 * half first until U8 stores single bytes, so the result does not depend on the byte order of the
 * host.
 */
#pragma once
// Little-endian byte building for catalog and playlist fixtures.

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace tb::testing {

struct TBytes {
  std::string B;
  TBytes& U8(uint8_t v) {
    B.push_back(static_cast<char>(v));
    return *this;
  }
  TBytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  TBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  TBytes& U64(uint64_t v) { return U32(static_cast<uint32_t>(v)).U32(v >> 32); }
  TBytes& F64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, 8);
    return U64(v);
  }
  // Adds neither a length nor a terminator; the fixture has to write those itself.
  TBytes& S(std::string_view s) {
    B.append(s);
    return *this;
  }
  TBytes& Zero(size_t n) {
    B.append(n, '\0');
    return *this;
  }
};

}  // namespace tb::testing

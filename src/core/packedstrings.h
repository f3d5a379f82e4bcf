#pragma once
// N short strings in one pooled block: N lengths (one byte each below 254, else the byte
// 254 and two bytes little-endian), then the bytes of all N. Empty strings cost one byte,
// all strings empty costs no block at all. Used for the texts of catalog records, where a
// million files must not mean nine million string objects.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "core/tpool.h"
#include "platform/text.h"

namespace tb {

enum TStrField : uint8_t {
  kTitle,
  kArtist,
  kAlbum,
  kYear,
  kGenreText,
  kComment,
  kUserField,
  kFileName,
  kItemStrCount
};

template <size_t N>
class TPackedStrings {
 public:
  TPackedStrings() = default;
  ~TPackedStrings() { Release(); }
  TPackedStrings(const TPackedStrings&) = delete;
  TPackedStrings& operator=(const TPackedStrings&) = delete;

  std::string_view Get(size_t i) const {
    if (!m_block) {
      return {};
    }
    size_t len[N];
    const char* bytes = Decode(len);
    size_t off = 0;
    for (size_t k = 0; k < i; ++k) {
      off += len[k];
    }
    return std::string_view(bytes + off, len[i]);
  }

  // Stores s (cut to maxBytes at a character boundary) as string i.
  void Set(size_t i, std::string_view s, size_t maxBytes) {
    std::string_view all[N];
    size_t len[N] = {};
    const char* bytes = m_block ? Decode(len) : nullptr;
    size_t off = 0;
    for (size_t k = 0; k < N; ++k) {
      all[k] = bytes ? std::string_view(bytes + off, len[k]) : std::string_view();
      off += len[k];
    }
    std::string_view cut = text::CutAtCharBoundary(s, maxBytes);
    if (cut == all[i]) {
      return;
    }
    all[i] = cut;
    SetAll(all, maxBytes);
  }

  // Stores all N strings at once; each cut to maxBytes (65535 at most). The strings may
  // point into the current block.
  void SetAll(const std::string_view (&all)[N], size_t maxBytes = 65535) {
    std::string_view cut[N];
    size_t head = 0, total = 0;
    for (size_t k = 0; k < N; ++k) {
      cut[k] = all[k].size() > maxBytes ? text::CutAtCharBoundary(all[k], maxBytes) : all[k];
      if (cut[k].size() > 65535) {
        cut[k] = text::CutAtCharBoundary(cut[k], 65535);
      }
      head += cut[k].size() < kLong ? 1 : 3;
      total += cut[k].size();
    }
    char* block = nullptr;
    if (total > 0) {
      block = static_cast<char*>(pool::Allocate(head + total, 1));
      char* h = block;
      char* p = block + head;
      for (size_t k = 0; k < N; ++k) {
        size_t n = cut[k].size();
        if (n < kLong) {
          *h++ = static_cast<char>(n);
        } else {
          *h++ = static_cast<char>(kLong);
          *h++ = static_cast<char>(n & 0xFF);
          *h++ = static_cast<char>(n >> 8);
        }
        if (n != 0) {
          std::memcpy(p, cut[k].data(), n);
        }
        p += n;
      }
    }
    Release();
    m_block = block;
  }

  // Bytes held by the strings themselves (for the memory benchmark).
  size_t ByteSize() const {
    if (!m_block) {
      return 0;
    }
    size_t len[N];
    Decode(len);
    size_t total = 0;
    for (size_t k = 0; k < N; ++k) {
      total += len[k];
    }
    return total;
  }

 private:
  static constexpr size_t kLong = 254;

  // Fills the N lengths; returns where the bytes start.
  const char* Decode(size_t (&len)[N]) const {
    const auto* h = reinterpret_cast<const uint8_t*>(m_block);
    for (size_t k = 0; k < N; ++k) {
      if (*h < kLong) {
        len[k] = *h++;
      } else {
        len[k] = static_cast<size_t>(h[1]) | (static_cast<size_t>(h[2]) << 8);
        h += 3;
      }
    }
    return reinterpret_cast<const char*>(h);
  }

  void Release() {
    if (m_block) {
      size_t len[N];
      const char* bytes = Decode(len);
      size_t total = static_cast<size_t>(bytes - m_block);
      for (size_t k = 0; k < N; ++k) {
        total += len[k];
      }
      pool::Free(m_block, total, 1);
      m_block = nullptr;
    }
  }

  char* m_block = nullptr;
};

}  // namespace tb

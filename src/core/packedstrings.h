#pragma once
// N short strings in one heap block: [N x uint16 length][bytes...]. Empty strings cost
// nothing, all strings empty costs no block at all. Used for the texts of catalog records,
// where a million files must not mean nine million string objects.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
  ~TPackedStrings() { std::free(m_block); }
  TPackedStrings(const TPackedStrings&) = delete;
  TPackedStrings& operator=(const TPackedStrings&) = delete;

  std::string_view Get(size_t i) const {
    if (!m_block) {
      return {};
    }
    const uint16_t* len = Lengths();
    size_t off = 0;
    for (size_t k = 0; k < i; ++k) {
      off += len[k];
    }
    return std::string_view(Bytes() + off, len[i]);
  }

  // Stores s (cut to maxBytes at a character boundary) as string i.
  void Set(size_t i, std::string_view s, size_t maxBytes) {
    std::string_view all[N];
    for (size_t k = 0; k < N; ++k) {
      all[k] = k == i ? s : Get(k);
    }
    all[i] = text::CutAtCharBoundary(s, maxBytes);
    if (all[i] == Get(i)) {
      return;
    }
    SetAll(all, maxBytes);
  }

  // Stores all N strings at once; each cut to maxBytes (65535 at most).
  void SetAll(const std::string_view (&all)[N], size_t maxBytes = 65535) {
    std::string_view cut[N];
    size_t total = 0;
    for (size_t k = 0; k < N; ++k) {
      cut[k] = all[k].size() > maxBytes ? text::CutAtCharBoundary(all[k], maxBytes) : all[k];
      if (cut[k].size() > 65535) {
        cut[k] = text::CutAtCharBoundary(cut[k], 65535);
      }
      total += cut[k].size();
    }
    char* block = nullptr;
    if (total > 0) {
      block = static_cast<char*>(std::malloc(N * sizeof(uint16_t) + total));
      auto* len = reinterpret_cast<uint16_t*>(block);
      char* p = block + N * sizeof(uint16_t);
      for (size_t k = 0; k < N; ++k) {
        len[k] = static_cast<uint16_t>(cut[k].size());
        if (!cut[k].empty()) {
          std::memcpy(p, cut[k].data(), cut[k].size());
        }
        p += cut[k].size();
      }
    }
    std::free(m_block);
    m_block = block;
  }

  // Bytes held by the strings themselves (for the memory benchmark).
  size_t ByteSize() const {
    size_t total = 0;
    for (size_t k = 0; k < N; ++k) {
      total += Get(k).size();
    }
    return total;
  }

 private:
  const uint16_t* Lengths() const { return reinterpret_cast<const uint16_t*>(m_block); }
  const char* Bytes() const { return m_block + N * sizeof(uint16_t); }
  char* m_block = nullptr;
};

}  // namespace tb

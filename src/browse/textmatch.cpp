#include "browse/textmatch.h"

#include <array>
#include <cstring>

#include "platform/text.h"

namespace tb::browse {
namespace {

constexpr uint64_t kLow = 0x0101010101010101ULL;
constexpr uint64_t kHigh = 0x8080808080808080ULL;

// Byte maps: identity or ASCII upper-casing, each with or without "_" read as " ".
constexpr std::array<uint8_t, 256> MakeMap(bool fold, bool underscore) {
  std::array<uint8_t, 256> m{};
  for (int i = 0; i < 256; ++i) {
    uint8_t c = static_cast<uint8_t>(i);
    if (fold && c >= 'a' && c <= 'z') {
      c = static_cast<uint8_t>(c - 32);
    }
    if (underscore && c == '_') {
      c = ' ';
    }
    m[i] = c;
  }
  return m;
}
constexpr std::array<std::array<uint8_t, 256>, 4> kMaps = {
    MakeMap(false, false), MakeMap(false, true), MakeMap(true, false), MakeMap(true, true)};

constexpr std::array<bool, 256> MakeSeparators() {
  std::array<bool, 256> s{};
  for (char c : std::string_view(" #()-<>[]_")) {
    s[static_cast<uint8_t>(c)] = true;
  }
  return s;
}
constexpr std::array<bool, 256> kSeparators = MakeSeparators();

inline uint64_t Load8(const uint8_t* p) {
  uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// First position >= from holding a or b, or n.
size_t FindEither(const uint8_t* p, size_t n, size_t from, uint8_t a, uint8_t b) {
  const uint64_t ka = kLow * a;
  const uint64_t kb = kLow * b;
  size_t i = from;
  for (; i + 8 <= n; i += 8) {
    const uint64_t w = Load8(p + i);
    const uint64_t x = w ^ ka;
    const uint64_t y = w ^ kb;
    const uint64_t t = ((x - kLow) & ~x & kHigh) | ((y - kLow) & ~y & kHigh);
    if (t) {
      return i + static_cast<size_t>(__builtin_ctzll(t) >> 3);
    }
  }
  for (; i < n; ++i) {
    if (p[i] == a || p[i] == b) {
      return i;
    }
  }
  return n;
}

size_t FindOne(const uint8_t* p, size_t n, size_t from, uint8_t a) {
  const void* hit = std::memchr(p + from, a, n - from);
  return hit ? static_cast<size_t>(static_cast<const uint8_t*>(hit) - p) : n;
}

// Whether the fast paths hold in this locale: ASCII upper-cases to plain A-Z (not in
// Turkish: i -> İ), and upper-casing drops no character next to a Latin letter (Lithuanian
// drops the dot above after i).
bool FastPathsHold() {
  static const bool hold = [] {
    std::string all;
    for (int c = 1; c < 128; ++c) {
      all += static_cast<char>(c);
    }
    std::string expect = all;
    for (char& c : expect) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 32);
      }
    }
    return text::UpperCase(all) == expect && text::UpperCase(
                                                 "i\xCC\x87"
                                                 "a\xCC\x81") ==
                                                 "I\xCC\x87"
                                                 "A\xCC\x81";
  }();
  return hold;
}

// The characters other than ASCII whose upper case has ASCII in it, with that upper case.
struct TToAscii {
  const char* From;
  const char* To;
};
constexpr TToAscii kToAscii[] = {
    {"\xC3\x9F", "SS"},
    {"\xC4\xB1", "I"},
    {"\xC5\x89",
     "\xCA\xBC"
     "N"},
    {"\xC5\xBF", "S"},
    {"\xC7\xB0", "J\xCC\x8C"},
    {"\xE1\xBA\x96", "H\xCC\xB1"},
    {"\xE1\xBA\x97", "T\xCC\x88"},
    {"\xE1\xBA\x98", "W\xCC\x8A"},
    {"\xE1\xBA\x99", "Y\xCC\x8A"},
    {"\xE1\xBA\x9A", "A\xCA\xBE"},
    {"\xEF\xAC\x80", "FF"},
    {"\xEF\xAC\x81", "FI"},
    {"\xEF\xAC\x82", "FL"},
    {"\xEF\xAC\x83", "FFI"},
    {"\xEF\xAC\x84", "FFL"},
    {"\xEF\xAC\x85", "ST"},
    {"\xEF\xAC\x86", "ST"},
};

const TToAscii* ToAsciiAt(std::string_view s, size_t i) {
  const uint8_t c = static_cast<uint8_t>(s[i]);
  if (c != 0xC3 && c != 0xC4 && c != 0xC5 && c != 0xC7 && c != 0xE1 && c != 0xEF) {
    return nullptr;
  }
  for (const auto& e : kToAscii) {
    if (s.substr(i).starts_with(e.From)) {
      return &e;
    }
  }
  return nullptr;
}

bool AllAscii(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  uint64_t acc = 0;
  for (; i + 8 <= n; i += 8) {
    acc |= Load8(p + i);
  }
  for (; i < n; ++i) {
    acc |= p[i];
  }
  return (acc & kHigh) == 0;
}

}  // namespace

bool MayUpperCaseToAscii(std::string_view s) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const size_t n = s.size();
  size_t i = 0;
  while (i < n) {
    if (i + 8 <= n && (Load8(p + i) & kHigh) == 0) {
      i += 8;  // eight ASCII bytes
      continue;
    }
    if (p[i] >= 0xC3 && ToAsciiAt(s, i)) {
      return true;
    }
    ++i;
  }
  return false;
}

std::string AsciiProjection(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (size_t i = 0; i < s.size();) {
    const uint8_t c = p[i];
    if (c < 0x80) {
      out += static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
      ++i;
    } else if (const TToAscii* e = c >= 0xC3 ? ToAsciiAt(s, i) : nullptr) {
      out += e->To;
      i += std::strlen(e->From);
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

bool IsWordSeparator(char c) {
  return kSeparators[static_cast<uint8_t>(c)];
}

bool TMatchText::IsAscii() {
  if (!(m_state & 1)) {
    m_state = static_cast<uint8_t>(m_state | (AllAscii(m_raw) ? 3 : 1));
  }
  return m_state & 2;
}

std::string_view TMatchText::Projection() {
  if (!(m_state & 8)) {
    m_projection = AsciiProjection(m_raw);
    m_state |= 8;
  }
  return m_projection;
}

std::string_view TMatchText::Upper() {
  if (!(m_state & 4)) {
    m_upper = text::UpperCase(m_raw);
    m_state |= 4;
  }
  return m_upper;
}

bool FindBytes(std::string_view text, std::string_view pattern, bool foldAscii, TMatchMode mode) {
  const size_t m = pattern.size();
  const size_t n = text.size();
  if (m == 0 || m > n) {
    return false;
  }
  const auto& map = kMaps[(foldAscii ? 2 : 0) + (mode.UnderscoreIsBlank ? 1 : 0)];
  const auto* t = reinterpret_cast<const uint8_t*>(text.data());
  const auto* pat = reinterpret_cast<const uint8_t*>(pattern.data());
  const uint8_t p0 = pat[0];

  // The text bytes that read as p0: p0 itself (unless the map moves it away) and the
  // bytes the map turns into p0.
  uint8_t cand[2];
  int candCount = 0;
  if (map[p0] == p0) {
    cand[candCount++] = p0;
  }
  if (foldAscii && p0 >= 'A' && p0 <= 'Z') {
    cand[candCount++] = static_cast<uint8_t>(p0 + 32);
  } else if (mode.UnderscoreIsBlank && p0 == ' ') {
    cand[candCount++] = '_';
  }
  if (candCount == 0) {
    return false;
  }

  const size_t last = n - m;  // last possible start
  size_t i = 0;
  while (i <= last) {
    i = candCount == 1 ? FindOne(t, last + 1, i, cand[0])
                       : FindEither(t, last + 1, i, cand[0], cand[1]);
    if (i > last) {
      return false;
    }
    size_t j = 1;
    while (j < m && map[t[i + j]] == pat[j]) {
      ++j;
    }
    if (j == m) {
      if (!mode.WholeWord) {
        return true;
      }
      const bool before = i == 0 || kSeparators[t[i - 1]];
      const bool after = i + m == n || kSeparators[t[i + m]];
      if (before && after) {
        return true;
      }
    }
    ++i;
  }
  return false;
}

TTextMatcher::TTextMatcher(std::string pattern, bool caseSensitive)
    : m_pattern(std::move(pattern)),
      m_caseSensitive(caseSensitive),
      m_patternAscii(AllAscii(m_pattern)) {}

bool TTextMatcher::FoundIn(TMatchText& text, TMatchMode mode) const {
  if (m_pattern.empty()) {
    return false;
  }
  if (m_caseSensitive) {
    return FindBytes(text.Raw(), m_pattern, false, mode);
  }
  if (FastPathsHold()) {
    // ASCII bytes of the text upper-case to themselves folded, whatever surrounds them, and
    // other characters to other characters except for a few (ß becomes SS, ﬁ becomes FI).
    // So for an ASCII pattern the raw text, folded, answers unless it holds one of those;
    // then the text with just those few upper-cased answers.
    if (m_patternAscii) {
      if (FindBytes(text.Raw(), m_pattern, true, mode)) {
        return true;
      }
      if (!MayUpperCaseToAscii(text.Raw())) {
        return false;  // ASCII, or nothing that upper-cases to ASCII
      }
      return FindBytes(text.Projection(), m_pattern, false, mode);
    }
    if (text.IsAscii()) {
      return false;
    }
  }
  return FindBytes(text.Upper(), m_pattern, false, mode);
}

std::string PreparePattern(std::string_view text, bool caseSensitive) {
  return caseSensitive ? std::string(text) : text::UpperCase(text);
}

}  // namespace tb::browse

/*
 * Moves tag text between UTF-8 and the encodings tags are stored in, and cuts or parses it.
 * NextCodePoint is the one decoder behind FitsLatin1 and ToLatin1, so both treat damaged UTF-8
 * alike: a bad byte counts as a character outside Latin-1. DecodeCodePage and EncodeCodePage
 * handle ISO-8859-1 here with plain bit operations and hand other code pages to the platform's
 * text functions.
 */
#include "audio/tagtext.h"

#include <cstring>

#include "platform/text.h"

namespace tb::audio {

namespace {

// Next code point of a UTF-8 text; invalid bytes come out one by one as U+FFFD.
char32_t NextCodePoint(std::string_view s, size_t& i) {
  auto c = static_cast<unsigned char>(s[i]);
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The lead byte keeps its low bits: mask 0x1F for two bytes, 0x0F for three, 0x07 for four. C3
  // A9 gives 3, then 3 << 6 | 0x29 = 0xE9.
  char32_t cp = len == 1 ? c : c & (0x7F >> len);
  for (size_t k = 1; k < len; ++k) {
    auto d = static_cast<unsigned char>(s[i + k]);
    if ((d & 0xC0) != 0x80) {
      // Steps over the lead byte alone, so a good character right after a broken sequence is still
      // decoded.
      ++i;
      return 0xFFFD;
    }
    cp = cp << 6 | (d & 0x3F);
  }
  i += len;
  return cp;
}

}  // namespace

std::string_view TrimRight(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= 32) {
    s.remove_suffix(1);
  }
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimRight(s);
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= 32) {
    s.remove_prefix(1);
  }
  return s;
}

std::string_view FirstChars(std::string_view utf8, size_t count) {
  size_t i = 0;
  while (count > 0 && i < utf8.size()) {
    ++i;
    while (i < utf8.size() && (static_cast<unsigned char>(utf8[i]) & 0xC0) == 0x80) {
      ++i;
    }
    --count;
  }
  return utf8.substr(0, i);
}

std::optional<int64_t> ParseInteger(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Ten digits at most, leading zeros included, keep v far below the int64 limit before the range
  // check.
  if (s.empty() || s.size() > 10) {
    return std::nullopt;
  }
  int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') {
      return std::nullopt;
    }
    v = v * 10 + (c - '0');
  }
  if (v > 2147483647) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

bool IsLatin1(std::string_view cp) {
  return cp.empty() || cp == "ISO-8859-1" || cp == "iso-8859-1" || cp == "latin1" ||
         cp == "ISO_8859-1";
}

std::string DecodeCodePage(std::string_view bytes, std::string_view codePage) {
  bool ascii = true;
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (ascii) {
    return std::string(bytes);
  }
  if (!IsLatin1(codePage)) {
    return text::FromCodePage(bytes, codePage);
  }
  std::string out;
  out.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    auto c = static_cast<unsigned char>(ch);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // 0xE9 becomes C3 A9: its top two bits go into the first byte, the low six into the second.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

bool FitsLatin1(std::string_view utf8) {
  for (size_t i = 0; i < utf8.size();) {
    if (NextCodePoint(utf8, i) > 0xFF) {
      return false;
    }
  }
  return true;
}

std::string ToLatin1(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (size_t i = 0; i < utf8.size();) {
    char32_t cp = NextCodePoint(utf8, i);
    out += cp > 0xFF ? '?' : static_cast<char>(cp);
  }
  return out;
}

std::string EncodeCodePage(std::string_view utf8, std::string_view codePage) {
  if (IsLatin1(codePage)) {
    return ToLatin1(utf8);
  }
  return text::ToCodePage(utf8, codePage);
}

}  // namespace tb::audio

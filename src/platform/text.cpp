/*
 * Turns text between UTF-8 and UTF-16 or code-page bytes, and maps, compares, checks, splits and
 * cuts it, mostly by handing it to ICU. Conversions go through UTF-16 as the middle form, so the
 * two internal UTF-16 helpers serve nearly all of them. Two kinds of ICU state outlive a call: one
 * set of case and collation objects built on first use, and one cached converter per thread. A
 * function that changes a setting on that converter must allow for the next user on the same
 * thread. ICU failures surface as unchanged input, an empty string, false or plain byte order, not
 * as exceptions.
 */
#include "platform/text.h"

#include <cstring>
#include <memory>
#include <unicode/ucasemap.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>

namespace tb::text {
namespace {

// ICU objects used read-only after creation, so one instance serves every thread.
struct TIcu {
  UCaseMap* CaseMap = nullptr;
  UCollator* Collator = nullptr;        // tertiary strength: case matters
  UCollator* CollatorNoCase = nullptr;  // secondary strength: case ignored

  // Each open falls back to the root locale "" when the user's locale fails. A pointer can still
  // end up null, which is why the users of these objects test for it. The error code is reset
  // before every attempt because ICU functions do nothing when they are handed a code that already
  // signals failure.
  TIcu() {
    UErrorCode err = U_ZERO_ERROR;
    const char* locale = uloc_getDefault();
    CaseMap = ucasemap_open(locale, 0, &err);
    if (U_FAILURE(err)) {
      err = U_ZERO_ERROR;
      CaseMap = ucasemap_open("", 0, &err);
    }
    // The C/POSIX locale's collation is byte order; people expect dictionary order.
    const char* collLocale = std::strncmp(locale, "en_US_POSIX", 11) == 0 ? "" : locale;
    err = U_ZERO_ERROR;
    Collator = ucol_open(collLocale, &err);
    if (U_FAILURE(err)) {
      err = U_ZERO_ERROR;
      Collator = ucol_open("", &err);
    }
    err = U_ZERO_ERROR;
    CollatorNoCase = ucol_open(collLocale, &err);
    if (U_FAILURE(err)) {
      err = U_ZERO_ERROR;
      CollatorNoCase = ucol_open("", &err);
    }
    err = U_ZERO_ERROR;
    // Collators start at tertiary strength unless the locale says otherwise; lowering this one to
    // secondary drops case but keeps accents apart, so "e" equals "E" but not "é".
    if (CollatorNoCase != nullptr) {
      ucol_setStrength(CollatorNoCase, UCOL_SECONDARY);
    }
  }
};

// Built on the first call; C++ guarantees that threads arriving together wait for one
// construction. The objects are not closed at exit, as the struct has no destructor.
const TIcu& Icu() {
  static const TIcu icu;
  return icu;
}

bool IsAscii(std::string_view s) {
  for (unsigned char c : s) {
    if (c >= 0x80) {
      return false;
    }
  }
  return true;
}

using TCaseFn = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

// Returns the input unchanged when there is no case map or ICU reports a failure, so a caller
// cannot tell a failed mapping from text without case.
std::string MapCase(std::string_view utf8, TCaseFn fn) {
  const UCaseMap* map = Icu().CaseMap;
  if (map == nullptr || utf8.empty()) {
    return std::string(utf8);
  }
  std::string out(utf8.size() + 8, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = fn(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                 static_cast<int32_t>(utf8.size()), &err);
  // Mapping can lengthen text beyond the 8 spare bytes. On overflow n holds the full length
  // needed, so the second pass gets exactly n bytes; the missing room for a terminator is only a
  // warning.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(n), '\0');
    err = U_ZERO_ERROR;
    n = fn(map, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
           static_cast<int32_t>(utf8.size()), &err);
  }
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) {
    return std::string(utf8);
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

// UTF-16 never needs more units than UTF-8 has bytes (a 4-byte character becomes 2 units), so size
// + 1 leaves room for the terminator and no retry is needed. Malformed bytes become U+FFFD.
std::u16string ToU16(std::string_view utf8) {
  std::u16string out(utf8.size() + 1, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = 0;
  u_strFromUTF8WithSub(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &n,
                       utf8.data(), static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) {
    return {};
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

// One unit yields at most 3 bytes, and a surrogate pair takes 4 for its two units, so len * 3 + 1
// always suffices, terminator included.
std::string FromU16(const char16_t* s, size_t len) {
  std::string out(len * 3 + 1, '\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n = 0;
  u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n,
                     reinterpret_cast<const UChar*>(s), static_cast<int32_t>(len), 0xFFFD, nullptr,
                     &err);
  if (U_FAILURE(err)) {
    return {};
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using TConverter = std::unique_ptr<UConverter, TConverterCloser>;

// Converters are not shareable between threads; each thread keeps its last one.
UConverter* ConverterFor(std::string_view codePage) {
  // The cache owns the converter: callers must not close it, and the pointer dies when this thread
  // asks for another code page.
  thread_local std::string cachedName;
  thread_local TConverter cached;
  if (cached && cachedName == codePage) {
    // Clears leftover shift state or a partial character from the previous conversion. Callbacks
    // and substitution characters survive a reset.
    ucnv_reset(cached.get());
    return cached.get();
  }
  UErrorCode err = U_ZERO_ERROR;
  std::string name(codePage);
  UConverter* c = name.empty() ? nullptr : ucnv_open(name.c_str(), &err);
  if (c == nullptr || U_FAILURE(err)) {
    if (c != nullptr) {
      ucnv_close(c);
    }
    err = U_ZERO_ERROR;
    c = ucnv_open("windows-1252", &err);
    if (U_FAILURE(err)) {
      return nullptr;
    }
  }
  cached.reset(c);
  // Stored under the requested name even when windows-1252 was opened instead, so repeating an
  // unknown name hits the cache rather than failing to open again.
  cachedName = name;
  return c;
}

std::u16string DecodeToU16(std::string_view bytes, std::string_view codePage) {
  UConverter* c = ConverterFor(codePage);
  if (c == nullptr) {
    return {};
  }
  std::u16string out(bytes.size() * 2 + 2, u'\0');
  UErrorCode err = U_ZERO_ERROR;
  int32_t n =
      ucnv_toUChars(c, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                    bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  // On overflow n is the length required; the input is then decoded again from its first byte.
  if (err == U_BUFFER_OVERFLOW_ERROR) {
    out.assign(static_cast<size_t>(n) + 1, u'\0');
    err = U_ZERO_ERROR;
    ucnv_reset(c);
    n = ucnv_toUChars(c, reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()),
                      bytes.data(), static_cast<int32_t>(bytes.size()), &err);
  }
  if (U_FAILURE(err)) {
    return {};
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

}  // namespace

// The ASCII result is discarded for Turkish and Azerbaijani, where "i" must become "İ"; those
// locales take the ICU path even for plain ASCII.
std::string UpperCase(std::string_view utf8) {
  if (IsAscii(utf8)) {
    std::string out(utf8);
    for (char& c : out) {
      if (c >= 'a' && c <= 'z') {
        c = static_cast<char>(c - 'a' + 'A');
      }
    }
    // Turkish and similar locales map "i" differently; only take the shortcut elsewhere.
    if (std::strncmp(uloc_getDefault(), "tr", 2) != 0 &&
        std::strncmp(uloc_getDefault(), "az", 2) != 0) {
      return out;
    }
  }
  return MapCase(utf8, ucasemap_utf8ToUpper);
}

std::string LowerCase(std::string_view utf8) {
  return MapCase(utf8, ucasemap_utf8ToLower);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a == b) {
    return true;
  }
  // Two ASCII strings are compared without consulting the locale or allocating. As soon as one
  // side is not ASCII, both are mapped in full, so lengths may differ and still match: "straße"
  // and "STRASSE" both become "STRASSE".
  if (IsAscii(a) && IsAscii(b)) {
    if (a.size() != b.size()) {
      return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
      unsigned char x = static_cast<unsigned char>(a[i]);
      unsigned char y = static_cast<unsigned char>(b[i]);
      if (x >= 'a' && x <= 'z') {
        x = static_cast<unsigned char>(x - 32);
      }
      if (y >= 'a' && y <= 'z') {
        y = static_cast<unsigned char>(y - 32);
      }
      if (x != y) {
        return false;
      }
    }
    return true;
  }
  return UpperCase(a) == UpperCase(b);
}

// The result is reduced to -1, 0 or 1. Without a collator, or when ICU fails, the order is by
// bytes and ignoreCase has no effect.
int Compare(std::string_view a, std::string_view b, bool ignoreCase) {
  const UCollator* coll = ignoreCase ? Icu().CollatorNoCase : Icu().Collator;
  if (coll == nullptr) {
    int r = a.compare(b);
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
  }
  UErrorCode err = U_ZERO_ERROR;
  UCollationResult r = ucol_strcollUTF8(coll, a.data(), static_cast<int32_t>(a.size()), b.data(),
                                        static_cast<int32_t>(b.size()), &err);
  if (U_FAILURE(err)) {
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

std::string CollationKey(std::string_view utf8, bool ignoreCase) {
  std::u16string scratch;
  std::string key;
  AppendCollationKey(utf8, ignoreCase, scratch, key);
  return key;
}

// Whatever out already holds is kept and the key goes behind it; scratch is overwritten. Without a
// collator the raw bytes serve as the key, matching the byte order that Compare falls back to.
void AppendCollationKey(std::string_view utf8, bool ignoreCase, std::u16string& scratch,
                        std::string& out) {
  const UCollator* coll = ignoreCase ? Icu().CollatorNoCase : Icu().Collator;
  if (coll == nullptr) {
    out += utf8;
    return;
  }
  scratch.resize(utf8.size() + 1);
  int32_t len = 0;
  // ASCII, as most names are, widens byte by byte; the rest goes through ICU.
  size_t ascii = 0;
  while (ascii < utf8.size() && static_cast<unsigned char>(utf8[ascii]) < 0x80) {
    scratch[ascii] = static_cast<char16_t>(utf8[ascii]);
    ++ascii;
  }
  if (ascii == utf8.size()) {
    len = static_cast<int32_t>(ascii);
  } else {
    // Converts the whole string again from its start, overwriting the ASCII prefix already
    // widened.
    UErrorCode err = U_ZERO_ERROR;
    u_strFromUTF8WithSub(reinterpret_cast<UChar*>(scratch.data()),
                         static_cast<int32_t>(scratch.size()), &len, utf8.data(),
                         static_cast<int32_t>(utf8.size()), 0xFFFD, nullptr, &err);
    if (U_FAILURE(err)) {
      len = 0;
    }
  }
  const auto* u = reinterpret_cast<const UChar*>(scratch.data());
  const size_t at = out.size();
  // A first guess at the key size: 10 units give 56 bytes.
  size_t room = static_cast<size_t>(len) * 4 + 16;
  out.resize(at + room);
  int32_t n = ucol_getSortKey(coll, u, len, reinterpret_cast<uint8_t*>(out.data() + at),
                              static_cast<int32_t>(room));
  // ucol_getSortKey returns the size needed, terminator included, even when the buffer was too
  // small. The destination is computed anew from out.data() + at because resizing may move the
  // buffer.
  if (n > static_cast<int32_t>(room)) {
    room = static_cast<size_t>(n);
    out.resize(at + room);
    n = ucol_getSortKey(coll, u, len, reinterpret_cast<uint8_t*>(out.data() + at),
                        static_cast<int32_t>(room));
  }
  // The key ends with a NUL terminator that memcmp order does not need.
  out.resize(n > 0 ? at + static_cast<size_t>(n) - 1 : at);
}

// Accepts empty input. Rejects stray continuation bytes, truncated sequences, overlong forms,
// surrogates and values above U+10FFFF.
bool IsValidUtf8(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t n = bytes.size();
  size_t i = 0;
  while (i < n) {
    // Eight ASCII bytes at a time: most catalog text is ASCII.
    while (n - i >= 8) {
      // memcpy allows loading from an unaligned position. The mask tests the top bit of all eight
      // bytes at once, so byte order does not matter.
      uint64_t w;
      std::memcpy(&w, p + i, 8);
      if ((w & 0x8080808080808080ull) != 0) {
        break;
      }
      i += 8;
    }
    if (i >= n) {
      break;
    }
    unsigned char c = p[i];
    if (c < 0x80) {
      ++i;
      continue;
    }
    size_t len = 0;
    uint32_t cp = 0;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII characters.
    if (c >= 0xC2 && c <= 0xDF) {
      len = 2;
      cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
      len = 3;
      cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      len = 4;
      cp = c & 0x07;
    } else {
      return false;
    }
    // Must come before the continuation bytes are read, or a sequence cut off at the end would
    // read past the buffer.
    if (n - i < len) {
      return false;
    }
    for (size_t k = 1; k < len; ++k) {
      unsigned char d = p[i + k];
      if ((d & 0xC0) != 0x80) {
        return false;
      }
      // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC, the euro sign.
      cp = (cp << 6) | (d & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 AF decodes to 0x2F, which is overlong,
    // and ED A0 80 to the surrogate 0xD800.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
      return false;
    }
    i += len;
  }
  return true;
}

std::string FromCodePage(std::string_view bytes, std::string_view codePage) {
  if (bytes.empty()) {
    return {};
  }
  std::u16string u = DecodeToU16(bytes, codePage);
  return FromU16(u.data(), u.size());
}

std::string ToCodePage(std::string_view utf8, std::string_view codePage) {
  if (utf8.empty()) {
    return {};
  }
  UConverter* c = ConverterFor(codePage);
  if (c == nullptr) {
    return {};
  }
  UErrorCode err = U_ZERO_ERROR;
  // A failure here is ignored, and the converter then keeps its own substitution character. The
  // setting stays on the cached converter after the call.
  ucnv_setSubstChars(c, "?", 1, &err);
  err = U_ZERO_ERROR;
  std::u16string u = ToU16(utf8);
  std::string out(u.size() * 4 + 4, '\0');
  int32_t n = ucnv_fromUChars(c, out.data(), static_cast<int32_t>(out.size()),
                              reinterpret_cast<const UChar*>(u.data()),
                              static_cast<int32_t>(u.size()), &err);
  // There is no second pass as in MapCase: any failure, an overflow included, gives an empty
  // string.
  if (U_FAILURE(err) && err != U_STRING_NOT_TERMINATED_WARNING) {
    return {};
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

bool FitsCodePage(std::string_view utf8, std::string_view codePage) {
  if (utf8.empty()) {
    return true;
  }
  UConverter* c = ConverterFor(codePage);
  if (c == nullptr) {
    return false;
  }
  UErrorCode err = U_ZERO_ERROR;
  UConverterFromUCallback oldCb = nullptr;
  const void* oldCtx = nullptr;
  // With the stop callback, a character the code page lacks makes the conversion fail instead of
  // being substituted, and that failure is the answer sought. The old callback is saved for
  // restoring.
  ucnv_setFromUCallBack(c, UCNV_FROM_U_CALLBACK_STOP, nullptr, &oldCb, &oldCtx, &err);
  err = U_ZERO_ERROR;
  std::u16string u = ToU16(utf8);
  std::string out(u.size() * 4 + 4, '\0');
  ucnv_fromUChars(c, out.data(), static_cast<int32_t>(out.size()),
                  reinterpret_cast<const UChar*>(u.data()), static_cast<int32_t>(u.size()), &err);
  bool ok = !U_FAILURE(err) || err == U_STRING_NOT_TERMINATED_WARNING;
  UErrorCode err2 = U_ZERO_ERROR;
  // The converter stays cached for this thread, so without restoring the callback a later
  // ToCodePage would fail where it should write "?".
  ucnv_setFromUCallBack(c, oldCb, oldCtx, nullptr, nullptr, &err2);
  ucnv_reset(c);
  // A character that ICU replaced by U+FFFD when reading utf8 was not a character at all.
  return ok && IsValidUtf8(utf8);
}

// Validity decides, not intent: the bytes C3 A9 are kept as "é" even if they were meant as two
// windows-1252 characters.
std::string Utf8OrLegacy(std::string_view bytes, std::string_view codePage) {
  if (IsValidUtf8(bytes)) {
    return std::string(bytes);
  }
  return FromCodePage(bytes, codePage);
}

std::string FromUtf16(std::string_view bytes, bool bigEndian) {
  // An odd last byte is dropped: 5 bytes give 2 units.
  size_t units = bytes.size() / 2;
  std::u16string u(units, u'\0');
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  for (size_t i = 0; i < units; ++i) {
    unsigned hi = bigEndian ? p[2 * i] : p[2 * i + 1];
    unsigned lo = bigEndian ? p[2 * i + 1] : p[2 * i];
    u[i] = static_cast<char16_t>((hi << 8) | lo);
  }
  return FromU16(u.data(), u.size());
}

// Writes no byte order mark. The euro sign, 0x20AC, becomes AC 20 in little endian and 20 AC in
// big endian.
std::string ToUtf16(std::string_view utf8, bool bigEndian) {
  std::u16string u = ToU16(utf8);
  std::string out(u.size() * 2, '\0');
  for (size_t i = 0; i < u.size(); ++i) {
    auto hi = static_cast<char>(u[i] >> 8);
    auto lo = static_cast<char>(u[i] & 0xFF);
    out[2 * i] = bigEndian ? hi : lo;
    out[2 * i + 1] = bigEndian ? lo : hi;
  }
  return out;
}

// The views point into text, so its buffer must outlive them. Empty lines are kept: "a\r\n\nb"
// gives "a", "" and "b".
std::vector<std::string_view> SplitLines(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      // Skips the LF of a CR LF pair, which would otherwise count as a further, empty line.
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
      start = i + 1;
    }
  }
  if (start < text.size()) {
    lines.push_back(text.substr(start));
  }
  return lines;
}

// Returns a view into the argument. With "aé" (61 C3 A9) and maxBytes 2, the byte at index 2 is a
// continuation byte, so the cut moves back to 1 and leaves "a". Reading utf8[n] stays in bounds
// because the string is longer than maxBytes here. Three steps suffice, as a UTF-8 character has
// at most three continuation bytes.
std::string_view CutAtCharBoundary(std::string_view utf8, size_t maxBytes) {
  if (utf8.size() <= maxBytes) {
    return utf8;
  }
  size_t n = maxBytes;
  // Step back over continuation bytes to the start of the character that would be cut.
  for (int k = 0; k < 3 && n > 0 && (static_cast<unsigned char>(utf8[n]) & 0xC0) == 0x80; ++k) {
    --n;
  }
  return utf8.substr(0, n);
}

}  // namespace tb::text

#pragma once
// Small text helpers shared by the tag codecs: trimming, character cuts, number parsing and
// the conversions between UTF-8 and the encodings tags use.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tb::audio {

// Removes characters with codes <= 32 at the end (TrimRight) or at both ends (Trim).
std::string_view TrimRight(std::string_view s);
std::string_view Trim(std::string_view s);
// The first `count` characters of a UTF-8 text.
std::string_view FirstChars(std::string_view utf8, size_t count);
// A decimal integer with an optional sign, nothing else; none when it does not fit 32 bits.
std::optional<int64_t> ParseInteger(std::string_view s);

bool IsLatin1(std::string_view codePage);
// Bytes of a single-byte code page to UTF-8 (ISO-8859-1 done here, others through ICU).
std::string DecodeCodePage(std::string_view bytes, std::string_view codePage);
// UTF-8 to the code page; characters it cannot hold become "?".
std::string EncodeCodePage(std::string_view utf8, std::string_view codePage);
// Whether every character of the UTF-8 text is in ISO-8859-1.
bool FitsLatin1(std::string_view utf8);
// UTF-8 to ISO-8859-1 bytes (characters outside become "?").
std::string ToLatin1(std::string_view utf8);

}  // namespace tb::audio

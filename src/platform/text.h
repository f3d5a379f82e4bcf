#pragma once
// Text services over ICU: case mapping and comparison in the user's locale, collation,
// and the conversions between UTF-8 and the legacy encodings found in old files and tags.
// Every string inside the program is UTF-8.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tb::text {

// Upper-cased in the system locale (full Unicode case mapping).
std::string UpperCase(std::string_view utf8);
std::string LowerCase(std::string_view utf8);

// Equal when both are upper-cased alike (the Windows "ignoring letter case" of names).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// The user locale's collation: <0, 0, >0. With ignoreCase, letters differing only in case
// compare equal.
int Compare(std::string_view a, std::string_view b, bool ignoreCase);

// A byte string whose memcmp order is Compare's order (for sorting big lists).
std::string CollationKey(std::string_view utf8, bool ignoreCase);
// The same key appended to out; scratch is reused from call to call, so that many keys
// cost no allocation each.
void AppendCollationKey(std::string_view utf8, bool ignoreCase, std::u16string& scratch,
                        std::string& out);

bool IsValidUtf8(std::string_view bytes);

// Bytes in a legacy code page ("windows-1252", "ISO-8859-1", "windows-1251", ...) to UTF-8.
// Unknown code pages fall back to windows-1252.
std::string FromCodePage(std::string_view bytes, std::string_view codePage);
// UTF-8 to a code page; characters it cannot hold become "?".
std::string ToCodePage(std::string_view utf8, std::string_view codePage);
// Whether every character of utf8 exists in the code page.
bool FitsCodePage(std::string_view utf8, std::string_view codePage);

// The string as UTF-8: itself when it is valid UTF-8, else decoded from codePage.
std::string Utf8OrLegacy(std::string_view bytes, std::string_view codePage);

// UTF-16 (little or big endian, no BOM handling) to UTF-8; unpaired surrogates become U+FFFD.
std::string FromUtf16(std::string_view bytes, bool bigEndian);
// UTF-8 to UTF-16 code units as bytes.
std::string ToUtf16(std::string_view utf8, bool bigEndian);

// The lines of a text file: CR LF, LF or a lone CR end a line, a final line end starts no
// other line, and a leading UTF-8 byte order mark is skipped.
std::vector<std::string_view> SplitLines(std::string_view text);

// Cuts utf8 to at most maxBytes bytes, never inside a character.
std::string_view CutAtCharBoundary(std::string_view utf8, size_t maxBytes);

}  // namespace tb::text

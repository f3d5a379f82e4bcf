#pragma once
// Substring tests shared by the search and the quick filter: a pattern searched in catalog
// texts, case-insensitively by upper-casing in the user locale (ICU) or byte for byte.
// Pure ASCII texts take a fast path that never upper-cases into a copy; texts with other
// characters are upper-cased once per TMatchText and reused for every pattern.

#include <cstdint>
#include <string>
#include <string_view>

namespace tb::browse {

// One text under test. Keeps its upper-cased form once it was needed.
class TMatchText {
 public:
  TMatchText() = default;
  explicit TMatchText(std::string_view raw) : m_raw(raw) {}
  std::string_view Raw() const { return m_raw; }
  bool IsAscii();
  std::string_view Upper();
  std::string_view Projection();  // AsciiProjection of the text

 private:
  std::string_view m_raw;
  uint8_t m_state = 0;  // bit 0: ascii known, bit 1: ascii, bit 2: upper made, 3: projection
  std::string m_upper;
  std::string m_projection;
};

struct TMatchMode {
  bool UnderscoreIsBlank = false;  // "_" of the text reads as " "
  bool WholeWord = false;          // the occurrence must stand between word separators
};

// Whether the text holds a character other than ASCII whose upper case has ASCII in it
// (ß, ſ, ı, ŉ, ǰ, ẖ to ẚ, the ligatures ﬀ to ﬆ).
bool MayUpperCaseToAscii(std::string_view text);
// The text with ASCII upper-cased and those characters replaced by their upper case; every
// other character kept as it is. Its ASCII bytes are those of the upper-cased text.
std::string AsciiProjection(std::string_view text);

// The word separators of whole-word matching: blank # ( ) - < > [ ] _
bool IsWordSeparator(char c);

// A pattern, given as it is searched for: already upper-cased by the user locale unless the
// matcher is case-sensitive (see PreparePattern).
class TTextMatcher {
 public:
  TTextMatcher() = default;
  TTextMatcher(std::string pattern, bool caseSensitive);
  const std::string& Pattern() const { return m_pattern; }

  // Whether the pattern occurs in the text; an empty pattern never does.
  bool FoundIn(TMatchText& text, TMatchMode mode) const;

 private:
  std::string m_pattern;
  bool m_caseSensitive = false;
  bool m_patternAscii = true;
};

// The pattern form of a user's text: upper-cased by the user locale unless case-sensitive.
std::string PreparePattern(std::string_view text, bool caseSensitive);

// Plain substring search over bytes with "_" optionally read as " " and an optional
// whole-word condition; exposed for the benchmarks' floor and for tests.
bool FindBytes(std::string_view text, std::string_view pattern, bool foldAscii, TMatchMode mode);

}  // namespace tb::browse

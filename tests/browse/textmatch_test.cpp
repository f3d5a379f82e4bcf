/*
 * Checks text search at two levels. FindBytes works on bytes with optional case folding,
 * underscore and whole-word rules, and a table of cases pins it down. TTextMatcher searches typed
 * text by upper-casing, where one character may become several, as ß becomes SS. The later tests
 * compare its shortcuts with the full method: one goes through all of Unicode, the other
 * upper-cases the whole text and passes it to FindBytes.
 */
#include "browse/textmatch.h"

#include <algorithm>

#include <gtest/gtest.h>

#include "platform/text.h"

namespace tb::browse {
namespace {

struct TFindCase {
  const char* Text;
  const char* Pattern;
  // Ignores the case of the text. The pattern is already in upper case in each row that sets this.
  bool Fold;
  // Reads "_" in the text as a space: "a_b" then contains "A B" but no longer "A_B".
  bool Underscore;
  // Wants a separator or the end of the text on both sides of the match. In "zz_end" the match for
  // "Z END" starts after another z and fails; in "z z_end" it starts after a space and counts.
  bool WholeWord;
  bool Expect;
};

TEST(FindBytes, Table) {
  const TFindCase cases[] = {
      {"Cat Power", "CAT", true, false, false, true},
      {"Cat Power", "CAT", false, false, false, false},
      {"cats", "CAT", true, false, true, false},
      {"bobcat", "CAT", true, false, true, false},
      {"cat", "CAT", true, false, true, true},
      {"a (cat) b", "CAT", true, false, true, true},
      {"[cat]", "CAT", true, false, true, true},
      {"x#cat-y", "CAT", true, false, true, true},
      {"<cat>", "CAT", true, false, true, true},
      {"cat.mp3", "CAT", true, false, true, false},  // "." is no separator
      {"Cat_Power.mp3", "CAT", true, true, true, true},
      {"Cat_Power.mp3", "CAT", true, false, true, true},  // "_" separates anyway
      {"a_b", "A B", true, true, false, true},
      {"a_b", "A B", true, false, false, false},
      {"a_b", "A_B", true, true, false, false},          // the text's "_" is gone
      {"cats and cat", "CAT", true, false, true, true},  // the second occurrence counts
      {"", "A", true, false, false, false},
      {"abc", "", true, false, false, false},
      {"ab", "ABC", true, false, false, false},
      // Long texts cross the eight-byte steps of the scanner.
      {"0123456789abcdefghijXyZ", "XYZ", true, false, false, true},
      {"0123456789abcdefghijklmnoXYZ", "XYZ", false, false, false, true},
      {"0123456789abcdefghijklmnoXY", "XYZ", true, false, false, false},
      {"zzzzzzzzzzzzzzzzzzzzzzzz_end", " END", true, true, false, true},
      {"zzzzzzzzzzzzzzzzzzzzzzzz_end", " END", true, true, true, false},
      {"zzzzzzzzzzzzzzzzzzzz z_end", "Z END", true, true, true, true},
      {"zzzzzzzzzzzzzzzzzzzz zz_end", "Z END", true, true, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.Pattern);
    // The mode takes underscore first and whole word second. Both are bool, so swapping them would
    // still compile.
    EXPECT_EQ(FindBytes(c.Text, c.Pattern, c.Fold, {c.Underscore, c.WholeWord}), c.Expect);
  }
}

struct TMatchCase {
  const char* Text;
  const char* Typed;
  bool CaseSensitive;
  bool Expect;
};

TEST(TextMatcher, UpperCasesByTheLocale) {
  const TMatchCase cases[] = {
      {"Bee Gees Greatest", "bee gees", false, true},
      {"Bee Gees Greatest", "bee gees", true, false},
      {"Bee Gees Greatest", "Bee Gees", true, true},
      {"éclair", "ÉCLAIR", false, true},
      {"Éclair", "éclair", false, true},
      {"Éclair", "éclair", true, false},
      {"Straße", "STRASSE", false, true},  // ß upper-cases to SS
      {"Straße", "straße", false, true},
      {"\xEF\xAC\x81nal cut", "final", false, true},  // the ﬁ ligature upper-cases to FI
      {"\xEF\xAC\x81nal cut", "cut", false, true},
      {"Ärger im Büro", "büro", false, true},
      {"ascii only", "ÄRGER", false, false},
      {"Ｆｕｌｌ", "ｆｕｌｌ", false, true},
      {"Ｆｕｌｌ", "FULL", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.Typed);
    // Pattern and matcher get the same case flag, because the pattern must be prepared in the way
    // the matcher will read the text.
    TTextMatcher m(PreparePattern(c.Typed, c.CaseSensitive), c.CaseSensitive);
    TMatchText t(c.Text);
    EXPECT_EQ(m.FoundIn(t, {}), c.Expect);
  }
}

TEST(TextMatcher, WholeWordsInUpperCasedText) {
  // A non-ASCII neighbour is no separator, before and after upper-casing.
  TTextMatcher m(PreparePattern("cat", false), false);
  TMatchText a("écat");
  EXPECT_FALSE(m.FoundIn(a, {false, true}));
  TMatchText b("é cat");
  EXPECT_TRUE(m.FoundIn(b, {false, true}));
  // "çat" is no match, so the search has to go on to the second word, which stands between a space
  // and "]".
  TMatchText c("(çat) cat]");
  EXPECT_TRUE(m.FoundIn(c, {false, true}));
}

}  // namespace
}  // namespace tb::browse

namespace tb::browse {
namespace {

// Encodes one code point by hand. It must be 0x80 or above and no surrogate, since there is no
// one-byte branch. For ß, 0xDF, the lead byte is 0xC0 | 3 = C3 and the last byte 0x80 | 0x1F = 9F.
std::string Utf8(char32_t cp) {
  std::string s;
  if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  }
  s += static_cast<char>(0x80 | (cp & 0x3F));
  return s;
}

// The fast path's list of characters that upper-case into ASCII, against ICU itself.
TEST(TextMatcher, CharactersThatUpperCaseToAscii) {
  int listed = 0;
  for (char32_t cp = 0x80; cp < 0x110000; ++cp) {
    // Surrogates are not characters and have no valid UTF-8 form.
    if (cp >= 0xD800 && cp < 0xE000) {
      continue;
    }
    const std::string s = Utf8(cp);
    const std::string up = text::UpperCase(s);
    // In UTF-8 a byte below 0x80 is always an ASCII character and never part of a longer one, so
    // looking at single bytes is enough.
    const bool ascii = std::any_of(up.begin(), up.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    listed += ascii;
    // The quick test must agree for each character, in both directions. For those that do reach
    // ASCII, the projection must also equal the complete upper-cased text.
    if (MayUpperCaseToAscii(s) != ascii || (ascii && AsciiProjection(s) != up)) {
      ADD_FAILURE() << "U+" << std::hex << static_cast<uint32_t>(cp);
    }
  }
  // Without a fixed number, the loop would also pass if both sides found no such character at all.
  EXPECT_EQ(listed, 17);
}

}  // namespace
}  // namespace tb::browse

namespace tb::browse {
namespace {

// The matcher's shortcuts against upper-casing the whole text.
TEST(TextMatcher, SameAsUpperCasingEverything) {
  // Where a hex digit follows an escape the literal is split, because "\x9Fe" would be read as one
  // longer escape.
  const char* texts[] = {
      "Stra\xC3\x9F"
      "e 5",
      "STRASSE",
      "gro\xC3\x9F_ss",
      "\xEF\xAC\x81"
      "fi",
      "\xC5\xBF"
      "oft",
      "na\xC3\xAF"
      "ve (live)",
      "\xC4\xB1"
      "i d\xC4\xB1"
      "ng",
      "caf\xC3\xA9-ss",
      "\xC7\xB0"
      "ump",
      "x\xEF\xAC\x86"
      "op"};
  const char* patterns[] = {"ss",  "strasse", "e",  "fif", "soft", "ive", "ii", "i",
                            "d i", "ss",      "ju", "j",   "stop", "xst", "ve", "\xC3\x9F"};
  for (const char* t : texts) {
    for (const char* p : patterns) {
      for (int m = 0; m < 4; ++m) {
        // The two low bits of m run through all four combinations of underscore and whole word.
        const TMatchMode mode{(m & 1) != 0, (m & 2) != 0};
        const std::string pattern = PreparePattern(p, false);
        TTextMatcher matcher(pattern, false);
        TMatchText text(t);
        SCOPED_TRACE(std::string(t) + " / " + p + " / " + std::to_string(m));
        EXPECT_EQ(matcher.FoundIn(text, mode), FindBytes(text::UpperCase(t), pattern, false, mode));
      }
    }
  }
}

}  // namespace
}  // namespace tb::browse

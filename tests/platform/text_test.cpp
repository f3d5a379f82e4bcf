/*
 * Pins the text helpers to exact results: case mapping, collation, UTF-8 checks, code page and
 * UTF-16 conversion, cutting and line splitting. The tests call free functions with literals and
 * share no state, so their order does not matter. Legacy and broken input is written as hex
 * escapes and the rest as plain source text, so the source must stay saved as UTF-8.
 */
#include "platform/text.h"

#include <string>

#include <gtest/gtest.h>

namespace tb::text {
namespace {

TEST(Text, CaseMappingAndEquality) {
  // One letter can become two, as ß does here, so mapping one character to one character is not
  // enough.
  EXPECT_EQ(UpperCase("straße über"), "STRASSE ÜBER");
  EXPECT_EQ(LowerCase("ÄÖÜ ABC"), "äöü abc");
  EXPECT_TRUE(EqualsIgnoreCase("Song.MP3", "song.mp3"));
  EXPECT_TRUE(EqualsIgnoreCase("Ölbild", "ÖLBILD"));
  EXPECT_FALSE(EqualsIgnoreCase("Song.mp3", "Song.mp4"));
  EXPECT_FALSE(EqualsIgnoreCase("abc", "abcd"));
}

TEST(Text, CollationOrdersLettersNotBytes) {
  // Bytes put "Z" before "a" and "é" after "f"; collation does not.
  EXPECT_LT(Compare("a", "Z", false), 0);
  EXPECT_LT(Compare("é", "f", false), 0);
  EXPECT_EQ(Compare("Abc", "abc", true), 0);
  EXPECT_NE(Compare("Abc", "abc", false), 0);
  // Keys must sort as Compare does and take the same ignore-case flag, so comparing two keys can
  // stand in for comparing the texts.
  EXPECT_LT(CollationKey("a", false), CollationKey("Z", false));
  EXPECT_LT(CollationKey("é", true), CollationKey("f", true));
  EXPECT_EQ(CollationKey("ABC", true), CollationKey("abc", true));
}

TEST(Text, Utf8Validity) {
  // The invalid rows are lone Latin-1 bytes, an overlong slash, the surrogate D800 and a
  // three-byte sequence cut short. The last row gives its length, since a plain literal would end
  // at the NUL.
  struct Case {
    std::string bytes;
    bool valid;
  } cases[] = {
      {"plain", true},
      {"\xC3\xA9", true},
      {"\xF0\x9F\x8E\xB5", true},
      {"\xE9t\xE9", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xE2\x82", false},
      {std::string("a\0b", 3), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(IsValidUtf8(c.bytes), c.valid);
  }
}

TEST(Text, CodePages) {
  EXPECT_EQ(FromCodePage("caf\xE9 \x80", "windows-1252"), "café €");
  EXPECT_EQ(FromCodePage("\xC0\xE1", "windows-1251"), "Аб");
  // An unknown page name does not fail: the byte is still read as é.
  EXPECT_EQ(FromCodePage("\xE9", "no-such-page"), "é");
  EXPECT_EQ(ToCodePage("café €", "windows-1252"), "caf\xE9 \x80");
  // A character missing from the page becomes one question mark, though € is three bytes in UTF-8.
  EXPECT_EQ(ToCodePage("a€b", "ISO-8859-1"), "a?b");
  EXPECT_TRUE(FitsCodePage("café", "ISO-8859-1"));
  EXPECT_FALSE(FitsCodePage("Аб", "ISO-8859-1"));
  EXPECT_EQ(Utf8OrLegacy("caf\xC3\xA9", "windows-1252"), "café");
  // A lone E9 is not valid UTF-8, so the text is read by the code page instead.
  EXPECT_EQ(Utf8OrLegacy("caf\xE9", "windows-1252"), "café");
}

TEST(Text, Utf16BothOrders) {
  std::string le = ToUtf16("A€\xF0\x9F\x8E\xB5", false);
  // The units are 0041, 20AC and the pair D83C DFB5, low byte first: 8 bytes, counted because the
  // second is zero.
  EXPECT_EQ(le, std::string("A\0\xAC\x20\x3C\xD8\xB5\xDF", 8));
  EXPECT_EQ(FromUtf16(le, false), "A€\xF0\x9F\x8E\xB5");
  EXPECT_EQ(FromUtf16(ToUtf16("xé", true), true), "xé");
  // Half a surrogate pair becomes U+FFFD.
  EXPECT_EQ(FromUtf16(std::string("\x00\xD8", 2), false), "\xEF\xBF\xBD");
}

TEST(Text, CutNeverSplitsACharacter) {
  EXPECT_EQ(CutAtCharBoundary("abcdef", 4), "abcd");
  // The limit counts bytes: € fills bytes 2 to 4, so it needs a limit of 5.
  EXPECT_EQ(CutAtCharBoundary("ab€", 4), "ab");
  EXPECT_EQ(CutAtCharBoundary("ab€", 5), "ab€");
  EXPECT_EQ(CutAtCharBoundary("é", 1), "");
}

TEST(Text, SplitLinesLikeATextList) {
  using L = std::vector<std::string_view>;
  // The byte order mark and the letter are separate literals because a hex escape would take the
  // "a" as a further digit.
  const std::pair<std::string_view, L> cases[] = {
      {"", L{}},
      {"a", L{"a"}},
      {"a\r\nb\r\n", L{"a", "b"}},  // a final line end starts no line
      {"a\nb\rc", L{"a", "b", "c"}},
      {"a\r\n\r\nb", L{"a", "", "b"}},  // empty lines are lines
      {"\xEF\xBB\xBF"
       "a\n",
       L{"a"}},  // byte order mark skipped
  };
  for (const auto& [text, lines] : cases) {
    EXPECT_EQ(SplitLines(text), lines) << text;
  }
}

}  // namespace
}  // namespace tb::text

#include "browse/textmatch.h"

#include <gtest/gtest.h>

namespace tb::browse {
namespace {

struct TFindCase {
  const char* Text;
  const char* Pattern;
  bool Fold;
  bool Underscore;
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
      {"Ärger im Büro", "büro", false, true},
      {"ascii only", "ÄRGER", false, false},
      {"Ｆｕｌｌ", "ｆｕｌｌ", false, true},
      {"Ｆｕｌｌ", "FULL", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Text) + " / " + c.Typed);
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
  TMatchText c("(çat) cat]");
  EXPECT_TRUE(m.FoundIn(c, {false, true}));
}

}  // namespace
}  // namespace tb::browse

/*
 * Checks that a lookup set with SetTextLookup is asked before the built-in texts, which answer
 * wherever it gives nullopt, and that no built-in text is blank. The lookup stays set until
 * replaced, so the test that sets it clears it again.
 */
#include "platform/texts.h"

#include <set>
#include <utility>

#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(Texts, LanguageLookupWinsOverBuiltin) {
  EXPECT_EQ(MessageText(36), "Unknown file type.");
  SetTextLookup([](TextSection s, int n) -> std::optional<std::string> {
    if (s == TextSection::Messages && n == 36) {
      return std::string("Unbekannter Dateityp.");
    }
    return std::nullopt;
  });
  EXPECT_EQ(MessageText(36), "Unbekannter Dateityp.");
  EXPECT_EQ(StringText(53), "None");
  SetTextLookup(nullptr);
  EXPECT_EQ(MessageText(36), "Unknown file type.");
}

TEST(Texts, BuiltinTableHasNoEmptyTexts) {
  for (const auto& t : AllBuiltinTexts()) {
    EXPECT_GT(t.Number, 0);
    EXPECT_NE(std::string_view(t.Text), "") << static_cast<int>(t.Section) << " " << t.Number;
  }
}

}  // namespace
}  // namespace tb

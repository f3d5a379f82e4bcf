#pragma once
// Every text the user sees has a section, a number and a built-in English text. A language
// file (installed by the app as a lookup) may replace it; without one the built-in text is
// used. The built-in table lives in texts_*.inc, one file per subsystem.

#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tb {

enum class TextSection { Dialogs, Strings, Messages };

struct TBuiltinText {
  TextSection Section;
  int Number;
  const char* Text;
};

// Every built-in text, grouped by subsystem, in table order.
std::span<const TBuiltinText> AllBuiltinTexts();

// The built-in text of section/number (the first table entry), or empty.
std::string_view BuiltinText(TextSection section, int number);

// The language file's text for section/number, if it has one. Installed by the app.
using TTextLookup = std::function<std::optional<std::string>(TextSection, int)>;
void SetTextLookup(TTextLookup lookup);

// The language file's text, else `builtin`.
std::string LookupText(TextSection section, int number, std::string_view builtin);
inline std::string DialogText(int number, std::string_view builtin) {
  return LookupText(TextSection::Dialogs, number, builtin);
}
inline std::string StringText(int number, std::string_view builtin) {
  return LookupText(TextSection::Strings, number, builtin);
}
inline std::string MessageText(int number, std::string_view builtin) {
  return LookupText(TextSection::Messages, number, builtin);
}

// Short forms that take the built-in text from the table.
inline std::string DialogText(int number) {
  return DialogText(number, BuiltinText(TextSection::Dialogs, number));
}
inline std::string StringText(int number) {
  return StringText(number, BuiltinText(TextSection::Strings, number));
}
inline std::string MessageText(int number) {
  return MessageText(number, BuiltinText(TextSection::Messages, number));
}

// `pattern` with each "%s" in turn replaced by the next of `args` (UTF-8 texts).
std::string FillText(std::string pattern, std::initializer_list<std::string> args);

}  // namespace tb

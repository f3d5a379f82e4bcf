/*
 * Keeps the built-in English texts in one constant table and lets a replaceable lookup function
 * override them. LookupText asks the installed function first and falls back on the text its
 * caller passes in, while BuiltinText searches the table from the front. One mutex guards the
 * installed function.
 */
#include "platform/texts.h"

#include <array>
#include <mutex>

namespace tb {
namespace {

#define TB_TEXT(section, number, text) {TextSection::section, number, text},
constexpr TBuiltinText kTexts[] = {
#include "platform/texts_app.inc"
#include "platform/texts_audio.inc"
#include "platform/texts_browse.inc"
#include "platform/texts_core.inc"
#include "platform/texts_fileops.inc"
#include "platform/texts_playlists.inc"
#include "platform/texts_renamer.inc"
#include "platform/texts_reports.inc"
#include "platform/texts_tags.inc"
#include "platform/texts_volumes.inc"
    {TextSection::Dialogs, 0, ""},  // end marker, not a text
};
#undef TB_TEXT

std::mutex g_lookupMutex;
TTextLookup g_lookup;

}  // namespace

std::span<const TBuiltinText> AllBuiltinTexts() {
  return std::span<const TBuiltinText>(kTexts, std::size(kTexts) - 1);
}

std::string_view BuiltinText(TextSection section, int number) {
  for (const auto& t : AllBuiltinTexts()) {
    if (t.Section == section && t.Number == number) {
      return t.Text;
    }
  }
  return {};
}

void SetTextLookup(TTextLookup lookup) {
  std::lock_guard lock(g_lookupMutex);
  g_lookup = std::move(lookup);
}

std::string LookupText(TextSection section, int number, std::string_view builtin) {
  // The function is copied under the lock and called after its release, so a slow lookup blocks
  // nobody and one that calls SetTextLookup does not deadlock.
  TTextLookup lookup;
  {
    std::lock_guard lock(g_lookupMutex);
    lookup = g_lookup;
  }
  if (lookup) {
    if (auto t = lookup(section, number)) {
      return *t;
    }
  }
  return std::string(builtin);
}

std::string FillText(std::string pattern, std::initializer_list<std::string> args) {
  size_t from = 0;
  for (const std::string& a : args) {
    const auto at = pattern.find("%s", from);
    if (at == std::string::npos) {
      break;
    }
    pattern.replace(at, 2, a);
    // Searching resumes behind the inserted text, so a "%s" inside an argument stays: "%s-%s" with
    // "%s" and "b" gives "%s-b".
    from = at + a.size();
  }
  return pattern;
}

}  // namespace tb

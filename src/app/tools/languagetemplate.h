#pragma once
// The translators' template (english.ini) made from the built-in texts table: the sections
// Dialogs, Strings and Messages with every number once, in ascending order. Line breaks are
// written as "\n"; a value with blanks at either end, or enclosed in quotes, is quoted so
// that reading it back gives the same text. Other texts sharing a number are listed in a
// comment above it.

#include <span>
#include <string>

#include "platform/texts.h"

namespace tb {

std::string LanguageTemplate(std::span<const TBuiltinText> texts);

// Writes `content` to `path` through a temporary file in the same folder (synced, then
// renamed). False with *error set on failure; the old file then stays as it was.
bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error);

}  // namespace tb

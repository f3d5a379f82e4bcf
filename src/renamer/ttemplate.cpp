/*
 * Parses a template into a flat list of literals, field tags and folder separators. SetText strips
 * the drive and the leading "../" steps, marks each byte of the rest in a mask and turns runs of
 * the mask into Items; the subclass's Check then has the last word on Status. Items hold offsets
 * into Text, so they are meaningful only with the Text they were parsed from. Failures go through
 * Fail, which sets Message and empties UsedFields.
 */
#include "renamer/ttemplate.h"

#include <array>

#include "renamer/renpaths.h"
#include "renamer/trestrict.h"

namespace tb::renamer {
namespace {

char AsciiUpper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool NameEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiUpper(a[i]) != AsciiUpper(b[i])) {
      return false;
    }
  }
  return true;
}

// The index of a name is its TFieldKind value, so the order must follow that enum.
constexpr std::array<std::string_view, 10> kTagNames = {"ARTIST", "TITLE",    "ALBUM",   "YEAR",
                                                        "GENRE",  "TRACKNUM", "COMMENT", "FILENAME",
                                                        "#N",     "FILEDRIVE"};

}  // namespace

TFieldKind FieldKindOf(std::string_view name) {
  for (size_t k = 0; k < kTagNames.size(); ++k) {
    if (NameEquals(name, kTagNames[k])) {
      return static_cast<TFieldKind>(k);
    }
  }
  return kFieldUnknown;
}

std::string TemplateMessage(int status) {
  switch (status) {
    case 37:
      return "Is no spaces between Field Tags in the Extract Template";
    case 38:
      return "The Extract TemplateIs does not contain any Field Tags";
    case 39:
      return "Is no valid spaces between Field Tags in the Extract Template";
    case 40:
      return "Extract Template contains not valid tags (<#N> or <FileName>)";
    case 41:
      return "The Duplicate Field Tag was found in Extract Template";
    case 42:
      return "Tag <FILEDRIVE> must be situated at begin of template. Usage order of this tag : "
             "\"<FILEDRIVE>\\<template>\"";
    case 43:
      return "Template not defined. You must define template after drive name or after tag "
             "<FILEDRIVE>";
    default:
      return {};
  }
}

std::string_view TCustomTemplate::ItemText(const TFieldItem& item) const {
  // Start is 1-based and 0 means no position. The returned view points into Text and dies with the
  // next SetText.
  if (item.Start == 0 || item.Start - 1 >= Text.size()) {
    return {};
  }
  return std::string_view(Text).substr(item.Start - 1, item.Length);
}

TRestrict& TCustomTemplate::Restriction() const {
  return Restrict ? *Restrict : PlainRestrict();
}

void TCustomTemplate::Fail(int status) {
  Status = status;
  Message = TemplateMessage(status);
  UsedFields = 0;
  if (OnError) {
    OnError(*this);
  }
}

void TCustomTemplate::Valid() {
  Status = kTemplateValid;
  if (OnValid) {
    OnValid(*this);
  }
}

void TCustomTemplate::SetText(std::string_view text) {
  Status = kTemplateValid;
  Text = std::string(TrimSpaces(text));
  Items.clear();
  Mask.clear();
  UsedFields = 0;
  Drive.clear();
  DriveMode = 0;
  UpLevels = 0;

  auto failAndClear = [this](int status) {
    Text.clear();
    Items.clear();
    Mask.clear();
    Fail(status);
  };

  // Drive prefix: "<FILEDRIVE>/" or an absolute path.
  if (Text.size() >= 12 && Text[0] == '<') {
    // "<FILEDRIVE>" has 11 bytes, so 12 is the least that can hold it with its separator. The bare
    // tag skips this block and fails with 42 in the tag scan below.
    size_t close = Text.find('>');
    std::string_view name = std::string_view(Text).substr(
        1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && NameEquals(name, "FILEDRIVE")) {
      if (close + 1 >= Text.size() || !IsSep(Text[close + 1])) {
        failAndClear(42);
        return;
      }
      DriveMode = 1;
      Drive = "<FILEDRIVE>";
      Text.erase(0, close + 2);
    }
  } else if (!Text.empty() && Text[0] == '/') {
    Drive = DriveOfPath(Text);
    Text.erase(0, std::min(Drive.size(), Text.size()));
    DriveMode = 2;
  }
  size_t lead = 0;
  while (lead < Text.size() && IsSep(Text[lead])) {
    ++lead;
  }
  Text.erase(0, lead);
  if (Text.empty()) {
    // Nothing but separators is a valid empty template and skips Check; after a drive it is error
    // 43.
    if (DriveMode == 0) {
      Valid();
    } else {
      failAndClear(43);
    }
    return;
  }
  if (DriveMode == 0) {
    // "../../<TITLE>" gives UpLevels 2 and leaves "<TITLE>"; ".." without a separator after it
    // stays literal text.
    while (Text.size() >= 3 && Text[0] == '.' && Text[1] == '.' && IsSep(Text[2])) {
      Text.erase(0, 3);
      ++UpLevels;
    }
    if (Text.empty()) {
      Valid();
      return;
    }
  }

  // Built per byte; the public Mask has one class character per character of Text.
  std::string mask(Text.size(), ' ');
  // In the mask a space is literal text, a backslash a folder separator, F the first byte of a
  // known tag and an underscore one of its remaining bytes.
  for (size_t i = 0; i < Text.size(); ++i) {
    if (IsSep(Text[i])) {
      mask[i] = '\\';
    }
  }
  TFieldsArray fields;
  bool inTag = false;
  size_t tagStart = 0;
  std::string name;
  for (size_t i = 0; i < Text.size(); ++i) {
    char c = Text[i];
    // A new "<" restarts the tag, so the first bracket of "<<TITLE>" stays literal.
    if (c == '<') {
      inTag = true;
      tagStart = i;
      name.clear();
    } else if (!inTag) {
      continue;
    } else if (c == '>') {
      inTag = false;
      TFieldKind kind = FieldKindOf(name);
      if (kind == kFieldFileDrive) {
        failAndClear(42);
        return;
      }
      if (kind == kFieldUnknown) {
        // The mask keeps its spaces here, so an unknown tag such as "<FOO>" becomes literal text.
        continue;
      }
      TFieldItem f;
      f.ItemKind = kItemField;
      f.FieldKind = kind;
      f.Start = static_cast<uint32_t>(tagStart + 1);
      f.Length = static_cast<uint32_t>(name.size() + 2);
      fields.push_back(f);
      mask[tagStart] = 'F';
      for (size_t k = tagStart + 1; k <= i; ++k) {
        mask[k] = '_';
      }
      UsedFields = static_cast<uint16_t>(UsedFields | (1u << kind));
    } else {
      name += c;
    }
  }

  size_t nextField = 0;
  // "<ARTIST> - <TITLE>" yields a field at 1 of length 8, a literal at 9 of length 3 and a field
  // at 12 of length 7. Fields were stored in text order, so each F takes the next one.
  for (size_t i = 0; i < mask.size();) {
    if (mask[i] == '\\') {
      TFieldItem s;
      s.ItemKind = kItemSeparator;
      s.Start = static_cast<uint32_t>(i + 1);
      s.Length = 1;
      s.Keep = true;
      Items.push_back(s);
      ++i;
    } else if (mask[i] == 'F') {
      Items.push_back(fields[nextField++]);
      i += Items.back().Length;
    } else {
      size_t start = i;
      while (i < mask.size() && mask[i] == ' ') {
        ++i;
      }
      TFieldItem l;
      l.ItemKind = kItemLiteral;
      l.Start = static_cast<uint32_t>(start + 1);
      l.Length = static_cast<uint32_t>(i - start);
      Items.push_back(l);
    }
  }
  Mask.clear();
  for (size_t i = 0; i < Text.size(); ++i) {
    // UTF-8 continuation bytes are skipped here, while Items keep their byte offsets.
    if ((static_cast<unsigned char>(Text[i]) & 0xC0) != 0x80) {
      Mask += mask[i];
    }
  }
  Check();
}

void TRenameTemplate::Check() {
  Valid();
}

void TExtractTemplate::Check() {
  // No drive, numbering or file-name tags: there is nothing to read them from.
  if (DriveMode == 1) {
    Fail(40);
    return;
  }
  // True at the start because the first field needs nothing before it; a folder separator counts
  // as a divider too.
  bool otherBefore = true;
  bool anyField = false;
  for (const auto& it : Items) {
    if (it.ItemKind != kItemField) {
      otherBefore = true;
      continue;
    }
    if (it.FieldKind == kFieldFileName || it.FieldKind == kFieldNumber ||
        it.FieldKind == kFieldFileDrive) {
      Fail(40);
      return;
    }
    if (!otherBefore) {
      Fail(37);
      return;
    }
    otherBefore = false;
    anyField = true;
  }
  if (!anyField) {
    Fail(38);
    return;
  }
  uint16_t seen = 0;
  for (const auto& it : Items) {
    if (it.ItemKind == kItemField) {
      if ((seen >> it.FieldKind) & 1u) {
        Fail(41);
        return;
      }
      seen = static_cast<uint16_t>(seen | (1u << it.FieldKind));
    }
  }
  for (auto& it : Items) {
    if (it.ItemKind != kItemLiteral) {
      continue;
    }
    std::string norm = NormalizeSpaces(ItemText(it));
    it.CharSet.reset();
    it.KeyChar = 0;
    bool haveKey = false;
    for (char ch : norm) {
      auto c = static_cast<unsigned char>(ch);
      it.CharSet.set(c);
      // The key is the first character that a file name could contain; a literal without one could
      // not be found in a name, which is error 39.
      if (!haveKey && !IsForbiddenNameChar(c)) {
        it.KeyChar = c;
        haveKey = true;
      }
    }
    if (!haveKey) {
      Fail(39);
      return;
    }
  }
  // Runs after every literal has its key. A field followed by a folder separator or by the end
  // keeps key 0.
  for (size_t i = 0; i + 1 < Items.size(); ++i) {
    if (Items[i].ItemKind == kItemField && Items[i + 1].ItemKind == kItemLiteral) {
      Items[i].KeyChar = Items[i + 1].KeyChar;
    }
  }
  Valid();
}

}  // namespace tb::renamer

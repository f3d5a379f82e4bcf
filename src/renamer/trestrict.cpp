/*
 * Reduces generated names to the characters and lengths that the chosen kind permits. SetKind
 * loads a character set and limits, Filter applies the set to one piece of text, and FitLength
 * joins folder, name and extension within the limits. FitLength reports failure by an empty result
 * plus ErrorCode, so the code has to be read before the next call clears it.
 */
#include "renamer/trestrict.h"

#include "platform/text.h"
#include "renamer/renpaths.h"
#include "renamer/trenitem.h"

namespace tb::renamer {

std::string TReplaceList::Apply(std::string_view text) const {
  std::string s(text);
  if (!Enabled) {
    return s;
  }
  for (const auto& [find, put] : Pairs) {
    // An empty search text matches at every position, so the loop below would never end.
    if (find.empty()) {
      continue;
    }
    // The search resumes after the inserted text, so replacing "a" by "aa" turns "ba" into "baa"
    // and stops.
    for (size_t p = s.find(find); p != std::string::npos; p = s.find(find, p + put.size())) {
      s.replace(p, find.size(), put);
    }
  }
  return s;
}

TRestrict::TRestrict() {
  SetKind(0);
}

TRestrict& PlainRestrict() {
  thread_local TRestrict plain;
  return plain;
}

bool TRestrict::SetKind(int kind) {
  if (kind != 0 && kind != 2 && kind != 3) {
    return false;
  }
  m_kind = kind;
  InvalidChars.reset();
  if (kind == 0) {
    for (int c = 0; c < 256; ++c) {
      if (IsForbiddenNameChar(static_cast<unsigned char>(c))) {
        InvalidChars.set(c);
      }
    }
    MaxNameLength = 254;
    MaxFolderLength = 0;
  } else {
    // Everything starts out forbidden and the permitted characters are cleared one by one, so the
    // bytes of non-ASCII characters stay forbidden.
    InvalidChars.set();
    for (int c = 'A'; c <= 'Z'; ++c) {
      InvalidChars.reset(c);
    }
    for (int c = '0'; c <= '9'; ++c) {
      InvalidChars.reset(c);
    }
    InvalidChars.reset('_');
    InvalidChars.reset('.');
    MaxNameLength = kind == 2 ? 12 : 31;
    MaxFolderLength = kind == 2 ? 8 : 31;
  }
  MaxPathLength = 259;
  if (OnChange) {
    OnChange(*this);
  }
  return true;
}

std::string TRestrict::Filter(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    auto c = static_cast<unsigned char>(ch);
    // Upper-casing has to precede the test, because lower-case letters are not in the ISO set.
    if (IsIso() && c >= 'a' && c <= 'z') {
      c = static_cast<unsigned char>(c - 'a' + 'A');
    }
    if (!InvalidChars.test(c)) {
      out += static_cast<char>(c);
    }
  }
  if (SpacesToUnderscores) {
    for (char& c : out) {
      if (c == ' ') {
        c = '_';
      }
    }
  }
  return out;
}

namespace {

std::string Cut(std::string_view s, size_t n) {
  return std::string(text::CutAtCharBoundary(s, n));
}

// Shortens name + extension to at most `limit` bytes, keeping the extension when it can.
void Shorten(std::string& name, std::string& ext, size_t limit) {
  if (ext.size() < limit) {
    // With a limit of 12, "LONGALBUMNAME" and ".MP3" leave 8 bytes for the name: "LONGALBU.MP3".
    name = Cut(name, limit - ext.size());
  } else if (name.size() < limit) {
    ext = Cut(ext, limit - name.size());
  } else {
    ext.clear();
    name = Cut(name, limit);
  }
}

}  // namespace

std::string TRestrict::FitLength(std::string_view folderIn, std::string_view nameIn,
                                 std::string_view extIn, size_t prefixLength) {
  ErrorCode = 0;
  ErrorMessage.clear();
  std::string folder(folderIn), name(nameIn), ext(extIn);
  if (name.size() + ext.size() > MaxNameLength) {
    Shorten(name, ext, MaxNameLength);
  }
  if (IsIso()) {
    // Only the generated part is split, counted and cut; the clamp keeps substr from throwing when
    // prefixLength exceeds the folder.
    size_t fixed = std::min(prefixLength, folder.size());
    std::string generated = folder.substr(fixed);
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < generated.size()) {
      size_t end = generated.find('/', i);
      if (end == std::string::npos) {
        end = generated.size();
      }
      if (end > i) {
        parts.push_back(generated.substr(i, end - i));
      }
      i = end + 1;
    }
    if (parts.size() > 8) {
      ErrorCode = 56;
      ErrorMessage = RenItemMessage(56);
      return {};
    }
    std::string rebuilt = folder.substr(0, fixed);
    for (auto& p : parts) {
      if (MaxFolderLength > 0 && p.size() > MaxFolderLength) {
        p = Cut(p, MaxFolderLength);
      }
      rebuilt += p;
      rebuilt += '/';
    }
    folder = rebuilt;
  }
  if (folder.size() + name.size() + ext.size() > MaxPathLength) {
    // A folder that fills the limit leaves no byte for a name. One of 250 bytes leaves 9, enough
    // for 5 bytes of name and ".mp3".
    if (folder.size() >= MaxPathLength) {
      ErrorCode = 54;
      ErrorMessage = RenItemMessage(54);
      return {};
    }
    Shorten(name, ext, MaxPathLength - folder.size());
  }
  return folder + name + ext;
}

}  // namespace tb::renamer

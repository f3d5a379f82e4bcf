#pragma once
// Which characters a generated name may hold and how long names, folders and paths may be.
// Kind 0: no restriction (names portable to Windows media), 2: ISO 9660 Level 1,
// 3: ISO 9660 Level 2. Lengths are counted in bytes and cut at character boundaries.

#include <bitset>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tb::renamer {

// Ordered pairs of text to find and text to put in its place. Applied only when enabled.
class TReplaceList {
 public:
  std::vector<std::pair<std::string, std::string>> Pairs;
  bool Enabled = false;

  std::string Apply(std::string_view text) const;
};

class TRestrict {
 public:
  TRestrict();

  int Kind() const { return m_kind; }
  // Loads the limits and character set of kind 0, 2 or 3 and notifies; false (and nothing
  // changes) for any other kind.
  bool SetKind(int kind);

  std::bitset<256> InvalidChars;
  size_t MaxNameLength = 254;
  size_t MaxFolderLength = 0;  // 0: no limit
  size_t MaxPathLength = 259;
  bool SpacesToUnderscores = false;  // used when renaming
  bool UnderscoresToSpaces = false;  // used when extracting
  int ErrorCode = 0;
  std::string ErrorMessage;
  TReplaceList ReplaceList;
  std::function<void(TRestrict&)> OnChange;

  bool IsIso() const { return m_kind == 2 || m_kind == 3; }
  // Drops the characters the kind does not allow (ISO kinds upper-case "a"-"z" first), then
  // turns spaces into "_" when SpacesToUnderscores is set.
  std::string Filter(std::string_view text) const;
  // folder + name + extension fitted to the limits; empty with ErrorCode 54 or 56 when it
  // cannot be. prefixLength: the leading part of folder that was not generated.
  std::string FitLength(std::string_view folder, std::string_view name, std::string_view extension,
                        size_t prefixLength);

 private:
  int m_kind = 0;
};

// A kind 0 restriction without options, for callers that have none (one per thread).
TRestrict& PlainRestrict();

}  // namespace tb::renamer

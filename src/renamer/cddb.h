#pragma once
// freedb (CDDB) replies: the answer to "cddb query" and the xmcd entry of "cddb read" or of a
// file of a local freedb copy. Every length is checked against what is there; nothing here
// allocates more than the reply's own size.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tb::renamer {

inline constexpr size_t kMaxFreedbMatches = 100;

// One disc a query matched: 'category discid title'.
struct TCddbMatch {
  std::string Category;
  std::string DiscId;
  std::string Title;     // "artist / album"
  std::string Location;  // local copy: "category/file#offset" of the entry
  std::string Line() const { return Category + " " + DiscId + " " + Title; }
};

enum class TCddbState { Exact, Inexact, NoMatch, Error };

struct TCddbQueryReply {
  TCddbState State = TCddbState::Error;
  int Code = 0;  // the reply's code, 0 when there was none
  std::vector<TCddbMatch> Matches;
};

// Splits a match line; false when it has no category or disc id.
bool ParseCddbMatch(std::string_view line, TCddbMatch* out);
TCddbQueryReply ParseCddbQuery(std::string_view body);

// The CD information record of one disc, as texts in UTF-8.
struct TCdInfo {
  std::string Category;
  std::string DiscId;                // the first of DISCID=
  std::vector<std::string> DiscIds;  // every id of DISCID=
  std::string DiscTitle;             // DTITLE: "artist / album"
  std::string Artist;                // before the first " / " of DTITLE (all of it when none)
  std::string Album;                 // after it (all of DTITLE when none)
  std::string Year;
  std::string Genre;
  std::vector<std::string> TrackTitles;
  std::vector<std::string> TrackExtended;
  std::string Extended;
  std::vector<uint32_t> Offsets;  // "# Track frame offsets:"
  uint32_t LengthSeconds = 0;     // "# Disc length:"
};

// The entry (with or without the "210 ..." line before it, up to the "." line); text that is
// not UTF-8 is read as ISO-8859-1. False when it is no entry (a reply code other than 210, or
// no DISCID/DTITLE).
bool ParseXmcd(std::string_view body, TCdInfo* out);

// Text of a reply as UTF-8 (ISO-8859-1 when it is not UTF-8).
std::string CddbText(std::string_view bytes);

}  // namespace tb::renamer

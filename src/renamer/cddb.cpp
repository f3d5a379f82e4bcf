/*
 * Turns the text replies of a CDDB server into structures: single match lines, query replies with
 * their lists of matches, and complete xmcd disc entries. ParseCddbQuery reads the reply code and
 * hands each match to ParseCddbMatch, which ParseXmcd also uses for the header line of an entry.
 * ParseXmcd collects the keyed lines first, and only then converts the text, splits the disc title
 * and fills gaps from the extended text. The parsers share no state, and the two that return bool
 * fill their output only on success.
 */
#include "renamer/cddb.h"

#include <charconv>

#include "core/genres.h"
#include "platform/text.h"

namespace tb::renamer {
namespace {

// Limits track indexes to 0..99 as well as the number of offsets and disc IDs, so that a reply
// with a huge TTITLE number cannot make the lists grow to match.
constexpr size_t kMaxTracks = 100;
constexpr size_t kMaxLine = 255;

// Returns a view into the caller's text, which must stay alive as long as the result is used.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The leading three-digit code of a reply line, or 0.
int ReplyCode(std::string_view line) {
  // A code cannot start with 0, which keeps the result 0 free to mean "no code".
  if (line.size() < 3 || line[0] < '1' || line[0] > '9') {
    return 0;
  }
  int code = 0;
  for (size_t i = 0; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') {
      return 0;
    }
    code = code * 10 + (line[i] - '0');
  }
  // A longer number is not a code: "2100" gives 0, while "210 " and "210-" give 210.
  if (line.size() > 3 && line[3] != ' ' && line[3] != '-' && line[3] != '\r') {
    return 0;
  }
  return code;
}

bool ParseNumber(std::string_view s, uint32_t* out) {
  s = Trim(s);
  if (s.empty()) {
    return false;
  }
  // The whole text must be an unsigned number that fits: "-1" and "12x" fail. *out can still
  // change on failure, as "12x" leaves 12 in it.
  auto r = std::from_chars(s.data(), s.data() + s.size(), *out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// "\n", "\t" and "\\" of a value.
std::string Unescape(std::string_view v) {
  std::string out;
  out.reserve(v.size());
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) {
      char c = v[i + 1];
      if (c == 'n' || c == 't' || c == '\\') {
        out += c == 'n' ? '\n' : c == 't' ? '\t' : '\\';
        // Skips the second character so it is not read again: two backslashes and an "n" give one
        // backslash and "n", not a line break. Other escapes and a final backslash stay as
        // written.
        ++i;
        continue;
      }
    }
    out += v[i];
  }
  return out;
}

// "TTITLE12" -> 12 after the prefix; false when it is not such a key.
bool IndexedKey(std::string_view key, std::string_view prefix, size_t* index) {
  if (key.size() <= prefix.size() || key.substr(0, prefix.size()) != prefix) {
    return false;
  }
  uint32_t n = 0;
  if (!ParseNumber(key.substr(prefix.size()), &n) || n >= kMaxTracks) {
    return false;
  }
  *index = n;
  return true;
}

void AppendIndexed(std::vector<std::string>& list, size_t index, std::string_view value) {
  // Keys may come in any order and skip numbers: TTITLE2 arriving first makes three entries, two
  // of them empty. A repeated key continues its text, which is how long titles span several lines.
  if (list.size() <= index) {
    list.resize(index + 1);
  }
  list[index] += value;
}

// "YEAR: 1981 ID3G: 24" in EXTD of older entries.
void YearAndGenreFromExtended(TCdInfo& info) {
  const std::string& e = info.Extended;
  // Only fills what DYEAR left empty, and needs four digits: "YEAR: 1981 ID3G: 24" gives "1981",
  // "YEAR: 81" gives nothing.
  if (info.Year.empty()) {
    size_t p = e.find("YEAR:");
    if (p != std::string::npos) {
      std::string_view rest = Trim(std::string_view(e).substr(p + 5));
      size_t n = 0;
      while (n < rest.size() && n < 4 && rest[n] >= '0' && rest[n] <= '9') {
        ++n;
      }
      if (n == 4) {
        info.Year = std::string(rest.substr(0, 4));
      }
    }
  }
  if (info.Genre.empty()) {
    size_t p = e.find("ID3G:");
    if (p != std::string::npos) {
      std::string_view rest = Trim(std::string_view(e).substr(p + 5));
      // Reads at most three digits as the genre number, 24 in the example above, and looks up its
      // name.
      size_t n = 0;
      while (n < rest.size() && n < 3 && rest[n] >= '0' && rest[n] <= '9') {
        ++n;
      }
      uint32_t g = 0;
      if (n > 0 && ParseNumber(rest.substr(0, n), &g)) {
        info.Genre = std::string(GenreNameOf(g));
      }
    }
  }
}

}  // namespace

std::string CddbText(std::string_view bytes) {
  // Plain ASCII passes as UTF-8 unchanged; anything that is not valid UTF-8 is read as Latin-1 as
  // a whole.
  if (text::IsValidUtf8(bytes)) {
    return std::string(bytes);
  }
  return text::FromCodePage(bytes, "ISO-8859-1");
}

bool ParseCddbMatch(std::string_view line, TCddbMatch* out) {
  line = Trim(line);
  // "rock 940AAC0D Ann Lee / Blue Tide" gives a = 4, the category "rock", the ID "940aac0d" and
  // the title "Ann Lee / Blue Tide". A missing title is accepted as empty; an ID that is not eight
  // hex digits refuses the line.
  size_t a = line.find(' ');
  if (a == std::string_view::npos || a == 0) {
    return false;
  }
  std::string_view rest = Trim(line.substr(a + 1));
  size_t b = rest.find(' ');
  std::string_view id = b == std::string_view::npos ? rest : rest.substr(0, b);
  if (id.size() != 8 || id.find_first_not_of("0123456789abcdefABCDEF") != std::string_view::npos) {
    return false;
  }
  out->Category = std::string(line.substr(0, a));
  out->DiscId = text::LowerCase(id);
  out->Title = b == std::string_view::npos
                   ? std::string()
                   : CddbText(text::CutAtCharBoundary(Trim(rest.substr(b + 1)), kMaxLine));
  return true;
}

TCddbQueryReply ParseCddbQuery(std::string_view body) {
  TCddbQueryReply r;
  auto lines = text::SplitLines(body);
  size_t first = 0;
  while (first < lines.size() && Trim(lines[first]).empty()) {
    ++first;
  }
  if (first == lines.size()) {
    return r;
  }
  r.Code = ReplyCode(lines[first]);
  // Code 200 carries its one match on the reply line itself, while 210 and 211 list theirs on the
  // lines after it. Any other code except 202 returns with State at its initial value and only
  // Code set.
  switch (r.Code) {
    case 200: {
      TCddbMatch m;
      if (ParseCddbMatch(lines[first].substr(4), &m)) {
        r.State = TCddbState::Exact;
        r.Matches.push_back(std::move(m));
      }
      return r;
    }
    case 202:
      r.State = TCddbState::NoMatch;
      return r;
    case 210:
    case 211:
      break;
    default:
      return r;
  }
  // Lines that do not parse are skipped and do not count towards the limit; a list without one
  // usable line ends as NoMatch.
  for (size_t i = first + 1; i < lines.size() && r.Matches.size() < kMaxFreedbMatches; ++i) {
    std::string_view l = Trim(lines[i]);
    if (l == ".") {
      break;
    }
    TCddbMatch m;
    if (ParseCddbMatch(l, &m)) {
      r.Matches.push_back(std::move(m));
    }
  }
  if (r.Matches.empty()) {
    r.State = TCddbState::NoMatch;
  } else {
    r.State = r.Code == 210 ? TCddbState::Exact : TCddbState::Inexact;
  }
  return r;
}

bool ParseXmcd(std::string_view body, TCdInfo* out) {
  // Filled here and moved to *out at the end, so a refused entry leaves the caller's data alone.
  TCdInfo info;
  auto lines = text::SplitLines(body);
  size_t i = 0;
  while (i < lines.size() && Trim(lines[i]).empty()) {
    ++i;
  }
  if (i < lines.size()) {
    // The reply line is optional: an entry starting directly with "# xmcd" has code 0 and is read
    // from that line on. With a code, only 210 is accepted.
    int code = ReplyCode(lines[i]);
    if (code != 0) {
      if (code != 210) {
        return false;
      }
      TCddbMatch m;
      if (ParseCddbMatch(lines[i].substr(4), &m)) {
        info.Category = m.Category;
      }
      ++i;
    }
  }
  // True while the comment lines after "Track frame offsets" hold numbers. Any other line, even a
  // bare "#", ends the list, so a later numeric comment is not taken for an offset.
  bool inOffsets = false;
  bool haveTitle = false;
  for (; i < lines.size(); ++i) {
    std::string_view l = lines[i];
    // Removes only the carriage return: spaces at the ends of a value matter when the next line
    // with the same key continues it.
    if (!l.empty() && l.back() == '\r') {
      l.remove_suffix(1);
    }
    if (l == ".") {
      break;
    }
    if (!l.empty() && l[0] == '#') {
      std::string_view c = Trim(l.substr(1));
      if (c.rfind("Track frame offsets", 0) == 0) {
        inOffsets = true;
        continue;
      }
      uint32_t n = 0;
      if (inOffsets && ParseNumber(c, &n)) {
        if (info.Offsets.size() < kMaxTracks) {
          info.Offsets.push_back(n);
        }
        continue;
      }
      inOffsets = false;
      if (c.rfind("Disc length:", 0) == 0) {
        // 12 is the length of "Disc length:"; "Disc length: 2952 seconds" gives 2952.
        std::string_view v = Trim(c.substr(12));
        size_t sp = v.find(' ');
        (void)ParseNumber(v.substr(0, sp), &info.LengthSeconds);
      }
      continue;
    }
    inOffsets = false;
    size_t eq = l.find('=');
    if (eq == std::string_view::npos) {
      continue;
    }
    std::string_view key = Trim(l.substr(0, eq));
    std::string value = Unescape(l.substr(eq + 1));
    size_t n = 0;
    if (key == "DISCID") {
      size_t at = 0;
      // Walks the comma-separated IDs: in "940aac0d,8b0a1c0c" the comma is at 8 and the next
      // search starts at 9. Pieces not eight characters long are dropped, including the empty one
      // after a final comma.
      while (at <= value.size()) {
        size_t comma = value.find(',', at);
        std::string_view id = Trim(std::string_view(value).substr(
            at, comma == std::string::npos ? std::string::npos : comma - at));
        if (id.size() == 8 && info.DiscIds.size() < kMaxTracks) {
          info.DiscIds.push_back(text::LowerCase(id));
        }
        if (comma == std::string::npos) {
          break;
        }
        at = comma + 1;
      }
    } else if (key == "DTITLE") {
      info.DiscTitle += value;
      haveTitle = true;
    } else if (key == "DYEAR") {
      info.Year += value;
    } else if (key == "DGENRE") {
      info.Genre += value;
    } else if (key == "EXTD") {
      info.Extended += value;
    } else if (IndexedKey(key, "TTITLE", &n)) {
      AppendIndexed(info.TrackTitles, n, value);
    } else if (IndexedKey(key, "EXTT", &n)) {
      AppendIndexed(info.TrackExtended, n, value);
    }
  }
  // A DTITLE line must be present but may be empty; at least one ID is needed for front() below.
  if (info.DiscIds.empty() || !haveTitle) {
    return false;
  }
  info.DiscId = info.DiscIds.front();
  // Converted only after all lines are joined, because a UTF-8 character split between two lines
  // is invalid in either half.
  auto text8 = [](std::string& s) { s = CddbText(s); };
  text8(info.DiscTitle);
  text8(info.Year);
  text8(info.Genre);
  text8(info.Extended);
  for (auto& t : info.TrackTitles) {
    text8(t);
  }
  for (auto& t : info.TrackExtended) {
    text8(t);
  }
  // Trimmed before YearAndGenreFromExtended, so a DYEAR of blanks counts as empty and the extended
  // text can supply the year.
  info.Year = std::string(Trim(info.Year));
  info.Genre = std::string(Trim(info.Genre));
  // The first " / " splits: "Ann Lee / Blue Tide" has sep = 7 and the album starts at 10. Without
  // one, the whole title serves as both artist and album.
  size_t sep = info.DiscTitle.find(" / ");
  if (sep == std::string::npos) {
    info.Artist = info.Album = std::string(Trim(info.DiscTitle));
  } else {
    info.Artist = std::string(Trim(std::string_view(info.DiscTitle).substr(0, sep)));
    info.Album = std::string(Trim(std::string_view(info.DiscTitle).substr(sep + 3)));
  }
  YearAndGenreFromExtended(info);
  *out = std::move(info);
  return true;
}

}  // namespace tb::renamer

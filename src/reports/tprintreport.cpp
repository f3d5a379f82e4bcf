/*
 * Turns a report template made of bands into HTML for printing. Load and LoadBytes read the
 * template and hand over to Prepare, which parses the setting band into the page setup and copies
 * the other bands with their conditions and tab stops. Run then groups the files and walks the
 * groups, asking Printable whether a band applies and letting Print fill in its fields. Page
 * header and footer are kept apart from the body, and page numbers stay as tokens in them. A
 * failed load empties m_bands, after which Run returns pages without text.
 */
#include "reports/tprintreport.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "core/tcatalog.h"
#include "platform/text.h"

namespace tb::reports {
namespace {

namespace fs = std::filesystem;

std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) {
    return {};
  }
  size_t e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// "15mm", "1.5cm", "0.5in", "20" (mm) -> millimetres; -1 when unreadable.
double ParseLength(std::string_view s) {
  std::string t = Trim(s);
  double scale = 1;
  // Cuts a unit only when something stands before it, so a bare "mm" stays whole and fails as a
  // number below.
  auto cut = [&](std::string_view unit, double f) {
    if (t.size() > unit.size() && t.ends_with(unit)) {
      t.resize(t.size() - unit.size());
      scale = f;
      return true;
    }
    return false;
  };
  // The chain stops at the first unit that fits, so one suffix at most is cut: "1.5cm" leaves
  // "1.5" with scale 10, giving 15. Units are matched in lower case only.
  cut("mm", 1) || cut("cm", 10) || cut("in", 25.4) || cut("pt", 25.4 / 72);
  if (t.empty()) {
    return -1;
  }
  char* end = nullptr;
  double v = std::strtod(t.c_str(), &end);
  // The whole rest must be a number, so "15 mm" fails on the blank left before the unit. Writing
  // !(v >= 0) instead of v < 0 also turns away NaN.
  if (end == nullptr || *end != '\0' || !(v >= 0) || v > 2000) {
    return -1;
  }
  return v * scale;
}

// Blanks and commas separate alike and runs of them give no empty words: "10, 20" becomes "10" and
// "20".
std::vector<std::string> Words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) {
      ++i;
    }
    size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != ',') {
      ++i;
    }
    if (i > b) {
      out.emplace_back(s.substr(b, i - b));
    }
  }
  return out;
}

// Lines take effect in the order they stand: ORIENTATION turns the size known so far, and a later
// PAGESIZE sets both sides anew. Lines without "=" and unknown names are skipped without an error.
bool ParsePage(const std::string& settings, TPageSetup& page, std::string* error) {
  for (std::string_view line : text::SplitLines(settings)) {
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      continue;
    }
    const std::string name = text::UpperCase(Trim(line.substr(0, eq)));
    const std::string value = Trim(line.substr(eq + 1));
    const std::string upper = text::UpperCase(value);
    if (name == "PAGESIZE") {
      if (upper == "A4") {
        page.WidthMm = 210, page.HeightMm = 297;
      } else if (upper == "A5") {
        page.WidthMm = 148, page.HeightMm = 210;
      } else if (upper == "LETTER") {
        page.WidthMm = 215.9, page.HeightMm = 279.4;
      } else if (upper == "LEGAL") {
        page.WidthMm = 215.9, page.HeightMm = 355.6;
      } else {
        size_t x = upper.find('X');
        double w = x == std::string::npos ? -1 : ParseLength(value.substr(0, x));
        double h = x == std::string::npos ? -1 : ParseLength(value.substr(x + 1));
        // ParseLength gives -1 for unreadable text, so this one test covers a missing "x", a bad
        // number and a side under 20 mm. "200x100mm" passes as 200 by 100, since a number without
        // a unit is in millimetres.
        if (w < 20 || h < 20) {
          *error = "PAGESIZE \"" + value + "\" is neither a paper name nor WIDTHxHEIGHT";
          return false;
        }
        page.WidthMm = w, page.HeightMm = h;
      }
    } else if (name == "ORIENTATION") {
      // Swaps only an upright size, so landscape leaves a size that is already wide as it is.
      // Portrait is accepted but never swaps.
      if (upper == "LANDSCAPE" && page.WidthMm < page.HeightMm) {
        std::swap(page.WidthMm, page.HeightMm);
      } else if (upper != "LANDSCAPE" && upper != "PORTRAIT") {
        *error = "ORIENTATION is portrait or landscape";
        return false;
      }
    } else if (name == "MARGINS") {
      std::vector<double> m;
      for (const std::string& w : Words(value)) {
        m.push_back(ParseLength(w));
      }
      if ((m.size() != 1 && m.size() != 4) ||
          std::any_of(m.begin(), m.end(), [](double v) { return v < 0; })) {
        *error = "MARGINS takes one length or four (left top right bottom)";
        return false;
      }
      if (m.size() == 1) {
        m.assign(4, m[0]);
      }
      page.MarginLeftMm = m[0], page.MarginTopMm = m[1];
      page.MarginRightMm = m[2], page.MarginBottomMm = m[3];
    } else if (name == "GROUPBY") {
      page.GroupBy = GroupModeByName(value);
      if (page.GroupBy < 0) {
        *error = "GROUPBY takes none, artists, albums, years, genres, volumes or folders";
        return false;
      }
    } else if (name == "FRAME") {
      // Any other value means no frame and is not an error.
      page.CutFrame = value == "1" || upper == "YES" || upper == "TRUE";
    }
  }
  // Checked after the last line because size and margins may come in either order. At least 10 mm
  // must remain each way: on a 210 mm width, margins of 100 and 100 just fit, 101 and 100 do not.
  if (page.MarginLeftMm + page.MarginRightMm > page.WidthMm - 10 ||
      page.MarginTopMm + page.MarginBottomMm > page.HeightMm - 10) {
    *error = "the margins leave no room on the page";
    return false;
  }
  return true;
}

// tabs="10mm 80mm:r" -> the stops; false when a stop is unreadable.
bool ParseTabs(std::string_view spec, std::vector<TTabStop>& out) {
  // "80mm:r" gives position 80 and kind 'r'; without a colon the stop keeps its default kind.
  for (const std::string& w : Words(spec)) {
    TTabStop stop;
    std::string pos = w;
    size_t colon = w.find(':');
    if (colon != std::string::npos) {
      std::string kind = text::LowerCase(w.substr(colon + 1));
      if (kind != "l" && kind != "r" && kind != "c") {
        return false;
      }
      stop.Kind = kind[0];
      pos = w.substr(0, colon);
    }
    stop.PositionMm = ParseLength(pos);
    if (stop.PositionMm < 0) {
      return false;
    }
    out.push_back(stop);
  }
  // A list without stops counts as unreadable too.
  return !out.empty();
}

// Both ends are exclusive: a field exactly at from or at to lies outside the range, so it may
// touch an attribute on either side.
bool FieldInside(const std::vector<TReportField>& fields, size_t from, size_t to) {
  return std::any_of(fields.begin(), fields.end(),
                     [&](const TReportField& f) { return f.Position > from && f.Position < to; });
}

// Replaces the band text's tabs="..." attributes by the paragraph style that carries the
// stops, keeping the fields where they were.
bool RewriteTabs(std::string& textRef, std::vector<TReportField>& fields,
                 std::vector<std::vector<TTabStop>>& sets, std::string* error) {
  std::string& t = textRef;
  size_t from = 0;
  for (;;) {
    size_t at = t.find("tabs=\"", from);
    if (at == std::string::npos) {
      return true;
    }
    // Only a match that begins an attribute counts; one that is the tail of a longer name is
    // stepped over by the six characters of tabs=".
    if (at > 0 && t[at - 1] != ' ' && t[at - 1] != '\t' && t[at - 1] != '\n') {
      from = at + 6;
      continue;
    }
    size_t close = t.find('"', at + 6);
    std::vector<TTabStop> stops;
    // The test for npos has to come first, as close + 1 would wrap to 0. A field inside the
    // attribute is refused because its position would have no place in the replacement.
    if (close == std::string::npos || FieldInside(fields, at, close + 1) ||
        !ParseTabs(std::string_view(t).substr(at + 6, close - at - 6), stops)) {
      *error = "a tabs=\"...\" attribute lists no readable stops (like 10mm 90mm:r)";
      return false;
    }
    sets.push_back(std::move(stops));
    // The number is the set's place in sets counted from 1, and it is how the laid-out paragraph
    // finds its stops again. pre-wrap keeps the tab characters, which HTML would otherwise
    // collapse into blanks.
    const std::string repl = "style=\"-qt-user-state:" + std::to_string(sets.size()) +
                             ";white-space:pre-wrap;margin-top:0px;margin-bottom:0px\"";
    const size_t oldLen = close + 1 - at;
    t.replace(at, oldLen, repl);
    for (TReportField& f : fields) {
      // Fields behind the attribute move by the change in length. For tabs="10mm" at offset 3, 11
      // characters become 78 (set number 1), so a field at 20 moves to 87. Subtracting first
      // cannot go below zero, since such a position is at least oldLen.
      if (f.Position >= close + 1) {
        f.Position = f.Position - oldLen + repl.size();
      }
    }
    from = at + repl.size();
  }
}

std::vector<std::string> AttributeWords(std::string_view attrs) {
  // Words split at blanks, with "..." kept together.
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : attrs) {
    // The quotes themselves are dropped, so if="" arrives as "if=", which Prepare reports as an
    // empty condition.
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
      if (!cur.empty()) {
        out.push_back(std::move(cur));
        // A moved-from string has unspecified contents; clearing it makes it fit for the next
        // word.
        cur.clear();
      }
      continue;
    }
    cur += c;
  }
  if (!cur.empty()) {
    out.push_back(std::move(cur));
  }
  return out;
}

}  // namespace

std::string HtmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      // A tab kept here would jump to the next tab stop of a pre-wrap paragraph and shift the
      // columns after it.
      case '\t':
        out += ' ';
        break;
      case '\r':
        // CR LF is one line break: "a\r\nb" becomes "a<br>b".
        if (i + 1 < s.size() && s[i + 1] == '\n') {
          ++i;
        }
        out += "<br>";
        break;
      case '\n':
        out += "<br>";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The order of folders is their precedence: a layout hides those of the same name, ignoring case,
// in later folders. Sorting therefore waits until all are gathered. A folder that cannot be opened
// adds nothing, and an error midway keeps what was found before it. The user flag needs userFolder
// spelt exactly as in folders.
std::vector<TLayoutInfo> ListLayouts(const std::vector<std::string>& folders,
                                     const std::string& userFolder) {
  std::vector<TLayoutInfo> out;
  for (const std::string& folder : folders) {
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      const fs::path& p = it->path();
      std::error_code ec2;
      if (!it->is_regular_file(ec2) || p.extension() != kLayoutExtension) {
        continue;
      }
      TLayoutInfo info{p.stem().string(), p.string(), folder == userFolder};
      const bool taken = std::any_of(out.begin(), out.end(), [&](const TLayoutInfo& o) {
        return text::EqualsIgnoreCase(o.Name, info.Name);
      });
      if (!taken) {
        out.push_back(std::move(info));
      }
    }
  }
  std::sort(out.begin(), out.end(), [](const TLayoutInfo& a, const TLayoutInfo& b) {
    return text::Compare(a.Name, b.Name, true) < 0;
  });
  return out;
}

// Without a match the result is a default-made TLayoutInfo, which the caller has to recognise.
TLayoutInfo FindLayout(const std::vector<TLayoutInfo>& layouts, std::string_view name) {
  for (const TLayoutInfo& l : layouts) {
    if (text::EqualsIgnoreCase(l.Name, name)) {
      return l;
    }
  }
  return {};
}

bool TPrintReport::Load(const std::string& path, std::string* error) {
  const std::string name = fs::path(path).filename().string();
  if (!m_report.LoadTemplate(path)) {
    *error = name + ": " + m_report.ErrorText +
             (m_report.ErrorLine > 0 ? " (line " + std::to_string(m_report.ErrorLine) + ")" : "");
    // Drops the bands of an earlier template, so a failed load cannot print the previous report.
    m_bands.clear();
    return false;
  }
  return Prepare(name, error);
}

// Works as Load does; name serves only as the prefix of error messages.
bool TPrintReport::LoadBytes(std::string_view bytes, const std::string& name, std::string* error) {
  if (!m_report.LoadTemplateBytes(bytes)) {
    *error = name + ": " + m_report.ErrorText +
             (m_report.ErrorLine > 0 ? " (line " + std::to_string(m_report.ErrorLine) + ")" : "");
    m_bands.clear();
    return false;
  }
  return Prepare(name, error);
}

// Resets everything derived from an earlier template before filling it again, so one object can
// load several in turn. The first problem ends the work, and its reason goes to error behind the
// name.
bool TPrintReport::Prepare(const std::string& name, std::string* error) {
  m_bands.assign(kBandCount, {});
  m_tabSets.clear();
  m_page = {};
  m_asksAlbumMode = false;
  std::string why;
  bool ok = true;
  if (m_report.Band(kBandSetting).Defined &&
      !ParsePage(m_report.Band(kBandSetting).Text, m_page, &why)) {
    ok = false;
  }
  // Band numbers start at 1 and m_bands at 0, hence b - 1 here and n - 1 in Run. The setting band
  // is left out, having been used up by ParsePage.
  for (int b = 1; ok && b <= kBandSetting - 1; ++b) {
    const TReportBand& src = m_report.Band(b);
    TBand& band = m_bands[b - 1];
    band.Defined = src.Defined;
    if (!src.Defined) {
      continue;
    }
    band.Text = src.Text;
    band.Fields = src.Fields;
    for (const std::string& w : AttributeWords(src.Attributes)) {
      const std::string upper = text::UpperCase(w);
      if (upper == "NEWPAGE") {
        band.NewPage = true;
      } else if (upper.starts_with("IF=")) {
        std::string cond = w.substr(3);
        TBandCondition c;
        // "if=!X" gives the name X, negated. Several if= words on a band add up, and Printable
        // wants all of them met.
        c.Negated = !cond.empty() && cond[0] == '!';
        c.Name = c.Negated ? cond.substr(1) : cond;
        if (c.Name.empty()) {
          why = "an empty if= on a band";
          ok = false;
          break;
        }
        band.Conditions.push_back(std::move(c));
      }
    }
    // The bands share m_tabSets, so set numbers run on from band to band and stay unique in the
    // report.
    if (ok && !RewriteTabs(band.Text, band.Fields, m_tabSets, &why)) {
      ok = false;
    }
    // One field or condition that asks for the album mode is enough for Run to switch it on,
    // whatever the options say.
    for (const TReportField& f : band.Fields) {
      m_asksAlbumMode = m_asksAlbumMode || IsAlbumModeName(f.Name);
    }
    for (const TBandCondition& c : band.Conditions) {
      m_asksAlbumMode = m_asksAlbumMode || IsAlbumModeName(c.Name);
    }
  }
  if (!ok) {
    *error = name + ": " + why;
    m_bands.clear();
    m_report.Valid = false;
    return false;
  }
  return true;
}

bool TPrintReport::Printable(const TBand& band, const TReportContext& context) const {
  if (!band.Defined) {
    return false;
  }
  for (const TBandCondition& c : band.Conditions) {
    bool known = false;
    const std::string v = ReportValue(context, c.Name, &known);
    // An empty value and "0" both count as unset.
    const bool set = !v.empty() && v != "0";
    // Equal means the condition fails: set but negated, or unset but wanted. For "if=!X" with X at
    // "0", set is false and Negated true, so the band may print.
    if (set == c.Negated) {
      return false;
    }
  }
  return true;
}

// Copies the text between the fields as it is, being HTML already, and escapes only the values.
// The fields must stand in ascending Position, or the length f.Position - from would wrap.
void TPrintReport::Print(const TBand& band, const TReportContext& context, std::string& out) const {
  size_t from = 0;
  for (const TReportField& f : band.Fields) {
    out.append(band.Text, from, f.Position - from);
    from = f.Position;
    // Page numbers are unknown until the pages are laid out, so tokens hold their places.
    if (text::EqualsIgnoreCase(f.Name, "Page")) {
      out += kPageToken;
    } else if (text::EqualsIgnoreCase(f.Name, "TotalPages")) {
      out += kPagesToken;
    } else {
      bool known = false;
      out += HtmlEscape(ReportValue(context, f.Name, &known));
    }
  }
  out.append(band.Text, from, std::string::npos);
}

TReportPages TPrintReport::Run(const TCatalog& catalog, const std::vector<TcatItem*>& files,
                               const TReportOptions& options, const std::atomic<bool>* stop,
                               const std::function<void(size_t, size_t)>& progress) const {
  TReportPages out;
  out.Page = m_page;
  out.TabSets = m_tabSets;
  out.AlbumMode = options.AlbumMode || m_asksAlbumMode;
  if (m_bands.empty()) {
    return out;
  }
  // A null stop means the run cannot be cancelled. Relaxed order is enough, as the flag guards no
  // other data.
  auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
  const TReportGroups groups =
      BuildReportGroups(files, options.GroupMode, out.AlbumMode, options.SortColumn, stop);
  TReportContext ctx;
  ctx.Catalog = &catalog;
  ctx.Groups = &groups;
  ctx.GroupMode = options.GroupMode;
  ctx.PrintHeader = options.PrintHeader;
  ctx.PrintFooter = options.PrintFooter;
  ctx.OnlyGroups = options.OnlyGroups;
  auto band = [this](int n) -> const TBand& { return m_bands[n - 1]; };
  auto emit = [&](int n, std::string& to) {
    if (Printable(band(n), ctx)) {
      Print(band(n), ctx, to);
    }
  };
  // The page bands see the first group and entry, so volume and catalog values work there.
  if (!groups.Groups.empty()) {
    ctx.Group = &groups.Groups.front();
  }
  emit(kBandPageHeader, out.HeaderHtml);
  emit(kBandPageFooter, out.FooterHtml);
  // Title and master header belong to no group, so the one lent to the page bands is taken back.
  ctx.Group = nullptr;

  std::string& body = out.BodyHtml;
  body.reserve(files.size() * 160 + 4096);
  emit(kBandTitle, body);
  emit(kBandMasterHeader, body);
  bool first = true;
  for (size_t g = 0; g < groups.Groups.size(); ++g) {
    // Polled once per group, so a group under way is finished first. A cancelled run returns the
    // body built so far.
    if (stopped()) {
      out.Cancelled = true;
      return out;
    }
    if (progress) {
      // Reports the groups already passed, empty ones included; the count never reaches the total.
      progress(g, groups.Groups.size());
    }
    const TReportGroup& group = groups.Groups[g];
    if (group.Entries.empty()) {
      continue;  // a group band prints only when it has entries
    }
    ctx.Group = &group;
    ctx.File = nullptr;
    const TBand& master = band(kBandMasterData);
    if (Printable(master, ctx)) {
      // The break comes only between groups, so the first group with entries does not leave a
      // blank page before it. It also depends on the master band being printable.
      if (master.NewPage && !first) {
        body += "<div style=\"page-break-before:always\"></div>";
      }
      Print(master, ctx, body);
    }
    first = false;
    emit(kBandDetailHeader, body);
    for (const TcatItem* f : group.Entries) {
      ctx.File = f;
      emit(kBandDetailData, body);
    }
    // Without this the detail footer would still see the group's last file.
    ctx.File = nullptr;
    emit(kBandDetailFooter, body);
    ++out.GroupsPrinted;
    out.EntriesPrinted += group.Entries.size();
  }
  // Catches a stop raised during the last group, or while the groups were being built when that
  // left none to walk.
  if (stopped()) {
    out.Cancelled = true;
    return out;
  }
  ctx.Group = nullptr;
  ctx.File = nullptr;
  emit(kBandMasterFooter, body);
  emit(kBandSummary, body);
  return out;
}

std::string ReportHtmlPage(const TReportPages& pages, const std::string& title) {
  // A single HTML page has no page numbers to put in, so the tokens are removed from header and
  // footer. The search resumes at the same offset because the text behind moved up to it.
  auto strip = [](std::string s) {
    for (std::string_view token : {kPageToken, kPagesToken}) {
      for (size_t at = s.find(token); at != std::string::npos; at = s.find(token, at)) {
        s.erase(at, token.size());
      }
    }
    return s;
  };
  std::string out = "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>" +
                    HtmlEscape(title) + "</title>\n</head>\n<body>\n";
  out += strip(pages.HeaderHtml);
  out += pages.BodyHtml;
  out += strip(pages.FooterHtml);
  out += "\n</body>\n</html>\n";
  return out;
}

}  // namespace tb::reports

/*
 * Parses a banded text template and prints it with values from callbacks. Loading feeds blocks of
 * bytes to a character-driven scanner, which stores each band's text with its markers cut out and
 * remembers where they stood; printing then writes the text pieces and the values in turn. The
 * line-expansion and data-set callbacks run during loading, so they must be set before it, while
 * the output, the row sources and the value callback matter only when printing. A load that fails
 * leaves no band defined.
 */
#include "reports/ttagreport.h"

#include <fstream>

namespace tb::reports {
namespace {

// The order must follow TReportBandKind, as a band's number is its index here plus one:
// "MASTERDATA" at index 3 is band 4.
constexpr std::array<std::string_view, kBandCount> kBandNames = {
    "TITLE",           "PAGEHEADER", "MASTERHEADER", "MASTERDATA",      "MASTERFOOTER",
    "DETAILHEADER",    "DETAILDATA", "DETAILFOOTER", "SUBDETAILHEADER", "SUBDETAILDATA",
    "SUBDETAILFOOTER", "PAGEFOOTER", "SUMMARY",      "SETTING",         "REMARK"};

constexpr size_t kMaxFieldName = 30;
constexpr size_t kMaxBandName = 20;
constexpr size_t kMaxAttributes = 400;
// Templates are small; a larger file is not one.
constexpr size_t kMaxTemplateBytes = 16u << 20;

char Upper(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
}

bool IsAlnum(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

bool IsFieldNameChar(char c) {
  switch (c) {
    case '#':
    case '$':
    case '&':
    case '\'':
    case '@':
    case '^':
    case '_':
      return true;
    default:
      return IsAlnum(c);
  }
}

// s ends with `tag` (compared upper-cased), starting no earlier than `from`.
bool EndsWithTag(const std::string& s, std::string_view tag, size_t from) {
  if (s.size() < tag.size() || s.size() - tag.size() < from) {
    return false;
  }
  size_t off = s.size() - tag.size();
  for (size_t i = 0; i < tag.size(); ++i) {
    if (Upper(s[off + i]) != tag[i]) {
      return false;
    }
  }
  return true;
}

// The template scanner; its state carries over from one block to the next.
class TScanner {
 public:
  TScanner(TTagReport& report, std::array<TReportBand, kBandCount>& bands)
      : m_report(report), m_bands(bands) {}

  void Feed(char c);
  bool Finish() const;
  bool Broken() const { return m_state == kInvalid; }
  // Where a broken template went wrong: the line of the stray character, or the line where
  // the band that was never closed began.
  int ErrorLine() const { return m_state == kInvalid ? m_invalidLine : m_bandLine; }
  std::string ErrorText() const;

 private:
  // kOut to kSkipToGt read outside a band up to the end of an opening tag, the next three read a
  // band's content, and kInvalid is final: no later character leaves it.
  enum TState { kOut, kOutRep, kOutName, kSkipToGt, kInBand, kInSetting, kInRemark, kInvalid };

  void OpenBand();
  void FeedBand(char c);
  void FeedVar(char c);
  void FeedMarker(char c);
  void FinishVar();
  void FinishSetting();

  TTagReport& m_report;
  std::array<TReportBand, kBandCount>& m_bands;
  TState m_state = kOut;
  size_t m_repIndex = 0;
  std::string m_name;
  // Band of the tag last read; 0 for an unknown name or a repeated band, whose tag is passed over.
  int m_band = 0;
  std::string m_close;  // "</REP" + name + ">"
  // Band being read.
  std::string m_text;
  std::vector<TReportField> m_fields;
  size_t m_protected = 0;  // text before this came from markers or expansions
  int m_marker = 0;        // 0 none, 1 "[", 2 in the name, 3 first "]"
  size_t m_markerStart = 0;
  std::string m_markerName;
  int m_var = 0;  // 0 none, 1 before-text, 2 after-text
  std::string m_before, m_after;
  // Counts the expansion blocks through the whole template; a new band doesn't restart it.
  int m_varNumber = 0;
  // SETTING content and how much of its closing tag has been matched.
  std::string m_setting;
  size_t m_settingClose = 0;
  std::string m_remark;
  std::string m_attributes;  // of the opening tag being read
  int m_line = 1;
  int m_tagLine = 1;
  int m_bandLine = 0;
  int m_invalidLine = 0;
};

void TScanner::Feed(char c) {
  if (c == '\n') {
    ++m_line;
  }
  switch (m_state) {
    case kOut:
      if (c == '<') {
        m_state = kOutRep;
        m_repIndex = 0;
        m_tagLine = m_line;
      }
      break;
    case kOutRep:
      if (Upper(c) == "REP"[m_repIndex]) {
        if (++m_repIndex == 3) {
          m_state = kOutName;
          m_name.clear();
        }
      } else if (c == '<') {
        m_repIndex = 0;
        m_tagLine = m_line;
      } else {
        m_state = kOut;
      }
      break;
    case kOutName:
      if (IsAlnum(c)) {
        if (m_name.size() < kMaxBandName) {
          m_name += Upper(c);
        }
        break;
      }
      m_band = BandNumberOf(m_name);
      if (m_band != 0 && m_band != kBandRemark && m_bands[m_band - 1].Defined) {
        m_band = 0;  // a band defined a second time is ignored with its content
      }
      m_attributes.clear();
      if (c == '>') {
        OpenBand();
      } else {
        // The character that ended the name belongs to the attributes, so " if=X" keeps its
        // leading space.
        m_attributes += c;
        m_state = kSkipToGt;
      }
      break;
    case kSkipToGt:
      if (c == '>') {
        OpenBand();
      } else if (m_attributes.size() < kMaxAttributes) {
        m_attributes += c;
      }
      break;
    case kInBand:
      FeedBand(c);
      break;
    case kInSetting:
      // Any "<" must begin the closing tag: the first character that departs from it makes the
      // template invalid.
      if (m_settingClose > 0 || c == '<') {
        constexpr std::string_view kClose = "</REPSETTING>";
        if (Upper(c) != kClose[m_settingClose]) {
          m_state = kInvalid;
          m_invalidLine = m_line;
          break;
        }
        if (++m_settingClose == kClose.size()) {
          FinishSetting();
        }
      } else {
        m_setting += c;
      }
      break;
    case kInRemark:
      m_remark += c;
      // Only the tail is needed to spot the closing tag; 16 characters are enough for its 12.
      if (m_remark.size() > 64) {
        m_remark.erase(0, m_remark.size() - 16);
      }
      if (c == '>' && EndsWithTag(m_remark, "</REPREMARK>", 0)) {
        m_state = kOut;
      }
      break;
    case kInvalid:
      break;
  }
}

void TScanner::OpenBand() {
  // The content of an ignored band is then read as text between bands, so the tag of a band not
  // yet defined still opens that band there.
  if (m_band == 0) {
    m_state = kOut;
    return;
  }
  m_bandLine = m_tagLine;
  if (m_band == kBandSetting) {
    m_state = kInSetting;
    m_setting.clear();
    m_settingClose = 0;
    return;
  }
  if (m_band == kBandRemark) {
    m_state = kInRemark;
    m_remark.clear();
    return;
  }
  m_state = kInBand;
  m_close = "</REP" + std::string(kBandNames[m_band - 1]) + ">";
  m_text.clear();
  m_fields.clear();
  m_protected = 0;
  m_marker = 0;
  m_var = 0;
}

// Each character is appended first; tags are recognised at their ">" and then cut from the end of
// the text. While an expansion block is open everything goes to FeedVar, so a band's closing tag
// inside it is not seen.
void TScanner::FeedBand(char c) {
  if (m_var != 0) {
    FeedVar(c);
    return;
  }
  m_text += c;
  if (c == '>') {
    if (EndsWithTag(m_text, m_close, m_protected)) {
      m_text.resize(m_text.size() - m_close.size());
      TReportBand& band = m_bands[m_band - 1];
      band.Defined = true;
      band.Text = std::move(m_text);
      band.Fields = std::move(m_fields);
      band.Attributes = m_attributes;
      m_text.clear();
      m_fields.clear();
      m_state = kOut;
      return;
    }
    if (EndsWithTag(m_text, "<REPVARLINE>", m_protected)) {
      m_text.resize(m_text.size() - 12);
      m_var = 1;
      m_before.clear();
      m_after.clear();
      m_marker = 0;
      return;
    }
  }
  FeedMarker(c);
}

void TScanner::FeedMarker(char c) {
  // The character that broke a marker may itself begin one. In "[[[X]]" the third "[" gives
  // m_markerStart 3 - 2 = 1, so the first bracket stays as text and the field X stands at position
  // 1. Brackets before m_protected don't count, since they belong to text that is already settled.
  auto restart = [&] {
    if (c != '[') {
      m_marker = 0;
    } else if (m_text.size() >= 2 && m_text[m_text.size() - 2] == '[' &&
               m_text.size() - 2 >= m_protected) {
      m_marker = 2;
      m_markerStart = m_text.size() - 2;
      m_markerName.clear();
    } else {
      m_marker = 1;
    }
  };
  switch (m_marker) {
    case 0:
      if (c == '[') {
        m_marker = 1;
      }
      break;
    case 1:
      if (c == '[') {
        m_marker = 2;
        m_markerStart = m_text.size() - 2;
        m_markerName.clear();
      } else {
        m_marker = 0;
      }
      break;
    case 2:
      if (IsFieldNameChar(c)) {
        m_markerName += c;
      } else if (c == ']' && !m_markerName.empty()) {
        m_marker = 3;
      } else {
        restart();
      }
      break;
    case 3:
      if (c == ']') {
        // The whole marker goes and only its place is kept: "No. [[TRACK]]!" becomes "No. !" with
        // TRACK at 4. Text before this point is then closed to matching, so the parts around a
        // removed marker can't join into a tag.
        m_text.resize(m_markerStart);
        m_protected = m_text.size();
        m_fields.push_back({m_markerName.substr(0, kMaxFieldName), m_markerStart});
        m_marker = 0;
      } else {
        restart();
      }
      break;
  }
}

// Collects the block's two texts. A block without a REPVAR tag is allowed: all of it becomes the
// before-text and the after-text stays empty.
void TScanner::FeedVar(char c) {
  std::string& buf = m_var == 1 ? m_before : m_after;
  buf += c;
  if (c != '>') {
    return;
  }
  if (m_var == 1 && EndsWithTag(buf, "<REPVAR>", 0)) {
    buf.resize(buf.size() - 8);
    m_var = 2;
  } else if (EndsWithTag(buf, "</REPVARLINE>", 0)) {
    buf.resize(buf.size() - 13);
    FinishVar();
  }
}

// Lets the callback turn the block into band text while loading. Without a callback, or when its
// three lists differ in length, the block leaves nothing in the band.
void TScanner::FinishVar() {
  m_var = 0;
  ++m_varNumber;
  if (!m_report.OnFillDataLine) {
    return;
  }
  std::vector<std::string> prefixes, items, suffixes;
  m_report.OnFillDataLine(m_band, m_varNumber, m_before, m_after, prefixes, items, suffixes);
  if (prefixes.size() != items.size() || items.size() != suffixes.size()) {
    return;
  }
  for (size_t i = 0; i < items.size(); ++i) {
    m_text += prefixes[i];
    const std::string& item = items[i];
    // An item such as "[[ARTIST]]" becomes a field at the current end of the text, with 10 - 4 = 6
    // characters of name. An item that starts with "[[" but is shorter than 4 characters gives a
    // field with an empty name.
    if (item.size() >= 4 && item.compare(0, 2, "[[") == 0) {
      std::string name = item.substr(2, item.size() - 4);
      m_fields.push_back({name.substr(0, kMaxFieldName), m_text.size()});
    } else if (item.rfind("[[", 0) == 0) {
      m_fields.push_back({std::string(), m_text.size()});
    } else {
      m_text += item;
    }
    m_text += suffixes[i];
  }
  // Inserted text is final: brackets or tags in it are not read as template syntax, even together
  // with what follows.
  m_protected = m_text.size();
  m_marker = 0;
}

void TScanner::FinishSetting() {
  TReportBand& band = m_bands[kBandSetting - 1];
  band.Defined = true;
  band.Text = m_setting;
  m_state = kOut;
  if (!m_report.OnDataSetLookup) {
    return;
  }
  size_t i = 0;
  while (i < m_setting.size()) {
    // CR and LF each end a line, so CRLF yields an extra empty line, which is skipped for having
    // no "=".
    size_t end = m_setting.find_first_of("\r\n", i);
    if (end == std::string::npos) {
      end = m_setting.size();
    }
    std::string line = m_setting.substr(i, end - i);
    i = end + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      continue;
    }
    auto trim = [](std::string s) {
      size_t b = s.find_first_not_of(" \t");
      size_t e = s.find_last_not_of(" \t");
      return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
    };
    std::string name = trim(line.substr(0, eq));
    for (char& ch : name) {
      ch = Upper(ch);
    }
    std::string value = trim(line.substr(eq + 1));
    if (name == "MASTERDATASET") {
      m_report.OnDataSetLookup(0, value);
    } else if (name == "DETAILDATASET") {
      m_report.OnDataSetLookup(1, value);
    } else if (name == "SUBDETAILDATASET") {
      m_report.OnDataSetLookup(2, value);
    }
  }
}

// Ending between bands is valid, even in the middle of "<REP". An unfinished tag is tolerated only
// if it would have been ignored anyway: an unknown name or a band already defined.
bool TScanner::Finish() const {
  switch (m_state) {
    case kOut:
    case kOutRep:
      return true;
    case kOutName: {
      int band = BandNumberOf(m_name);
      return band == 0 || (band != kBandRemark && m_bands[band - 1].Defined);
    }
    case kSkipToGt:
      return m_band == 0;
    default:
      return false;
  }
}

std::string TScanner::ErrorText() const {
  if (m_state == kInvalid) {
    return "a \"<\" inside the SETTING band";
  }
  if (m_state == kOutName || m_state == kSkipToGt) {
    return "an unfinished band tag";
  }
  if (m_band > 0) {
    return "the band " + std::string(kBandNames[m_band - 1]) + " is never closed";
  }
  return "the template ends inside a band";
}

}  // namespace

int BandNumberOf(std::string_view name) {
  for (size_t i = 0; i < kBandNames.size(); ++i) {
    const auto& n = kBandNames[i];
    if (n.size() != name.size()) {
      continue;
    }
    bool same = true;
    for (size_t k = 0; k < n.size() && same; ++k) {
      same = Upper(name[k]) == n[k];
    }
    if (same) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

// Resets the bands, then scans until a block comes back shorter than kBlockSize. The reader must
// therefore fill each block except the last; input of exactly 4096 bytes takes a third read that
// returns 0.
bool TTagReport::LoadTemplateFrom(const std::function<size_t(char*, size_t)>& read) {
  m_bands = {};
  Valid = false;
  TScanner scanner(*this, m_bands);
  char buf[kBlockSize];
  size_t total = 0;
  bool ok = true;
  for (;;) {
    size_t n = read(buf, kBlockSize);
    if (n > kBlockSize) {
      ok = false;
      break;
    }
    total += n;
    if (total > kMaxTemplateBytes) {
      ok = false;
      break;
    }
    for (size_t i = 0; i < n && buf[i] != '\0'; ++i) {
      scanner.Feed(buf[i]);
    }
    if (scanner.Broken() || n < kBlockSize) {
      break;
    }
  }
  Valid = ok && scanner.Finish();
  ErrorLine = 0;
  ErrorText.clear();
  if (!Valid) {
    // Bands completed before the error are dropped too, so a broken template is never half usable.
    m_bands = {};
    if (!ok) {
      ErrorText = "the template cannot be read";
    } else {
      ErrorLine = scanner.ErrorLine();
      ErrorText = scanner.ErrorText();
    }
  }
  return Valid;
}

bool TTagReport::LoadTemplateBytes(std::string_view bytes) {
  size_t pos = 0;
  return LoadTemplateFrom([&](char* buf, size_t max) {
    size_t n = std::min(max, bytes.size() - pos);
    std::copy_n(bytes.data() + pos, n, buf);
    pos += n;
    return n;
  });
}

bool TTagReport::LoadTemplate(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    m_bands = {};
    Valid = false;
    ErrorLine = 0;
    ErrorText = "the template cannot be opened";
    return false;
  }
  bool failed = false;
  bool ok = LoadTemplateFrom([&](char* buf, size_t max) {
    in.read(buf, static_cast<std::streamsize>(max));
    if (in.bad()) {
      // Returning 0 looks like the end of the file, and the part read so far may well parse as
      // valid; the flag turns that into a failure afterwards.
      failed = true;
      return size_t{0};
    }
    return static_cast<size_t>(in.gcount());
  });
  if (failed) {
    m_bands = {};
    Valid = false;
    ErrorLine = 0;
    ErrorText = "the template cannot be read";
  }
  return ok && !failed;
}

// Writes the text up to each field's position, then the value, and at the end the rest of the
// text. Fields must be in ascending position, as the scanner stores them; two at the same position
// print one value after the other. A null or empty value prints nothing.
void TTagReport::PrintBand(int number) {
  const TReportBand& band = m_bands[number - 1];
  if (!band.Defined) {
    return;
  }
  size_t from = 0;
  for (const auto& f : band.Fields) {
    size_t to = std::min(f.Position, band.Text.size());
    if (to > from) {
      Output->write(band.Text.data() + from, static_cast<std::streamsize>(to - from));
      from = to;
    }
    if (OnGetValue) {
      TReportValue v = OnGetValue(f.Name);
      if (v && !v->empty()) {
        Output->write(v->data(), static_cast<std::streamsize>(v->size()));
      }
    }
  }
  if (from < band.Text.size()) {
    Output->write(band.Text.data() + from, static_cast<std::streamsize>(band.Text.size() - from));
  }
}

// Detail and sub-detail sources are opened and rewound again for each row of the level above, and
// their headers and footers print even when they have no rows. Detail bands need a master source
// and sub-detail bands a detail source; without one they are not printed.
bool TTagReport::Execute() {
  if (!Valid || Output == nullptr) {
    return false;
  }
  PrintBand(kBandTitle);
  PrintBand(kBandPageHeader);
  if (MasterSource) {
    MasterSource->Open();
    PrintBand(kBandMasterHeader);
    MasterSource->First();
    while (!MasterSource->Eof()) {
      PrintBand(kBandMasterData);
      if (DetailSource) {
        DetailSource->Open();
        PrintBand(kBandDetailHeader);
        DetailSource->First();
        while (!DetailSource->Eof()) {
          PrintBand(kBandDetailData);
          if (SubDetailSource) {
            SubDetailSource->Open();
            PrintBand(kBandSubDetailHeader);
            SubDetailSource->First();
            while (!SubDetailSource->Eof()) {
              PrintBand(kBandSubDetailData);
              SubDetailSource->Next();
            }
            PrintBand(kBandSubDetailFooter);
            SubDetailSource->Close();
          }
          DetailSource->Next();
        }
        PrintBand(kBandDetailFooter);
        DetailSource->Close();
      }
      MasterSource->Next();
    }
    PrintBand(kBandMasterFooter);
    MasterSource->Close();
  }
  PrintBand(kBandPageFooter);
  PrintBand(kBandSummary);
  return true;
}

}  // namespace tb::reports

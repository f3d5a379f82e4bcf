#include "reports/tfilelisting.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <unistd.h>

#include <QDateTime>
#include <QLocale>

#include "core/safefile.h"
#include "core/tcatalog.h"
#include "platform/posixio.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "reports/treportdata.h"

namespace tb::reports {
namespace {

constexpr std::array<std::string_view, 4> kFormatNames = {"html", "rtf", "text", "m3u"};
constexpr std::array<std::string_view, 4> kExtensions = {".htm", ".rtf", ".txt", ".m3u"};

bool HasAny(std::string_view s, char a, char b, char c = '\t', char d = '\t') {
  for (char x : s) {
    if (x == a || x == b || x == c || x == d) {
      return true;
    }
  }
  return false;
}

void AppendHtmlText(std::string& out, std::string_view s) {
  if (!HasAny(s, '&', '<', '>', '"')) {
    out += s;
    return;
  }
  for (char c : s) {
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
      default:
        out += c;
    }
  }
}

// Decodes one UTF-8 character at s[i] (advancing i); a broken byte stands for itself in
// Latin-1.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) {
    return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
  };
  auto at = [&](size_t k) {
    return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F);
  };
  uint32_t cp = b;
  if (b >= 0xF0 && b < 0xF5 && cont(1) && cont(2) && cont(3)) {
    cp = ((b & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
    i += 4;
  } else if (b >= 0xE0 && b < 0xF0 && cont(1) && cont(2)) {
    cp = ((b & 0x0Fu) << 12) | (at(1) << 6) | at(2);
    i += 3;
  } else if (b >= 0xC2 && b < 0xE0 && cont(1)) {
    cp = ((b & 0x1Fu) << 6) | at(1);
    i += 2;
  } else {
    i += 1;
  }
  return cp;
}

void AppendRtfUnit(std::string& out, uint32_t unit) {
  out += "\\u";
  out += std::to_string(static_cast<int16_t>(static_cast<uint16_t>(unit)));
  out += '?';
}

// The text of a cell, in a buffer reused for every cell.
class TCellReader {
 public:
  explicit TCellReader(const TListingTable& t) : m_t(t) {}
  std::string_view operator()(size_t r, size_t c) {
    m_buf.clear();
    if (m_t.AppendCell) {
      m_t.AppendCell(r, c, m_buf);
    } else {
      m_buf = m_t.Cell(r, c);
    }
    return m_buf;
  }

 private:
  const TListingTable& m_t;
  std::string m_buf;
};

}  // namespace

int ListingFormatByName(std::string_view name) {
  const std::string lower = text::LowerCase(name);
  for (size_t i = 0; i < kFormatNames.size(); ++i) {
    if (lower == kFormatNames[i]) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string_view ListingExtension(int format) {
  return format >= 0 && format < 4 ? kExtensions[static_cast<size_t>(format)] : std::string_view();
}

std::string ListingFileName(const std::string& path, int format) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
  size_t dot = path.rfind('.');
  std::string base = path;
  if (dot != std::string::npos && dot > nameStart) {
    base = path.substr(0, dot);
  }
  return base + std::string(ListingExtension(format));
}

std::string ListingHtml(const TListingTable& t) {
  std::string out;
  out.reserve(256 + t.Rows * (t.Captions.size() * 28 + 16));
  out +=
      "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">\r\n"
      "<html>\r\n"
      "  <head>\r\n"
      "    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
      "    <title>File List export</title>\r\n"
      "  </head>\r\n"
      "<body>\r\n";
  out +=
      "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" "
      "style=\"border-collapse:collapse\">\r\n<tr>";
  for (const std::string& c : t.Captions) {
    out += "<th>";
    AppendHtmlText(out, c);
    out += "</th>";
  }
  out += "</tr>\r\n";
  TCellReader cell(t);
  for (size_t r = 0; r < t.Rows; ++r) {
    out += "<tr>";
    for (size_t c = 0; c < t.Captions.size(); ++c) {
      const bool right = c < t.RightAligned.size() && t.RightAligned[c];
      out += right ? "<td align=\"right\">" : "<td>";
      AppendHtmlText(out, cell(r, c));
      out += "</td>";
    }
    out += "</tr>\r\n";
  }
  out += "</table>\r\n</body></html>";
  return out;
}

std::string RtfEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    if (c == '\\' || c == '{' || c == '}') {
      out += '\\';
      out += c;
      ++i;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < s.size() && s[i + 1] == '\n') {
        ++i;
      }
      out += "\\line ";
      ++i;
    } else if (c == '\t') {
      out += "\\tab ";
      ++i;
    } else if (static_cast<unsigned char>(c) < 0x80) {
      out += c;
      ++i;
    } else {
      uint32_t cp = NextCodePoint(s, i);
      if (cp >= 0x10000) {
        cp -= 0x10000;
        AppendRtfUnit(out, 0xD800 + (cp >> 10));
        AppendRtfUnit(out, 0xDC00 + (cp & 0x3FF));
      } else {
        AppendRtfUnit(out, cp);
      }
    }
  }
  return out;
}

std::string ListingRtf(const TListingTable& t) {
  const size_t cols = t.Captions.size();
  // Column widths in twips from the longest text of each column (sampled), within limits.
  std::vector<size_t> chars(cols, 4);
  const size_t sample = std::min<size_t>(t.Rows, 2000);
  TCellReader cell(t);
  for (size_t c = 0; c < cols; ++c) {
    chars[c] = std::max(chars[c], t.Captions[c].size());
    for (size_t r = 0; r < sample; ++r) {
      chars[c] = std::max(chars[c], cell(r, c).size());
    }
    chars[c] = std::min<size_t>(chars[c], 40);
  }
  std::string rowDef = "\\trowd\\trgaph70\\trleft0";
  size_t x = 0;
  for (size_t c = 0; c < cols; ++c) {
    x += 120 * chars[c] + 200;
    rowDef +=
        "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
        "\\clbrdrr\\brdrs\\brdrw10\\cellx" +
        std::to_string(x);
  }
  std::string out;
  out.reserve(512 + t.Rows * cols * 28);
  out +=
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\uc1\r\n"
      "\\paperw16838\\paperh11906\\landscape\\margl720\\margr720\\margt720\\margb720\\fs18\r\n";
  auto row = [&](bool header, size_t r) {
    out += rowDef;
    if (header) {
      out += "\\trhdr";
    }
    out += "\r\n";
    for (size_t c = 0; c < cols; ++c) {
      const bool right = c < t.RightAligned.size() && t.RightAligned[c];
      out += right ? "\\pard\\intbl\\qr " : "\\pard\\intbl\\ql ";
      if (header) {
        out += "{\\b " + RtfEscape(t.Captions[c]) + "}";
      } else {
        out += RtfEscape(cell(r, c));
      }
      out += "\\cell\r\n";
    }
    out += "\\row\r\n";
  };
  row(true, 0);
  for (size_t r = 0; r < t.Rows; ++r) {
    row(false, r);
  }
  out += "\\pard\\par}";
  return out;
}

std::string TextCell(std::string_view cell) {
  if (cell.find_first_of("\t\"") == std::string_view::npos) {
    return std::string(cell);
  }
  std::string out = "\"";
  for (char c : cell) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  out += '"';
  return out;
}

std::string ListingText(const TListingTable& t) {
  std::string out;
  out.reserve(64 + t.Rows * t.Captions.size() * 12);
  auto quoteFrom = [&out](size_t from) {
    // The cell just appended holds a tab or a quote: put it in quotes.
    const std::string cell = out.substr(from);
    out.resize(from);
    out += TextCell(cell);
  };
  for (size_t c = 0; c < t.Captions.size(); ++c) {
    out += c > 0 ? "\t" : "";
    const size_t from = out.size();
    out += t.Captions[c];
    if (HasAny(std::string_view(out).substr(from), '\t', '"')) {
      quoteFrom(from);
    }
  }
  out += "\r\n";
  TCellReader cell(t);
  for (size_t r = 0; r < t.Rows; ++r) {
    for (size_t c = 0; c < t.Captions.size(); ++c) {
      if (c > 0) {
        out += '\t';
      }
      const size_t from = out.size();
      if (t.AppendCell) {
        t.AppendCell(r, c, out);  // straight into the listing
      } else {
        out += cell(r, c);
      }
      if (HasAny(std::string_view(out).substr(from), '\t', '"')) {
        quoteFrom(from);
      }
    }
    out += "\r\n";
  }
  return out;
}

bool WriteListingFile(const std::string& path, std::string_view bytes, std::string* error) {
  std::string why;
  if (!WriteFileAtomically(path, bytes, std::string(), &why)) {
    *error = why.empty() ? path + ": cannot be written" : why;
    return false;
  }
  return true;
}

std::string WriteTempListing(const std::vector<std::string>& entries, const std::string& folder,
                             std::string* error) {
  std::string dir = folder;
  if (dir.empty() || dir.back() != '/') {
    dir += '/';
  }
  std::string bytes;
  for (const std::string& e : entries) {
    bytes += e;
    bytes += "\r\n";
  }
  std::random_device rd;
  std::uniform_int_distribution<uint32_t> number(0, 2147483646u);
  std::string path;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    path = dir + "TBN3" + std::to_string(number(rd)) + ".txt";
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    *error = path + ": " + std::strerror(errno);
    return {};
  }
  if (!WriteAll(fd, bytes)) {
    *error = path + ": " + std::strerror(errno);
    ::close(fd);
    ::unlink(path.c_str());
    return {};
  }
  if (::close(fd) != 0) {
    *error = path + ": " + std::strerror(errno);
    ::unlink(path.c_str());
    return {};
  }
  return path;
}

}  // namespace tb::reports

namespace tb::reports {
namespace {
constexpr std::array<std::string_view, kListColumnCount> kColumnNames = {
    "name",  "volume",  "location", "time",    "category", "title",     "artist", "album", "year",
    "genre", "comment", "track",    "bitrate", "size",     "userfield", "date",   "index"};

}  // namespace

int ListingColumnByName(std::string_view name) {
  const std::string lower = text::LowerCase(name);
  for (size_t i = 0; i < kColumnNames.size(); ++i) {
    if (lower == kColumnNames[i]) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

std::string ListingColumnCaption(int column) {
  // The language files number the titles without "#".
  if (column == kListTrack) {
    return "#";
  }
  return StringText(column < kListTrack ? column + 1 : column);
}

bool ListingColumnRightAligned(int column) {
  return column == kListTime || column == kListTrack || column == kListBitrate ||
         column == kListSize;
}

std::vector<int> DefaultListingColumns() {
  return {kListName,   kListTime,  kListCategory, kListTitle,
          kListArtist, kListAlbum, kListBitrate,  kListSize};
}

}  // namespace tb::reports

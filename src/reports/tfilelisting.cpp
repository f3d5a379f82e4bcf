#include "reports/tfilelisting.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

#include <QDateTime>
#include <QLocale>

#include "browse/filerows.h"
#include "core/safefile.h"
#include "core/tcatalog.h"
#include "platform/posixio.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "platform/workers.h"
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

// Appends a cell's text to out.
void AppendCell(const TListingTable& t, size_t r, size_t c, std::string& out) {
  if (t.AppendCell) {
    t.AppendCell(r, c, out);
  } else {
    out += t.Cell(r, c);
  }
}

// The text of a cell, in a buffer reused for every cell.
class TCellReader {
 public:
  explicit TCellReader(const TListingTable& t) : m_t(t) {}
  std::string_view operator()(size_t r, size_t c) {
    m_buf.clear();
    AppendCell(m_t, r, c, m_buf);
    return m_buf;
  }

 private:
  const TListingTable& m_t;
  std::string m_buf;
};

// Where a listing's bytes go: kept whole, or handed on in pieces of about kPiece bytes at
// row ends (a piece handed on leaves Bytes empty).
constexpr size_t kPiece = 256 * 1024;
struct TListingOut {
  std::string Bytes;
  std::function<bool(std::string& piece)> Hand;  // false: stop, the bytes cannot be written
  bool RowDone() { return !Hand || Bytes.size() < kPiece || Hand(Bytes); }
  bool Done() { return !Hand || Bytes.empty() || Hand(Bytes); }
};

// Writes pieces to a file on a thread of its own while the caller fills the next one; writes
// them itself when no thread can be had.
class TPieceWriter {
 public:
  explicit TPieceWriter(int fd) : m_fd(fd) {
    try {
      m_thread = std::thread([this] { Loop(); });
    } catch (...) {
      m_direct = true;
    }
  }
  ~TPieceWriter() { Finish(); }
  TPieceWriter(const TPieceWriter&) = delete;
  TPieceWriter& operator=(const TPieceWriter&) = delete;

  // Takes piece (leaving an empty buffer in its place); false once a write failed.
  bool Hand(std::string& piece) {
    if (m_direct) {
      if (m_ok && !WriteAll(m_fd, piece)) {
        m_ok = false;
        m_errno = errno;
      }
      piece.clear();
      return m_ok;
    }
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_full || !m_ok; });
    if (!m_ok) {
      return false;
    }
    m_waiting.swap(piece);
    m_full = true;
    m_changed.notify_all();
    piece.clear();
    return true;
  }

  // Waits for every piece to be written; false (errno set) when one could not be.
  bool Finish() {
    if (m_thread.joinable()) {
      {
        std::lock_guard lock(m_mutex);
        m_closing = true;
      }
      m_changed.notify_all();
      m_thread.join();
    }
    if (!m_ok) {
      errno = m_errno;
    }
    return m_ok;
  }

 private:
  void Loop() {
    std::string writing;
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_changed.wait(lock, [this] { return m_full || m_closing; });
      if (!m_full) {
        return;
      }
      writing.swap(m_waiting);
      m_full = false;
      m_changed.notify_all();
      lock.unlock();
      const bool ok = WriteAll(m_fd, writing);
      const int err = errno;
      if (ok) {
        // Starts the disk writes now, while the next piece is rendered, so the final sync
        // has little left to wait for.
        ::sync_file_range(m_fd, m_written, static_cast<off_t>(writing.size()),
                          SYNC_FILE_RANGE_WRITE);
        m_written += static_cast<off_t>(writing.size());
      }
      writing.clear();
      lock.lock();
      if (!ok) {
        m_ok = false;
        m_errno = err;
        m_full = false;
        m_changed.notify_all();
        return;
      }
    }
  }

  const int m_fd;
  off_t m_written = 0;  // by the thread
  std::thread m_thread;
  bool m_direct = false;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::string m_waiting;
  bool m_full = false, m_closing = false, m_ok = true;
  int m_errno = 0;
};

// Whether p[0..n) holds one of Bytes (or, with high, a byte from 0x80 on), eight bytes at a
// time: a word has a zero byte when (x - 0x01..) & ~x & 0x80.. is not 0.
template <bool high, unsigned char... Bytes>
bool HasSpecial(const char* p, size_t n) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  constexpr uint64_t kHigh = 0x8080808080808080ull;
  const auto hit = [](uint64_t w) {
    const auto zero = [](uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    return ((high ? w & kHigh : 0) | ... | zero(w ^ (kOnes * Bytes))) != 0;
  };
  if (n >= 8) {
    uint64_t w;
    for (size_t i = 0; i + 8 <= n; i += 8) {
      std::memcpy(&w, p + i, 8);
      if (hit(w)) {
        return true;
      }
    }
    std::memcpy(&w, p + n - 8, 8);  // the last eight, overlapping
    return hit(w);
  }
  for (size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (((high && c >= 0x80) || ... || (c == Bytes))) {
      return true;
    }
  }
  return false;
}

using TSpecialTest = bool (*)(const char*, size_t);
constexpr TSpecialTest kHtmlSpecial = HasSpecial<false, '&', '<', '>', '"'>;
constexpr TSpecialTest kTextSpecial = HasSpecial<false, '\t', '"'>;
constexpr TSpecialTest kRtfSpecial = HasSpecial<true, '\\', '{', '}', '\r', '\n', '\t'>;

// A cell just appended at out[from...] made fit for its format: nothing when it holds none
// of the special bytes, else the tail is rebuilt by escape.
template <TSpecialTest special>
void FixCell(std::string& out, size_t from, void (*escape)(std::string&, std::string_view)) {
  if (!special(out.data() + from, out.size() - from)) {
    return;
  }
  const std::string cell = out.substr(from);
  out.resize(from);
  escape(out, cell);
}

// Where each cell of a row went in the listing: [start, end).
using TCellSpans = std::vector<std::pair<size_t, size_t>>;

// The row just appended made fit for its format, its cells checked once the whole row is out
// (reading bytes straight after writing them stalls): from the first cell holding a special
// byte on, the rest of the row is rebuilt, the cells escaped, the text between them kept.
template <TSpecialTest special>
void FixRow(std::string& out, const TCellSpans& cells,
            void (*escape)(std::string&, std::string_view)) {
  size_t first = 0;
  while (first < cells.size() &&
         !special(out.data() + cells[first].first, cells[first].second - cells[first].first)) {
    ++first;
  }
  if (first == cells.size()) {
    return;
  }
  const size_t base = cells[first].first;
  const std::string tail = out.substr(base);
  out.resize(base);
  for (size_t k = first; k < cells.size(); ++k) {
    const auto [from, to] = cells[k];
    const std::string_view cell(tail.data() + (from - base), to - from);
    if (special(cell.data(), cell.size())) {
      escape(out, cell);
    } else {
      out += cell;
    }
    const size_t next = k + 1 < cells.size() ? cells[k + 1].first : base + tail.size();
    out.append(tail, to - base, next - to);
  }
}

void AppendTextCell(std::string& out, std::string_view cell) {
  out += '"';
  for (char c : cell) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  out += '"';
}

// Renders the rows [from, to) of a table into out.
using TRowsRender =
    std::function<void(const TListingTable& t, size_t from, size_t to, std::string& out)>;

constexpr size_t kBlockRows = 4096;

// Renders the rows in blocks on the shared workers, each with a copy of the table of its own,
// and hands the blocks on in order; a block no worker has taken yet when its turn comes is
// rendered here, so a busy pool only makes it slower. False when a piece could not be written.
bool RenderBlocks(const TListingTable& t, TListingOut& o, const TRowsRender& render,
                  size_t renderers) {
  const size_t blocks = (t.Rows + kBlockRows - 1) / kBlockRows;
  const size_t ahead = renderers * 3;  // blocks rendered before the writer takes them
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> done(blocks);
  std::vector<char> ready(blocks, 0);
  size_t next = 0, taken = 0;
  bool stop = false;
  std::vector<TListingTable> copies(renderers, t);  // made here, before anyone renders
  bool ok = true;
  workers::RunOnThreads(renderers + 1, [&](size_t part) {
    if (part > 0) {
      TListingTable& mine = copies[part - 1];
      for (;;) {
        size_t b = 0;
        {
          std::unique_lock lock(mutex);
          changed.wait(lock, [&] { return stop || next >= blocks || next < taken + ahead; });
          if (stop || next >= blocks) {
            return;
          }
          b = next++;
        }
        std::string bytes;
        render(mine, b * kBlockRows, std::min(t.Rows, (b + 1) * kBlockRows), bytes);
        {
          std::lock_guard lock(mutex);
          done[b] = std::move(bytes);
          ready[b] = 1;
        }
        changed.notify_all();
      }
    }
    ok = o.Done();  // the head
    for (size_t b = 0; b < blocks && ok; ++b) {
      std::string block;
      std::unique_lock lock(mutex);
      if (next <= b) {  // not taken yet: blocks are taken in order, so next == b
        next = b + 1;
        lock.unlock();
        render(t, b * kBlockRows, std::min(t.Rows, (b + 1) * kBlockRows), block);
        lock.lock();
      } else {
        changed.wait(lock, [&] { return ready[b] != 0; });
        block = std::move(done[b]);
      }
      ++taken;
      lock.unlock();
      changed.notify_all();
      ok = o.Hand(block);
    }
    {
      std::lock_guard lock(mutex);
      stop = true;
    }
    changed.notify_all();
  });
  return ok;
}

// Appends the rows through row(table, r, out, cells): in order, or, for a long listing written
// as it is rendered whose cells may be computed on several threads, in blocks on worker threads.
template <typename Row>
bool RenderRows(const TListingTable& t, TListingOut& o, Row row) {
  const size_t cores = workers::MaxThreads();
  if (o.Hand && t.ConcurrentCells && t.Rows >= 4 * kBlockRows && cores >= 3) {
    const TRowsRender render = [row](const TListingTable& mine, size_t from, size_t to,
                                     std::string& out) {
      TCellSpans cells(mine.Captions.size());
      for (size_t r = from; r < to; ++r) {
        row(mine, r, out, cells);
      }
    };
    return RenderBlocks(t, o, render, std::min<size_t>(4, cores - 2));
  }
  TCellSpans cells(t.Captions.size());
  for (size_t r = 0; r < t.Rows; ++r) {
    row(t, r, o.Bytes, cells);
    if (!o.RowDone()) {
      return false;
    }
  }
  return true;
}

bool RenderHtml(const TListingTable& t, TListingOut& o) {
  std::string& out = o.Bytes;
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
  // What goes before each column's cell, and what ends a row.
  const size_t cols = t.Captions.size();
  std::vector<std::string> before(cols);
  for (size_t c = 0; c < cols; ++c) {
    const bool right = c < t.RightAligned.size() && t.RightAligned[c];
    before[c] = std::string(c == 0 ? "<tr>" : "</td>") + (right ? "<td align=\"right\">" : "<td>");
  }
  const std::string rowEnd = cols == 0 ? "<tr></tr>\r\n" : "</td></tr>\r\n";
  const auto row = [before, rowEnd](const TListingTable& tab, size_t r, std::string& bytes,
                                    TCellSpans& cells) {
    for (size_t c = 0; c < cells.size(); ++c) {
      bytes += before[c];
      cells[c].first = bytes.size();
      AppendCell(tab, r, c, bytes);
      cells[c].second = bytes.size();
    }
    bytes += rowEnd;
    FixRow<kHtmlSpecial>(bytes, cells, AppendHtmlText);
  };
  if (!RenderRows(t, o, row)) {
    return false;
  }
  o.Bytes += "</table>\r\n</body></html>";
  return o.Done();
}

bool RenderText(const TListingTable& t, TListingOut& o) {
  std::string& out = o.Bytes;
  for (size_t c = 0; c < t.Captions.size(); ++c) {
    out += c > 0 ? "\t" : "";
    const size_t from = out.size();
    out += t.Captions[c];
    FixCell<kTextSpecial>(out, from, AppendTextCell);
  }
  out += "\r\n";
  const auto row = [](const TListingTable& tab, size_t r, std::string& bytes, TCellSpans& cells) {
    for (size_t c = 0; c < cells.size(); ++c) {
      if (c > 0) {
        bytes += '\t';
      }
      cells[c].first = bytes.size();
      AppendCell(tab, r, c, bytes);
      cells[c].second = bytes.size();
    }
    bytes += "\r\n";
    FixRow<kTextSpecial>(bytes, cells, AppendTextCell);
  };
  return RenderRows(t, o, row) && o.Done();
}

bool RenderRtf(const TListingTable& t, TListingOut& o);

bool Render(int format, const TListingTable& t, TListingOut& o) {
  switch (format) {
    case kListingHtml:
      return RenderHtml(t, o);
    case kListingRtf:
      return RenderRtf(t, o);
    default:
      return RenderText(t, o);
  }
}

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
  TListingOut o;
  o.Bytes.reserve(256 + t.Rows * (t.Captions.size() * 28 + 16));
  RenderHtml(t, o);
  return std::move(o.Bytes);
}

namespace {

void AppendRtfText(std::string& out, std::string_view s) {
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
}

bool RenderRtf(const TListingTable& t, TListingOut& o) {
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
  std::string& out = o.Bytes;
  out +=
      "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\uc1\r\n"
      "\\paperw16838\\paperh11906\\landscape\\margl720\\margr720\\margt720\\margb720\\fs18\r\n";
  // What goes before each column's cell.
  std::vector<std::string> before(cols);
  for (size_t c = 0; c < cols; ++c) {
    const bool right = c < t.RightAligned.size() && t.RightAligned[c];
    before[c] = right ? "\\pard\\intbl\\qr " : "\\pard\\intbl\\ql ";
  }
  out += rowDef;
  out += "\\trhdr\r\n";
  for (size_t c = 0; c < cols; ++c) {
    out += before[c];
    out += "{\\b ";
    AppendRtfText(out, t.Captions[c]);
    out += "}\\cell\r\n";
  }
  out += "\\row\r\n";
  const std::string rowStart = rowDef + "\r\n";
  const auto row = [before, rowStart](const TListingTable& tab, size_t r, std::string& bytes,
                                      TCellSpans& cells) {
    bytes += rowStart;
    for (size_t c = 0; c < cells.size(); ++c) {
      bytes += before[c];
      cells[c].first = bytes.size();
      AppendCell(tab, r, c, bytes);
      cells[c].second = bytes.size();
      bytes += "\\cell\r\n";
    }
    bytes += "\\row\r\n";
    FixRow<kRtfSpecial>(bytes, cells, AppendRtfText);
  };
  if (!RenderRows(t, o, row)) {
    return false;
  }
  o.Bytes += "\\pard\\par}";
  return o.Done();
}

}  // namespace

std::string RtfEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 8);
  AppendRtfText(out, s);
  return out;
}

std::string ListingRtf(const TListingTable& t) {
  TListingOut o;
  o.Bytes.reserve(512 + t.Rows * t.Captions.size() * 28);
  RenderRtf(t, o);
  return std::move(o.Bytes);
}

std::string TextCell(std::string_view cell) {
  std::string out;
  FixCell<kTextSpecial>(out.append(cell), 0, AppendTextCell);
  return out;
}

std::string ListingText(const TListingTable& t) {
  TListingOut o;
  o.Bytes.reserve(64 + t.Rows * t.Captions.size() * 12);
  RenderText(t, o);
  return std::move(o.Bytes);
}

bool WriteListingFile(const std::string& path, std::string_view bytes, std::string* error) {
  std::string why;
  if (!WriteFileAtomically(path, bytes, std::string(), &why)) {
    *error = why.empty() ? path + ": cannot be written" : why;
    return false;
  }
  return true;
}

bool WriteListing(const std::string& path, int format, const TListingTable& table,
                  std::string* error) {
  std::string why;
  const auto write = [&](int fd) {
    TPieceWriter writer(fd);
    TListingOut o;
    o.Bytes.reserve(kPiece + 4096);
    o.Hand = [&writer](std::string& piece) { return writer.Hand(piece); };
    const bool rendered = Render(format, table, o);
    return writer.Finish() && rendered;
  };
  if (!WriteFileAtomically(path, write, std::string(), &why)) {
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

namespace tb::reports {

namespace {

// The cells of rows got by rowAt in the listing columns; a folder's location is built once for
// its run of rows (files come folder by folder).
template <typename RowAt>
TListingTable RowsTable(size_t rows, RowAt rowAt, const std::vector<int>& columns) {
  TListingTable t;
  for (int c : columns) {
    t.Captions.push_back(ListingColumnCaption(c));
    t.RightAligned.push_back(ListingColumnRightAligned(c));
  }
  t.Rows = rows;
  struct TState {
    std::vector<int> Columns;
    TSizeTexts Sizes = SizeTextsNow();
    const TcatNode* Folder = nullptr;
    std::string Location;
  };
  TState state;
  state.Columns = columns;
  // Each copy of the table keeps a location of its own.
  t.AppendCell = [state, rowAt](size_t r, size_t c, std::string& out) mutable {
    const TRowRef row = rowAt(r);
    const int column = state.Columns[c];
    if (column == kListLocation) {
      const TcatItem* file = row.File();
      const TcatNode* folder = row.IsFolder() ? row.Folder() : file ? file->Folder : nullptr;
      if (folder == nullptr) {
        return;
      }
      if (folder != state.Folder) {
        state.Folder = folder;
        state.Location = folder->Location();
      }
      out += state.Location;
      return;
    }
    AppendCellText(row, column, state.Sizes, out);
  };
  // Date texts go through the C library's time zone state: listings with them stay on one
  // thread.
  t.ConcurrentCells = std::find(columns.begin(), columns.end(), kListDateModified) == columns.end();
  return t;
}

}  // namespace

TListingTable FileListingTable(const std::vector<TcatItem*>& files,
                               const std::vector<int>& columns) {
  const std::vector<TcatItem*>* rows = &files;
  return RowsTable(
      files.size(), [rows](size_t r) { return TRowRef((*rows)[r]); }, columns);
}

TListingTable RowListingTable(const std::vector<TRowRef>& rows, const std::vector<int>& columns) {
  const std::vector<TRowRef>* all = &rows;
  return RowsTable(
      rows.size(), [all](size_t r) { return (*all)[r]; }, columns);
}

}  // namespace tb::reports

/*
 * Writes the files of a catalog as CSV rows by driving the text report engine with a template.
 * ExportDatabaseCsv() prints into a temporary file through TExportDB::Run(), which connects the
 * engine to the row source and the two callbacks. Rows advance through First(), Next() and Eof(),
 * and the value callback reads the file at the shared row position. Column numbers tie the
 * captions, the placeholders in the data line and the value lookup together. The temporary file
 * replaces the target only after it was printed and synced.
 */
#include "reports/texportdb.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QLocale>

#include "core/tcatalog.h"
#include "platform/posixio.h"

namespace tb::reports {
namespace {

// Indexed by column number, so the order must match the cases in ExportColumnValue().
constexpr std::array<std::string_view, kExportColumnCount> kCaptions = {
    "Filename",     "Volume name",   "File path",       "Time",
    "Category",     "ID-Tag: Title", "ID-Tag: Artist",  "ID-Tag: Album",
    "ID-Tag: Year", "ID-Tag: Genre", "ID-Tag: Comment", "ID-Tag: Track #",
    "Bitrate",      "Size",          "User field",      "Date Modified"};

// Appends borrowed pointers, sub-folders first; a null folder adds nothing.
void CollectFolder(const TcatNode* folder, std::vector<TcatItem*>& out) {
  if (folder == nullptr) {
    return;
  }
  for (const TcatNode* sub : folder->Folders) {
    CollectFolder(sub, out);
  }
  out.insert(out.end(), folder->Files.begin(), folder->Files.end());
}

// Turns a"b into a""b. The enclosing quotes are not added here.
std::string DoubleQuotes(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    out += c;
    if (c == '"') {
      out += '"';
    }
  }
  return out;
}

// A column number written in decimal ("0" ... "15"); -1 for any other name.
int ColumnOfField(const std::string& name) {
  // Two characters are enough for 0 to 15 and keep the sum small. "07" is accepted as 7, while
  // "16" passes here and is refused by the range test at the end.
  if (name.empty() || name.size() > 2) {
    return -1;
  }
  int n = 0;
  for (char c : name) {
    if (c < '0' || c > '9') {
      return -1;
    }
    n = n * 10 + (c - '0');
  }
  return n < kExportColumnCount ? n : -1;
}

}  // namespace

std::string_view ExportColumnCaption(int column) {
  return column >= 0 && column < kExportColumnCount ? kCaptions[column] : std::string_view();
}

// The pointers belong to the catalog, which must outlive the list and keep these items.
std::vector<TcatItem*> ExportFileList(const TCatalog& catalog) {
  std::vector<TcatItem*> out;
  for (const auto& v : catalog.Volumes) {
    CollectFolder(v->RootFolder, out);
  }
  return out;
}

// Minutes are not split into hours: 3725 gives "62:05".
std::string ExportTimeText(uint32_t seconds) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%u:%02u", seconds / 60, seconds % 60);
  return buf;
}

std::string ExportDateText(double days) {
  // Not-a-number, infinite and far-off values give an empty text, which also keeps the millisecond
  // count below within 64 bits. Zero is not special and prints the base date.
  if (!std::isfinite(days) || std::fabs(days) > 3.0e6) {
    return {};
  }
  const QDateTime base(QDate(1899, 12, 30), QTime(0, 0));
  // The fraction is the time of day: 25569.5 becomes 1970-01-01 12:00.
  const QDateTime dt = base.addMSecs(static_cast<qint64>(std::llround(days * 86400000.0)));
  const QLocale loc = QLocale::system();
  QString timeFormat = loc.timeFormat(QLocale::LongFormat);
  // The long format names the time zone; the file's time is a plain local time.
  timeFormat.remove(QLatin1Char('t'));
  // Removing the zone letter can leave a space at the end of the format.
  timeFormat = timeFormat.trimmed();
  QString text = loc.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
                 loc.toString(dt.time(), timeFormat);
  return text.toStdString();
}

std::string ExportColumnValue(const TcatItem& item, int column) {
  switch (column) {
    case 0:
      return std::string(item.FileName());
    case 1:
      return item.Volume() ? item.Volume()->Name : std::string();
    case 2:
      return item.FullPath();
    case 3:
      return ExportTimeText(item.Duration);
    case 4: {
      const TCatalog* cat = item.Catalog();
      // Category is an index into the catalog's list; one past its end gives an empty value.
      if (cat == nullptr || item.Category >= cat->Categories.size()) {
        return {};
      }
      return cat->Categories[item.Category];
    }
    case 5:
      return std::string(item.Title());
    case 6:
      return std::string(item.Artist());
    case 7:
      return std::string(item.Album());
    case 8:
      return std::string(item.Year());
    case 9:
      return item.GenreName();
    case 10:
      return std::string(item.Comment());
    case 11:
      // The marker for a missing track must not appear as a number.
      return item.Track == kNoTrack ? std::string() : std::to_string(item.Track);
    case 12:
      return std::to_string(item.Bitrate);
    case 13:
      return std::to_string(item.Size);
    case 14:
      return std::string(item.UserField());
    case 15:
      return ExportDateText(item.DateModified);
    default:
      return {};
  }
}

// The file list is taken once, here; files added to the catalog later are not exported.
TExportDB::TExportDB(const TCatalog& catalog, std::vector<int> columns)
    : m_files(ExportFileList(catalog)), m_columns(std::move(columns)) {
  for (int c = 0; c < kExportColumnCount; ++c) {
    Captions.emplace_back(kCaptions[c]);
  }
}

void TExportDB::First() {
  m_row = 0;
}
void TExportDB::Next() {
  ++m_row;
}

// Also the place where progress is reported, so each call on a live row calls OnProgress. With
// three files it gets (0, 3), (1, 3) and (2, 3). A stop is remembered: later calls return true
// without asking again.
bool TExportDB::Eof() {
  if (m_cancelled) {
    return true;
  }
  if (m_row >= m_files.size()) {
    return true;
  }
  if (OnProgress && !OnProgress(m_row, m_files.size())) {
    m_cancelled = true;
    return true;
  }
  return false;
}

// An unknown field or a position past the last row gives an empty string.
TReportValue TExportDB::ReportEngineGetValue(const std::string& field) const {
  int column = ColumnOfField(field);
  if (column < 0 || m_row >= m_files.size()) {
    return std::string();
  }
  return DoubleQuotes(ExportColumnValue(*m_files[m_row], column));
}

// Expands one template line into a piece per chosen column. The three vectors grow in step, so a
// column out of range is skipped in all of them. Header pieces hold the caption; data pieces hold
// a placeholder such as [[5]], whose number ReportEngineGetValue() understands.
void TExportDB::ReportEngineFillDataLine(int band, int line, const std::string& before,
                                         const std::string& after,
                                         std::vector<std::string>& prefixes,
                                         std::vector<std::string>& items,
                                         std::vector<std::string>& suffixes) const {
  if (band != kBandMasterHeader && band != kBandMasterData) {
    return;
  }
  for (int c : m_columns) {
    if (c < 0 || c >= kExportColumnCount) {
      continue;
    }
    items.push_back(band == kBandMasterHeader ? Captions[c] : "[[" + std::to_string(c) + "]]");
    prefixes.push_back(before);
    suffixes.push_back(after);
  }
  // The last piece needs a line end instead of a separator. One character is dropped, so a suffix
  // of quote and comma becomes quote and line break; the separator must be that single last
  // character.
  if (!suffixes.empty()) {
    std::string& last = suffixes.back();
    if (!last.empty()) {
      last.pop_back();
    }
    last += "\r\n";
  }
}

bool TExportDB::Run(const std::string& templatePath, std::ostream& out) {
  TTagReport report;
  report.OnFillDataLine = [this](int band, int line, const std::string& before,
                                 const std::string& after, std::vector<std::string>& prefixes,
                                 std::vector<std::string>& items,
                                 std::vector<std::string>& suffixes) {
    ReportEngineFillDataLine(band, line, before, after, prefixes, items, suffixes);
  };
  report.OnGetValue = [this](const std::string& f) { return ReportEngineGetValue(f); };
  report.MasterSource = this;
  report.Output = &out;
  // Cleared so that a stopped object can run again.
  m_cancelled = false;
  report.LoadTemplate(templatePath);
  // Eof() shows a stop to the engine as a plain end of data, so the flag is tested separately.
  return report.Execute() && !m_cancelled;
}

std::string CsvFileName(const std::string& path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  // A dot in a folder name or at the start of the file name is no extension: "/a.b/c" becomes
  // "/a.b/c.csv" and "/a/.x" becomes "/a/.x.csv".
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)) {
    return path.substr(0, dot) + ".csv";
  }
  return path + ".csv";
}

TExportResult ExportDatabaseCsv(const TCatalog& catalog, const std::string& templatePath,
                                const std::string& outPath, const std::vector<int>& columns,
                                const std::function<bool(size_t, size_t)>& progress) {
  TExportResult result;
  result.OutputPath = CsvFileName(outPath);
  // Kept in the target's folder so that the rename stays within one file system.
  std::string tmp = result.OutputPath + ".XXXXXX";
  // mkstemp() fills in the name in place and creates the file for its owner alone. The mode is
  // then widened to what the umask allows: 022 gives 0644.
  int fd = ::mkstemp(tmp.data());
  if (fd < 0) {
    result.Error = "Cannot create " + result.OutputPath;
    return result;
  }
  (void)::fchmod(fd, 0666 & ~CurrentUmask());
  ::close(fd);
  TExportDB db(catalog, columns);
  db.OnProgress = progress;
  bool printed = false;
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    printed = out && db.Run(templatePath, out);
    // Flushed before the test, so that a write error still held in the buffer, such as a full
    // disk, is noticed. The stream closes with this block, before the sync and rename.
    out.flush();
    if (!out) {
      printed = false;
      result.Error = "Cannot write " + result.OutputPath;
    }
  }
  if (printed) {
    // The data must reach the disk before the rename; otherwise a crash could leave the final name
    // on an incomplete file.
    int sync = ::open(tmp.c_str(), O_RDONLY | O_CLOEXEC);
    printed = sync >= 0 && ::fsync(sync) == 0;
    if (sync >= 0) {
      ::close(sync);
    }
    if (printed && ::rename(tmp.c_str(), result.OutputPath.c_str()) != 0) {
      printed = false;
    }
    if (!printed && result.Error.empty()) {
      result.Error = "Cannot write " + result.OutputPath;
    }
  } else if (result.Error.empty()) {
    // The stream was good here, so the run was either stopped or failed on the template.
    result.Cancelled = db.Cancelled();
    result.Error = db.Cancelled() ? "Export stopped"
                                  : "The template " + templatePath + " is missing or not valid";
  }
  // Failures after the temporary file was created end here, so it is not left behind.
  if (!printed) {
    ::unlink(tmp.c_str());
    return result;
  }
  result.Ok = true;
  result.Rows = db.RowCount();
  return result;
}

}  // namespace tb::reports

#pragma once
// "Export Database to CSV": one line per catalogued file with the chosen columns, printed
// through the text report engine and the delivered template "exportdb.trt", whose
// line-expansion blocks decide the quoting and the separator.

#include <atomic>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "reports/ttagreport.h"

namespace tb {
class TCatalog;
class TcatItem;
}  // namespace tb

namespace tb::reports {

inline constexpr int kExportColumnCount = 16;

// The built-in caption of a column ("Filename", ..., "Date Modified").
std::string_view ExportColumnCaption(int column);

// Every file of the catalog: volume by volume, and in a folder the files of its sub-folders
// (in order, recursively) before its own.
std::vector<TcatItem*> ExportFileList(const TCatalog& catalog);

// A column's value for a file, as written before quotes are doubled.
std::string ExportColumnValue(const TcatItem& item, int column);

// Duration as minutes ":" seconds (two digits).
std::string ExportTimeText(uint32_t seconds);
// A day count from 1899-12-30 in the locale's short date and long time format.
std::string ExportDateText(double days);

// The engine's side of the export dialog: the row source, the value callback and the
// expansion callback.
class TExportDB : public IReportDataSource {
 public:
  TExportDB(const TCatalog& catalog, std::vector<int> columns);

  // Captions by column number; the built-in ones unless replaced (localised).
  std::vector<std::string> Captions;
  // Called before each row with (row, count); returning false stops the export.
  std::function<bool(size_t row, size_t count)> OnProgress;

  void First() override;
  void Next() override;
  bool Eof() override;

  TReportValue ReportEngineGetValue(const std::string& field) const;
  void ReportEngineFillDataLine(int band, int line, const std::string& before,
                                const std::string& after, std::vector<std::string>& prefixes,
                                std::vector<std::string>& items,
                                std::vector<std::string>& suffixes) const;

  // Loads the template and prints into out. False when the template is missing or not
  // valid, or the progress callback stopped the run.
  bool Run(const std::string& templatePath, std::ostream& out);
  bool Cancelled() const { return m_cancelled; }
  size_t RowCount() const { return m_files.size(); }

 private:
  std::vector<TcatItem*> m_files;
  std::vector<int> m_columns;
  size_t m_row = 0;
  bool m_cancelled = false;
};

// "name.txt" -> "name.csv", "name" -> "name.csv".
std::string CsvFileName(const std::string& path);

struct TExportResult {
  bool Ok = false;
  bool Cancelled = false;
  std::string Error;
  std::string OutputPath;
  size_t Rows = 0;
};

// The whole export into CsvFileName(outPath), written beside it and renamed into place
// only when printing succeeded (a failed or stopped export leaves any old file as it was).
TExportResult ExportDatabaseCsv(const TCatalog& catalog, const std::string& templatePath,
                                const std::string& outPath, const std::vector<int>& columns,
                                const std::function<bool(size_t, size_t)>& progress = {});

}  // namespace tb::reports

// tunebinder-cli export-csv: the catalog's files as CSV through the delivered template.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include <QDir>
#include <QFileInfo>
#include <QString>

#include "cli/cli.h"
#include "core/tcatalog.h"
#include "reports/texportdb.h"
#include "settings/ttbnstorage.h"

namespace tb::cli {
namespace {

// Writes a catalog's files as CSV by passing the catalog, a template file and a list of column
// numbers to the exporter. Arguments are checked first, then the catalog is opened, and the
// template is looked up last. Progress and notes go to stderr, so stdout carries nothing but the
// path that was written.
int Usage(const std::string& why) {
  return ReportUsage("export-csv", why);
}

// "0,5,6" -> {0, 5, 6}; false for anything but column numbers 0-15.
bool ParseColumns(const std::string& text, std::vector<int>* out) {
  // On false, *out may hold the columns read so far, so callers must not use it then. "0,5," fails
  // on the empty piece after the last comma, and "16" fails on the range.
  out->clear();
  size_t i = 0;
  while (i <= text.size()) {
    size_t end = text.find(',', i);
    if (end == std::string::npos) {
      end = text.size();
    }
    std::string part = text.substr(i, end - i);
    // Two digits at most and nothing but digits, so stoi can neither throw nor overflow.
    if (part.empty() || part.size() > 2 ||
        part.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    int n = std::stoi(part);
    if (n >= reports::kExportColumnCount) {
      return false;
    }
    out->push_back(n);
    i = end + 1;
  }
  return !out->empty();
}

// The first folder that has the file wins, in the order of TemplateFolders; an empty result means
// that none has it.
std::string FindExportTemplate() {
  for (const QString& folder : TemplateFolders()) {
    const QString path = QDir(folder).filePath(QStringLiteral("exportdb.trt"));
    if (QFileInfo::exists(path)) {
      return path.toStdString();
    }
  }
  return {};
}

int RunExportCsv(const TCliArgs& given) {
  TCliArgs args = given;
  std::string error, columnsText;
  const bool hasColumns = TakeOption(args, "--columns", &columnsText, &error);
  if (!error.empty()) {
    return Usage(error);
  }
  int code = kExitDone;
  if (!EndOptions(args, "export-csv", &code)) {
    return code;
  }
  if (args.size() != 2) {
    return Usage("expected CATALOG.tbn OUT.csv [--columns 0,1,2,...]");
  }
  std::vector<int> columns;
  if (hasColumns) {
    if (!ParseColumns(columnsText, &columns)) {
      return Usage("--columns takes column numbers 0 to 15 separated by commas");
    }
  } else {
    for (int c = 0; c < reports::kExportColumnCount; ++c) {
      columns.push_back(c);
    }
  }
  TCatalog catalog;
  catalog.Options = CatalogOptions(RunSettings());
  if (!OpenCatalogFile("export-csv", args[0], catalog, &code)) {
    return code;
  }
  const std::string tmpl = FindExportTemplate();
  if (tmpl.empty()) {
    return ReportFailure("export-csv", "the template exportdb.trt was not found");
  }
  const bool tty = ::isatty(2) != 0;
  const auto r =
      reports::ExportDatabaseCsv(catalog, tmpl, args[1], columns, [tty](size_t row, size_t count) {
        // Rows count from zero, so every thousandth call shows 1, 1001, 2001. Returning false on
        // an interrupt asks the exporter to stop.
        if (tty && row % 1000 == 0) {
          std::fprintf(stderr, "\rProcessing %zu / %zu", row + 1, count);
        }
        return !Interrupted();
      });
  // Ends the progress line, which the carriage return left open, before a message follows.
  if (tty) {
    std::fputc('\n', stderr);
  }
  if (!r.Ok) {
    ReportFailure("export-csv", r.Error);
    return r.Cancelled ? kExitCancelled : kExitFailed;
  }
  // The path the exporter reports may differ from the argument, so that path is the one printed.
  if (r.OutputPath != args[1]) {
    std::fprintf(stderr, "tunebinder-cli export-csv: written as %s (the template's extension)\n",
                 r.OutputPath.c_str());
  }
  std::printf("%s\n", r.OutputPath.c_str());
  return kExitDone;
}

}  // namespace

TB_CLI_COMMAND_HELP(
    "export-csv", "export-csv CATALOG.tbn OUT.csv [--columns 0,1,2,...]",
    "Writes the catalog's files as CSV through the template exportdb.trt.\n"
    "  --columns LIST  column numbers 0 to 15, in the order wanted (default: all)\n",
    RunExportCsv);

}  // namespace tb::cli

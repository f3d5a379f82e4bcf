// tunebinder-cli import and categories: merging another catalog, importing, exporting and
// listing categories.
#include <cstdio>
#include <string>
#include <sys/stat.h>

#include "cli/cli.h"
#include "core/tcatalog.h"
#include "core/timport.h"
#include "settings/ttbnstorage.h"

namespace tb::cli {
namespace {

// The same file under two names (or one).
bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {
  }, sb{};
  // When either file cannot be examined, only the spelling is compared, so one missing file given
  // twice still counts as the same, while "a.tbn" and "./a.tbn" do not.
  if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0) {
    return a == b;
  }
  // stat follows symbolic links, and device plus inode identify the file itself, so links and
  // differently spelled paths to one file match.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// Reports a failed or partial import; returns the exit code for it (0 for a full import).
int ReportImport(const char* command, const TImportResult& r, const std::string& file) {
  switch (r.Status) {
    case TImportStatus::Ok:
      return 0;
    case TImportStatus::Partial:
      // The text built for an empty message is a temporary that lives until this fprintf call
      // ends, so its c_str() may be used here but must not be kept in a variable.
      std::fprintf(
          stderr, "tunebinder-cli %s: %s\n", command,
          r.Message.empty() ? (file + " was only partly read").c_str() : r.Message.c_str());
      // RunImport and RunCategories let this code through their error check: they still save what
      // was read and hand the code on as the exit code.
      return kExitPartly;
    case TImportStatus::WrongKind:
      std::fprintf(stderr, "tunebinder-cli %s: %s is neither a .txt nor a .tbn file\n", command,
                   file.c_str());
      return 1;
    case TImportStatus::Refused:
    case TImportStatus::CannotOpen:
      std::fprintf(stderr, "tunebinder-cli %s: %s\n", command, r.Message.c_str());
      return 1;
  }
  return 1;
}

// Merges in memory first and writes args[0] only through SaveCatalogFile, so a refused or
// unopenable second file returns before the catalog is saved.
int RunImport(const TCliArgs& given) {
  TCliArgs args = given;
  int code = 0;
  if (!EndOptions(args, "import", &code)) {
    return code;
  }
  if (args.size() != 2) {
    return ReportUsage("import", "expected CATALOG.tbn OTHER.tbn");
  }
  // Checked before anything is opened, so a catalog is never merged into itself.
  if (SameFile(args[0], args[1])) {
    return ReportUsage("import", args[1] + " is the catalog itself");
  }
  TCatalog catalog;
  catalog.Options = CatalogOptions(RunSettings());
  if (!OpenCatalogFile("import", args[0], catalog, &code)) {
    return code;
  }
  const TImportResult r = ImportCatalog(catalog, args[1]);
  code = ReportImport("import", r, args[1]);
  // A partial import goes on to be saved; every other failure has been reported by ReportImport
  // and stops here.
  if (code != kExitDone && code != kExitPartly) {
    return code;
  }
  // A failed save replaces a partial result, since nothing can then be promised about the imported
  // volumes.
  if (!SaveCatalogFile("import", catalog, args[0])) {
    return kExitFailed;
  }
  std::printf("%u volume(s) imported, %u new categor%s, next index %u\n", r.VolumesAdded,
              r.CategoriesAdded, r.CategoriesAdded == 1 ? "y" : "ies", catalog.NextIndex);
  return code;
}

// Runs in one of three modes: export, import, or, without either option, a listing. Only the
// import saves the catalog.
int RunCategories(const TCliArgs& given) {
  TCliArgs args = given;
  std::string error, importFile, exportFile;
  const bool hasImport = TakeOption(args, "--import", &importFile, &error);
  // Skipped once --import has failed, so the first error is the one reported.
  const bool hasExport = error.empty() && TakeOption(args, "--export", &exportFile, &error);
  if (!error.empty()) {
    return ReportUsage("categories", error);
  }
  int code = 0;
  if (!EndOptions(args, "categories", &code)) {
    return code;
  }
  // The options and their values are already taken out of args, so just the catalog name may
  // remain.
  if (args.size() != 1 || (hasImport && hasExport)) {
    return ReportUsage("categories", "expected CATALOG.tbn [--import FILE|--export FILE.txt]");
  }
  TCatalog catalog;
  catalog.Options = CatalogOptions(RunSettings());
  if (!OpenCatalogFile("categories", args[0], catalog, &code)) {
    return code;
  }
  if (hasExport) {
    const TExportResult r = ExportCategories(catalog, exportFile);
    if (!r.Ok) {
      return ReportFailure("categories", r.Message);
    }
    // The export may choose another name than the one asked for. The notice goes to stderr, while
    // stdout carries only the path really written.
    if (r.Path != exportFile) {
      std::fprintf(stderr,
                   "tunebinder-cli categories: written as %s (category files end in .txt)\n",
                   r.Path.c_str());
    }
    std::printf("%s\n", r.Path.c_str());
    return kExitDone;
  }
  if (hasImport) {
    const TImportResult r = ImportCategories(catalog, importFile);
    code = ReportImport("categories", r, importFile);
    if (code != kExitDone && code != kExitPartly) {
      return code;
    }
    if (!SaveCatalogFile("categories", catalog, args[0])) {
      return kExitFailed;
    }
    std::printf("%u new categor%s\n", r.CategoriesAdded, r.CategoriesAdded == 1 ? "y" : "ies");
    return code;
  }
  // Starts at 1, so entry 0 is not listed and a catalog with no further entries prints nothing.
  // The printed number is the index in Categories.
  for (size_t i = 1; i < catalog.Categories.size(); ++i) {
    std::printf("%zu\t%s\n", i, catalog.Categories[i].c_str());
  }
  return kExitDone;
}

}  // namespace

TB_CLI_COMMAND_HELP(
    "import", "import CATALOG.tbn OTHER.tbn",
    "Appends the volumes and categories of another catalog and saves the catalog.\n", RunImport);
TB_CLI_COMMAND("categories",
               "categories CATALOG.tbn [--import FILE.txt|FILE.tbn|--export FILE.txt]",
               RunCategories);

}  // namespace tb::cli

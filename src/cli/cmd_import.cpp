// tunebinder-cli import and categories: merging another catalog, importing, exporting and
// listing categories.
#include <cstdio>
#include <string>

#include <QString>

#include "settings/ttbnstorage.h"
#include "cli/cli.h"
#include "core/tcatalog.h"
#include "core/timport.h"

namespace tb::cli {
namespace {

constexpr int kExitPartial = 3;

int Usage(const char* command, const std::string& why) {
  std::fprintf(stderr, "tunebinder-cli %s: %s\n", command, why.c_str());
  return 2;
}

// The catalog options (legacy code page, backups on save) from the settings.
TCatalogOptions OptionsFromSettings() {
  TtbnStorage settings(TStorageLocation{QString::fromStdString(SettingsFile())});
  settings.SaveOnDestroy = false;
  return CatalogOptions(settings);
}

bool RejectOptions(const TCliArgs& args, const char* command, int* code) {
  for (const auto& a : args) {
    if (a.starts_with("--")) {
      *code = Usage(command, "unknown option " + a);
      return true;
    }
  }
  return false;
}

// Saves after a change; false (with the message shown by Save) when that fails.
bool SaveIfModified(TCatalog& catalog, const std::string& path) {
  return !catalog.Modified || catalog.Save(path);
}

// Reports a failed or partial import; returns the exit code for it (0 for a full import).
int ReportImport(const char* command, const TImportResult& r, const std::string& file) {
  switch (r.Status) {
    case TImportStatus::Ok:
      return 0;
    case TImportStatus::Partial:
      std::fprintf(
          stderr, "tunebinder-cli %s: %s\n", command,
          r.Message.empty() ? (file + " was only partly read").c_str() : r.Message.c_str());
      return kExitPartial;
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

int RunImport(const TCliArgs& args) {
  int code = 0;
  if (RejectOptions(args, "import", &code)) {
    return code;
  }
  if (args.size() != 2) {
    return Usage("import", "expected CATALOG.tbn OTHER.tbn");
  }
  TCatalog catalog;
  catalog.Options = OptionsFromSettings();
  if (!catalog.Open(args[0])) {
    return 1;
  }
  const TImportResult r = ImportCatalog(catalog, args[1]);
  code = ReportImport("import", r, args[1]);
  if (code != 0 && code != kExitPartial) {
    return code;
  }
  if (!SaveIfModified(catalog, args[0])) {
    return 1;
  }
  std::printf("%u volume(s) imported, %u new categor%s, next index %u\n", r.VolumesAdded,
              r.CategoriesAdded, r.CategoriesAdded == 1 ? "y" : "ies", catalog.NextIndex);
  return code;
}

int RunCategories(const TCliArgs& given) {
  TCliArgs args = given;
  std::string error, importFile, exportFile;
  const bool hasImport = TakeOption(args, "--import", &importFile, &error);
  const bool hasExport = error.empty() && TakeOption(args, "--export", &exportFile, &error);
  if (!error.empty()) {
    return Usage("categories", error);
  }
  int code = 0;
  if (RejectOptions(args, "categories", &code)) {
    return code;
  }
  if (args.size() != 1 || (hasImport && hasExport)) {
    return Usage("categories", "expected CATALOG.tbn [--import FILE|--export FILE.txt]");
  }
  TCatalog catalog;
  catalog.Options = OptionsFromSettings();
  if (!catalog.Open(args[0])) {
    return 1;
  }
  if (hasExport) {
    const TExportResult r = ExportCategories(catalog, exportFile);
    if (!r.Ok) {
      std::fprintf(stderr, "tunebinder-cli categories: %s\n", r.Message.c_str());
      return 1;
    }
    std::printf("%s\n", r.Path.c_str());
    return 0;
  }
  if (hasImport) {
    const TImportResult r = ImportCategories(catalog, importFile);
    code = ReportImport("categories", r, importFile);
    if (code != 0 && code != kExitPartial) {
      return code;
    }
    if (!SaveIfModified(catalog, args[0])) {
      return 1;
    }
    std::printf("%u new categor%s\n", r.CategoriesAdded, r.CategoriesAdded == 1 ? "y" : "ies");
    return code;
  }
  for (size_t i = 1; i < catalog.Categories.size(); ++i) {
    std::printf("%zu\t%s\n", i, catalog.Categories[i].c_str());
  }
  return 0;
}

TB_CLI_COMMAND("import", "import CATALOG.tbn OTHER.tbn", RunImport);
TB_CLI_COMMAND("categories",
               "categories CATALOG.tbn [--import FILE.txt|FILE.tbn|--export FILE.txt]",
               RunCategories);

}  // namespace
}  // namespace tb::cli

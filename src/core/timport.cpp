/*
 * Brings volumes and categories from other files into an open catalog and writes the category
 * names out as text. Each import remembers the list sizes, appends what it reads, and then has
 * FinishCategoryMerge fold the new names into the old ones; the growth that remains is the
 * reported count. CategoryBase marks where the appended categories start and must be back at 0
 * when an import ends. A whole catalog import also settles the numbering and tells the observer
 * about the new volumes.
 */
#include "core/timport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/safefile.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "platform/text.h"
#include "platform/texts.h"

namespace tb {
namespace {

constexpr size_t kMaxCategoryLineChars = 128;  // lines this long or longer are skipped
// 64 MiB; a text file of exactly this size is still accepted.
constexpr size_t kMaxTextFileBytes = size_t(64) << 20;
constexpr int kPartlyImportedText = 1020;  // Messages

// Counts characters by leaving out the UTF-8 continuation bytes (10xxxxxx), so a two-byte letter
// counts once.
size_t CharCount(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    n += (c & 0xC0) != 0x80;
  }
  return n;
}

TImportResult Failure(TImportStatus status, std::string message) {
  TImportResult r;
  r.Status = status;
  r.Message = std::move(message);
  return r;
}

// MergeNewCategories with the list's size before the append; returns the categories left.
uint32_t FinishCategoryMerge(TCatalog& catalog, size_t before) {
  // CategoryBase still marks the start of the appended names while the merge runs, so it is reset
  // only afterwards.
  catalog.MergeNewCategories();
  catalog.CategoryBase = 0;
  // The comparison keeps the unsigned subtraction from wrapping if the list ends up shorter than
  // before.
  return catalog.Categories.size() > before
             ? static_cast<uint32_t>(catalog.Categories.size() - before)
             : 0;
}

uint32_t HighestIndex(const TcatNode& folder) {
  uint32_t high = folder.Index;
  for (const TcatItem* f : folder.Files) {
    high = std::max(high, f->Index);
  }
  for (const TcatNode* sub : folder.Folders) {
    high = std::max(high, HighestIndex(*sub));
  }
  return high;
}

uint32_t HighestIndex(const TCatalog& catalog) {
  uint32_t high = 0;
  for (const auto& v : catalog.Volumes) {
    high = std::max(high, HighestIndex(*v->RootFolder));
  }
  return high;
}

// Replaces the first "%s" only, by plain text replacement, so percent signs in the path have no
// effect. A text without the mark comes back unchanged.
std::string FormatPath(std::string text, std::string_view path) {
  const size_t at = text.find("%s");
  if (at != std::string::npos) {
    text.replace(at, 2, path);
  }
  return text;
}

std::string WithTxtExtension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  std::string out(path);
  // A dot in a directory name or at the start of the file name does not begin an extension:
  // "/a.b/list" becomes "/a.b/list.txt" and ".names" becomes ".names.txt".
  if (dot != std::string_view::npos && dot > nameStart) {
    out.resize(dot);
  }
  return out + ".txt";
}

std::string LowerExtension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A last dot before the last slash belongs to a directory, so "/a.b/list" has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return {};
  }
  return text::LowerCase(path.substr(dot));
}

}  // namespace

TImportResult ImportCatalog(TCatalog& catalog, std::string_view path) {
  std::string bytes, reason;
  if (!ReadWholeFile(std::string(path), bytes, &reason)) {
    return Failure(TImportStatus::CannotOpen, reason);
  }
  // Reading appends at the end, so these sizes later tell which volumes and categories are new.
  const size_t volumesBefore = catalog.Volumes.size();
  const size_t categoriesBefore = catalog.Categories.size();
  // A version 7 file replaces NextIndex, so the old value is kept for the maximum below. With 50
  // before, 20 from the file and 60 as the highest number in use, numbering goes on at 61.
  const uint32_t nextBefore = catalog.NextIndex;
  const bool autoFillBefore = catalog.IndexAutoFill;
  const TCatalogReadResult read = ReadCatalog(catalog, bytes, TCatalogReadMode::Import);
  if (read.Refused()) {
    catalog.CategoryBase = 0;
    catalog.Version = 7;
    return Failure(TImportStatus::Refused, read.Message);
  }
  TImportResult r;
  r.CategoriesAdded = FinishCategoryMerge(catalog, categoriesBefore);
  // The read left the imported file's version here, but the open catalog is saved as version 7.
  catalog.Version = 7;
  r.VolumesAdded = static_cast<uint32_t>(catalog.Volumes.size() - volumesBefore);
  // The imported records keep their numbers; new numbers follow every number in use, so
  // they never coincide with one of either catalog.
  catalog.NextIndex = std::max({nextBefore, catalog.NextIndex, HighestIndex(catalog) + 1});
  // The imported file's setting may have replaced the catalog's own, so the change is marked and
  // announced.
  if (catalog.IndexAutoFill != autoFillBefore) {
    catalog.Modified = true;
    if (catalog.Observer) {
      catalog.Observer->IndexAutoFillChanged(catalog.IndexAutoFill);
    }
  }
  // What came in is the catalog's now: it must be saved, and the views show it.
  if (r.VolumesAdded > 0 || r.CategoriesAdded > 0 || catalog.NextIndex != nextBefore) {
    catalog.Modified = true;
  }
  // The observer hears of the volumes only after categories and numbering are settled, so it sees
  // finished records.
  if (catalog.Observer) {
    for (size_t i = volumesBefore; i < catalog.Volumes.size(); ++i) {
      catalog.Observer->VolumeAdded(catalog.Volumes[i].get());
    }
  }
  if (read.Status == TCatalogReadStatus::Partial) {
    r.Status = TImportStatus::Partial;
    r.Message = FormatPath(MessageText(kPartlyImportedText), path);
  }
  return r;
}

TImportResult ImportCategoriesText(TCatalog& catalog, std::string_view path) {
  const std::string file(path);
  std::string bytes, reason;
  struct stat st {};
  // Checks the size before loading anything. If stat fails, the read below fails or succeeds by
  // itself and supplies the reason.
  if (::stat(file.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_size) > kMaxTextFileBytes) {
    return Failure(TImportStatus::CannotOpen, file + ": " + std::strerror(EFBIG));
  }
  if (!ReadWholeFile(file, bytes, &reason)) {
    return Failure(TImportStatus::CannotOpen, reason);
  }
  std::string_view text = bytes;
  const size_t before = catalog.Categories.size();
  // ReadCatalog sets this for catalog files; for text it has to be done here, before the merge.
  catalog.CategoryBase = static_cast<uint32_t>(before);
  for (std::string_view line : text::SplitLines(text)) {
    std::string name = text::Utf8OrLegacy(line, catalog.Options.LegacyCodePage);
    // The limit counts characters after decoding, not bytes: 127 pass and 128 are skipped.
    if (CharCount(name) < kMaxCategoryLineChars) {
      catalog.Categories.push_back(std::move(name));
    }
  }
  TImportResult r;
  r.CategoriesAdded = FinishCategoryMerge(catalog, before);
  return r;
}

TImportResult ImportCategoriesFromCatalog(TCatalog& catalog, std::string_view path) {
  std::string bytes, reason;
  if (!ReadWholeFile(std::string(path), bytes, &reason)) {
    return Failure(TImportStatus::CannotOpen, reason);
  }
  const size_t before = catalog.Categories.size();
  const TCatalogReadResult read = ReadCatalog(catalog, bytes, TCatalogReadMode::CategoriesOnly);
  if (read.Refused()) {
    // Even a refused read can leave these two fields changed, so both are put back.
    catalog.CategoryBase = 0;
    catalog.Version = 7;
    return Failure(TImportStatus::Refused, read.Message);
  }
  TImportResult r;
  r.CategoriesAdded = FinishCategoryMerge(catalog, before);
  catalog.Version = 7;
  if (read.Status == TCatalogReadStatus::Partial) {
    r.Status = TImportStatus::Partial;  // silent: what was read is kept
  }
  return r;
}

TImportResult ImportCategories(TCatalog& catalog, std::string_view path) {
  const std::string ext = LowerExtension(path);
  if (ext == ".txt") {
    return ImportCategoriesText(catalog, path);
  }
  if (ext == ".tbn") {
    return ImportCategoriesFromCatalog(catalog, path);
  }
  // The message is empty here, so a caller must recognise this case by its status.
  return Failure(TImportStatus::WrongKind, {});
}

TExportResult ExportCategories(const TCatalog& catalog, std::string_view path) {
  TExportResult r;
  r.Path = WithTxtExtension(path);
  std::string bytes;
  // Entry 0 is "None" and is left out; an empty list gives an empty file.
  for (size_t i = 1; i < catalog.Categories.size(); ++i) {
    std::string name = catalog.Categories[i];
    std::replace(name.begin(), name.end(), '\r', ' ');  // one name, one line
    std::replace(name.begin(), name.end(), '\n', ' ');
    bytes += name;
    bytes += "\r\n";
  }
  r.Ok = WriteFileAtomically(r.Path, bytes, {}, &r.Message);
  return r;
}

}  // namespace tb

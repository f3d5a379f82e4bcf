// tunebinder-cli edit and update-tags: the edit-field routine and the batch text operations
// over the rows below a folder of a volume (or what a search finds), and writing the tags
// that wait in the catalog.
#include <cstdio>
#include <string>
#include <vector>

#include "browse/tsearch.h"
#include "cli/cli.h"
#include "core/tcatalog.h"
#include "platform/texts.h"
#include "settings/ttbnstorage.h"
#include "tags/batchops.h"
#include "tags/tagedit.h"
#include "tags/updatetags.h"

namespace tb::cli {
namespace {

using namespace tb::tags;

// Edits tags, names and other fields of catalog rows in bulk, and writes tags that are still
// waiting in the catalog to their files. RunEdit checks its one operation completely before it
// opens the catalog, then collects the rows, snapshots their tags, runs the operation, saves the
// catalog and prints one JSON object per row. The rows point into the open catalog, so each step
// sees the changes of the one before. RunUpdateTags works on one named volume and reports counts.
// Both give the batch routines the interrupt flag, so Ctrl+C ends a run early and what was done is
// still saved.
int Usage(const char* command, const std::string& why) {
  return ReportUsage(command, why);
}

struct TColumnName {
  const char* Name;
  int Column;
};
// The one list of names behind --set, --fields, --column, --replace and --swap. Each of those
// narrows it further with its own checks, so a name added here must be considered in each of them.
constexpr TColumnName kColumnNames[] = {
    {"name", kColumnName},           {"category", kColumnCategory}, {"title", kColumnTitle},
    {"artist", kColumnArtist},       {"album", kColumnAlbum},       {"year", kColumnYear},
    {"genre", kColumnGenre},         {"comment", kColumnComment},   {"track", kColumnTrack},
    {"userfield", kColumnUserField}, {"index", kColumnIndex},
};

// The match is exact, so "Title" is unknown. Callers treat the -1 as an error.
int ColumnByName(const std::string& name) {
  for (const auto& c : kColumnNames) {
    if (name == c.Name) {
      return c.Column;
    }
  }
  return -1;
}

// Keeps empty pieces: "a,,b" gives three parts and an empty string gives one empty part. With
// maxParts set, the last part takes the rest unsplit, so "1,2,a,b" with a limit of 3 gives "1",
// "2" and "a,b". Zero means no limit.
std::vector<std::string> Split(const std::string& s, char sep, size_t maxParts = 0) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(sep, start);
    if (at == std::string::npos || (maxParts && out.size() + 1 == maxParts)) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, at - start));
    start = at + 1;
  }
}

bool ParseUInt(const std::string& s, uint32_t* v) {
  // Nine digits reach 999999999 at most, which fits in 32 bits, so stoul cannot fail and the cast
  // loses nothing. *v is left alone on failure.
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *v = static_cast<uint32_t>(std::stoul(s));
  return true;
}

// Every row at and below a folder in catalog order: subfolders (each followed by what it
// holds) before the folder's own files.
void CollectRows(TcatNode* folder, std::vector<TBrowseRow>& out) {
  // The starting folder gets no row of its own. With a subfolder A holding a.mp3 and a file z.mp3
  // beside it, the order is A, a.mp3, z.mp3.
  for (TcatNode* sub : folder->Folders) {
    out.push_back(TBrowseRow::OfFolder(sub));
    CollectRows(sub, out);
  }
  for (TcatItem* f : folder->Files) {
    out.push_back(TBrowseRow::OfFile(f));
  }
}

// "Pop/1999" or "/Pop/1999/song.mp3" inside the volume: the rows below it (a file: itself).
bool RowsOfPath(TSubCatalog& volume, const std::string& path, std::vector<TBrowseRow>& out) {
  std::string rel = path;
  // rfind with position 0 is a starts-with test, so a full path that begins with the volume's root
  // is accepted as well as a relative one.
  if (rel.rfind(volume.RootPath, 0) == 0) {
    rel.erase(0, volume.RootPath.size());
  }
  TcatNode* folder = volume.RootFolder;
  const std::vector<std::string> parts = Split(rel, '/');
  for (size_t i = 0; i < parts.size(); ++i) {
    // Leading, trailing and doubled slashes give empty parts, which are skipped. An empty path
    // therefore stays at the root folder and selects everything in the volume.
    if (parts[i].empty()) {
      continue;
    }
    // A folder is tried before a file, so a folder wins if both have the same name. A file is
    // looked for only as the last part, since nothing can lie below it.
    if (TcatNode* sub = folder->FindFolder(parts[i])) {
      folder = sub;
      continue;
    }
    if (i + 1 == parts.size()) {
      if (TcatItem* f = folder->FindFile(parts[i])) {
        out.push_back(TBrowseRow::OfFile(f));
        return true;
      }
    }
    return false;
  }
  CollectRows(folder, out);
  return true;
}

// Joins the tag fields into one string, so that a before and after comparison shows whether a
// file's tag changed. The separator keeps neighbours apart: title "ab" with no artist differs from
// title "a" with artist "b". HasTag is included, so gaining or losing a tag counts too; category,
// user field and index are left out.
std::string TagSnapshot(const TcatItem& f) {
  std::string s;
  for (std::string_view v : {f.Title(), f.Artist(), f.Album(), f.Year(), f.Comment()}) {
    s += v;
    s += '\x1f';
  }
  s += f.GenreName() + '\x1f' + f.TrackText() + (f.HasTag ? "1" : "0");
  return s;
}

void PrintRow(const TBrowseRow& row, bool written) {
  const auto j = [](const std::string& s) { return JsonString(s); };
  std::string path;
  std::string name;
  // Stays false for a folder row, which has no tag of its own to wait for writing.
  bool changed = false;
  uint32_t index = 0;
  if (row.File != nullptr) {
    path = row.File->FullPath();
    name = std::string(row.File->FileName());
    changed = row.File->TagChanged;
    index = row.File->Index;
  } else {
    path = row.Folder->FullPath();
    name = std::string(row.Folder->Name());
    index = row.Folder->Index;
  }
  std::printf(
      "{\"path\": %s, \"Name\": %s, \"Title\": %s, \"Artist\": %s, \"Album\": %s, "
      "\"Year\": %s, \"Genre\": %s, \"Track\": %s, \"Comment\": %s, \"Category\": %s, "
      "\"UserField\": %s, \"Index\": %u, \"TagChanged\": %s, \"Written\": %s}\n",
      j(path).c_str(), j(name).c_str(), j(ShownText(row, kColumnTitle)).c_str(),
      j(ShownText(row, kColumnArtist)).c_str(), j(ShownText(row, kColumnAlbum)).c_str(),
      j(ShownText(row, kColumnYear)).c_str(), j(ShownText(row, kColumnGenre)).c_str(),
      j(ShownText(row, kColumnTrack)).c_str(), j(ShownText(row, kColumnComment)).c_str(),
      j(ShownText(row, kColumnCategory)).c_str(), j(ShownText(row, kColumnUserField)).c_str(),
      index, changed ? "true" : "false", written ? "true" : "false");
}

int RunEdit(const TCliArgs& argsIn) {
  const char* cmd = "edit";
  TCliArgs args = argsIn;
  std::string error;
  std::string volumeName, path, search, set, caseOp, fields, number, column, swap;
  const bool hasVolume = TakeOption(args, "--volume", &volumeName, &error);
  const bool hasPath = TakeOption(args, "--path", &path, &error);
  const bool hasSearch = TakeOption(args, "--search", &search, &error);
  const bool hasSet = TakeOption(args, "--set", &set, &error);
  const bool hasCase = TakeOption(args, "--case", &caseOp, &error);
  const bool hasFields = TakeOption(args, "--fields", &fields, &error);
  const bool hasNumber = TakeOption(args, "--number", &number, &error);
  const bool hasColumn = TakeOption(args, "--column", &column, &error);
  const bool hasSwap = TakeOption(args, "--swap", &swap, &error);
  const bool catalogOnly = TakeFlag(args, "--catalog-only");
  const bool caseSensitive = TakeFlag(args, "--case-sensitive");
  const bool wholeWords = TakeFlag(args, "--whole-words");
  const bool deep = TakeFlag(args, "--deep");
  const bool overwriteChanged = TakeFlag(args, "--overwrite-changed");
  // --replace takes three values, so it is picked out by hand, and this must happen before
  // EndOptions and the argument count look at the list. From CATALOG --replace title a b, i is 1
  // and i + 3 is 4, within the size of 5; title, a and b are copied, four entries are erased and
  // just the catalog is left.
  std::vector<std::string> replace;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--replace") {
      if (i + 3 >= args.size()) {
        return Usage(cmd, "--replace needs COLUMN FIND REPLACEMENT");
      }
      replace.assign(args.begin() + static_cast<long>(i) + 1,
                     args.begin() + static_cast<long>(i) + 4);
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 4);
      break;
    }
  }
  if (!error.empty()) {
    return Usage(cmd, error);
  }
  int code = kExitDone;
  if (!EndOptions(args, cmd, &code)) {
    return code;
  }
  if (args.size() != 1) {
    return Usage(cmd, "give one catalog file");
  }
  // The sum counts the operations given; anything but 1 is refused, so the branches below never
  // mix.
  const int operations =
      int(hasSet) + int(hasCase) + int(hasNumber) + int(!replace.empty()) + int(hasSwap);
  if (operations != 1) {
    return Usage(cmd, "give one of --set, --case, --number, --replace, --swap");
  }
  if (hasSearch && (hasPath || hasVolume)) {
    return Usage(cmd, "--search finds rows in the whole catalog; leave out --volume and --path");
  }

  // The operation, checked before the catalog is opened.
  int setColumn = -1;
  std::string setText;
  TCaseOp op = TCaseOp::Upper;
  TFieldSet fieldSet{};
  TNumberOptions numbering;
  int numberColumn = -1;
  int replaceColumn = -1;
  int swapA = -1, swapB = -1;
  // Set by whichever operation would change file or folder names. These live on disk, so
  // --catalog-only is refused for them further down.
  bool touchesNames = false;
  if (hasSet) {
    // Splits at the first equals sign, so the text may contain more of them: "title=a=b" sets the
    // title to "a=b", and "title=" sets an empty text.
    const size_t eq = set.find('=');
    setColumn = eq == std::string::npos ? -1 : ColumnByName(set.substr(0, eq));
    if (setColumn < 0) {
      return Usage(cmd,
                   "--set COLUMN=TEXT with COLUMN one of name, category, title, artist, "
                   "album, year, genre, comment, track, userfield, index");
    }
    setText = set.substr(eq + 1);
    touchesNames = setColumn == kColumnName;
  }
  if (hasCase) {
    static const std::pair<const char*, TCaseOp> kOps[] = {{"upper", TCaseOp::Upper},
                                                           {"lower", TCaseOp::Lower},
                                                           {"sentence", TCaseOp::Sentence},
                                                           {"capitalize", TCaseOp::Capitalize},
                                                           {"clear", TCaseOp::Clear}};
    bool known = false;
    for (const auto& [n, v] : kOps) {
      if (caseOp == n) {
        op = v;
        known = true;
      }
    }
    if (!known) {
      return Usage(cmd, "--case upper|lower|sentence|capitalize|clear");
    }
    if (!hasFields) {
      return Usage(cmd, "--case needs --fields name,title,artist,album,year,genre,comment,track");
    }
    for (const std::string& f : Split(fields, ',')) {
      // fieldSet is indexed by field and not by column, hence the conversion. A negative result
      // covers unknown names as well as columns that are not fields.
      const int field = FieldOfColumn(ColumnByName(f));
      if (field < 0) {
        return Usage(cmd, "unknown field '" + f + "' in --fields");
      }
      fieldSet[static_cast<size_t>(field)] = true;
    }
    touchesNames = fieldSet[kFieldName];
  } else if (hasFields) {
    return Usage(cmd, "--fields goes with --case");
  }
  if (hasNumber) {
    // The limit of 3 lets the separator contain commas. "1,3, - " means start 1, length 3 and
    // separator " - ". "1,3" falls back to one space, while "1,3," gives an empty separator.
    const std::vector<std::string> p = Split(number, ',', 3);
    if (p.size() < 2 || !ParseUInt(p[0], &numbering.Start) || !ParseUInt(p[1], &numbering.Length) ||
        numbering.Start > 9999 || numbering.Length < 1 || numbering.Length > 10) {
      return Usage(cmd, "--number START,LENGTH,SEPARATOR with START 0-9999 and LENGTH 1-10");
    }
    numbering.Separator = p.size() > 2 ? p[2] : " ";
    numberColumn = hasColumn ? ColumnByName(column) : -1;
    if (numberColumn < 0 || numberColumn == kColumnCategory || numberColumn == kColumnIndex) {
      return Usage(cmd,
                   "--number needs --column name|title|artist|album|year|genre|comment|"
                   "track|userfield");
    }
    touchesNames = numberColumn == kColumnName;
  } else if (hasColumn) {
    return Usage(cmd, "--column goes with --number");
  }
  if (!replace.empty()) {
    replaceColumn = ColumnByName(replace[0]);
    // Track converts to a field for --case, so it has to be excluded by name here.
    if (FieldOfColumn(replaceColumn) < 0 || replaceColumn == kColumnTrack) {
      return Usage(cmd, "--replace COLUMN: name, title, artist, album, year, genre or comment");
    }
    touchesNames = replaceColumn == kColumnName;
  } else if (caseSensitive || wholeWords) {
    return Usage(cmd, "--case-sensitive and --whole-words go with --replace");
  }
  if (hasSwap) {
    const std::vector<std::string> p = Split(swap, ',');
    swapA = p.size() == 2 ? ColumnByName(p[0]) : -1;
    swapB = p.size() == 2 ? ColumnByName(p[1]) : -1;
    // Relies on the tag columns being numbered without gaps from kColumnTitle to kColumnTrack. A
    // column inserted between them would be accepted by --swap. The -1 from a bad name or a wrong
    // number of parts fails this test too.
    const auto tag = [](int c) { return c >= kColumnTitle && c <= kColumnTrack; };
    if (!tag(swapA) || !tag(swapB) || swapA == swapB) {
      return Usage(cmd,
                   "--swap COLUMN,COLUMN: two of title, artist, album, year, genre, "
                   "comment, track");
    }
  }
  if (catalogOnly && touchesNames) {
    return Usage(cmd, "names change on disk; --catalog-only is for tags");
  }

  const TtbnStorage& settings = RunSettings();
  TCatalog catalog;
  catalog.Options = CatalogOptions(settings);
  const std::string catalogPath = args[0];
  if (!OpenCatalogFile(cmd, catalogPath, catalog, &code)) {
    return code;
  }
  std::vector<TBrowseRow> rows;
  if (hasSearch) {
    if (!browse::IsSearchTextUsable(search)) {
      return Usage(cmd, "--search needs a text");
    }
    browse::TSearchOptions so;
    browse::RunSearch(catalog, browse::TSearchCriteria::Capture(search, so), rows);
  } else {
    TSubCatalog* volume = nullptr;
    if (hasVolume) {
      volume = FindVolumeNamed(catalog, volumeName, cmd, &code);
      if (volume == nullptr) {
        return code;
      }
    } else if (catalog.Volumes.size() == 1) {
      // The volume may be left out when the catalog has exactly one; with none or several there is
      // no obvious choice, and the run ends with a message.
      volume = catalog.Volumes[0].get();
    } else {
      std::fprintf(stderr,
                   "tunebinder-cli edit: the catalog has %zu volumes; name one with "
                   "--volume\n",
                   catalog.Volumes.size());
      return kExitFailed;
    }
    if (!RowsOfPath(*volume, hasPath ? path : std::string(), rows)) {
      std::fprintf(stderr, "tunebinder-cli edit: no folder or file '%s' in volume '%s'\n",
                   path.c_str(), volume->Name.c_str());
      return kExitFailed;
    }
  }

  // Taken before the operation, because the rows point at live items whose old tags are gone
  // afterwards. Folder rows get an empty string so that before[i] always belongs to rows[i].
  std::vector<std::string> before;
  before.reserve(rows.size());
  for (const TBrowseRow& r : rows) {
    before.push_back(r.File ? TagSnapshot(*r.File) : std::string());
  }
  TEditContext ctx;
  ctx.AllowNUIndex = settings.AllowNUIndex;
  ctx.CatalogOnly = catalogOnly;
  ctx.Writes.WriteAllChangedOutside = overwriteChanged;
  // Nobody to ask here: folders' categories go below them only with --deep.
  ctx.CategoryDeep = deep;
  TBatchProgress progress;
  // The batch routines watch this flag themselves; the --set loop below has no such routine around
  // it and asks Interrupted() for each row.
  progress.Cancel = &InterruptFlag();
  TBatchResult result;
  if (hasSet) {
    for (const TBrowseRow& r : rows) {
      if (Interrupted()) {
        result.Stopped = true;
        break;
      }
      const TEditResult e = EditField(r, setColumn, setText, ctx);
      ++result.Processed;
      // A refused row does not end the loop; it is counted and makes the exit code a failure at
      // the end.
      result.Refused += e == TEditResult::Refused ? 1 : 0;
    }
  } else if (hasCase) {
    result = RunCaseOperation(rows, fieldSet, op, ctx, progress);
  } else if (hasNumber) {
    result = RunAddNumbers(rows, numberColumn, numbering, ctx, progress);
  } else if (!replace.empty()) {
    result = RunReplace(rows, replaceColumn, {replace[1], replace[2], caseSensitive, wholeWords},
                        ctx, progress);
  } else {
    result = RunSwap(rows, swapA, swapB, ctx, progress);
  }

  // Reached after a stop and after refusals too, so edits already made are kept. If the save
  // fails, no rows are printed.
  if (!SaveCatalogFile(cmd, catalog, catalogPath)) {
    return kExitFailed;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    const TBrowseRow& r = rows[i];
    // True only for a file whose tag text differs from its snapshot and is no longer waiting to be
    // written. A change held in the catalog alone shows up as TagChanged instead.
    const bool written = r.File && !r.File->TagChanged && TagSnapshot(*r.File) != before[i];
    PrintRow(r, written);
  }
  // A stop is reported ahead of refusals, so a run with both returns kExitCancelled.
  if (result.Stopped) {
    return kExitCancelled;
  }
  return result.Refused > 0 ? kExitFailed : kExitDone;
}

int RunUpdateTags(const TCliArgs& argsIn) {
  const char* cmd = "update-tags";
  TCliArgs args = argsIn;
  std::string error, volumeName;
  const bool hasVolume = TakeOption(args, "--volume", &volumeName, &error);
  const bool overwriteChanged = TakeFlag(args, "--overwrite-changed");
  if (!error.empty()) {
    return Usage(cmd, error);
  }
  int code = kExitDone;
  if (!EndOptions(args, cmd, &code)) {
    return code;
  }
  if (args.size() != 1 || !hasVolume) {
    return Usage(cmd, "give one catalog file and --volume NAME");
  }
  TCatalog catalog;
  catalog.Options = CatalogOptions(RunSettings());
  if (!OpenCatalogFile(cmd, args[0], catalog, &code)) {
    return code;
  }
  TSubCatalog* volume = FindVolumeNamed(catalog, volumeName, cmd, &code);
  if (volume == nullptr) {
    return code;
  }
  TWriteDecisions decisions;
  // Carries the --overwrite-changed answer into the run, since a command line run has nobody to
  // ask.
  decisions.WriteAllChangedOutside = overwriteChanged;
  TBatchProgress progress;
  progress.Cancel = &InterruptFlag();
  const TUpdateTagsResult r = UpdateChangedTags(*volume, decisions, progress, false);
  // Returns before the save, so the catalog file stays as it was when the volume cannot be
  // reached.
  if (r.Status == TUpdateTagsResult::TStatus::DiscMissing) {
    std::fprintf(stderr, "tunebinder-cli update-tags: volume '%s' is not available\n",
                 volume->Name.c_str());
    return kExitFailed;
  }
  // Only a note on stderr: the catalog is still saved and the counts are still printed.
  if (r.Status == TUpdateTagsResult::TStatus::NothingChanged) {
    std::fprintf(stderr, "%s\n", MessageText(1411).c_str());
  }
  if (!SaveCatalogFile(cmd, catalog, args[0])) {
    return kExitFailed;
  }
  std::printf("processed %d updated %d\n", r.Processed, r.Updated);
  if (r.Stopped) {
    return kExitCancelled;
  }
  // Of 10 processed files, 10 updated gives kExitDone, 7 gives kExitPartly and 0 gives
  // kExitFailed. With nothing processed, 0 is not below 0 and the result is kExitDone.
  if (r.Updated < r.Processed) {
    return r.Updated == 0 ? kExitFailed : kExitPartly;
  }
  return kExitDone;
}

}  // namespace

TB_CLI_COMMAND("edit",
               "edit CATALOG.tbn [--volume NAME] [--path PATH] [--search TEXT] "
               "(--set COLUMN=TEXT | --case OP --fields LIST | --number START,LENGTH,SEP "
               "--column COLUMN | --replace COLUMN FIND REPLACEMENT [--case-sensitive] "
               "[--whole-words] | --swap COLUMN,COLUMN) [--catalog-only] [--deep] "
               "[--overwrite-changed]",
               RunEdit);
TB_CLI_COMMAND("update-tags", "update-tags CATALOG.tbn --volume NAME [--overwrite-changed]",
               RunUpdateTags);

}  // namespace tb::cli

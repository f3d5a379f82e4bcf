// tunebinder-cli dump, resave and stats: the catalog file and its playlists without windows.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <QString>

#include "cli/cli.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "core/tplayliststore.h"
#include "platform/textids.h"
#include "platform/texts.h"
#include "settings/ttbnstorage.h"

namespace tb::cli {
namespace {

// Options from the settings, then the command line's --id-mode. False on a bad option.
bool TakeCatalogOptions(TCliArgs& args, const char* command, TCatalogOptions* options, int* code) {
  *options = CatalogOptions(RunSettings());
  std::string value, error;
  // TakeOption returns false both for an absent option and for a faulty one; only the error text
  // tells them apart, hence the second branch.
  if (TakeOption(args, "--id-mode", &value, &error)) {
    if (value != "0" && value != "1" && value != "2") {
      *code = ReportUsage(command, "--id-mode takes 0, 1 or 2");
      return false;
    }
    // The check above has limited the value to a single digit, so subtracting '0' gives the mode:
    // "2" becomes 2. It replaces the mode from the settings.
    options->IDMode = value[0] - '0';
  } else if (!error.empty()) {
    *code = ReportUsage(command, error);
    return false;
  }
  // Comes last, when the options known here have been taken out, so that the callers can count
  // what is left as file names.
  return EndOptions(args, command, code);
}

// JSON has no notation for infinity or NaN, so these become null. 17 significant digits are enough
// to read the same double back.
std::string Number(double d) {
  if (!std::isfinite(d)) {
    return "null";
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", d);
  return buf;
}

std::string Bool(bool b) {
  return b ? "true" : "false";
}

// Appends JSON text to Out and places the commas itself through m_first, which is true when the
// next item needs none. Nesting is not checked: the caller pairs Open with Close and writes one
// value after each Key. Open('{'), Key("a"), Num(1), Key("b"), Open('['), Close(']'), Close('}')
// gives {"a":1,"b":[]}.
class TJson {
 public:
  std::string Out;
  void Key(const char* name) {
    Comma();
    Out += JsonString(name);
    Out += ':';
    m_first = true;  // the value follows without a comma
  }
  void Str(std::string_view s) {
    Comma();
    Out += JsonString(std::string(s));
  }
  // Inserts the text as it is, without quoting, so it must already be valid JSON, such as the
  // results of Number and Bool.
  void Raw(const std::string& s) {
    Comma();
    Out += s;
  }
  void Num(uint64_t v) { Raw(std::to_string(v)); }
  void Open(char c) {
    Comma();
    Out += c;
    m_first = true;
  }
  // Writes no comma before the bracket, and marks the closed value as an item, so that a following
  // sibling gets one.
  void Close(char c) {
    Out += c;
    m_first = false;
  }

 private:
  void Comma() {
    if (!m_first) {
      Out += ',';
    }
    m_first = false;
  }
  bool m_first = true;
};

// Writes one file as a complete object, so it can be called once per element inside an open array.
void DumpFile(TJson& j, const TcatItem& f) {
  j.Open('{');
  j.Key("FileName");
  j.Str(f.FileName());
  j.Key("Category");
  j.Num(f.Category);
  j.Key("FileType");
  j.Num(f.FileType);
  j.Key("Size");
  j.Num(f.Size);
  j.Key("DateModified");
  j.Raw(Number(f.DateModified));
  j.Key("Channels");
  j.Num(f.Channels);
  j.Key("IsVBR");
  j.Raw(Bool(f.IsVBR));
  j.Key("Bitrate");
  j.Num(f.Bitrate);
  j.Key("SampleRate");
  j.Num(f.SampleRate);
  j.Key("Duration");
  j.Num(f.Duration);
  j.Key("TagChanged");
  j.Raw(Bool(f.TagChanged));
  j.Key("HasTag");
  j.Raw(Bool(f.HasTag));
  j.Key("Title");
  j.Str(f.Title());
  j.Key("Artist");
  j.Str(f.Artist());
  j.Key("Album");
  j.Str(f.Album());
  j.Key("Year");
  j.Str(f.Year());
  j.Key("GenreText");
  j.Str(f.GenreText());
  j.Key("GenreIndex");
  j.Num(f.GenreIndex);
  j.Key("Comment");
  j.Str(f.Comment());
  j.Key("Track");
  j.Num(f.Track);
  j.Key("Index");
  j.Num(f.Index);
  j.Key("UserField");
  j.Str(f.UserField());
  j.Close('}');
}

// Writes the folder's own fields and files, then calls itself for each subfolder, so the JSON
// nests as the folders do. A folder without contents still gets both arrays, empty.
void DumpFolder(TJson& j, const TcatNode& f) {
  j.Open('{');
  j.Key("Name");
  j.Str(f.Name());
  j.Key("Category");
  j.Num(f.Category);
  j.Key("UserField");
  j.Str(f.UserField());
  j.Key("Index");
  j.Num(f.Index);
  j.Key("Files");
  j.Open('[');
  for (const TcatItem* i : f.Files) {
    DumpFile(j, *i);
  }
  j.Close(']');
  j.Key("Folders");
  j.Open('[');
  for (const TcatNode* s : f.Folders) {
    DumpFolder(j, *s);
  }
  j.Close(']');
  j.Close('}');
}

// "<volume>/<folders...>/<file>".
std::string EntryText(const TcatItem& item) {
  std::string folders;
  // Climbs from the file's folder and puts each name in front. It stops at the folder without a
  // parent, so the root's name is left out: B inside A on volume V gives "V/A/B/" and the file
  // name.
  for (const TcatNode* f = item.Folder; f != nullptr && f->Parent != nullptr; f = f->Parent) {
    folders = std::string(f->Name()) + "/" + folders;
  }
  const TSubCatalog* v = item.Volume();
  // Without a volume the text begins with the slash.
  return (v != nullptr ? v->Name : std::string()) + "/" + folders + std::string(item.FileName());
}

std::string DumpCatalog(const TCatalog& c) {
  TJson j;
  j.Open('{');
  j.Key("Version");
  j.Num(c.Version);
  j.Key("Title");
  j.Str(c.Title);
  j.Key("Description");
  j.Str(c.Description);
  j.Key("Categories");
  j.Open('[');
  for (const auto& cat : c.Categories) {
    j.Str(cat);
  }
  j.Close(']');
  j.Key("NextIndex");
  j.Num(c.NextIndex);
  j.Key("IndexAutoFill");
  j.Raw(Bool(c.IndexAutoFill));
  j.Key("Playlists");
  j.Open('[');
  for (const auto& p : c.Playlists) {
    j.Open('{');
    j.Key("Name");
    j.Str(p->Name);
    j.Key("Entries");
    j.Open('[');
    // Entries are written as path texts, not as nested file objects; the files themselves appear
    // in full under Volumes.
    for (const TcatItem* i : p->Items) {
      j.Str(EntryText(*i));
    }
    j.Close(']');
    j.Close('}');
  }
  j.Close(']');
  j.Key("Volumes");
  j.Open('[');
  for (const auto& v : c.Volumes) {
    j.Open('{');
    j.Key("Name");
    j.Str(v->Name);
    j.Key("RootPath");
    j.Str(v->RootPath);
    j.Key("Label");
    j.Str(v->Label);
    j.Key("Comment");
    j.Str(v->Comment);
    j.Key("DriveType");
    j.Num(v->DriveType);
    j.Key("SerialNumber");
    j.Num(v->SerialNumber);
    j.Key("LastScan");
    j.Raw(Number(v->LastScan));
    j.Key("Capacity");
    j.Num(v->Capacity);
    j.Key("FreeSpace");
    j.Num(v->FreeSpace);
    j.Key("Root");
    DumpFolder(j, *v->RootFolder);
    j.Close('}');
  }
  j.Close(']');
  j.Close('}');
  return j.Out;
}

int RunDump(const TCliArgs& argsIn) {
  TCliArgs args = argsIn;
  TCatalog catalog;
  int code = 0;
  // Fills catalog.Options before the file is opened, so that --id-mode is in place when
  // OpenCatalogFile gets the catalog.
  if (!TakeCatalogOptions(args, "dump", &catalog.Options, &code)) {
    return code;
  }
  if (args.size() != 1) {
    return ReportUsage("dump", "needs one catalog file");
  }
  if (!OpenCatalogFile("dump", args[0], catalog, &code)) {
    return code;
  }
  std::string out = DumpCatalog(catalog);
  out += '\n';
  // Writes by length instead of as a C string, so a zero byte would not cut the output short.
  std::fwrite(out.data(), 1, out.size(), stdout);
  // Output is buffered, so a full disk or a closed pipe may show only at the flush; that turns
  // into exit code 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

int RunResave(const TCliArgs& argsIn) {
  TCliArgs args = argsIn;
  TCatalog catalog;
  int code = 0;
  if (!TakeCatalogOptions(args, "resave", &catalog.Options, &code)) {
    return code;
  }
  if (args.size() != 2) {
    return ReportUsage("resave", "needs IN.tbn and OUT.tbn");
  }
  if (!OpenCatalogFile("resave", args[0], catalog, &code)) {
    return code;
  }
  // As "Save As": the catalog and its playlist file are written under the new name.
  catalog.Modified = true;
  catalog.PlaylistsModified = true;
  return SaveCatalogFile("resave", catalog, args[1]) ? kExitDone : kExitFailed;
}

// Puts the value in place of the first placeholder kind found, and only once. The patterns do not
// go through printf: "%2f" is plain text to be replaced, so the value must arrive formatted. A
// pattern without a placeholder comes back unchanged.
std::string Format(std::string pattern, const std::string& value) {
  for (const char* spec : {"%d", "%2f", "%s"}) {
    size_t p = pattern.find(spec);
    if (p != std::string::npos) {
      pattern.replace(p, std::strlen(spec), value);
      break;
    }
  }
  return pattern;
}

std::string TwoDecimals(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

// Each limit belongs to the smaller unit: 1048576 bytes show as 1024 KB, one byte more as 1.00 MB.
std::string SizeText(uint64_t b) {
  if (b == 0) {
    return Format(StringText(textid::kSizeKB, "%d KB"), "0");
  }
  // Small sizes are raised to 1 KB, since the division below would make 0 of 500 bytes.
  if (b <= 1024) {
    return Format(StringText(textid::kSizeKB, "%d KB"), "1");
  }
  // Whole KB are cut, not rounded: 2047 bytes give 1.
  if (b <= 1048576) {
    return Format(StringText(textid::kSizeKB, "%d KB"), std::to_string(b / 1024));
  }
  if (b <= 1073741824) {
    return Format(StringText(textid::kSizeMB, "%2f MB"),
                  TwoDecimals(static_cast<double>(b) / 1048576.0));
  }
  return Format(StringText(textid::kSizeGB, "%2f GB"),
                TwoDecimals(static_cast<double>(b) / 1073741824.0));
}

std::string TotalsText(uint32_t s) {
  char buf[64];
  // Below an hour the text is minutes and seconds: 125 gives 2:05. From 3600 on it is hours and
  // minutes.
  if (s < 3600) {
    std::snprintf(buf, sizeof buf, "%u:%02u", s / 60, s % 60);
    return buf + StringText(textid::kMinutes, "m");
  }
  uint64_t minutes = s / 60;
  uint32_t rest = s % 60;
  // Rounds to the nearest minute, with exactly 30 seconds going to the even one: 3630 (60 min 30
  // s) stays at 1:00, 3690 (61 min 30 s) becomes 1:02.
  if (rest > 30 || (rest == 30 && minutes % 2 == 1)) {
    ++minutes;
  }
  // Split into hours only after the rounding, so that a carry reaches them: 7199 is 119 min 59 s,
  // rounds to 120 and gives 2:00, not 1:60.
  std::snprintf(buf, sizeof buf, "%llu:%02llu ", static_cast<unsigned long long>(minutes / 60),
                static_cast<unsigned long long>(minutes % 60));
  return buf + StringText(textid::kHours, "h");
}

int RunStats(const TCliArgs& argsIn) {
  TCliArgs args = argsIn;
  TCatalog catalog;
  int code = 0;
  if (!TakeCatalogOptions(args, "stats", &catalog.Options, &code)) {
    return code;
  }
  if (args.size() != 1) {
    return ReportUsage("stats", "needs one catalog file");
  }
  if (!OpenCatalogFile("stats", args[0], catalog, &code)) {
    return code;
  }
  std::printf("Volumes: %u\n", catalog.VolumeCount());
  std::printf("CD-ROMs: %u\n", catalog.CountByDriveType(5));
  std::printf("Locals: %u\n", catalog.CountByDriveType(3));
  // Drive types 2 and 6 share this line. A volume with a type outside 2 to 6 is in none of the
  // four kinds.
  std::printf("Removables: %u\n", catalog.CountByDriveType(2) + catalog.CountByDriveType(6));
  std::printf("Remotes: %u\n", catalog.CountByDriveType(4));
  std::printf("Folders: %u\n", catalog.FolderCount());
  std::printf("Files: %u\n", catalog.FileCount());
  std::printf("Used space: %s\n", SizeText(catalog.TotalSize()).c_str());
  std::printf("Time: %s\n", TotalsText(catalog.TotalDuration()).c_str());
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

TB_CLI_COMMAND_HELP("dump", "dump CATALOG.tbn [--id-mode 0|1|2]",
                    "Prints the whole catalog (volumes, folders, files, playlists) as JSON.\n"
                    "  --id-mode 0|1|2  which tag the shown texts come from (ID3v1, ID3v2, both)\n",
                    RunDump);
TB_CLI_COMMAND_HELP("resave", "resave IN.tbn OUT.tbn [--id-mode 0|1|2]",
                    "Reads a catalog of any version and writes it as the current version, with\n"
                    "its playlists.\n",
                    RunResave);
TB_CLI_COMMAND_HELP(
    "stats", "stats CATALOG.tbn [--id-mode 0|1|2]",
    "Prints the catalog's statistics: volumes by kind, folders, files, size, time.\n", RunStats);

}  // namespace tb::cli

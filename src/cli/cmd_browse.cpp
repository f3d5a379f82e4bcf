// tunebinder-cli search and dups: the search and the duplicate finder over a catalog file.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

#include "browse/tdupfinder.h"
#include "browse/tsearch.h"
#include "cli/cli.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "platform/text.h"
#include "settings/ttbnstorage.h"

namespace tb::cli {
namespace {

using namespace tb::browse;

// Hands the complaint to ReportUsage and returns its code, so that a command can refuse bad input
// in one return statement.
int Usage(const char* command, const std::string& why) {
  return ReportUsage(command, why);
}

// The options are set from the settings before the file is opened, because OpenCatalogFile
// receives them only through the catalog. On false the caller returns *code.
bool OpenForReading(TCatalog& catalog, const std::string& path, const char* command, int* code) {
  catalog.Options = CatalogOptions(RunSettings());
  return OpenCatalogFile(command, path, catalog, code);
}

// The category id named `name` (exact, else ignoring case); -1 for "ANY"; -2 when unknown.
int CategoryByName(const TCatalog& catalog, const std::string& name) {
  // The exact pass covers the whole list before case is ignored: with "Rock" at 0 and "rock" at 1,
  // the name "rock" gives 1, not 0.
  for (size_t i = 0; i < catalog.Categories.size(); ++i) {
    if (catalog.Categories[i] == name) {
      return static_cast<int>(i);
    }
  }
  for (size_t i = 0; i < catalog.Categories.size(); ++i) {
    if (text::EqualsIgnoreCase(catalog.Categories[i], name)) {
      return static_cast<int>(i);
    }
  }
  // "ANY" is tried last, so a category of the catalog that is itself called "Any" wins over the
  // wildcard.
  return text::EqualsIgnoreCase(name, "ANY") ? -1 : -2;
}

// Lists what the opened catalog accepts: with Rock and Jazz the message ends in "(categories: ANY,
// Rock, Jazz)".
std::string UnknownCategory(const TCatalog& catalog, const std::string& name) {
  std::string why = "no category '" + name + "' (categories: ANY";
  for (const auto& c : catalog.Categories) {
    why += ", " + c;
  }
  return why + ")";
}

// Splits "a,b,c"; empty parts are kept so that they can be refused.
std::vector<std::string> SplitList(const std::string& list) {
  std::vector<std::string> out;
  size_t start = 0;
  // "a,,b" gives "a", "" and "b", and an empty list gives one empty part, not none. The last part
  // has no comma behind it, which ends the loop.
  while (true) {
    const size_t comma = list.find(',', start);
    out.push_back(
        list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) {
      return out;
    }
    start = comma + 1;
  }
}

// Compares the whole string, so "<=" is not taken for "<" whatever the order of the table. *op is
// left alone when nothing matches.
bool ParseOperator(const std::string& s, TCompareOp* op) {
  static const std::pair<const char*, TCompareOp> kOps[] = {{"<", TCompareOp::Less},
                                                            {"<=", TCompareOp::LessEqual},
                                                            {"=", TCompareOp::Equal},
                                                            {">=", TCompareOp::GreaterEqual},
                                                            {">", TCompareOp::Greater}};
  for (const auto& [name, value] : kOps) {
    if (s == name) {
      *op = value;
      return true;
    }
  }
  return false;
}

bool ParseNumber(const std::string& s, uint32_t* value) {
  // Nine digits at most keep the value at or below 999999999, which fits uint32_t and gives
  // std::stoul nothing to throw on. The digit test also refuses signs, blanks and fractions.
  if (s.empty() || s.size() > 9 || s.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  *value = static_cast<uint32_t>(std::stoul(s));
  return true;
}

// "--name OP N": takes the three arguments out of args. Returns false with *error set on
// bad input; *test stays off when the option is absent.
bool TakeNumberTest(TCliArgs& args, const std::string& name, TNumberTest* test,
                    std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] != name) {
      continue;
    }
    // Both operands must follow the name: with the option at index 3, args needs at least 6
    // entries.
    if (i + 2 >= args.size()) {
      *error = name + " needs an operator (<, <=, =, >=, >) and a number";
      return false;
    }
    if (!ParseOperator(args[i + 1], &test->Op)) {
      *error = name + ": unknown operator '" + args[i + 1] + "' (use <, <=, =, >=, >)";
      return false;
    }
    if (!ParseNumber(args[i + 2], &test->Value)) {
      *error = name + ": '" + args[i + 2] + "' is not a whole number";
      return false;
    }
    // Switched on only once both operands are parsed. A bad number may leave Op changed, but the
    // test stays off.
    test->On = true;
    // Name, operator and number go together, or the leftovers would count as positional arguments.
    // Only the first occurrence is taken; a second one stays in args.
    args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 3);
    return true;
  }
  return true;
}

// In JSON mode each row is an object on its own line. The path has no quotes in the format because
// JsonString supplies them. In text mode a trailing slash marks a folder.
void PrintRow(bool json, bool isFolder, const std::string& path) {
  if (json) {
    std::printf("{\"kind\": \"%s\", \"path\": %s}\n", isFolder ? "folder" : "file",
                JsonString(path).c_str());
  } else {
    std::printf("%s%s\n", path.c_str(), isFolder ? "/" : "");
  }
}

int RunSearchCommand(const TCliArgs& input) {
  const char* cmd = "search";
  // Options are taken out of this copy, so that in the end only the catalog and the search text
  // should remain, at 0 and 1.
  TCliArgs args = input;
  std::string error;
  TSearchOptions o;
  const bool json = TakeFlag(args, "--json");
  const bool byAnd = TakeFlag(args, "--and");
  const bool byOr = TakeFlag(args, "--or");
  const bool byPhrase = TakeFlag(args, "--phrase");
  // The bools add up as integers, so a sum above 1 means that two or more modes were given.
  if (byAnd + byOr + byPhrase > 1) {
    return Usage(cmd, "choose one of --and, --or, --phrase");
  }
  // Phrase is also the mode when none of the three flags is given.
  o.Type = byAnd ? TSearchType::And : byOr ? TSearchType::Or : TSearchType::Phrase;
  o.WholeWords = TakeFlag(args, "--whole-words");
  o.CaseSensitive = TakeFlag(args, "--case");
  std::string fields, category, channels;
  if (TakeOption(args, "--fields", &fields, &error)) {
    static const char* kNames[kScopeCount] = {"filename", "title",   "artist",
                                              "album",    "comment", "usercomment"};
    // Clears the default scope first, so that the named fields replace it instead of adding to it.
    o.Scope = {};
    for (const auto& f : SplitList(fields)) {
      // The position in kNames is the index into Scope, so the table must keep the order of the
      // scope values: "artist" sets Scope[2].
      const auto* it = std::find(std::begin(kNames), std::end(kNames), f);
      if (it == std::end(kNames)) {
        return Usage(cmd, "unknown field '" + f +
                              "' (fields: filename,title,artist,album,comment,usercomment)");
      }
      o.Scope[static_cast<size_t>(it - std::begin(kNames))] = true;
    }
  }
  const bool hasCategory = TakeOption(args, "--category", &category, &error);
  if (TakeOption(args, "--channels", &channels, &error)) {
    if (channels == "mono") {
      o.Channels = TChannelTest::Mono;
    } else if (channels == "stereo") {
      o.Channels = TChannelTest::Stereo;
    } else {
      return Usage(cmd, "--channels takes mono or stereo");
    }
  }
  // The last test also catches errors left by --fields, --category and --channels above, whose
  // return value alone does not tell a missing option from a bad one.
  if (!TakeNumberTest(args, "--bitrate", &o.Bitrate, &error) ||
      !TakeNumberTest(args, "--samplerate", &o.SampleRate, &error) || !error.empty()) {
    return Usage(cmd, error);
  }
  int code = 0;
  if (!EndOptions(args, cmd, &code)) {
    return code;
  }
  if (args.size() != 2) {
    return Usage(cmd, "expected CATALOG.tbn TEXT");
  }
  if (!IsSearchTextUsable(args[1])) {
    return Usage(cmd, "the search text is empty");
  }
  TCatalog catalog;
  if (!OpenForReading(catalog, args[0], cmd, &code)) {
    return code;
  }
  // The name can be resolved only now, since the categories come from the opened catalog.
  if (hasCategory) {
    const int id = CategoryByName(catalog, category);
    if (id == -2) {
      return Usage(cmd, UnknownCategory(catalog, category));
    }
    // CategoryChoice is one above the id: ANY (-1) becomes 0 and the first category (0) becomes 1.
    o.CategoryChoice = id + 1;
  }
  std::vector<TBrowseRow> rows;
  RunSearch(catalog, TSearchCriteria::Capture(args[1], o), rows);
  // A row without a File stands for a folder, and its path is then taken from Folder.
  for (const auto& r : rows) {
    PrintRow(json, !r.File, r.File ? CatalogPath(*r.File) : CatalogPath(*r.Folder));
  }
  return 0;
}

int RunDupsCommand(const TCliArgs& input) {
  const char* cmd = "dups";
  TCliArgs args = input;
  std::string error, by, category;
  TDupCriteria c;
  const bool json = TakeFlag(args, "--json");
  c.CaseSensitive = TakeFlag(args, "--case");
  if (TakeOption(args, "--by", &by, &error)) {
    static const std::pair<const char*, TDupCriterion> kNames[] = {
        {"size", kDupSize},         {"filename", kDupFileName}, {"title", kDupTitle},
        {"artist", kDupArtist},     {"album", kDupAlbum},       {"comment", kDupComment},
        {"date", kDupDateModified}, {"bitrate", kDupBitrate}};
    for (const auto& f : SplitList(by)) {
      const auto* it = std::find_if(std::begin(kNames), std::end(kNames),
                                    [&](const auto& n) { return f == n.first; });
      if (it == std::end(kNames)) {
        return Usage(cmd, "unknown criterion '" + f +
                              "' (size,filename,title,artist,album,comment,date,bitrate)");
      }
      // Several names add up, and naming one twice changes nothing.
      c.Ticked[it->second] = true;
    }
  } else if (error.empty()) {
    // The form's defaults: every criterion but Date Modified.
    for (int k = 0; k < kDupCriterionCount; ++k) {
      c.Ticked[k] = k != kDupDateModified;
    }
  }
  const bool hasCategory = TakeOption(args, "--category", &category, &error);
  // Covers both --by and --category. A faulty --by skips the defaults above and ends here.
  if (!error.empty()) {
    return Usage(cmd, error);
  }
  int code = 0;
  if (!EndOptions(args, cmd, &code)) {
    return code;
  }
  if (args.size() != 1) {
    return Usage(cmd, "expected CATALOG.tbn");
  }
  TCatalog catalog;
  if (!OpenForReading(catalog, args[0], cmd, &code)) {
    return code;
  }
  // Unlike the search, the id is stored without an offset, so ANY stays -1.
  if (hasCategory) {
    c.Category = CategoryByName(catalog, category);
    if (c.Category == -2) {
      return Usage(cmd, UnknownCategory(catalog, category));
    }
  }
  const TDupResult r = FindDuplicates(catalog, c);
  for (size_t g = 0; g < r.GroupStarts.size(); ++g) {
    if (!json && g > 0) {
      std::printf("\n");  // a blank line between groups
    }
    // A group runs up to the start of the next one, the last up to the end of Files: starts 0 and
    // 2 with 5 files give 0 to 1 and 2 to 4.
    const size_t end = g + 1 < r.GroupStarts.size() ? r.GroupStarts[g + 1] : r.Files.size();
    for (size_t i = r.GroupStarts[g]; i < end; ++i) {
      PrintRow(json, false, CatalogPath(*r.Files[i]));
    }
  }
  return 0;
}

TB_CLI_COMMAND("search",
               "search CATALOG.tbn TEXT [--and|--or|--phrase] [--whole-words] [--case] "
               "[--fields filename,title,artist,album,comment,usercomment] [--category NAME] "
               "[--bitrate OP N] [--samplerate OP N] [--channels mono|stereo] [--json]",
               RunSearchCommand);
TB_CLI_COMMAND("dups",
               "dups CATALOG.tbn [--by size,filename,title,artist,album,comment,date,bitrate] "
               "[--case] [--category NAME] [--json]",
               RunDupsCommand);

}  // namespace
}  // namespace tb::cli

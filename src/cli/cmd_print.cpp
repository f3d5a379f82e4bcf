// tunebinder-cli report, layouts, listing: printed reports as HTML (here) or PDF and RTF
// (laid out by tunebinder-report, which sits beside this program), the layouts found, and
// file listings as HTML, RTF, tab-delimited text or M3U.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <QByteArray>
#include <QDir>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "browse/filerows.h"
#include "browse/tsearch.h"
#include "cli/cli.h"
#include "core/tcatalog.h"
#include "platform/text.h"
#include "playlists/tplaylistfile.h"
#include "reports/tfilelisting.h"
#include "reports/tprintreport.h"
#include "settings/ttbnstorage.h"

namespace tb::cli {
namespace {

using namespace tb::reports;

// Turns a catalog into a laid-out report or a file listing, and lists the layouts that can be
// used. Each handler works on its own argument list, takes its known options out of it, and lets
// EndOptions and a count check judge what is left before a catalog is opened. A report loads its
// layout, gathers the files and runs them into TReportPages, which become HTML in this process or
// travel as JSON to a helper process for PDF and RTF. A listing picks its files by volume, by
// search or from the whole catalog. Results go to stdout and complaints to stderr.
int Usage(const char* command, const std::string& why) {
  return ReportUsage(command, why);
}

// The first template folder is passed a second time as a separate argument. With no folders at all
// an empty string stands in, because front() on an empty vector is undefined.
std::vector<TLayoutInfo> Layouts() {
  std::vector<std::string> folders;
  for (const QString& f : TemplateFolders()) {
    folders.push_back(f.toStdString());
  }
  return ListLayouts(folders, folders.empty() ? std::string() : folders.front());
}

// The options go into the catalog before the file is opened. When this returns false, *code holds
// what the handler should return.
bool OpenCatalog(const char* command, const std::string& path, const TtbnStorage& settings,
                 TCatalog& catalog, int* code) {
  catalog.Options = CatalogOptions(settings);
  return OpenCatalogFile(command, path, catalog, code);
}

// The volume of that name, else one whose name differs only in case; none is reported.
TSubCatalog* VolumeNamed(const TCatalog& catalog, const std::string& name, const char* command,
                         int* code) {
  // Two passes let an exact match anywhere win over an earlier near match. With volumes "jazz" and
  // "Jazz", asking for "Jazz" gives the second, while "JAZZ" falls through to the second loop and
  // gives the first. The pointer belongs to the catalog and must not outlive it.
  for (const auto& v : catalog.Volumes) {
    if (v->Name == name) {
      return v.get();
    }
  }
  for (const auto& v : catalog.Volumes) {
    if (text::EqualsIgnoreCase(v->Name, name)) {
      return v.get();
    }
  }
  return FindVolumeNamed(catalog, name, command, code);
}

// Resolves the link to the running executable, so the helper is found beside it whatever the
// current directory is. The error_code overload keeps a failed lookup from throwing; the path is
// then empty.
std::string HelperProgram() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return (exe.parent_path() / "tunebinder-report").string();
}

// Lays the report out in tunebinder-report; prints its page count.
int RunPageLayout(const TReportPages& pages, const std::string& flag, const std::string& out) {
  QProcess helper;
  // The helper's own messages pass straight to this program's stderr, which is why a nonzero exit
  // code further down returns 1 without printing anything more.
  helper.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  helper.start(QString::fromStdString(HelperProgram()),
               {QString::fromStdString(flag), QString::fromStdString(out)});
  if (!helper.waitForStarted(10000)) {
    std::fprintf(stderr, "tunebinder-cli report: %s cannot be started: %s\n",
                 HelperProgram().c_str(), helper.errorString().toLocal8Bit().constData());
    return 1;
  }
  const std::string json = ReportPagesToJson(pages);
  helper.write(json.data(), static_cast<qint64>(json.size()));
  // Marks the end of the input once the buffered JSON has gone out; a helper that reads to the end
  // of its stdin would otherwise keep waiting.
  helper.closeWriteChannel();
  // write() only queues the data and no event loop runs here, so this loop pushes it out. It ends
  // when the buffer is empty or when one wait fails, for instance because the helper has died; the
  // check below then decides the outcome.
  while (helper.bytesToWrite() > 0 && helper.waitForBytesWritten(60000)) {
  }
  // Allows ten minutes for the layout. A crash counts as not finishing, and on a timeout the
  // QProcess destructor kills a helper that is still running.
  if (!helper.waitForFinished(600000) || helper.exitStatus() != QProcess::NormalExit) {
    std::fprintf(stderr, "tunebinder-cli report: the page layout did not finish\n");
    return 1;
  }
  // The helper's stdout is taken as the page count and printed as text, without being parsed.
  const QByteArray said = helper.readAllStandardOutput().trimmed();
  if (helper.exitCode() != 0) {
    return 1;
  }
  std::printf("%s: %s page(s)\n", out.c_str(), said.constData());
  return 0;
}

int RunReport(const TCliArgs& given) {
  constexpr const char* kCmd = "report";
  TCliArgs args = given;
  std::string error, layoutName, group, range, pdf, rtf, html;
  const bool hasLayout = TakeOption(args, "--layout", &layoutName, &error);
  // Once one option has failed, the error.empty() test skips the remaining ones, so the first
  // message is the one reported.
  const bool hasGroup = error.empty() && TakeOption(args, "--group", &group, &error);
  const bool hasRange = error.empty() && TakeOption(args, "--range", &range, &error);
  const bool hasPdf = error.empty() && TakeOption(args, "--pdf", &pdf, &error);
  const bool hasRtf = error.empty() && TakeOption(args, "--rtf", &rtf, &error);
  const bool hasHtml = error.empty() && TakeOption(args, "--html", &html, &error);
  const bool noHeader = TakeFlag(args, "--no-header");
  const bool noFooter = TakeFlag(args, "--no-footer");
  const bool onlyGroups = TakeFlag(args, "--only-groups");
  if (!error.empty()) {
    return Usage(kCmd, error);
  }
  int code = kExitDone;
  if (!EndOptions(args, kCmd, &code)) {
    return code;
  }
  // Adding the three flags demands exactly one output: --pdf with --html gives 2 and no output
  // option gives 0, and both end in the usage text.
  if (args.size() != 1 || !hasLayout || int(hasPdf) + int(hasRtf) + int(hasHtml) != 1) {
    return Usage(kCmd,
                 "expected CATALOG.tbn --layout NAME (--pdf OUT.pdf | --rtf OUT.rtf | --html "
                 "OUT.html) [--group MODE] [--range all|volume:NAME] [--no-header] "
                 "[--no-footer] [--only-groups]");
  }
  const TtbnStorage& settings = RunSettings();
  TReportOptions options;
  // Starting point for the grouping; a saved value out of range becomes kGroupNone. Later steps
  // override earlier ones: the "albums list" name, then the layout's own GroupBy, then --group.
  // Saved albums, a layout grouping by artists and --group years therefore end up as years.
  options.GroupMode = settings.ReportGroupMode >= 0 && settings.ReportGroupMode < kGroupModeCount
                          ? settings.ReportGroupMode
                          : kGroupNone;
  if (text::EqualsIgnoreCase(layoutName, "albums list")) {
    options.GroupMode = kGroupArtists;
  }
  const TLayoutInfo layout = FindLayout(Layouts(), layoutName);
  if (layout.Path.empty()) {
    std::fprintf(stderr,
                 "tunebinder-cli report: no layout called \"%s\" (see: tunebinder-cli layouts)\n",
                 layoutName.c_str());
    return 1;
  }
  TPrintReport report;
  if (!report.Load(layout.Path, &error)) {
    std::fprintf(stderr, "tunebinder-cli report: %s\n", error.c_str());
    return 1;
  }
  // A negative GroupBy means the layout sets no grouping, so the mode chosen so far stands.
  if (report.Page().GroupBy >= 0) {
    options.GroupMode = report.Page().GroupBy;
  }
  if (hasGroup) {
    options.GroupMode = GroupModeByName(group);
    if (options.GroupMode < 0) {
      return Usage(kCmd, "--group takes none, artists, albums, years, genres, volumes or folders");
    }
  }
  // The flags can only switch a header or footer off; one that the settings turn off stays off.
  options.PrintHeader = settings.ReportPrintHeader && !noHeader;
  options.PrintFooter = settings.ReportPrintFooter && !noFooter;
  options.OnlyGroups = onlyGroups;
  std::string volumeName;
  // The range is checked before the catalog is opened, so a bad one fails early. "volume:" is 7
  // characters long, so a size of 7 means the name is missing, and "volume:Rock" leaves "Rock". An
  // empty volumeName afterwards stands for the whole catalog.
  if (hasRange && range != "all") {
    if (!range.starts_with("volume:") || range.size() == 7) {
      return Usage(kCmd, "--range takes all or volume:NAME");
    }
    volumeName = range.substr(7);
  }
  TCatalog catalog;
  if (!OpenCatalog(kCmd, args[0], settings, catalog, &code)) {
    return code;
  }
  std::vector<TcatItem*> files;
  if (volumeName.empty()) {
    files = CatalogFiles(catalog);
  } else if (TSubCatalog* v = VolumeNamed(catalog, volumeName, kCmd, &code)) {
    files = VolumeFiles(*v);
  } else {
    return code;
  }
  const TReportPages pages = report.Run(catalog, files, options);
  if (hasHtml) {
    if (!WriteListingFile(html, ReportHtmlPage(pages, layout.Name), &error)) {
      std::fprintf(stderr, "tunebinder-cli report: %s\n", error.c_str());
      return 1;
    }
    std::printf("%s\n", html.c_str());
    return 0;
  }
  // Exactly one output was given and HTML has already returned, so whatever is not PDF must be
  // RTF.
  return hasPdf ? RunPageLayout(pages, "--pdf", pdf) : RunPageLayout(pages, "--rtf", rtf);
}

int RunLayouts(const TCliArgs& args) {
  TCliArgs rest = args;
  int code = kExitDone;
  if (!EndOptions(rest, "layouts", &code)) {
    return code;
  }
  if (!rest.empty()) {
    return Usage("layouts", "takes no arguments");
  }
  // One layout per line, name and path separated by a tab. The name is what --layout expects.
  for (const TLayoutInfo& l : Layouts()) {
    std::printf("%s\t%s\n", l.Name.c_str(), l.Path.c_str());
  }
  return 0;
}

int RunListing(const TCliArgs& given) {
  constexpr const char* kCmd = "listing";
  TCliArgs args = given;
  std::string error, format, volumeName, search, columnsText;
  const bool hasFormat = TakeOption(args, "--format", &format, &error);
  const bool hasVolume = error.empty() && TakeOption(args, "--volume", &volumeName, &error);
  const bool hasSearch = error.empty() && TakeOption(args, "--search", &search, &error);
  const bool hasColumns = error.empty() && TakeOption(args, "--columns", &columnsText, &error);
  if (!error.empty()) {
    return Usage(kCmd, error);
  }
  int code = kExitDone;
  if (!EndOptions(args, kCmd, &code)) {
    return code;
  }
  // --volume and --search exclude each other; with neither, the whole catalog is listed.
  if (args.size() != 2 || !hasFormat || (hasVolume && hasSearch)) {
    return Usage(kCmd,
                 "expected CATALOG.tbn --format html|rtf|text|m3u OUT [--volume NAME | --search "
                 "TEXT] [--columns name,time,title,...]");
  }
  const int fmt = ListingFormatByName(format);
  if (fmt < 0) {
    return Usage(kCmd, "--format takes html, rtf, text or m3u");
  }
  std::vector<int> columns = DefaultListingColumns();
  if (hasColumns) {
    columns.clear();
    size_t i = 0;
    // Splits at commas, keeping the order given. For "name,time" i is 0, then 5, then 10, which is
    // past the size of 9 and ends the loop. The <= also hands the empty piece after a trailing
    // comma to the lookup instead of dropping it.
    while (i <= columnsText.size()) {
      size_t end = columnsText.find(',', i);
      end = end == std::string::npos ? columnsText.size() : end;
      const int c = ListingColumnByName(columnsText.substr(i, end - i));
      if (c < 0) {
        return Usage(kCmd, "unknown column \"" + columnsText.substr(i, end - i) +
                               "\" (name, volume, location, time, category, title, artist, "
                               "album, year, genre, comment, track, bitrate, size, userfield, "
                               "date, index)");
      }
      columns.push_back(c);
      i = end + 1;
    }
  }
  if (hasSearch && !browse::IsSearchTextUsable(search)) {
    return Usage(kCmd, "the search text is empty");
  }
  const TtbnStorage& settings = RunSettings();
  TCatalog catalog;
  if (!OpenCatalog(kCmd, args[0], settings, catalog, &code)) {
    return code;
  }
  std::vector<TcatItem*> files;
  if (hasVolume) {
    TSubCatalog* v = VolumeNamed(catalog, volumeName, kCmd, &code);
    if (v == nullptr) {
      return code;
    }
    files = VolumeFiles(*v);
  } else if (hasSearch) {
    std::vector<browse::TBrowseRow> rows;
    browse::RunSearch(catalog, browse::TSearchCriteria::Capture(search, browse::TSearchOptions{}),
                      rows);
    // A hit on a file adds that file; a hit on a folder adds the files collected from it, since a
    // listing has rows for files only.
    for (const auto& r : rows) {
      if (r.File != nullptr) {
        files.push_back(r.File);
      } else {
        CollectFolderFiles(r.Folder, files);
      }
    }
  } else {
    files = CatalogFiles(catalog);
  }
  // The name is worked out from the argument and the format, so the line printed at the end shows
  // this name and not the argument.
  const std::string out = ListingFileName(args[1], fmt);
  // M3U goes through the playlist writer, which is given no columns; --columns is still checked
  // above but has no effect on this format.
  if (fmt == kListingM3u) {
    const TPlaylistWriteResult w =
        WritePlaylist(out, files, TPlaylistFormat::M3U, settings.EnableID3Usage);
    if (!w.Ok) {
      std::fprintf(stderr, "tunebinder-cli listing: %s\n", w.Message.c_str());
      return 1;
    }
    std::printf("%s\n", w.Path.c_str());
    return 0;
  }
  if (!WriteListing(out, fmt, FileListingTable(files, columns), &error)) {
    std::fprintf(stderr, "tunebinder-cli listing: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s\n", out.c_str());
  return 0;
}

TB_CLI_COMMAND("report",
               "report CATALOG.tbn --layout NAME (--pdf OUT.pdf | --rtf OUT.rtf | --html OUT.html) "
               "[--group none|artists|albums|years|genres|volumes|folders] "
               "[--range all|volume:NAME] [--no-header] [--no-footer] [--only-groups]",
               RunReport);
TB_CLI_COMMAND("layouts", "layouts", RunLayouts);
TB_CLI_COMMAND("listing",
               "listing CATALOG.tbn --format html|rtf|text|m3u OUT [--volume NAME | --search TEXT] "
               "[--columns name,time,title,...]",
               RunListing);

}  // namespace
}  // namespace tb::cli

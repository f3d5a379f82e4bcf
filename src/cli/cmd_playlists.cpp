// tunebinder-cli playlist: writes an M3U or PLS file of catalogued files, or lists what a
// playlist file maps to in the catalog.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unordered_set>
#include <vector>

#include "browse/tsearch.h"
#include "cli/cli.h"
#include "core/tcatalog.h"
#include "platform/text.h"
#include "playlists/tplaylistfile.h"
#include "settings/ttbnstorage.h"

namespace tb::cli {
namespace {

int Usage(const char* why) {
  return ReportUsage("playlist", why);
}

// Why the file cannot be loaded as a playlist, or empty: unreadable, a folder, binary bytes,
// or text in which neither an M3U nor a PLS reading finds an entry or its header.
std::string NotAPlaylist(const std::string& path, std::string_view legacyCodePage) {
  struct stat st {};
  // Done before opening, because opening a folder as a stream may succeed on some systems and
  // would then not give a clear message.
  if (::stat(path.c_str(), &st) != 0) {
    return FileErrorText(path, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    return path + ": is a folder, not a playlist";
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return FileErrorText(path, errno);
  }
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    return FileErrorText(path, EIO);
  }
  // The header is looked for only in the first 64 bytes, in any letter case.
  const std::string lower = text::LowerCase(bytes.substr(0, 64));
  // Skips white space and the three bytes of a UTF-8 byte order mark, so "#EXTM3U" is still found
  // behind them.
  const size_t start = lower.find_first_not_of(" \t\r\n\xef\xbb\xbf");
  // Also true for an empty file, which is accepted as a playlist without entries.
  const bool blank = start == std::string::npos;
  const bool header = !blank && (lower.compare(start, 7, "#extm3u") == 0 ||
                                 lower.compare(start, 10, "[playlist]") == 0);
  // A zero byte marks the content as binary and rules it out even behind a valid header. A header
  // or a blank start is enough without entries; only other text has to yield at least one entry
  // when parsed.
  if (bytes.find('\0') == std::string::npos &&
      (blank || header ||
       !ParsePlaylist(bytes, PlaylistFormatOfPath(path), legacyCodePage).empty())) {
    return {};
  }
  return path + ": is not a playlist (M3U or PLS)";
}

// The files of the rows in row order, folder rows standing for every file below them,
// each file once.
std::vector<TcatItem*> FilesOfRows(const std::vector<browse::TBrowseRow>& rows) {
  // Collects everything first and removes repeats afterwards, which keeps the order of first
  // appearance. A row for file A followed by a folder with A and B gives A, B.
  std::vector<TcatItem*> all;
  for (const auto& row : rows) {
    if (row.File) {
      all.push_back(row.File);
    } else if (row.Folder) {
      AppendFilesBelow(*row.Folder, all);
    }
  }
  std::unordered_set<TcatItem*> seen;
  std::vector<TcatItem*> out;
  for (TcatItem* f : all) {
    // insert reports true only the first time a pointer is seen.
    if (seen.insert(f).second) {
      out.push_back(f);
    }
  }
  return out;
}

// Has two separate uses: --load prints the catalogued files that a playlist refers to, otherwise a
// playlist is written from a search or from whole volumes.
int RunPlaylist(const TCliArgs& given) {
  TCliArgs args = given;
  std::string error, volumeName, search, load;
  const bool hasVolume = TakeOption(args, "--volume", &volumeName, &error);
  const bool hasSearch = error.empty() && TakeOption(args, "--search", &search, &error);
  const bool hasLoad = error.empty() && TakeOption(args, "--load", &load, &error);
  const bool extendedFlag = TakeFlag(args, "--extended");
  const bool plainFlag = TakeFlag(args, "--plain");
  if (!error.empty()) {
    return Usage(error.c_str());
  }
  // --load leaves only the catalog in args, while writing also needs the output name. The
  // selection and format options have no meaning for loading and are refused with it.
  if (args.size() != (hasLoad ? 1u : 2u) || (extendedFlag && plainFlag) ||
      (hasLoad && (hasVolume || hasSearch || extendedFlag || plainFlag))) {
    return Usage(
        "expected CATALOG.tbn OUT.m3u|OUT.pls [--volume NAME] [--search TEXT] "
        "[--extended|--plain], or CATALOG.tbn --load PLAYLIST");
  }
  int code = kExitDone;
  if (!EndOptions(args, "playlist", &code)) {
    return code;
  }
  // The settings give the code page of old files and the M3U form (EnableID3Usage).
  const TtbnStorage& settings = RunSettings();
  // A flag on the command line beats the setting: --plain turns the extended form off even when
  // EnableID3Usage is on.
  const bool extended = extendedFlag || (!plainFlag && settings.EnableID3Usage);
  TCatalog catalog;
  catalog.Options = CatalogOptions(settings);
  if (!OpenCatalogFile("playlist", args[0], catalog, &code)) {
    return code;
  }

  if (hasLoad) {
    // Gives a specific reason up front, so that a folder or a binary file is not simply read as a
    // list without matches.
    if (std::string why = NotAPlaylist(load, catalog.Options.LegacyCodePage); !why.empty()) {
      return ReportFailure("playlist", why);
    }
    auto items = ReadPlaylistItems(catalog, load);
    if (!items) {
      return ReportFailure("playlist", FileErrorText(load, errno));
    }
    for (const TcatItem* item : *items) {
      std::printf("%s\n", item->FullPath().c_str());
    }
    return 0;
  }

  // Stays null without --volume, which the code below reads as every volume.
  TSubCatalog* volume = nullptr;
  if (hasVolume) {
    volume = FindVolumeNamed(catalog, volumeName, "playlist", &code);
    if (!volume) {
      return code;
    }
  }

  std::vector<browse::TBrowseRow> rows;
  if (hasSearch) {
    if (!browse::IsSearchTextUsable(search)) {
      return Usage("the search text is empty");
    }
    const auto criteria = browse::TSearchCriteria::Capture(search, browse::TSearchOptions{});
    browse::RunSearch(catalog, criteria, rows);
    if (volume) {
      // The search runs over the whole catalog, so rows of other volumes are dropped afterwards.
      std::erase_if(rows, [&](const browse::TBrowseRow& r) { return r.Volume() != volume; });
    }
  } else {
    for (const auto& v : catalog.Volumes) {
      if (!volume || v.get() == volume) {
        // One row for the root folder is enough, since FilesOfRows expands it to all files below.
        rows.push_back(browse::TBrowseRow::OfFolder(v->RootFolder));
      }
    }
  }
  const std::vector<TcatItem*> files = FilesOfRows(rows);
  // OUT.pls (any letter case) writes PLS, every other name M3U.
  const TPlaylistFormat format =
      text::LowerCase(args[1]).ends_with(".pls") ? TPlaylistFormat::PLS : TPlaylistFormat::M3U;
  const TPlaylistWriteResult written = WritePlaylist(args[1], files, format, extended);
  if (!written.Ok) {
    return ReportFailure("playlist", args[1] + ": " + written.Message);
  }
  // The writer may change the name, so messages use written.Path and not the argument.
  if (written.Path != args[1]) {
    std::fprintf(stderr, "tunebinder-cli playlist: written as %s (playlists end in .m3u or .pls)\n",
                 written.Path.c_str());
  }
  // The count is taken after duplicates were removed; a selection without files is reported as 0
  // entries.
  std::printf("%s: %zu entries\n", written.Path.c_str(), files.size());
  return 0;
}

TB_CLI_COMMAND("playlist",
               "playlist CATALOG.tbn OUT.m3u|OUT.pls [--volume NAME] [--search TEXT] "
               "[--extended|--plain] | playlist CATALOG.tbn --load PLAYLIST",
               RunPlaylist);

}  // namespace
}  // namespace tb::cli

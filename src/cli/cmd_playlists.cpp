// tunebinder-cli playlist: writes an M3U or PLS file of catalogued files, or lists what a
// playlist file maps to in the catalog.
#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include <QString>

#include "settings/ttbnstorage.h"
#include "browse/tsearch.h"
#include "cli/cli.h"
#include "core/tcatalog.h"
#include "platform/text.h"
#include "playlists/tplaylistfile.h"

namespace tb::cli {
namespace {

int Usage(const char* why) {
  std::fprintf(stderr, "tunebinder-cli playlist: %s\n", why);
  return 2;
}

// The files of the rows in row order, folder rows standing for every file below them,
// each file once.
std::vector<TcatItem*> FilesOfRows(const std::vector<browse::TBrowseRow>& rows) {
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
    if (seen.insert(f).second) {
      out.push_back(f);
    }
  }
  return out;
}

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
  if (args.size() != (hasLoad ? 1u : 2u) || (extendedFlag && plainFlag) ||
      (hasLoad && (hasVolume || hasSearch || extendedFlag || plainFlag))) {
    return Usage(
        "expected CATALOG.tbn OUT.m3u|OUT.pls [--volume NAME] [--search TEXT] "
        "[--extended|--plain], or CATALOG.tbn --load PLAYLIST");
  }
  for (const auto& a : args) {
    if (a.starts_with("--")) {
      return Usage(("unknown option " + a).c_str());
    }
  }
  // The settings give the code page of old files and the M3U form (EnableID3Usage).
  TtbnStorage settings(TStorageLocation{QString::fromStdString(SettingsFile())});
  settings.SaveOnDestroy = false;
  const bool extended = extendedFlag || (!plainFlag && settings.EnableID3Usage);
  TCatalog catalog;
  catalog.Options = CatalogOptions(settings);
  if (!catalog.Open(args[0])) {
    return 1;
  }

  if (hasLoad) {
    auto items = ReadPlaylistItems(catalog, load);
    if (!items) {
      std::fprintf(stderr, "tunebinder-cli playlist: cannot read %s\n", load.c_str());
      return 1;
    }
    for (const TcatItem* item : *items) {
      std::printf("%s\n", item->FullPath().c_str());
    }
    return 0;
  }

  TSubCatalog* volume = nullptr;
  if (hasVolume) {
    for (const auto& v : catalog.Volumes) {
      if (v->Name == volumeName) {
        volume = v.get();
        break;
      }
    }
    if (!volume) {
      std::fprintf(stderr, "tunebinder-cli playlist: no volume named \"%s\" in %s\n",
                   volumeName.c_str(), args[0].c_str());
      return 1;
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
      std::erase_if(rows, [&](const browse::TBrowseRow& r) { return r.Volume() != volume; });
    }
  } else {
    for (const auto& v : catalog.Volumes) {
      if (!volume || v.get() == volume) {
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
    std::fprintf(stderr, "tunebinder-cli playlist: %s\n", written.Message.c_str());
    return 1;
  }
  std::printf("%s: %zu entries\n", written.Path.c_str(), files.size());
  return 0;
}

TB_CLI_COMMAND("playlist",
               "playlist CATALOG.tbn OUT.m3u|OUT.pls [--volume NAME] [--search TEXT] "
               "[--extended|--plain] | playlist CATALOG.tbn --load PLAYLIST",
               RunPlaylist);

}  // namespace
}  // namespace tb::cli

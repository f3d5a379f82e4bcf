// tunebinder-cli discid, lookup and freedb-index: the album lookups of the renamer without
// its window.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <signal.h>
#include <string>
#include <unistd.h>
#include <vector>

#include <QCoreApplication>

#include "audio/fileinfo.h"
#include "cli/cli.h"
#include "core/tcatalog.h"
#include "core/tplayliststore.h"
#include "platform/texts.h"
#include "renamer/albumlookup.h"
#include "renamer/discid.h"
#include "renamer/localfreedb.h"
#include "renamer/lookupsettings.h"
#include "renamer/lookupsources.h"
#include "renamer/trencatalog.h"
#include "settings/enginesettings.h"
#include "settings/ttbnstorage.h"

#ifndef TB_VERSION
// Stands in when the build defines no version; RunLookup passes it to the freedb and MusicBrainz
// options.
#define TB_VERSION "0"
#endif

namespace tb::cli {
namespace {

using namespace tb::renamer;

// Ctrl+C and SIGTERM of the command kit stop a lookup or an index build.
std::atomic<bool>& g_cancel = InterruptFlag();

// Chooses the reporter by code and returns that reporter's result, so callers can write "return
// Fail(...)". Without a code the message is reported as a failure, not as wrong usage.
int Fail(const char* command, const std::string& why, int code = kExitFailed) {
  return code == kExitUsage ? ReportUsage(command, why) : ReportFailure(command, why);
}

// The event loop the network requests need.
void EnsureCoreApplication() {
  // QCoreApplication keeps a reference to argc and uses argv for as long as it exists, so these
  // must be static and not locals of this call.
  static int argc = 1;
  static char name[] = "tunebinder-cli";
  static char* argv[] = {name, nullptr};
  // Makes repeated calls harmless, as Qt allows only one application object.
  if (QCoreApplication::instance() == nullptr) {
    // Kept to the end of the process: Qt's own globals go before static destructors run.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    (void)app;
  }
}

// The lookup options' readers take the store itself: a copy of this run's settings.
std::unique_ptr<TtbnStorage> OpenSettings() {
  TStorageLocation location;
  location.SettingsFile = QString::fromStdString(SettingsFile());
  auto s = std::make_unique<TtbnStorage>(location);
  // This copy goes away with the TLookupFiles that holds it, and ending a lookup must not write
  // the settings file.
  s->SaveOnDestroy = false;
  return s;
}

// The files of a lookup: FILE... read from disk, or a catalogued folder.
struct TLookupFiles {
  // Opened as soon as a TLookupFiles is created. Being the first member it is also destroyed last,
  // after the catalog and the items.
  std::unique_ptr<TtbnStorage> Settings = OpenSettings();
  TCatalog Catalog;
  std::string CatalogPath;
  // Borrowed pointers to items that belong to Catalog, valid only while it lives and keeps them.
  std::vector<TcatItem*> Records;                // with --catalog
  // Owns its items, unlike Records. TakeFiles fills one of the two lists, never both.
  std::vector<std::unique_ptr<TcatItem>> Loose;  // FILE...
  // One entry per file, in the order of Records or Loose. The disc's table of contents and the row
  // count of a search come from here, so the order must stay the same.
  std::vector<uint32_t> Durations;
};

// Takes --catalog/--volume/--path or the remaining arguments as files. Exit code or -1.
int TakeFiles(const char* command, TCliArgs& args, TLookupFiles& f, bool required) {
  // Callers take their own options, such as --json or --apply, out of args first; what is left
  // after EndOptions is treated as file names. Callers test for rc >= 0, so an exit code of 0 ends
  // the command as well.
  std::string error, volumeName, path;
  bool hasCatalog = TakeOption(args, "--catalog", &f.CatalogPath, &error);
  bool hasVolume = TakeOption(args, "--volume", &volumeName, &error);
  bool hasPath = TakeOption(args, "--path", &path, &error);
  // One check serves all three options, which share the error text.
  if (!error.empty()) {
    return Fail(command, error, 2);
  }
  int code = kExitDone;
  if (!EndOptions(args, command, &code)) {
    return code;
  }
  if (hasCatalog) {
    if (!args.empty()) {
      return Fail(command, "files and --catalog cannot be given together", 2);
    }
    if (!hasVolume) {
      return Fail(command, "--catalog needs --volume NAME", 2);
    }
    // Set before the catalog is opened, with the same settings copy that the lookup uses later.
    f.Catalog.Options = CatalogOptions(*f.Settings);
    if (!OpenCatalogFile(command, f.CatalogPath, f.Catalog, &code)) {
      return code;
    }
    TSubCatalog* volume = FindVolumeNamed(f.Catalog, volumeName, command, &code);
    if (volume == nullptr) {
      return code;
    }
    TcatNode* folder = volume->RootFolder;
    // No path, an empty one and "/" all mean the whole volume.
    if (hasPath && !path.empty() && path != "/") {
      // Brings the path to the form without a leading and with a trailing slash: "/Rock/Live"
      // becomes "Rock/Live/". A path made only of slashes becomes empty, and the search below is
      // then for RootPath itself.
      std::string dir = path;
      while (!dir.empty() && dir.front() == '/') {
        dir.erase(0, 1);
      }
      if (!dir.empty() && dir.back() != '/') {
        dir += '/';
      }
      // Tried below the volume's root first: with a RootPath of "/mnt/cd/" this looks for
      // "/mnt/cd/Rock/Live/". If that finds nothing, "Rock/Live/" is tried by itself.
      folder = volume->FindFolderByPath(volume->RootPath + dir);
      if (folder == nullptr) {
        folder = volume->FindFolderByPath(dir);
      }
      if (folder == nullptr) {
        return Fail(command, "no folder '" + path + "' in volume '" + volumeName + "'");
      }
    }
    CollectFolderFiles(folder, f.Records);
    for (TcatItem* r : f.Records) {
      // Pushed in the order of Records, so duration i belongs to record i.
      f.Durations.push_back(r->Duration);
    }
  } else {
    if (hasVolume || hasPath) {
      return Fail(command, "--volume and --path need --catalog", 2);
    }
    audio::TFileInfoOptions options = FileInfoOptions(*f.Settings);
    for (const auto& a : args) {
      // Tested separately so that a missing or forbidden file gets the system's reason, and a
      // readable file of the wrong type gets the message below.
      if (::access(a.c_str(), R_OK) != 0) {
        return Fail(command, FileErrorText(a, errno));
      }
      auto item = audio::CreateItemFromFile(a, nullptr, options);
      // One unusable file ends the command instead of being skipped, because a missing track would
      // change the table of contents made from Durations.
      if (!item) {
        return Fail(command, a + ": not an MP3 or WAV file that can be read");
      }
      // Read before the move on the next line, which leaves item empty.
      f.Durations.push_back(item->Duration);
      f.Loose.push_back(std::move(item));
    }
  }
  // RunLookup passes false for the web source and for text searches, which can work without files.
  if (required && f.Durations.empty()) {
    return Fail(command, "no files given", 2);
  }
  if (f.Durations.size() > kMaxLookupTracks) {
    return Fail(command, MessageText(61));
  }
  // Negative and so distinct from the exit codes: the files are ready and the caller goes on.
  return -1;
}

// Computes the identifiers from the durations alone; nothing is sent or saved.
int RunDiscId(const TCliArgs& argsIn) {
  TCliArgs args = argsIn;
  // Taken before TakeFiles, which would otherwise meet it among the remaining arguments.
  bool json = TakeFlag(args, "--json");
  TLookupFiles f;
  if (int rc = TakeFiles("discid", args, f, true); rc >= 0) {
    return rc;
  }
  TDiscToc toc = TocFromDurations(f.Durations);
  std::string offsets;
  // Joined by single spaces, with none before the first: 150 and 15000 give "150 15000".
  for (uint32_t o : toc.Offsets) {
    offsets += (offsets.empty() ? "" : " ") + std::to_string(o);
  }
  if (json) {
    std::string list = offsets;
    // The text holds only digits and spaces, so swapping each space for a comma makes a valid JSON
    // list: "150 15000" becomes "150,15000".
    for (char& c : list) {
      c = c == ' ' ? ',' : c;
    }
    std::printf(
        "{\"discid\": \"%s\", \"offsets\": [%s], \"length\": %u, \"musicbrainz\": \"%s\"}\n",
        DiscIdText(FreedbDiscId(toc)).c_str(), list.c_str(), toc.LengthSeconds(),
        MusicBrainzDiscId(toc).c_str());
  } else {
    // Three lines: disc ID, offsets, length in seconds. The MusicBrainz ID appears only in the
    // JSON form.
    std::printf("%s\n%s\n%u\n", DiscIdText(FreedbDiscId(toc)).c_str(), offsets.c_str(),
                toc.LengthSeconds());
  }
  return 0;
}

// The JSON form is one object per line, not one array, so output can be read line by line. Albums
// count from 1 in both forms, and that number is what --pick takes.
void PrintAlbums(const std::vector<TFoundAlbum>& albums, bool json) {
  for (size_t k = 0; k < albums.size(); ++k) {
    const TFoundAlbum& a = albums[k];
    if (json) {
      std::string tracks;
      for (const auto& t : a.Tracks) {
        // The conditional yields a plain character pointer; it is wrapped in std::string because
        // two C strings cannot be joined with +.
        tracks += std::string(tracks.empty() ? "" : ", ") + "{\"Title\": " + JsonString(t.Title) +
                  ", \"Artist\": " + JsonString(t.Artist) + ", \"Album\": " + JsonString(t.Album) +
                  ", \"Year\": " + JsonString(t.Year) + ", \"Genre\": " + JsonString(t.Genre) +
                  ", \"Track\": " + JsonString(t.Track) + "}";
      }
      std::printf("{\"album\": %zu, \"text\": %s, \"tracks\": [%s]}\n", k + 1,
                  JsonString(a.Text).c_str(), tracks.c_str());
    } else {
      std::printf("%zu. %s\n", k + 1, a.Text.c_str());
      for (const auto& t : a.Tracks) {
        std::printf("   %s  %s  /  %s  /  %s  /  %s  /  %s\n", t.Track.c_str(), t.Title.c_str(),
                    t.Artist.c_str(), t.Album.c_str(), t.Year.c_str(), t.Genre.c_str());
      }
    }
  }
}

// Checks the arguments, gathers the files, queries one source, prints the albums and, with
// --apply, writes the chosen album into the catalog. Wrong usage is mostly caught before any
// request is sent.
int RunLookup(const TCliArgs& argsIn) {
  const char* cmd = "lookup";
  TCliArgs args = argsIn;
  if (args.empty()) {
    return Fail(cmd, "which source? freedb, local, musicbrainz or web", 2);
  }
  // A copy, because the erase on the next line would invalidate a reference into args.
  const std::string source = args.front();
  args.erase(args.begin());
  if (source != "freedb" && source != "local" && source != "musicbrainz" && source != "web") {
    return Fail(cmd, "unknown source '" + source + "' (freedb, local, musicbrainz or web)", 2);
  }
  std::string error, server, artist, album, pickText, email;
  bool hasServer = TakeOption(args, "--server", &server, &error);
  bool hasArtist = TakeOption(args, "--artist", &artist, &error);
  bool hasAlbum = TakeOption(args, "--album", &album, &error);
  bool hasPick = TakeOption(args, "--pick", &pickText, &error);
  bool hasEmail = TakeOption(args, "--email", &email, &error);
  bool json = TakeFlag(args, "--json");
  bool apply = TakeFlag(args, "--apply");
  if (!error.empty()) {
    return Fail(cmd, error, 2);
  }
  size_t pick = 1;
  if (hasPick) {
    char* end = nullptr;
    unsigned long n = std::strtoul(pickText.c_str(), &end, 10);
    // *end rejects trailing text such as "2x", and n == 0 rejects "0". A number that is too large
    // passes here and is compared with the album count before it is applied.
    if (pickText.empty() || *end != '\0' || n == 0) {
      return Fail(cmd, "--pick takes an album number from 1", 2);
    }
    pick = n;
  }
  // Giving the option is enough, even with an empty value; the search then goes by text instead of
  // by track lengths.
  const bool textSearch = hasArtist || hasAlbum;
  if (textSearch && source != "web" && source != "musicbrainz") {
    return Fail(cmd, "--artist/--album are for the web and musicbrainz sources", 2);
  }
  TLookupFiles f;
  // Files are compulsory only when the search depends on their durations.
  if (int rc = TakeFiles(cmd, args, f, !textSearch && source != "web"); rc >= 0) {
    return rc;
  }
  // Files read from disk are in Loose and have no catalog to save into, so only Records count.
  if (apply && f.Records.empty()) {
    return Fail(cmd, "--apply needs the files of a catalog (--catalog F --volume NAME)", 2);
  }
  if (source == "web" && !textSearch) {
    // The page's artist and album boxes: the files' first artist and album.
    for (TcatItem* r : f.Records) {
      // Artist and album are filled separately, each from the first file where it is not empty, so
      // they may come from different files.
      if (artist.empty()) {
        artist = r->Artist();
      }
      if (album.empty()) {
        album = r->Album();
      }
    }
    for (const auto& r : f.Loose) {
      if (artist.empty()) {
        artist = r->Artist();
      }
      if (album.empty()) {
        album = r->Album();
      }
    }
  }
  // Must exist before the searches below. It comes after the argument checks, so a wrong command
  // line returns without starting Qt.
  EnsureCoreApplication();
  // Progress goes to stderr and leaves stdout to the results, which matters for --json.
  TLookupLineSink sink = [](const std::string& line) {
    std::fprintf(stderr, "%s\n", line.c_str());
  };
  const TDiscToc toc = TocFromDurations(f.Durations);
  const size_t rows = f.Durations.size();
  TLookupOutcome out;
  // True for a web page or a MusicBrainz text search, false for searches by disc contents. It
  // decides below how an album is applied to the rows.
  bool webRules = false;
  // Declared outside the branches because reading the releases further down needs the same
  // options, including a --server override.
  TMusicBrainzOptions mb = MusicBrainzOptionsFromSettings(*f.Settings, TB_VERSION);
  if (source == "freedb") {
    TFreedbOptions o = FreedbOptionsFromSettings(*f.Settings, TB_VERSION);
    if (hasServer) {
      o.Server = server;
    }
    if (hasEmail) {
      o.Email = email;
    }
    // Checked after --email has replaced the setting, so either source will do. The test asks only
    // for an "@" somewhere in the text.
    if (o.Email.empty() || o.Email.find('@') == std::string::npos) {
      return Fail(cmd,
                  "Please enter your e-mail address in Freedb options. (settings "
                  "FreedbEmail1 and FreedbEmail2, or --email)");
    }
    out = FreedbInternetSearch(o, toc, rows, &g_cancel, sink);
  } else if (source == "local") {
    // For this source --server names a directory, not an address.
    std::string folder = hasServer ? server : f.Settings->FreedbLocalPath.toStdString();
    if (folder.empty()) {
      return Fail(cmd, "no local freedb folder (setting FreedbLocalPath, or --server DIR)", 2);
    }
    out = FreedbLocalSearch(TLocalFreedb(folder), toc, rows, &g_cancel, sink);
  } else if (source == "musicbrainz") {
    if (hasServer) {
      mb.BaseUrl = server;
    }
    if (textSearch) {
      webRules = true;
      out = MusicBrainzTextSearch(mb, artist, album, &g_cancel, sink);
    } else {
      out = MusicBrainzTocSearch(mb, toc, rows, &g_cancel, sink);
    }
  } else {
    webRules = true;
    TWebOptions o = WebOptionsFromSettings(*f.Settings);
    if (hasServer) {
      // Replaces the whole list with three entries that all name the given server, so none of the
      // configured storefronts is left.
      o.Storefronts.assign(3, server);
    }
    out = WebSearch(o, artist, album, &g_cancel, sink);
    SortWebAlbums(out.Albums, rows);
  }
  // Tested before the empty list, because a cancelled search may have no albums and must not pass
  // for one that found nothing.
  if (out.Cancelled) {
    return kExitCancelled;
  }
  if (out.Albums.empty()) {
    return 1;
  }
  if (source == "musicbrainz" && textSearch) {
    // A search lists releases; the chosen one (or, without --apply, each) is read.
    for (size_t k = 0; k < out.Albums.size(); ++k) {
      // Six albums in plain text are listed without details, five are read one by one, and --json
      // reads them however many there are. With --apply only the chosen one is read: --pick 3
      // reads k = 2.
      if ((!apply && !json && out.Albums.size() > 5) || (apply && k + 1 != pick)) {
        continue;
      }
      std::string why;
      // A failed read is tolerated and the album stays in the list as the search returned it; only
      // a cancel ends the command.
      if (!MusicBrainzReadRelease(mb, &out.Albums[k], &g_cancel, &why) && g_cancel.load()) {
        return kExitCancelled;
      }
    }
  }
  PrintAlbums(out.Albums, json);
  if (!apply) {
    return 0;
  }
  // Comes after the printing, so the user can see which numbers exist. Together with the check for
  // zero above it keeps pick - 1 within the list.
  if (pick > out.Albums.size()) {
    return Fail(cmd, "there is no album " + std::to_string(pick));
  }
  std::vector<TAlbumRow> albumRows;
  // Same order as Records, and therefore as the durations used for the search.
  for (TcatItem* r : f.Records) {
    albumRows.push_back(MakeAlbumRow(*r));
  }
  if (webRules) {
    ApplyWebAlbum(albumRows, out.Albums[pick - 1]);
  } else {
    ApplyFreedbAlbum(albumRows, out.Albums[pick - 1]);
  }
  // The callback returns false once Ctrl+C or SIGTERM has been seen, which lets the work stop
  // between rows.
  TAlbumApplyResult result = ApplyAlbumRows(f.Catalog, albumRows, webRules,
                                            [](size_t, size_t) { return !g_cancel.load(); });
  for (const auto& row : albumRows) {
    if (row.Record != nullptr) {
      std::printf("%s\t%s\n", row.Record->FullPath().c_str(),
                  row.Mark == -1 && webRules ? "Title not found" : row.Status.c_str());
    }
  }
  // Saved even when applying was stopped, so the rows already changed are kept; the cancelled exit
  // code follows only afterwards.
  if (!SaveCatalogFile(cmd, f.Catalog, f.CatalogPath)) {
    return kExitFailed;  // reported with the path
  }
  if (result.Stopped) {
    return kExitCancelled;
  }
  return 0;
}

int RunFreedbIndex(const TCliArgs& argsIn) {
  const char* cmd = "freedb-index";
  TCliArgs args = argsIn;
  int code = kExitDone;
  if (!EndOptions(args, cmd, &code)) {
    return code;
  }
  if (args.size() != 1) {
    return Fail(cmd, "usage: freedb-index DIR", 2);
  }
  TLocalFreedb db(args[0]);
  // The bar is redrawn with carriage returns, which would only clutter a log file, so it is shown
  // just on a terminal.
  const bool tty = ::isatty(2) != 0;
  int lastPercent = -1;
  auto progress = [&](size_t current, size_t total) {
    // The added 1 avoids a division by zero when total is 0 and keeps the bar below 100 percent:
    // 200 of 200 gives 20000 / 201 = 99.
    int percent = static_cast<int>((current * 100) / (total + 1));
    // Redraws only when the whole percentage changes, not for each file. The start value -1 lets 0
    // percent be drawn.
    if (tty && percent != lastPercent) {
      lastPercent = percent;
      // Four percent per character in a field of 25: 50 percent gives 12 marks and 13 spaces.
      std::string bar(static_cast<size_t>(percent / 4), '#');
      bar.resize(25, ' ');
      std::fprintf(stderr, "\r[%s] %3d%%  %zu / %zu files", bar.c_str(), percent, current, total);
    }
    // Returning false asks the index build to stop.
    return !g_cancel.load();
  };
  std::string error;
  bool ok = db.BuildAndCheckIndex(progress, &g_cancel, &error);
  if (tty) {
    // Ends the bar's line so that the next message does not land on it.
    std::fputc('\n', stderr);
  }
  if (!ok) {
    return Fail(cmd, error, g_cancel.load() ? 4 : 1);
  }
  std::printf("%s: indexed\n", db.Folder().c_str());
  return 0;
}

TB_CLI_COMMAND("discid", "discid FILE... | --catalog F --volume NAME [--path PATH] [--json]",
               RunDiscId);
TB_CLI_COMMAND("lookup",
               "lookup freedb|local|musicbrainz|web [FILE...|--catalog F --volume NAME [--path "
               "PATH]] [--artist A] [--album B] [--server URL|DIR] [--email E] [--json] [--apply "
               "[--pick N]]",
               RunLookup);
TB_CLI_COMMAND("freedb-index", "freedb-index DIR", RunFreedbIndex);

}  // namespace
}  // namespace tb::cli

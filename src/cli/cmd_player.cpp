// tunebinder-cli playlists: lists and edits the catalog's playlists as the Playlists tab
// does, saving NAME.plg. tunebinder-cli play|enqueue: hands a playlist or catalogued files
// to the player as the window does.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "cli/cli.h"
#include "core/tcatalog.h"
#include "core/tplayliststore.h"
#include "platform/texts.h"
#include "playlists/tplayerlaunch.h"
#include "playlists/tplaylistbook.h"
#include "settings/ttbnstorage.h"

namespace tb::cli {
namespace {

int Fail(const char* command, const std::string& why, int code) {
  return code == kExitUsage ? ReportUsage(command, why) : ReportFailure(command, why);
}

// Matches the exact name, including letter case, and returns the first of several equal names. -1
// means none, hence the signed result.
int FindPlaylist(const TCatalog& catalog, const std::string& name) {
  for (size_t i = 0; i < catalog.Playlists.size(); ++i) {
    if (catalog.Playlists[i]->Name == name) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// A catalogued file, or every file below a catalogued folder; false when neither.
bool FilesOfPath(const TCatalog& catalog, const std::string& path, std::vector<TcatItem*>& out) {
  // An exact file match wins; only when there is none is the path tried as a folder.
  if (TcatItem* item = catalog.FindItemByPath(path, nullptr)) {
    out.push_back(item);
    return true;
  }
  std::string dir = path;
  // Folder paths are compared with a trailing slash: "/mnt/cd/Rock" becomes "/mnt/cd/Rock/", and
  // an empty path becomes "/".
  if (dir.empty() || dir.back() != '/') {
    dir += '/';
  }
  for (const auto& v : catalog.Volumes) {
    // A path equal to the volume's root gives its RootFolder directly; anything deeper is searched
    // for.
    TcatNode* folder = dir == v->RootPath ? v->RootFolder : v->FindFolderByPath(dir);
    if (folder != nullptr) {
      // Files are appended without a check for duplicates, so overlapping paths add a file twice.
      // A folder without files still counts as found, and the first volume that has the folder
      // ends the search.
      AppendFilesBelow(*folder, out);
      return true;
    }
  }
  return false;
}

// The values after an option up to the next option.
std::vector<std::string> TakeValues(const TCliArgs& args, size_t& i) {
  // Leaves i on the last value taken, so the caller's own ++i moves to the next option. With
  // CATALOG --add Mix /x --json and i = 1 it returns Mix and /x and leaves i at 3.
  std::vector<std::string> out;
  // Only a double dash ends the values; "-1" is still taken as one.
  while (i + 1 < args.size() && !args[i + 1].starts_with("--")) {
    out.push_back(args[++i]);
  }
  return out;
}

void PrintPlaylists(const TCatalog& catalog, bool json) {
  for (const auto& p : catalog.Playlists) {
    // 64-bit sums, so that long playlists do not overflow the totals. They are cast for printing
    // because the type behind uint64_t differs between platforms, while %llu expects unsigned long
    // long.
    uint64_t size = 0;
    uint64_t seconds = 0;
    for (const TcatItem* f : p->Items) {
      size += f->Size;
      seconds += f->Duration;
    }
    if (json) {
      std::string paths;
      for (const TcatItem* f : p->Items) {
        paths += (paths.empty() ? "" : ", ") + JsonString(f->FullPath());
      }
      // One JSON object per playlist and line, not a single array.
      std::printf(
          "{\"name\": %s, \"files\": %zu, \"size\": %llu, \"duration\": %llu, "
          "\"paths\": [%s]}\n",
          JsonString(p->Name).c_str(), p->Items.size(), static_cast<unsigned long long>(size),
          static_cast<unsigned long long>(seconds), paths.c_str());
      continue;
    }
    std::printf("%s\t%zu file(s)\t%llu bytes\t%llu s\n", p->Name.c_str(), p->Items.size(),
                static_cast<unsigned long long>(size), static_cast<unsigned long long>(seconds));
    // Counted from 1; these are the numbers that --remove expects.
    for (size_t i = 0; i < p->Items.size(); ++i) {
      std::printf("  %zu\t%s\n", i + 1, p->Items[i]->FullPath().c_str());
    }
  }
}

// Works in two passes: the whole command line is parsed into edits first, then they are applied in
// the order given. A misspelled option is thus found before the catalog is opened.
int RunPlaylists(const TCliArgs& args) {
  const char* kCmd = "playlists";
  if (args.empty() || args[0].starts_with("--")) {
    return Fail(kCmd, "expected CATALOG.tbn first", 2);
  }
  const std::string path = args[0];
  struct TEdit {
    std::string Option;
    std::vector<std::string> Values;
  };
  std::vector<TEdit> edits;
  bool json = false;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--json") {
      json = true;
      continue;
    }
    if (a != "--new" && a != "--add" && a != "--remove" && a != "--rename" && a != "--delete") {
      return Fail(kCmd, (a.starts_with("-") ? "unknown option " : "unknown argument ") + a, 2);
    }
    // a refers to the option's element in args, so it still names the option after TakeValues has
    // moved i.
    TEdit e{a, TakeValues(args, i)};
    // Guarantees that every stored edit has at least one value, which the second pass relies on
    // when it reads Values[0]. "--add Mix" without a path is refused.
    const size_t n = e.Values.size();
    const bool ok = (a == "--new" || a == "--delete") ? n == 1
                    : a == "--rename"                 ? n == 2
                                                      : /* --add NAME PATH..., --remove */ n >= 2;
    if (!ok) {
      return Fail(kCmd, "wrong number of values after " + a, 2);
    }
    edits.push_back(std::move(e));
  }

  TCatalog catalog;
  catalog.Options = CatalogOptions(RunSettings());
  int code = kExitDone;
  if (!OpenCatalogFile(kCmd, path, catalog, &code)) {
    return code;
  }
  TPlaylistBook book(catalog);
  int failures = 0;
  for (const TEdit& e : edits) {
    const std::string& name = e.Values[0];
    // Looked up anew for each edit, because the edits before it may have changed the playlists.
    const int index = FindPlaylist(catalog, name);
    if (e.Option == "--new") {
      book.New(name);
      continue;
    }
    if (e.Option == "--add") {
      std::vector<TcatItem*> files;
      for (size_t k = 1; k < e.Values.size(); ++k) {
        // An unknown path is reported and counted, but the other paths are still added; the count
        // turns into exit code 3 at the end.
        if (!FilesOfPath(catalog, e.Values[k], files)) {
          std::fprintf(stderr, "tunebinder-cli playlists: not in the catalog: %s\n",
                       e.Values[k].c_str());
          ++failures;
        }
      }
      if (index < 0) {
        book.New(name);  // adding to a playlist that is not there makes it
        book.Add(files, name);
      } else {
        book.AppendTo(index, files);
      }
      continue;
    }
    // Unlike an unknown path in --add, this ends the command at once, before SavePlaylists is
    // reached for the earlier edits.
    if (index < 0) {
      return Fail(kCmd, "no playlist named \"" + name + "\"", 1);
    }
    if (e.Option == "--remove") {
      std::vector<size_t> positions;
      // RemoveRows takes only positions, so the playlist must be shown first; Rows() then also
      // gives the limit for the numbers.
      book.Show(index);
      for (size_t k = 1; k < e.Values.size(); ++k) {
        char* end = nullptr;
        const unsigned long n = std::strtoul(e.Values[k].c_str(), &end, 10);
        // Rejects text without digits, trailing characters as in "2x", zero and numbers past the
        // end. "-1" wraps to a huge value in strtoul and fails the last test.
        if (end == e.Values[k].c_str() || *end != '\0' || n == 0 || n > book.Rows().size()) {
          return Fail(kCmd, "no entry " + e.Values[k] + " in \"" + name + "\"", 2);
        }
        positions.push_back(n - 1);
      }
      // Removed in one call after all numbers are checked, so each refers to the list as it stood
      // before: "--remove Mix 1 2" passes positions 0 and 1, and the first removal does not shift
      // the second.
      book.RemoveRows(positions);
    } else if (e.Option == "--rename") {
      if (!book.Rename(index, e.Values[1])) {
        return Fail(kCmd, "a playlist name cannot be empty", 2);
      }
    } else if (e.Option == "--delete") {
      book.Delete(index);
    }
  }
  // Must come before saving and printing, which both work on the catalog and not on the book.
  book.WriteBack();
  // A plain listing has no edits and writes nothing.
  if (!edits.empty() && !SavePlaylists(catalog, catalog.FileName)) {
    return Fail(kCmd, path + ": the catalog's playlists could not be saved", 1);
  }
  PrintPlaylists(catalog, json);
  return failures > 0 ? 3 : 0;
}

// Shared by play and enqueue, which differ only in the flag. Every file must be found and its disc
// available before anything is handed over.
int RunHandOff(const TCliArgs& given, bool enqueue) {
  const char* kCmd = enqueue ? "enqueue" : "play";
  TCliArgs args = given;
  std::string error, playlist, program;
  const bool hasPlaylist = TakeOption(args, "--playlist", &playlist, &error);
  const bool hasPlayer = error.empty() && TakeOption(args, "--player", &program, &error);
  if (!error.empty()) {
    return Fail(kCmd, error, 2);
  }
  int code = kExitDone;
  if (!EndOptions(args, kCmd, &code)) {
    return code;
  }
  // With --playlist only the catalog may remain; otherwise at least one path must follow it.
  if (args.empty() || (hasPlaylist ? args.size() != 1 : args.size() < 2)) {
    return Fail(kCmd, "expected CATALOG.tbn (--playlist NAME | PATH...) [--player PROGRAM]", 2);
  }
  const TtbnStorage& settings = RunSettings();
  TCatalog catalog;
  catalog.Options = CatalogOptions(settings);
  if (!OpenCatalogFile(kCmd, args[0], catalog, &code)) {
    return code;
  }
  std::vector<TcatItem*> files;
  if (hasPlaylist) {
    const int index = FindPlaylist(catalog, playlist);
    if (index < 0) {
      return Fail(kCmd, "no playlist named \"" + playlist + "\"", 1);
    }
    // Copies the pointers, not the items, so catalog has to outlive files.
    files = catalog.Playlists[static_cast<size_t>(index)]->Items;
  } else {
    for (size_t i = 1; i < args.size(); ++i) {
      // One unknown path stops the command, so the player never gets an incomplete selection.
      if (!FilesOfPath(catalog, args[i], files)) {
        return Fail(kCmd, "not in the catalog: " + args[i], 1);
      }
    }
  }
  // Reached for an empty playlist and for folders that hold no files.
  if (files.empty()) {
    return Fail(kCmd, "nothing to play", 1);
  }
  // The discs first, as the window asks for them.
  for (TcatItem* f : files) {
    // A file without a folder has no known volume and skips the disc check.
    TSubCatalog* v = f->Folder != nullptr ? f->Folder->Volume : nullptr;
    if (v != nullptr && !v->IsAvailable()) {
      return Fail(kCmd, "please insert the disc \"" + v->Name + "\"", 1);
    }
  }
  // --player names the program instead of the setting PlayerFilename.
  const TPlayerSettings player{
      hasPlayer ? QString::fromStdString(program) : settings.PlayerFilename(),
      settings.PlayerEnqueueArgument};
  const TPlayFilesResult r = PlayFiles(files, enqueue, player, settings.EnableID3Usage);
  // Writing the list and starting the player can fail separately. In the second case the message
  // names the path, as the list has been written by then.
  if (!r.Written) {
    return Fail(kCmd, r.Message, 1);
  }
  if (!r.Started) {
    return Fail(kCmd, "no player could be started for " + r.Path, 1);
  }
  std::printf("%s: %zu file(s) handed to the player\n", r.Path.c_str(), files.size());
  return 0;
}

int RunPlay(const TCliArgs& args) {
  return RunHandOff(args, false);
}
int RunEnqueue(const TCliArgs& args) {
  return RunHandOff(args, true);
}

TB_CLI_COMMAND("playlists",
               "playlists CATALOG.tbn [--new NAME] [--add NAME PATH...] [--remove NAME N...] "
               "[--rename OLD NEW] [--delete NAME] [--json]",
               RunPlaylists);
TB_CLI_COMMAND("play", "play CATALOG.tbn (--playlist NAME | PATH...) [--player PROGRAM]", RunPlay);
TB_CLI_COMMAND("enqueue", "enqueue CATALOG.tbn (--playlist NAME | PATH...) [--player PROGRAM]",
               RunEnqueue);

}  // namespace
}  // namespace tb::cli

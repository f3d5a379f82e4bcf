// tunebinder-cli drives, serial, add, update and remove: the drive table and the volume
// workflows, with the questions answered from flags.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "cli/cli.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "platform/drives.h"
#include "platform/prompter.h"
#include "platform/qt/udisks.h"
#include "platform/serials.h"
#include "platform/texts.h"
#include "settings/enginesettings.h"
#include "settings/ttbnstorage.h"
#include "volumes/volumeworkflows.h"

namespace tb::cli {
namespace {

using namespace tb::vol;

// A usage error of the command.
int Fail(const char* command, const std::string& why) {
  return ReportUsage(command, why);
}

// Works on a copy because TakeFlag and EndOptions erase the words they handle. The flag has to be
// taken first: EndOptions reports a word that still starts with a dash as an unknown option.
int RunDrives(const TCliArgs& argsIn) {
  TCliArgs args = argsIn;
  const bool json = TakeFlag(args, "--json");
  int code = kExitDone;
  if (!EndOptions(args, "drives", &code)) {
    return code;
  }
  if (!args.empty()) {
    return Fail("drives", "unexpected argument '" + args[0] + "'");
  }
  for (const auto& d : DriveServices().AllDrives()) {
    if (json) {
      // Each drive is a complete JSON object on its own line, not an element of an array, so the
      // output can be read line by line. The strings go through JsonString, which adds the quotes
      // itself.
      std::printf(
          "{\"id\":%s,\"MountPoint\":%s,\"DriveType\":%u,\"TypeText\":%s,\"SerialNumber\":%u,"
          "\"Label\":%s,\"Capacity\":%llu,\"FreeSpace\":%llu,\"present\":%s}\n",
          JsonString(d.Id).c_str(), JsonString(d.MountPoint).c_str(), d.DriveType,
          JsonString(DriveTypeText(d.DriveType)).c_str(), d.SerialNumber,
          JsonString(d.Label).c_str(), static_cast<unsigned long long>(d.Capacity),
          static_cast<unsigned long long>(d.FreeSpace), d.Present ? "true" : "false");
    } else {
      // An empty mount point prints as "-", so that the columns after it keep their position when
      // the line is split at blanks.
      std::printf("%-12s %-30s %-15s %08X %-16s %12llu %12llu %s\n", d.Id.c_str(),
                  d.MountPoint.empty() ? "-" : d.MountPoint.c_str(),
                  DriveTypeText(d.DriveType).c_str(), d.SerialNumber, d.Label.c_str(),
                  static_cast<unsigned long long>(d.Capacity),
                  static_cast<unsigned long long>(d.FreeSpace), d.Present ? "present" : "empty");
    }
  }
  return 0;
}

// The kind of path picks the source of the serial: a folder is looked up in the drive table, and
// everything else is read as a medium or an image. Both print eight hex digits, so 0x1A2B comes
// out as 00001A2B.
int RunSerial(const TCliArgs& given) {
  TCliArgs args = given;
  int code = kExitDone;
  if (!EndOptions(args, "serial", &code)) {
    return code;
  }
  if (args.size() != 1) {
    return Fail("serial", "usage: serial PATH");
  }
  struct stat st {};
  if (::stat(args[0].c_str(), &st) != 0) {
    return ReportFailure("serial", FileErrorText(args[0], errno));
  }
  std::optional<TMediumFacts> f;
  if (S_ISDIR(st.st_mode)) {
    // A folder: the serial of the mounted medium it lies on.
    std::error_code ec;
    // The drive lookup gets an absolute path with "." and ".." folded away as text; symbolic links
    // are not followed. If the path cannot be made absolute, ec is set and the word is passed as
    // typed.
    const std::string folder = std::filesystem::absolute(args[0], ec).lexically_normal().string();
    if (auto d = DriveServices().QueryDrive(ec ? args[0] : folder)) {
      std::printf("%08X\n", d->SerialNumber);
      return 0;
    }
    return ReportFailure("serial", "no drive holds " + args[0]);
  }
  // Opened and closed only to get a precise errno, since an empty result from the read below is
  // reported as an unknown file system. O_NONBLOCK keeps the open from waiting when the path is a
  // FIFO without a writer.
  if (const int fd = ::open(args[0].c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); fd < 0) {
    return ReportFailure("serial", FileErrorText(args[0], errno));
  } else {
    ::close(fd);
  }
  f = ReadMediumFactsFromPath(args[0]);
  if (!f) {
    return ReportFailure("serial", args[0] + ": no known file system");
  }
  std::printf("%08X\n", f->Serial);
  return 0;
}

// Answers the workflows' questions from the command's flags.
class TFlagPrompter final : public IPrompter {
 public:
  TPromptAnswer VolumeExists = TPromptAnswer::Cancel;  // --new: No, --update: Yes
  // Lets RunAdd tell a cancel caused by this unanswered question from a cancel with another cause.
  bool SawVolumeExists = false;
  void ShowMessage(std::string_view caption, std::string_view text, TPromptIcon) override {
    std::fprintf(stderr, "%.*s: %.*s\n", int(caption.size()), caption.data(), int(text.size()),
                 text.data());
  }
  TPromptAnswer Ask(std::string_view caption, std::string_view text, TPromptIcon icon,
                    const std::vector<TPromptAnswer>& buttons, TPromptAnswer def) override {
    // The question is recognised by its full text, so the workflow has to ask it with exactly the
    // wording of message 49.
    if (text == MessageText(49)) {
      SawVolumeExists = true;
      return VolumeExists;
    }
    // This message carries a filled-in part, so only the fixed text before it is compared.
    if (text.rfind(Format28(), 0) == 0) {  // the command itself is the confirmation
      return TPromptAnswer::Yes;
    }
    // Other questions are printed to stderr before they are answered, so the user can see what was
    // declined.
    ShowMessage(caption, text, icon);
    // Changed tags are not written, an empty result keeps the volume, a missing disc ends
    // the command.
    if (std::find(buttons.begin(), buttons.end(), TPromptAnswer::No) != buttons.end()) {
      return TPromptAnswer::No;
    }
    return TPromptAnswer::Cancel;
  }

 private:
  // Gives the part of message 28 before its "%s": "Remove %s?" would give "Remove ". Without a
  // "%s", find returns npos and the whole text is kept. The text must not start with "%s", as an
  // empty prefix matches every question.
  static std::string Format28() {
    std::string t = MessageText(28);
    return t.substr(0, t.find("%s"));
  }
};

// The settings the workflows read, from the settings file (--settings or the user's).
TVolumeSettings SettingsFromStore(TCatalogOptions* catalogOptions) {
  const TtbnStorage& store = RunSettings();
  TVolumeSettings s = VolumeSettings(store);
  s.AutosaveAfterScan = false;  // the command saves when it is done
  s.DontShowPropsAfterScan = true;
  *catalogOptions = CatalogOptions(store);
  return s;
}

// What a catalog command holds for one run. The path has to be filled from --catalog before Open,
// and both Open and Save use that same path.
struct TCatalogSession {
  TCatalog catalog;
  std::string path;
  // This initializer also writes catalog.Options, so catalog must stay declared above settings:
  // members are initialized in the order of declaration.
  TVolumeSettings settings = SettingsFromStore(&catalog.Options);
  // A missing catalog is created on save.
  bool Open(const char* command, int* code, bool mustExist = false) {
    return OpenCatalogFile(command, path, catalog, code, mustExist);
  }
  // Writes the catalog (and its playlists) when the command changed it; nothing is written
  // (or created) when the command changed nothing.
  bool Save(const char* command) { return SaveCatalogFile(command, catalog, path); }
};

// Hooks for a scan started from a terminal. Cancel points at the flag the signal handler sets.
// Progress is set only when stderr is a terminal, so redirected output gets no carriage returns.
TWorkflowHooks TerminalHooks() {
  TWorkflowHooks h;
  h.Cancel = &InterruptFlag();
  if (::isatty(2)) {
    h.Progress = [](uint64_t pos, uint64_t max, const std::string& dir) {
      const int width = 30;
      // A max of 0 shows an empty bar instead of dividing by zero, and pos is clamped so the bar
      // cannot overflow. With pos 50 and max 200, 50 * 30 / 200 fills 7 of 30 cells and the figure
      // is 25%.
      const int filled = max ? int(std::min<uint64_t>(pos, max) * width / max) : 0;
      // Long folder names keep their end: "..." plus the last 37 bytes is 40, the width of the
      // padded field below, so a shorter name fully overwrites a longer one.
      std::string shown = dir.size() > 40 ? "..." + dir.substr(dir.size() - 37) : dir;
      std::fprintf(stderr, "\r[%s%s] %3d%% %-40s", std::string(size_t(filled), '#').c_str(),
                   std::string(size_t(width - filled), ' ').c_str(),
                   max ? int(std::min<uint64_t>(pos, max) * 100 / max) : 0, shown.c_str());
    };
  }
  return h;
}

// Blanks 80 columns, enough for the 78 the bar takes, and returns to the line start. It has to run
// before the next message, which would otherwise land behind the bar.
void EndProgress() {
  if (::isatty(2)) {
    std::fprintf(stderr, "\r%80s\r", "");
  }
}

// A null volume prints nothing, so callers can pass on the workflow's last volume without checking
// it.
void Report(const char* what, const TSubCatalog* v) {
  if (v) {
    std::printf("%s %s: %u files, %u folders, %s\n", what, v->Name.c_str(), v->FileCount(),
                v->FolderCount(), v->RootPath.c_str());
  }
}

// Maps a workflow result to the exit codes listed in the help: nothing found counts as 3 and a
// cancel as 4. A value outside the enum ends as 1.
int ResultCode(TWorkflowResult r) {
  switch (r) {
    case TWorkflowResult::Done:
    case TWorkflowResult::Removed:
      return 0;
    case TWorkflowResult::NothingFound:
      return 3;
    case TWorkflowResult::Cancelled:
      return 4;
    case TWorkflowResult::Failed:
      return 1;
  }
  return 1;
}

// Checks all the words first, then opens the catalog, scans and saves. One path goes through
// AddVolume, which may update an existing volume; several paths go through a batch that only adds.
// Usage errors return before Save, so they leave the catalog file alone.
int RunAdd(const TCliArgs& argsIn) {
  TCliArgs args = argsIn;
  std::string error, name;
  TCatalogSession s;
  // TakeOption returns false both for a missing option, with error left empty, and for an option
  // without a value, with error set. The two cases need different messages.
  if (!TakeOption(args, "--catalog", &s.path, &error)) {
    return Fail("add", error.empty() ? "--catalog FILE.tbn is required" : error);
  }
  const bool asNew = TakeFlag(args, "--new");
  const bool asUpdate = TakeFlag(args, "--update");
  const bool eject = TakeFlag(args, "--eject");
  // The name is optional, so false alone is no error here; only a filled error text is.
  if (!TakeOption(args, "--name", &name, &error) && !error.empty()) {
    return Fail("add", error);
  }
  if (asNew && asUpdate) {
    return Fail("add", "--new and --update exclude each other");
  }
  int code = kExitDone;
  if (!EndOptions(args, "add", &code)) {
    return code;
  }
  if (args.empty()) {
    return Fail("add", "no PATH given");
  }
  for (auto& p : args) {
    // Relative paths are resolved, links included, and must exist. Absolute paths are kept as
    // typed.
    if (p.empty() || p[0] != '/') {
      char buf[4096];
      if (::realpath(p.c_str(), buf) == nullptr) {
        return ReportFailure("add", FileErrorText(p, errno));
      }
      p = buf;
    }
    struct stat st {};
    // A path that cannot be examined passes this check and is left to the workflow; only something
    // that exists and is no folder is refused.
    if (::stat(p.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      return Fail("add", p + " is not a folder (a volume is a drive or a folder)");
    }
  }
  if (!s.Open("add", &code)) {
    return code;
  }
  TFlagPrompter prompter;
  prompter.VolumeExists = asNew      ? TPromptAnswer::No
                          : asUpdate ? TPromptAnswer::Yes
                                     : TPromptAnswer::Cancel;
  // The prompter is a local object and is registered by address, so each way out of this function
  // from here on has to set it back to null first.
  SetPrompter(&prompter);
  TVolumeSettings settings = s.settings;
  // The flag can only switch ejecting on; leaving it out does not override a setting that asks for
  // it.
  settings.EjectMediaAfterScan = settings.EjectMediaAfterScan || eject;
  if (settings.EjectMediaAfterScan) {
    InstallUdisksEjector();
  }
  TWorkflowHooks hooks = TerminalHooks();
  // Several volumes on the path's root: the last one is updated, and the command says so.
  hooks.SelectVolumeToUpdate = [&args](const std::vector<TSubCatalog*>& matches) {
    std::fprintf(stderr, "tunebinder-cli add: %zu volumes match %s; updating the last one, %s\n",
                 matches.size(), args[0].c_str(), matches.back()->Name.c_str());
    // The answer is an index into matches: with three matches it is 2. The list must not be empty,
    // because back() is called on it.
    return int(matches.size()) - 1;
  };
  TVolumeWorkflows wf(s.catalog, settings, std::move(hooks));
  if (args.size() == 1) {
    wf.NameForNewVolume = name;
    // The count tells the two outcomes apart: going from 4 to 5 volumes is "added", staying at 4
    // is "updated".
    const size_t before = s.catalog.Volumes.size();
    const TWorkflowResult r = wf.AddVolume(args[0]);
    EndProgress();
    if (r == TWorkflowResult::Done) {
      Report(s.catalog.Volumes.size() > before ? "added" : "updated", wf.LastVolume());
    }
    code = ResultCode(r);
    if (r == TWorkflowResult::Cancelled && prompter.SawVolumeExists && !asNew && !asUpdate) {
      // Nobody cancelled: the command needs to be told what to do.
      SetPrompter(nullptr);
      return Fail("add", args[0] + " is catalogued already; use --new or --update");
    }
  } else {
    if (!name.empty()) {
      SetPrompter(nullptr);
      return Fail("add", "--name needs a single PATH");
    }
    // Several folders: scanned one after another as new volumes.
    TBatchScan batch(wf, args, false);
    // Ends when the batch is done, when a folder cannot be scanned, or after an interrupt. Each of
    // these goes on to Save, so volumes scanned before the stop are kept.
    while (code == 0) {
      const auto step = batch.NextStep();
      if (step == TBatchScan::TStep::Done) {
        break;
      }
      if (step == TBatchScan::TStep::Wait) {
        std::fprintf(stderr, "tunebinder-cli add: %s is not ready or its disc is catalogued\n",
                     batch.Paths().front().c_str());
        code = 1;
        break;
      }
      const size_t before = s.catalog.Volumes.size();
      batch.FinishScan(wf.Scan(batch.Request()));
      EndProgress();
      // A scan may end without a new volume, so the growth of the list decides whether there is
      // something to report.
      if (s.catalog.Volumes.size() > before) {
        Report("added", s.catalog.Volumes.back().get());
      }
      if (Interrupted()) {
        code = kExitCancelled;
      }
    }
  }
  SetPrompter(nullptr);
  // Runs even when code is already set, and a failed save replaces that code with 1.
  if (!s.Save("add")) {
    return 1;
  }
  return code;
}

// Rescans one volume by name. Unlike add, it needs an existing catalog, since a new one would hold
// no volume to find.
int RunUpdate(const TCliArgs& argsIn) {
  TCliArgs args = argsIn;
  std::string error;
  TCatalogSession s;
  if (!TakeOption(args, "--catalog", &s.path, &error)) {
    return Fail("update", error.empty() ? "--catalog FILE.tbn is required" : error);
  }
  int code = kExitDone;
  if (!EndOptions(args, "update", &code)) {
    return code;
  }
  if (args.size() != 1) {
    return Fail("update", "usage: update NAME --catalog FILE.tbn");
  }
  if (!s.Open("update", &code, true)) {
    return code;
  }
  TSubCatalog* v = FindVolumeNamed(s.catalog, args[0], "update", &code);
  if (!v) {
    return code;
  }
  TFlagPrompter prompter;
  SetPrompter(&prompter);
  if (s.settings.EjectMediaAfterScan) {
    InstallUdisksEjector();
  }
  TVolumeWorkflows wf(s.catalog, s.settings, TerminalHooks());
  const TWorkflowResult r = wf.RescanVolume(v);
  EndProgress();
  // v is read only after Done. A rescan can also end in Removed, and then the pointer is not used
  // again.
  if (r == TWorkflowResult::Done) {
    Report("updated", v);
  }
  SetPrompter(nullptr);
  // Done and Removed both count as changes to keep. Other results return here, before Save, and
  // leave the file as it was.
  if (r != TWorkflowResult::Done && r != TWorkflowResult::Removed) {
    return ResultCode(r);
  }
  return s.Save("update") ? 0 : 1;
}

int RunRemove(const TCliArgs& argsIn) {
  TCliArgs args = argsIn;
  std::string error;
  TCatalogSession s;
  if (!TakeOption(args, "--catalog", &s.path, &error)) {
    return Fail("remove", error.empty() ? "--catalog FILE.tbn is required" : error);
  }
  int code = kExitDone;
  if (!EndOptions(args, "remove", &code)) {
    return code;
  }
  if (args.size() != 1) {
    return Fail("remove", "usage: remove NAME --catalog FILE.tbn");
  }
  if (!s.Open("remove", &code, true)) {
    return code;
  }
  TSubCatalog* v = FindVolumeNamed(s.catalog, args[0], "remove", &code);
  if (!v) {
    return code;
  }
  TFlagPrompter prompter;
  SetPrompter(&prompter);
  TVolumeWorkflows wf(s.catalog, s.settings);
  // Copied before the call, because the volume cannot be relied on to exist once it has been
  // removed.
  const std::string removed = v->Name;
  const TWorkflowResult r = wf.RemoveVolume(v);
  SetPrompter(nullptr);
  if (r != TWorkflowResult::Removed) {
    return ResultCode(r);
  }
  // Success is printed only after the save, so "removed" also means that the catalog file was
  // written.
  if (!s.Save("remove")) {
    return 1;
  }
  std::printf("removed %s\n", removed.c_str());
  return 0;
}

}  // namespace

// The usage text is printed behind the program name in the help, so it has to start with the
// command name.
TB_CLI_COMMAND("drives", "drives [--json]", RunDrives);
TB_CLI_COMMAND("serial", "serial PATH   (block device, image file, or a folder)", RunSerial);
TB_CLI_COMMAND("add", "add PATH... --catalog FILE.tbn [--new|--update] [--name NAME] [--eject]",
               RunAdd);
TB_CLI_COMMAND("update", "update NAME --catalog FILE.tbn", RunUpdate);
TB_CLI_COMMAND("remove", "remove NAME --catalog FILE.tbn", RunRemove);

}  // namespace tb::cli

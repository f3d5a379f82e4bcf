// tunebinder-cli copy, move and delete: the file operation engine over a catalog file, the
// questions answered by flags (or on the terminal), then the catalog saved.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>

#include "browse/tsearch.h"
#include "cli/cli.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "fileops/runfileop.h"
#include "fileops/tcatfileop.h"
#include "platform/texts.h"
#include "settings/ttbnstorage.h"

namespace tb::cli {
namespace {

using namespace tb::fileops;
using namespace tb::browse;

int Usage(const char* command, const std::string& why) {
  return ReportUsage(command, why);
}

// What to work on: either Search, or Volume with an optional Path below its root. Select goes by
// Search being non-empty and then ignores the other two.
struct TSelection {
  std::string Volume, Path, Search;
};

// Fills the engine as the folder tree or the search results would.
bool Select(const char* cmd, TCatalog& catalog, const TSelection& s, TcatFileOp& op,
            std::string* error, int* code) {
  if (!s.Search.empty()) {
    std::vector<TBrowseRow> rows;
    // Runs with default search options, since these commands offer no flags for mode, fields or
    // case.
    RunSearch(catalog, TSearchCriteria::Capture(s.Search, TSearchOptions{}), rows);
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {  // bottom of the list first
      if (it->File != nullptr) {
        op.FilesToDo.push_back(it->File);
      } else if (it->Folder != nullptr && it->Folder->Parent != nullptr) {
        // A folder without a parent is a volume's root, which is not handled itself, so such a row
        // is passed over.
        op.FoldersToDo.push_back(it->Folder);
      }
    }
    return true;
  }
  // When no volume is found, *code has been passed on to be set, but *error stays empty; the
  // caller then prints no message of its own.
  TSubCatalog* volume = FindVolumeNamed(catalog, s.Volume, cmd, code);
  if (volume == nullptr) {
    return false;
  }
  std::string rel = s.Path;
  // Slashes at both ends are dropped, so "/Rock/", "Rock/" and "Rock" mean the same, and "/" alone
  // means the whole volume.
  while (!rel.empty() && rel.front() == '/') {
    rel.erase(rel.begin());
  }
  while (!rel.empty() && rel.back() == '/') {
    rel.pop_back();
  }
  if (rel.empty()) {
    // The volume's root folder is never handled itself: its contents are.
    op.FoldersToDo = volume->RootFolder->Folders;
    op.FilesToDo = volume->RootFolder->Files;
    return true;
  }
  const std::string full = volume->RootPath + rel;
  // Folders are looked up with a trailing slash, files without one. The folder is tried first, so
  // it wins if both exist under the name.
  if (TcatNode* n = volume->FindFolderByPath(full + "/"); n != nullptr && n->Parent != nullptr) {
    op.FoldersToDo.push_back(n);
    return true;
  }
  if (TcatItem* f = volume->FindFileByPath(full)) {
    op.FilesToDo.push_back(f);
    return true;
  }
  *error = "nothing catalogued at '" + s.Path + "' in volume '" + s.Volume + "'";
  *code = kExitUsage;
  return false;
}

// Reads one answer from the terminal; the letters in `keys` map to `answers`.
int AskTerminal(const std::string& question, const std::string& keys,
                const std::vector<int>& answers) {
  for (;;) {
    std::fprintf(stderr, "%s ", question.c_str());
    std::fflush(stderr);
    std::string line;
    // End of input counts as abort; otherwise the loop would ask forever with nobody to answer.
    if (!std::getline(std::cin, line)) {
      return kAbort;
    }
    if (!line.empty()) {
      const size_t k = keys.find(static_cast<char>(std::tolower(line[0])));
      // The position in keys picks the answer, so both lists must have the same order and length:
      // with "sarb", "a" is position 1 and gives the second answer. An empty line or an unknown
      // letter asks again.
      if (k != std::string::npos) {
        return answers[k];
      }
    }
  }
}

// The first three follow the command line. Interactive and ProgressBar depend on whether stdin and
// stderr are terminals, and --json turns both off.
struct TOptions {
  bool Json = false;
  bool Overwrite = false;
  bool SkipExisting = false;
  bool Interactive = false;
  bool ProgressBar = false;
};

void InstallAnswers(TcatFileOp& op, const TOptions& o) {
  // The options are captured by value, so they must be complete before InstallAnswers is called;
  // later changes would not reach the callback.
  op.OnAskError = [o](int kind, TFileOpObject, std::string& text, int& answer) {
    if (kind == kAskTargetExists) {
      if (o.Overwrite) {
        answer = kOverwriteAll;
        return;
      }
      // Without a terminal an existing target is left alone, just as with --skip-existing.
      if (o.SkipExisting || !o.Interactive) {
        answer = kSkipAll;
        return;
      }
      const int a =
          AskTerminal(DialogText(614) + " " + text +
                          "\n[o]verwrite, overwrite [a]ll, [s]kip, skip a[l]l, "
                          "[r]ename, a[b]ort?",
                      "oaslrb", {kOverwrite, kOverwriteAll, kSkip, kSkipAll, kRename, kAbort});
      if (a == kRename) {
        std::fprintf(stderr, "%s ", "new name:");
        std::string name;
        std::getline(std::cin, name);
        // Refuses an empty name and the listed characters. Both kinds of slash are among them, so
        // a new name cannot move the target to another folder. End of input also leaves the name
        // empty and lands here.
        if (name.empty() || name.find_first_of("\\/:*?\"<>|") != std::string::npos) {
          std::fprintf(stderr, "%s\n", MessageText(24).c_str());
          answer = kNoAnswer;  // the same question again
          return;
        }
        // The text goes back to the engine as the new target, with only the last part exchanged:
        // "/music/a.mp3" and "b.mp3" give "/music/b.mp3".
        text = text.substr(0, text.find_last_of('/') + 1) + name;
      }
      answer = a;
      return;
    }
    // Other kinds of failure have no dialog text here and fall back to a general message.
    const int message = kind == kAskDeleteFailed ? 615 : kind == kAskCopyFailed ? 617 : 0;
    const std::string line = message != 0 ? DialogText(message) : MessageText(32);
    if (!o.Interactive) {
      std::fprintf(stderr, "%s: %s\n", line.c_str(), text.c_str());
      // Skips this object only, not all, and the line printed above says which one it was.
      answer = kSkip;
      return;
    }
    answer = AskTerminal(line + " " + text + "\n[s]kip, skip [a]ll, [r]etry, a[b]ort?", "sarb",
                         {kSkip, kSkipAll, kRetry, kAbort});
  };
}

int RunFileOpCommand(const char* cmd, const TCliArgs& input, TFileOpKind kind) {
  TCliArgs args = input;
  std::string error;
  TSelection sel;
  std::string to;
  TOptions o;
  o.Json = TakeFlag(args, "--json");
  const bool eject = TakeFlag(args, "--eject");
  bool fromDisk = false, trash = false;
  // The flags of the other kinds are not taken here, so "copy --from-disk" leaves its flag in args
  // for EndOptions.
  if (kind == TFileOpKind::Delete) {
    fromDisk = TakeFlag(args, "--from-disk");
    trash = TakeFlag(args, "--trash");
    if (trash && !fromDisk) {
      return Usage(cmd, "--trash needs --from-disk");
    }
  } else {
    o.Overwrite = TakeFlag(args, "--overwrite");
    o.SkipExisting = TakeFlag(args, "--skip-existing");
    if (o.Overwrite && o.SkipExisting) {
      return Usage(cmd, "choose one of --overwrite, --skip-existing");
    }
    if (!TakeOption(args, "--to", &to, &error)) {
      return Usage(cmd, error.empty() ? "--to DIR is required" : error);
    }
  }
  const bool hasVolume = TakeOption(args, "--volume", &sel.Volume, &error);
  const bool hasPath = TakeOption(args, "--path", &sel.Path, &error);
  const bool hasSearch = TakeOption(args, "--search", &sel.Search, &error);
  if (!error.empty()) {
    return Usage(cmd, error);
  }
  // Equal means both or neither; exactly one of the two must be given.
  if (hasVolume == hasSearch) {
    return Usage(cmd, "choose one of --volume NAME, --search TEXT");
  }
  if (hasPath && !hasVolume) {
    return Usage(cmd, "--path needs --volume");
  }
  // Select recognizes a search by its non-empty text, so an empty one would be treated as a lookup
  // of a volume without a name.
  if (hasSearch && sel.Search.empty()) {
    return Usage(cmd, "the search text is empty");
  }
  int code = kExitDone;
  if (!EndOptions(args, cmd, &code)) {
    return code;
  }
  if (args.size() != 1) {
    return Usage(cmd, "expected one CATALOG.tbn");
  }
  // A relative target is made absolute against the current folder: "out" in /data becomes
  // /data/out. Delete has no target and skips this.
  if (kind != TFileOpKind::Delete && (to.empty() || to[0] != '/')) {
    char cwd[4096];
    if (to.empty() || ::getcwd(cwd, sizeof cwd) == nullptr) {
      return Usage(cmd, "--to needs a folder");
    }
    to = std::string(cwd) + "/" + to;
  }
  // A zero byte would end the name early in system calls, which would then use a shorter path than
  // the one given.
  if (to.find('\0') != std::string::npos) {
    return Usage(cmd, "bad folder name");
  }
  o.Interactive = ::isatty(STDIN_FILENO) && !o.Json;
  o.ProgressBar = ::isatty(STDERR_FILENO) && !o.Json;

  const TtbnStorage& store = RunSettings();
  TCatalog catalog;
  catalog.Options = CatalogOptions(store);
  const std::string path = args[0];
  if (!OpenCatalogFile(cmd, path, catalog, &code)) {
    return code;
  }
  TcatFileOp op;
  // Comes before Select and the settings below, as both fill the engine that is cleared here.
  op.Clear();
  if (!Select(cmd, catalog, sel, op, &error, &code)) {
    if (!error.empty()) {
      ReportFailure(cmd, error);
    }
    return code;
  }
  op.EjectWhenDone = eject;
  op.DeleteToRecycleBin = trash;
  op.CopyMoveFolderContent = store.CopyMoveFolderContent;
  op.CopyMoveAssociatesMask = store.CopyMoveAssociatesMask.trimmed().toStdString();
  InstallAnswers(op, o);

  int failed = 0, total = 0, finished = 0;
  // Set in a callback and polled by the waiting loop in DiskWork while the worker thread runs,
  // hence atomic.
  std::atomic<bool> noDisc{false};
  op.OnFileDone = [&](TcatItem* file, const std::string& target, TFileResult r,
                      const std::string& reason) {
    ++total;
    if (r == TFileResult::Failed) {
      ++failed;
    }
    if (o.Json) {
      // Indexed by the value of TFileResult, so the order must match the enum.
      static const char* kNames[] = {"done", "skipped", "failed"};
      std::string line = "{\"path\":" + JsonString(file->FullPath());
      if (!target.empty()) {
        line += ",\"target\":" + JsonString(target);
      }
      line += ",\"result\":" + JsonString(kNames[static_cast<int>(r)]);
      if (r != TFileResult::Done && !reason.empty()) {
        line += ",\"reason\":" + JsonString(reason);
      }
      std::printf("%s}\n", line.c_str());
      // Flushed after each line, so that a program reading the pipe sees the results as they come.
      std::fflush(stdout);
    } else if (r == TFileResult::Failed) {
      std::fprintf(stderr, "%s: %s\n", file->FullPath().c_str(), reason.c_str());
    }
  };
  // The bar's full length is the selected entries plus what the selected folders count inside
  // them: 2 files and 1 folder counting 5 files and 1 folder make 9.
  size_t barMax = op.FilesToDo.size() + op.FoldersToDo.size();
  for (const TcatNode* n : op.FoldersToDo) {
    barMax += n->FileCount() + n->FolderCount();
  }
  if (o.ProgressBar) {
    op.OnProgress = [&](int, TFileOpObject, int phase, const std::string&) {
      // Only phase 1 moves the bar; other reports would count the same object more than once.
      if (phase != 1) {
        return;
      }
      ++finished;
      const size_t width = 40;
      // 3 of 8 fill 40 * 3 / 8 = 15 places. An empty job shows a full bar instead of dividing by
      // zero, and the minimum keeps width - filled from wrapping around when more is reported than
      // was counted.
      const size_t filled = barMax == 0 ? width : std::min(width, width * finished / barMax);
      std::fprintf(stderr, "\r[%s%s] %d/%zu", std::string(filled, '#').c_str(),
                   std::string(width - filled, ' ').c_str(), finished, barMax);
      std::fflush(stderr);
    };
  }
  op.OnNeedDisks = [&](const std::string& drives, const std::string& names) {
    // The lists arrive with line breaks between the entries; copies are changed to commas so that
    // each fits on one line.
    std::string d = drives, n = names;
    for (auto* s : {&d, &n}) {
      for (char& c : *s) {
        if (c == '\n') {
          c = ',';
        }
      }
    }
    if (!o.Interactive) {
      std::fprintf(stderr, "tunebinder-cli %s: not available: %s\n", cmd, n.c_str());
      noDisc = true;  // nobody to insert the disc: end here
      return;
    }
    std::string text = MessageText(87);
    // The first placeholder gets the drives, the next one the names.
    for (const std::string* part : {&d, &n}) {
      if (const size_t at = text.find("%s"); at != std::string::npos) {
        text.replace(at, 2, *part);
      }
    }
    std::fprintf(stderr, "\n%s\n(Ctrl+C to stop)\n", text.c_str());
  };

  TFileOpRunHooks hooks;
  bool cancelled = false;
  // The disk work runs on its own thread while this one watches for Ctrl+C or a missing disc every
  // 20 ms. The cancelled flag makes sure that Cancel is called once, and Join waits for the worker
  // before the engine is used again.
  hooks.DiskWork = [&](TcatFileOp& engine, TFileOpKind k, const std::string& dest) {
    TFileOpThread worker;
    worker.Start(engine, k, dest);
    while (worker.Running()) {
      if ((Interrupted() || noDisc) && !cancelled) {
        cancelled = true;
        engine.Cancel(true);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.Join();
  };
  // 2 stands for --from-disk. Copy and move always pass 0, as they do not read that flag.
  RunFileOperation(catalog, op, to, kind, fromDisk ? 2 : 0, hooks);
  if (o.ProgressBar) {
    std::fprintf(stderr, "\n");
  }
  // Saved even after failures or a cancel, so that the file keeps up with what was already done on
  // disk. A failed save decides the exit code before anything else.
  if (!SaveCatalogFile(cmd, catalog, path)) {
    return kExitFailed;
  }
  if (failed > 0) {
    return kExitFailed;
  }
  // Tested before cancelled, because a missing disc sets that flag too and would otherwise be
  // reported as Ctrl+C. A failed file outranks both.
  if (noDisc) {
    return kExitPartly;
  }
  return cancelled ? kExitCancelled : kExitDone;
}

int RunCopy(const TCliArgs& args) {
  return RunFileOpCommand("copy", args, TFileOpKind::Copy);
}
int RunMove(const TCliArgs& args) {
  return RunFileOpCommand("move", args, TFileOpKind::Move);
}
int RunDelete(const TCliArgs& args) {
  return RunFileOpCommand("delete", args, TFileOpKind::Delete);
}

}  // namespace

constexpr const char* kCopyMoveHelp =
    "Copies or moves the catalogued files of a volume (all of it, or the folder or file at\n"
    "PATH below its root) or those the search finds into DIR, asking for discs that are not\n"
    "in a drive, then brings the catalog up to date and saves it.\n"
    "Existing targets: asked on a terminal, else skipped; --overwrite replaces them,\n"
    "--skip-existing never asks. --eject ejects each disc when its files are done.\n"
    "--json: one line per file with path, target and result (done, skipped, failed + reason).\n"
    "Exit 1 when a file failed, 3 when a volume was not available, 4 on Ctrl+C.";
constexpr const char* kDeleteHelp =
    "Removes the catalogued files and folders of a volume (or PATH below it) or of a search\n"
    "from the catalog; with --from-disk from the disk as well (--trash: into the trash;\n"
    "a volume without a usable trash keeps its files). Emptied folders are removed.\n"
    "--json: one line per file. Exit 1 when a file could not be deleted.";
TB_CLI_COMMAND_HELP("copy",
                    "copy CATALOG.tbn --to DIR (--volume NAME [--path PATH] | --search TEXT) "
                    "[--overwrite|--skip-existing] [--eject] [--json]",
                    kCopyMoveHelp, RunCopy);
TB_CLI_COMMAND_HELP("move",
                    "move CATALOG.tbn --to DIR (--volume NAME [--path PATH] | --search TEXT) "
                    "[--overwrite|--skip-existing] [--eject] [--json]",
                    kCopyMoveHelp, RunMove);
TB_CLI_COMMAND_HELP("delete",
                    "delete CATALOG.tbn (--volume NAME [--path PATH] | --search TEXT) "
                    "[--from-disk [--trash]] [--json]",
                    kDeleteHelp, RunDelete);

}  // namespace tb::cli

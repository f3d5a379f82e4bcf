#pragma once
// tunebinder-cli commands. Each src/cli/cmd_*.cpp registers its commands with
// TB_CLI_COMMAND (or TB_CLI_COMMAND_HELP with a description); main() dispatches on the
// first argument.
//
// The command kit (main.cpp) gives every command the same frame:
// - "tunebinder-cli [--settings FILE] COMMAND ARGS", "--help", "--version", and
//   "COMMAND --help" (generated from the usage line and the description);
// - the settings file, read once and installed for the engines before the command runs
//   (RunSettings()); a folder or a file that is not INI given to --settings is refused;
// - options end at "--" (TakeOption/TakeFlag never look past it; EndOptions removes it and
//   refuses options it does not know);
// - Ctrl+C and SIGTERM set Interrupted(); a command that stops for it returns kExitCancelled;
// - one exit-code rule (TExitCode): a command's other codes are mapped to kExitFailed.
// - opening and saving a catalog with its playlists (OpenCatalogFile, SaveCatalogFile),
//   messages naming the command, the file and the reason; FindVolumeNamed for --volume.
// The first-wave commands (cmd_audio, cmd_browse, cmd_core, cmd_import, cmd_playlists,
// cmd_renamer, cmd_reports, cmd_volumes) use the kit; new files may too.

#include <atomic>
#include <string>
#include <vector>

namespace tb {
class TCatalog;
class TSubCatalog;
class TtbnStorage;
}  // namespace tb

namespace tb::cli {

// Exit codes of every command.
enum TExitCode : int {
  kExitDone = 0,
  kExitFailed = 1,
  kExitUsage = 2,      // bad usage, unknown command, option or name
  kExitPartly = 3,     // done for some of the items only
  kExitCancelled = 4,  // stopped by Ctrl+C or by a "Cancel" answer
};

using TCliArgs = std::vector<std::string>;

struct TCliCommand {
  const char* Name;
  const char* Usage;                 // one line: "dump CATALOG.tbn [--id-mode 0|1|2]"
  int (*Run)(const TCliArgs& args);  // args after the command name; returns a TExitCode
  const char* Help = nullptr;        // what the command does, its options (lines), for --help
};

void RegisterCommand(const TCliCommand& command);
const std::vector<TCliCommand>& Commands();

struct TCliRegistrar {
  explicit TCliRegistrar(const TCliCommand& c) { RegisterCommand(c); }
};

// Small helpers for option parsing: "--name VALUE" pairs and flags, looked for before "--".
// Takes the option's value out of args; false when absent. Sets *error when the value is missing.
bool TakeOption(TCliArgs& args, const std::string& name, std::string* value, std::string* error);
bool TakeFlag(TCliArgs& args, const std::string& name);
// After the known options were taken: refuses any other option before "--" (message, *code =
// kExitUsage) and removes the "--". What is left are the command's operands.
bool EndOptions(TCliArgs& args, const char* command, int* code);

// The global --settings FILE option (given before the command), or empty.
const std::string& SettingsFile();
// The settings of this run (never written back).
const TtbnStorage& RunSettings();

// "tunebinder-cli COMMAND: WHY" on stderr; returns kExitFailed.
int ReportFailure(const char* command, const std::string& why);
// The same and a hint to COMMAND --help; returns kExitUsage.
int ReportUsage(const char* command, const std::string& why);
// "PATH: reason" for an errno value.
std::string FileErrorText(const std::string& path, int err);

// Set by Ctrl+C (SIGINT) and SIGTERM while a command runs.
bool Interrupted();
std::atomic<bool>& InterruptFlag();

// Opens a catalog with its playlists, with catalog.Options as set (give it
// CatalogOptions(RunSettings()) first). A file that cannot be read is reported with its path
// and reason (*code = kExitFailed). mustExist false: a missing file gives an empty catalog
// named `path`.
bool OpenCatalogFile(const char* command, const std::string& path, TCatalog& catalog, int* code,
                     bool mustExist = true);
// The volume of that name (the first, when several have it). None: "no volume named ..."
// reported and *code = kExitUsage, as for every unknown name.
TSubCatalog* FindVolumeNamed(const TCatalog& catalog, const std::string& name, const char* command,
                             int* code);
// Saves the catalog when modified, then its playlists when they changed; a failure is reported
// with the path. True when both are on disk.
bool SaveCatalogFile(const char* command, TCatalog& catalog, const std::string& path);

// Writes a JSON string literal (quotes and escapes) of UTF-8 text.
std::string JsonString(const std::string& utf8);

}  // namespace tb::cli

#define TB_CLI_CONCAT2(a, b) a##b
#define TB_CLI_CONCAT(a, b) TB_CLI_CONCAT2(a, b)
#define TB_CLI_COMMAND(name, usage, fn)                \
  static const ::tb::cli::TCliRegistrar TB_CLI_CONCAT( \
      tb_cli_reg_, __LINE__)(::tb::cli::TCliCommand{name, usage, fn})
#define TB_CLI_COMMAND_HELP(name, usage, help, fn)     \
  static const ::tb::cli::TCliRegistrar TB_CLI_CONCAT( \
      tb_cli_reg_, __LINE__)(::tb::cli::TCliCommand{name, usage, fn, help})

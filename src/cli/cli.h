#pragma once
// tunebinder-cli commands. Each src/cli/cmd_*.cpp registers its commands with
// TB_CLI_COMMAND; main() dispatches on the first argument.

#include <string>
#include <vector>

namespace tb::cli {

using TCliArgs = std::vector<std::string>;

struct TCliCommand {
  const char* Name;
  const char* Usage;                 // one line: "dump CATALOG.tbn [--id-mode 0|1|2]"
  int (*Run)(const TCliArgs& args);  // args after the command name; returns the exit code
};

void RegisterCommand(const TCliCommand& command);
const std::vector<TCliCommand>& Commands();

struct TCliRegistrar {
  explicit TCliRegistrar(const TCliCommand& c) { RegisterCommand(c); }
};

// Small helpers for option parsing: "--name VALUE" pairs and flags.
// Takes the option's value out of args; false when absent. Sets *error when the value is missing.
bool TakeOption(TCliArgs& args, const std::string& name, std::string* value, std::string* error);
bool TakeFlag(TCliArgs& args, const std::string& name);

// The global --settings FILE option (given before the command), or empty.
const std::string& SettingsFile();

// Writes a JSON string literal (quotes and escapes) of UTF-8 text.
std::string JsonString(const std::string& utf8);

}  // namespace tb::cli

#define TB_CLI_CONCAT2(a, b) a##b
#define TB_CLI_CONCAT(a, b) TB_CLI_CONCAT2(a, b)
#define TB_CLI_COMMAND(name, usage, fn)                \
  static const ::tb::cli::TCliRegistrar TB_CLI_CONCAT( \
      tb_cli_reg_, __LINE__)(::tb::cli::TCliCommand{name, usage, fn})

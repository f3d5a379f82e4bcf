/*
 * Starts the command-line program: it reads the options before the command word, finds the command
 * in a shared registry, runs it and reduces its result to one of five exit codes. Commands split
 * their own words with TakeOption and TakeFlag first and EndOptions last, then open, search and
 * save a catalog through the helpers here. The settings path has to be stored before the first
 * RunSettings call, because the storage is built once and kept for the run. A signal only raises a
 * shared flag, and the running work has to look at it.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/stat.h>

#include <QCommandLineParser>
#include <QFile>
#include <QStringList>

#include "cli/cli.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "core/tplayliststore.h"
#include "settings/enginesettings.h"
#include "settings/ttbnstorage.h"

#ifndef TB_VERSION
// Used when the build defines no version.
#define TB_VERSION "0"
#endif

namespace tb::cli {
namespace {

// Built on the first call, so a registration that runs before main, while statics of other files
// are still being set up, finds a live vector.
std::vector<TCliCommand>& Registry() {
  static std::vector<TCliCommand> commands;
  return commands;
}

std::string& SettingsFileStorage() {
  static std::string file;
  return file;
}

// Stays null until RunSettings is first called; main empties it again after the command.
std::unique_ptr<TtbnStorage>& SettingsStorage() {
  static std::unique_ptr<TtbnStorage> settings;
  return settings;
}

std::atomic<bool> g_interrupted{false};

// Only stores to an atomic, as little else is allowed in a signal handler. The handler stays
// installed, so a second Ctrl-C sets the same flag again and does not end the process.
void OnInterrupt(int) {
  g_interrupted.store(true);
}

constexpr char kExitCodesText[] =
    "exit codes: 0 done, 1 failed, 2 usage error or unknown name, 3 partly done, 4 cancelled\n";

void PrintUsage(FILE* out) {
  std::fprintf(out,
               "usage: tunebinder-cli [--settings FILE] COMMAND [ARGS...]\n"
               "       tunebinder-cli COMMAND --help | --help | --version\n\n"
               "options:\n"
               "  --settings FILE  the settings file (default: the user's)\n"
               "  --help           this text; COMMAND --help tells about one command\n"
               "  --version        the program's version\n\ncommands:\n");
  for (const auto& c : Registry()) {
    std::fprintf(out, "  %s\n", c.Usage);
  }
  std::fprintf(out, "\n%s", kExitCodesText);
}

void PrintCommandHelp(const TCliCommand& c) {
  std::printf("usage: tunebinder-cli [--settings FILE] %s\n", c.Usage);
  // The longer help is optional: null and "" both print the usage line only. Ruling out the empty
  // text also keeps the strlen - 1 below from wrapping around.
  if (c.Help != nullptr && *c.Help != '\0') {
    std::printf("\n%s", c.Help);
    if (c.Help[std::strlen(c.Help) - 1] != '\n') {
      std::printf("\n");
    }
  }
  std::printf(
      "\n  --  ends the options: what follows is taken as names, even when it starts with -\n\n%s",
      kExitCodesText);
}

// Exact match, first one wins if a name was registered twice. The pointer goes into the registry's
// vector, so it holds only while nothing more is registered.
const TCliCommand* FindCommand(const std::string& name) {
  for (const auto& c : Registry()) {
    if (name == c.Name) {
      return &c;
    }
  }
  return nullptr;
}

// A settings file given by name must be a readable INI file (or not exist yet). Returns the
// reason it cannot be used, or empty.
std::string SettingsFileProblem(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) {
      return {};  // defaults
    }
    return FileErrorText(path, errno);
  }
  if (S_ISDIR(st.st_mode)) {
    return path + ": is a folder, not a settings file";
  }
  // FIFOs and devices are refused before reading, since the loop below reads to the end and might
  // wait forever or never get there.
  if (!S_ISREG(st.st_mode)) {
    return path + ": is not a regular file";
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) {
    return FileErrorText(path, errno);
  }
  // INI: comments, [groups] and name=value lines; no NUL bytes.
  std::string line;
  bool ok = true;
  int c = 0;
  // Judges one line without its newline. Blank lines, comments, "[group]" and "name=value" pass;
  // "[group" and "=value" do not. A trailing carriage return counts as blank, so files with CRLF
  // line ends pass too.
  auto lineOk = [](const std::string& l) {
    size_t b = l.find_first_not_of(" \t\r");
    if (b == std::string::npos || l[b] == ';' || l[b] == '#') {
      return true;
    }
    if (l[b] == '[') {
      return l.find(']') != std::string::npos;
    }
    return l.find('=') != std::string::npos && l[b] != '=';
  };
  while (ok && (c = std::fgetc(f)) != EOF) {
    if (c == '\0') {
      ok = false;
    } else if (c == '\n') {
      ok = lineOk(line);
      line.clear();
    } else if (line.size() < 1 << 20) {
      // Bytes beyond the first 1,048,576 of a line are dropped, which bounds the memory used; the
      // line is then judged by what was kept.
      line += static_cast<char>(c);
    }
  }
  // Has to be asked before fclose, after which f may not be used. The original errno may be gone
  // by then, so a read error is reported as EIO.
  const bool readError = std::ferror(f) != 0;
  std::fclose(f);
  if (readError) {
    return FileErrorText(path, EIO);
  }
  // A last line without a newline never reached the check in the loop, so it is checked here. An
  // empty rest passes as a blank line.
  if (!ok || !lineOk(line)) {
    return path + ": is not a settings file (INI: [group] and name=value lines)";
  }
  return {};
}

// A command's own code outside the rule: 130 (interrupted) is "cancelled", others "failed".
int RuledExitCode(int code) {
  // Codes 0 to 4 pass unchanged. So 3 stays 3, 130 becomes 4 and 77 becomes 1.
  if (code >= kExitDone && code <= kExitCancelled) {
    return code;
  }
  return code == 130 ? kExitCancelled : kExitFailed;
}

// Index of the first "--", or the size when there is none. For "a -- --new" it is 1, so option
// searches stop there and "--new" remains a plain name.
size_t OptionsEnd(const TCliArgs& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--") {
      return i;
    }
  }
  return args.size();
}

}  // namespace

void RegisterCommand(const TCliCommand& command) {
  Registry().push_back(command);
}
const std::vector<TCliCommand>& Commands() {
  return Registry();
}
const std::string& SettingsFile() {
  return SettingsFileStorage();
}
// Creates the storage on first use and returns the same one afterwards; a settings path stored
// later has no effect. The reference is valid until main drops the storage.
const TtbnStorage& RunSettings() {
  std::unique_ptr<TtbnStorage>& s = SettingsStorage();
  if (!s) {
    TStorageLocation location;
    location.SettingsFile = QString::fromStdString(SettingsFile());
    s = std::make_unique<TtbnStorage>(location);
    // A command only reads the settings, so dropping the storage at the end must not write them
    // back to the user's file.
    s->SaveOnDestroy = false;
  }
  return *s;
}

bool Interrupted() {
  return g_interrupted.load();
}
std::atomic<bool>& InterruptFlag() {
  return g_interrupted;
}

// Returns the exit code so that callers can report and return in one statement.
int ReportFailure(const char* command, const std::string& why) {
  std::fprintf(stderr, "tunebinder-cli %s: %s\n", command, why.c_str());
  return kExitFailed;
}

int ReportUsage(const char* command, const std::string& why) {
  std::fprintf(stderr, "tunebinder-cli %s: %s (see tunebinder-cli %s --help)\n", command,
               why.c_str(), command);
  return kExitUsage;
}

// The caller passes errno as it was right after the failed call, because later library calls may
// change it.
std::string FileErrorText(const std::string& path, int err) {
  return path + ": " + std::strerror(err);
}

// Takes the first "NAME VALUE" or "NAME=VALUE" before "--" and erases it from args. False with an
// empty error means the option is absent; false with a text means its value is missing. A second
// occurrence stays in args, where EndOptions reports it as unknown.
bool TakeOption(TCliArgs& args, const std::string& name, std::string* value, std::string* error) {
  const size_t end = OptionsEnd(args);
  for (size_t i = 0; i < end; ++i) {
    if (args[i] == name) {
      // The value must also lie before "--", so "--name --" is an error. Another word with a dash
      // is accepted as a value.
      if (i + 1 >= end) {
        *error = "option " + name + " needs a value";
        args.erase(args.begin() + static_cast<long>(i));
        return false;
      }
      *value = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      return true;
    }
    // The "=" belongs to the prefix, so "--name" does not match "--named=x". "--name=" succeeds
    // with an empty value.
    if (args[i].rfind(name + "=", 0) == 0) {
      *value = args[i].substr(name.size() + 1);
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

bool TakeFlag(TCliArgs& args, const std::string& name) {
  const size_t end = OptionsEnd(args);
  for (size_t i = 0; i < end; ++i) {
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

// Has to run after the command has taken its options, because it treats what is left with a dash
// as unknown. It must run only once: the "--" is erased at the end, and a second call would reject
// the names it protected.
bool EndOptions(TCliArgs& args, const char* command, int* code) {
  const size_t end = OptionsEnd(args);
  for (size_t i = 0; i < end; ++i) {
    // A single "-" is accepted as an ordinary argument.
    if (args[i].size() > 1 && args[i][0] == '-') {
      *code = ReportUsage(command, "unknown option " + args[i]);
      return false;
    }
  }
  // Only the marker goes: "a -- -b" becomes "a -b".
  if (end < args.size()) {
    args.erase(args.begin() + static_cast<long>(end));
  }
  return true;
}

bool OpenCatalogFile(const char* command, const std::string& path, TCatalog& catalog, int* code,
                     bool mustExist) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT && !mustExist) {
      // A missing file is no error here: the catalog starts empty and carries the path as its
      // name, but nothing is written to disk yet.
      catalog.Clear();
      catalog.FileName = path;
      return true;
    }
    *code = ReportFailure(command, FileErrorText(path, errno));
    return false;
  }
  if (S_ISDIR(st.st_mode)) {
    *code = ReportFailure(command, path + ": is a folder, not a catalog");
    return false;
  }
  TCatalogFileResult r = OpenCatalog(catalog, path);
  // This status is reported here, while a refusal has already been shown and only sets the code.
  // Any other status counts as opened.
  if (r.Status == TCatalogFileStatus::CannotOpen) {
    *code = ReportFailure(command, path + ": " + r.Message);
    return false;
  }
  if (r.Status == TCatalogFileStatus::Refused) {
    *code = kExitFailed;  // the message went through the prompter
    return false;
  }
  return true;
}

// Names are compared exactly, including case, and with duplicates the first in catalog order is
// returned. The catalog keeps ownership. An unknown name is reported as a usage error, which gives
// exit code 2.
TSubCatalog* FindVolumeNamed(const TCatalog& catalog, const std::string& name, const char* command,
                             int* code) {
  for (const auto& v : catalog.Volumes) {
    if (v->Name == name) {
      return v.get();
    }
  }
  *code = ReportUsage(command, "no volume named '" + name + "'");
  return nullptr;
}

bool SaveCatalogFile(const char* command, TCatalog& catalog, const std::string& path) {
  // An unchanged catalog is skipped, so a run that did nothing does not touch the file or create a
  // missing one.
  if (catalog.Modified) {
    TCatalogFileResult r = SaveCatalog(catalog, path);
    if (!r.Ok()) {
      ReportFailure(command, path + ": the catalog could not be saved" +
                                 (r.Message.empty() ? std::string() : ": " + r.Message));
      return false;
    }
  }
  // Asked even when the catalog itself is unchanged. It comes second, so a failed catalog save
  // leaves the playlists unwritten.
  if (!SavePlaylistsIfNeeded(catalog)) {
    ReportFailure(command, path + ": the catalog's playlists could not be saved");
    return false;
  }
  return true;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  // The high bits of the lead byte give the length: 0xC3 >> 5 is 6, so two bytes. A continuation
  // byte (0x80 to 0xBF) in the lead position gives 0.
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  // A sequence cut off by the end of the string is invalid; this check also keeps the reads below
  // in range.
  if (n == 0 || i + n > s.size()) {
    return 0;
  }
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      return 0;
    }
  }
  // Lead bytes 0xC0 and 0xC1 could only encode values below 0x80, which need a single byte.
  if (n == 2 && c < 0xC2) {
    return 0;  // overlong
  }
  if (n == 3) {
    // Joins 4, 6 and 6 payload bits: E2 82 AC gives 0x20AC. Values below 0x800 would fit in two
    // bytes, and 0xD800 to 0xDFFF are surrogates, which UTF-8 does not allow.
    unsigned cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return 0;
    }
  }
  if (n == 4) {
    unsigned cp = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                  (b(i + 3) & 0x3F);
    // Below 0x10000 a shorter form exists, and Unicode ends at 0x10FFFF.
    if (cp < 0x10000 || cp > 0x10FFFF) {
      return 0;
    }
  }
  return n;
}

}  // namespace

// JSON is UTF-8: bytes that are not (file names need not be) become U+FFFD.
std::string JsonString(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t n = Utf8SequenceLength(s, i);
    // Only one byte is skipped, so decoding picks up again at the next possible start. A string
    // ending in the cut-off pair E2 82 gives two replacement characters.
    if (n == 0) {
      out += "\\ufffd";
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(s, i, n);
      i += n;
      continue;
    }
    ++i;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace tb::cli

int main(int argc, char** argv) {
  using namespace tb::cli;
  TCliArgs all(argv + 1, argv + argc);
  // The program's own options come before the command; the rest is the command's.
  QStringList words{QStringLiteral("tunebinder-cli")};
  for (const std::string& a : all) {
    words << QString::fromLocal8Bit(a.c_str());
  }
  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  // Parsing stops at the first word that is no option, so "add --name x" leaves --name to the
  // command.
  parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
  const QCommandLineOption settingsOption(QStringLiteral("settings"), QString(),
                                          QStringLiteral("FILE"));
  const QCommandLineOption helpOption(QStringList{QStringLiteral("help"), QStringLiteral("h")});
  const QCommandLineOption versionOption(QStringLiteral("version"));
  parser.addOptions({settingsOption, helpOption, versionOption});
  if (!parser.parse(words)) {
    std::fprintf(stderr, "tunebinder-cli: %s\n", parser.errorText().toLocal8Bit().constData());
    PrintUsage(stderr);
    return kExitUsage;
  }
  // The command's words, as given (bytes kept).
  const qsizetype operands = parser.positionalArguments().size();
  // The operands are the tail of the command line, so their count finds them in the raw words.
  // With "--settings f add /x" the last two of four are kept. The Qt strings are not used because
  // file names need not survive the conversion.
  TCliArgs args(all.end() - operands, all.end());
  if (parser.isSet(versionOption)) {
    std::printf("tunebinder-cli %s\n", TB_VERSION);
    return kExitDone;
  }
  if (parser.isSet(helpOption) || (!args.empty() && args[0] == "help" && args.size() == 1)) {
    PrintUsage(stdout);
    return kExitDone;
  }
  if (args.empty()) {
    PrintUsage(stderr);
    return kExitUsage;
  }
  if (args[0] == "help") {
    // args[1] exists, because "help" on its own was answered above.
    const TCliCommand* c = FindCommand(args[1]);
    if (c == nullptr) {
      std::fprintf(stderr, "tunebinder-cli: unknown command '%s'\n", args[1].c_str());
      return kExitUsage;
    }
    PrintCommandHelp(*c);
    return kExitDone;
  }
  if (parser.isSet(settingsOption)) {
    // Stored before anything calls RunSettings, which reads this path only once.
    SettingsFileStorage() = parser.value(settingsOption).toLocal8Bit().toStdString();
    if (SettingsFileStorage().empty()) {
      std::fprintf(stderr, "tunebinder-cli: --settings needs a file name\n");
      return kExitUsage;
    }
    if (std::string why = SettingsFileProblem(SettingsFile()); !why.empty()) {
      std::fprintf(stderr, "tunebinder-cli: --settings %s\n", why.c_str());
      return kExitUsage;
    }
  }
  const std::string name = args[0];
  args.erase(args.begin());
  const TCliCommand* command = FindCommand(name);
  if (command == nullptr) {
    std::fprintf(stderr, "tunebinder-cli: unknown command '%s'\n", name.c_str());
    PrintUsage(stderr);
    return kExitUsage;
  }
  // Help is answered here for all commands, before settings are loaded. The search stops at "--",
  // so a volume named "--help" can still be given after it.
  for (size_t i = 0; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--help" || args[i] == "-h") {
      PrintCommandHelp(*command);
      return kExitDone;
    }
  }
  // The engines run with the same settings as in the window.
  tb::InstallEngineSettings(RunSettings());
  // The flags stay zero, so without SA_RESTART a blocking system call can return early with EINTR
  // and the work gets a chance to see the flag.
  struct sigaction sa {};
  sa.sa_handler = OnInterrupt;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGINT, &sa, nullptr);
  ::sigaction(SIGTERM, &sa, nullptr);
  const int code = RuledExitCode(command->Run(args));
  // Dropped here, not during static destruction after main, when other statics it depends on might
  // be gone already.
  SettingsStorage().reset();
  return code;
}

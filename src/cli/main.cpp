#include <cstdio>
#include <cstring>
#include <string>

#include "cli/cli.h"
#include "settings/enginesettings.h"
#include "settings/ttbnstorage.h"

namespace tb::cli {
namespace {

std::vector<TCliCommand>& Registry() {
  static std::vector<TCliCommand> commands;
  return commands;
}

std::string& SettingsFileStorage() {
  static std::string file;
  return file;
}

void PrintUsage(FILE* out) {
  std::fprintf(out, "usage: tunebinder-cli [--settings FILE] COMMAND [ARGS...]\n\ncommands:\n");
  for (const auto& c : Registry()) {
    std::fprintf(out, "  %s\n", c.Usage);
  }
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

bool TakeOption(TCliArgs& args, const std::string& name, std::string* value, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      if (i + 1 >= args.size()) {
        *error = "option " + name + " needs a value";
        args.erase(args.begin() + static_cast<long>(i));
        return false;
      }
      *value = args[i + 1];
      args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
      return true;
    }
    if (args[i].rfind(name + "=", 0) == 0) {
      *value = args[i].substr(name.size() + 1);
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

bool TakeFlag(TCliArgs& args, const std::string& name) {
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == name) {
      args.erase(args.begin() + static_cast<long>(i));
      return true;
    }
  }
  return false;
}

namespace {

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t Utf8SequenceLength(const std::string& s, size_t i) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = b(i);
  size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (n == 0 || i + n > s.size()) {
    return 0;
  }
  for (size_t k = 1; k < n; ++k) {
    if ((b(i + k) & 0xC0) != 0x80) {
      return 0;
    }
  }
  if (n == 2 && c < 0xC2) {
    return 0;  // overlong
  }
  if (n == 3) {
    unsigned cp = ((c & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
    if (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF)) {
      return 0;
    }
  }
  if (n == 4) {
    unsigned cp = ((c & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) |
                  (b(i + 3) & 0x3F);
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
  TCliArgs args(argv + 1, argv + argc);
  std::string error;
  if (!args.empty() && (args[0] == "--settings" || args[0].rfind("--settings=", 0) == 0)) {
    std::string value;
    if (!TakeOption(args, "--settings", &value, &error)) {
      std::fprintf(stderr, "tunebinder-cli: %s\n", error.c_str());
      return 2;
    }
    SettingsFileStorage() = value;
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
    PrintUsage(args.empty() ? stderr : stdout);
    return args.empty() ? 2 : 0;
  }
  const std::string name = args[0];
  args.erase(args.begin());
  for (const auto& c : Commands()) {
    if (name == c.Name) {
      // The engines run with the same settings as in the window.
      tb::TtbnStorage settings(tb::TStorageLocation{QString::fromStdString(SettingsFile())});
      settings.SaveOnDestroy = false;
      tb::InstallEngineSettings(settings);
      return c.Run(args);
    }
  }
  std::fprintf(stderr, "tunebinder-cli: unknown command '%s'\n", name.c_str());
  PrintUsage(stderr);
  return 2;
}

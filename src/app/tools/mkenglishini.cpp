// Writes the translators' template english.ini from the built-in texts table.
// Usage: tb_mkenglishini OUTPUT.ini

#include <cstdio>
#include <filesystem>
#include <string>

#include "app/tools/languagetemplate.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.ini\n", argv[0]);
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  std::error_code ec;
  if (out.has_parent_path()) {
    std::filesystem::create_directories(out.parent_path(), ec);
  }
  std::string error;
  if (!tb::WriteFileAtomically(out.string(), tb::LanguageTemplate(tb::AllBuiltinTexts()), &error)) {
    std::fprintf(stderr, "tb_mkenglishini: %s\n", error.c_str());
    return 1;
  }
  return 0;
}

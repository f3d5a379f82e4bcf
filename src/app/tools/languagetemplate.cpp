/*
 * Builds the template text from the built-in texts, and separately replaces a file with given
 * content. The template goes section by section, grouping texts by number before writing them, and
 * EncodeValue keeps each text on one line.
 */
#include "app/tools/languagetemplate.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>
#include <vector>

#include "platform/posixio.h"

namespace tb {
namespace {

std::string EncodeValue(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  // The size test keeps a lone quote character from counting as an enclosed value. A text already
  // in quotes gets a second pair, since reading strips one.
  const bool quote = !out.empty() && (blank(out.front()) || blank(out.back()) ||
                                      ((out.front() == '"' || out.front() == '\'') &&
                                       out.size() >= 2 && out.back() == out.front()));
  return quote ? "\"" + out + "\"" : out;
}

}  // namespace

std::string LanguageTemplate(std::span<const TBuiltinText> texts) {
  static constexpr std::pair<TextSection, const char*> kSections[] = {
      {TextSection::Dialogs, "Dialogs"},
      {TextSection::Strings, "Strings"},
      {TextSection::Messages, "Messages"}};
  std::string out =
      "; Tunebinder language file: the built-in English texts.\n"
      "; Copy it to <language>.ini, translate the values and keep the numbers.\n"
      "; \\n is a line break; an entry starting with ~New~ is shown without that mark.\n";
  for (const auto& [section, name] : kSections) {
    // A new map per section keeps equal numbers of different sections apart, and its order gives
    // the ascending output. Each list keeps table order without repeats, so the first text becomes
    // the value and the others become comments.
    std::map<int, std::vector<std::string_view>> byNumber;
    for (const auto& t : texts) {
      if (t.Section == section) {
        auto& list = byNumber[t.Number];
        if (std::find(list.begin(), list.end(), std::string_view(t.Text)) == list.end()) {
          list.emplace_back(t.Text);
        }
      }
    }
    out += "\n[";
    out += name;
    out += "]\n";
    for (const auto& [number, list] : byNumber) {
      for (size_t i = 1; i < list.size(); ++i) {
        out += "; " + std::to_string(number) + " also: " + EncodeValue(list[i]) + "\n";
      }
      out += std::to_string(number) + "=" + EncodeValue(list.front()) + "\n";
    }
  }
  return out;
}

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string* error) {
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = temp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = WriteAll(fd, content.data(), content.size());
  // Synced before the rename, so the final name does not point to data still unwritten.
  ok = ok && ::fsync(fd) == 0;
  const int savedErrno = errno;
  // The close comes first in the expression so that it also runs after a failed write.
  ok = (::close(fd) == 0) && ok;
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
  }
  if (!ok) {
    *error = path + ": " + std::strerror(errno != 0 ? errno : savedErrno);
    ::unlink(temp.c_str());
  }
  return ok;
}

}  // namespace tb

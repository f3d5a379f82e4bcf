/*
 * Puts accepted texts at the front of a list and converts that list to one string and back;
 * pushing and splitting cap it at kHistoryLength, joining does not.
 */
#include "browse/texthistory.h"

#include <algorithm>

namespace tb::browse {

bool PushHistory(std::vector<std::string>& history, std::string_view text) {
  if (text.find_first_not_of(" \t") == std::string_view::npos) {
    return false;
  }
  history.insert(history.begin(), std::string(text));
  const size_t end = std::min(history.size(), kHistoryLength + 1);
  // The search starts behind the new entry, which would otherwise match itself. A full list holds
  // ten entries here, and the bound still reaches the old ninth.
  auto older = std::find(history.begin() + 1, history.begin() + static_cast<long>(end), text);
  if (older != history.begin() + static_cast<long>(end)) {
    history.erase(older);
  }
  if (history.size() > kHistoryLength) {
    history.resize(kHistoryLength);
  }
  return true;
}

std::string JoinHistory(const std::vector<std::string>& history) {
  std::string out;
  for (size_t i = 0; i < history.size(); ++i) {
    if (i > 0) {
      out += "\r\n";
    }
    out += history[i];
  }
  return out;
}

std::vector<std::string> SplitHistory(std::string_view stored) {
  std::vector<std::string> out;
  while (!stored.empty() && out.size() < kHistoryLength) {
    size_t end = stored.find('\n');
    std::string_view line = stored.substr(0, end);
    if (!line.empty() && line.back() == '\r') {
      line.remove_suffix(1);
    }
    if (!line.empty()) {
      out.emplace_back(line);
    }
    // A last line without a line feed uses up the rest and ends the loop.
    stored.remove_prefix(end == std::string_view::npos ? stored.size() : end + 1);
  }
  return out;
}

}  // namespace tb::browse

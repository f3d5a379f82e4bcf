#pragma once
// The nine-entry histories of the search box and the filter box, and their stored form
// (entries joined with CR LF).

#include <string>
#include <string_view>
#include <vector>

namespace tb::browse {

inline constexpr size_t kHistoryLength = 9;

// Puts text at the top: an equal older entry (exact comparison) moves up instead of being
// repeated, and the list never holds more than nine entries. A text that is empty or only
// blanks changes nothing; returns whether the history changed.
bool PushHistory(std::vector<std::string>& history, std::string_view text);

std::string JoinHistory(const std::vector<std::string>& history);
// Reads the stored form; keeps at most nine entries.
std::vector<std::string> SplitHistory(std::string_view stored);

}  // namespace tb::browse

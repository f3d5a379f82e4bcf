#pragma once
// The genre table: 148 names, index 0-79 the ID3v1 list and 80-147 the Winamp extensions.
// Index 255 (and any byte 148-254 read from a file) means no genre.

#include <array>
#include <cstdint>
#include <string_view>

namespace tb {

inline constexpr size_t kGenreCount = 148;

extern const std::array<std::string_view, kGenreCount> kGenreNames;

// The first index whose name equals `name` exactly (case matters), else 255.
uint8_t GenreIndexOf(std::string_view name);

// The table name of index, or empty for 148 and above.
std::string_view GenreNameOf(unsigned index);

}  // namespace tb

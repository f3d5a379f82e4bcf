#pragma once
// The ID3v1 tag: the fixed 128-byte block at the end of a file, with the ID3v1.1 track.
// Texts are UTF-8 here and stored in the file in ISO-8859-1 (or the chosen legacy code page).

#include <cstdint>
#include <string>
#include <string_view>

#include "audio/bytesource.h"

namespace tb::audio {

class TID3v1Parser {
 public:
  std::string Title;
  std::string Artist;
  std::string Album;
  std::string Year;
  uint8_t Genre = 255;
  std::string Comment;
  uint16_t Track = 0;  // 0xFFFF: no track number; 0: not set
  // Code page of the tag's bytes.
  std::string CodePage = "ISO-8859-1";

  // Keep the first 30 (year: 4) characters, then drop trailing characters <= 32.
  void SetTitle(std::string_view s);
  void SetArtist(std::string_view s);
  void SetAlbum(std::string_view s);
  void SetYear(std::string_view s);
  void SetComment(std::string_view s);

  bool HasContent() const;
  bool ReadFromFile(const std::string& path);
  bool Read(TByteSource& source);
  // Parses the 128 bytes of a block that begins with "TAG".
  void Parse(TBytes block);
  // The 128 bytes the object writes.
  std::string Render() const;
  bool WriteToFile(const std::string& path) const;
  bool RemoveFromFile(const std::string& path) const;
};

}  // namespace tb::audio

#pragma once
// The ID3v2 tag at the start of a file, versions 2.2, 2.3 and 2.4: the header, every frame
// in file order (known or not), the texts the catalog uses, and writing the managed frames
// back while every other frame stays byte for byte as it was.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "audio/bytesource.h"
#include "audio/fileedit.h"

namespace tb::audio {

// Facts of the tag header.
struct TID3v2TagInfo {
  uint8_t Version = 0;
  int64_t TagLength = 0;  // header + declared size (+ footer)
  bool Unsynchronised = false;
  bool HasExtendedHeader = false;
  int32_t ExtendedHeaderLength = 0;  // including its size field
  std::string ExtendedHeader;        // kept, never interpreted
  int64_t FramesLength = 0;
  int64_t PaddingLength = 0;
  bool HasFooter = false;
};

// One frame as read.
struct TID3v2Frame {
  std::string ID;
  int32_t Size = 0;  // declared size, extra bytes included
  uint16_t Flags = 0;
  uint8_t Encoding = 0;
  uint8_t Kind = 17;  // 1..16 supported, 17 any other
  bool TagAlterPreservation = false;
  bool FileAlterPreservation = false;
  bool ReadOnly = false;
  bool Compressed = false;
  bool Encrypted = false;
  bool Grouped = false;
  bool HasDataLength = false;
  bool Unsynchronised = false;
  uint8_t GroupId = 0;
  int32_t ExtraSize = 0;
  std::string Extra;
  std::string Content;  // as stored (still compressed, encrypted or unsynchronised)
};

struct TSupportedFrame {
  bool Present = false;
  int32_t Index = -1;
  std::string Text;
};

enum TFrameKind : uint8_t {
  kKindTitle = 1,
  kKindArtist,
  kKindAlbum,
  kKindTrack,
  kKindYear,
  kKindGenre,
  kKindComment,
  kKindComposer,
  kKindEncodedBy,
  kKindCopyright,
  kKindURL,
  kKindOriginalYear,
  kKindOriginalArtist,
  kKindContentGroup,
  kKindOriginalAlbum,
  kKindMusicCdId,
  kKindOther
};

// The ID of a kind (1..16) in a version (2, 3, 4).
std::string_view FrameID(int kind, int version);

// Tag length from the first 10 bytes: header + declared size (+ footer) when they form an
// accepted header, 0 when not, -1 when fewer than 10 bytes can be read.
int64_t ID3v2TagLength(TByteSource& source);
// The same for a file; -1 also when it cannot be opened.
int64_t GetTagSize(const std::string& path);
// Header test of 10 bytes; fills version, length, flags.
bool ParseID3v2Header(TBytes header, TID3v2TagInfo& info);

// Removes the unsynchronisation: every 0x00 directly after a 0xFF is dropped.
std::string RemoveUnsync(std::string_view bytes);

class TID3v2Tag {
 public:
  TID3v2TagInfo Info;
  std::vector<std::unique_ptr<TID3v2Frame>> Frames;  // positions may be empty (nullptr)
  std::array<TSupportedFrame, 17> Supported;         // index = kind; 0 unused
  bool Present = false;
  bool IsRiff = false;
  // Field texts (UTF-8).
  std::string Title, Artist, Album, Year, GenreText, Comment, Composer, EncodedBy, Copyright, URL;
  uint16_t Track = 0xFFFF;
  uint8_t Genre = 255;
  // Code page of texts stored with encoding 0 (ISO-8859-1 by the standard).
  std::string CodePage = "ISO-8859-1";
  // Internal reason of the last failed read ("Unexpected End of Tag", ...); never shown.
  std::string Error;

  // Reads the header at offset 0; false only when 10 bytes cannot be read.
  bool ReadHeader(TByteSource& source);
  bool ReadFrames(const std::string& path);
  // allContent false: frames the catalog does not use are listed without their content
  // (and encoding), which is skipped unread (for scanning).
  bool ReadFrames(TByteSource& source, bool allContent = true);
  bool ReadFromFile(const std::string& path);
  bool Read(TByteSource& source);

  void SetTitle(std::string_view s);
  void SetArtist(std::string_view s);
  void SetAlbum(std::string_view s);
  void SetGenreText(std::string_view s);
  void SetComment(std::string_view s);
  void SetYear(std::string_view s);

  // What a write does to the file, decided before any byte is written.
  enum class TWritePlan {
    Failed,   // the old tag cannot be read, or the new one not built (the object is cleared)
    Riff,     // a RIFF file: left untouched
    Remove,   // no frame is left: the old tag of *oldLength bytes goes (none: nothing to do)
    InPlace,  // the new tag has the old tag's length
    Rewrite,  // the new tag is longer: the file is rewritten
  };
  // Reads the source's current tag, rebuilds the managed frames from the fields and renders
  // the new tag into `tag`; *oldLength is the old tag's length (0 without one).
  TWritePlan PlanWrite(TByteSource& source, std::string& tag, int64_t& oldLength);
  // tail: the end of the file to replace as well when the file must be rewritten; then
  // *tailWritten is set.
  bool WriteToFile(const std::string& path, const TFileTail* tail = nullptr,
                   bool* tailWritten = nullptr);
  bool RemoveFromFile(const std::string& path);
  // The tag bytes the writer produces for the current frame list (after the managed frames
  // were rebuilt), sized for an old tag of oldLength bytes. Empty when no frame is left.
  std::string Render(int64_t oldLength);
  // Rebuilds the frames of kinds 1 to 7 from the fields (writer step; exposed for tests).
  bool RebuildManagedFrames();

 private:
  void ClearTagData();
  void DecodeSupported();
  void NoteSupported(const TID3v2Frame& frame, int32_t index, int& commentRank);
  void ParseParenthesisedGenre(std::string& text);
  int64_t m_physicalLength = 0;  // the old tag's length, also when it held no frame
};

}  // namespace tb::audio

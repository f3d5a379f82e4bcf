/*
 * Reads, builds and removes the 128-byte tag that occupies the last 128 bytes of a file. Read
 * hands that block to Parse when it begins with "TAG", and Parse overwrites the fields; writing
 * goes the other way, from the fields through Render into one block. WriteToFile and
 * RemoveFromFile first look for an old tag at the end, because that decides whether the file is
 * overwritten there, grows or is cut. WriteToFile on an object without content removes the old
 * tag.
 */
#include "audio/tid3v1parser.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "audio/fileedit.h"
#include "audio/tagtext.h"

namespace tb::audio {

namespace {

constexpr size_t kTagSize = 128;

std::string Cut(std::string_view s, size_t chars) {
  return std::string(TrimRight(FirstChars(s, chars)));
}

// A field of the block: up to its first NUL (the rest is left-over bytes of older texts),
// trailing characters <= 32 removed.
std::string Field(TBytes block, size_t at, size_t len, std::string_view codePage) {
  std::string_view raw = AsChars(block.subspan(at, len));
  raw = raw.substr(0, raw.find('\0'));
  return DecodeCodePage(TrimRight(raw), codePage);
}

bool HasTagAtEnd(int fd, off_t size) {
  if (size < static_cast<off_t>(kTagSize)) {
    return false;
  }
  char head[3];
  return ::pread(fd, head, 3, size - static_cast<off_t>(kTagSize)) == 3 &&
         std::memcmp(head, "TAG", 3) == 0;
}

}  // namespace

void TID3v1Parser::SetTitle(std::string_view s) {
  Title = Cut(s, 30);
}
void TID3v1Parser::SetArtist(std::string_view s) {
  Artist = Cut(s, 30);
}
void TID3v1Parser::SetAlbum(std::string_view s) {
  Album = Cut(s, 30);
}
void TID3v1Parser::SetYear(std::string_view s) {
  Year = Cut(s, 4);
}
void TID3v1Parser::SetComment(std::string_view s) {
  Comment = Cut(s, 30);
}

bool TID3v1Parser::HasContent() const {
  return !Title.empty() || !Artist.empty() || !Album.empty() || !Year.empty() || !Comment.empty() ||
         Genre <= 147 || Track > 0;
}

bool TID3v1Parser::ReadFromFile(const std::string& path) {
  TFileSource source;
  return source.Open(path) && Read(source);
}

bool TID3v1Parser::Read(TByteSource& source) {
  if (source.Size() < kTagSize) {
    return false;
  }
  TBytes block = source.Read(source.Size() - kTagSize, kTagSize);
  if (block.size() != kTagSize) {
    return false;
  }
  if (std::memcmp(block.data(), "TAG", 3) == 0) {
    Parse(block);
  }
  // True means the end of the file was read, not that a tag was found; without "TAG" the fields
  // keep their former values.
  return true;
}

void TID3v1Parser::Parse(TBytes block) {
  Title = Field(block, 3, 30, CodePage);
  Artist = Field(block, 33, 30, CodePage);
  Album = Field(block, 63, 30, CodePage);
  Year = Field(block, 93, 4, CodePage);
  Comment = Field(block, 97, 30, CodePage);
  Genre = block[127];
  Track = 0xFFFF;
  // A zero at byte 125 followed by a non-zero byte marks the ID3v1.1 form: byte 126 is the track
  // and the comment shrinks to 28 bytes.
  if (block[125] == 0 && block[126] != 0) {
    Track = block[126];
    Comment = Field(block, 97, 28, CodePage);
  }
  // Genre numbers past 147 collapse to 255, the value for no genre, so HasContent does not count
  // them.
  if (Genre > 147) {
    Genre = 255;
  }
}

std::string TID3v1Parser::Render() const {
  std::string block(kTagSize, '\0');
  block.replace(0, 3, "TAG");
  auto put = [&](const std::string& text, size_t at, size_t len) {
    std::string bytes = EncodeCodePage(text, CodePage);
    // The cut is made in encoded bytes, since a code page may need more than one byte for a
    // character; replacing equal counts keeps the block at 128 bytes.
    block.replace(at, std::min(bytes.size(), len), bytes, 0, std::min(bytes.size(), len));
  };
  put(Title, 3, 30);
  put(Artist, 33, 30);
  put(Album, 63, 30);
  put(Year, 93, 4);
  put(Comment, 97, 30);
  // Goes after the comment because it overwrites the comment's last two bytes, 125 and 126.
  if (Track != 0xFFFF && Track <= 255) {
    block[125] = 0;
    block[126] = static_cast<char>(Track);
  }
  block[127] = static_cast<char>(Genre);
  return block;
}

bool TID3v1Parser::WriteToFile(const std::string& path) const {
  TWriteAccess access(path);
  if (!access.Ok()) {
    return false;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  off_t size = st.st_size;
  bool hadTag = ok && HasTagAtEnd(fd, size);
  if (ok && HasContent()) {
    // One 128-byte write over the old tag, or appended: never a moment without both.
    std::string block = Render();
    off_t at = hadTag ? size - static_cast<off_t>(kTagSize) : size;
    ok = ::pwrite(fd, block.data(), kTagSize, at) == static_cast<ssize_t>(kTagSize);
    if (!ok && !hadTag) {
      ::ftruncate(fd, size);  // no piece of a tag left behind the audio (a full disk)
    }
  } else if (ok && hadTag) {
    ok = ::ftruncate(fd, size - static_cast<off_t>(kTagSize)) == 0;
  }
  // No sync: 128 bytes in place (or appended), which a sync would not make any safer.
  return ::close(fd) == 0 && ok;
}

bool TID3v1Parser::RemoveFromFile(const std::string& path) const {
  TWriteAccess access(path);
  if (!access.Ok()) {
    return false;
  }
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0;
  if (ok && HasTagAtEnd(fd, st.st_size)) {
    ok = ::ftruncate(fd, st.st_size - static_cast<off_t>(kTagSize)) == 0;
  }
  // close runs whatever ok holds, so the descriptor is released after a failure too, and its own
  // error counts.
  return ::close(fd) == 0 && ok;
}

}  // namespace tb::audio

/*
 * Builds small MPEG audio streams and ID3 tags byte by byte, so that tests can feed parsers exact
 * input without stored files. The frame builders start from a header made by FrameHeader, and the
 * VBR variants overwrite part of one silent frame. ID3v2 wraps a body that can be joined from
 * Frame results. TTempDir holds files written for a test and deletes them with itself.
 */
#include <fstream>
#include <iterator>
#include <random>

#include "audio/mpegaudio.h"
#include "audiotest.h"

namespace tb::audio::test {

// Arguments are the raw bit codes of the header and are not masked, so too large a value spills
// into neighbouring fields. Version 3 and layer 1 (MPEG-1 Layer III) give 0xFB as second byte; its
// lowest bit means no CRC follows.
std::string FrameHeader(int version, int layer, int bitrateIndex, int rateIndex, bool padding,
                        int mode) {
  std::string h(4, '\0');
  h[0] = static_cast<char>(0xFF);
  h[1] = static_cast<char>(0xE0 | version << 3 | layer << 1 | 1);
  h[2] = static_cast<char>(bitrateIndex << 4 | rateIndex << 2 | (padding ? 2 : 0));
  h[3] = static_cast<char>(mode << 6);
  return h;
}

std::string Frames(const std::string& header, int count) {
  uint32_t len = FrameLength(reinterpret_cast<const uint8_t*>(header.data()));
  // The header must yield a length of at least 4, since the unsigned subtraction would wrap.
  std::string frame = header + std::string(len - 4, '\0');
  std::string out;
  for (int i = 0; i < count; ++i) {
    out += frame;
  }
  return out;
}

namespace {
void PutBE(std::string& s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    s[at + i] = static_cast<char>(v >> (24 - 8 * i));
  }
}
}  // namespace

// The offset counts from the frame's first byte, header included, and the frame needs 16 bytes
// from there. Flags 3 announces the frame and byte counts, in that order.
std::string XingFrame(const std::string& header, size_t offset, uint32_t frames, uint32_t bytes) {
  std::string f = Frames(header, 1);
  f.replace(offset, 4, "Xing");
  PutBE(f, offset + 4, 3);
  PutBE(f, offset + 8, frames);
  PutBE(f, offset + 12, bytes);
  return f;
}

std::string VbriFrame(const std::string& header, size_t offset, uint32_t frames, uint32_t bytes) {
  std::string f = Frames(header, 1);
  f.replace(offset, 4, "VBRI");
  // VBRI stores the byte count before the frame count, the reverse of Xing.
  PutBE(f, offset + 10, bytes);
  PutBE(f, offset + 14, frames);
  return f;
}

// Seven bits per byte with the top bit clear: 257 becomes 00 00 02 01. Bits above the 28th are
// lost.
std::string Syncsafe(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) {
    s[i] = static_cast<char>((v >> (21 - 7 * i)) & 0x7F);
  }
  return s;
}

std::string ID3v2(int version, uint8_t flags, const std::string& body, size_t padding) {
  std::string h = "ID3";
  h += static_cast<char>(version);
  h += '\0';
  h += static_cast<char>(flags);
  // The size covers body and padding but not the 10-byte header.
  h += Syncsafe(static_cast<uint32_t>(body.size() + padding));
  return h + body + std::string(padding, '\0');
}

std::string Frame(int version, std::string_view id, const std::string& content, uint16_t flags) {
  std::string f(id);
  uint32_t n = static_cast<uint32_t>(content.size());
  // Version 2 frames have a three-byte size and no flags, so the flags argument is ignored.
  if (version == 2) {
    f += static_cast<char>(n >> 16);
    f += static_cast<char>(n >> 8);
    f += static_cast<char>(n);
    return f + content;
  }
  // Only version 4 uses syncsafe sizes: 200 is 00 00 01 48 there and 00 00 00 C8 in version 3.
  if (version == 4) {
    f += Syncsafe(n);
  } else {
    for (int i = 0; i < 4; ++i) {
      f += static_cast<char>(n >> (24 - 8 * i));
    }
  }
  f += static_cast<char>(flags >> 8);
  f += static_cast<char>(flags);
  return f + content;
}

std::string ID3v1(std::string_view title, std::string_view artist, std::string_view album,
                  std::string_view year, std::string_view comment, int track, uint8_t genre) {
  std::string b(128, '\0');
  b.replace(0, 3, "TAG");
  b.replace(3, title.size(), title);
  b.replace(33, artist.size(), artist);
  b.replace(63, album.size(), album);
  b.replace(93, year.size(), year);
  b.replace(97, comment.size(), comment);
  // A zero at 125 followed by the track is the ID3v1.1 form, overwriting the comment's last two
  // bytes; a negative track leaves all 30 to the comment.
  if (track >= 0) {
    b[125] = 0;
    b[126] = static_cast<char>(track);
  }
  b[127] = static_cast<char>(genre);
  return b;
}

TTempDir::TTempDir() {
  std::random_device rd;
  m_dir = std::filesystem::temp_directory_path() /
          ("tb-audio-test-" + std::to_string(rd()) + std::to_string(rd()));
  std::filesystem::create_directories(m_dir);
}

TTempDir::~TTempDir() {
  std::error_code ec;
  // Restores access in case a test removed it, and error codes keep the destructor from throwing.
  std::filesystem::permissions(m_dir, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(m_dir, ec);
}

std::string TTempDir::Write(const std::string& name, const std::string& bytes) const {
  std::string p = Path(name);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

// A file that cannot be opened reads as an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(TB_FIXTURES_DIR) + "/audio/" + name);
}

}  // namespace tb::audio::test

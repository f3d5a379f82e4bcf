#pragma once
// Builders of MPEG streams, tags and temporary files for the audio tests.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace tb::audio::test {

// Four header bytes: version code (0 2.5, 2 MPEG-2, 3 MPEG-1), layer code (1 III, 2 II,
// 3 I), bitrate and sample-rate indexes, padding, channel mode (3 mono).
std::string FrameHeader(int version, int layer, int bitrateIndex, int rateIndex, bool padding,
                        int mode);
// `count` frames of that header, each as long as the header says, zero-filled.
std::string Frames(const std::string& header, int count);
// A first frame carrying a Xing ("Xing" at offset) or VBRI header with counts.
std::string XingFrame(const std::string& header, size_t offset, uint32_t frames, uint32_t bytes);
std::string VbriFrame(const std::string& header, size_t offset, uint32_t frames, uint32_t bytes);

// An ID3v2 tag: header of version/flags around body (size = body + padding).
std::string ID3v2(int version, uint8_t flags, const std::string& body, size_t padding = 0);
// One frame of version 2 (6-byte header), 3 or 4 (10-byte header, syncsafe size in 4).
std::string Frame(int version, std::string_view id, const std::string& content, uint16_t flags = 0);
// An ID3v1 block.
std::string ID3v1(std::string_view title, std::string_view artist, std::string_view album,
                  std::string_view year, std::string_view comment, int track, uint8_t genre);
std::string Syncsafe(uint32_t v);

// A temporary folder removed at the end of the test.
class TTempDir {
 public:
  TTempDir();
  ~TTempDir();
  std::string Write(const std::string& name, const std::string& bytes) const;
  std::string Path(const std::string& name) const { return (m_dir / name).string(); }

 private:
  std::filesystem::path m_dir;
};
std::string ReadFile(const std::string& path);
std::string Fixture(const std::string& name);

}  // namespace tb::audio::test

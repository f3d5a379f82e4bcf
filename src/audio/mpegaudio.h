#pragma once
// MPEG audio analysis: the first confirmed frame of a stream, its Xing or VBRI header, and
// from them the audio facts of a file. Also the two records the audio layer passes around.

#include <cstdint>
#include <string>

#include "audio/bytesource.h"

namespace tb::audio {

// The audio facts of one file.
struct TAudioInfo {
  uint32_t FileSize = 0;  // low 32 bits
  uint8_t Channels = 0;
  bool IsVBR = false;
  uint16_t Bitrate = 0;  // kbit/s
  uint16_t SampleRate = 0;
  uint32_t Duration = 0;  // whole seconds
};

// Both tags of one file, as read from it or as they are to be written. UTF-8 texts.
struct TTagInfo {
  std::string V1Title, V1Artist, V1Album, V1Year, V1Comment;
  uint8_t V1Genre = 255;
  uint16_t V1Track = 0xFFFF;
  std::string V2Title, V2Artist, V2Album, V2Year, V2GenreText, V2Comment;
  uint8_t V2Genre = 255;
  uint16_t V2Track = 0xFFFF;
  bool HasV1 = false;
  bool HasV2 = false;
};
void ClearTagInfo(TTagInfo& info);

// Facts of the first confirmed frame, for tests and tools.
struct TMpegFrame {
  uint64_t Offset = 0;  // from the start of the file
  int Version = 0;      // raw code: 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
  int Layer = 0;        // raw code: 1 III, 2 II, 3 I
  int ChannelMode = 0;  // 3 mono
  uint32_t Length = 0;
  char VbrKind[5] = {};  // "Xing", "VBRI" or empty
  uint32_t VbrFrames = 0;
  uint32_t VbrBytes = 0;
};

bool AnalyzeMpegFile(const std::string& path, TAudioInfo& info);
// The same on any byte source; frame (optional) receives the first frame's facts.
bool AnalyzeMpeg(TByteSource& source, TAudioInfo& info, TMpegFrame* frame = nullptr);

// Frame header helpers (exposed for the tests).
bool IsValidFrameHeader(const uint8_t* b);
uint32_t FrameLength(const uint8_t* b);
// Rounds to the nearest integer, halves to the even neighbour.
double RoundHalfEven(double v);

}  // namespace tb::audio

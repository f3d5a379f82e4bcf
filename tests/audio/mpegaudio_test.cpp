#include "audio/mpegaudio.h"

#include <gtest/gtest.h>

#include "audiotest.h"

namespace tb::audio {
namespace {

using namespace test;

const std::string kMpeg1L3_128 = FrameHeader(3, 1, 9, 0, false, 1);   // 417 bytes
const std::string kMpeg1L3_160 = FrameHeader(3, 1, 10, 0, false, 0);  // 522 bytes

struct TResult {
  bool Ok;
  TAudioInfo Info;
  TMpegFrame Frame;
};

TResult Analyze(const std::string& bytes) {
  TMemorySource source(AsBytes(bytes));
  TResult r{};
  r.Ok = AnalyzeMpeg(source, r.Info, &r.Frame);
  return r;
}

TEST(MpegHeader, ValidityAndLength) {
  struct Case {
    const char* Name;
    std::string Header;
    bool Valid;
    uint32_t Length;
  } cases[] = {
      {"MPEG-1 Layer III 128k 44.1k", kMpeg1L3_128, true, 417},
      {"padding adds one slot", FrameHeader(3, 1, 9, 0, true, 1), true, 418},
      {"MPEG-1 Layer I 384k 48k padded", FrameHeader(3, 3, 12, 1, true, 0), true, 388},
      {"MPEG-1 Layer II 384k 32k padded (longest)", FrameHeader(3, 2, 14, 2, true, 0), true, 1729},
      {"MPEG-2 Layer III 64k 22.05k", FrameHeader(2, 1, 8, 0, false, 3), true, 208},
      {"MPEG-2.5 Layer III 8k 8k", FrameHeader(0, 1, 1, 2, false, 3), true, 72},
      {"reserved version", FrameHeader(1, 1, 9, 0, false, 0), false, 0},
      {"reserved layer", FrameHeader(3, 0, 9, 0, false, 0), false, 0},
      {"free format", FrameHeader(3, 1, 0, 0, false, 0), false, 0},
      {"bad bitrate", FrameHeader(3, 1, 15, 0, false, 0), false, 0},
      {"reserved sample rate", FrameHeader(3, 1, 9, 3, false, 0), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto* b = reinterpret_cast<const uint8_t*>(c.Header.data());
    EXPECT_EQ(IsValidFrameHeader(b), c.Valid);
    if (c.Valid) {
      EXPECT_EQ(FrameLength(b), c.Length);
    }
  }
  std::string emphasis = kMpeg1L3_128;
  emphasis[3] = static_cast<char>(emphasis[3] | 2);
  EXPECT_FALSE(IsValidFrameHeader(reinterpret_cast<const uint8_t*>(emphasis.data())));
}

TEST(MpegHeader, RoundsHalfToEven) {
  EXPECT_EQ(RoundHalfEven(2.5), 2);
  EXPECT_EQ(RoundHalfEven(3.5), 4);
  EXPECT_EQ(RoundHalfEven(2.6), 3);
}

TEST(MpegAnalysis, ConstantBitrateAfterBothTags) {
  // A 4096-byte ID3v2 tag, 100 frames, an ID3v1 tag: the audio bytes exclude both tags.
  std::string tag = ID3v2(3, 0, "", 4096 - 10);
  std::string audio = Frames(kMpeg1L3_128, 100);
  std::string v1 = ID3v1("t", "", "", "", "", -1, 1);
  TResult r = Analyze(tag + audio + v1);
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Frame.Offset, 4096u);
  EXPECT_EQ(r.Info.FileSize, tag.size() + audio.size() + 128);
  EXPECT_EQ(r.Info.Bitrate, 128);
  EXPECT_EQ(r.Info.SampleRate, 44100);
  EXPECT_EQ(r.Info.Channels, 2);
  EXPECT_FALSE(r.Info.IsVBR);
  EXPECT_EQ(r.Info.Duration, 3u);  // 41700 bytes * 8 / 128 kbit/s = 2.6 s
  // Without the tags' 4224 bytes subtracted it would be 2.87, still 3: check the exact count
  // through a length where the difference shows.
  std::string longer = tag + Frames(kMpeg1L3_128, 150) + v1;  // 62550 bytes = 3.909 s
  r = Analyze(longer);
  ASSERT_TRUE(r.Ok);
  EXPECT_EQ(r.Info.Duration, 4u);
  std::string noV1 = tag + Frames(kMpeg1L3_128, 150) + std::string(2500, '\0');
  r = Analyze(noV1);  // 65050 audio bytes = 4.07 s
  EXPECT_EQ(r.Info.Duration, 4u);
}

// Rows where counting a tag or the junk before the first frame as audio would change the
// second: 128 kbit/s is 16000 bytes a second, so 39936 audio bytes are 2.496 s.
TEST(MpegAnalysis, ConstantBitrateCountsOnlyTheAudio) {
  struct Case {
    const char* Name;
    size_t Tag, Junk, Audio;
    bool V1;
    uint32_t Duration;
  } cases[] = {
      {"64 KiB tag", 65536, 0, 41700, false, 3},  // 6.7 s with the tag
      {"ID3v1 tag", 4096, 0, 39936, true, 2},     // 2.504 s with it
      {"junk before the first frame", 0, 8000, 39936, false, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string audio = Frames(kMpeg1L3_128, 90);
    audio.resize(c.Audio, '\0');
    const std::string bytes = (c.Tag ? ID3v2(3, 0, "", c.Tag - 10) : std::string()) +
                              std::string(c.Junk, '\0') + audio +
                              (c.V1 ? ID3v1("t", "", "", "", "", -1, 1) : std::string());
    TResult r = Analyze(bytes);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Frame.Offset, c.Tag + c.Junk);
    EXPECT_EQ(r.Info.Duration, c.Duration);
  }
}

TEST(MpegAnalysis, DurationRoundsHalfToEven) {
  for (auto [bytes, expected] : {std::pair{50000u, 2u}, std::pair{70000u, 4u}}) {
    std::string stream = Frames(kMpeg1L3_160, 3);
    stream.resize(bytes, '\0');
    TResult r = Analyze(stream);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Info.Bitrate, 160);
    EXPECT_EQ(r.Info.Duration, expected) << bytes;
  }
}

TEST(MpegAnalysis, FirstFrameSearch) {
  std::string junk(700, '\x11');
  // A lone header-like pattern not confirmed one frame length later is passed over.
  junk.replace(100, 4, kMpeg1L3_128);
  // An MPEG-2.5 Layer II frame of 2880 bytes at 6000, confirmed past the first 8 KiB, with
  // two short frames inside it that the first 8 KiB alone would confirm: the first wins.
  std::string longFirst = std::string(6000, '\0') + Frames(FrameHeader(0, 2, 14, 2, false, 0), 2);
  longFirst.replace(6300, 834, Frames(kMpeg1L3_128, 2));
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Ok;
    uint64_t Offset;
  } cases[] = {
      {"junk before the first frame", junk + Frames(kMpeg1L3_128, 10), true, 700},
      {"frame search goes on in the next block",
       std::string(40000, '\0') + Frames(kMpeg1L3_128, 10), true, 40000},
      // Frames from 32000 on: the ones in the last 1729 bytes of the first block are never
      // tried; the first one inside the second block is taken.
      {"last positions of a block are not tried",
       std::string(32000, '\0') + Frames(kMpeg1L3_128, 10), true, 32000 + 2 * 417},
      // A first frame whose successor could reach past the small first read is still found
      // where the whole block finds it.
      {"frame at the edge of the first small read",
       std::string(6461, '\0') + Frames(FrameHeader(3, 2, 14, 2, true, 0), 3), true, 6461},
      {"long frame confirmed past the first small read", longFirst, true, 6000},
      {"no frame at all", std::string(5000, '\x22'), false, 0},
      {"block of 1729 bytes or fewer", Frames(kMpeg1L3_128, 4).substr(0, 1729), false, 0},
      {"tag longer than the file",
       ID3v2(3, 0, "", 90000).substr(0, 3000) + Frames(kMpeg1L3_128, 20), false, 0},
      {"shorter than a tag header", std::string("\xFF\xFB\x90"), false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TResult r = Analyze(c.Bytes);
    EXPECT_EQ(r.Ok, c.Ok);
    if (c.Ok) {
      EXPECT_EQ(r.Frame.Offset, c.Offset);
    }
  }
}

TEST(MpegAnalysis, ConfirmingHeaderMustLieInsideTheBytesRead) {
  // Layer II 384k 32k with padding: 1729 bytes, so its successor starts at 1729.
  std::string h = FrameHeader(3, 2, 14, 2, true, 0);
  std::string two = Frames(h, 2);
  EXPECT_FALSE(Analyze(two.substr(0, 1730)).Ok);  // successor's header cut off
  EXPECT_FALSE(Analyze(two.substr(0, 1732)).Ok);
  EXPECT_TRUE(Analyze(two.substr(0, 1733)).Ok);
}

TEST(MpegAnalysis, VbrHeaders) {
  const std::string mono1 = FrameHeader(3, 1, 9, 0, false, 3);
  const std::string mono2 = FrameHeader(2, 1, 8, 0, false, 3);  // 22.05 kHz, 208 bytes
  const std::string stereo2 = FrameHeader(2, 1, 8, 0, false, 1);
  const std::string padded = FrameHeader(3, 1, 9, 0, true, 1);
  struct Case {
    const char* Name;
    std::string First;
    const std::string* Rest;
    bool IsVBR;
    uint16_t Bitrate;
    uint32_t Duration;
  } cases[] = {
      // 1000 frames * 1152 / 44100 = 26.1 s; 417000 bytes / 1000 * 44100 / 144 = 127.7 kbit/s
      {"Xing, MPEG-1 stereo at 36", XingFrame(kMpeg1L3_128, 36, 1000, 417000), &kMpeg1L3_128, true,
       128, 26},
      {"Xing, MPEG-1 mono at 21", XingFrame(mono1, 21, 1000, 417000), &mono1, true, 128, 26},
      // 1000 * 576 / 22050 = 26.1 s; 200 * 22050 / 72 = 61.25 kbit/s
      {"Xing, MPEG-2 mono at 13", XingFrame(mono2, 13, 1000, 200000), &mono2, true, 61, 26},
      {"Xing, MPEG-2 stereo at 21", XingFrame(stereo2, 21, 1000, 200000), &stereo2, true, 61, 26},
      // The padding slot of the first frame is taken off the average frame length.
      {"Xing, padded first frame", XingFrame(padded, 36, 1000, 418000), &kMpeg1L3_128, true, 128,
       26},
      {"Xing at the wrong offset is not seen", XingFrame(mono2, 21, 1000, 200000), &mono2, false,
       64, 0},
      {"VBRI, MPEG-1 stereo", VbriFrame(kMpeg1L3_128, 36, 1000, 417000), &kMpeg1L3_128, true, 128,
       26},
      // VBRI stands at 36 whatever the mode and version.
      {"VBRI, MPEG-1 mono", VbriFrame(mono1, 36, 2000, 834000), &mono1, true, 128, 52},
      {"VBRI, MPEG-2 mono", VbriFrame(mono2, 36, 1000, 200000), &mono2, true, 61, 26},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TResult r = Analyze(c.First + Frames(*c.Rest, 12));
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Info.IsVBR, c.IsVBR);
    EXPECT_EQ(r.Info.Bitrate, c.Bitrate);
    if (c.IsVBR) {
      EXPECT_EQ(r.Info.Duration, c.Duration);
    }
  }
}

TEST(MpegAnalysis, XingWithoutFramesKeepsTheFrameBitrate) {
  std::string first = XingFrame(kMpeg1L3_160, 36, 0, 123456);
  std::string stream = first + Frames(kMpeg1L3_160, 2);
  stream.resize(50000, '\0');
  TResult r = Analyze(stream);
  ASSERT_TRUE(r.Ok);
  EXPECT_TRUE(r.Info.IsVBR);
  EXPECT_EQ(r.Info.Bitrate, 160);
  EXPECT_EQ(r.Info.Duration, 2u);  // from the byte count
}

TEST(MpegAnalysis, LameInfoMarkerIsNotVbr) {
  std::string first = XingFrame(kMpeg1L3_128, 36, 1000, 417000);
  first.replace(36, 4, "Info");
  TResult r = Analyze(first + Frames(kMpeg1L3_128, 5));
  ASSERT_TRUE(r.Ok);
  EXPECT_FALSE(r.Info.IsVBR);
  EXPECT_EQ(r.Info.Bitrate, 128);
}

}  // namespace
}  // namespace tb::audio

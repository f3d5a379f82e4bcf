#include "audio/mpegaudio.h"

#include <array>
#include <cfenv>
#include <cmath>
#include <cstring>

#include "audio/tid3v2tag.h"

namespace tb::audio {

namespace {

constexpr size_t kBlock = 32768;
// The longest frame (Layer II, 384 kbit/s, 32 kHz) plus one: a first frame must leave room
// for its confirming header inside the block.
constexpr size_t kMinBlock = 1730;
constexpr size_t kProbe = 8192;

// kbit/s by [version][layer][index]; ISO/IEC 11172-3 and 13818-3. MPEG-2.5 uses MPEG-2's.
constexpr uint16_t kV1L1[16] = {0,   32,  64,  96,  128, 160, 192, 224,
                                256, 288, 320, 352, 384, 416, 448, 0};
constexpr uint16_t kV1L2[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                128, 160, 192, 224, 256, 320, 384, 0};
constexpr uint16_t kV1L3[16] = {0,   32,  40,  48,  56,  64,  80,  96,
                                112, 128, 160, 192, 224, 256, 320, 0};
constexpr uint16_t kV2L1[16] = {0,   32,  48,  56,  64,  80,  96,  112,
                                128, 144, 160, 176, 192, 224, 256, 0};
constexpr uint16_t kV2L23[16] = {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0};
constexpr uint16_t kNone[16] = {};

constexpr std::array<std::array<const uint16_t*, 4>, 4> kBitrates = {{
    {kNone, kV2L23, kV2L23, kV2L1},  // MPEG-2.5
    {kNone, kNone, kNone, kNone},    // reserved
    {kNone, kV2L23, kV2L23, kV2L1},  // MPEG-2
    {kNone, kV1L3, kV1L2, kV1L1},    // MPEG-1
}};

constexpr uint16_t kSampleRates[4][4] = {
    {11025, 12000, 8000, 0},
    {0, 0, 0, 0},
    {22050, 24000, 16000, 0},
    {44100, 48000, 32000, 0},
};

int VersionOf(const uint8_t* b) {
  return (b[1] >> 3) & 3;
}
int LayerOf(const uint8_t* b) {
  return (b[1] >> 1) & 3;
}
int BitrateIndexOf(const uint8_t* b) {
  return b[2] >> 4;
}
int SampleIndexOf(const uint8_t* b) {
  return (b[2] >> 2) & 3;
}
bool PaddingOf(const uint8_t* b) {
  return (b[2] >> 1) & 1;
}
int ChannelModeOf(const uint8_t* b) {
  return b[3] >> 6;
}

uint32_t SamplesPerFrame(int version, int layer) {
  if (layer == 3) {
    return 384;
  }
  if (layer == 2) {
    return 1152;
  }
  return version == 3 ? 1152 : 576;
}

uint32_t VbrOffset(int version, int channelMode) {
  bool mono = channelMode == 3;
  if (version == 3) {
    return mono ? 21 : 36;
  }
  return mono ? 13 : 21;
}

// The VBRI header stands right after the 32 bytes that follow the header, whatever the mode.
constexpr uint32_t kVbriOffset = 36;

constexpr size_t kNoFrame = SIZE_MAX;
constexpr size_t kUndecided = SIZE_MAX - 1;

bool IsValidAt(TBytes b, size_t at) {
  return at + 4 <= b.size() && b[at] == 0xFF && IsValidFrameHeader(b.data() + at);
}

// The first position k <= last of b holding a valid header that a second valid header one
// frame length further on, inside b, confirms; kNoFrame when none. With `partial`, b is only
// the start of the block: a header whose successor lies past b gives kUndecided.
size_t FindFirstFrame(TBytes b, size_t last, bool partial) {
  for (size_t k = 0; k <= last; ++k) {
    if (!IsValidAt(b, k)) {
      continue;
    }
    const size_t next = k + FrameLength(b.data() + k);
    if (next + 4 > b.size()) {
      if (partial) {
        return kUndecided;
      }
    } else if (IsValidAt(b, next)) {
      return k;
    }
  }
  return kNoFrame;
}

uint32_t ClampU32(double v) {
  if (!(v > 0)) {
    return 0;
  }
  return v >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(v);
}
uint16_t ClampU16(double v) {
  if (!(v > 0)) {
    return 0;
  }
  return v >= 65535.0 ? 0xFFFF : static_cast<uint16_t>(v);
}

}  // namespace

void ClearTagInfo(TTagInfo& info) {
  info = TTagInfo{};
}

double RoundHalfEven(double v) {
  // nearbyint follows the rounding mode, which is to-nearest-even unless someone changed it.
  int old = std::fegetround();
  if (old != FE_TONEAREST) {
    std::fesetround(FE_TONEAREST);
  }
  double r = std::nearbyint(v);
  if (old != FE_TONEAREST) {
    std::fesetround(old);
  }
  return r;
}

bool IsValidFrameHeader(const uint8_t* b) {
  return b[0] == 0xFF && (b[1] & 0xE0) == 0xE0 && VersionOf(b) != 1 && LayerOf(b) != 0 &&
         BitrateIndexOf(b) != 0 && BitrateIndexOf(b) != 15 && SampleIndexOf(b) != 3 &&
         (b[3] & 3) != 2;
}

uint32_t FrameLength(const uint8_t* b) {
  int version = VersionOf(b);
  int layer = LayerOf(b);
  uint64_t bitrate = kBitrates[version][layer][BitrateIndexOf(b)];
  uint64_t rate = kSampleRates[version][SampleIndexOf(b)];
  if (bitrate == 0 || rate == 0) {
    return 0;
  }
  uint64_t pad = PaddingOf(b) ? 1 : 0;
  if (layer == 3) {
    return static_cast<uint32_t>((12 * bitrate * 1000 / rate + pad) * 4);
  }
  return static_cast<uint32_t>(SamplesPerFrame(version, layer) / 8 * bitrate * 1000 / rate + pad);
}

bool AnalyzeMpegFile(const std::string& path, TAudioInfo& info) {
  info = TAudioInfo{};
  TFileSource source;
  if (!source.Open(path)) {
    return false;
  }
  return AnalyzeMpeg(source, info);
}

bool AnalyzeMpeg(TByteSource& source, TAudioInfo& info, TMpegFrame* frame) {
  info = TAudioInfo{};
  const uint64_t size = source.Size();
  info.FileSize = static_cast<uint32_t>(size);
  int64_t tagLength = ID3v2TagLength(source);
  if (tagLength < 0) {
    return false;
  }
  const uint64_t start = static_cast<uint64_t>(tagLength);
  if (start >= size) {
    return false;
  }
  // The end of the tag and the probe after it are read together (a file source then serves
  // the tag's last frames, often behind a picture, from the same read).
  source.SetHotRange(start > kBlock ? start - kBlock : 0, start + kProbe);

  uint64_t blockStart = start;
  const uint8_t* first = nullptr;
  TBytes block;
  // Probe: most streams start right after the tag, so a small read decides them. It is the
  // start of the first block: its answer is the block's unless a header in it is confirmed
  // only past its end, and then the whole block decides.
  block = source.Read(start, kProbe);
  if (block.size() == kProbe) {
    const size_t k = FindFirstFrame(block, kProbe - kMinBlock, true);
    first = k < kUndecided ? block.data() + k : nullptr;
  }
  while (!first) {
    if (blockStart >= size) {
      return false;
    }
    block = source.Read(blockStart, kBlock);
    if (source.Failed() || block.size() < kMinBlock) {
      return false;
    }
    const size_t k = FindFirstFrame(block, block.size() - kMinBlock, false);
    if (k < kUndecided) {
      first = block.data() + k;
    } else {
      blockStart += block.size();
    }
  }

  const uint64_t frameOffset = blockStart + static_cast<uint64_t>(first - block.data());
  const size_t inBlock = static_cast<size_t>(first - block.data());
  const int version = VersionOf(first);
  const int layer = LayerOf(first);
  const int mode = ChannelModeOf(first);
  const uint32_t rate = kSampleRates[version][SampleIndexOf(first)];
  const uint32_t bitrate = kBitrates[version][layer][BitrateIndexOf(first)];
  const uint32_t spf = SamplesPerFrame(version, layer);
  const uint32_t frameLength = FrameLength(first);
  const bool padded = PaddingOf(first);
  info.SampleRate = static_cast<uint16_t>(rate);
  info.Bitrate = static_cast<uint16_t>(bitrate);
  info.Channels = mode == 3 ? 1 : 2;

  // VBR header; the block is at least kMinBlock long past the frame start, enough for both.
  bool found = false;
  uint32_t frames = 0;
  uint32_t bytes = 0;
  const char* kind = "";
  const size_t xing = inBlock + VbrOffset(version, mode);
  const size_t vbri = inBlock + kVbriOffset;
  if (std::memcmp(block.data() + xing, "Xing", 4) == 0) {
    found = true;
    kind = "Xing";
    frames = BigEndian32(block, xing + 8);
    bytes = BigEndian32(block, xing + 12);
  } else if (std::memcmp(block.data() + vbri, "VBRI", 4) == 0) {
    found = true;
    kind = "VBRI";
    bytes = BigEndian32(block, vbri + 10);
    frames = BigEndian32(block, vbri + 14);
  }
  info.IsVBR = found;

  if (found && frames > 0) {
    info.Duration = ClampU32(RoundHalfEven(double(frames) * spf / rate));
    double pad = padded ? (layer == 3 ? 4.0 : 1.0) : 0.0;
    info.Bitrate =
        ClampU16(RoundHalfEven((double(bytes) / frames - pad) * rate / (spf / 8.0) / 1000.0));
  } else {
    // Audio bytes: the file without both tags and the junk before the first frame.
    bool hasV1 = false;
    if (size >= 128) {
      TBytes tail = source.Read(size - 128, 3);
      hasV1 = tail.size() == 3 && std::memcmp(tail.data(), "TAG", 3) == 0;
    }
    int64_t audio =
        static_cast<int64_t>(size) - static_cast<int64_t>(frameOffset) - (hasV1 ? 128 : 0);
    if (audio < 0) {
      audio = 0;
    }
    info.Duration = ClampU32(RoundHalfEven(double(audio) * 8.0 / bitrate / 1000.0));
  }
  if (source.Failed()) {
    return false;
  }
  if (frame) {
    frame->Offset = frameOffset;
    frame->Version = version;
    frame->Layer = layer;
    frame->ChannelMode = mode;
    frame->Length = frameLength;
    std::memcpy(frame->VbrKind, kind, std::strlen(kind) + 1);
    frame->VbrFrames = frames;
    frame->VbrBytes = bytes;
  }
  return true;
}

}  // namespace tb::audio

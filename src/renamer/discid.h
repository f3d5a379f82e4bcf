#pragma once
// The table of contents of an album built from its files' durations, and the disc ids the
// album databases know it by: the freedb id and the MusicBrainz TOC and disc id.

#include <cstdint>
#include <string>
#include <vector>

namespace tb::renamer {

inline constexpr uint32_t kFramesPerSecond = 75;
inline constexpr uint32_t kLeadInFrames = 150;  // 2 seconds before track 1
inline constexpr size_t kMaxLookupTracks = 100;

struct TDiscToc {
  std::vector<uint32_t> Offsets;  // start of each track in frames, lead-in included
  uint32_t Leadout = 0;           // end of the last track in frames
  uint32_t LengthSeconds() const { return Leadout / kFramesPerSecond; }
};

// Track 1 starts at 2 s; each next track one whole-second duration later.
TDiscToc TocFromDurations(const std::vector<uint32_t>& seconds);
// A table of contents given as track starts and disc length in minutes, seconds, frames.
struct TMsf {
  uint32_t Minutes = 0, Seconds = 0, Frames = 0;
  uint32_t ToFrames() const { return (Minutes * 60 + Seconds) * kFramesPerSecond + Frames; }
};
TDiscToc TocFromMsf(const std::vector<TMsf>& starts, TMsf length);

// The freedb disc id and its 8 lower-case hexadecimal digits.
uint32_t FreedbDiscId(const TDiscToc& toc);
std::string DiscIdText(uint32_t id);
// "discid ntracks offset... nsecs": the arguments of "cddb query".
std::string CddbQueryArguments(const TDiscToc& toc);
// "1 N leadout offset...": the MusicBrainz TOC.
std::string MusicBrainzToc(const TDiscToc& toc);
// The MusicBrainz disc id (28 characters).
std::string MusicBrainzDiscId(const TDiscToc& toc);

// The disc the local freedb index is checked with.
TDiscToc IndexCheckDisc();

}  // namespace tb::renamer

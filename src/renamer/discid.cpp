/*
 * Builds tables of contents and derives from them the ids and query texts that freedb and
 * MusicBrainz expect. A TDiscToc comes from whole-second durations or from minute, second and
 * frame starts; the id functions then read it without changing it. Offsets and lead-out include
 * the 150 lead-in frames, and the ids come out wrong without them.
 */
#include "renamer/discid.h"

#include <cstdio>

#include <QByteArray>
#include <QCryptographicHash>

namespace tb::renamer {
namespace {

uint32_t DigitSum(uint32_t n) {
  uint32_t s = 0;
  for (; n > 0; n /= 10) {
    s += n % 10;
  }
  return s;
}

}  // namespace

TDiscToc TocFromDurations(const std::vector<uint32_t>& seconds) {
  TDiscToc toc;
  uint32_t at = kLeadInFrames;
  for (uint32_t s : seconds) {
    // Durations of 200 and 180 seconds give offsets 150 and 15150 and a lead-out of 28650.
    toc.Offsets.push_back(at);
    at += s * kFramesPerSecond;
  }
  toc.Leadout = at;
  return toc;
}

TDiscToc TocFromMsf(const std::vector<TMsf>& starts, TMsf length) {
  TDiscToc toc;
  for (const TMsf& m : starts) {
    toc.Offsets.push_back(m.ToFrames());
  }
  toc.Leadout = length.ToFrames();
  return toc;
}

uint32_t FreedbDiscId(const TDiscToc& toc) {
  if (toc.Offsets.empty()) {
    return 0;
  }
  uint32_t n = 0;
  for (uint32_t off : toc.Offsets) {
    n += DigitSum(off / kFramesPerSecond);
  }
  // Both ends are cut to whole seconds before subtracting, since the id is defined that way. The
  // check disc has digit sum 154 (9a), 3576 - 2 = 3574 seconds (0df6) and 12 tracks (0c), hence
  // 9a0df60c.
  const uint32_t t = toc.Leadout / kFramesPerSecond - toc.Offsets.front() / kFramesPerSecond;
  return ((n % 0xFF) << 24) | ((t & 0xFFFF) << 8) |
         static_cast<uint32_t>(toc.Offsets.size() & 0xFF);
}

std::string DiscIdText(uint32_t id) {
  char buf[9];
  std::snprintf(buf, sizeof buf, "%08x", id);
  return buf;
}

std::string CddbQueryArguments(const TDiscToc& toc) {
  std::string s = DiscIdText(FreedbDiscId(toc)) + " " + std::to_string(toc.Offsets.size());
  for (uint32_t off : toc.Offsets) {
    s += " " + std::to_string(off);
  }
  return s + " " + std::to_string(toc.LengthSeconds());
}

std::string MusicBrainzToc(const TDiscToc& toc) {
  std::string s = "1 " + std::to_string(toc.Offsets.size()) + " " + std::to_string(toc.Leadout);
  for (uint32_t off : toc.Offsets) {
    s += " " + std::to_string(off);
  }
  return s;
}

std::string MusicBrainzDiscId(const TDiscToc& toc) {
  char buf[16];
  QByteArray text;
  std::snprintf(buf, sizeof buf, "%02X", 1u);
  text += buf;
  std::snprintf(buf, sizeof buf, "%02X", static_cast<unsigned>(toc.Offsets.size()));
  text += buf;
  // The hash input has a fixed layout: slot 0 is the lead-out, slots 1 to 99 the track offsets,
  // with zeros for absent tracks.
  for (size_t i = 0; i < 100; ++i) {
    uint32_t v = i == 0 ? toc.Leadout : (i <= toc.Offsets.size() ? toc.Offsets[i - 1] : 0);
    std::snprintf(buf, sizeof buf, "%08X", v);
    text += buf;
  }
  QByteArray b64 = QCryptographicHash::hash(text, QCryptographicHash::Sha1).toBase64();
  for (char& c : b64) {
    // The 20 hash bytes give 28 base64 characters ending in "="; MusicBrainz replaces the three
    // characters that have a meaning in URLs.
    c = c == '+' ? '.' : c == '/' ? '_' : c == '=' ? '-' : c;
  }
  return b64.toStdString();
}

TDiscToc IndexCheckDisc() {
  return TocFromMsf({{0, 2, 25},
                     {3, 45, 2},
                     {7, 57, 50},
                     {12, 30, 52},
                     {18, 1, 65},
                     {23, 17, 2},
                     {28, 29, 52},
                     {33, 28, 2},
                     {37, 39, 2},
                     {45, 43, 27},
                     {50, 43, 52},
                     {55, 51, 52}},
                    {59, 36, 0});
}

}  // namespace tb::renamer

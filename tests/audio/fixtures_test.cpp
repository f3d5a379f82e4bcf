// The committed files made by tests/fixtures/audio/make-fixtures.sh with real encoders and
// taggers; the expected values are the parameters the script gave them.
#include <gtest/gtest.h>

#include "audio/fileinfo.h"
#include "audio/mpegaudio.h"
#include "audiotest.h"
#include "core/tcatalog.h"

namespace tb::audio {
namespace {

// Rows for rejected files give just the name and false, since the loop moves on before it would
// compare the other fields.
struct TFixture {
  const char* File;
  bool Accepted;
  uint8_t FileType = 0;
  uint8_t Channels = 0;
  bool IsVBR = false;
  // Both ends count as inside the range. A constant bitrate is given as an equal pair, so 128, 128
  // demands exactly 128, while 48, 80 leaves the average to the encoder.
  uint16_t MinBitrate = 0, MaxBitrate = 0;  // encoders choose the VBR average
  uint16_t SampleRate = 0;
  uint32_t Duration = 0;
};

// Inputs are 2 s of tone (the 8 kHz wave 1 s); encoder delay and padding stay below 0.5 s.
const TFixture kFixtures[] = {
    {"l3_cbr128_stereo.mp3", true, 1, 2, false, 128, 128, 44100, 2},
    {"l3_vbr_joint.mp3", true, 1, 2, true, 32, 320, 44100, 2},
    {"l3_vbr_mono.mp3", true, 1, 1, true, 32, 320, 44100, 2},
    {"mpeg2_vbr_mono.mp3", true, 1, 1, true, 8, 160, 22050, 2},
    {"mpeg25_cbr8_mono.mp3", true, 1, 1, false, 8, 8, 8000, 2},
    {"l3_abr64.mp3", true, 1, 2, true, 48, 80, 44100, 2},
    {"l2_cbr64_mono.mp3", true, 1, 1, false, 64, 64, 32000, 2},
    {"mpeg_in_wave.wav", true, 1, 1, false, 32, 32, 22050, 2},
    {"pcm_8k_mono.wav", true, 0, 1, false, 128, 128, 8000, 1},
    {"junk_before_audio.mp3", true, 1, 2, false, 128, 128, 44100, 2},
    {"tag_v23_utf16.mp3", true, 1, 2, false, 128, 128, 44100, 2},
    {"tag_v24_utf8.mp3", true, 1, 2, true, 32, 320, 44100, 2},
    {"tag_picture.mp3", true, 1, 2, false, 128, 128, 44100, 2},
    {"tag_v1_only.mp3", true, 1, 1, true, 8, 160, 22050, 2},
    {"tag_both.mp3", true, 1, 2, true, 48, 80, 44100, 2},
    {"truncated.mp3", false},
    {"not_audio.mp3", false},
};

// Runs each file through CreateItemFromFile with default options and checks the facts taken from
// the audio itself, so a wrong tag text does not show up here.
TEST(Fixtures, AudioFacts) {
  for (const auto& f : kFixtures) {
    SCOPED_TRACE(f.File);
    auto item = CreateItemFromFile(std::string(TB_FIXTURES_DIR) + "/audio/" + f.File, nullptr, {});
    // A mismatch ends the whole test, so the null check below skips just the files that were meant
    // to be refused.
    ASSERT_EQ(item != nullptr, f.Accepted);
    if (!item) {
      continue;
    }
    EXPECT_EQ(item->FileType, f.FileType);
    EXPECT_EQ(item->Channels, f.Channels);
    EXPECT_EQ(item->IsVBR, f.IsVBR);
    EXPECT_GE(item->Bitrate, f.MinBitrate);
    EXPECT_LE(item->Bitrate, f.MaxBitrate);
    EXPECT_EQ(item->SampleRate, f.SampleRate);
    // Durations are whole seconds: a 2 s tone with less than 0.5 s of encoder padding still rounds
    // to 2.
    EXPECT_EQ(item->Duration, f.Duration);
  }
}

// The tag texts are expected as UTF-8 whatever encoding the file holds. An empty string stands for
// a field that the file does not fill.
TEST(Fixtures, Tags) {
  struct Case {
    const char* File;
    // The mode decides which tag is read: tag_both.mp3 gives the title "Both Tags" under 2 and
    // "Both Tags v1" under 0. Mode 2 still yields the fields of tag_v1_only.mp3.
    int Mode;
    std::string Title, Artist, Album, Year, Comment, GenreName;
    uint16_t Track;
  } cases[] = {
      {"tag_v23_utf16.mp3", 2, "Žluťoučký kůň", "Δημήτρης", "Café Müller", "1999",
       "ünïcode comment ✓", "Rock", 3},
      {"tag_v24_utf8.mp3", 2, "東京の夜", "Ångström", "Album ∞", "2004", "utf-8 comment",
       "Synthpop", 7},
      {"tag_picture.mp3", 2, "With Picture", "Painter", "Gallery", "", "", "", 5},
      {"tag_v1_only.mp3", 2, "Only Version One", "Old Tagger", "Ancient", "1987", "v1.1 comment",
       "Rock", 7},
      {"tag_both.mp3", 2, "Both Tags", "Two Kinds", "Twice", "2001", "", "Jazz", 2},
      {"tag_both.mp3", 0, "Both Tags v1", "Two Kinds", "Twice", "2001", "", "Jazz", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.File) + " mode " + std::to_string(c.Mode));
    TFileInfoOptions o;
    o.IDMode = c.Mode;
    auto item = CreateItemFromFile(std::string(TB_FIXTURES_DIR) + "/audio/" + c.File, nullptr, o);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->HasTag);
    EXPECT_EQ(item->Title(), c.Title);
    EXPECT_EQ(item->Artist(), c.Artist);
    EXPECT_EQ(item->Album(), c.Album);
    EXPECT_EQ(item->Year(), c.Year);
    EXPECT_EQ(item->Comment(), c.Comment);
    EXPECT_EQ(item->GenreName(), c.GenreName);
    EXPECT_EQ(item->Track, c.Track);
  }
}

// The Xing mark follows the 4-byte frame header and the side information, whose size depends on
// version and channels: 4 + 32 = 36 for MPEG-1 stereo, 4 + 17 = 21 for MPEG-1 mono, 4 + 9 = 13 for
// MPEG-2 mono.
TEST(Fixtures, VbrHeaderPlaces) {
  struct Case {
    const char* File;
    size_t XingOffset;  // from the frame start
  } cases[] = {
      {"l3_vbr_joint.mp3", 36},
      {"l3_vbr_mono.mp3", 21},
      {"mpeg2_vbr_mono.mp3", 13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    std::string bytes = test::Fixture(c.File);
    TMemorySource source(AsBytes(bytes));
    TAudioInfo info;
    TMpegFrame frame;
    ASSERT_TRUE(AnalyzeMpeg(source, info, &frame));
    EXPECT_STREQ(frame.VbrKind, "Xing");
    // Offset counts from the start of the file, so the sum stays right when a tag stands before
    // the first frame.
    EXPECT_EQ(bytes.substr(frame.Offset + c.XingOffset, 4), "Xing");
  }
}

}  // namespace
}  // namespace tb::audio

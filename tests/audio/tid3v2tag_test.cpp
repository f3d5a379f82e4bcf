/*
 * Checks reading, writing and removing ID3v2 tags of versions 2.2 to 2.4 on byte strings put
 * together from frames, headers and encoded texts. Read tests parse from memory; write tests go
 * through a temporary file and then compare its bytes or parse them again. A tag object starts
 * empty, and WriteToFile makes the managed frames of the file match its fields, so a field left
 * unset drops its frame while unmanaged frames are carried over. A file without a tag reads
 * successfully with Present false, but a damaged tag makes both reading and writing fail.
 */
#include "audio/tid3v2tag.h"

#include <functional>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "audio/mpegaudio.h"
#include "audiotest.h"

namespace tb::audio {
namespace {

using namespace test;
using namespace std::string_literals;

// Six frames of 417 bytes, 2502 bytes in all.
const std::string kAudio = Frames(FrameHeader(3, 1, 9, 0, false, 1), 6);

// Puts the encoding byte 0, Latin-1, before the text. It is built with a count because a plain
// "\0" literal would convert to an empty string.
std::string T(const std::string& text) {
  return std::string(1, '\0') + text;
}
// Makes UTF-16 little-endian by adding a zero byte to each character, which is right for ASCII
// input. The caller adds the encoding byte and any terminator.
std::string U16(const std::string& ascii, bool bom = true) {
  std::string s = bom ? "\xFF\xFE" : "";
  for (char c : ascii) {
    s += c;
    s += '\0';
  }
  return s;
}

bool ReadTag(const std::string& bytes, TID3v2Tag& tag) {
  TMemorySource source(AsBytes(bytes));
  return tag.Read(source);
}

TEST(ID3v2Read, HeaderAcceptance) {
  struct Case {
    const char* Name;
    int Version;
    uint8_t Flags;
    bool Accepted;
  } cases[] = {
      {"2.2 plain", 2, 0, true},
      {"2.2 unsync", 2, 0x80, true},
      {"2.2 compression", 2, 0x40, false},
      {"2.3 extended", 3, 0x40, true},
      {"2.3 footer bit", 3, 0x10, false},
      {"2.4 footer", 4, 0x10, true},
      {"2.4 experimental", 4, 0x20, false},
      {"version 5", 5, 0, false},
      {"version 0xFF", 0xFF, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string tag = ID3v2(c.Version, c.Flags, "", 20);
    TMemorySource source(AsBytes(tag));
    // The length covers the 10-byte header and 20 bytes of padding, plus 10 for a footer: 30 or
    // 40. A refused header gives 0, the same as no tag.
    EXPECT_EQ(ID3v2TagLength(source), c.Accepted ? 30 + (c.Flags & 0x10 ? 10 : 0) : 0);
  }
  std::string badSize = ID3v2(3, 0, "", 20);
  // Size bytes carry seven bits each, so a set top bit makes the header invalid.
  badSize[7] = '\x80';
  TMemorySource bad(AsBytes(badSize));
  EXPECT_EQ(ID3v2TagLength(bad), 0);
  std::string revision = ID3v2(3, 0, "", 20);
  // Byte 4 is the revision, which may not be 0xFF.
  revision[4] = '\xFF';
  TMemorySource rev(AsBytes(revision));
  EXPECT_EQ(ID3v2TagLength(rev), 0);
  // The view ends at the first zero byte and so holds 4 bytes. That is less than a 10-byte header,
  // which gives -1 and not 0.
  TMemorySource tiny(AsBytes(std::string_view("ID3\3\0")));
  EXPECT_EQ(ID3v2TagLength(tiny), -1);
}

// The defaults 0xFFFF and 255 mean no track and no genre, so rows without these frames can leave
// them out.
struct TReadCase {
  const char* Name;
  std::string Bytes;
  bool Present;
  std::string Title, Artist, Album, Year, GenreText, Comment;
  uint16_t Track = 0xFFFF;
  uint8_t Genre = 255;
};

TEST(ID3v2Read, Fields) {
  // With the encoding byte this is 300 bytes, stored as 00 01 2C in the plain 2.2 size field.
  // Taken as seven-bit bytes it would come out as 128 + 44 = 172.
  const std::string tt2_300 = std::string(1, '\0') + std::string(299, 'x');
  std::string unsyncBody = Frame(3, "TIT2", T("A\xFF\xE0"));  // needs a 0x00 after 0xFF
  std::string unsynced = unsyncBody;
  // The frame size still says 4, the length before this zero byte goes in. The row passes only if
  // the whole 2.3 tag is decoded before its frames are split.
  unsynced.insert(unsynced.find('\xFF') + 1, 1, '\0');
  TReadCase cases[] = {
      {"2.3 texts",
       ID3v2(3, 0,
             Frame(3, "TIT2", T("Title ")) + Frame(3, "TPE1", T("Artist")) +
                 Frame(3, "TALB", T("Album")) + Frame(3, "TRCK", T(" 7/12")) +
                 Frame(3, "TYER", T("1999")) + Frame(3, "TCON", T("(17)Rock")) +
                 Frame(3, "COMM", T("engDesc\0 Text "s)),
             100) +
           kAudio,
       true, "Title", "Artist", "Album", "1999", "Rock", "Text", 7, 17},
      {"2.2 frames, 300 bytes", ID3v2(2, 0, Frame(2, "TT2", tt2_300) + Frame(2, "TYE", T("04"))),
       true, std::string(299, 'x'), "", "", "", "", ""},
      {"2.4 date and genre",
       ID3v2(4, 0,
             Frame(4, "TDRC", T("2004-05-01")) + Frame(4, "TCON", T("17\0Rock"s)) +
                 Frame(4, "TRCK", T("x"))),
       true, "", "", "", "2004", "Rock", "", 0xFFFF, 17},
      {"2.4 numeric genre only", ID3v2(4, 0, Frame(4, "TCON", T("17\0"s))), true, "", "", "", "",
       "", "", 0xFFFF, 17},
      {"2.3 genre without number", ID3v2(3, 0, Frame(3, "TCON", T("(RX)"))), true, "", "", "", "",
       "", "", 0xFFFF, 255},
      {"fallbacks: content group, original year",
       ID3v2(3, 0, Frame(3, "TIT1", T("Live")) + Frame(3, "TORY", T("1969"))), true, "Live", "", "",
       "1969", "", ""},
      {"second frame of an ID wins",
       ID3v2(3, 0, Frame(3, "TIT2", T("First")) + Frame(3, "TIT2", T("Second"))), true, "Second",
       "", "", "", "", ""},
      {"UTF-16 comment, empty description",
       ID3v2(3, 0,
             Frame(3, "COMM",
                   "\x01"
                   "eng"
                   "\xFF\xFE\0\0"s +
                       U16("Hello"))),
       true, "", "", "", "", "", "Hello"},
      // A UTF-16 description: its two-byte terminator is found on a unit boundary.
      {"UTF-16 comment with description",
       ID3v2(3, 0,
             Frame(3, "COMM",
                   "\x01"
                   "eng"s +
                       U16("D") + "\0\0"s + U16("Text") + "\0\0"s)),
       true, "", "", "", "", "", "Text"},
      // No 0x00 ends the description: all of it is taken as the description, no text is left.
      {"comment without a description terminator", ID3v2(3, 0, Frame(3, "COMM", T("engJust text"))),
       true, "", "", "", "", "", ""},
      {"UTF-16 comment without a terminator",
       ID3v2(3, 0, Frame(3, "COMM", "\x01eng\xFF\xFE"s + U16("AB"))), true, "", "", "", "", "", ""},
      {"iTunes comment frames are not the comment",
       ID3v2(3, 0, Frame(3, "COMM", T("eng\0Real"s)) + Frame(3, "COMM", T("engiTunNORM\0 0000"s))),
       true, "", "", "", "", "", "Real"},
      {"UTF-16 track and year",
       ID3v2(3, 0,
             Frame(3, "TRCK", "\x01"s + U16("12/14")) + Frame(3, "TYER", "\x01"s + U16("1988"))),
       true, "", "", "", "1988", "", "", 12},
      {"UTF-16 big-endian title", ID3v2(3, 0, Frame(3, "TIT2", "\x01\xFE\xFF\0A\0B"s)), true, "AB",
       "", "", "", "", ""},
      {"UTF-8 in 2.4", ID3v2(4, 0, Frame(4, "TIT2", "\x03\xC3\xA9t\xC3\xA9"s)), true,
       "\xC3\xA9t\xC3\xA9", "", "", "", "", ""},
      {"Latin-1", ID3v2(3, 0, Frame(3, "TIT2", T("Caf\xE9"))), true, "Caf\xC3\xA9", "", "", "", "",
       ""},
      {"2.3 unsynchronised tag", ID3v2(3, 0x80, unsynced), true, "A\xC3\xBF\xC3\xA0", "", "", "",
       "", ""},
      // The byte after a 0xFF is taken as it is, so in FF FF 00 the 0x00 stays.
      {"2.3 unsynchronised FF FF 00", ID3v2(3, 0x80, Frame(3, "TIT2", "\0A\xFF\xFF\0B"s)), true,
       "A\xC3\xBF\xC3\xBF", "", "", "", "", ""},
      {"2.3 unsync flag without pairs", ID3v2(3, 0x80, Frame(3, "TIT2", T("Plain"))), true, "Plain",
       "", "", "", "", ""},
      {"2.4 extended header of 12",
       ID3v2(4, 0x40, Syncsafe(12) + std::string(8, '\x01') + Frame(4, "TIT2", T("After"))), true,
       "After", "", "", "", "", ""},
      {"2.3 extended header",
       ID3v2(3, 0x40, "\0\0\0\6"s + std::string(6, '\0') + Frame(3, "TIT2", T("Ext"))), true, "Ext",
       "", "", "", "", ""},
      {"2.4 data length indicator", ID3v2(4, 0, Frame(4, "TIT2", Syncsafe(4) + T("Abc"), 0x0001)),
       true, "Abc", "", "", "", "", ""},
      {"only padding", ID3v2(3, 0, "", 200), false, "", "", "", "", "", ""},
      {"frame too long ends the list",
       ID3v2(3, 0, Frame(3, "TIT2", T("Good")) + "TPE1\0\0\x10\0\0\0Bad"s), true, "Good", "", "",
       "", "", ""},
      {"size-0 frame is dropped", ID3v2(3, 0, "TPE1\0\0\0\0\0\0"s + Frame(3, "TIT2", T("Kept"))),
       true, "Kept", "", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TID3v2Tag tag;
    // The tag's own error text is added to the failure message. Read also succeeds for the
    // padding-only row, where just Present tells that there is no tag.
    ASSERT_TRUE(ReadTag(c.Bytes, tag)) << tag.Error;
    EXPECT_EQ(tag.Present, c.Present);
    EXPECT_EQ(tag.Title, c.Title);
    EXPECT_EQ(tag.Artist, c.Artist);
    EXPECT_EQ(tag.Album, c.Album);
    EXPECT_EQ(tag.Year, c.Year);
    EXPECT_EQ(tag.GenreText, c.GenreText);
    EXPECT_EQ(tag.Comment, c.Comment);
    EXPECT_EQ(tag.Track, c.Track);
    EXPECT_EQ(tag.Genre, c.Genre);
  }
}

// Looks at the frame records behind the plain fields. Bytes that the frame flags place before the
// content, such as the data length or the group id, must be split off from Content.
TEST(ID3v2Read, FrameRecords) {
  // A frame with a data length indicator and a grouped frame (group id 5).
  std::string bytes = ID3v2(4, 0,
                            Frame(4, "TIT2", Syncsafe(4) + T("Abc"), 0x0001) +
                                Frame(4, "TXXX", "\x05"s + T("k\0v"s), 0x0040 | 0x4000),
                            10);
  TID3v2Tag tag;
  ASSERT_TRUE(ReadTag(bytes, tag));
  ASSERT_EQ(tag.Frames.size(), 2u);
  const TID3v2Frame& dli = *tag.Frames[0];
  // Flag 0x0001 puts four bytes with the data length before the text; they are kept in Extra, so
  // the content is still the encoding byte and "Abc".
  EXPECT_TRUE(dli.HasDataLength);
  EXPECT_EQ(dli.ExtraSize, 4);
  EXPECT_EQ(dli.Extra, Syncsafe(4));
  EXPECT_EQ(dli.Content, T("Abc"));
  EXPECT_EQ(dli.Kind, 1);
  const TID3v2Frame& grouped = *tag.Frames[1];
  // In 2.4 the flag 0x0040 marks a group byte before the content and 0x4000 is the tag alter bit.
  EXPECT_TRUE(grouped.Grouped);
  EXPECT_TRUE(grouped.TagAlterPreservation);
  EXPECT_EQ(grouped.GroupId, 5);
  EXPECT_EQ(grouped.Kind, 17);
  EXPECT_EQ(tag.Info.PaddingLength, 10);
  // FramesLength leaves out the 10-byte header and the 10 bytes of padding.
  EXPECT_EQ(tag.Info.FramesLength, static_cast<int64_t>(bytes.size() - 20));
}

// After a failed read nothing half parsed may remain: Present is false and the frame list is
// empty. The damage is a cut body, a 3-byte rest where a frame header needs 10, or a size byte
// with its top bit set.
TEST(ID3v2Read, Failures) {
  struct Case {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"declared size beyond the file", ID3v2(3, 0, Frame(3, "TIT2", T("x")), 50).substr(0, 40)},
      {"frame header past the body", ID3v2(3, 0, Frame(3, "TIT2", T("x")) + "TPE"s)},
      {"bad syncsafe frame size", ID3v2(4, 0, "TIT2\x00\x00\x00\x85\0\0xxxxxxx"s)},
      {"bad syncsafe extended size", ID3v2(4, 0x40, "\x80\0\0\x0C"s + std::string(30, 'x'))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TID3v2Tag tag;
    EXPECT_FALSE(ReadTag(c.Bytes, tag));
    EXPECT_FALSE(tag.Present);
    EXPECT_TRUE(tag.Frames.empty());
  }
}

// A frame of 800 bytes is kept whole. One of 900 exceeds the limit and leaves the field empty, yet
// the read as a whole succeeds.
TEST(ID3v2Read, MusicCdIdentifierSizeLimit) {
  for (size_t size : {800u, 900u}) {
    TID3v2Tag tag;
    ASSERT_TRUE(ReadTag(ID3v2(3, 0, Frame(3, "MCDI", std::string(size, '\x01'))), tag));
    EXPECT_EQ(tag.Supported[kKindMusicCdId].Text.size(), size <= 804 ? size : 0u);
  }
}

// The tag behind the 12 RIFF bytes is well formed but must not be picked up. This counts as a
// successful read, with IsRiff as the reason for finding nothing.
TEST(ID3v2Read, RiffFileHasNoTag) {
  TID3v2Tag tag;
  ASSERT_TRUE(ReadTag("RIFF\0\0\0\0WAVE"s + ID3v2(3, 0, Frame(3, "TIT2", T("x"))), tag));
  EXPECT_TRUE(tag.IsRiff);
  EXPECT_FALSE(tag.Present);
}

TEST(ID3v2Write, Setters) {
  TID3v2Tag tag;
  tag.SetTitle("  padded \t");
  EXPECT_EQ(tag.Title, "padded");
  // Blanks go before the cut to four characters; the other way round " 19999 " would end up as
  // "199".
  tag.SetYear(" 19999 ");
  EXPECT_EQ(tag.Year, "1999");
  // A year with anything but digits is cleared as a whole, not shortened to its leading digits.
  tag.SetYear("19x9");
  EXPECT_EQ(tag.Year, "");
}

class ID3v2WriteTest : public ::testing::Test {
 protected:
  // Writes the given bytes as a file, fills a fresh tag through the callback, stores it and
  // returns the resulting file. The old tag is not read into the object first, so fields the
  // callback leaves alone count as cleared.
  std::string Write(const std::string& bytes, const std::function<void(TID3v2Tag&)>& set) {
    std::string path = m_dir.Write("f.mp3", bytes);
    TID3v2Tag tag;
    set(tag);
    EXPECT_TRUE(tag.WriteToFile(path));
    return ReadFile(path);
  }
  static TID3v2Tag Parse(const std::string& bytes) {
    TID3v2Tag tag;
    TMemorySource source(AsBytes(bytes));
    EXPECT_TRUE(tag.Read(source));
    return tag;
  }
  // Each test gets its own fixture object and with it its own directory.
  TTempDir m_dir;
};

// The padding is a quarter of the frame bytes, rounded down: 26 / 4 gives 6. A one-digit track
// number is written with two digits.
TEST_F(ID3v2WriteTest, NewTagIsVersion23WithQuarterPadding) {
  std::string out = Write(kAudio, [](TID3v2Tag& t) {
    t.SetTitle("Hi");
    t.Track = 3;
  });
  // Frames: TIT2 (10 + 3) and TRCK "03" (10 + 3) = 26; padding 6.
  std::string frames = Frame(3, "TIT2", T("Hi")) + Frame(3, "TRCK", T("03"));
  EXPECT_TRUE(out == ID3v2(3, 0, frames, 6) + kAudio);
}

TEST_F(ID3v2WriteTest, FitsInOldSpace) {
  // Header 10, frame 14 and padding add up to a tag of exactly 2048 bytes. The new title frame
  // takes 10 + 1 + 290 = 301 bytes, so the tag keeps its size and the audio stays where it is.
  std::string old = ID3v2(3, 0, Frame(3, "TIT2", T("Old")), 2048 - 10 - 14);
  std::string out = Write(old + kAudio, [](TID3v2Tag& t) { t.SetTitle(std::string(290, 't')); });
  ASSERT_EQ(out.size(), old.size() + kAudio.size());
  // The stored size leaves out the header: 2048 - 10 = 2038.
  EXPECT_EQ(out.substr(6, 4), Syncsafe(2038));
  EXPECT_TRUE(out.substr(2048) == kAudio);
  EXPECT_EQ(Parse(out).Title, std::string(290, 't'));
}

TEST_F(ID3v2WriteTest, GrowsIntoNewFileKeepingModeAndUnmanagedFrames) {
  std::string picture = "\0image/png\0\3\0"s + std::string(3000, '\x89');
  std::string apic = Frame(3, "APIC", picture, 0x0020 | 0x8000);
  // In 2.3 the flag 0x0020 marks a grouped frame, so the content starts with the group id, here 7.
  std::string apicGrouped = Frame(3, "APIC", "\x07"s + picture, 0x0020);
  std::string old =
      ID3v2(3, 0, Frame(3, "TIT2", T("Old")) + apicGrouped + Frame(3, "TPE1", T("A")));
  std::string path = m_dir.Write("g.mp3", old + kAudio);
  // The file has no write permission for anyone, and the same mode is expected again after the tag
  // has grown.
  ASSERT_EQ(::chmod(path.c_str(), 0440), 0);
  TID3v2Tag tag;
  // This title alone needs 10 + 1 + 5000 = 5011 bytes, more than the old tag of 3060 bytes can
  // hold.
  tag.SetTitle(std::string(5000, 'n'));
  tag.SetArtist("A");
  ASSERT_TRUE(tag.WriteToFile(path));
  std::string out = ReadFile(path);
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0440u);
  TID3v2Tag back = Parse(out);
  EXPECT_EQ(back.Title, std::string(5000, 'n'));
  EXPECT_NE(out.find(apicGrouped), std::string::npos);  // byte for byte
  EXPECT_TRUE(out.substr(out.size() - kAudio.size()) == kAudio);
  int64_t length = back.Info.TagLength;
  // TagLength counts header, frames and padding, so what remains of the file is exactly the audio.
  EXPECT_EQ(static_cast<int64_t>(out.size()) - length, static_cast<int64_t>(kAudio.size()));
  (void)apic;
}

TEST_F(ID3v2WriteTest, ClearingAllManagedFramesRemovesTheTag) {
  std::string old = ID3v2(3, 0, Frame(3, "TIT2", T("x")) + Frame(3, "COMM", T("eng\0c"s)), 100);
  // The callback sets nothing, so the title and the comment both go. With no frame left the tag
  // disappears together with its 100 bytes of padding.
  EXPECT_TRUE(Write(old + kAudio, [](TID3v2Tag&) {}) == kAudio);
  // A tag that keeps an unmanaged frame stays.
  std::string kept = ID3v2(3, 0, Frame(3, "TIT2", T("x")) + Frame(3, "TXXX", T("a\0b"s)), 100);
  std::string out = Write(kept + kAudio, [](TID3v2Tag&) {});
  // The 12 bytes of the dropped title frame turn into padding, so the file keeps its length.
  EXPECT_EQ(out.size(), kept.size() + kAudio.size());
  EXPECT_NE(out.find(Frame(3, "TXXX", T("a\0b"s))), std::string::npos);
  EXPECT_EQ(out.find("TIT2"), std::string::npos);
}

// An existing tag keeps its version, and the form of the values follows it: genre 17 is written as
// "(17)" in 2.2 and as "17" with a zero byte in 2.4.
TEST_F(ID3v2WriteTest, KeepsVersionAndFooter) {
  std::string v22 = ID3v2(2, 0, Frame(2, "TT2", T("old")), 50);
  std::string out = Write(v22 + kAudio, [](TID3v2Tag& t) {
    t.SetTitle("new");
    t.Genre = 17;
  });
  EXPECT_EQ(out[3], '\x02');
  EXPECT_NE(out.find(Frame(2, "TT2", T("new"))), std::string::npos);
  EXPECT_NE(out.find(Frame(2, "TCO", T("(17)"))), std::string::npos);

  std::string body = Frame(4, "TIT2", T("old"));
  std::string v24 = ID3v2(4, 0x10, body, 40);
  // A footer repeats the version, flags and size of the header, seven bytes, behind its own mark
  // "3DI".
  v24 += "3DI" + v24.substr(3, 7);
  out = Write(v24 + kAudio, [](TID3v2Tag& t) {
    t.SetTitle("new");
    t.Genre = 17;
  });
  // The title keeps its length and the new genre frame takes 10 + 4 bytes out of the 40 of
  // padding, so the footer stays in its place.
  EXPECT_EQ(out.size(), v24.size() + kAudio.size());
  EXPECT_EQ(out.substr(v24.size() - 10, 3), "3DI");
  // The footer has to match the header after the write too.
  EXPECT_EQ(out.substr(v24.size() - 7, 7), out.substr(3, 7));
  EXPECT_NE(out.find(Frame(4, "TCON", T("17\0"s))), std::string::npos);
  TID3v2Tag back = Parse(out);
  EXPECT_EQ(back.Title, "new");
  EXPECT_EQ(back.Genre, 17);
}

// In a 2.3 tag a text is written as Latin-1 if all its characters fit, else as UTF-16 with a byte
// order mark. The choice is made for each frame, so one tag can hold both.
TEST_F(ID3v2WriteTest, EncodingChosenPerText) {
  std::string out = Write(kAudio, [](TID3v2Tag& t) {
    t.SetTitle("Caf\xC3\xA9");    // fits Latin-1
    t.SetArtist("\xC5\xBDluva");  // does not
    t.SetComment("\xE2\x9C\x93 ok");
  });
  EXPECT_NE(out.find(Frame(3, "TIT2", "\0Caf\xE9"s)), std::string::npos);
  // The first letter is U+017D, stored low byte first as 7D 01.
  EXPECT_NE(out.find(Frame(3, "TPE1", "\x01\xFF\xFE\x7D\x01l\0u\0v\0a\0"s)), std::string::npos);
  TID3v2Tag back = Parse(out);
  EXPECT_EQ(back.Title, "Caf\xC3\xA9");
  EXPECT_EQ(back.Artist, "\xC5\xBDluva");
  EXPECT_EQ(back.Comment, "\xE2\x9C\x93 ok");
  // 2.4 uses UTF-8.
  std::string v24 = ID3v2(4, 0, Frame(4, "TIT2", T("x")), 100);
  out = Write(v24 + kAudio, [](TID3v2Tag& t) { t.SetTitle("\xC5\xBD"); });
  // The encoding byte 3 stands for UTF-8.
  EXPECT_NE(out.find(Frame(4, "TIT2", "\x03\xC5\xBD"s)), std::string::npos);
}

// Here 0 is a track number of its own and is written as "00"; only 0xFFFF, the value of a fresh
// tag, means none. ID3v1 differs, as a zero byte there means no track.
TEST_F(ID3v2WriteTest, TrackValues) {
  std::string out = Write(kAudio, [](TID3v2Tag& t) {
    t.Track = 0;
    t.SetTitle("x");
  });
  EXPECT_NE(out.find(Frame(3, "TRCK", T("00"))), std::string::npos);
  // Passes on just the audio from the end of the first result, so this write again starts from a
  // file without a tag.
  out = Write(out.substr(out.size() - kAudio.size() - 0), [](TID3v2Tag& t) { t.Track = 12; });
  EXPECT_NE(out.find(Frame(3, "TRCK", T("12"))), std::string::npos);
  std::string tagged = ID3v2(3, 0, Frame(3, "TIT2", T("x")) + Frame(3, "TRCK", T("5")), 20);
  out = Write(tagged + kAudio, [](TID3v2Tag& t) { t.SetTitle("x"); });  // Track none
  EXPECT_EQ(out.find("TRCK"), std::string::npos);
}

TEST_F(ID3v2WriteTest, DamagedTagAndRiffAreNotTouched) {
  // Two bytes are too few for a frame header, so the old tag cannot be read. Writing then fails
  // and leaves the file alone, since the frames to be carried over are not known.
  std::string damaged = ID3v2(3, 0, Frame(3, "TIT2", T("x")) + "TP"s) + kAudio;
  std::string path = m_dir.Write("d.mp3", damaged);
  TID3v2Tag tag;
  tag.SetTitle("y");
  EXPECT_FALSE(tag.WriteToFile(path));
  EXPECT_TRUE(ReadFile(path) == damaged);
  std::string riff = "RIFF\x10\0\0\0WAVEdata\0\0\0\0"s;
  path = m_dir.Write("r.wav", riff);
  // For a RIFF file the call reports success without writing, so true does not prove that the tag
  // was stored.
  EXPECT_TRUE(tag.WriteToFile(path));
  EXPECT_EQ(ReadFile(path), riff);
}

// A tag of padding alone reads as not present, but its 510 bytes still count as old tag space. The
// 12-byte title frame goes in there and the audio does not move.
TEST_F(ID3v2WriteTest, EmptyOldTagSpaceIsReused) {
  std::string empty = ID3v2(3, 0, "", 500);
  std::string out = Write(empty + kAudio, [](TID3v2Tag& t) { t.SetTitle("x"); });
  EXPECT_EQ(out.size(), empty.size() + kAudio.size());
  EXPECT_TRUE(out.substr(empty.size()) == kAudio);
}

TEST_F(ID3v2WriteTest, Remove) {
  std::string path = m_dir.Write("x.mp3", ID3v2(3, 0, Frame(3, "TIT2", T("x")), 30) + kAudio);
  TID3v2Tag tag;
  // The whole tag goes, 10 + 12 + 30 = 52 bytes with its padding. A second call finds no tag and
  // succeeds without a change; a missing file is a failure.
  EXPECT_TRUE(tag.RemoveFromFile(path));
  EXPECT_TRUE(ReadFile(path) == kAudio);
  EXPECT_TRUE(tag.RemoveFromFile(path));
  EXPECT_TRUE(ReadFile(path) == kAudio);
  EXPECT_FALSE(tag.RemoveFromFile(m_dir.Path("none.mp3")));
}

}  // namespace
}  // namespace tb::audio

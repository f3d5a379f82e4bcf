/*
 * Checks the 128-byte ID3v1 tag at the end of a file: reading its fields, cutting and trimming
 * them in the setters, and writing, replacing or removing the block. Read tests work on memory,
 * write tests on files in a temporary directory. HasContent ties the two together, because writing
 * a parser without content takes an existing tag away. The audio in front of the tag has to come
 * through each operation unchanged.
 */
#include "audio/tid3v1parser.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "audiotest.h"

namespace tb::audio {
namespace {

using namespace test;

// The filler holds no "TAG", so these bytes alone count as a file without a tag.
const std::string kAudio(1000, '\x55');

// Puts the block behind the audio, where an ID3v1 tag belongs. The check is an EXPECT because
// ASSERT cannot be used in a function that returns a value.
TID3v1Parser ReadBlock(const std::string& block) {
  TID3v1Parser p;
  std::string bytes = kAudio + block;
  TMemorySource source(AsBytes(bytes));
  EXPECT_TRUE(p.Read(source));
  return p;
}

TEST(ID3v1, ReadsFieldsAndTrack) {
  struct Case {
    const char* Name;
    std::string Block;
    std::string Title, Comment;
    uint16_t Track;
    uint8_t Genre;
  } cases[] = {
      {"ID3v1.1 with track", ID3v1("Title  ", "A", "B", "1999", "Comment", 7, 17), "Title",
       "Comment", 7, 17},
      // Byte 125 and 126 both 0: no track, the comment spans all 30 bytes.
      {"ID3v1.0", ID3v1("T", "", "", "", std::string(29, 'c') + "d", -1, 0), "T",
       std::string(29, 'c') + "d", 0xFFFF, 0},
      {"zero track byte is no track", ID3v1("T", "", "", "", "x", 0, 0), "T", "x", 0xFFFF, 0},
      {"genre above the table reads as none", ID3v1("T", "", "", "", "", -1, 200), "T", "", 0xFFFF,
       255},
      // Left-over bytes after a NUL are not part of the text.
      {"text ends at its NUL", ID3v1(std::string("Short\0old long", 14), "", "", "", "", -1, 1),
       "Short", "", 0xFFFF, 1},
      {"Latin-1 bytes", ID3v1("Caf\xE9", "", "", "", "", -1, 1), "Caf\xC3\xA9", "", 0xFFFF, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TID3v1Parser p = ReadBlock(c.Block);
    EXPECT_EQ(p.Title, c.Title);
    EXPECT_EQ(p.Comment, c.Comment);
    EXPECT_EQ(p.Track, c.Track);
    EXPECT_EQ(p.Genre, c.Genre);
    EXPECT_TRUE(p.HasContent());
  }
}

// A missing tag is not an error: Read succeeds and leaves the parser empty. It fails on 100 bytes,
// which cannot hold a 128-byte block.
TEST(ID3v1, NoTagAndShortFiles) {
  TID3v1Parser p;
  TMemorySource plain(AsBytes(kAudio));
  EXPECT_TRUE(p.Read(plain));
  EXPECT_FALSE(p.HasContent());
  std::string tiny(100, 'x');
  TMemorySource shortFile(AsBytes(tiny));
  EXPECT_FALSE(p.Read(shortFile));
}

TEST(ID3v1, SettersCutAndTrim) {
  TID3v1Parser p;
  p.SetTitle(std::string(31, 'a'));
  EXPECT_EQ(p.Title.size(), 30u);
  p.SetYear("19999");
  EXPECT_EQ(p.Year, "1999");
  p.SetArtist("Name  \t");
  EXPECT_EQ(p.Artist, "Name");
  // The input has 41 characters. The cut keeps 30 of them, which are 31 bytes here because the
  // first takes two.
  p.SetAlbum("\xC3\xA9" + std::string(40, 'b'));  // characters, not bytes
  EXPECT_EQ(p.Album, "\xC3\xA9" + std::string(29, 'b'));
}

TEST(ID3v1, ContentTest) {
  TID3v1Parser fresh;
  EXPECT_FALSE(fresh.HasContent());
  // Reading a tag without a track number sets 0xFFFF, whereas a fresh parser holds 0. Such a tag
  // therefore has content even when its texts are empty.
  fresh.Track = 0xFFFF;  // counts as content
  EXPECT_TRUE(fresh.HasContent());
  TID3v1Parser genre;
  // Genre 0 is a real entry of the genre table; 255 means none.
  genre.Genre = 0;
  EXPECT_TRUE(genre.HasContent());
}

TEST(ID3v1, WriteReplaceRemove) {
  TTempDir dir;
  std::string path = dir.Write("a.mp3", kAudio);
  TID3v1Parser p;
  p.SetTitle("New");
  p.SetComment(std::string(30, 'c'));
  p.Track = 7;
  p.Genre = 17;
  ASSERT_TRUE(p.WriteToFile(path));
  std::string bytes = ReadFile(path);
  ASSERT_EQ(bytes.size(), kAudio.size() + 128);
  EXPECT_EQ(bytes.substr(0, kAudio.size()), kAudio);
  std::string block = bytes.substr(kAudio.size());
  EXPECT_EQ(block.substr(0, 6), "TAGNew");
  // The comment starts at 3 + 30 + 30 + 30 + 4 = 97. A track number takes its last two bytes, a
  // zero at 125 and the number at 126, so 28 of the 30 characters remain.
  EXPECT_EQ(block.substr(97, 28), std::string(28, 'c'));
  EXPECT_EQ(block[125], '\0');
  EXPECT_EQ(block[126], '\x07');
  EXPECT_EQ(block[127], '\x11');

  TID3v1Parser back;
  ASSERT_TRUE(back.ReadFromFile(path));
  EXPECT_EQ(back.Track, 7);
  EXPECT_EQ(back.Comment, std::string(28, 'c'));

  // A second write replaces the tag: the length stays.
  p.SetTitle("Other");
  p.SetArtist("\xC5\xBD");  // not in Latin-1: written as "?"
  ASSERT_TRUE(p.WriteToFile(path));
  bytes = ReadFile(path);
  EXPECT_EQ(bytes.size(), kAudio.size() + 128);
  EXPECT_EQ(bytes.substr(kAudio.size() + 3, 5), "Other");
  // The artist field starts at 3 + 30 = 33, behind the mark and the title.
  EXPECT_EQ(bytes[kAudio.size() + 33], '?');

  // Nothing to write (fresh texts, genre none, track 0): the old tag goes.
  TID3v1Parser empty;
  ASSERT_TRUE(empty.WriteToFile(path));
  EXPECT_TRUE(ReadFile(path) == kAudio);

  ASSERT_TRUE(p.WriteToFile(path));
  ASSERT_TRUE(empty.RemoveFromFile(path));
  EXPECT_TRUE(ReadFile(path) == kAudio);
  ASSERT_TRUE(empty.RemoveFromFile(path));  // no tag: unchanged
  EXPECT_TRUE(ReadFile(path) == kAudio);
  EXPECT_FALSE(empty.WriteToFile(dir.Path("missing.mp3")));
}

TEST(ID3v1, ReadOnlyFileIsWrittenAndStaysReadOnly) {
  TTempDir dir;
  std::string path = dir.Write("ro.mp3", kAudio);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  TID3v1Parser p;
  p.SetTitle("RO");
  EXPECT_TRUE(p.WriteToFile(path));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The write must leave the mode bits as they were.
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(ReadFile(path).size(), kAudio.size() + 128);
}

// An append cut short (the disk full after 50 bytes; a file size limit stands in) leaves
// no piece of a tag behind the audio.
TEST(ID3v1, ShortAppendLeavesTheFileAsItWas) {
  TTempDir dir;
  std::string path = dir.Write("full.mp3", kAudio);
  TID3v1Parser p;
  p.SetTitle("Cut");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  // The copy keeps the hard limit, so the soft limit can be raised again afterwards without
  // privileges.
  struct rlimit small = old;
  // The limit is 1050 bytes, while audio and tag need 1128.
  small.rlim_cur = kAudio.size() + 50;
  // By default SIGXFSZ ends the process; ignored, it lets the write return an error instead.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is checked after the limit and the handler are restored, so that they affect
  // nothing but this call.
  const bool ok = p.WriteToFile(path);
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(ReadFile(path) == kAudio);
}

}  // namespace
}  // namespace tb::audio

/*
 * Checks how catalog items are built from MP3 and wave files, and how edited items are written
 * back as ID3v1 and ID3v2 tags. The helpers assemble files in memory from frames, tags and chunks;
 * a fixture writes them to a temporary folder and reads them back with CreateItemFromFile. The
 * write tests add a volume rooted at that folder, so an item's FullPath leads to the real file,
 * then compare the record, the tags and the raw bytes after writing. Some tests change state of
 * the whole process, such as the file size limit, the installed tag writer or TZ, and put it back
 * before they end.
 */
#include "audio/fileinfo.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <random>
#include <signal.h>
#include <string>
#include <sys/inotify.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "audio/tid3v2tag.h"
#include "audiotest.h"
#include "core/tcatalog.h"

namespace tb::audio {
namespace {

using namespace test;
using namespace std::string_literals;

// The length follows from the header: 144 * 128000 / 44100 = 417.96, cut to 417 without the
// padding byte. All the MP3 audio here is built on this header, so 16000 bytes stand for one
// second.
const std::string kHeader = FrameHeader(3, 1, 9, 0, false, 1);  // 128 kbit/s, 417 bytes

// Audio of about `seconds` at 128 kbit/s.
std::string Audio(double seconds) {
  // Six real frames (2502 bytes) give the analyzer something to recognise; the rest is zeros that
  // only add length. Audio(5) is 80000 bytes. Below about 0.16 seconds the resize would cut into
  // the frames themselves.
  std::string a = Frames(kHeader, 6);
  a.resize(static_cast<size_t>(seconds * 16000), '\0');
  return a;
}
// Puts the ID3v2 text encoding byte 0 (ISO-8859-1) before the text. The s suffix matters: a plain
// "\0" literal would convert to an empty string and the byte would be lost.
std::string T(const std::string& s) {
  return "\0"s + s;
}
// Builds a tag with a title, a genre frame unless the genre is empty, and 64 bytes of padding. The
// padding decides later tests: a title of about the same length fits over the old one, a title of
// hundreds of characters does not.
std::string V2(const std::string& title, const std::string& genre = "", int version = 3) {
  std::string body = Frame(version, "TIT2", T(title));
  if (!genre.empty()) {
    body += Frame(version, "TCON", T(genre));
  }
  return ID3v2(version, 0, body, 64);
}

// GoogleTest makes a new fixture for each test, so each starts with an empty folder. Within one
// test, creating the same name again overwrites the earlier file.
class FileInfoTest : public ::testing::Test {
 protected:
  // Passes no previous record, so the result comes from the file alone. Tests of updates call
  // CreateItemFromFile themselves to hand over an older item.
  std::unique_ptr<TcatItem> Create(const std::string& name, const std::string& bytes,
                                   const TFileInfoOptions& options = {}) {
    return CreateItemFromFile(m_dir.Write(name, bytes), nullptr, options);
  }
  TTempDir m_dir;
};

// The same valid MPEG bytes are accepted or refused by name, with the extension compared
// regardless of case. A missing file, a FIFO and a folder give null even when the name ends in
// .mp3.
TEST_F(FileInfoTest, ExtensionDecides) {
  std::string mp3 = Audio(5);
  EXPECT_NE(Create("a.mp3", mp3), nullptr);
  EXPECT_NE(Create("B.MP3", mp3), nullptr);
  EXPECT_EQ(Create("c.ogg", mp3), nullptr);
  EXPECT_EQ(Create("noextension", mp3), nullptr);
  EXPECT_EQ(CreateItemFromFile(m_dir.Path("missing.mp3"), nullptr, {}), nullptr);
  // A FIFO named like an MP3 is refused at once instead of blocking the scan.
  ASSERT_EQ(::mkfifo(m_dir.Path("fifo.mp3").c_str(), 0600), 0);
  EXPECT_EQ(CreateItemFromFile(m_dir.Path("fifo.mp3"), nullptr, {}), nullptr);
  ASSERT_EQ(::mkdir(m_dir.Path("folder.mp3").c_str(), 0700), 0);
  EXPECT_EQ(CreateItemFromFile(m_dir.Path("folder.mp3"), nullptr, {}), nullptr);
  auto item = Create("Song.mp3", mp3);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->FileName(), "Song.mp3");
  EXPECT_EQ(item->FileType, 1);
  EXPECT_EQ(item->Size, mp3.size());
  EXPECT_EQ(item->Duration, 5u);
  // Day counts place 1970-01-01 at 25569, so 40000 falls in mid-2009. A file written just now must
  // lie after it, while a date left at zero or counted from 1970 would fail.
  EXPECT_GT(item->DateModified, 40000.0);
}

// Durations are rounded to whole seconds: 54400 bytes / 16000 = 3.4 gives 3, and 57600 / 16000 =
// 3.6 gives 4. With the option on, the first is refused and the second kept; the last check shows
// that the same short length is accepted without the option.
TEST_F(FileInfoTest, ShortFiles) {
  TFileInfoOptions skip;
  skip.DontScanShortFiles = true;
  EXPECT_EQ(Create("short.mp3", Audio(3.4), skip), nullptr);  // Duration 3
  auto kept = Create("long.mp3", Audio(3.6), skip);           // Duration 4
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->Duration, 4u);
  EXPECT_NE(Create("short2.mp3", Audio(3.4)), nullptr);
}

TEST_F(FileInfoTest, FastUpdate) {
  std::string path = m_dir.Write("u.mp3", V2("In File") + Audio(5));
  auto first = CreateItemFromFile(path, nullptr, {});
  ASSERT_NE(first, nullptr);
  // These changes exist only in memory. The file still says "In File", so the title of a later
  // result tells whether the old record was taken over or the file was read.
  first->SetTitle("From Catalog");
  first->Category = 3;
  first->SetUserField("note");
  TFileInfoOptions fast;
  fast.FastUpdate = true;
  auto same = CreateItemFromFile(path, first.get(), fast);
  ASSERT_NE(same, nullptr);
  EXPECT_EQ(same->Title(), "From Catalog");  // the file was not read

  // A full read takes the title from the file but still carries Category and the user field over
  // from the previous item, since the file's tags do not supply them here. Losing them on a rescan
  // would lose the user's own data.
  TFileInfoOptions slow;
  slow.FastUpdate = false;
  auto reread = CreateItemFromFile(path, first.get(), slow);
  ASSERT_NE(reread, nullptr);
  EXPECT_EQ(reread->Title(), "In File");
  EXPECT_EQ(reread->Category, 3u);
  EXPECT_EQ(reread->UserField(), "note");

  // Same size, other date: read again.
  struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
  // Only the modification time moves, to 2001; UTIME_OMIT leaves the access time alone. The size
  // is unchanged, so the date by itself must be enough to make the fast update read the file.
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  auto changed = CreateItemFromFile(path, first.get(), fast);
  ASSERT_NE(changed, nullptr);
  EXPECT_EQ(changed->Title(), "In File");
  EXPECT_EQ(changed->Category, 3u);

  // Other size, same date (a tag rewritten with the time kept): read again too.
  changed->SetTitle("From Catalog");
  // The time must be fetched before the rewrite below, which sets a new one. Putting it back
  // afterwards leaves the size as the only difference: one more second of audio adds 16000 bytes
  // and the shorter title takes away 2.
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  m_dir.Write("u.mp3", V2("Grown") + Audio(6));
  struct timespec kept[2] = {{0, UTIME_OMIT}, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), kept, 0), 0);
  auto grown = CreateItemFromFile(path, changed.get(), fast);
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(grown->Title(), "Grown");
  EXPECT_NE(grown->Size, changed->Size);
}

// Mode 0 reads ID3v1, mode 1 reads ID3v2, and mode 2 reads both with ID3v2 winning field by field.
// A genre of 255 and a track of 0xFFFF mean none. Free genre text counts as a genre: in mode 2
// "Chiptune" leaves the index at 255 instead of falling back to the 8 of the ID3v1 tag. A name
// found in the genre table becomes its number and leaves the text empty, as "Rock" becomes 17.
TEST_F(FileInfoTest, TagModes) {
  const std::string v1 = ID3v1("V1 Title", "V1 Artist", "", "1980", "v1 comment", 4, 8);
  struct Case {
    const char* Name;
    std::string Bytes;
    int Mode;
    bool HasTag;
    std::string Title, Artist, GenreText;
    uint8_t Genre;
    uint16_t Track;
  } cases[] = {
      {"both tags, mode 2: ID3v2 wins, empty fields fall back", V2("V2 Title") + Audio(5) + v1, 2,
       true, "V2 Title", "V1 Artist", "", 8, 4},
      {"only ID3v1, mode 2", Audio(5) + v1, 2, true, "V1 Title", "V1 Artist", "", 8, 4},
      {"only ID3v2, mode 2", V2("V2 Title", "(17)") + Audio(5), 2, true, "V2 Title", "", "", 17,
       0xFFFF},
      {"mode 0 ignores ID3v2", V2("V2 Title") + Audio(5) + v1, 0, true, "V1 Title", "V1 Artist", "",
       8, 4},
      {"mode 1 ignores ID3v1", V2("V2 Title") + Audio(5) + v1, 1, true, "V2 Title", "", "", 255,
       0xFFFF},
      {"mode 1 numeric genre", V2("x", "(17)") + Audio(5), 1, true, "x", "", "", 17, 0xFFFF},
      {"mode 1 free genre text", V2("x", "Chiptune") + Audio(5), 1, true, "x", "", "Chiptune", 255,
       0xFFFF},
      {"mode 1 genre name from the table", V2("x", "Rock") + Audio(5), 1, true, "x", "", "", 17,
       0xFFFF},
      {"mode 2 free genre text", V2("x", "Chiptune") + Audio(5) + v1, 2, true, "x", "V1 Artist",
       "Chiptune", 255, 4},
      {"mode 1 without ID3v2", Audio(5) + v1, 1, false, "", "", "", 255, 0xFFFF},
      {"damaged ID3v2 hides ID3v1 too",
       ID3v2(3, 0, Frame(3, "TIT2", T("x")) + "TP"s) + Audio(5) + v1, 2, false, "", "", "", 255,
       0xFFFF},
  };
  // In the damaged case the two bytes "TP" after the title frame are too few for a 10-byte frame
  // header. The item is still created, but with no tag fields at all, even from the intact ID3v1
  // block.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TFileInfoOptions o;
    o.IDMode = c.Mode;
    auto item = Create("t.mp3", c.Bytes, o);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->HasTag, c.HasTag);
    EXPECT_EQ(item->Title(), c.Title);
    EXPECT_EQ(item->Artist(), c.Artist);
    EXPECT_EQ(item->GenreText(), c.GenreText);
    EXPECT_EQ(item->GenreIndex, c.Genre);
    EXPECT_EQ(item->Track, c.Track);
  }
}

TEST_F(FileInfoTest, ReadBudgetOfAnOrdinaryFile) {
  // A 300 KB picture before the title, 1 MB of audio: one open, at most three reads, and the
  // picture is skipped, not read.
  std::string picture = Frame(3, "APIC", "\0image/jpeg\0\3\0"s + std::string(300000, '\xAB'));
  // The title sits behind the picture, so it can be reached only by stepping over the picture's
  // frame using the size in its header.
  std::string tag = ID3v2(3, 0, picture + Frame(3, "TIT2", T("After the picture")), 1024);
  std::string bytes = tag + Audio(64) + ID3v1("v1", "", "", "", "", -1, 1);
  std::string path = m_dir.Write("big.mp3", bytes);
  // The counters are running totals, so the cost of one call is the difference between two
  // snapshots. Nothing else that reads through TFileSource on this thread may come between them.
  auto before = TFileSource::ThreadCounters();
  auto item = CreateItemFromFile(path, nullptr, {});
  auto after = TFileSource::ThreadCounters();
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Title(), "After the picture");
  EXPECT_LE(after.Calls - before.Calls, 3u);
  // The picture alone is 300000 bytes, so a reader that loaded it would break this limit even with
  // few calls.
  EXPECT_LT(after.Bytes - before.Bytes, 200000u);
  // A small tag: the head read covers tag and first block.
  path = m_dir.Write("small.mp3", V2("Small") + Audio(64));
  before = TFileSource::ThreadCounters();
  item = CreateItemFromFile(path, nullptr, {});
  after = TFileSource::ThreadCounters();
  ASSERT_NE(item, nullptr);
  EXPECT_LE(after.Calls - before.Calls, 2u);
}

// Size holds 32 bits, so 5 GiB is stored as 5 GiB - 4 GiB = 1073741824. The duration must not be
// computed from that shortened value: 5368709120 * 8 / 128000 = 335544.32 seconds, cut or rounded
// to 335544.
TEST_F(FileInfoTest, OffsetsBeyondFourGiB) {
  std::string path = m_dir.Write("huge.mp3", Audio(5));
  ASSERT_EQ(::truncate(path.c_str(), 5LL << 30), 0);  // sparse
  auto item = CreateItemFromFile(path, nullptr, {});
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Size, static_cast<uint32_t>(5LL << 30));
  EXPECT_EQ(item->Duration, 335544u);  // 5 GiB * 8 / 128 kbit/s
}

// Builds a RIFF file whose chunk lengths match their contents. The fmt chunk takes 24 bytes with
// its header, so the data chunk starts at 12 + 24 = 36 when there are no extra chunks. The block
// size 4 and 16 bits per sample are fixed whatever the format, and extraChunks is left out when
// fmtFirst is false.
std::string Wave(uint16_t format, uint16_t channels, uint32_t rate, uint32_t bytesPerSecond,
                 const std::string& extraChunks, uint32_t dataLength, bool fmtFirst = true) {
  auto le32 = [](uint32_t v) {
    std::string s(4, '\0');
    // Lowest byte first, as RIFF wants it: 44100 is 0xAC44 and becomes 44 AC 00 00. The cast keeps
    // the low eight bits of each shifted value.
    for (int i = 0; i < 4; ++i)
      s[i] = static_cast<char>(v >> (8 * i));
    return s;
  };
  auto le16 = [](uint16_t v) {
    // The braces choose the constructor that takes a list of characters, so the result has two
    // bytes even when one or both are zero.
    return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
  };
  std::string fmt = "fmt " + le32(16) + le16(format) + le16(channels) + le32(rate) +
                    le32(bytesPerSecond) + le16(4) + le16(16);
  std::string data = "data" + le32(dataLength) + std::string(dataLength, '\0');
  std::string body = "WAVE" + (fmtFirst ? fmt + extraChunks + data : data + fmt);
  return "RIFF" + le32(static_cast<uint32_t>(body.size())) + body;
}

// The bitrate comes from the bytes per second: 176400 * 8 / 1000 = 1411.2 gives 1411. With a fact
// chunk the time is samples / rate, 8000 / 8000 = 1 second, although the 100 data bytes at 4000
// per second would give almost nothing. Cutting the file at 36 bytes removes exactly the data
// chunk. Format 0x55, MPEG Layer III in a wave file, is refused by this walk.
TEST_F(FileInfoTest, WaveFiles) {
  std::string fact = "fact\4\0\0\0"s + "\x40\x1F\0\0"s;  // 8000 samples
  struct Case {
    const char* Name;
    std::string Bytes;
    bool Ok;
    uint16_t Bitrate;
    uint32_t Duration;
  } cases[] = {
      {"PCM", Wave(1, 2, 44100, 176400, "", 176400 * 2), true, 1411, 2},
      {"fact samples give the time", Wave(2, 1, 8000, 4000, fact + "LIST\2\0\0\0ab"s, 100), true,
       32, 1},
      {"data before fmt", Wave(1, 1, 8000, 16000, "", 1000, false), false, 0, 0},
      {"MPEG inside", Wave(0x55, 1, 22050, 4000, "", 1000), false, 0, 0},
      {"no data chunk", Wave(1, 1, 8000, 16000, "", 0).substr(0, 36), false, 0, 0},
      {"not RIFF", "RIFX" + Wave(1, 1, 8000, 16000, "", 10).substr(4), false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TAudioInfo info;
    TMemorySource source(AsBytes(c.Bytes));
    EXPECT_EQ(AnalyzeWave(source, info), c.Ok);
    if (c.Ok) {
      EXPECT_EQ(info.Bitrate, c.Bitrate);
      EXPECT_EQ(info.Duration, c.Duration);
    }
  }
  // A plain wave file is catalogued with its walk's facts and no tag reading.
  auto item = Create("pcm.wav", Wave(1, 2, 44100, 176400, "", 176400 * 5));
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->FileType, 0);
  EXPECT_EQ(item->Channels, 2);
  EXPECT_EQ(item->SampleRate, 44100);
  EXPECT_EQ(item->Duration, 5u);
  EXPECT_FALSE(item->HasTag);
}

// Adds a volume so that items have a parent folder and a full path, which the writer needs to find
// the file. The volume owns the items added to it until they are removed.
class WriteItemTagsTest : public FileInfoTest {
 protected:
  // An item of a file in a volume rooted at the temporary folder.
  TcatItem* Item(const std::string& name, const std::string& bytes, int idMode) {
    std::string path = m_dir.Write(name, bytes);
    // Path("") ends in a slash, because appending an empty name to a path adds the separator.
    m_volume.RootPath = m_dir.Path("");
    TFileInfoOptions o;
    o.IDMode = idMode;
    auto item = CreateItemFromFile(path, nullptr, o);
    // ASSERT_NE cannot be used here: it returns from the function without a value, and this
    // function returns a pointer.
    EXPECT_NE(item, nullptr);
    // Ownership moves to the folder and the test works with the plain pointer that comes back. A
    // test that reuses a name must detach and delete the item itself.
    return m_volume.RootFolder->AddFile(std::move(item));
  }
  TSubCatalog m_volume;
};

// The mode decides which tags exist afterwards, not just which are updated: a tag outside the mode
// is removed from the file. ID3v1 can hold a genre only as a number, so "Chiptune" is stored there
// as 255, while ID3v2 keeps the text.
TEST_F(WriteItemTagsTest, ModesAndGenres) {
  const std::string audio = Audio(5);
  const std::string v1 = ID3v1("Old", "", "", "", "", -1, 1);
  struct Case {
    const char* Name;
    int Mode;
    std::string Genre;
    bool WantV1, WantV2;
    uint8_t V1Genre;
  } cases[] = {
      {"mode 0 writes ID3v1, removes ID3v2", 0, "Rock", true, false, 17},
      {"mode 1 writes ID3v2, removes ID3v1", 1, "Rock", false, true, 17},
      {"mode 2 writes both", 2, "Rock", true, true, 17},
      {"free genre text", 2, "Chiptune", true, true, 255},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TcatItem* item = Item("w.mp3", V2("Old") + audio + v1, c.Mode);
    item->SetTitle("New Title");
    item->SetGenreName(c.Genre);
    item->Track = 9;
    TFileInfoOptions o;
    o.IDMode = c.Mode;
    ASSERT_TRUE(WriteItemTags(*item, o));
    std::string path = item->FullPath();
    TTagInfo tags;
    ASSERT_TRUE(ReadTags(tags, path));
    EXPECT_EQ(tags.HasV1, c.WantV1);
    EXPECT_EQ(tags.HasV2, c.WantV2);
    if (c.WantV1) {
      EXPECT_EQ(tags.V1Title, "New Title");
      EXPECT_EQ(tags.V1Genre, c.V1Genre);
      EXPECT_EQ(tags.V1Track, 9);
    }
    if (c.WantV2) {
      EXPECT_EQ(tags.V2Title, "New Title");
      EXPECT_EQ(tags.V2GenreText, c.Genre);  // the name, never a number
      EXPECT_EQ(tags.V2Genre, 255);
      EXPECT_EQ(tags.V2Track, 9);
    }
    std::string bytes = ReadFile(path);
    // The audio must still be there as one unbroken run, wherever the new tag sizes have moved it.
    EXPECT_NE(bytes.find(audio), std::string::npos);
    EXPECT_EQ(item->Title(), "New Title");
    EXPECT_EQ(item->GenreName(), c.Genre);
    EXPECT_EQ(item->Size, bytes.size());
    // RemoveFile only detaches the item; the delete after it frees it. The order matters, since
    // the folder would otherwise keep a pointer to freed memory.
    m_volume.RootFolder->RemoveFile(item);
    delete item;
  }
}

// The time is set after the item was read, so the item's own DateModified is out of date until the
// write refreshes it from the file. Mode 0444 also shows that a read-only file can be retagged,
// because a replacement is written beside it and takes over its mode.
TEST_F(WriteItemTagsTest, KeepsModeAndTime) {
  TcatItem* item = Item("k.mp3", Audio(5), 2);
  std::string path = item->FullPath();
  struct timespec times[2] = {{1500000000, 0}, {1500000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
  item->SetTitle(std::string(3000, 'g'));  // the tag must grow: written beside and renamed
  ASSERT_TRUE(WriteItemTags(*item, {}));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0444u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  EXPECT_EQ(item->DateModified, DayCountFromFileTime(st.st_mtim));
  // So a fast update takes the record over.
  TFileInfoOptions fast;
  auto again = CreateItemFromFile(path, item, fast);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Title(), item->Title());
  EXPECT_EQ(again->Size, item->Size);
}

// Tags that fit their old space are written over the old ones; the record, taken over from
// what was written, is the one a new read of the file gives, and the file keeps its times.
TEST_F(WriteItemTagsTest, InPlaceRecordMatchesTheFile) {
  // The 512 bytes of padding in the roomy tag absorb the new title, artist and track, so the ID3v2
  // part keeps its length. What remains of the growth is the 128-byte ID3v1 block: added, removed
  // or overwritten. The tiny audio is 2502 bytes, which makes a very short file.
  const std::string audio = Audio(5);
  const std::string v1 = ID3v1("Old", "", "", "", "", -1, 1);
  const std::string picture = Frame(3, "APIC", "\0image/png\0\3\0"s + std::string(20000, 'p'));
  const std::string roomy = ID3v2(3, 0, Frame(3, "TIT2", T("Old")), 512);
  const std::string bigTag = ID3v2(3, 0, picture + Frame(3, "TIT2", T("Old")), 6000);
  const std::string tiny = Frames(kHeader, 6);
  struct Case {
    const char* Name;
    std::string Bytes;
    int Mode;
    bool Linked;
    long Growth;  // of the file's length
  } cases[] = {
      {"ID3v1 rewritten", roomy + audio + v1, 2, false, 0},
      {"ID3v1 added", roomy + audio, 2, false, 128},
      {"ID3v1 removed", roomy + audio + v1, 1, false, -128},
      {"a tag longer than the first read", bigTag + audio + v1, 2, false, 0},
      {"a file shorter than the first read", roomy + tiny + v1, 2, false, 0},
      {"a file with two names", roomy + audio + v1, 2, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TcatItem* item = Item("f.mp3", c.Bytes, c.Mode);
    const std::string path = item->FullPath();
    // The second name is removed at the start of each round, because link fails when the name
    // already exists.
    const std::string other = m_dir.Path("g.mp3");
    ::unlink(other.c_str());
    if (c.Linked) {
      ASSERT_EQ(::link(path.c_str(), other.c_str()), 0);
    }
    struct timespec times[2] = {{1500000000, 5}, {1500000000, 123456789}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    item->SetTitle("New");
    item->SetArtist("Someone");
    item->Track = 4;
    TFileInfoOptions o;
    o.IDMode = c.Mode;
    ASSERT_TRUE(WriteItemTagsStatus(*item, o));
    const std::string bytes = ReadFile(path);
    // Both sizes are cast to a signed type because the growth can be -128.
    EXPECT_EQ(static_cast<long>(bytes.size()), static_cast<long>(c.Bytes.size()) + c.Growth);
    EXPECT_NE(bytes.find(c.Bytes.size() < audio.size() ? tiny : audio), std::string::npos);
    if (c.Bytes.find(picture) != std::string::npos) {
      // The picture was the first frame, right after the 10-byte tag header, and must stay there
      // unchanged. Only the case with the large tag contains it.
      EXPECT_EQ(bytes.compare(10, picture.size(), picture), 0);  // kept byte for byte
    }
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mtim.tv_sec, 1500000000);
    EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
    if (c.Linked) {
      EXPECT_TRUE(ReadFile(other) == bytes);
    }
    // Read without a previous record, so its fields come from the bytes on disk. Any difference
    // from the item means that the record taken over after the write does not describe the file.
    auto fresh = CreateItemFromFile(path, nullptr, o);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->Title(), "New");
    EXPECT_EQ(item->Title(), fresh->Title());
    EXPECT_EQ(item->Artist(), fresh->Artist());
    EXPECT_EQ(item->Track, fresh->Track);
    EXPECT_EQ(item->GenreIndex, fresh->GenreIndex);
    EXPECT_EQ(item->HasTag, fresh->HasTag);
    EXPECT_EQ(item->Size, fresh->Size);
    EXPECT_EQ(item->DateModified, fresh->DateModified);
    m_volume.RootFolder->RemoveFile(item);
    delete item;
  }
}

// A tag that must grow but finds no room (here a file size limit stands in for a full disk)
// leaves the file as it was: its ID3v1 tag is not rewritten either.
TEST_F(WriteItemTagsTest, NoRoomToGrowChangesNothing) {
  // There is no ID3v2 tag yet, so a 3000-character title has to add one and make the file longer.
  const std::string before = Audio(5) + ID3v1("Old", "", "", "", "", -1, 1);
  TcatItem* item = Item("full.mp3", before, 2);
  item->SetTitle(std::string(3000, 'n'));
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  // Only the soft limit is lowered, which lets an ordinary process raise it again. Bytes up to the
  // old length may still be overwritten; a write that starts at or beyond it fails with EFBIG.
  small.rlim_cur = before.size();
  // By default SIGXFSZ ends the process, so it must be ignored before the limit takes effect. The
  // write then returns an error that the code can handle.
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  // The result is stored and checked later, so that the limit is lifted before GoogleTest reports
  // anything; the limit holds for the whole process, including a log written to a file.
  const bool ok = WriteItemTags(*item, {});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_TRUE(ReadFile(item->FullPath()) == before);
}

// A tag that grows makes the file be rewritten: the new ID3v1 tag is part of that rewrite,
// so the file under its name is never written to afterwards (no modify event on it).
TEST_F(WriteItemTagsTest, BothTagsInTheRewrite) {
  // The old tag has 64 bytes of padding, far too few for a 500-character title, so this write
  // cannot stay inside the old space.
  TcatItem* item = Item("w.mp3", V2("Old") + Audio(5) + ID3v1("Old", "", "", "", "", -1, 1), 2);
  item->SetTitle(std::string(500, 'n'));
  item->SetArtist("New Artist");
  // Non-blocking, so that the read loop below ends with an error once the queue is empty instead
  // of waiting for another event.
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  const std::string folder = item->FullPath().substr(0, item->FullPath().rfind('/'));
  // Watching the folder gives each event the name of the file it happened to. Writes to a
  // temporary file carry another name, and renaming it over the old file is not a modify event.
  ASSERT_GE(::inotify_add_watch(watch, folder.c_str(), IN_MODIFY), 0);
  TAudioStatus status = WriteItemTagsStatus(*item, {});
  ASSERT_TRUE(status) << status.Message;
  int modified = 0;
  // The buffer is read as inotify_event structures, so it needs their alignment; a plain char
  // array does not promise it.
  alignas(inotify_event) char buf[4096];
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;) {
    for (char* p = buf; p < buf + n;) {
      auto* e = reinterpret_cast<inotify_event*>(p);
      modified += e->len > 0 && std::string(e->name) == "w.mp3";
      // Events vary in length: the fixed structure is followed by len bytes of name, padded with
      // zeros. Stepping by the structure's size alone would land inside the name.
      p += sizeof(inotify_event) + e->len;
    }
  }
  ::close(watch);
  EXPECT_EQ(modified, 0);
  TTagInfo tags;
  ASSERT_TRUE(ReadTags(tags, item->FullPath()));
  EXPECT_EQ(tags.V2Title, std::string(500, 'n'));
  // ID3v1 has 30 bytes for the title, so the 500 characters are cut to 30 there while ID3v2 keeps
  // them in full.
  EXPECT_EQ(tags.V1Title, std::string(30, 'n'));
  EXPECT_EQ(tags.V1Artist, "New Artist");
  EXPECT_EQ(ReadFile(item->FullPath()).size(), item->Size);
  // With a second name the file is edited in place, both tags as well.
  const std::string second = folder + "/second.mp3";
  ASSERT_EQ(::link(item->FullPath().c_str(), second.c_str()), 0);
  item->SetTitle(std::string(900, 'm'));
  ASSERT_TRUE(WriteItemTagsStatus(*item, {}));
  // Reading through the second name proves that the link was kept: a replacement renamed over the
  // first name would have left the old tags here.
  ASSERT_TRUE(ReadTags(tags, second));
  EXPECT_EQ(tags.V2Title, std::string(900, 'm'));
  EXPECT_EQ(tags.V1Title, std::string(30, 'm'));
  EXPECT_EQ(ReadFile(second).size(), item->Size);
}

// When the ID3v2 tag went in but the ID3v1 tag could not (no room to append it), the
// message says so.
TEST_F(WriteItemTagsTest, SecondTagFailingSaysWhatWasWritten) {
  // The title "New" fits over "Old" in the existing tag, so the ID3v2 write stays within the limit
  // set below. The file has no ID3v1 tag, and appending its 128 bytes is what fails.
  const std::string before = V2("Old") + Audio(5);
  TcatItem* item = Item("half.mp3", before, 2);
  item->SetTitle("New");
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  struct rlimit small = old;
  small.rlim_cur = before.size();
  auto* oldHandler = ::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  const TAudioStatus status = WriteItemTagsStatus(*item, {});
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(status);
  // The message names the tag that did get written and ends with the system's reason, EFBIG from
  // the size limit. The file is changed by then, and the checks below confirm the half-written
  // state.
  EXPECT_EQ(status.Message, "The ID3v2 tag of " + item->FullPath() +
                                " was written, but not the ID3v1 tag: " + std::strerror(EFBIG));
  TTagInfo tags;
  ASSERT_TRUE(ReadTags(tags, item->FullPath()));
  EXPECT_EQ(tags.V2Title, "New");
  EXPECT_FALSE(tags.HasV1);
  // A missing file: nothing was written, and why.
  TcatItem* gone = Item("gone2.mp3", Audio(5), 2);
  ::unlink(gone->FullPath().c_str());
  const TAudioStatus none = WriteItemTagsStatus(*gone, {});
  EXPECT_FALSE(none);
  EXPECT_EQ(none.Message,
            "The tags of " + gone->FullPath() + " were not written: " + std::strerror(ENOENT));
}

// For a wave file the write succeeds without touching a byte: the change stays in the catalog, and
// HasTag becomes true although reading such a file leaves it false. For an MP3 that has
// disappeared the write fails.
TEST_F(WriteItemTagsTest, OtherKindsAndMissingFiles) {
  TcatItem* wave = Item("p.wav", Wave(1, 1, 8000, 16000, "", 16000 * 5), 2);
  std::string before = ReadFile(wave->FullPath());
  wave->SetTitle("Catalog only");
  EXPECT_TRUE(WriteItemTags(*wave, {}));
  EXPECT_TRUE(ReadFile(wave->FullPath()) == before);
  EXPECT_TRUE(wave->HasTag);
  TcatItem* gone = Item("gone.mp3", Audio(5), 2);
  ::unlink(gone->FullPath().c_str());
  EXPECT_FALSE(WriteItemTags(*gone, {}));
}

TEST(TagWriterInstall, WriteBackTagGoesThroughTheAudioLayer) {
  TFileInfoOptions o;
  o.IDMode = 1;
  // The options are given once, at installation, because the writer's own WriteItemTags takes just
  // the item. Mode 1 therefore shows in the result: an ID3v2 artist and no ID3v1 tag.
  ITagWriter* writer = InstallTagWriter(o);
  EXPECT_EQ(TagWriter(), writer);
  TTempDir dir;
  std::string path = dir.Write("x.mp3", Audio(5));
  TSubCatalog volume;
  volume.RootPath = dir.Path("");
  TcatItem* item = volume.RootFolder->AddFile(CreateItemFromFile(path, nullptr, o));
  item->SetArtist("Through WriteBackTag");
  EXPECT_TRUE(writer->WriteItemTags(*item));
  TTagInfo tags;
  ASSERT_TRUE(ReadTags(tags, path));
  EXPECT_EQ(tags.V2Artist, "Through WriteBackTag");
  EXPECT_FALSE(tags.HasV1);
  // The installed writer is shared by the whole process, so it is cleared to keep later tests from
  // writing through it.
  SetTagWriter(nullptr);
}

// Day counts are in local time at the file's own time: at, just before and just after the
// clock changes, across many years (also before 1970), in zones north and south with whole
// and half-hour offsets, and also when the time was asked about before.
TEST(DayCount, LocalTimeOfTheFileAcrossClockChanges) {
  // The value is copied because setenv may invalidate the pointer from getenv. Afterwards the
  // pointer serves only to tell whether TZ was set at all.
  const char* oldTz = std::getenv("TZ");
  const std::string saved = oldTz ? oldTz : "";
  // The zones are spelled out as POSIX rules, so the test needs no zone database. The sign is
  // reversed there: CET-1 is one hour ahead of UTC. The second zone moves by just half an hour,
  // from +10:30 to +11, with summer time from October to April.
  for (const char* zone : {"CET-1CEST,M3.5.0,M10.5.0/3", "LHST-10:30LHDT-11,M10.1.0,M4.1.0"}) {
    SCOPED_TRACE(zone);
    ::setenv("TZ", zone, 1);
    ::tzset();
    std::vector<time_t> times = {0, -315619200, 1700000000, 1700000000 + 86399};
    // Both 2021 changes of central Europe, to the second (01:00 UTC).
    for (time_t change : {time_t(1616893200), time_t(1635642000)}) {
      // One second either side of the change and of the hours around it, where an offset
      // remembered for a whole hour or day would be applied too far.
      for (time_t d : {-7200, -3601, -3600, -1, 0, 1, 3599, 3600, 7200}) {
        times.push_back(change + d);
      }
    }
    // The fixed seed gives the same times in each run, so a failure can be repeated.
    std::mt19937_64 rng(17);
    for (int i = 0; i < 3000; ++i) {
      times.push_back(time_t(-631152000 + int64_t(rng() % 2840000000ULL)));  // 1950-2040
    }
    // A thread of its own: what it remembers is all of this zone.
    std::thread([&] {
      // The second round asks for the same times again after many others, so answers that come
      // from remembered values are checked too. The thread is joined before the zone changes,
      // which also keeps the captured references valid.
      for (int round = 0; round < 2; ++round) {
        for (time_t t : times) {
          struct tm local {};
          ASSERT_NE(localtime_r(&t, &local), nullptr);
          const timespec ts{t, 250000000};
          // Local seconds since 1970 are turned into days, and 25569 is the day number of
          // 1970-01-01. For t = 0 in the first zone this is (0 + 3600 + 0.25) / 86400 + 25569,
          // about 25569.04167; the 0.25 is the 250000000 nanoseconds.
          const double expected = (double(t) + double(local.tm_gmtoff) + 0.25) / 86400.0 + 25569.0;
          ASSERT_DOUBLE_EQ(DayCountFromFileTime(ts), expected) << t << " round " << round;
        }
      }
    }).join();
  }
  // An unset TZ must be unset again, not set to an empty string: empty means UTC, while unset
  // means the system's own zone.
  if (oldTz) {
    ::setenv("TZ", saved.c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace tb::audio

/*
 * Tests the reading and writing of binary catalog files at two levels: bytes in memory through
 * WriteCatalog and ReadCatalog, and files on disk through SaveCatalog and OpenCatalog. Fill builds
 * one rich catalog in code, while Version6File and Version3File lay down older formats byte by
 * byte, so the reader is also checked on input the writer did not produce. The disk tests pair a
 * TTempDir with a TScriptedPrompter, which records the messages shown. Statuses are checked
 * together with the state left in the catalog, since a refused, a cut and a missing file each
 * leave something different behind.
 */
#include "core/tcatalogfile.h"

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "catalogbytes.h"
#include "core/safefile.h"
#include "core/tcatalog.h"
#include "core/tplayliststore.h"
#include "platform/prompter.h"
#include "platform/textids.h"
#include "platform/texts.h"

namespace tb {
namespace {

using testing::TBytes;

// Registers itself as the global prompter for its lifetime. Two must not be alive at once, because
// the destructor sets the prompter to null and not back to a previous one. The three vectors grow
// together, so the same index in each belongs to one message.
struct TScriptedPrompter : IPrompter {
  std::vector<std::string> Messages;
  std::vector<std::string> Captions;
  std::vector<TPromptIcon> Icons;
  TScriptedPrompter() { SetPrompter(this); }
  ~TScriptedPrompter() override { SetPrompter(nullptr); }
  void ShowMessage(std::string_view caption, std::string_view text, TPromptIcon icon) override {
    Messages.emplace_back(text);
    Captions.emplace_back(caption);
    Icons.push_back(icon);
  }
  TPromptAnswer Ask(std::string_view, std::string_view, TPromptIcon,
                    const std::vector<TPromptAnswer>&, TPromptAnswer d) override {
    // Answers with the default the caller passes in last, so a question neither blocks a test nor
    // shows up in Messages.
    return d;
  }
};

struct TTempDir {
  std::string Path;
  TTempDir() {
    char t[] = "/tmp/tbcoreXXXXXX";
    // mkdtemp writes the final name over the six X characters, so the template has to be a
    // writable array and not a pointer to a literal.
    Path = mkdtemp(t);
  }
  ~TTempDir() { std::filesystem::remove_all(Path); }
  std::string operator/(const std::string& n) const { return Path + "/" + n; }
};

std::string Slurp(const std::string& path) {
  std::string out, err;
  // A failed read marks the test as failed but does not stop it; the caller goes on and compares
  // whatever out holds.
  EXPECT_TRUE(ReadWholeFile(path, out, &err)) << err;
  return out;
}
void Spit(const std::string& path, std::string_view bytes) {
  // The stream is a temporary that closes at the end of this statement, so the bytes are written
  // out before the test opens the path. The explicit length lets zero bytes through.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<long>(bytes.size()));
}

// A catalog that uses every field.
void Fill(TCatalog& c) {
  c.Title = "Títle";
  c.Description = "line1\r\nline2";
  c.Categories = {"None", "Rock", "Pop"};
  c.NextIndex = 42;
  c.IndexAutoFill = true;
  auto v = std::make_unique<TSubCatalog>();
  v->RootPath = "/media/cd/";
  v->MountPrefixLength = 10;
  v->DriveType = 5;
  v->SerialNumber = 0xDEADBEEF;
  v->Label = "LABEL";
  v->Comment = "c";
  // Needs more than 32 bits (their limit is 4294967295), so a capacity cut to 32 bits would come
  // back changed.
  v->Capacity = 5000000000ull;
  v->FreeSpace = 7;
  v->LastScan = 45123.25;
  // AddVolume takes over the ownership and returns a plain pointer; v is empty after the move, so
  // the rest of the function works through vol.
  TSubCatalog* vol = c.AddVolume(std::move(v));
  vol->SetName("Disc one");
  auto f = std::make_unique<TcatNode>();
  f->SetNameText("Pop");
  f->Category = 2;
  f->Index = 3;
  f->SetUserField("note");
  TcatNode* pop = vol->RootFolder->AddFolder(std::move(f));
  auto i = std::make_unique<TcatItem>();
  // The position in the array decides which text is set, so the order matters. The sixth entry
  // needs its explicit length of 4 because it contains a zero byte: built from the bare literal it
  // would end after the "a".
  const std::string_view texts[kItemStrCount] = {
      "Title", "Artist",  "Album", "1999", "Free", std::string_view("a\0b\x01", 4),
      "uf",    "song.mp3"};
  i->SetTexts(texts);
  i->Category = 1;
  i->FileType = 1;
  i->Size = 123456;
  i->DateModified = 40000.5;
  i->Channels = 2;
  i->Bitrate = 320;
  i->SampleRate = 44100;
  i->Duration = 200;
  i->IsVBR = true;
  i->HasTag = true;
  i->TagChanged = true;
  i->GenreIndex = 255;
  i->Track = 7;
  i->Index = 9;
  pop->AddFile(std::move(i));
  auto plain = std::make_unique<TcatItem>();
  plain->SetFileName("plain.wav");
  vol->RootFolder->AddFile(std::move(plain));
}

// Pins down the smallest version 7 file: 17 header bytes, 2 of title, 3 of description, 4 for
// NextIndex and 1 for IndexAutoFill, 27 in all. The header gives the description length (3) before
// the title length (2), but the texts follow as title, then description. "None" is not stored,
// hence the category length 0, and the reader puts it back.
TEST(CatalogFile, EmptyCatalogLayout) {
  TCatalog c;
  c.Title = "ab";
  c.Description = "xyz";
  std::string bytes = WriteCatalog(c);
  ASSERT_EQ(bytes.size(), 17u + 2 + 3 + 5);
  EXPECT_EQ(bytes.substr(0, 17), TBytes().S("TBN").U16(7).U32(0).U16(3).U16(2).U32(0).B);
  EXPECT_EQ(bytes.substr(17), TBytes().S("abxyz").U32(1).U8(0).B);
  TCatalog back;
  EXPECT_EQ(ReadCatalog(back, bytes, TCatalogReadMode::Open).Status, TCatalogReadStatus::Ok);
  EXPECT_EQ(back.Categories, std::vector<std::string>{"None"});
  EXPECT_EQ(back.Title, "ab");
}

TEST(CatalogFile, RoundTripKeepsEveryField) {
  TCatalog c;
  Fill(c);
  std::string bytes = WriteCatalog(c);
  TCatalog back;
  ASSERT_EQ(ReadCatalog(back, bytes, TCatalogReadMode::Open).Status, TCatalogReadStatus::Ok);
  // Equal bytes after a second write show that nothing the writer stores is lost in reading. A
  // field that both sides left out would still pass here, so the checks below look at single
  // values.
  EXPECT_EQ(WriteCatalog(back), bytes);
  EXPECT_EQ(back.Categories, c.Categories);
  EXPECT_EQ(back.NextIndex, 42u);
  EXPECT_TRUE(back.IndexAutoFill);
  const TSubCatalog& v = *back.Volumes.at(0);
  EXPECT_EQ(v.Name, "Disc one");
  EXPECT_EQ(v.MountPrefixLength, 10u);
  EXPECT_EQ(v.DriveType, 5u);
  EXPECT_EQ(v.Capacity, 5000000000ull);
  const TcatItem& i = *v.RootFolder->Folders.at(0)->Files.at(0);
  EXPECT_EQ(i.Comment(), std::string_view("a\0b\x01", 4));
  EXPECT_EQ(i.Track, 7);
  EXPECT_TRUE(i.TagChanged && i.IsVBR && i.HasTag);
  const TcatItem& plain = *v.RootFolder->Files.at(0);
  EXPECT_EQ(plain.GenreIndex, kNoGenre);
  EXPECT_EQ(plain.Track, kNoTrack);
  // Drive type field: the mount prefix length sits in the upper 16 bits.
  size_t volAt = 17 + c.Title.size() + c.Description.size() + 11 + 5;
  // The 11 in volAt is the stored category text, Rock and Pop each with CR LF (6 + 5 bytes), and
  // the 5 is NextIndex plus IndexAutoFill. The word starts 4 bytes into the volume, after the
  // serial number; type 5 with prefix 10 makes 0x000A0005.
  EXPECT_EQ(bytes.substr(volAt + 4, 4), TBytes().U32(5 | (10u << 16)).B);
}

// Version 4-6 records: the version 7 layouts without the Index fields.
std::string Version6File() {
  TBytes b;
  // The header has the same 17 bytes as in version 7, but the first volume follows the category
  // text directly: NextIndex and IndexAutoFill are missing too. The category length 6 counts the
  // line break after Rock.
  b.S("TBN").U16(6).U32(1).U16(0).U16(1).U32(6).S("T").S("Rock\r\n");
  b.U32(7).U32(3).U64(100).U64(50).F64(1.5).U16(3).U16(0).U16(0).S("D:\\");
  b.U32(1).U32(0).U32(1).U16(0).U16(4).S("Name");  // root: 1 file, no folders
  b.U32(1).U8(1).U32(99).F64(2.0).U8(1).U16(128).U16(32000).U32(60).U8(2).U16(0).U16(5);
  b.S("a.mp3");
  // This tag part is present because the flags byte above is 2; the file records with flags 0 in
  // these tests end at the file name. Lengths and numbers come first and the texts last, so the
  // one-byte title X closes the record.
  b.U16(1).U16(0).U16(0).U8(0).U8(200).U16(0).U16(0).U16(3).S("X");
  return b.B;
}

// What the file does not store gets a fixed value: Index 0 on the item, NextIndex 1 and no
// automatic filling on the catalog. The name in the root folder record becomes the name of the
// volume.
TEST(CatalogFile, Version6HasNoIndexes) {
  TCatalog c;
  auto r = ReadCatalog(c, Version6File(), TCatalogReadMode::Open);
  ASSERT_EQ(r.Status, TCatalogReadStatus::Ok);
  EXPECT_EQ(c.Version, 6);
  EXPECT_EQ(c.NextIndex, 1u);
  EXPECT_FALSE(c.IndexAutoFill);
  const TSubCatalog& v = *c.Volumes.at(0);
  EXPECT_EQ(v.Name, "Name");
  EXPECT_EQ(v.RootPath, "D:\\");
  EXPECT_EQ(v.RootFolder->Category, 1u);
  const TcatItem& i = *v.RootFolder->Files.at(0);
  EXPECT_EQ(i.Index, 0u);
  EXPECT_EQ(i.Category, 1u);
  EXPECT_EQ(i.Title(), "X");
  EXPECT_EQ(i.GenreIndex, kNoGenre);  // 200 is not in the table
  EXPECT_EQ(i.Track, 3);
}

// A version 3 file: one volume whose root has one sub-folder (written first) and one MP3.
std::string Version3File(bool v1, bool v2) {
  TBytes b;
  // Version 3 has a shorter start than later versions: two 16-bit lengths directly after the
  // version, then the description before the title. Categories are a count followed by a length
  // and a name each, and the number of volumes comes after them.
  b.S("TBN").U16(3).U16(1).U16(2).S("d").S("tt");
  b.U32(1).U16(4).S("Jazz");
  b.U32(1);
  b.U32(0).U32(0x1234).U8(5).U64(700).U64(0).U8(3).S("E:\\").Zero(4).F64(3.0).U16(0).U16(0);
  b.U32(1).U32(1).U32(0).U16(0).U16(0);           // root: 1 file, 1 folder, no name
  b.U32(0).U32(0).U32(1).U16(0).U16(3).S("Sub");  // sub-folder, before the files
  b.U16(5).U32(1000).U32(61).F64(4.0).U8(1).U32(1).U16(2).S("x.mp3");
  // Bit 0 announces the first tag, so it has to agree with the branch below. 0x20 and 0x80 are set
  // for each combination, matching the test, which expects IsVBR and TagChanged to be true in each
  // case.
  uint8_t flags = (v1 ? 1 : 0) | 0x20 | 0x80;
  // The bitrate takes 32 bits here. 0x10080 is expected back as 0x80, its low 16 bits.
  b.U8(0).U32(48000).U32(0x10080).U8(3).U8(0).U32(0).U8(0).U8(flags);
  if (v1) {
    b.U8(2).U8(2).U8(2).U8(2).U8(4).S("1987").U8(17).S("t1a1b1c1").U8(5);
  }
  if (v2) {
    // The first byte is nonzero when a second tag follows and 0 when there is none. Genre 255 and
    // track 0xFFFF count as unset, so a merge takes both numbers from the first tag and keeps the
    // text "Gen" from this one.
    b.U8(1 | 2 | 4 | 16).U16(2).S("t2").U16(0).U16(2001).U8(255).U8(3).S("Gen").U16(0xFFFF);
  } else {
    b.U8(0);
  }
  b.S("uf");
  b.U16(8).S("E:\\Music");
  return b.B;
}

TEST(CatalogFile, Version3Conversion) {
  // IDMode picks the tag: 0 expects the first alone, 1 the second alone, 2 both merged. In the
  // merge the second tag wins where it has a value: title "t2" and year 2001 come from it, artist
  // "a1", genre 17 and track 5 from the first. With only the first tag, mode 2 also fills in the
  // genre text "Rock" for number 17, which mode 0 leaves empty. In the last row mode 1 ignores the
  // first tag, so HasTag is false although the file contains one.
  struct Case {
    int mode;
    bool v1, v2;
    bool hasTag;
    std::string title, artist, year, genreText;
    uint8_t genre;
    uint16_t track;
  } cases[] = {
      {0, true, true, true, "t1", "a1", "1987", "", 17, 5},
      {1, true, true, true, "t2", "", "2001", "Gen", 255, 0xFFFF},
      {2, true, true, true, "t2", "a1", "2001", "Gen", 17, 5},
      {2, true, false, true, "t1", "a1", "1987", "Rock", 17, 5},
      {2, false, false, false, "", "", "", "", 255, 0xFFFF},
      {1, true, false, false, "", "", "", "", 255, 0xFFFF},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.mode) + (k.v1 ? " v1" : "") + (k.v2 ? " v2" : ""));
    TCatalog c;
    c.Options.IDMode = k.mode;
    auto r = ReadCatalog(c, Version3File(k.v1, k.v2), TCatalogReadMode::Open);
    ASSERT_EQ(r.Status, TCatalogReadStatus::Ok);
    EXPECT_EQ(c.Title, "tt");
    EXPECT_EQ(c.Description, "d");
    EXPECT_EQ(c.Categories, (std::vector<std::string>{"None", "Jazz"}));
    const TSubCatalog& v = *c.Volumes.at(0);
    EXPECT_EQ(v.RootPath, "E:\\Music");
    EXPECT_EQ(v.Name, "Disk E - Music");  // from the full root path
    EXPECT_EQ(v.SerialNumber, 0x1234u);
    ASSERT_EQ(v.RootFolder->Folders.size(), 1u);
    EXPECT_EQ(v.RootFolder->Folders[0]->Name(), "Sub");
    const TcatItem& i = *v.RootFolder->Files.at(0);
    EXPECT_EQ(i.FileName(), "x.mp3");
    EXPECT_EQ(i.UserField(), "uf");
    EXPECT_EQ(i.SampleRate, 48000);
    EXPECT_EQ(i.Bitrate, 0x80);
    EXPECT_EQ(i.Channels, 1);
    EXPECT_TRUE(i.IsVBR);
    EXPECT_TRUE(i.TagChanged);
    EXPECT_EQ(i.HasTag, k.hasTag);
    EXPECT_EQ(i.Title(), k.title);
    EXPECT_EQ(i.Artist(), k.artist);
    EXPECT_EQ(i.Year(), k.year);
    EXPECT_EQ(i.GenreText(), k.genreText);
    EXPECT_EQ(i.GenreIndex, k.genre);
    EXPECT_EQ(i.Track, k.track);
  }
  // Saved again it is version 7 with the files before the sub-folders.
  TCatalog c;
  ReadCatalog(c, Version3File(true, true), TCatalogReadMode::Open);
  std::string v7 = WriteCatalog(c);
  TCatalog back;
  ASSERT_EQ(ReadCatalog(back, v7, TCatalogReadMode::Open).Status, TCatalogReadStatus::Ok);
  EXPECT_EQ(back.Version, 7);
  EXPECT_EQ(v7.find("x.mp3") < v7.find("Sub"), true);
  EXPECT_EQ(back.Volumes.at(0)->RootFolder->Folders.at(0)->Name(), "Sub");
}

// Three signature bytes, two of version and Zero(12) make exactly the 17 bytes of a header, so the
// first three cases are refused for their content. The last has 16 bytes and counts as an unknown
// type despite its valid signature and version. The title "keep" shows that a refusal leaves the
// target catalog untouched.
TEST(CatalogFile, RefusedFiles) {
  struct Case {
    std::string bytes;
    TCatalogReadStatus status;
    std::string message;
  } cases[] = {
      {TBytes().S("TBN").U16(2).Zero(12).B, TCatalogReadStatus::UnsupportedVersion,
       "Unsupported file version 2. Please update application."},
      {TBytes().S("TBN").U16(8).Zero(12).B, TCatalogReadStatus::UnsupportedVersion,
       "Unsupported file version 8. Please update application."},
      {TBytes().S("XYZ").U16(7).Zero(12).B, TCatalogReadStatus::UnknownType, "Unknown file type."},
      {TBytes().S("TBN").U16(7).Zero(11).B, TCatalogReadStatus::UnknownType, "Unknown file type."},
  };
  for (const auto& k : cases) {
    TCatalog c;
    c.Title = "keep";
    auto r = ReadCatalog(c, k.bytes, TCatalogReadMode::Open);
    EXPECT_EQ(r.Status, k.status);
    EXPECT_EQ(r.Message, k.message);
    EXPECT_EQ(c.Title, "keep");
  }
}

TEST(CatalogFile, EveryTruncationIsSafe) {
  TCatalog full;
  Fill(full);
  std::string bytes = WriteCatalog(full);
  for (const std::string& src : {bytes, Version3File(true, true), Version6File()}) {
    // Starts at 17 because anything shorter is refused as an unknown type and not read in part.
    // From there up to one byte less than the whole, each length has to give Partial, whichever
    // field the cut falls into.
    for (size_t n = 17; n < src.size(); ++n) {
      TCatalog c;
      auto r = ReadCatalog(c, std::string_view(src).substr(0, n), TCatalogReadMode::Open);
      EXPECT_EQ(r.Status, TCatalogReadStatus::Partial) << n;
    }
  }
  // Cut inside the tree: the volume stays with what was read.
  TCatalog c;
  // Files are written before sub-folders, so the end of the data belongs to the tagged file inside
  // Pop. Losing 3 bytes drops that record, while Pop and plain.wav, both complete by then, remain
  // as the one folder and the one file counted below.
  ReadCatalog(c, std::string_view(bytes).substr(0, bytes.size() - 3), TCatalogReadMode::Open);
  ASSERT_EQ(c.Volumes.size(), 1u);
  EXPECT_EQ(c.Volumes[0]->FolderCount(), 1u);
  EXPECT_EQ(c.Volumes[0]->FileCount(), 1u);  // the record cut off is dropped
}

// The volume count and the root folder's file and folder counts claim 4294967295 entries, but the
// data ends after the root record. Counts from a file must not be used to reserve memory; the
// small capacity checked at the end shows that they were not.
TEST(CatalogFile, HugeCountsDoNotAllocate) {
  TBytes b;
  b.S("TBN").U16(7).U32(0xFFFFFFFF).U16(0).U16(0).U32(0).U32(1).U8(0);
  b.U32(0).U32(0).U64(0).U64(0).F64(0).U16(1).U16(0).U16(0).S("/");
  b.U32(0xFFFFFFFF).U32(0xFFFFFFFF).U32(0).U16(0).U16(0).U32(0);
  TCatalog c;
  auto r = ReadCatalog(c, b.B, TCatalogReadMode::Open);
  EXPECT_EQ(r.Status, TCatalogReadStatus::Partial);
  EXPECT_EQ(c.Volumes.size(), 1u);
  EXPECT_LT(c.Volumes[0]->RootFolder->Files.capacity(), 16u);
}

TEST(CatalogFile, LegacyStringsAndCategoryIds) {
  TBytes b;
  // The title length 4 counts stored bytes; decoded to UTF-8, "Café" has 5.
  b.S("TBN").U16(7).U32(1).U16(0).U16(4).U32(0).S("Caf\xE9").U32(1).U8(0);
  b.U32(0).U32(3).U64(0).U64(0).F64(0).U16(3).U16(0).U16(0).S("D:\\");
  b.U32(1).U32(0).U32(0).U16(0).U16(0).U32(0);
  b.U32(1).U8(0).U32(0).F64(0).U8(0).U16(0).U16(0).U32(0).U8(0).U16(0).U16(6).U32(0);
  b.S("\xC4\xD6.mp3");  // not UTF-8: windows-1252 "ÄÖ"
  TCatalog c;
  ReadCatalog(c, b.B, TCatalogReadMode::Open);
  EXPECT_EQ(c.Title, "Café");
  EXPECT_EQ(c.Volumes.at(0)->RootFolder->Files.at(0)->FileName(), "ÄÖ.mp3");
  // Category id 1 of a file without categories is damage and reads as "None".
  EXPECT_EQ(c.Volumes.at(0)->RootFolder->Files.at(0)->Category, 0u);

  // Import: id 1 of the file becomes 1 + CategoryBase - 1.
  TCatalog m;
  m.Categories = {"None", "Rock", "Pop"};
  TCatalog src;
  src.Categories = {"None", "Blues"};
  auto v = std::make_unique<TSubCatalog>();
  v->RootPath = "/x/";
  auto i = std::make_unique<TcatItem>();
  i->Category = 1;
  v->RootFolder->AddFile(std::move(i));
  src.AddVolume(std::move(v));
  // m already has three entries, so "Blues" lands at position 3 and id 1 of the file becomes 1 + 3
  // - 1 = 3. ReadCatalog leaves CategoryBase set to that 3 when it returns.
  auto r = ReadCatalog(m, WriteCatalog(src), TCatalogReadMode::Import);
  EXPECT_EQ(r.Status, TCatalogReadStatus::Ok);
  EXPECT_EQ(m.CategoryBase, 3u);
  EXPECT_EQ(m.Volumes.at(0)->RootFolder->Files.at(0)->Category, 3u);
}

// A name on a Linux file system may be any bytes; the record must keep them to find the file.
TEST(CatalogFile, NamesOfLinuxVolumesKeepTheirBytes) {
  const std::string bad = "bad\xFF\xFEname";
  TCatalog src;
  auto v = std::make_unique<TSubCatalog>();
  v->RootPath = "/srv/" + bad + "/";
  // The volume in LegacyStringsAndCategoryIds has prefix length 0 and its file name is decoded
  // from windows-1252. This one has length 1, and its root path, folder name and file name must
  // come back byte for byte.
  v->MountPrefixLength = 1;
  auto f = std::make_unique<TcatNode>();
  f->SetNameText(bad);
  TcatNode* folder = v->RootFolder->AddFolder(std::move(f));
  auto i = std::make_unique<TcatItem>();
  i->SetFileName(bad + ".mp3");
  i->SetTitle("T\xE9");  // tag texts still count as legacy text
  i->HasTag = true;
  folder->AddFile(std::move(i));
  src.AddVolume(std::move(v));
  TCatalog c;
  ReadCatalog(c, WriteCatalog(src), TCatalogReadMode::Open);
  const TSubCatalog& back = *c.Volumes.at(0);
  EXPECT_EQ(back.RootPath, "/srv/" + bad + "/");
  EXPECT_EQ(back.RootFolder->Folders.at(0)->Name(), bad);
  EXPECT_EQ(back.RootFolder->Folders.at(0)->Files.at(0)->FileName(), bad + ".mp3");
  EXPECT_EQ(back.RootFolder->Folders.at(0)->Files.at(0)->Title(), "T\u00e9");
}

// A stored mount prefix longer than the root path: the names read as they will read after
// the first save, so write, read and write again give the same bytes.
TEST(CatalogFile, OverlongMountPrefixRoundTrips) {
  const std::string bad = "caf\xE9\xFF";
  TCatalog src;
  auto v = std::make_unique<TSubCatalog>();
  v->RootPath = "/srv/" + bad + "/";
  v->MountPrefixLength = 1;
  auto i = std::make_unique<TcatItem>();
  i->SetFileName(bad + ".mp3");
  v->RootFolder->AddFile(std::move(i));
  src.AddVolume(std::move(v));
  std::string bytes = WriteCatalog(src);
  // The volume's drive type word: after the header, the texts, NextIndex and IndexAutoFill.
  const auto le16 = [&](size_t at) {
    // The casts through uint8_t keep a byte of 0x80 or more from becoming negative where char is
    // signed; widened to size_t, it would set the upper bits of the result.
    return static_cast<size_t>(static_cast<uint8_t>(bytes[at])) |
           static_cast<size_t>(static_cast<uint8_t>(bytes[at + 1])) << 8;
  };
  // The header holds the description length at offset 9, the title length at 11 and the category
  // length, 32 bits, at 13. In typeAt the 5 skips NextIndex and IndexAutoFill and the 4 skips the
  // serial number.
  const size_t cats = le16(13) | le16(15) << 16;
  const size_t typeAt = 17 + le16(9) + le16(11) + cats + 5 + 4;
  ASSERT_EQ(static_cast<uint8_t>(bytes[typeAt + 2]), 1u);  // the prefix length 1
  // The root path has 11 bytes, so 200 and 65535 are both too long and read as 0. The next save
  // stores that 0, so the first reading must already treat the names as those of a volume with
  // prefix 0; otherwise the second reading would give other names and other bytes.
  for (const uint16_t prefix : {uint16_t(200), uint16_t(0xFFFF)}) {
    bytes[typeAt + 2] = static_cast<char>(prefix & 0xFF);
    bytes[typeAt + 3] = static_cast<char>(prefix >> 8);
    TCatalog first;
    ASSERT_EQ(ReadCatalog(first, bytes, TCatalogReadMode::Open).Status, TCatalogReadStatus::Ok);
    EXPECT_EQ(first.Volumes.at(0)->MountPrefixLength, 0u);
    const std::string saved = WriteCatalog(first);
    TCatalog second;
    ASSERT_EQ(ReadCatalog(second, saved, TCatalogReadMode::Open).Status, TCatalogReadStatus::Ok);
    EXPECT_EQ(WriteCatalog(second), saved) << prefix;
    EXPECT_EQ(second.Volumes.at(0)->RootFolder->Files.at(0)->FileName(),
              first.Volumes.at(0)->RootFolder->Files.at(0)->FileName());
  }
}

// Runs one path through its life: a save without backup, a save with one, opening, then a refused
// and a missing file. The steps build on each other, as the later ones count the messages and
// reuse the catalog of the earlier ones.
TEST(CatalogFile, OpenAndSave) {
  TTempDir dir;
  TScriptedPrompter prompts;
  std::string path = dir / "music.tbn";
  TCatalog c;
  Fill(c);
  c.Options.CreateCatalogBackup = false;
  ASSERT_TRUE(SaveCatalog(c, path).Ok());
  EXPECT_EQ(c.FileName, path);
  EXPECT_FALSE(c.Modified);
  EXPECT_FALSE(FileExists(dir / "music.bak"));
  std::string first = Slurp(path);
  c.SetTitle("second");
  c.Options.CreateCatalogBackup = true;
  ASSERT_TRUE(SaveCatalog(c, path).Ok());
  // The backup holds what was in the file before this save, so it equals the first version and not
  // the one titled "second".
  EXPECT_EQ(Slurp(dir / "music.bak"), first);
  // No temporary files are left.
  size_t entries = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.Path)) {
    (void)e;
    ++entries;
  }
  EXPECT_EQ(entries, 2u);

  TCatalog o;
  auto r = OpenCatalog(o, path);
  EXPECT_EQ(r.Status, TCatalogFileStatus::Ok);
  EXPECT_EQ(o.Title, "second");
  EXPECT_EQ(o.FileName, path);
  EXPECT_FALSE(o.Modified);
  EXPECT_TRUE(prompts.Messages.empty());

  // Refused: reported, and the catalog stays untitled.
  std::string bad = dir / "bad.tbn";
  Spit(bad, TBytes().S("TBN").U16(9).Zero(12).B);
  // o still holds the catalog opened above, and the refusal empties it. This differs from
  // ReadCatalog, which leaves its target as it was when it refuses a file.
  r = OpenCatalog(o, bad);
  EXPECT_EQ(r.Status, TCatalogFileStatus::Refused);
  EXPECT_TRUE(o.IsUntitled());
  EXPECT_TRUE(o.Volumes.empty());
  ASSERT_EQ(prompts.Messages.size(), 1u);
  EXPECT_EQ(prompts.Messages[0], "Unsupported file version 9. Please update application.");

  // Missing file: nothing changes, nothing shown.
  Fill(o);
  // Failing to open the file must come before any clearing, so the volume just added by Fill
  // stays. The message count of 1 is still the one from the refused file.
  r = OpenCatalog(o, dir / "none.tbn");
  EXPECT_EQ(r.Status, TCatalogFileStatus::CannotOpen);
  EXPECT_EQ(o.Volumes.size(), 1u);
  EXPECT_EQ(prompts.Messages.size(), 1u);
}

TEST(CatalogFile, PartlyReadFileKeepsItsOriginal) {
  TTempDir dir;
  TScriptedPrompter prompts;
  std::string path = dir / "broken.tbn";
  TCatalog c;
  Fill(c);
  std::string bytes = WriteCatalog(c);
  std::string damaged = bytes.substr(0, bytes.size() - 3);
  Spit(path, damaged);
  TCatalog o;
  // With backups switched off, the first save after a partial read still makes one, because saving
  // replaces the damaged file with the part that could be read. The second save must not repeat
  // it: broken.bak would then hold the shortened catalog and the damaged original would be gone.
  o.Options.CreateCatalogBackup = false;
  auto r = OpenCatalog(o, path);
  EXPECT_EQ(r.Status, TCatalogFileStatus::Partial);
  ASSERT_EQ(prompts.Messages.size(), 1u);
  EXPECT_NE(prompts.Messages[0].find("broken.bak"), std::string::npos);
  // The caption says "Error"; the icon agrees.
  EXPECT_EQ(prompts.Captions[0], MessageText(textid::kError));
  EXPECT_EQ(prompts.Icons[0], TPromptIcon::Error);
  ASSERT_TRUE(SaveCatalog(o, path).Ok());
  EXPECT_EQ(Slurp(dir / "broken.bak"), damaged);
  ASSERT_TRUE(SaveCatalog(o, path).Ok());  // the next save follows the setting again
  EXPECT_EQ(Slurp(dir / "broken.bak"), damaged);
}

// A save that fails must neither take over the path as FileName nor reset Modified, or the catalog
// would look saved when it is not.
TEST(CatalogFile, SaveIntoMissingFolderFails) {
  TTempDir dir;
  TScriptedPrompter prompts;
  TCatalog c;
  c.Modified = true;
  auto r = SaveCatalog(c, dir / "no/such.tbn");
  EXPECT_EQ(r.Status, TCatalogFileStatus::CannotSave);
  EXPECT_TRUE(c.Modified);
  EXPECT_TRUE(c.IsUntitled());
  EXPECT_EQ(prompts.Messages.size(), 1u);
}

TEST(CatalogFile, FailedSaveLeavesTheOldFile) {
  if (geteuid() == 0) {
    GTEST_SKIP() << "root writes into read-only folders";
  }
  TTempDir dir;
  TScriptedPrompter prompts;
  std::string path = dir / "ro.tbn";
  Spit(path, "old");
  // Read-only mode on the folder forbids new entries, but ro.tbn itself could still be written.
  // Its content "old" therefore also shows that a save does not write straight into the existing
  // file.
  chmod(dir.Path.c_str(), 0555);
  TCatalog c;
  Fill(c);
  c.Modified = true;
  auto r = SaveCatalog(c, path);
  // Restored before the checks, so that TTempDir can remove its content even when an ASSERT leaves
  // the test early.
  chmod(dir.Path.c_str(), 0755);
  EXPECT_EQ(r.Status, TCatalogFileStatus::CannotSave);
  EXPECT_TRUE(c.Modified);
  EXPECT_EQ(Slurp(path), "old");
  ASSERT_EQ(prompts.Messages.size(), 1u);
  // rfind with position 0 tests for a prefix, so the message may go on with details after this
  // sentence.
  EXPECT_EQ(prompts.Messages[0].rfind("Cannot save catalog. Please try again.", 0), 0u);
}

// Only an extension of the last path part is replaced. The dot in the folder "a.b" does not count,
// and neither does the leading dot of ".hidden"; in both cases the new extension is appended.
TEST(CatalogFile, BackupNames) {
  EXPECT_EQ(CatalogBackupPath("/a/music.tbn"), "/a/music.bak");
  EXPECT_EQ(CatalogBackupPath("/a.b/music"), "/a.b/music.bak");
  EXPECT_EQ(CatalogBackupPath("/a/.hidden"), "/a/.hidden.bak");
  EXPECT_EQ(PlaylistFilePath("/a/music.tbn"), "/a/music.plg");
}

}  // namespace
}  // namespace tb

namespace tb {
namespace {

// Several volumes, read on several threads, give what the record-by-record reading gives:
// whole, and cut off at many places.
TEST(CatalogFile, ParallelReadMatchesSequential) {
  TTempDir dir;
  TScriptedPrompter prompts;
  TCatalog c;
  c.Categories = {"None", "A"};
  for (int v = 0; v < 12; ++v) {
    auto vol = std::make_unique<TSubCatalog>();
    vol->RootPath = "/v" + std::to_string(v) + "/";
    TSubCatalog* volume = c.AddVolume(std::move(vol));
    // Volumes 0, 3, 6 and 9 get an empty name. The folders below form a chain of 1 to 4 levels, so
    // the volumes differ in size and depth.
    volume->SetName(v % 3 ? "Vol " + std::to_string(v) : "");
    TcatNode* folder = volume->RootFolder;
    for (int d = 0; d < v % 4 + 1; ++d) {
      auto f = std::make_unique<TcatNode>();
      f->SetNameText("f" + std::to_string(d));
      folder = folder->AddFolder(std::move(f));
      for (int i = 0; i < 5; ++i) {
        auto item = std::make_unique<TcatItem>();
        item->SetFileName("s" + std::to_string(i) + ".mp3");
        item->SetTitle(i % 2 ? "t\xE9" : "title");  // a legacy byte now and then
        item->HasTag = i % 2 == 0;
        item->Category = static_cast<uint32_t>(i % 2);
        folder->AddFile(std::move(item));
      }
    }
  }
  std::string bytes = WriteCatalog(c);
  std::string path = dir / "p.tbn";
  // This is a process-wide setting: 0 lets even this small file take the parallel path in
  // OpenCatalog. The loop uses only EXPECT checks, which do not return, so the reset to 16 MiB at
  // the end is reached even after a mismatch.
  SetParallelReadThreshold(0);
  for (size_t cut : {bytes.size(), bytes.size() - 1, bytes.size() / 2, bytes.size() / 3,
                     size_t{200}, size_t{60}, size_t{17}}) {
    SCOPED_TRACE(cut);
    Spit(path, std::string_view(bytes).substr(0, cut));
    TCatalog seq;
    auto want = ReadCatalog(seq, std::string_view(bytes).substr(0, cut), TCatalogReadMode::Open);
    TCatalog par;
    auto got = OpenCatalog(par, path);
    EXPECT_EQ(got.Status == TCatalogFileStatus::Partial,
              want.Status == TCatalogReadStatus::Partial);
    EXPECT_EQ(par.VolumeCount(), seq.VolumeCount());
    // Comparing the written bytes covers the whole tree at once, including what remains of the
    // volume in which the cut fell. The cut at 17 leaves just the header.
    EXPECT_EQ(WriteCatalog(par), WriteCatalog(seq));
    if (!par.Volumes.empty()) {
      EXPECT_EQ(par.Volumes.back()->Name, seq.Volumes.back()->Name);
      // Volumes must refer to the catalog that was opened, whichever thread read them.
      EXPECT_EQ(par.Volumes.back()->Catalog, &par);
    }
  }
  SetParallelReadThreshold(uint64_t{16} << 20);
}

}  // namespace
}  // namespace tb

#include "platform/serials.h"

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

namespace tb {
namespace {

namespace fs = std::filesystem;

struct TImageRow {
  std::string File;
  uint32_t Serial;
  std::string Label;
};

// Images made by mkfs.vfat, mkfs.exfat, mkntfs, mkfs.ext4, genisoimage and xorriso, with the
// serials blkid (or a separate checksum) gives for them.
class SerialsImages : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    s_dir = fs::temp_directory_path() / ("tb-serials-" + std::to_string(::getpid()));
    const std::string cmd = std::string("bash ") + TB_FIXTURES_DIR + "/volumes/make_images.sh " +
                            s_dir.string() + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) {
      return;
    }
    std::ifstream in(s_dir / "expected.tsv");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      TImageRow r;
      std::string hex;
      std::getline(ls, r.File, '\t');
      std::getline(ls, hex, '\t');
      std::getline(ls, r.Label);
      r.Serial = uint32_t(std::stoul(hex, nullptr, 16));
      s_rows.push_back(r);
    }
  }
  static void TearDownTestSuite() {
    std::error_code ec;
    fs::remove_all(s_dir, ec);
  }
  void SetUp() override {
    if (s_rows.empty()) {
      GTEST_SKIP() << "the mkfs tools or genisoimage are missing";
    }
  }
  static fs::path s_dir;
  static std::vector<TImageRow> s_rows;
};
fs::path SerialsImages::s_dir;
std::vector<TImageRow> SerialsImages::s_rows;

TEST_F(SerialsImages, SerialAndLabelMatchTheOtherTools) {
  EXPECT_EQ(s_rows.size(), 10u);
  for (const auto& row : s_rows) {
    SCOPED_TRACE(row.File);
    auto f = ReadMediumFactsFromPath((s_dir / row.File).string());
    ASSERT_TRUE(f.has_value());
    EXPECT_EQ(f->Serial, row.Serial) << std::hex << f->Serial;
    EXPECT_EQ(f->Label, row.Label);
  }
}

TEST_F(SerialsImages, LastSessionCountsInAnImage) {
  auto f = ReadMediumFactsFromPath((s_dir / "multi.iso").string());
  ASSERT_TRUE(f.has_value());
  EXPECT_GT(f->SessionStart, 0u);
  EXPECT_EQ(f->Label, "SESSION TWO");
  // Asked for the first session explicitly (as a drive that reports it would), the first
  // session's descriptor is read.
  std::ifstream in(s_dir / "multi.iso", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  TMemoryByteSource src(bytes);
  auto first = ReadMediumFacts(src, 0);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(first->Label, "SESSION ONE");
  EXPECT_NE(first->Serial, f->Serial);
}

TEST_F(SerialsImages, CutImagesGiveNothingOrTheirOwnFacts) {
  // Every image cut short must not crash or read past its end; a FAT boot sector alone still
  // names its serial.
  for (const auto& row : s_rows) {
    SCOPED_TRACE(row.File);
    std::ifstream in(s_dir / row.File, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    for (size_t cut :
         {size_t(0), size_t(100), size_t(512), size_t(1500), size_t(34 * 2048), bytes.size() / 2}) {
      if (cut > bytes.size()) {
        continue;
      }
      TMemoryByteSource src(std::span<const uint8_t>(bytes.data(), cut));
      auto f = ReadMediumFacts(src);
      if (f && cut < 512) {
        ADD_FAILURE() << "facts from " << cut << " bytes";
      }
    }
  }
}

TEST(Serials, FatWithoutExtendedBootRecordHasNoSerial) {
  std::array<uint8_t, 512> bs{};
  bs[0] = 0xEB;
  bs[0x0B] = 0x00;  // 512 bytes per sector
  bs[0x0C] = 0x02;
  bs[0x0D] = 1;     // sectors per cluster
  bs[0x0E] = 1;     // reserved sectors
  bs[0x10] = 2;     // FATs
  bs[0x11] = 16;    // root entries
  bs[0x16] = 1;     // FAT size
  bs[0x27] = 0x44;  // would-be serial
  TMemoryByteSource src(bs);
  EXPECT_FALSE(ReadMediumFacts(src).has_value());
  bs[0x26] = 0x29;
  auto f = ReadMediumFacts(src);
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->Serial, 0x44u);
}

TEST(Serials, SerialFromUuidText) {
  struct {
    const char* Fs;
    const char* Uuid;
    uint32_t Serial;
  } cases[] = {
      {"vfat", "ABCD-1234", 0xABCD1234},
      {"exfat", "fbbe-fa04", 0xFBBEFA04},
      {"ntfs", "B4A4E199A4E15DFC", 0xA4E15DFC},
      {"ext4", "3f9c1a2b-1111-2222-3333-444455556666", 0x3F9C1A2B},
      {"btrfs", "not a uuid", 0},
      {"ext4", "12ab", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Uuid);
    EXPECT_EQ(SerialFromUuid(c.Fs, c.Uuid), c.Serial);
  }
}

TEST(Serials, CdChecksumByteOrder) {
  std::array<uint8_t, 2048> s{};
  s[0] = 1;        // sum0
  s[5] = 2;        // sum1
  s[10] = 3;       // sum2
  s[15] = 4;       // sum3
  s[2047] = 0xFF;  // sum3 wraps: 4 + 255 = 259 -> 3
  EXPECT_EQ(CdSerial32(s), 0x01020303u);
}

TEST(Serials, AudioCdFromTableOfContents) {
  // Two tracks or fewer: the lead-out as MM:SS:FF (with the 150-sector lead-in).
  const uint32_t two[] = {0, 15000};
  EXPECT_EQ(AudioCdSerial(two, 30000), (6u << 16) | (42u << 8) | 0u);  // 30150 = 6:42:00
  // More: the sum of the track starts.
  const uint32_t three[] = {0, 75, 4500};
  EXPECT_EQ(AudioCdSerial(three, 9000), ((0u << 16) | (2u << 8) | 0u) +
                                            ((0u << 16) | (3u << 8) | 0u) +
                                            ((1u << 16) | (2u << 8) | 0u));
}

}  // namespace
}  // namespace tb

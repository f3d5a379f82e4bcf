/*
 * Recognises the file system on a disc, volume or image and reads its serial number, id and label
 * straight from the on-disk structures. ReadMediumFactsFromPath opens the path, settles which
 * session to look at and passes a byte source to ReadMediumFacts, which tries one format reader
 * after another until one accepts the data. A reader returns nullopt to let the next one try, and
 * may return facts without a label when only that cannot be read. An audio CD has no file system,
 * so its serial is computed from the track table.
 */
#include "platform/serials.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/cdrom.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/text.h"

namespace tb {

bool TMemoryByteSource::ReadAt(uint64_t offset, std::span<uint8_t> buf) {
  // Subtracting after the first test avoids the overflow that offset + size could have: with 120
  // bytes held, 30 at offset 100 fails because only 20 remain. A read is all or nothing.
  if (offset > m_bytes.size() || buf.size() > m_bytes.size() - offset) {
    return false;
  }
  std::memcpy(buf.data(), m_bytes.data() + offset, buf.size());
  return true;
}

namespace {

constexpr size_t kCdSector = 2048;
using TCdSector = std::array<uint8_t, kCdSector>;

uint16_t Le16(const uint8_t* p) {
  return uint16_t(p[0] | (p[1] << 8));
}
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
uint64_t Le64(const uint8_t* p) {
  return Le32(p) | (uint64_t(Le32(p + 4)) << 32);
}
uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Labels are stored in fixed-width fields padded with spaces or NULs.
std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) {
    s.pop_back();
  }
  return s;
}

std::string Hex(const uint8_t* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kDigits[p[i] >> 4];
    out += kDigits[p[i] & 15];
  }
  return out;
}

// Splits 32 hex digits into the usual 8-4-4-4-12 groups, keeping the byte order of the disk.
std::string UuidText(const uint8_t* p) {
  std::string h = Hex(p, 16);
  return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
         "-" + h.substr(20);
}

// 8-bit text from a boot sector or descriptor: legacy bytes become UTF-8.
std::string Latin(const uint8_t* p, size_t n) {
  return text::Utf8OrLegacy(TrimRight(std::string(reinterpret_cast<const char*>(p), n)),
                            "windows-1252");
}

// An odd length is rounded down to whole 16-bit units. Trimming waits until after the conversion,
// because a zero byte in raw UTF-16 may be half of a character.
std::string Utf16(const uint8_t* p, size_t n, bool bigEndian) {
  std::string s = text::FromUtf16(
      std::string_view(reinterpret_cast<const char*>(p), n & ~size_t(1)), bigEndian);
  return TrimRight(std::move(s));
}

// ---- FAT ------------------------------------------------------------------------------

std::optional<TMediumFacts> ReadFat(IByteSource& src, const std::array<uint8_t, 512>& bs) {
  // FAT has no dependable magic, so the jump opcode and the plausibility of the fields below have
  // to do.
  if (bs[0] != 0xEB && bs[0] != 0xE9) {
    return std::nullopt;
  }
  const uint16_t bytesPerSector = Le16(&bs[0x0B]);
  const uint8_t sectorsPerCluster = bs[0x0D];
  const uint16_t reserved = Le16(&bs[0x0E]);
  const uint8_t fats = bs[0x10];
  // x & (x - 1) is zero only for a power of two: 8 & 7 gives 0, while 12 & 11 gives 8 and is
  // refused.
  if ((bytesPerSector != 512 && bytesPerSector != 1024 && bytesPerSector != 2048 &&
       bytesPerSector != 4096) ||
      sectorsPerCluster == 0 || (sectorsPerCluster & (sectorsPerCluster - 1)) != 0 ||
      reserved == 0 || fats == 0) {
    return std::nullopt;
  }
  const uint16_t fat16Size = Le16(&bs[0x16]);
  // FAT32 leaves the 16-bit FAT size at 0 and uses a 32-bit one, which also moves the extended
  // boot record from 0x26 to 0x42.
  const bool fat32 = fat16Size == 0 && Le32(&bs[0x24]) != 0;
  const size_t sigAt = fat32 ? 0x42 : 0x26;
  if (bs[sigAt] != 0x28 && bs[sigAt] != 0x29) {
    return std::nullopt;  // no extended boot record: no serial
  }
  TMediumFacts f;
  f.FsType = "vfat";
  f.Serial = Le32(&bs[sigAt + 1]);
  // Signature 0x28 has a serial but no label field; 0x29 has both.
  if (bs[sigAt] == 0x29) {
    f.Label = Latin(&bs[sigAt + 5], 11);
  }
  // The label Windows shows is the root directory's volume entry; look at its first cluster.
  const uint64_t fatSize = fat32 ? Le32(&bs[0x24]) : fat16Size;
  // The root directory area or the first cluster follows the FATs: 1 reserved sector and 2 FATs of
  // 200 sectors put it at sector 401.
  const uint64_t rootStart = uint64_t(reserved) + fats * fatSize;  // in sectors
  uint64_t rootSector;
  size_t rootBytes;
  if (fat32) {
    const uint32_t rootCluster = Le32(&bs[0x2C]);
    if (rootCluster < 2) {
      return f;
    }
    // Clusters are numbered from 2. With rootStart 2032 and 8 sectors per cluster, root cluster 5
    // lies at 2032 + 3 * 8 = 2056.
    rootSector = rootStart + uint64_t(rootCluster - 2) * sectorsPerCluster;
    rootBytes = size_t(sectorsPerCluster) * bytesPerSector;
  } else {
    rootSector = rootStart;
    rootBytes = size_t(Le16(&bs[0x11])) * 32;
  }
  // Caps the buffer, since the size comes from the disk.
  rootBytes = std::min<size_t>(rootBytes, 64 * 1024);
  std::vector<uint8_t> dir(rootBytes);
  if (rootBytes && src.ReadAt(rootSector * bytesPerSector, dir)) {
    for (size_t i = 0; i + 32 <= dir.size(); i += 32) {
      const uint8_t* e = &dir[i];
      if (e[0] == 0) {
        break;
      }
      // Skips deleted entries (0xE5) and long-name entries, whose attribute 0x0F also contains the
      // volume bit 0x08. The last test wants that bit without the directory bit 0x10.
      if (e[0] != 0xE5 && (e[11] & 0x0F) != 0x0F && (e[11] & 0x18) == 0x08) {
        f.Label = Latin(e, 11);
        break;
      }
    }
  }
  // FAT formatters write this text for a volume without a label.
  if (f.Label == "NO NAME") {
    f.Label.clear();
  }
  return f;
}

// ---- exFAT ----------------------------------------------------------------------------

std::optional<TMediumFacts> ReadExfat(IByteSource& src, const std::array<uint8_t, 512>& bs) {
  if (std::memcmp(&bs[3], "EXFAT   ", 8) != 0) {
    return std::nullopt;
  }
  TMediumFacts f;
  f.FsType = "exfat";
  f.Serial = Le32(&bs[0x64]);
  const uint8_t sectorShift = bs[0x6C];
  const uint8_t clusterShift = bs[0x6D];
  // exFAT limits sectors to 512 to 4096 bytes and clusters to 32 MiB. The check also keeps the
  // shifts below in range; the serial is still returned if it fails.
  if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) {
    return f;
  }
  const uint64_t heap = Le32(&bs[0x58]);
  const uint32_t rootCluster = Le32(&bs[0x60]);
  if (rootCluster < 2) {
    return f;
  }
  // The heap offset is in sectors. With heap 2048, root cluster 4, clusterShift 3 and sectorShift
  // 9 this is (2048 + 16) * 512 = 1056768.
  const uint64_t offset = (heap + (uint64_t(rootCluster - 2) << clusterShift)) << sectorShift;
  std::vector<uint8_t> dir(std::min<size_t>(size_t(1) << (sectorShift + clusterShift), 64 * 1024));
  if (src.ReadAt(offset, dir)) {
    for (size_t i = 0; i + 32 <= dir.size(); i += 32) {
      if (dir[i] == 0) {
        break;
      }
      if (dir[i] == 0x83) {  // volume label entry
        // At most 11 characters, or 22 bytes, so the read stays inside the 32-byte entry whatever
        // the count byte says.
        const size_t chars = std::min<size_t>(dir[i + 1], 11);
        f.Label = Utf16(&dir[i + 2], chars * 2, false);
        break;
      }
    }
  }
  return f;
}

// ---- NTFS -----------------------------------------------------------------------------

std::string NtfsVolumeName(IByteSource& src, const std::array<uint8_t, 512>& bs) {
  const uint64_t clusterSize = uint64_t(Le16(&bs[0x0B])) * bs[0x0D];
  const int8_t recordCode = int8_t(bs[0x40]);
  uint64_t recordSize;
  // A negative code is a power of two in bytes, so -10 means 1024; a positive one counts clusters.
  if (recordCode < 0) {
    if (recordCode < -31) {
      return {};
    }
    recordSize = uint64_t(1) << -recordCode;
  } else {
    recordSize = recordCode * clusterSize;
  }
  const uint64_t mft = Le64(&bs[0x30]);
  if (clusterSize == 0 || recordSize < 512 || recordSize > 65536 || mft > (~uint64_t(0) >> 20)) {
    return {};
  }
  std::vector<uint8_t> rec(recordSize);
  if (!src.ReadAt(mft * clusterSize + 3 * recordSize, rec) ||
      std::memcmp(rec.data(), "FILE", 4) != 0) {
    return {};
  }
  // Update sequence: the last two bytes of every 512-byte stride are stored in the array.
  const uint16_t usaOffset = Le16(&rec[4]);
  const uint16_t usaCount = Le16(&rec[6]);
  // The count includes the check value in slot 0, so a 1024-byte record has 3. These bounds keep
  // the loop below inside the record.
  if (usaCount == 0 || usaOffset + size_t(usaCount) * 2 > rec.size() ||
      size_t(usaCount - 1) * 512 > rec.size()) {
    return {};
  }
  // Puts the saved bytes back before any attribute is read: k = 1 restores bytes 510 and 511, k =
  // 2 bytes 1022 and 1023.
  for (size_t k = 1; k < usaCount; ++k) {
    const size_t at = k * 512 - 2;
    rec[at] = rec[usaOffset + 2 * k];
    rec[at + 1] = rec[usaOffset + 2 * k + 1];
  }
  size_t at = Le16(&rec[0x14]);
  while (at + 24 <= rec.size()) {
    const uint32_t type = Le32(&rec[at]);
    const uint32_t len = Le32(&rec[at + 4]);
    // A length of at least 24 guarantees that the walk moves on, and the upper bound keeps the
    // attribute within the record.
    if (type == 0xFFFFFFFF || len < 24 || len > rec.size() - at) {
      break;
    }
    if (type == 0x60 && rec[at + 8] == 0) {  // $VOLUME_NAME, resident
      const uint32_t valueLen = Le32(&rec[at + 16]);
      const uint16_t valueOff = Le16(&rec[at + 20]);
      if (valueOff <= len && valueLen <= len - valueOff) {
        return Utf16(&rec[at + valueOff], valueLen, false);
      }
      break;
    }
    at += len;
  }
  return {};
}

std::optional<TMediumFacts> ReadNtfs(IByteSource& src, const std::array<uint8_t, 512>& bs) {
  if (std::memcmp(&bs[3], "NTFS    ", 8) != 0) {
    return std::nullopt;
  }
  TMediumFacts f;
  f.FsType = "ntfs";
  const uint64_t serial = Le64(&bs[0x48]);
  // Serial is the low half and Uuid the full value: 0x1234ABCD5678EF01 gives 0x5678EF01 and
  // "1234ABCD5678EF01". SerialFromUuid relies on the same split.
  f.Serial = uint32_t(serial);
  char buf[17];
  std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(serial));
  f.Uuid = buf;
  f.Label = NtfsVolumeName(src, bs);
  return f;
}

// ---- ext2/3/4, btrfs, xfs --------------------------------------------------------------

std::optional<TMediumFacts> ReadUuidFileSystems(IByteSource& src) {
  std::array<uint8_t, 256> sb{};
  if (src.ReadAt(1024, sb) && Le16(&sb[0x38]) == 0xEF53) {
    TMediumFacts f;
    const uint32_t compat = Le32(&sb[0x5C]);
    const uint32_t incompat = Le32(&sb[0x60]);
    // The ext4 bits are tested first, because an ext4 volume normally has the journal bit 0x4 as
    // well.
    f.FsType = (incompat & 0x2C0) ? "ext4" : (compat & 0x4) ? "ext3" : "ext2";
    // Big-endian, so that the number equals the first eight hex digits of the UUID text, as in
    // SerialFromUuid.
    f.Serial = Be32(&sb[0x68]);
    f.Uuid = UuidText(&sb[0x68]);
    f.Label = Latin(&sb[0x78], 16);
    return f;
  }
  std::array<uint8_t, 512> x{};
  if (src.ReadAt(0, x) && std::memcmp(x.data(), "XFSB", 4) == 0) {
    TMediumFacts f;
    f.FsType = "xfs";
    f.Serial = Be32(&x[32]);
    f.Uuid = UuidText(&x[32]);
    f.Label = Latin(&x[108], 12);
    return f;
  }
  std::array<uint8_t, 512> b{};
  if (src.ReadAt(0x10000, b) && std::memcmp(&b[0x40], "_BHRfS_M", 8) == 0) {
    TMediumFacts f;
    f.FsType = "btrfs";
    f.Serial = Be32(&b[0x20]);
    f.Uuid = UuidText(&b[0x20]);
    std::array<uint8_t, 256> lab{};
    // The label reaches past the 512 bytes already read (0x12B + 256 = 555), so it needs its own
    // read; if that fails, the rest is still returned.
    if (src.ReadAt(0x10000 + 0x12B, lab)) {
      f.Label = TrimRight(std::string(reinterpret_cast<const char*>(lab.data()),
                                      strnlen(reinterpret_cast<const char*>(lab.data()), 256)));
    }
    return f;
  }
  return std::nullopt;
}

// ---- Optical: ISO 9660 and UDF -----------------------------------------------------------

bool ReadCd(IByteSource& src, uint64_t sector, TCdSector& out) {
  // Refuses a sector whose byte offset would not fit in 64 bits.
  if (sector > (~uint64_t(0) / kCdSector)) {
    return false;
  }
  return src.ReadAt(sector * kCdSector, out);
}

bool IsIsoDescriptor(const TCdSector& s) {
  return std::memcmp(&s[1], "CD001", 5) == 0 && s[6] == 1;
}

// A supplementary descriptor (type 2) with one of three escape sequences, which mark its names as
// 16-bit text.
bool IsJoliet(const TCdSector& s) {
  return s[0] == 2 && s[88] == '%' && s[89] == '/' &&
         (s[90] == '@' || s[90] == 'C' || s[90] == 'E');
}

// Where the last session of an image file begins: a session's primary descriptor records
// the size of its volume space (mkisofs counts from the session's start, others from sector
// 0); the next session, if any, starts at that end or a lead-out and lead-in later.
uint64_t LastSessionOfImage(IByteSource& src) {
  constexpr uint64_t kMaxGap = 11400 + 150 + 16;
  const uint64_t total = src.Length() / kCdSector;
  uint64_t base = 0;
  TCdSector s;
  for (int sessions = 0; sessions < 100; ++sessions) {
    if (!ReadCd(src, base + 16, s) || !IsIsoDescriptor(s) || s[0] != 1) {
      break;
    }
    const uint64_t size = Le32(&s[80]);
    uint64_t next = 0;
    // Tries both ways of counting. For a session at 12400 with size 500, 500 is skipped as lying
    // before the session and 12900 is searched; a size of 12900 would be found by the first
    // candidate.
    for (uint64_t end : {size, base + size}) {
      if (end <= base + 16 || end >= total) {
        continue;
      }
      // Looks for a primary descriptor 16 sectors into each possible start, over a window of 11566
      // sectors.
      for (uint64_t c = end; c < end + kMaxGap && c + 16 < total; ++c) {
        TCdSector t;
        if (ReadCd(src, c + 16, t) && IsIsoDescriptor(t) && t[0] == 1) {
          next = c;
          break;
        }
      }
      if (next) {
        break;
      }
    }
    // A found start lies beyond base + 16, so 0 can stand for "none" and every round moves
    // forward.
    if (next == 0) {
      break;
    }
    base = next;
  }
  return base;
}

std::optional<TMediumFacts> ReadIso(IByteSource& src, uint64_t base) {
  TCdSector pvd;
  if (!ReadCd(src, base + 16, pvd) || !IsIsoDescriptor(pvd) || pvd[0] != 1) {
    return std::nullopt;
  }
  TMediumFacts f;
  f.FsType = "iso9660";
  f.SessionStart = base;
  const TCdSector* vd = &pvd;
  TCdSector s;
  for (uint64_t n = base + 17; n < base + 16 + 64; ++n) {
    if (!ReadCd(src, n, s) || !IsIsoDescriptor(s) || s[0] == 255) {
      break;
    }
    // Stops at the Joliet descriptor because vd points into s, which another read would overwrite.
    // Serial and label then come from it instead of the primary one.
    if (IsJoliet(s)) {
      vd = &s;
      break;
    }
  }
  f.Serial = CdSerial32(*vd);
  // The same 32-byte field holds 8-bit text in the primary descriptor and 16 big-endian UTF-16
  // units in the Joliet one.
  f.Label = vd == &pvd ? Latin(&pvd[40], 32) : Utf16(&s[40], 32, true);
  // blkid's id for ISO 9660 is the creation date; keep it for reference.
  f.Uuid = std::string(reinterpret_cast<const char*>(&pvd[813]), 16);
  return f;
}

bool HasUdfRecognition(IByteSource& src, uint64_t base) {
  // The volume recognition sequence; ISO 9660 descriptors precede it in a bridge disc.
  TCdSector s;
  bool nsr = false;
  for (uint64_t n = base + 16; n < base + 16 + 64 && ReadCd(src, n, s); ++n) {
    const char* id = reinterpret_cast<const char*>(&s[1]);
    // Only an NSR entry proves UDF. With CD001, BEA01, NSR02, TEA01 in sectors 16 to 19 the scan
    // passes the first two, sets the flag and stops at TEA01.
    if (std::memcmp(id, "NSR02", 5) == 0 || std::memcmp(id, "NSR03", 5) == 0) {
      nsr = true;
    } else if (std::memcmp(id, "TEA01", 5) == 0 ||
               (std::memcmp(id, "CD001", 5) != 0 && std::memcmp(id, "BEA01", 5) != 0 &&
                std::memcmp(id, "BOOT2", 5) != 0 && std::memcmp(id, "CDW02", 5) != 0)) {
      break;  // the end of the volume recognition sequence, or no part of it
    }
  }
  return nsr;
}

uint16_t TagId(const TCdSector& s) {
  return Le16(&s[0]);
}

// UDF dstring: first byte the compression id (8 or 16), last byte the used length.
std::string UdfDString(const uint8_t* p, size_t fieldLen) {
  // The used length counts the compression byte too: 6 with id 8 means five characters. It is
  // clamped because it comes from the disk.
  const size_t used = std::min<size_t>(p[fieldLen - 1], fieldLen - 1);
  if (used < 1) {
    return {};
  }
  if (p[0] == 8) {
    return Latin(p + 1, used - 1);
  }
  if (p[0] == 16) {
    return Utf16(p + 1, used - 1, true);
  }
  return {};
}

std::optional<TMediumFacts> ReadUdf(IByteSource& src, uint64_t base) {
  if (!HasUdfRecognition(src, base)) {
    return std::nullopt;
  }
  TCdSector avdp;
  // The anchor descriptor (tag 2) sits 256 sectors into the session and gives the length in bytes
  // and the location of the volume descriptor sequence.
  if (!ReadCd(src, base + 256, avdp) || TagId(avdp) != 2) {
    return std::nullopt;
  }
  // Bytes to sectors: 32768 gives 16. The loop reads no more than 64 of them.
  const auto vdsLen = static_cast<uint32_t>(Le32(&avdp[16]) / kCdSector);
  const uint32_t vdsLoc = Le32(&avdp[20]);
  uint64_t partitionStart = 0;
  bool havePartition = false;
  uint32_t fsdBlock = 0;
  TMediumFacts f;
  f.FsType = "udf";
  f.SessionStart = base;
  TCdSector s;
  for (uint32_t i = 0; i < std::min<uint32_t>(vdsLen, 64); ++i) {
    if (!ReadCd(src, uint64_t(vdsLoc) + i, s)) {
      break;
    }
    const uint16_t tag = TagId(s);
    if (tag == 5 && !havePartition) {
      partitionStart = Le32(&s[188]);
      havePartition = true;
    } else if (tag == 6) {
      f.Label = UdfDString(&s[84], 128);
      // The address field starts with a 4-byte length, and the block number follows it, counted
      // from the start of the partition.
      fsdBlock = Le32(&s[248 + 4]);
    } else if (tag == 8 || tag == 0) {
      break;
    }
  }
  if (!havePartition) {
    return std::nullopt;
  }
  // The file set descriptor (tag 256) at the start of the partition.
  for (uint64_t n = partitionStart + fsdBlock; n < partitionStart + fsdBlock + 32; ++n) {
    if (ReadCd(src, n, s) && TagId(s) == 256) {
      uint8_t sum[4] = {0, 0, 0, 0};
      for (size_t i = 0; i < kCdSector; ++i) {
        sum[i & 3] = uint8_t(sum[i & 3] + s[i]);
      }
      // Sums the bytes in four interleaved columns like CdSerial32 but packs them the other way
      // round: sums 01 02 03 04 give 0x04030201 here and 0x01020304 there.
      f.Serial =
          (uint32_t(sum[3]) << 24) | (uint32_t(sum[2]) << 16) | (uint32_t(sum[1]) << 8) | sum[0];
      return f;
    }
  }
  return f;
}

// Reads from an open descriptor without owning it; whoever opened it closes it, after the last
// read.
class TFdByteSource final : public IByteSource {
 public:
  explicit TFdByteSource(int fd) : m_fd(fd) {}
  bool ReadAt(uint64_t offset, std::span<uint8_t> buf) override {
    size_t done = 0;
    while (done < buf.size()) {
      // pread may return fewer bytes than asked, so the loop goes on until the buffer is full. End
      // of file or an error fails the whole read, and the buffer may then be partly filled.
      const ssize_t n = ::pread(m_fd, buf.data() + done, buf.size() - done, off_t(offset + done));
      if (n <= 0) {
        return false;
      }
      done += size_t(n);
    }
    return true;
  }
  uint64_t Length() override {
    struct stat st {};
    if (::fstat(m_fd, &st) != 0) {
      return 0;
    }
    // fstat reports no useful size for a block device, so the kernel is asked for it.
    if (S_ISBLK(st.st_mode)) {
      uint64_t bytes = 0;
      return ::ioctl(m_fd, BLKGETSIZE64, &bytes) == 0 ? bytes : 0;
    }
    return uint64_t(st.st_size);
  }

 private:
  int m_fd;
};

// Collects the start of each track and the lead-out from the drive's table of contents. At least
// one audio track is required; on a mixed disc the data tracks count in the serial too.
std::optional<uint32_t> AudioSerialOfDrive(int fd) {
  cdrom_tochdr hdr{};
  if (::ioctl(fd, CDROMREADTOCHDR, &hdr) != 0 || hdr.cdth_trk1 < hdr.cdth_trk0) {
    return std::nullopt;
  }
  std::vector<uint32_t> starts;
  bool anyAudio = false;
  for (int t = hdr.cdth_trk0; t <= hdr.cdth_trk1; ++t) {
    cdrom_tocentry e{};
    e.cdte_track = uint8_t(t);
    e.cdte_format = CDROM_LBA;
    if (::ioctl(fd, CDROMREADTOCENTRY, &e) != 0) {
      return std::nullopt;
    }
    anyAudio |= (e.cdte_ctrl & CDROM_DATA_TRACK) == 0;
    starts.push_back(uint32_t(e.cdte_addr.lba));
  }
  cdrom_tocentry lo{};
  lo.cdte_track = CDROM_LEADOUT;
  lo.cdte_format = CDROM_LBA;
  if (!anyAudio || ::ioctl(fd, CDROMREADTOCENTRY, &lo) != 0) {
    return std::nullopt;
  }
  return AudioCdSerial(starts, uint32_t(lo.cdte_addr.lba));
}

}  // namespace

// Adds every fourth byte into one of four 8-bit sums that wrap at 256, with no carry between them;
// the first column becomes the top byte.
uint32_t CdSerial32(std::span<const uint8_t, 2048> sector) {
  uint8_t sum[4] = {0, 0, 0, 0};
  for (size_t i = 0; i < sector.size(); ++i) {
    sum[i & 3] = uint8_t(sum[i & 3] + sector[i]);
  }
  return (uint32_t(sum[0]) << 24) | (uint32_t(sum[1]) << 16) | (uint32_t(sum[2]) << 8) | sum[3];
}

uint32_t AudioCdSerial(std::span<const uint32_t> trackStarts, uint32_t leadOut) {
  auto msf = [](uint32_t lba) {
    // Disc time starts 150 frames (2 seconds) before sector 0, at 75 frames a second: sector 15000
    // becomes 3:22:00, packed as 0x031600.
    const uint32_t a = lba + 150;
    const uint32_t m = a / (60 * 75), s = (a / 75) % 60, f = a % 75;
    return (m << 16) | (s << 8) | f;
  };
  // With one or two tracks the packed lead-out time is the serial. Otherwise the packed starts are
  // added as plain numbers: 0, 15000 and 30000 give 0x000200 + 0x031600 + 0x062A00 = 0x094200.
  if (trackStarts.size() <= 2) {
    return msf(leadOut);
  }
  uint32_t serial = 0;
  for (uint32_t t : trackStarts) {
    serial += msf(t);
  }
  return serial;
}

// Gets the serial from an id text alone, without reading the medium. 0 means that the text has
// fewer than eight hex digits or holds a character other than hex digits and dashes.
uint32_t SerialFromUuid(std::string_view fsType, std::string_view uuid) {
  std::string hex;
  for (char c : uuid) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      hex += c;
    } else if (c != '-') {
      return 0;
    }
  }
  if (hex.size() < 8) {
    return 0;
  }
  if (fsType == "ntfs") {
    hex = hex.substr(hex.size() - 8);  // the low 32 bits of the 64-bit serial
  } else {
    hex = hex.substr(0, 8);  // FAT/exFAT "ABCD-1234"; UUIDs: their first four bytes
  }
  // Cannot throw: exactly eight checked hex digits are left, and they fit in 32 bits.
  return uint32_t(std::stoul(hex, nullptr, 16));
}

// The order matters. NTFS and exFAT have a signature in sector 0 and are settled before the
// possibly long session search; FAT comes last, as its loose test could accept a boot sector that
// belongs to another format.
std::optional<TMediumFacts> ReadMediumFacts(IByteSource& source, uint64_t sessionStart) {
  std::array<uint8_t, 512> bs{};
  if (source.ReadAt(0, bs)) {
    if (auto f = ReadNtfs(source, bs)) {
      return f;
    }
    if (auto f = ReadExfat(source, bs)) {
      return f;
    }
  }
  const uint64_t base =
      sessionStart == kFindLastSession ? LastSessionOfImage(source) : sessionStart;
  // Windows mounts a UDF bridge disc as UDF.
  if (auto f = ReadUdf(source, base)) {
    return f;
  }
  if (auto f = ReadIso(source, base)) {
    return f;
  }
  if (auto f = ReadUuidFileSystems(source)) {
    return f;
  }
  if (source.ReadAt(0, bs)) {
    if (auto f = ReadFat(source, bs)) {
      return f;
    }
  }
  return std::nullopt;
}

std::optional<TMediumFacts> ReadMediumFactsFromPath(const std::string& path) {
  // O_NONBLOCK lets a CD drive be opened even when it has no readable disc.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat st {};
  uint64_t session = kFindLastSession;
  bool optical = false;
  if (::fstat(fd, &st) == 0 && S_ISBLK(st.st_mode)) {
    cdrom_multisession ms{};
    ms.addr_format = CDROM_LBA;
    // Only an optical drive answers this call, and it gives the start of the last session. Other
    // block devices use 0; an image file keeps kFindLastSession and is searched.
    if (::ioctl(fd, CDROMMULTISESSION, &ms) == 0) {
      optical = true;
      session = uint64_t(ms.addr.lba);
    } else {
      session = 0;
    }
  }
  TFdByteSource src(fd);
  auto facts = ReadMediumFacts(src, session);
  // Reached by an optical disc on which no reader found a file system, which is how an audio CD
  // looks.
  if (!facts && optical) {
    if (auto serial = AudioSerialOfDrive(fd)) {
      facts = TMediumFacts{};
      facts->FsType = "cdda";
      facts->Serial = *serial;
    }
  }
  ::close(fd);
  return facts;
}

}  // namespace tb

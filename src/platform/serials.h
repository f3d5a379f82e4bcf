#pragma once
// Volume serial numbers as Windows reports them, read from the first sectors of a medium:
// FAT volume id, exFAT serial, low 32 bits of the NTFS serial, the checksum of the ISO 9660
// descriptor (Joliet first) of an optical disc's last session, a sum over the UDF file set
// descriptor; for ext2/3/4, btrfs and xfs the first 32 bits of the UUID.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

// Random access to the bytes of a medium (a block device, an image file, memory).
class IByteSource {
 public:
  virtual ~IByteSource() = default;
  // Reads exactly buf.size() bytes at offset; false when that is not possible.
  virtual bool ReadAt(uint64_t offset, std::span<uint8_t> buf) = 0;
  // Total length in bytes (0 when unknown).
  virtual uint64_t Length() = 0;
};

class TMemoryByteSource final : public IByteSource {
 public:
  explicit TMemoryByteSource(std::span<const uint8_t> bytes) : m_bytes(bytes) {}
  bool ReadAt(uint64_t offset, std::span<uint8_t> buf) override;
  uint64_t Length() override { return m_bytes.size(); }

 private:
  std::span<const uint8_t> m_bytes;
};

struct TMediumFacts {
  std::string FsType;  // "vfat", "exfat", "ntfs", "iso9660", "udf", "ext4", "btrfs", "xfs"
  uint32_t Serial = 0;
  std::string Label;          // UTF-8, trailing blanks removed
  std::string Uuid;           // the file system's own id as text, when it has one
  uint64_t SessionStart = 0;  // optical: first sector (2048 bytes) of the session read
};

// Which session of an optical medium to read.
inline constexpr uint64_t kFindLastSession = ~uint64_t(0);

// Recognises the file system on the source. sessionStart: the sector where an optical
// medium's last session begins (as a drive reports it), or kFindLastSession to follow the
// sessions of an image file from one volume descriptor to the next.
std::optional<TMediumFacts> ReadMediumFacts(IByteSource& source,
                                            uint64_t sessionStart = kFindLastSession);

// The same for a block device or an image file. For an optical drive the drive is asked
// for the last session; an audio CD gets the serial of its table of contents.
std::optional<TMediumFacts> ReadMediumFactsFromPath(const std::string& path);

// Checksum of an ISO 9660 volume descriptor, in the byte order of the NT family.
uint32_t CdSerial32(std::span<const uint8_t, 2048> sector);

// The serial of an audio CD from its track start addresses and lead-out (LBAs).
uint32_t AudioCdSerial(std::span<const uint32_t> trackStarts, uint32_t leadOut);

// The serial that the UUID text of a file system (as blkid/udev show it) stands for.
// 0 when the text does not parse.
uint32_t SerialFromUuid(std::string_view fsType, std::string_view uuid);

}  // namespace tb

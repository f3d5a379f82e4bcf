#pragma once
// Bounded reading of a file's bytes for the tag and frame parsers. A source knows its size
// and hands out views that never reach past the end; a file source keeps a few read windows
// so that one scan of an ordinary MP3 costs one open and at most three small reads.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

namespace tb::audio {

using TBytes = std::span<const uint8_t>;

// Big-endian, little-endian and syncsafe numbers from a view; 0 past its end.
inline uint32_t BigEndian32(TBytes b, size_t at) {
  if (at + 4 > b.size()) {
    return 0;
  }
  return uint32_t{b[at]} << 24 | uint32_t{b[at + 1]} << 16 | uint32_t{b[at + 2]} << 8 | b[at + 3];
}
inline uint32_t LittleEndian32(TBytes b, size_t at) {
  if (at + 4 > b.size()) {
    return 0;
  }
  return uint32_t{b[at + 3]} << 24 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 1]} << 8 | b[at];
}
inline uint16_t LittleEndian16(TBytes b, size_t at) {
  if (at + 2 > b.size()) {
    return 0;
  }
  return static_cast<uint16_t>(b[at + 1] << 8 | b[at]);
}
// Syncsafe integer (7 bits per byte); false when a byte has its top bit set.
inline bool Syncsafe32(TBytes b, size_t at, uint32_t* value) {
  if (at + 4 > b.size()) {
    return false;
  }
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) {
    if (b[at + i] & 0x80) {
      return false;
    }
    v = v << 7 | b[at + i];
  }
  *value = v;
  return true;
}
inline std::string_view AsChars(TBytes b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}
inline TBytes AsBytes(std::string_view s) {
  return {reinterpret_cast<const uint8_t*>(s.data()), s.size()};
}

// A readable byte range: a file or a block of memory.
class TByteSource {
 public:
  virtual ~TByteSource() = default;
  uint64_t Size() const { return m_size; }
  // Up to n bytes at offset (fewer at the end, none past it). The view stays valid until the
  // next Read. A failed read gives an empty view and sets Failed.
  virtual TBytes Read(uint64_t offset, size_t n) = 0;
  // Reads exactly n bytes into out; false when fewer are there or a read failed.
  bool ReadExact(uint64_t offset, size_t n, std::string& out);
  bool Failed() const { return m_failed; }
  // A range that will be read soon; a source that reads in windows may read it at once.
  virtual void SetHotRange(uint64_t start, uint64_t end) {
    (void)start;
    (void)end;
  }

 protected:
  uint64_t m_size = 0;
  bool m_failed = false;
};

class TMemorySource final : public TByteSource {
 public:
  explicit TMemorySource(TBytes bytes) : m_bytes(bytes) { m_size = bytes.size(); }
  TBytes Read(uint64_t offset, size_t n) override;

 private:
  TBytes m_bytes;
};

// A file opened for reading. Reads are served from up to three cached windows; a miss reads
// at least kWindow bytes (up to the end of the file).
class TFileSource final : public TByteSource {
 public:
  static constexpr size_t kHeadWindow = 16384;
  static constexpr size_t kWindow = 16384;

  TFileSource() = default;
  ~TFileSource();
  TFileSource(const TFileSource&) = delete;
  TFileSource& operator=(const TFileSource&) = delete;

  bool Open(const std::string& path);
  // The file `name` of the open folder `dirFd` (AT_FDCWD: name is a path).
  bool OpenAt(int dirFd, const char* name);
  bool IsOpen() const { return m_fd >= 0; }
  const struct stat& Stat() const { return m_stat; }
  TBytes Read(uint64_t offset, size_t n) override;
  // A range that will be read soon (the end of a tag and the first block after it): a miss
  // inside it reads all of it, up to 64 KiB, ending at its end.
  void SetHotRange(uint64_t start, uint64_t end) override {
    m_hotStart = start;
    m_hotEnd = end;
  }
  // Number of read system calls so far (for tests of the read budget).
  int ReadCalls() const { return m_readCalls; }
  // Read calls and bytes of all file sources of this thread so far.
  struct TCounters {
    uint64_t Calls = 0;
    uint64_t Bytes = 0;
  };
  static TCounters ThreadCounters();
  // While set, every read system call of this thread's file sources adds its offset and
  // length here (the benchmark replays them as the floor of a scan).
  struct TReadRecord {
    uint64_t Offset;
    size_t Length;
  };
  static void LogThreadReads(std::vector<TReadRecord>* log);

 private:
  struct TWindow {
    uint64_t Offset = 0;
    std::unique_ptr<uint8_t[]> Data;  // not zero-filled: only read bytes are handed out
    size_t Capacity = 0;
    size_t Length = 0;
    uint64_t Used = 0;  // for replacement
    TBytes View() const { return {Data.get(), Length}; }
  };
  int m_fd = -1;
  struct stat m_stat {};
  TWindow m_windows[3];
  uint64_t m_tick = 0;
  uint64_t m_hotStart = 0;
  uint64_t m_hotEnd = 0;
  int m_readCalls = 0;
};

}  // namespace tb::audio

/*
 * Serves bounded byte views from a memory block or an open file. A file read is first clipped to
 * the size taken at open, then answered from a cached window if one holds the whole range.
 * Otherwise a slot is chosen, the range widened and the window filled by pread. Views point into
 * the window's buffer, so a later Read may overwrite them. Call counters and the optional read log
 * are per thread, shared by its file sources.
 */
#include "audio/bytesource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tb::audio {

namespace {
constexpr size_t kMaxReadAhead = 65536;
thread_local TFileSource::TCounters t_counters;
thread_local std::vector<TFileSource::TReadRecord>* t_log = nullptr;
}  // namespace

TFileSource::TCounters TFileSource::ThreadCounters() {
  return t_counters;
}

// The vector is borrowed: it must outlive the logging, which a null pointer ends.
void TFileSource::LogThreadReads(std::vector<TReadRecord>* log) {
  t_log = log;
}

bool TByteSource::ReadExact(uint64_t offset, size_t n, std::string& out) {
  out.clear();
  // Compared by subtraction, since offset + n could wrap around for a huge offset.
  if (offset > m_size || n > m_size - offset) {
    return false;
  }
  out.reserve(n);
  // In pieces, so that a big frame never needs one big window.
  while (out.size() < n) {
    size_t want = std::min<size_t>(n - out.size(), 1 << 20);
    TBytes b = Read(offset + out.size(), want);
    if (b.empty()) {
      return false;
    }
    out.append(AsChars(b.first(std::min(b.size(), want))));
  }
  return true;
}

TBytes TMemorySource::Read(uint64_t offset, size_t n) {
  if (offset >= m_size) {
    return {};
  }
  return m_bytes.subspan(offset, std::min<uint64_t>(n, m_size - offset));
}

TFileSource::~TFileSource() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
}

bool TFileSource::Open(const std::string& path) {
  return OpenAt(AT_FDCWD, path.c_str());
}

bool TFileSource::OpenAt(int dirFd, const char* name) {
  // Non-blocking, so that a FIFO or device named like an audio file cannot hang the scan;
  // anything but a regular file is refused below.
  m_fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (m_fd < 0) {
    return false;
  }
  if (::fstat(m_fd, &m_stat) != 0 || !S_ISREG(m_stat.st_mode)) {
    ::close(m_fd);
    m_fd = -1;
    return false;
  }
  m_size = static_cast<uint64_t>(m_stat.st_size);
  return true;
}

TBytes TFileSource::Read(uint64_t offset, size_t n) {
  if (m_fd < 0 || offset >= m_size || n == 0) {
    return {};
  }
  n = static_cast<size_t>(std::min<uint64_t>(n, m_size - offset));
  ++m_tick;
  for (auto& w : m_windows) {
    // A request that straddles two windows counts as a miss.
    if (w.Length > 0 && offset >= w.Offset && offset + n <= w.Offset + w.Length) {
      w.Used = m_tick;
      return w.View().subspan(offset - w.Offset, n);
    }
  }
  // Miss: the least recently used window takes the new read.
  TWindow* slot = &m_windows[0];
  for (auto& w : m_windows) {
    if (w.Length == 0) {
      slot = &w;
      break;
    }
    if (w.Used < slot->Used) {
      slot = &w;
    }
  }
  uint64_t start = offset;
  size_t len = std::max(n, offset == 0 ? kHeadWindow : kWindow);
  // With a hot range of 0 to 100000, a 10-byte read at 50000 starts at 34464 and takes 65536
  // bytes. The min with offset keeps start from passing the request.
  if (offset >= m_hotStart && offset < m_hotEnd) {
    uint64_t from = m_hotEnd > kMaxReadAhead ? m_hotEnd - kMaxReadAhead : 0;
    start = std::min(std::max(m_hotStart, from), offset);
    len = static_cast<size_t>(std::max(offset + n, m_hotEnd) - start);
  }
  len = static_cast<size_t>(std::min<uint64_t>(len, m_size - start));
  if (slot->Capacity < len) {
    slot->Data.reset(new uint8_t[len]);
    slot->Capacity = len;
  }
  // Emptied before the buffer is overwritten, so that a failed fill cannot leave old bounds over
  // new bytes; lookups skip empty windows.
  slot->Length = 0;
  size_t got = 0;
  while (got < len) {
    ++m_readCalls;
    ++t_counters.Calls;
    if (t_log) {
      t_log->push_back({start + got, len - got});
    }
    ssize_t r = ::pread(m_fd, slot->Data.get() + got, len - got, static_cast<off_t>(start + got));
    // An interrupted call is retried, and each try is counted and logged.
    if (r < 0 && errno == EINTR) {
      continue;
    }
    if (r <= 0) {
      break;
    }
    got += static_cast<size_t>(r);
    t_counters.Bytes += static_cast<uint64_t>(r);
  }
  if (got < len) {
    // The file shrank or the device failed: what is missing counts as an error.
    m_failed = true;
    return {};
  }
  slot->Offset = start;
  slot->Length = len;
  slot->Used = m_tick;
  return slot->View().subspan(offset - start, n);
}

}  // namespace tb::audio

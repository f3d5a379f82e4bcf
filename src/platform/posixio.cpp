/*
 * Transfers loop over the raw system calls, moving past whatever part each call completed until
 * the whole request is done. ReadToEnd builds on ReadAll and takes a count below the one requested
 * as the end of the file. The positional variants carry their own offset and leave the
 * descriptor's position alone. ReplaceExtension works purely on the path text, and CurrentUmask
 * parses /proc.
 */
#include "platform/posixio.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

namespace tb {

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    // A zero return sets no errno and would make this loop spin forever, so it becomes an error
    // here.
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool PwriteAll(int fd, const void* data, size_t size, off_t offset) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::pwrite(fd, p, size, offset);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return false;
    }
    if (n == 0) {
      errno = ENOSPC;
      return false;
    }
    p += n;
    offset += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

ssize_t ReadAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, p + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Bytes read before the error stay in the buffer, but their count is lost to the caller.
    if (n < 0) {
      return -1;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

ssize_t PreadAll(int fd, void* data, size_t size, off_t offset) {
  char* p = static_cast<char*>(data);
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::pread(fd, p + done, size - done, offset + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      return -1;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(done);
}

bool ReadToEnd(int fd, std::string& out) {
  out.clear();
  struct stat st {};
  // The size is only a first guess. For a 100-byte file the first pass fills room, then room grows
  // to 65636 and the next read returns 0, which ends the loop.
  size_t room = ::fstat(fd, &st) == 0 && st.st_size > 0 ? static_cast<size_t>(st.st_size) : 0;
  size_t got = 0;
  for (;;) {
    if (got == room) {
      // Files that grow while read, or report no size (pipes, /proc): read on.
      room += room < 65536 ? 65536 : room / 2;
    }
    out.resize(room);
    const ssize_t n = ReadAll(fd, out.data() + got, room - got);
    if (n < 0) {
      out.clear();
      return false;
    }
    got += static_cast<size_t>(n);
    if (got < room) {
      break;
    }
  }
  out.resize(got);
  return true;
}

std::string ReplaceExtension(std::string_view path, std::string_view ext) {
  const size_t slash = path.rfind('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.rfind('.');
  std::string out(path);
  // In "/m.d/x" the dot (2) lies before nameStart (5), and in "/m/.tbn" both are 3, so neither
  // path is cut.
  if (dot != std::string_view::npos && dot > nameStart) {
    out.resize(dot);
  }
  out += ext;
  return out;
}

mode_t CurrentUmask() {
  if (FILE* f = std::fopen("/proc/self/status", "re")) {
    char line[256];
    while (std::fgets(line, sizeof line, f) != nullptr) {
      unsigned mask = 0;
      // Only the line with the Umask label converts a value; %o reads it as octal.
      if (std::sscanf(line, "Umask: %o", &mask) == 1) {
        std::fclose(f);
        return static_cast<mode_t>(mask & 0777);
      }
    }
    std::fclose(f);
  }
  return 022;  // no /proc: the common default
}

}  // namespace tb

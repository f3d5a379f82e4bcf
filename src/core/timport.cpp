#include "core/timport.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/safefile.h"
#include "core/tcatalog.h"
#include "platform/text.h"
#include "platform/texts.h"

namespace tb {
namespace {

constexpr size_t kMaxCategoryLineChars = 128;  // lines this long or longer are skipped
constexpr size_t kMaxTextFileBytes = size_t(64) << 20;

// An open file read from the front with every length checked against what is left.
class TFileReader {
 public:
  explicit TFileReader(const std::string& path) {
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) {
      m_error = std::strerror(errno);
      return;
    }
    struct stat st {};
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      m_error = ::fstat(m_fd, &st) != 0 ? std::strerror(errno) : std::strerror(EISDIR);
      ::close(m_fd);
      m_fd = -1;
      return;
    }
    m_left = static_cast<uint64_t>(st.st_size);
  }
  ~TFileReader() {
    if (m_fd >= 0) {
      ::close(m_fd);
    }
  }
  TFileReader(const TFileReader&) = delete;
  TFileReader& operator=(const TFileReader&) = delete;

  bool IsOpen() const { return m_fd >= 0; }
  const std::string& Error() const { return m_error; }
  uint64_t Left() const { return m_left; }

  // Reads exactly n bytes; false (and nothing more is read) when the file has fewer.
  bool Read(size_t n, std::string& out) {
    out.clear();
    if (m_fd < 0 || n > m_left) {
      m_left = 0;
      return false;
    }
    out.resize(n);
    size_t got = 0;
    while (got < n) {
      const ssize_t r = ::read(m_fd, out.data() + got, n - got);
      if (r < 0 && errno == EINTR) {
        continue;
      }
      if (r <= 0) {
        m_left = 0;
        return false;
      }
      got += static_cast<size_t>(r);
    }
    m_left -= n;
    return true;
  }

  bool Rewind() {
    struct stat st {};
    if (m_fd < 0 || ::lseek(m_fd, 0, SEEK_SET) != 0 || ::fstat(m_fd, &st) != 0) {
      return false;
    }
    m_left = static_cast<uint64_t>(st.st_size);
    return true;
  }

 private:
  int m_fd = -1;
  uint64_t m_left = 0;
  std::string m_error;
};

uint16_t U16(const std::string& b, size_t at) {
  return static_cast<uint16_t>(uint8_t(b[at]) | uint8_t(b[at + 1]) << 8);
}
uint32_t U32(const std::string& b, size_t at) {
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 |
         uint32_t(uint8_t(b[at + 2])) << 16 | uint32_t(uint8_t(b[at + 3])) << 24;
}

// Lines as a text list splits them: CR LF, LF or a lone CR end a line; a final line end
// does not start another line.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(text.substr(start, i - start));
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
        ++i;
      }
      start = i + 1;
    }
  }
  if (start < text.size()) {
    lines.push_back(text.substr(start));
  }
  return lines;
}

size_t CharCount(std::string_view utf8) {
  size_t n = 0;
  for (unsigned char c : utf8) {
    n += (c & 0xC0) != 0x80;
  }
  return n;
}

std::string FormatNumber(std::string text, long number) {
  const size_t at = text.find("%d");
  if (at != std::string::npos) {
    text.replace(at, 2, std::to_string(number));
  }
  return text;
}

TImportResult Failure(TImportStatus status, std::string message) {
  TImportResult r;
  r.Status = status;
  r.Message = std::move(message);
  return r;
}

// The header check of the catalog reader: the magic, then the version 3 to 7.
// On success `header` holds the first 17 bytes and `version` the file's version.
std::optional<TImportResult> CheckHeader(TFileReader& in, std::string& header, uint16_t& version) {
  const size_t have = static_cast<size_t>(std::min<uint64_t>(17, in.Left()));
  if (!in.Read(have, header) || have < 3 || header.compare(0, 3, "TBN") != 0) {
    return Failure(TImportStatus::Refused, MessageText(36));
  }
  if (have < 5) {
    return Failure(TImportStatus::Partial, {});
  }
  version = U16(header, 3);
  if (version < 3 || version > 7) {
    return Failure(TImportStatus::Refused, FormatNumber(MessageText(35), version));
  }
  if (have < 17) {
    return Failure(TImportStatus::Partial, {});
  }
  return std::nullopt;
}

// Appends categories read from a file after the list's end; CategoryBase must be set.
void AppendCategory(TCatalog& catalog, std::string_view bytes) {
  catalog.Categories.push_back(text::Utf8OrLegacy(bytes, catalog.Options.LegacyCodePage));
}

// MergeNewCategories with the list's size before the append; returns the categories left.
uint32_t FinishCategoryMerge(TCatalog& catalog, size_t before) {
  catalog.MergeNewCategories();
  catalog.CategoryBase = 0;
  return catalog.Categories.size() > before
             ? static_cast<uint32_t>(catalog.Categories.size() - before)
             : 0;
}

std::string WithTxtExtension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const size_t dot = path.find_last_of('.');
  std::string out(path);
  if (dot != std::string_view::npos && dot > nameStart) {
    out.resize(dot);
  }
  return out + ".txt";
}

std::string LowerExtension(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) {
    return {};
  }
  return text::LowerCase(path.substr(dot));
}

}  // namespace

TImportResult ImportCategoriesText(TCatalog& catalog, std::string_view path) {
  TFileReader in{std::string(path)};
  if (!in.IsOpen()) {
    return Failure(TImportStatus::CannotOpen, std::string(path) + ": " + in.Error());
  }
  if (in.Left() > kMaxTextFileBytes) {
    return Failure(TImportStatus::CannotOpen, std::string(path) + ": " + std::strerror(EFBIG));
  }
  std::string bytes;
  if (!in.Read(static_cast<size_t>(in.Left()), bytes)) {
    return Failure(TImportStatus::CannotOpen, std::string(path) + ": " + std::strerror(EIO));
  }
  std::string_view text = bytes;
  if (text.starts_with("\xEF\xBB\xBF")) {
    text.remove_prefix(3);
  }
  const size_t before = catalog.Categories.size();
  catalog.CategoryBase = static_cast<uint32_t>(before);
  for (std::string_view line : SplitLines(text)) {
    std::string name = text::Utf8OrLegacy(line, catalog.Options.LegacyCodePage);
    if (CharCount(name) < kMaxCategoryLineChars) {
      catalog.Categories.push_back(std::move(name));
    }
  }
  TImportResult r;
  r.CategoriesAdded = FinishCategoryMerge(catalog, before);
  return r;
}

TImportResult ImportCategoriesFromCatalog(TCatalog& catalog, std::string_view path) {
  TFileReader in{std::string(path)};
  if (!in.IsOpen()) {
    return Failure(TImportStatus::CannotOpen, std::string(path) + ": " + in.Error());
  }
  std::string header;
  uint16_t version = 0;
  if (auto refused = CheckHeader(in, header, version)) {
    return *refused;
  }
  const size_t before = catalog.Categories.size();
  catalog.CategoryBase = static_cast<uint32_t>(before);
  bool complete = true;
  std::string bytes;
  if (version >= 4) {
    const uint64_t skip = uint64_t(U16(header, 9)) + U16(header, 11);
    const uint32_t textLength = U32(header, 13);
    complete = in.Read(static_cast<size_t>(skip), bytes) && in.Read(textLength, bytes);
    if (complete) {
      for (std::string_view line : SplitLines(bytes)) {
        AppendCategory(catalog, line);
      }
    }
  } else {
    // Version 3: a 9-byte header, description and title, then counted categories.
    complete = in.Rewind() && in.Read(9, header) &&
               in.Read(size_t(U16(header, 5)) + U16(header, 7), bytes) && in.Read(4, bytes);
    if (complete) {
      const uint32_t count = U32(bytes, 0);
      for (uint32_t i = 0; i < count && complete; ++i) {
        complete = in.Read(2, bytes) && in.Read(U16(bytes, 0), bytes);
        if (complete) {
          AppendCategory(catalog, bytes);
        }
      }
    }
  }
  TImportResult r;
  r.CategoriesAdded = FinishCategoryMerge(catalog, before);
  catalog.Version = 7;
  if (!complete) {
    r.Status = TImportStatus::Partial;  // silent: what was read is kept
  }
  return r;
}

TImportResult ImportCategories(TCatalog& catalog, std::string_view path) {
  const std::string ext = LowerExtension(path);
  if (ext == ".txt") {
    return ImportCategoriesText(catalog, path);
  }
  if (ext == ".tbn") {
    return ImportCategoriesFromCatalog(catalog, path);
  }
  return Failure(TImportStatus::WrongKind, {});
}

TExportResult ExportCategories(const TCatalog& catalog, std::string_view path) {
  TExportResult r;
  r.Path = WithTxtExtension(path);
  std::string bytes;
  for (size_t i = 1; i < catalog.Categories.size(); ++i) {
    bytes += catalog.Categories[i];
    bytes += "\r\n";
  }
  r.Ok = WriteFileAtomically(r.Path, bytes, {}, &r.Message);
  return r;
}

}  // namespace tb

#include "audio/fileinfo.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "audio/fileedit.h"
#include "audio/tagtext.h"
#include "audio/tid3v1parser.h"
#include "audio/tid3v2tag.h"
#include "core/genres.h"
#include "core/tcatalog.h"
#include "platform/posixio.h"
#include "platform/texts.h"

namespace tb::audio {

namespace {

constexpr int kMaxChunks = 4096;

std::string_view BaseName(std::string_view path) {
  size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string LowerExtension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) {
    return {};
  }
  std::string ext(name.substr(dot));
  for (char& c : ext) {
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
  }
  return ext;
}

// The mode IDMode 2 resolves to for a file's tags.
int EffectiveMode(int idMode, const TTagInfo& tags) {
  if (idMode == 0 || idMode == 1) {
    return idMode;
  }
  if (tags.HasV1 && tags.HasV2) {
    return 2;
  }
  return tags.HasV2 ? 1 : 0;
}

// Sets the item's tag texts in one store.
void SetItemTexts(TcatItem& item, std::string_view title, std::string_view artist,
                  std::string_view album, std::string_view year, std::string_view comment) {
  // The views into the item's own texts stay valid: the store copies before it frees.
  const std::string_view all[kItemStrCount] = {
      title, artist, album, year, item.GenreText(), comment, item.UserField(), item.FileName()};
  item.SetTexts(all);
}

void ApplyTagInfo(const TTagInfo& tags, TcatItem& item, int idMode) {
  switch (EffectiveMode(idMode, tags)) {
    case 0:
      item.HasTag = tags.HasV1;
      if (item.HasTag) {
        item.SetGenreText("");
        SetItemTexts(item, tags.V1Title, tags.V1Artist, tags.V1Album, tags.V1Year, tags.V1Comment);
        item.GenreIndex = tags.V1Genre;
        if (tags.V1Track != 0xFFFF) {
          item.Track = tags.V1Track;
        }
      }
      break;
    case 1:
      item.HasTag = tags.HasV2;
      if (item.HasTag) {
        SetItemTexts(item, tags.V2Title, tags.V2Artist, tags.V2Album, tags.V2Year, tags.V2Comment);
        if (tags.V2Genre <= 147) {
          item.GenreIndex = tags.V2Genre;
          item.SetGenreText("");
        } else {
          // A table name written as text ("Rock") is that genre, as in the combined mode.
          item.SetGenreName(tags.V2GenreText);
        }
        if (tags.V2Track != 0xFFFF) {
          item.Track = tags.V2Track;
        }
      }
      break;
    default: {
      auto pick = [](const std::string& v2, const std::string& v1) -> const std::string& {
        return v2.empty() ? v1 : v2;
      };
      SetItemTexts(item, pick(tags.V2Title, tags.V1Title), pick(tags.V2Artist, tags.V1Artist),
                   pick(tags.V2Album, tags.V1Album), pick(tags.V2Year, tags.V1Year),
                   pick(tags.V2Comment, tags.V1Comment));
      if (tags.V2Genre == 255) {
        if (tags.V2GenreText.empty()) {
          item.GenreIndex = tags.V1Genre;
        } else {
          item.SetGenreName(tags.V2GenreText);
        }
      } else {
        item.GenreIndex = tags.V2Genre;
      }
      if (tags.V2Track != 0xFFFF) {
        item.Track = tags.V2Track;
      } else if (tags.V1Track != 0xFFFF) {
        item.Track = tags.V1Track;
      }
      break;
    }
  }
}

void ApplyTags(TByteSource& source, TcatItem& item, const TFileInfoOptions& options) {
  if (item.FileType != 1) {
    item.UpdateHasTag();
    return;
  }
  item.GenreIndex = kNoGenre;
  item.Track = kNoTrack;
  TTagInfo tags;
  item.HasTag = ReadTags(tags, source, options.LegacyCodePage);
  if (!item.HasTag) {
    return;
  }
  ApplyTagInfo(tags, item, options.IDMode);
}

}  // namespace

namespace {

// The local time's offset from UTC at `seconds`. localtime_r takes a process-wide lock, which
// several readers of a scan would share, and a collection's files were written over years, a
// few files a day. So each thread learns the clock changes of a span of about a year once
// (the offset sampled every 36 hours, each change found to the second) and keeps the spans
// it was asked about; no zone changes its clocks twice within 36 hours.
std::optional<long> LocalOffset(time_t seconds) {
  struct tm local {};
  if (!localtime_r(&seconds, &local)) {
    return std::nullopt;
  }
  return local.tm_gmtoff;
}

std::optional<long> UtcOffsetAt(time_t seconds) {
  constexpr int kSpanBits = 25, kStepBits = 17;  // 388 days, 36 hours
  constexpr size_t kMostChanges = 8, kSpans = 64;
  struct TSpan {
    int64_t Index = INT64_MIN;
    bool Known = false;  // false: a time in it could not be converted
    size_t Count = 0;    // offsets, from the span's start and after each change
    std::array<time_t, kMostChanges> From{};
    std::array<long, kMostChanges> Offset{};
  };
  thread_local std::vector<TSpan> spans(kSpans);
  const int64_t index = int64_t(seconds) >> kSpanBits;
  TSpan& span = spans[size_t(uint64_t(index) % kSpans)];
  if (span.Index != index) {
    span = TSpan();
    span.Index = index;
    const time_t start = time_t(index << kSpanBits);
    const time_t last = time_t(start + (time_t(1) << kSpanBits) - 1);
    std::optional<long> before = LocalOffset(start);
    span.Known = before.has_value();
    if (span.Known) {
      span.From[0] = start;
      span.Offset[0] = *before;
      span.Count = 1;
    }
    for (time_t lo = start; span.Known && lo < last;) {
      const time_t hi = std::min<time_t>(last, lo + (time_t(1) << kStepBits));
      const std::optional<long> after = LocalOffset(hi);
      if (!after || (*after != *before && span.Count == kMostChanges)) {
        span.Known = false;
        break;
      }
      if (*after != *before) {
        // The first second with the new offset.
        time_t a = lo, b = hi;
        while (b - a > 1) {
          const time_t mid = a + (b - a) / 2;
          const std::optional<long> m = LocalOffset(mid);
          if (!m) {
            span.Known = false;
            break;
          }
          (*m == *before ? a : b) = mid;
        }
        span.From[span.Count] = b;
        span.Offset[span.Count] = *after;
        ++span.Count;
        before = after;
      }
      lo = hi;
    }
  }
  if (!span.Known) {
    return LocalOffset(seconds);
  }
  size_t k = span.Count - 1;
  while (k > 0 && seconds < span.From[k]) {
    --k;
  }
  return span.Offset[k];
}

}  // namespace

double DayCountFromFileTime(const struct timespec& time) {
  const time_t seconds = time.tv_sec;
  const std::optional<long> offset = UtcOffsetAt(seconds);
  if (!offset) {
    return 0;
  }
  // 25569 days from 1899-12-30 to 1970-01-01.
  const double localSeconds = double(seconds) + double(*offset) + double(time.tv_nsec) * 1e-9;
  return localSeconds / 86400.0 + 25569.0;
}

bool ReadTags(TTagInfo& info, const std::string& path, const std::string& codePage) {
  ClearTagInfo(info);
  TFileSource source;
  return source.Open(path) && ReadTags(info, source, codePage);
}

bool ReadTags(TTagInfo& info, TByteSource& source, const std::string& codePage) {
  ClearTagInfo(info);
  TID3v1Parser v1;
  v1.CodePage = codePage;
  bool v1Read = v1.Read(source);
  if (v1.HasContent()) {
    info.V1Title = v1.Title;
    info.V1Artist = v1.Artist;
    info.V1Album = v1.Album;
    info.V1Year = v1.Year;
    info.V1Comment = v1.Comment;
    info.V1Genre = v1.Genre;
    info.V1Track = v1.Track;
    info.HasV1 = true;
  }
  if (!v1Read) {
    return false;
  }
  TID3v2Tag v2;
  v2.CodePage = codePage;
  if (!v2.Read(source)) {
    return false;
  }
  if (v2.Present) {
    info.V2Title = v2.Title;
    info.V2Artist = v2.Artist;
    info.V2Album = v2.Album;
    info.V2Year = v2.Year;
    info.V2GenreText = v2.GenreText;
    info.V2Comment = v2.Comment;
    info.V2Genre = v2.Genre;
    info.V2Track = v2.Track;
    info.HasV2 = true;
  }
  return true;
}

namespace {

std::string ErrnoText() {
  return std::strerror(errno != 0 ? errno : EIO);
}

// Whether the file ends in an ID3v1 tag, and its length.
bool EndsInId3v1(const std::string& path, uint64_t& size) {
  TFileSource source;
  if (!source.Open(path)) {
    return false;
  }
  size = source.Size();
  if (size < 128) {
    return false;
  }
  TBytes tail = source.Read(size - 128, 3);
  return tail.size() == 3 && std::memcmp(tail.data(), "TAG", 3) == 0;
}

}  // namespace

bool WriteTags(const TTagInfo& info, const std::string& path, const std::string& codePage) {
  return WriteTagsStatus(info, path, codePage).Ok;
}

namespace {

void SetV1Fields(TID3v1Parser& v1, const TTagInfo& info) {
  if (info.HasV1) {
    v1.SetTitle(info.V1Title);
    v1.SetArtist(info.V1Artist);
    v1.SetAlbum(info.V1Album);
    v1.SetYear(info.V1Year);
    v1.SetComment(info.V1Comment);
    v1.Genre = info.V1Genre;
    v1.Track = info.V1Track;
  }
}

void SetV2Fields(TID3v2Tag& v2, const TTagInfo& info) {
  v2.SetTitle(info.V2Title);
  v2.SetArtist(info.V2Artist);
  v2.SetAlbum(info.V2Album);
  v2.SetYear(info.V2Year);
  v2.SetGenreText(info.V2GenreText);
  v2.SetComment(info.V2Comment);
  v2.Genre = info.V2Genre;
  v2.Track = info.V2Track;
}

}  // namespace

TAudioStatus WriteTagsStatus(const TTagInfo& info, const std::string& path,
                             const std::string& codePage) {
  TID3v1Parser v1;
  v1.CodePage = codePage;
  SetV1Fields(v1, info);
  // ID3v2 first: it is the step that may need room for a new copy of the file, and when it
  // fails the file must be left as it was, ID3v1 included. A rewrite carries the new ID3v1
  // tag (or its removal) as well.
  uint64_t size = 0;
  const bool hadV1 = EndsInId3v1(path, size);
  const std::string block = info.HasV1 && v1.HasContent() ? v1.Render() : std::string();
  TFileTail tail{hadV1 ? size - 128 : size, block};
  bool both = false;
  errno = 0;
  TID3v2Tag v2;
  bool ok2;
  if (info.HasV2) {
    SetV2Fields(v2, info);
    ok2 = v2.WriteToFile(path, &tail, &both);
  } else {
    ok2 = v2.RemoveFromFile(path);
  }
  if (!ok2) {
    return {false, FillText(MessageText(1601), {path, ErrnoText()})};
  }
  if (both) {
    return {};
  }
  errno = 0;
  if (info.HasV1 ? v1.WriteToFile(path) : v1.RemoveFromFile(path)) {
    return {};
  }
  return {false, FillText(MessageText(info.HasV2 ? 1602 : 1603), {path, ErrnoText()})};
}

bool AnalyzeWaveFile(const std::string& path, TAudioInfo& info) {
  info = TAudioInfo{};
  TFileSource source;
  return source.Open(path) && AnalyzeWave(source, info);
}

bool AnalyzeWave(TByteSource& source, TAudioInfo& info) {
  info = TAudioInfo{};
  TBytes head = source.Read(0, 12);
  if (head.size() < 12 || std::memcmp(head.data(), "RIFF", 4) != 0 ||
      std::memcmp(head.data() + 8, "WAVE", 4) != 0) {
    return false;
  }
  const uint64_t riffEnd = uint64_t{LittleEndian32(head, 4)} + 8;
  info.FileSize = static_cast<uint32_t>(source.Size());
  uint64_t pos = 12;
  bool format = false;
  bool data = false;
  uint32_t sampleCount = 0;
  uint32_t bytesPerSecond = 0;
  uint32_t sampleRate = 0;
  uint64_t dataLength = 0;
  for (int chunks = 0; pos < riffEnd && chunks < kMaxChunks; ++chunks) {
    TBytes h = source.Read(pos, 8);
    if (h.size() < 8) {
      break;
    }
    std::string_view id = AsChars(h.first(4));
    const uint32_t n = LittleEndian32(h, 4);
    const uint64_t body = pos + 8;
    if (id == "fmt ") {
      TBytes f = source.Read(body, 14);
      if (f.size() < 14) {
        return false;
      }
      uint16_t tag = LittleEndian16(f, 0);
      if (tag == 0x50 || tag == 0x55) {
        return false;  // MPEG audio inside: analysed as such
      }
      info.Channels = f[2];
      sampleRate = LittleEndian32(f, 4);
      info.SampleRate = static_cast<uint16_t>(sampleRate);
      bytesPerSecond = LittleEndian32(f, 8);
      info.IsVBR = false;
      double kbits = RoundHalfEven(double(bytesPerSecond) * 8.0 / 1000.0);
      info.Bitrate = kbits >= 65535 ? 0xFFFF : static_cast<uint16_t>(kbits);
      if (tag != 1 && source.Read(body + 14, 2).size() < 2) {
        return false;
      }
      format = true;
    } else if (id == "fact") {
      if (n > 0) {
        TBytes c = source.Read(body, 4);
        if (c.size() < 4) {
          return false;
        }
        sampleCount = LittleEndian32(c, 0);
      }
    } else if (id == "data") {
      if (!format) {
        return false;
      }
      data = true;
      dataLength = n;
    }
    pos = body + n;
  }
  if (!data || source.Failed()) {
    return false;
  }
  uint64_t duration = 0;
  if (sampleCount > 0 && sampleRate > 0) {
    duration = sampleCount / sampleRate;
  }
  if (duration == 0 && bytesPerSecond > 0) {
    duration = dataLength / bytesPerSecond;
  }
  info.Duration = static_cast<uint32_t>(duration);
  return true;
}

std::unique_ptr<TcatItem> CreateItemFromFile(const std::string& path, const TcatItem* old,
                                             const TFileInfoOptions& options, TCatalog* catalog) {
  return CreateItemFromFileAt(AT_FDCWD, path, old, options, catalog);
}

std::unique_ptr<TcatItem> CreateItemFromFileAt(int dirFd, const std::string& path,
                                               const TcatItem* old, const TFileInfoOptions& options,
                                               TCatalog* catalog) {
  auto item = std::make_unique<TcatItem>();
  const std::string_view name = BaseName(path);
  // Opened relative to the folder when one is given (the scanner holds it open); the name
  // ends the path, so it is NUL-terminated too.
  const char* relative = dirFd == AT_FDCWD ? path.c_str() : name.data();
  if (old) {
    // A fast update costs one stat: an unchanged file is not opened.
    struct stat st {};
    if (::fstatat(dirFd, relative, &st, 0) == 0) {
      item->Size = static_cast<uint32_t>(st.st_size);
      item->DateModified = DayCountFromFileTime(st.st_mtim);
    }
    if (options.FastUpdate && item->Size == old->Size && item->DateModified == old->DateModified) {
      item->Assign(*old);
      item->Index = old->Index;
      return item;
    }
    item->Category = old->Category;
    item->SetUserField(old->UserField());
  }
  const std::string ext = LowerExtension(name);
  if (ext != ".wav" && ext != ".mp3") {
    return nullptr;
  }
  TFileSource source;
  if (!source.OpenAt(dirFd, relative)) {
    return nullptr;
  }
  item->Size = static_cast<uint32_t>(source.Size());
  item->DateModified = DayCountFromFileTime(source.Stat().st_mtim);
  item->SetFileName(name);

  TAudioInfo info;
  bool mpeg = false;
  bool wave = false;
  if (ext == ".wav") {
    wave = AnalyzeWave(source, info);
    if (!wave) {
      mpeg = AnalyzeMpeg(source, info);
    }
  } else {
    mpeg = AnalyzeMpeg(source, info);
  }
  if (!mpeg && !wave) {
    return nullptr;
  }
  if (options.DontScanShortFiles && info.Duration < 4) {
    return nullptr;
  }
  item->FileType = mpeg ? 1 : 0;
  item->Channels = info.Channels;
  item->IsVBR = info.IsVBR;
  item->Bitrate = info.Bitrate;
  item->SampleRate = info.SampleRate;
  item->Duration = info.Duration;
  ApplyTags(source, *item, options);
  // A file paired with its old record keeps its number; only a new one is numbered.
  if (old) {
    item->Index = old->Index;
  } else if (catalog) {
    catalog->AssignIndex(item.get());
  }
  return item;
}

void ApplyTagsToItem(const std::string& path, TcatItem& item, const TFileInfoOptions& options) {
  TFileSource source;
  if (item.FileType != 1) {
    item.UpdateHasTag();
    return;
  }
  if (!source.Open(path)) {
    item.GenreIndex = kNoGenre;
    item.Track = kNoTrack;
    item.HasTag = false;
    return;
  }
  ApplyTags(source, item, options);
}

bool WriteItemTags(TcatItem& item, const TFileInfoOptions& options) {
  return WriteItemTagsStatus(item, options).Ok;
}

namespace {

constexpr size_t kV1Size = 128;

// The tags a record holds, as the writer puts them into the file.
TTagInfo TagInfoOfItem(const TcatItem& item, const TFileInfoOptions& options) {
  TTagInfo tags;
  std::string genreName = item.GenreName();
  tags.V1Title = tags.V2Title = std::string(item.Title());
  tags.V1Artist = tags.V2Artist = std::string(item.Artist());
  tags.V1Album = tags.V2Album = std::string(item.Album());
  tags.V1Year = tags.V2Year = std::string(item.Year());
  tags.V1Comment = tags.V2Comment = std::string(item.Comment());
  tags.V2GenreText = genreName;
  tags.V2Genre = genreName.empty() ? item.GenreIndex : kNoGenre;
  tags.V1Genre = GenreIndexOf(genreName);
  tags.V1Track = tags.V2Track = item.Track;
  tags.HasV1 = options.IDMode != 1;
  tags.HasV2 = options.IDMode != 0;
  return tags;
}

// The bytes of an open file an in-place tag write needs, each read once: the head (the old
// ID3v2 tag) and the last 128 bytes (the ID3v1 place); anything else is read from the file.
// What is written is mirrored here, so the record is read back from memory.
class TWriteSource final : public TByteSource {
 public:
  TWriteSource(int fd, uint64_t size) : m_fd(fd) { m_size = size; }

  bool Load() {
    if (!LoadPiece(m_head, 0, static_cast<size_t>(std::min<uint64_t>(m_size, kHead)))) {
      return false;
    }
    TID3v2TagInfo tag;
    if (m_head.Bytes.size() >= 10 && ParseID3v2Header(AsBytes(m_head.Bytes).first(10), tag) &&
        static_cast<uint64_t>(tag.TagLength) > m_head.Bytes.size() &&
        static_cast<uint64_t>(tag.TagLength) <= m_size) {
      // A big tag (pictures): the rest of it in one more read.
      const size_t have = m_head.Bytes.size();
      const size_t want = static_cast<size_t>(tag.TagLength);
      m_head.Bytes.resize(want);
      if (PreadAll(m_fd, m_head.Bytes.data() + have, want - have, static_cast<off_t>(have)) !=
          static_cast<ssize_t>(want - have)) {
        return false;
      }
    }
    if (m_size >= kV1Size && m_head.Bytes.size() < m_size) {
      return LoadPiece(m_tail, m_size - kV1Size, kV1Size);
    }
    return true;
  }

  // Whether the file ends in an ID3v1 tag.
  bool EndsInV1() {
    if (m_size < kV1Size) {
      return false;
    }
    TBytes head = Read(m_size - kV1Size, 3);
    return head.size() == 3 && std::memcmp(head.data(), "TAG", 3) == 0;
  }

  TBytes Read(uint64_t offset, size_t n) override {
    if (offset >= m_size) {
      return {};
    }
    n = static_cast<size_t>(std::min<uint64_t>(n, m_size - offset));
    for (const TPiece* p : {&m_head, &m_tail}) {
      if (offset >= p->Offset && offset + n <= p->Offset + p->Bytes.size()) {
        return AsBytes(p->Bytes).subspan(static_cast<size_t>(offset - p->Offset), n);
      }
    }
    m_scratch.resize(n);
    const ssize_t got = PreadAll(m_fd, m_scratch.data(), n, static_cast<off_t>(offset));
    if (got < 0) {
      m_failed = true;
      return {};
    }
    return AsBytes(m_scratch).first(static_cast<size_t>(got));
  }

  // `bytes` were written at offset.
  void Wrote(uint64_t offset, std::string_view bytes) {
    for (TPiece* p : {&m_head, &m_tail}) {
      const uint64_t from = std::max(offset, p->Offset);
      const uint64_t to = std::min(offset + bytes.size(), p->Offset + p->Bytes.size());
      if (from < to) {
        std::memcpy(p->Bytes.data() + (from - p->Offset), bytes.data() + (from - offset),
                    static_cast<size_t>(to - from));
      }
    }
    if (offset + bytes.size() > m_size) {
      m_size = offset + bytes.size();
      if (bytes.size() >= kV1Size) {
        m_tail = {m_size - kV1Size, std::string(bytes.substr(bytes.size() - kV1Size))};
      }
    }
  }

  // The file was cut to `size` bytes.
  void Cut(uint64_t size) {
    m_size = size;
    for (TPiece* p : {&m_head, &m_tail}) {
      if (p->Offset >= size) {
        p->Bytes.clear();
      } else if (p->Offset + p->Bytes.size() > size) {
        p->Bytes.resize(static_cast<size_t>(size - p->Offset));
      }
    }
  }

 private:
  static constexpr size_t kHead = 16384;
  struct TPiece {
    uint64_t Offset = 0;
    std::string Bytes;
  };

  bool LoadPiece(TPiece& piece, uint64_t offset, size_t n) {
    piece.Offset = offset;
    piece.Bytes.resize(n);
    return PreadAll(m_fd, piece.Bytes.data(), n, static_cast<off_t>(offset)) ==
           static_cast<ssize_t>(n);
  }

  int m_fd;
  TPiece m_head, m_tail;
  std::string m_scratch;
};

enum class TInPlace { NotTaken, Done, Failed, Changed };

// A tag that fits its old space, written through one descriptor: the file's bytes read once,
// the two tags written over the old ones, the times put back, and the record updated from
// what was written. NotTaken (nothing done) when the write needs the careful path: a file
// not open for writing, a tag that grows or goes, a tag that cannot be read. Changed
// (nothing done) when onlyUnchanged and the file is not the one catalogued.
TInPlace WriteInPlace(const std::string& path, const TTagInfo& info, TcatItem& item,
                      const TFileInfoOptions& options, bool onlyUnchanged, TAudioStatus& result) {
  // No access-time update by the read: the old times are put back anyway. Only the owner may
  // ask that, and another user's file takes the careful path in any case.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NOATIME);
  if (fd < 0) {
    return TInPlace::NotTaken;
  }
  // A copy left beside the file by an edit cut short (RecoverInPlaceEdit) is only ever made
  // of a file with several names or of another user's file: those take the careful path,
  // which puts such a copy back first.
  static const uid_t self = ::geteuid();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_uid != self) {
    ::close(fd);
    return TInPlace::NotTaken;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  if (onlyUnchanged && !FileMatchesRecord(item, size, st.st_mtim)) {
    ::close(fd);
    result = {false, {}, true};
    return TInPlace::Changed;
  }
  TWriteSource source(fd, size);
  TID3v2Tag v2;
  v2.CodePage = options.LegacyCodePage;
  SetV2Fields(v2, info);
  std::string tag;
  int64_t oldLength = 0;
  if (!source.Load() || v2.PlanWrite(source, tag, oldLength) != TID3v2Tag::TWritePlan::InPlace ||
      source.Failed()) {
    ::close(fd);
    return TInPlace::NotTaken;
  }
  const bool hadV1 = source.EndsInV1();
  TID3v1Parser v1;
  v1.CodePage = options.LegacyCodePage;
  SetV1Fields(v1, info);

  // ID3v2 first, as on the careful path: when it fails, the ID3v1 tag is left as it was.
  errno = 0;
  bool ok = PwriteAll(fd, tag.data(), tag.size(), 0);
  int step = 1601;
  if (ok) {
    source.Wrote(0, tag);
    step = 1602;
    if (info.HasV1 && v1.HasContent()) {
      const std::string block = v1.Render();
      const uint64_t at = hadV1 ? size - kV1Size : size;
      ok = PwriteAll(fd, block.data(), block.size(), static_cast<off_t>(at));
      if (ok) {
        source.Wrote(at, block);
      } else if (!hadV1) {
        const int why = errno;
        ::ftruncate(fd, static_cast<off_t>(size));  // no piece of a tag behind the audio
        errno = why;
      }
    } else if (hadV1) {
      ok = ::ftruncate(fd, static_cast<off_t>(size - kV1Size)) == 0;
      if (ok) {
        source.Cut(size - kV1Size);
      }
    }
  }
  // The file keeps its last-write time, so a fast update does not read it again; a file
  // whose times cannot be put back counts as not written, as on the careful path.
  int why = errno;
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(fd, times) != 0 && ok) {
    ok = false;
    step = 1601;
    why = errno;
  }
  if (ok) {
    ApplyTags(source, item, options);
    item.Size = static_cast<uint32_t>(source.Size());
    item.DateModified = DayCountFromFileTime(st.st_mtim);
  }
  if (::close(fd) != 0 && ok) {
    ok = false;
    why = errno;
  }
  if (!ok) {
    // Read back what the file now holds.
    ApplyTagsToItem(path, item, options);
    struct stat now {};
    if (::stat(path.c_str(), &now) == 0) {
      item.Size = static_cast<uint32_t>(now.st_size);
      item.DateModified = DayCountFromFileTime(now.st_mtim);
    }
    errno = why;
    result = {false, FillText(MessageText(step), {path, ErrnoText()})};
    return TInPlace::Failed;
  }
  result = {};
  return TInPlace::Done;
}

}  // namespace

bool FileMatchesRecord(const TcatItem& item, uint64_t size, const struct timespec& modified) {
  // The record keeps the low 32 bits of the length.
  return static_cast<uint32_t>(size) == item.Size &&
         DayCountFromFileTime(modified) == item.DateModified;
}

TAudioStatus WriteItemTagsStatus(TcatItem& item, const TFileInfoOptions& options,
                                 bool onlyUnchanged) {
  const std::string path = item.FullPath();
  auto failed = [&] {
    return TAudioStatus{false, FillText(MessageText(1601), {path, ErrnoText()})};
  };
  if (item.FileType == 1 && options.IDMode != 0) {
    TAudioStatus result;
    const TTagInfo tags = TagInfoOfItem(item, options);
    if (WriteInPlace(path, tags, item, options, onlyUnchanged, result) != TInPlace::NotTaken) {
      return result;
    }
  }
  // A copy left beside the file by an edit that was cut short goes back first.
  errno = 0;
  if (!RecoverInPlaceEdit(path)) {
    return failed();
  }
  TFileFacts facts;
  if (!ReadFileFacts(path, facts)) {
    return failed();
  }
  if (onlyUnchanged && !FileMatchesRecord(item, facts.Size, facts.Modified)) {
    return {false, {}, true};
  }
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    if (errno == 0) {
      errno = EINVAL;
    }
    return failed();
  }
  TAudioStatus result;
  {
    TWriteAccess access(path);
    if (item.FileType == 1) {
      result = WriteTagsStatus(TagInfoOfItem(item, options), path, options.LegacyCodePage);
    }
  }
  ApplyTagsToItem(path, item, options);
  if (::stat(path.c_str(), &st) == 0) {
    item.Size = static_cast<uint32_t>(st.st_size);
  }
  // The file keeps its mode and its last-write time, so a fast update does not read it again.
  RestoreFileFacts(path, facts);
  if (::stat(path.c_str(), &st) == 0) {
    item.DateModified = DayCountFromFileTime(st.st_mtim);
  }
  return result;
}

namespace {

class TAudioTagWriter final : public ITagWriter {
 public:
  TFileInfoOptions Options;
  bool WriteItemTags(TcatItem& item) override { return audio::WriteItemTags(item, Options); }
  TChecked WriteItemTagsIfUnchanged(TcatItem& item) override {
    const TAudioStatus status = WriteItemTagsStatus(item, Options, true);
    return status.Ok ? TChecked::Written : status.Changed ? TChecked::Changed : TChecked::Failed;
  }
};

}  // namespace

ITagWriter* InstallTagWriter(const TFileInfoOptions& options) {
  static TAudioTagWriter writer;
  writer.Options = options;
  SetTagWriter(&writer);
  return &writer;
}

}  // namespace tb::audio

/*
 * Reads the binary catalog file, versions 3 to 7, into a TCatalog and writes a TCatalog back as
 * version 7. TReader hands out views of a byte string or of a window on a file, TReadContext turns
 * raw fields into texts and category ids, and recursive record readers build volumes, folders and
 * files from them. Large files of version 4 and up are split into volume ranges that several
 * threads build, then joined in file order. A reader that runs out of bytes stays failed, so
 * loading ends early and keeps the complete records before that point. Writing runs through
 * TWriter in the field order the version 7 readers expect, so both sides must change together.
 */
#include "core/tcatalogfile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/genres.h"
#include "core/safefile.h"
#include "core/tcatalog.h"
#include "core/tplayliststore.h"
#include "platform/posixio.h"
#include "platform/prompter.h"
#include "platform/text.h"
#include "platform/textids.h"
#include "platform/texts.h"
#include "platform/workers.h"

namespace tb {
namespace {

// Deeper trees than file systems allow are taken as damage (and keep recursion bounded).
constexpr int kMaxFolderDepth = 2048;

// Bounded little-endian reads: past the end every read fails, returns zero and keeps
// failing. Reads either a byte view or a file through a window: the window holds at least
// kRecordWindow bytes at each record start (Ensure), so the views taken inside one record
// stay valid until the next record.
struct TReadBuffer {
  // Owned by the caller and reused by one reader after another; it only grows. Replacing or
  // shifting it invalidates every view a reader has handed out.
  std::unique_ptr<uint8_t[]> Data;
  size_t Capacity = 0;
};

class TReader {
 public:
  // The largest version 7 file record has 35 + 14 header bytes, seven texts of up to 65535 bytes
  // and a year of up to 255: 459049 bytes, well below the 1048576 here.
  static constexpr size_t kRecordWindow = size_t{1} << 20;  // more than any record holds
  static constexpr size_t kBuffer = size_t{8} << 20;

  // The bytes must outlive the reader and the views taken from it. m_fileLeft stays 0 in this
  // form, which keeps Refill, and with it the null m_buf, out of reach.
  explicit TReader(std::string_view bytes)
      : m_p(reinterpret_cast<const uint8_t*>(bytes.data())), m_base(m_p), m_left(bytes.size()) {}
  // `length` bytes of the file from `offset`, through `buffer` (kept by the caller so
  // that one buffer serves many readers).
  TReader(int fd, uint64_t offset, uint64_t length, TReadBuffer& buffer)
      : m_fd(fd), m_filePos(offset), m_fileLeft(length), m_buf(&buffer) {
    // m_left is still 0, so whatever an earlier reader left in the buffer is not seen; the first
    // read goes through Refill. Data may be null here when the buffer is new.
    m_p = m_buf->Data.get();
  }
  // Where the next byte comes from: in the view, or in the file.
  uint64_t Position() const {
    // m_filePos is the offset behind the last byte loaded, so the unread rest is subtracted. With
    // 8388608 bytes loaded from offset 0 and 100 of them taken, m_left is 8388508 and the position
    // is 100. After Fail the value no longer marks the place of the failure.
    return m_fd >= 0 ? m_filePos - m_left : static_cast<uint64_t>(m_p - m_base);
  }

  bool Ok() const { return m_ok; }
  bool ReadFailed() const { return m_ioError; }
  // Bytes that may still come (for sizing containers; never more than the file holds).
  size_t Left() const { return m_left + static_cast<size_t>(m_fileLeft); }
  // Emptying both counters sends every later read of one byte or more down the slow path, where it
  // fails again. Callers can therefore read several fields in a row and test Ok once.
  void Fail() {
    m_ok = false;
    m_left = 0;
    m_fileLeft = 0;
  }
  // Makes the next n bytes (or all that is left) contiguous in the window.
  void Ensure(size_t n) {
    // Asks for no more than is left, so a short last record near the end of the file is loaded
    // without failing the reader. Only a Take that really needs absent bytes does that.
    if (m_left < n && m_fileLeft > 0 && m_ok) [[unlikely]] {
      Refill(static_cast<size_t>(std::min<uint64_t>(n, Left())));
    }
  }
  // Does not advance, and a request past the end returns null with the reader still usable.
  const uint8_t* Peek(size_t n) {
    Ensure(n);
    return m_ok && n <= m_left ? m_p : nullptr;
  }

  // The pointer stays valid until the next refill. Inside a record that began with
  // Ensure(kRecordWindow) no refill happens; elsewhere, use the bytes before the next Take.
  const uint8_t* Take(size_t n) {
    if (n <= m_left) [[likely]] {
      const uint8_t* p = m_p;
      m_p += n;
      m_left -= n;
      return p;
    }
    return TakeSlow(n);
  }
  uint8_t U8() {
    const uint8_t* p = Take(1);
    return p ? p[0] : 0;
  }
  uint16_t U16() {
    const uint8_t* p = Take(2);
    return p ? Le16(p) : 0;
  }
  uint32_t U32() {
    const uint8_t* p = Take(4);
    return p ? Le32(p) : 0;
  }
  std::string_view Bytes(size_t n) {
    const uint8_t* p = Take(n);
    return p ? std::string_view(reinterpret_cast<const char*>(p), n) : std::string_view();
  }

  // Put together byte by byte, so the result depends neither on the machine's byte order nor on
  // the alignment of p, which is arbitrary inside a record.
  static uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
  static uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  }
  static uint64_t Le64(const uint8_t* p) {
    return static_cast<uint64_t>(Le32(p)) | (static_cast<uint64_t>(Le32(p + 4)) << 32);
  }
  static double F64(const uint8_t* p) {
    uint64_t v = Le64(p);
    double d;
    std::memcpy(&d, &v, sizeof d);
    return d;
  }

 private:
  // A byte view ends here as soon as a request exceeds it, because m_fileLeft is 0. For a file the
  // length is tested again after Refill, since a read error or a file that became shorter can
  // deliver fewer bytes than promised.
  [[gnu::noinline]] const uint8_t* TakeSlow(size_t n) {
    if (!m_ok || m_fileLeft == 0 || n > Left()) {
      Fail();
      return nullptr;
    }
    Refill(n);
    if (n > m_left) {
      Fail();
      return nullptr;
    }
    const uint8_t* p = m_p;
    m_p += n;
    m_left -= n;
    return p;
  }

  // Moves the unread rest to the front (growing the buffer for a long string) and reads
  // on until n bytes are there or the file ends.
  void Refill(size_t n) {
    if (n > Left()) {
      Fail();
      return;
    }
    // Room for the record window and then some, but never more than the rest needs.
    size_t need = std::min<size_t>(std::max(n, kRecordWindow), Left());
    // need is what this call must load, room is how large the buffer should be. With n = 100 and
    // 50 MiB left, need is 1 MiB and room 8 MiB; with 500 bytes left both are 500; a 20 MiB
    // category block makes both 20 MiB.
    size_t room = std::max(need, std::min<size_t>(kBuffer, Left()));
    TReadBuffer& b = *m_buf;
    if (room > b.Capacity) {
      // Plain new[] leaves the bytes uninitialised, which saves clearing megabytes that are
      // overwritten at once. The unread rest must be copied before the old buffer is released
      // below.
      std::unique_ptr<uint8_t[]> bigger(new uint8_t[room]);
      if (m_left > 0) {
        std::memcpy(bigger.get(), m_p, m_left);
      }
      b.Data = std::move(bigger);
      b.Capacity = room;
    } else if (m_left > 0 && m_p != b.Data.get()) {
      // The rest and its new place can overlap, hence memmove and not memcpy.
      std::memmove(b.Data.get(), m_p, m_left);
    }
    m_p = b.Data.get();
    uint8_t* end = b.Data.get() + m_left;
    // Each read asks for all the free room, but the loop is content once need bytes are there. An
    // error or an early end of file sets m_fileLeft to 0 and leaves m_ok alone, so the bytes
    // already loaded can still be used and the first Take beyond them fails.
    while (m_fileLeft > 0 && static_cast<size_t>(end - m_p) < b.Capacity) {
      size_t ask = std::min<uint64_t>(b.Capacity - static_cast<size_t>(end - m_p), m_fileLeft);
      ssize_t got = PreadAll(m_fd, end, ask, static_cast<off_t>(m_filePos));
      if (got <= 0) {
        m_ioError = got < 0;
        m_fileLeft = 0;
        break;
      }
      end += got;
      m_filePos += static_cast<uint64_t>(got);
      m_fileLeft -= static_cast<uint64_t>(got);
      if (static_cast<size_t>(end - m_p) >= need) {
        break;
      }
    }
    m_left = static_cast<size_t>(end - m_p);
  }

  const uint8_t* m_p = nullptr;
  const uint8_t* m_base = nullptr;
  size_t m_left = 0;
  bool m_ok = true;
  int m_fd = -1;
  // Offset of the first byte not yet loaded. Together with m_fileLeft it describes the part of the
  // range behind the window; a range may end before the file does, as it does for single volumes.
  uint64_t m_filePos = 0;
  uint64_t m_fileLeft = 0;
  bool m_ioError = false;
  TReadBuffer* m_buf = nullptr;
};

// Whether every byte is below 0x80 (then the text is valid UTF-8 as it is).
inline bool AllAscii(std::string_view s) {
  const char* p = s.data();
  size_t n = s.size(), i = 0;
  uint64_t acc = 0;
  // Collects the bits of all bytes and tests the top bits once at the end. memcpy allows any
  // alignment. A byte such as C3 leaves its 80 bit in acc and makes the result false; an empty
  // text gives true.
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    acc |= w;
  }
  for (; i < n; ++i) {
    acc |= static_cast<uint8_t>(p[i]);
  }
  return (acc & 0x8080808080808080ull) == 0;
}

// Decoding state for one reader. Each volume built on a worker thread gets its own, because
// Scratch and RawNames change while reading; the catalog behind the reference is shared.
struct TReadContext {
  TCatalog& Catalog;
  TReader& R;
  uint16_t Version;
  std::string CodePage;
  uint32_t CategoryCount;  // ids at or above it are damage and read as 0
  // One slot per text, so that all decoded texts of a file record are alive together until
  // SetTexts copies them. The next record overwrites them.
  std::string Scratch[kItemStrCount];
  // Names of a volume scanned here (a version 7 drive type carrying the mount prefix) are the file
  // system's own bytes, which need not be UTF-8: decoding them would lose the file.
  bool RawNames = false;

  std::string_view Name(std::string_view raw, std::string& slot) {
    return RawNames ? raw : Text(raw, kMaxStringBytes, slot);
  }

  // A stored string as UTF-8: itself when valid, else decoded from the legacy code page
  // and cut to the stored limit. `slot` keeps a decoded string alive.
  std::string_view Text(std::string_view raw, size_t limit, std::string& slot) {
    // Valid text comes back as a view into the reader's window and is not cut, as a 16-bit length
    // cannot exceed 65535. Decoding can lengthen a text, for example byte E9 of windows-1252
    // becomes C3 A9, so only that path needs the cut.
    if (AllAscii(raw) || text::IsValidUtf8(raw)) [[likely]] {
      return raw;
    }
    slot = text::FromCodePage(raw, CodePage);
    return text::CutAtCharBoundary(slot, limit);
  }
  // For texts that must survive the next record: the result no longer depends on the window or on
  // a slot.
  std::string Owned(std::string_view raw, size_t limit = kMaxStringBytes) {
    std::string slot;
    return std::string(Text(raw, limit, slot));
  }

  uint32_t CategoryId(uint32_t stored) const {
    if (stored == 0) {
      return 0;
    }
    // Stored ids count from 1 within the file's own category list, which begins at CategoryBase in
    // the catalog. With CategoryBase 1, stored 3 stays 3; with CategoryBase 10 it becomes 12. The
    // sum is done in 64 bits so a huge stored id cannot wrap round into the valid range.
    uint64_t id = static_cast<uint64_t>(stored) + Catalog.CategoryBase - 1;
    return id < CategoryCount ? static_cast<uint32_t>(id) : 0;
  }
};

uint8_t GenreByte(uint8_t b) {
  return b < kGenreCount ? b : kNoGenre;
}

// Reserve no more than the bytes left could hold.
size_t Plausible(uint32_t count, size_t left, size_t minRecord) {
  // Counts come from the file and may be nonsense. A count of 4000000000 with 3500 bytes left and
  // records of at least 35 bytes reserves room for 100.
  return std::min<size_t>(count, left / minRecord);
}

// Version 4 to 7 file record.
void ReadFile47(TReadContext& c, TcatNode* folder) {
  TReader& r = c.R;
  // Loads the whole record up front. The texts below are views into the window, and a refill
  // between two of them would move the bytes under the earlier ones.
  r.Ensure(TReader::kRecordWindow);
  // Version 7 adds a four-byte index at the end of the fixed part; the fields before it keep their
  // offsets.
  const size_t head = c.Version == 7 ? 35 : 31;
  const uint8_t* h = r.Take(head);
  if (h == nullptr) {
    return;
  }
  auto item = std::make_unique<TcatItem>();
  item->Category = c.CategoryId(TReader::Le32(h));
  item->FileType = h[4];
  item->Size = TReader::Le32(h + 5);
  item->DateModified = TReader::F64(h + 9);
  item->Channels = h[17];
  item->Bitrate = TReader::Le16(h + 18);
  item->SampleRate = TReader::Le16(h + 20);
  item->Duration = TReader::Le32(h + 22);
  uint8_t flags = h[26];
  item->IsVBR = (flags & 1) != 0;
  item->HasTag = (flags & 2) != 0;
  item->TagChanged = (flags & 4) != 0;
  uint16_t userLen = TReader::Le16(h + 27);
  uint16_t nameLen = TReader::Le16(h + 29);
  item->Index = c.Version == 7 ? TReader::Le32(h + 31) : 0;
  std::string_view t[kItemStrCount];
  // The name's bytes come before the user text although its length is stored after it. Folder
  // records have the two texts the other way round.
  t[kFileName] = c.Name(r.Bytes(nameLen), c.Scratch[kFileName]);
  t[kUserField] = c.Text(r.Bytes(userLen), kMaxStringBytes, c.Scratch[kUserField]);
  // The tag block exists only when flag bit 2 is set. Without it the genre and track keep their
  // "none" defaults and the six tag texts stay empty.
  if (item->HasTag && r.Ok()) {
    const uint8_t* g = r.Take(14);
    if (g != nullptr) {
      uint16_t lt = TReader::Le16(g), la = TReader::Le16(g + 2), lb = TReader::Le16(g + 4);
      uint8_t ly = g[6];
      item->GenreIndex = GenreByte(g[7]);
      uint16_t lg = TReader::Le16(g + 8), lc = TReader::Le16(g + 10);
      item->Track = TReader::Le16(g + 12);
      t[kTitle] = c.Text(r.Bytes(lt), kMaxStringBytes, c.Scratch[kTitle]);
      t[kArtist] = c.Text(r.Bytes(la), kMaxStringBytes, c.Scratch[kArtist]);
      t[kAlbum] = c.Text(r.Bytes(lb), kMaxStringBytes, c.Scratch[kAlbum]);
      t[kYear] = c.Text(r.Bytes(ly), kMaxYearBytes, c.Scratch[kYear]);
      t[kGenreText] = c.Text(r.Bytes(lg), kMaxStringBytes, c.Scratch[kGenreText]);
      t[kComment] = c.Text(r.Bytes(lc), kMaxStringBytes, c.Scratch[kComment]);
    }
  }
  if (!r.Ok()) {
    return;  // a record cut off is not kept
  }
  item->SetTexts(t);
  folder->AddFile(std::move(item));
}

void ReadFolder47(TReadContext& c, TcatNode* folder, int depth) {
  TReader& r = c.R;
  r.Ensure(TReader::kRecordWindow);
  const size_t head = c.Version == 7 ? 20 : 16;
  const uint8_t* h = r.Take(head);
  if (h == nullptr) {
    return;
  }
  uint32_t files = TReader::Le32(h);
  uint32_t subs = TReader::Le32(h + 4);
  folder->Category = c.CategoryId(TReader::Le32(h + 8));
  uint16_t userLen = TReader::Le16(h + 12);
  uint16_t nameLen = TReader::Le16(h + 14);
  folder->Index = c.Version == 7 ? TReader::Le32(h + 16) : 0;
  // Both texts are copied because reading the files and sub-folders below refills the window.
  std::string user = c.Owned(r.Bytes(userLen));
  std::string slot;
  std::string name(c.Name(r.Bytes(nameLen), slot));
  folder->SetNameText(name);
  folder->SetUserField(user);
  folder->Files.reserve(Plausible(files, r.Left(), c.Version == 7 ? 35 : 31));
  for (uint32_t i = 0; i < files && r.Ok(); ++i) {
    ReadFile47(c, folder);
  }
  // Tested after the files, so the deepest folder allowed still keeps its own. Fail makes Left()
  // zero, so nothing is reserved and the loop below does not run. SkipFolder47 has the same test
  // at the same place and must keep it.
  if (subs > 0 && depth >= kMaxFolderDepth) {
    r.Fail();
  }
  folder->Folders.reserve(Plausible(subs, r.Left(), head));
  for (uint32_t i = 0; i < subs && r.Ok(); ++i) {
    // Linked into the tree before it is filled, so a file cut off inside this folder still yields
    // the files read up to then.
    TcatNode* sub = folder->AddFolder(std::make_unique<TcatNode>());
    ReadFolder47(c, sub, depth + 1);
  }
}

// ---- version 3

struct TOldTags {
  // The texts are views into the reader's window and hold only while the current file record is
  // being read. "No track" is 0 for V1Track but kNoTrack for V2Track.
  bool V1 = false;
  std::string_view V1Title, V1Artist, V1Album, V1Comment, V1Year;
  uint8_t V1Genre = kNoGenre;
  uint8_t V1Track = 0;
  bool V2 = false;
  std::string_view V2Title, V2Artist, V2Album, V2GenreText, V2Comment;
  uint16_t V2Year = 0;
  uint8_t V2Genre = kNoGenre;
  uint16_t V2Track = kNoTrack;
};

// The stored ID3v2 genre as a name: the table's when the byte is in it, else the text.
std::string V2GenreName(const TOldTags& t) {
  if (t.V2Genre < kGenreCount) {
    return std::string(kGenreNames[t.V2Genre]);
  }
  return std::string(t.V2GenreText);
}

void ConvertOldTags(TReadContext& c, const TOldTags& t, TcatItem& item,
                    std::string_view (&out)[kItemStrCount], std::string (&own)[kItemStrCount]) {
  // Each entry of out refers either to the raw bytes or to the matching string in own, so own must
  // live as long as out is used.
  const std::string_view empty;
  auto text = [&](TStrField f, std::string_view raw) {
    out[f] = c.Text(raw, f == kYear ? kMaxYearBytes : kMaxStringBytes, own[f]);
  };
  auto owned = [&](TStrField f, std::string s) {
    own[f] = std::move(s);
    // own[f] is source and slot at once. That works because Text finishes decoding before it
    // assigns the slot and does not look at the source again.
    out[f] = c.Text(own[f], f == kYear ? kMaxYearBytes : kMaxStringBytes, own[f]);
  };
  uint8_t v1Genre = t.V1 ? GenreByte(t.V1Genre) : kNoGenre;
  uint8_t v2Genre = t.V2 ? GenreByte(t.V2Genre) : kNoGenre;
  switch (c.Catalog.Options.IDMode) {
    case 0:
      item.HasTag = t.V1;
      text(kTitle, t.V1 ? t.V1Title : empty);
      text(kArtist, t.V1 ? t.V1Artist : empty);
      text(kAlbum, t.V1 ? t.V1Album : empty);
      text(kYear, t.V1 ? t.V1Year : empty);
      text(kComment, t.V1 ? t.V1Comment : empty);
      item.GenreIndex = v1Genre;
      item.Track = t.V1 ? t.V1Track : kNoTrack;
      break;
    case 1:
      item.HasTag = t.V2;
      text(kTitle, t.V2 ? t.V2Title : empty);
      text(kArtist, t.V2 ? t.V2Artist : empty);
      text(kAlbum, t.V2 ? t.V2Album : empty);
      text(kComment, t.V2 ? t.V2Comment : empty);
      owned(kYear, t.V2 && t.V2Year != 0 ? std::to_string(t.V2Year) : std::string());
      item.GenreIndex = v2Genre;
      owned(kGenreText, t.V2 ? V2GenreName(t) : std::string());
      item.Track = t.V2 ? t.V2Track : kNoTrack;
      break;
    default: {
      item.HasTag = t.V1 || t.V2;
      // Decided for each field: ID3v2 wins unless its text is empty. An empty V2Title with a
      // V1Title of "Song" gives "Song", while the artist may still come from ID3v2.
      auto pick = [&](TStrField f, std::string_view v2, std::string_view v1) {
        text(f, t.V2 && !v2.empty() ? v2 : (t.V1 ? v1 : empty));
      };
      pick(kTitle, t.V2Title, t.V1Title);
      pick(kArtist, t.V2Artist, t.V1Artist);
      pick(kAlbum, t.V2Album, t.V1Album);
      pick(kComment, t.V2Comment, t.V1Comment);
      if (t.V2 && t.V2Year != 0) {
        owned(kYear, std::to_string(t.V2Year));
      } else {
        text(kYear, t.V1 ? t.V1Year : empty);
      }
      item.GenreIndex = v2Genre != kNoGenre ? v2Genre : v1Genre;
      std::string genre = t.V2 ? V2GenreName(t) : std::string();
      // The ID3v1 genre name is used only when ID3v2 gave neither a genre from the table nor a
      // text.
      if (genre.empty() && v1Genre < kGenreCount) {
        genre = std::string(kGenreNames[v1Genre]);
      }
      owned(kGenreText, std::move(genre));
      // The two tags mark an absent track differently, so each is tested against its own marker
      // before it is accepted.
      if (t.V2 && t.V2Track != kNoTrack) {
        item.Track = t.V2Track;
      } else if (t.V1 && t.V1Track != 0) {
        item.Track = t.V1Track;
      } else {
        item.Track = kNoTrack;
      }
      break;
    }
  }
}

void ReadMpegBlock3(TReadContext& c, TcatItem& item, TOldTags& t) {
  TReader& r = c.R;
  const uint8_t* p = r.Take(17);
  if (p == nullptr) {
    return;
  }
  item.SampleRate = static_cast<uint16_t>(TReader::Le32(p + 1) & 0xFFFF);
  item.Bitrate = static_cast<uint16_t>(TReader::Le32(p + 5) & 0xFFFF);
  uint8_t mode = p[9];
  item.Channels = mode == 3 ? 1 : (mode <= 2 ? 2 : 0);
  uint8_t flags = p[16];
  item.IsVBR = (flags & 0x20) != 0;
  item.TagChanged = (flags & 0x80) != 0;
  if ((flags & 1) != 0) {
    const uint8_t* q = r.Take(10);
    if (q == nullptr) {
      return;
    }
    t.V1 = true;
    // The year field has four bytes, q[5] to q[8], with the genre right behind it at q[9]. The cap
    // keeps a wrong length from running into the genre.
    uint8_t yearLen = std::min<uint8_t>(q[4], 4);
    t.V1Year = std::string_view(reinterpret_cast<const char*>(q + 5), yearLen);
    t.V1Genre = q[9];
    t.V1Title = r.Bytes(q[0]);
    t.V1Artist = r.Bytes(q[1]);
    t.V1Album = r.Bytes(q[2]);
    t.V1Comment = r.Bytes(q[3]);
    t.V1Track = r.U8();
  }
  uint8_t v2 = r.U8();
  if ((v2 & 1) != 0) {
    t.V2 = true;
    // A clear bit means that neither the text nor its length is stored. Year, genre byte and track
    // have no bit of their own and are present in every ID3v2 block, so they are read in any case
    // to stay in step.
    if (v2 & 2) {
      t.V2Title = r.Bytes(r.U16());
    }
    if (v2 & 4) {
      t.V2Artist = r.Bytes(r.U16());
    }
    if (v2 & 8) {
      t.V2Album = r.Bytes(r.U16());
    }
    t.V2Year = r.U16();
    t.V2Genre = r.U8();
    if (v2 & 16) {
      t.V2GenreText = r.Bytes(r.U8());
    }
    if (v2 & 32) {
      t.V2Comment = r.Bytes(r.U16());
    }
    t.V2Track = r.U16();
  }
}

void ReadFile3(TReadContext& c, TcatNode* folder) {
  TReader& r = c.R;
  r.Ensure(TReader::kRecordWindow);
  const uint8_t* h = r.Take(25);
  if (h == nullptr) {
    return;
  }
  auto item = std::make_unique<TcatItem>();
  uint16_t nameLen = TReader::Le16(h);
  item->Size = TReader::Le32(h + 2);
  item->Duration = TReader::Le32(h + 6);
  item->DateModified = TReader::F64(h + 10);
  item->FileType = h[18];
  item->Category = c.CategoryId(TReader::Le32(h + 19));
  uint16_t userLen = TReader::Le16(h + 23);
  std::string_view out[kItemStrCount];
  std::string own[kItemStrCount];
  out[kFileName] = c.Text(r.Bytes(nameLen), kMaxStringBytes, own[kFileName]);
  item->GenreIndex = kNoGenre;
  item->Track = kNoTrack;
  // Only records of this type carry the block with audio facts and tags; for the others the user
  // text follows the name directly.
  if (item->FileType == 1) {
    TOldTags tags;
    ReadMpegBlock3(c, *item, tags);
    if (r.Ok()) {
      std::string_view conv[kItemStrCount];
      std::string convOwn[kItemStrCount];
      ConvertOldTags(c, tags, *item, conv, convOwn);
      // The converted texts may point into convOwn, which ends with this block, so they are copied
      // to own, which lasts until SetTexts. File name and user text are left out because they do
      // not come from the tags.
      for (size_t k = 0; k < kItemStrCount; ++k) {
        if (k != kFileName && k != kUserField) {
          own[k] = std::string(conv[k]);
          out[k] = own[k];
        }
      }
    }
  }
  // In version 3 the user text is the last part of the record, behind the tag block, so it can
  // only be read now.
  out[kUserField] = c.Text(r.Bytes(userLen), kMaxStringBytes, own[kUserField]);
  if (!r.Ok()) {
    return;
  }
  item->SetTexts(out);
  folder->AddFile(std::move(item));
}

void ReadFolder3(TReadContext& c, TcatNode* folder, int depth) {
  TReader& r = c.R;
  r.Ensure(TReader::kRecordWindow);
  const uint8_t* h = r.Take(16);
  if (h == nullptr) {
    return;
  }
  uint32_t files = TReader::Le32(h);
  uint32_t subs = TReader::Le32(h + 4);
  folder->Category = c.CategoryId(TReader::Le32(h + 8));
  uint16_t userLen = TReader::Le16(h + 12);
  uint16_t nameLen = TReader::Le16(h + 14);
  std::string user = c.Owned(r.Bytes(userLen));
  std::string name = c.Owned(r.Bytes(nameLen));
  folder->SetNameText(name);
  folder->SetUserField(user);
  // Version 3 stores sub-folders before files, the reverse of later versions. When the depth limit
  // fails the reader here, this folder's own files are not read either.
  if (subs > 0 && depth >= kMaxFolderDepth) {
    r.Fail();
  }
  folder->Folders.reserve(Plausible(subs, r.Left(), 16));
  for (uint32_t i = 0; i < subs && r.Ok(); ++i) {
    TcatNode* sub = folder->AddFolder(std::make_unique<TcatNode>());
    ReadFolder3(c, sub, depth + 1);
  }
  folder->Files.reserve(Plausible(files, r.Left(), 25));
  for (uint32_t i = 0; i < files && r.Ok(); ++i) {
    ReadFile3(c, folder);
  }
}

// Reads one volume record with its tree and appends it (also when cut off inside it).
// One volume record with its tree; null when its header is cut off. A volume cut off
// inside its tree comes back with what was read.
std::unique_ptr<TSubCatalog> ReadVolume(TReadContext& c) {
  TReader& r = c.R;
  auto vol = std::make_unique<TSubCatalog>();
  r.Ensure(TReader::kRecordWindow);
  if (c.Version >= 4) {
    const uint8_t* h = r.Take(38);
    if (h == nullptr) {
      return nullptr;
    }
    vol->SerialNumber = TReader::Le32(h);
    uint32_t type = TReader::Le32(h + 4);
    // Two values share the field: 0x00050003 means drive type 3 and a mount prefix of 5 bytes.
    vol->DriveType = type & 0xFFFF;
    vol->MountPrefixLength = type >> 16;
    uint16_t rootLen = TReader::Le16(h + 32);
    // A mount prefix longer than the root is none (as the writer stores it), so the names
    // read here as they will read after the next save.
    if (vol->MountPrefixLength > rootLen) {
      vol->MountPrefixLength = 0;
    }
    // Must be set before the root path and the tree are read, as both go through Name. It is set
    // anew for each volume because record-by-record reading uses one context for all of them.
    c.RawNames = c.Version == 7 && vol->MountPrefixLength != 0;
    vol->Capacity = TReader::Le64(h + 8);
    vol->FreeSpace = TReader::Le64(h + 16);
    vol->LastScan = TReader::F64(h + 24);
    uint16_t labelLen = TReader::Le16(h + 34);
    uint16_t commentLen = TReader::Le16(h + 36);
    {
      std::string slot;
      vol->RootPath = std::string(c.Name(r.Bytes(rootLen), slot));
    }
    vol->Label = c.Owned(r.Bytes(labelLen));
    vol->Comment = c.Owned(r.Bytes(commentLen));
    // Up to here a cut gives no volume at all; once the tree has begun, the volume is returned
    // with whatever was read.
    if (!r.Ok()) {
      return nullptr;
    }
    // Decoding and cutting can leave a path shorter than rootLen, so the prefix is tested again
    // against the path as kept.
    if (vol->MountPrefixLength > vol->RootPath.size()) {
      vol->MountPrefixLength = 0;
    }
    ReadFolder47(c, vol->RootFolder, 0);
  } else {
    c.RawNames = false;
    const uint8_t* h = r.Take(45);
    if (h == nullptr) {
      return nullptr;
    }
    vol->SerialNumber = TReader::Le32(h + 4);
    vol->DriveType = h[8];
    vol->Capacity = TReader::Le64(h + 9);
    vol->FreeSpace = TReader::Le64(h + 17);
    // The short root has seven bytes of room, h[26] to h[32], before the scan time at h[33].
    uint8_t shortLen = std::min<uint8_t>(h[25], 7);
    vol->RootPath = c.Owned(std::string_view(reinterpret_cast<const char*>(h + 26), shortLen));
    vol->LastScan = TReader::F64(h + 33);
    uint16_t commentLen = TReader::Le16(h + 41);
    uint16_t labelLen = TReader::Le16(h + 43);
    vol->Comment = c.Owned(r.Bytes(commentLen));
    vol->Label = c.Owned(r.Bytes(labelLen));
    if (!r.Ok()) {
      return nullptr;
    }
    ReadFolder3(c, vol->RootFolder, 0);
    if (r.Ok()) {
      // The full root path follows the tree. If the file ends before it is complete, the short
      // root from the header stays.
      uint16_t fullLen = r.U16();
      std::string_view full = r.Bytes(fullLen);
      if (r.Ok()) {
        vol->RootPath = c.Owned(full);
      }
    }
  }
  return vol;
}

// Appends a volume read from the file; its name comes from its root folder's.
void AppendVolume(TCatalog& catalog, std::unique_ptr<TSubCatalog> vol, TCatalogReadResult& result) {
  if (!vol) {
    return;
  }
  vol->Catalog = &catalog;
  // A copy, so the name holds whatever SetName does to the root folder's stored text.
  std::string rootName(vol->RootFolder->Name());
  vol->SetName(rootName);
  catalog.Volumes.push_back(std::move(vol));
  ++result.VolumesRead;
}

// The structure walk of a version 4-7 volume without building anything, taking exactly
// the bytes its reader takes; false where that reader would stop.
bool SkipFile47(TReader& r, bool v7) {
  const uint8_t* h = r.Take(v7 ? 35 : 31);
  if (h == nullptr) {
    return false;
  }
  // Noted before the next Take, because nothing here calls Ensure: that Take may refill the window
  // and leave h pointing at other bytes.
  bool tagged = (h[26] & 2) != 0;
  r.Take(size_t{TReader::Le16(h + 27)} + TReader::Le16(h + 29));
  if (tagged && r.Ok()) {
    const uint8_t* g = r.Take(14);
    if (g != nullptr) {
      r.Take(size_t{TReader::Le16(g)} + TReader::Le16(g + 2) + TReader::Le16(g + 4) + g[6] +
             TReader::Le16(g + 8) + TReader::Le16(g + 10));
    }
  }
  return r.Ok();
}

bool SkipFolder47(TReader& r, bool v7, int depth) {
  const uint8_t* h = r.Take(v7 ? 20 : 16);
  if (h == nullptr) {
    return false;
  }
  uint32_t files = TReader::Le32(h);
  uint32_t subs = TReader::Le32(h + 4);
  r.Take(size_t{TReader::Le16(h + 12)} + TReader::Le16(h + 14));
  for (uint32_t i = 0; i < files && r.Ok(); ++i) {
    SkipFile47(r, v7);
  }
  if (subs > 0 && depth >= kMaxFolderDepth) {
    r.Fail();
  }
  for (uint32_t i = 0; i < subs && r.Ok(); ++i) {
    SkipFolder47(r, v7, depth + 1);
  }
  return r.Ok();
}

bool SkipVolume47(TReader& r, bool v7) {
  const uint8_t* h = r.Take(38);
  if (h == nullptr) {
    return false;
  }
  r.Take(size_t{TReader::Le16(h + 32)} + TReader::Le16(h + 34) + TReader::Le16(h + 36));
  return r.Ok() && SkipFolder47(r, v7, 0);
}

// The file a reader streams, for reading its volumes on several threads.
struct TParallelSource {
  int Fd = -1;
  uint64_t FileSize = 0;
};

// Version 4-7 volumes built on several threads: this thread walks the records to find
// where each volume ends and hands the ranges out as it goes; each is read on its own.
// The result is the one the record-by-record reading gives, damaged files included.
void ReadVolumesParallel(TReadContext& c, const TParallelSource& src, uint32_t volumes,
                         TCatalogReadResult& result) {
  TReader& r = c.R;
  const bool v7 = c.Version == 7;
  // A volume header has 38 bytes, so this bounds the arrays even if the file announces billions.
  // With 380 bytes left it gives 11; the extra one is room for a volume that is cut off.
  size_t most = static_cast<size_t>(std::min<uint64_t>(volumes, r.Left() / 38 + 1));
  // Both arrays get their full size before any thread starts. Threads use single elements without
  // the lock, which would break if the arrays could still grow.
  std::vector<std::pair<uint64_t, uint64_t>> ranges(most);
  std::vector<std::unique_ptr<TSubCatalog>> read(most);
  std::mutex lock;
  std::condition_variable wake;
  size_t published = 0, taken = 0;
  bool walked = false;
  auto work = [&] {
    pool::TThreadBatch batch;
    TReadBuffer buffer;
    for (;;) {
      size_t k;
      {
        std::unique_lock<std::mutex> g(lock);
        // A thread leaves only when the walk has ended and no range is waiting, so ranges
        // published last are still taken.
        wake.wait(g, [&] { return taken < published || walked; });
        if (taken >= published) {
          return;
        }
        k = taken++;
      }
      // Read outside the lock: the range was stored before published was raised under it, and k
      // belongs to this thread alone. The same holds for read[k].
      auto [from, to] = ranges[k];
      TReader vr(src.Fd, from, to - from, buffer);
      TReadContext vc{c.Catalog, vr, c.Version, c.CodePage, c.CategoryCount, {}};
      read[k] = ReadVolume(vc);
    }
  };
  size_t found = 0;
  // Part 0 (this thread) walks the records, then reads volumes like the other parts.
  workers::RunOnThreads(workers::ThreadsFor(most, 1), [&](size_t part) {
    if (part != 0) {
      work();
      return;
    }
    for (; found < most && r.Ok(); ++found) {
      uint64_t start = r.Position();
      bool whole = SkipVolume47(r, v7);
      // A volume the walk could not finish gets everything up to the end of the file. ReadVolume
      // then stops at the same spot as record-by-record reading and keeps the same part of the
      // tree.
      ranges[found] = {start, whole ? r.Position() : src.FileSize};
      std::lock_guard<std::mutex> g(lock);
      published = found + 1;
      wake.notify_one();
    }
    if (found == most && found < volumes) {
      r.Fail();  // more volumes announced than the file can hold
    }
    {
      std::lock_guard<std::mutex> g(lock);
      // Set after a failed walk too; otherwise the threads waiting for more ranges would sleep for
      // good.
      walked = true;
    }
    wake.notify_all();
    work();
  });
  // Joined in file order, whichever thread finished first, and only here does the catalog's volume
  // list change. Null entries, cut off in the header, are dropped by AppendVolume.
  for (size_t k = 0; k < found; ++k) {
    AppendVolume(c.Catalog, std::move(read[k]), result);
  }
}

// Category lines: split at CR LF, LF or CR; a last line without a break counts too.
void AppendCategoryLines(TReadContext& c, std::string_view textBytes) {
  // "Rock\r\nJazz" and "Rock\r\nJazz\r\n" both give two entries. An empty line between breaks
  // gives an empty category, which keeps the ids of the lines after it right.
  size_t start = 0;
  while (start < textBytes.size()) {
    size_t p = textBytes.find_first_of("\r\n", start);
    std::string_view line =
        textBytes.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start);
    c.Catalog.Categories.push_back(c.Owned(line));
    if (p == std::string_view::npos) {
      break;
    }
    start = p + 1;
    if (textBytes[p] == '\r' && start < textBytes.size() && textBytes[start] == '\n') {
      ++start;
    }
  }
}

std::string FormatVersionMessage(uint16_t version) {
  std::string m = MessageText(textid::kUnsupportedVersion);
  size_t p = m.find("%d");
  if (p != std::string::npos) {
    m.replace(p, 2, std::to_string(version));
  }
  return m;
}

std::string Fill(std::string m, std::initializer_list<std::string_view> values) {
  size_t from = 0;
  for (std::string_view v : values) {
    size_t p = m.find("%s", from);
    if (p == std::string::npos) {
      break;
    }
    m.replace(p, 2, v);
    // The search goes on behind the inserted value, so a path that itself contains "%s" is not
    // filled a second time.
    from = p + v.size();
  }
  return m;
}

// ---- writing

// Appends to a buffer; with a file, the buffer is written out whenever it grows past
// kFlushAt, so a save never holds the whole file in memory.
class TWriter {
 public:
  static constexpr size_t kFlushAt = size_t{4} << 20;
  std::string Out;
  // With -1 nothing is flushed and the whole catalog collects in Out, which is how WriteCatalog
  // gets its string.
  int Fd = -1;
  bool Failed = false;

  void MaybeFlush() {
    if (Fd >= 0 && Out.size() >= kFlushAt) {
      Flush();
    }
  }
  void Flush() {
    // After a failed write the output is still dropped, so memory stays bounded while the rest of
    // the tree runs through. Failed stays set and is tested once at the end.
    if (!Failed && !WriteAll(Fd, Out)) {
      Failed = true;
    }
    Out.clear();
  }
  void U8(uint8_t v) { Out.push_back(static_cast<char>(v)); }
  void U16(uint16_t v) {
    char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    Out.append(b, 2);
  }
  void U32(uint32_t v) {
    char b[4];
    Put32(b, v);
    Out.append(b, 4);
  }
  void U64(uint64_t v) {
    U32(static_cast<uint32_t>(v));
    U32(static_cast<uint32_t>(v >> 32));
  }
  void F64(double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    U64(v);
  }
  void Bytes(std::string_view s) { Out.append(s.data(), s.size()); }
  static void Put32(char* b, uint32_t v) {
    b[0] = static_cast<char>(v & 0xFF);
    b[1] = static_cast<char>((v >> 8) & 0xFF);
    b[2] = static_cast<char>((v >> 16) & 0xFF);
    b[3] = static_cast<char>(v >> 24);
  }
  static void Put16(char* b, uint16_t v) {
    b[0] = static_cast<char>(v & 0xFF);
    b[1] = static_cast<char>(v >> 8);
  }
};

std::string_view Limit(std::string_view s, size_t limit = kMaxStringBytes) {
  // Keeps every size within its length field. Without the cut, 65536 bytes would be stored with
  // length 0 and all the reading after it would be out of step.
  return s.size() > limit ? text::CutAtCharBoundary(s, limit) : s;
}

void WriteFile7(TWriter& w, const TcatItem& f, uint32_t categories) {
  std::string_view name = Limit(f.FileName());
  std::string_view user = Limit(f.UserField());
  char h[35];
  // An id with no entry in the category list is stored as 0, as CategoryId would read it.
  TWriter::Put32(h, f.Category < categories ? f.Category : 0);
  h[4] = static_cast<char>(f.FileType);
  TWriter::Put32(h + 5, f.Size);
  uint64_t date;
  std::memcpy(&date, &f.DateModified, 8);
  TWriter::Put32(h + 9, static_cast<uint32_t>(date));
  TWriter::Put32(h + 13, static_cast<uint32_t>(date >> 32));
  h[17] = static_cast<char>(f.Channels);
  TWriter::Put16(h + 18, f.Bitrate);
  TWriter::Put16(h + 20, f.SampleRate);
  TWriter::Put32(h + 22, f.Duration);
  h[26] = static_cast<char>((f.IsVBR ? 1 : 0) | (f.HasTag ? 2 : 0) | (f.TagChanged ? 4 : 0));
  TWriter::Put16(h + 27, static_cast<uint16_t>(user.size()));
  TWriter::Put16(h + 29, static_cast<uint16_t>(name.size()));
  TWriter::Put32(h + 31, f.Index);
  w.Out.append(h, sizeof h);
  w.Bytes(name);
  w.Bytes(user);
  // Tag texts, genre and track of such an item are not stored. The reader relies on flag bit 2 in
  // the same way to know that no block follows.
  if (!f.HasTag) {
    return;
  }
  std::string_view title = Limit(f.Title()), artist = Limit(f.Artist()), album = Limit(f.Album());
  std::string_view year = Limit(f.Year(), kMaxYearBytes), genre = Limit(f.GenreText());
  std::string_view comment = Limit(f.Comment());
  char g[14];
  TWriter::Put16(g, static_cast<uint16_t>(title.size()));
  TWriter::Put16(g + 2, static_cast<uint16_t>(artist.size()));
  TWriter::Put16(g + 4, static_cast<uint16_t>(album.size()));
  g[6] = static_cast<char>(year.size());
  g[7] = static_cast<char>(f.GenreIndex);
  TWriter::Put16(g + 8, static_cast<uint16_t>(genre.size()));
  TWriter::Put16(g + 10, static_cast<uint16_t>(comment.size()));
  TWriter::Put16(g + 12, f.Track);
  w.Out.append(g, sizeof g);
  w.Bytes(title);
  w.Bytes(artist);
  w.Bytes(album);
  w.Bytes(year);
  w.Bytes(genre);
  w.Bytes(comment);
}

void WriteFolder7(TWriter& w, const TcatNode& f, uint32_t categories) {
  std::string_view user = Limit(f.UserField());
  std::string_view name = Limit(f.Name());
  w.U32(static_cast<uint32_t>(f.Files.size()));
  w.U32(static_cast<uint32_t>(f.Folders.size()));
  w.U32(f.Category < categories ? f.Category : 0);
  w.U16(static_cast<uint16_t>(user.size()));
  w.U16(static_cast<uint16_t>(name.size()));
  w.U32(f.Index);
  w.Bytes(user);
  w.Bytes(name);
  for (const TcatItem* i : f.Files) {
    WriteFile7(w, *i, categories);
    // Tested after each file, so the buffer passes the threshold by little more than one record.
    w.MaybeFlush();
  }
  for (const TcatNode* s : f.Folders) {
    WriteFolder7(w, *s, categories);
  }
}

// A rough size of the file, so the buffer grows once.
size_t EstimateSize(const TCatalog& c) {
  size_t n = 64 + c.Title.size() + c.Description.size();
  for (const auto& cat : c.Categories) {
    n += cat.size() + 2;
  }
  std::vector<const TcatNode*> stack;
  for (const auto& v : c.Volumes) {
    n += 38 + v->RootPath.size() + v->Label.size() + v->Comment.size();
    stack.push_back(v->RootFolder);
  }
  while (!stack.empty()) {
    const TcatNode* f = stack.back();
    stack.pop_back();
    // 49 is the 35-byte file header plus the 14-byte tag block, 120 a guess for the texts: 10000
    // files count as 1690000 bytes. Too low a guess costs only another allocation.
    n += 20 + f->Name().size() + f->UserField().size() + f->Files.size() * (49 + 120);
    stack.insert(stack.end(), f->Folders.begin(), f->Folders.end());
  }
  return n;
}

std::string CleanCategory(std::string_view s) {
  std::string out(Limit(s));
  // Categories are stored one to a line. A break inside a name would read back as two categories
  // and shift the ids of all that follow.
  std::replace(out.begin(), out.end(), '\r', ' ');
  std::replace(out.begin(), out.end(), '\n', ' ');
  return out;
}

// parallel: the file r streams, when its volumes may be read on several threads.
TCatalogReadResult ReadWith(TCatalog& catalog, TReader& r, TCatalogReadMode mode,
                            const TParallelSource* parallel = nullptr) {
  TCatalogReadResult result;
  // 17 bytes are the fixed header of versions 4 to 7. The peek also loads at least 1 MiB, or the
  // whole file if smaller, so the title and description views taken below stay valid together: 17
  // + 2 * 65535 is 131087 bytes.
  const uint8_t* magic = r.Peek(17);
  if (magic == nullptr || std::memcmp(magic, "TBN", 3) != 0) {
    result.Status = TCatalogReadStatus::UnknownType;
    result.Message = MessageText(textid::kUnknownFileType);
    return result;
  }
  uint16_t version = TReader::Le16(magic + 3);
  result.FileVersion = version;
  if (version < 3 || version > 7) {
    result.Status = TCatalogReadStatus::UnsupportedVersion;
    result.Message = FormatVersionMessage(version);
    return result;
  }
  catalog.Version = version;
  TReadContext c{catalog, r, version, catalog.Options.LegacyCodePage, 0, {}};
  uint32_t volumes = 0;
  if (version >= 4) {
    // Cannot be null, as the peek has shown that these 17 bytes are there.
    const uint8_t* h = r.Take(17);
    volumes = TReader::Le32(h + 5);
    uint16_t descLen = TReader::Le16(h + 9);
    uint16_t titleLen = TReader::Le16(h + 11);
    uint32_t catLen = TReader::Le32(h + 13);
    std::string_view title = r.Bytes(titleLen);
    std::string_view desc = r.Bytes(descLen);
    // The two texts must be taken in every mode to reach the categories, but only Open stores
    // them; the other modes leave the catalog's own title and description alone.
    if (mode == TCatalogReadMode::Open && r.Ok()) {
      catalog.Title = c.Owned(title);
      catalog.Description = c.Owned(desc);
    }
    // Taken before the file's categories are appended: this is the offset CategoryId adds to the
    // stored ids.
    catalog.CategoryBase = static_cast<uint32_t>(catalog.Categories.size());
    // May be longer than the window, in which case the buffer is replaced. That is why title and
    // description were copied before this.
    std::string_view cats = r.Bytes(catLen);
    if (r.Ok()) {
      AppendCategoryLines(c, cats);
    }
    if (mode != TCatalogReadMode::CategoriesOnly && r.Ok()) {
      if (version == 7) {
        uint32_t next = r.U32();
        uint8_t autoFill = r.U8();
        if (r.Ok()) {
          catalog.NextIndex = next;
          catalog.IndexAutoFill = autoFill != 0;
        }
      } else {
        catalog.NextIndex = 1;
      }
    }
  } else {
    const uint8_t* h = r.Take(9);
    uint16_t descLen = TReader::Le16(h + 5);
    uint16_t titleLen = TReader::Le16(h + 7);
    std::string_view desc = r.Bytes(descLen);
    std::string_view title = r.Bytes(titleLen);
    if (mode == TCatalogReadMode::Open && r.Ok()) {
      catalog.Title = c.Owned(title);
      catalog.Description = c.Owned(desc);
    }
    catalog.CategoryBase = static_cast<uint32_t>(catalog.Categories.size());
    uint32_t count = r.U32();
    for (uint32_t i = 0; i < count && r.Ok(); ++i) {
      std::string_view cat = r.Bytes(r.U16());
      if (r.Ok()) {
        catalog.Categories.push_back(c.Owned(cat));
      }
    }
    if (mode != TCatalogReadMode::CategoriesOnly) {
      catalog.NextIndex = 1;
      volumes = r.U32();
    }
  }
  // Must follow the categories and precede the volumes, since it limits the ids accepted in them
  // and is copied into each thread's context.
  c.CategoryCount = static_cast<uint32_t>(catalog.Categories.size());
  if (mode != TCatalogReadMode::CategoriesOnly) {
    // Version 3 is read record by record whatever its size, because the walk that finds the volume
    // ends knows only the later layout.
    if (parallel != nullptr && version >= 4) {
      ReadVolumesParallel(c, *parallel, volumes, result);
    } else {
      for (uint32_t i = 0; i < volumes && r.Ok(); ++i) {
        AppendVolume(catalog, ReadVolume(c), result);
      }
    }
  }
  if (mode == TCatalogReadMode::Open) {
    // Reset only after the last volume, which still needs it. The other modes leave it at the
    // first category that came from the file.
    catalog.CategoryBase = 0;
  }
  result.Status = r.Ok() ? TCatalogReadStatus::Ok : TCatalogReadStatus::Partial;
  return result;
}

}  // namespace

TCatalogReadResult ReadCatalog(TCatalog& catalog, std::string_view bytes, TCatalogReadMode mode) {
  TReader r(bytes);
  return ReadWith(catalog, r, mode);
}

namespace {

void WriteTo(TWriter& w, TCatalog& catalog) {
  catalog.Version = 7;
  std::string cats;
  // Entry 0, "None", is not stored, so the first line has id 1 and the ids in the records can be
  // written unchanged.
  for (size_t i = 1; i < catalog.Categories.size(); ++i) {
    cats += CleanCategory(catalog.Categories[i]);
    cats += "\r\n";
  }
  std::string_view title = Limit(catalog.Title);
  std::string_view desc = Limit(catalog.Description);
  uint32_t categories = static_cast<uint32_t>(catalog.Categories.size());
  w.Bytes("TBN");
  w.U16(catalog.Version);
  w.U32(static_cast<uint32_t>(catalog.Volumes.size()));
  // The description's length comes before the title's, while the title's text comes before the
  // description's. Up to the category length the header is 3 + 2 + 4 + 2 + 2 + 4 = 17 bytes.
  w.U16(static_cast<uint16_t>(desc.size()));
  w.U16(static_cast<uint16_t>(title.size()));
  w.U32(static_cast<uint32_t>(cats.size()));
  w.Bytes(title);
  w.Bytes(desc);
  w.Bytes(cats);
  w.U32(catalog.NextIndex);
  w.U8(catalog.IndexAutoFill ? 1 : 0);
  for (const auto& v : catalog.Volumes) {
    std::string_view root = Limit(v->RootPath);
    std::string_view label = Limit(v->Label);
    std::string_view comment = Limit(v->Comment);
    // Tested against the root as cut above. Drive type 3 with prefix 5 is stored as 5 * 65536 + 3
    // = 327683; a prefix that does not fit is stored as 0, which the reader takes as none.
    uint32_t prefix = v->MountPrefixLength <= 0xFFFF && v->MountPrefixLength <= root.size()
                          ? v->MountPrefixLength
                          : 0;
    w.U32(v->SerialNumber);
    w.U32((v->DriveType & 0xFFFF) | (prefix << 16));
    w.U64(v->Capacity);
    w.U64(v->FreeSpace);
    w.F64(v->LastScan);
    w.U16(static_cast<uint16_t>(root.size()));
    w.U16(static_cast<uint16_t>(label.size()));
    w.U16(static_cast<uint16_t>(comment.size()));
    w.Bytes(root);
    w.Bytes(label);
    w.Bytes(comment);
    // The volume's name is not written as such; on reading it is taken from the root folder's
    // name.
    WriteFolder7(w, *v->RootFolder, categories);
  }
}

}  // namespace

std::string WriteCatalog(TCatalog& catalog) {
  TWriter w;
  w.Out.reserve(EstimateSize(catalog));
  WriteTo(w, catalog);
  return std::move(w.Out);
}

std::string CatalogBackupPath(const std::string& path) {
  return ReplaceExtension(path, ".bak");
}

namespace {

// Files from this size on have their volumes built on several threads.
std::atomic<uint64_t> g_parallelFrom{uint64_t{16} << 20};

}  // namespace

void SetParallelReadThreshold(uint64_t bytes) {
  // 0 sends every file of version 4 and up through the threads. The value is read when a catalog
  // is opened, so a file already being read is not affected.
  g_parallelFrom = bytes;
}

TCatalogFileResult OpenCatalog(TCatalog& catalog, const std::string& path) {
  TCatalogFileResult result;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A directory can be opened for reading and is caught only by the type test, hence its own
    // error code. The code is kept in err because close may change errno.
    int err = fd < 0 ? errno : (S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
    if (fd >= 0) {
      ::close(fd);
    }
    result.Status = TCatalogFileStatus::CannotOpen;
    result.Message = "cannot open " + path + ": " + std::strerror(err);
    return result;
  }
  // Done only once the file is known to be open and regular, so a wrong path leaves the current
  // catalog as it was. From here on its old contents are gone, even if the file is then refused.
  catalog.Clear();
  TReadBuffer buffer;
  uint64_t size = static_cast<uint64_t>(st.st_size);
  TReader reader(fd, 0, size, buffer);
  // The threads share the one descriptor: each read names its own offset. It must stay open until
  // ReadWith returns.
  TParallelSource source{fd, size};
  TCatalogReadResult read = ReadWith(catalog, reader, TCatalogReadMode::Open,
                                     size >= g_parallelFrom.load() ? &source : nullptr);
  ::close(fd);
  if (read.Refused()) {
    catalog.Clear();
    Prompter().ShowMessage(MessageText(textid::kError), read.Message, TPromptIcon::Error);
    result.Status = TCatalogFileStatus::Refused;
    result.Message = read.Message;
    return result;
  }
  catalog.FileName = path;
  catalog.Modified = false;
  if (catalog.Observer != nullptr) {
    catalog.Observer->CatalogLoaded();
  }
  if (catalog.Observer != nullptr && catalog.IndexAutoFill) {
    catalog.Observer->IndexAutoFillChanged(true);
  }
  if (read.Status == TCatalogReadStatus::Partial) {
    catalog.PartlyRead = true;
    result.Status = TCatalogFileStatus::Partial;
    result.Message = Fill(MessageText(textid::kPartlyRead), {path, CatalogBackupPath(path)});
    Prompter().ShowMessage(MessageText(textid::kError), result.Message, TPromptIcon::Error);
  }
  // Playlists point at catalogued files, so the volumes must be in place first. This also runs
  // after a partial read.
  LoadPlaylists(catalog, path);
  return result;
}

TCatalogFileResult SaveCatalog(TCatalog& catalog, const std::string& path) {
  TCatalogFileResult result;
  // Matters only when the file that was partly read is about to be overwritten; it then gets a
  // backup even with the option off. Saving under another path leaves that file alone.
  bool keepOriginal = catalog.PartlyRead && path == catalog.FileName;
  std::string backup =
      catalog.Options.CreateCatalogBackup || keepOriginal ? CatalogBackupPath(path) : "";
  std::string error;
  auto write = [&catalog](int fd) {
    TWriter w;
    w.Fd = fd;
    // Room for the flush threshold plus 1 MiB, more than the one record that can cross it, so the
    // buffer normally does not grow during a save.
    w.Out.reserve(TWriter::kFlushAt + (size_t{1} << 20));
    WriteTo(w, catalog);
    // Writes the remainder below the threshold; the result of the whole write is known only after
    // this.
    w.Flush();
    return !w.Failed;
  };
  if (!WriteFileAtomically(path, write, backup, &error)) {
    result.Status = TCatalogFileStatus::CannotSave;
    result.Message = MessageText(textid::kCannotSaveCatalog);
    Prompter().ShowMessage(MessageText(textid::kError), result.Message + "\n" + error,
                           TPromptIcon::Error);
    return result;
  }
  // Changed only after success. A failed save leaves the catalog modified and PartlyRead set, so
  // another try still keeps the original.
  catalog.FileName = path;
  catalog.Modified = false;
  catalog.PartlyRead = false;
  // WriteTo stores no playlists, so they are marked after every successful save, whether or not
  // one was edited.
  catalog.PlaylistsModified = true;
  return result;
}

bool TCatalog::Open(const std::string& path) {
  TCatalogFileResult r = OpenCatalog(*this, path);
  // OpenCatalog shows its own message for a refused or partly read file but only returns this
  // failure, so it is shown here.
  if (r.Status == TCatalogFileStatus::CannotOpen) {
    Prompter().ShowMessage(MessageText(textid::kError), MessageText(textid::kCannotOpenCatalog),
                           TPromptIcon::Error);
  }
  return r.Ok();
}

bool TCatalog::Save(const std::string& path) {
  return SaveCatalog(*this, path).Ok();
}

}  // namespace tb

/*
 * Reads an ID3v2 tag of version 2.2, 2.3 or 2.4 into a list of frames, decodes the known ones into
 * plain fields, and writes the fields back. ReadFrames fills Frames and lets Supported point by
 * index at one frame per kind; DecodeSupported turns those into Title, Artist and the rest. A
 * write reads the file's frames afresh, so that frames it does not manage survive, replaces the
 * managed ones and renders the whole tag. The old tag's length, kept in m_physicalLength, then
 * decides between overwriting in place and rewriting the file's head.
 */
#include "audio/tid3v2tag.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/fileedit.h"
#include "audio/tagtext.h"
#include "platform/posixio.h"
#include "platform/text.h"

namespace tb::audio {

namespace {

// The row is the frame kind, the columns are versions 2.2, 2.3 and 2.4. Row numbers must match the
// kKind constants, because KindOf returns the row and FrameID looks it up again. Row 0 is blank
// since kinds start at 1.
constexpr const char* kIDs[17][3] = {
    {"", "", ""},
    {"TT2", "TIT2", "TIT2"},
    {"TP1", "TPE1", "TPE1"},
    {"TAL", "TALB", "TALB"},
    {"TRK", "TRCK", "TRCK"},
    {"TYE", "TYER", "TDRC"},
    {"TCO", "TCON", "TCON"},
    {"COM", "COMM", "COMM"},
    {"TCM", "TCOM", "TCOM"},
    {"TEN", "TENC", "TENC"},
    {"TCR", "TCOP", "TCOP"},
    {"WXX", "WXXX", "WXXX"},
    {"TOR", "TORY", "TDOR"},
    {"TOA", "TOPE", "TOPE"},
    {"TT1", "TIT1", "TIT1"},
    {"TOT", "TOAL", "TOAL"},
    {"MCI", "MCDI", "MCDI"},
};

// A damaged tag with millions of tiny frames must not exhaust memory.
constexpr size_t kMaxFrames = 65536;
// A longer disc id is left unloaded by Read and decodes to an empty text.
constexpr size_t kMaxMcdi = 804;

// Looks in the version's own column, so "TYER" inside a 2.4 tag counts as unknown. Callers
// recognise unknown frames by kind > 16, so kKindOther must stay above 16.
int KindOf(std::string_view id, int version) {
  int column = version == 2 ? 0 : version == 3 ? 1 : 2;
  for (int k = 1; k <= 16; ++k) {
    if (id == kIDs[k][column]) {
      return k;
    }
  }
  return kKindOther;
}

// Seven bits go into each byte, which leaves the top bit clear: 300 = 2 * 128 + 44 is stored as 00
// 00 02 2C. Bits above the 28th are lost, so sizes have to be limited to 0x0FFFFFFF beforehand.
void PutSyncsafe(std::string& out, uint32_t v) {
  out += static_cast<char>((v >> 21) & 0x7F);
  out += static_cast<char>((v >> 14) & 0x7F);
  out += static_cast<char>((v >> 7) & 0x7F);
  out += static_cast<char>(v & 0x7F);
}
void PutBigEndian(std::string& out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) {
    out += static_cast<char>((v >> (8 * i)) & 0xFF);
  }
}

// UTF-16 text of one or more NUL-separated values, each with or without its own BOM, to
// UTF-8 with "\0" between the values.
std::string DecodeUtf16(std::string_view bytes, bool bigEndian) {
  std::string out;
  size_t i = 0;
  bool firstValue = true;
  while (i + 1 < bytes.size()) {
    if (!firstValue) {
      out += '\0';
    }
    firstValue = false;
    auto b0 = static_cast<unsigned char>(bytes[i]);
    auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    // A byte-order mark sets the order for its own value and for later values that have none.
    if (b0 == 0xFF && b1 == 0xFE) {
      bigEndian = false;
      i += 2;
    } else if (b0 == 0xFE && b1 == 0xFF) {
      bigEndian = true;
      i += 2;
    }
    size_t end = i;
    // Moves in whole 16-bit units, so the zero halves of two neighbouring characters are not taken
    // for a terminator. An odd last byte is left out.
    while (end + 1 < bytes.size() && (bytes[end] != 0 || bytes[end + 1] != 0)) {
      end += 2;
    }
    size_t stop = std::min(end, bytes.size() & ~size_t{1});
    if (stop > i) {
      out += text::FromUtf16(bytes.substr(i, stop - i), bigEndian);
    }
    i = end + 2;
  }
  // Closing terminators would otherwise show up as empty values at the end.
  while (!out.empty() && out.back() == '\0') {
    out.pop_back();
  }
  return out;
}

std::string DecodeUtf8(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF") {
    bytes.remove_prefix(3);
  }
  while (!bytes.empty() && bytes.back() == '\0') {
    bytes.remove_suffix(1);
  }
  // Text labelled UTF-8 that is not valid UTF-8 is read as ISO-8859-1, so a lone E9 still gives a
  // letter. NULs between values stay, for the caller to split on.
  if (text::IsValidUtf8(bytes)) {
    return std::string(bytes);
  }
  return DecodeCodePage(bytes, "ISO-8859-1");
}

// Offset just past the terminator of the first string of an encoding, or npos.
size_t PastTerminator(std::string_view s, uint8_t encoding) {
  // UTF-16 terminators count at even offsets only. In 41 00 00 00 (little-endian "A" and its
  // terminator) the zeros at offsets 1 and 2 are no pair; the one at offset 2 is, and the result
  // is 4.
  if (encoding == 1 || encoding == 2) {
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      if (s[i] == 0 && s[i + 1] == 0) {
        return i + 2;
      }
    }
    return std::string_view::npos;
  }
  size_t z = s.find('\0');
  return z == std::string_view::npos ? z : z + 1;
}

std::string FirstValue(std::string s) {
  size_t z = s.find('\0');
  if (z != std::string::npos) {
    s.resize(z);
  }
  return s;
}

// Bytes from 0x80 up belong to non-ASCII characters in UTF-8, so a genre name that begins with one
// counts as text.
bool IsLetter(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

// The description of a comment frame's content ("" when none can be told).
std::string_view CommentDescription(std::string_view content) {
  if (content.size() < 4) {
    return {};
  }
  auto encoding = static_cast<uint8_t>(content[0]);
  // One encoding byte and three language bytes come before the description.
  std::string_view rest = content.substr(4);
  size_t past = PastTerminator(rest, encoding);
  // Without a terminator the whole rest is taken as description.
  if (past == std::string_view::npos) {
    return rest;
  }
  size_t term = encoding == 1 || encoding == 2 ? 2 : 1;
  return rest.substr(0, past - term);
}

bool DescriptionIsEmpty(std::string_view desc) {
  // A lone UTF-16 byte-order mark is empty too.
  return desc.empty() || desc == "\xFF\xFE" || desc == "\xFE\xFF";
}

// Reads the tag body from the file or, when unsynchronised, from memory.
class TBody {
 public:
  TBody(TByteSource& source, uint64_t base, uint64_t length)
      : m_source(&source), m_base(base), m_length(length) {}
  // From here on, offsets and Length() refer to these bytes, which may be fewer than the tag has
  // in the file. Views that Read returns then point into m_memory and live no longer than this
  // object.
  void UseMemory(std::string bytes) {
    m_memory = std::move(bytes);
    m_length = m_memory.size();
    m_inMemory = true;
  }
  uint64_t Length() const { return m_length; }
  TBytes Read(uint64_t at, size_t n) {
    if (at >= m_length) {
      return {};
    }
    // Clips at the end of the tag; the source itself would go on into the audio behind it.
    n = static_cast<size_t>(std::min<uint64_t>(n, m_length - at));
    if (m_inMemory) {
      return AsBytes(std::string_view(m_memory).substr(at, n));
    }
    return m_source->Read(m_base + at, n);
  }
  bool ReadExact(uint64_t at, size_t n, std::string& out) {
    if (m_inMemory) {
      if (at > m_length || n > m_length - at) {
        return false;
      }
      out.assign(m_memory, at, n);
      return true;
    }
    // No comparison with m_length here: for a body read from the file, the callers check the range
    // against Length().
    return m_source->ReadExact(m_base + at, n, out);
  }

 private:
  TByteSource* m_source;
  uint64_t m_base;
  uint64_t m_length;
  std::string m_memory;
  bool m_inMemory = false;
};

}  // namespace

std::string_view FrameID(int kind, int version) {
  if (kind < 1 || kind > 16) {
    return {};
  }
  return kIDs[kind][version == 2 ? 0 : version == 3 ? 1 : 2];
}

bool ParseID3v2Header(TBytes h, TID3v2TagInfo& info) {
  if (h.size() < 10 || std::memcmp(h.data(), "ID3", 3) != 0) {
    return false;
  }
  uint8_t version = h[3];
  uint8_t revision = h[4];
  uint8_t flags = h[5];
  if (revision == 0xFF) {
    return false;
  }
  // The flag bits each version may set; other versions get 0 and are refused. An undefined bit
  // makes the header invalid, and the file is then treated as having no tag.
  uint8_t allowed = version == 2 ? 0x80 : version == 3 ? 0xC0 : version == 4 ? 0xD0 : 0;
  if (allowed == 0 || (flags & ~allowed) != 0) {
    return false;
  }
  uint32_t size = 0;
  if (!Syncsafe32(h, 6, &size)) {
    return false;
  }
  // info is first written here, after the last check, so a refused header leaves it as it was.
  info.Version = version;
  info.Unsynchronised = flags & 0x80;
  info.HasExtendedHeader = version >= 3 && (flags & 0x40);
  info.HasFooter = version == 4 && (flags & 0x10);
  // The stored size leaves out the header and the footer: 1000 with a footer makes a tag of 1020
  // bytes.
  info.TagLength = int64_t{size} + 10 + (info.HasFooter ? 10 : 0);
  return true;
}

// The result is also the offset where the audio begins. 0 means no valid tag, while -1 means that
// not even ten bytes could be read, so callers must test for a negative value before using it as
// an offset.
int64_t ID3v2TagLength(TByteSource& source) {
  TBytes h = source.Read(0, 10);
  if (h.size() < 10) {
    return -1;
  }
  TID3v2TagInfo info;
  return ParseID3v2Header(h, info) ? info.TagLength : 0;
}

int64_t GetTagSize(const std::string& path) {
  TFileSource source;
  if (!source.Open(path)) {
    return -1;
  }
  return ID3v2TagLength(source);
}

// Turns FF 00 E0 back into FF E0. The result is shorter exactly when a zero was removed, which
// ReadFrames uses to tell whether the flag had any effect.
std::string RemoveUnsync(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size(); ++i) {
    out += bytes[i];
    if (static_cast<unsigned char>(bytes[i]) == 0xFF && i + 1 < bytes.size()) {
      // The byte after 0xFF: a 0x00 goes, any other stays and starts no pair of its own
      // (so FF FF 00 stays as it is).
      ++i;
      if (bytes[i] != 0) {
        out += bytes[i];
      }
    }
  }
  return out;
}

// Title, Artist and the other text fields are left alone on purpose: PlanWrite calls ReadFrames,
// which clears through here, and afterwards stores those same fields in the frames.
// m_physicalLength is not reset either; callers set it themselves.
void TID3v2Tag::ClearTagData() {
  Frames.clear();
  for (auto& s : Supported) {
    s = TSupportedFrame{};
  }
  Info = TID3v2TagInfo{};
  Present = false;
  IsRiff = false;
}

// False only when ten bytes cannot be read. A file without a tag gives true, with Present false.
bool TID3v2Tag::ReadHeader(TByteSource& source) {
  TBytes h = source.Read(0, 10);
  if (h.size() < 10) {
    return false;
  }
  Present = ParseID3v2Header(h, Info);
  return true;
}

bool TID3v2Tag::ReadFrames(const std::string& path) {
  TFileSource source;
  if (!source.Open(path)) {
    ClearTagData();
    m_physicalLength = 0;
    return false;
  }
  return ReadFrames(source, true);
}

namespace {

// The extended header at the start of the body into info; the reason when it is broken.
const char* ReadExtendedHeader(TBody& body, int version, TID3v2TagInfo& info) {
  TBytes sizeBytes = body.Read(0, 4);
  if (sizeBytes.size() < 4) {
    return "Unexpected End of Tag";
  }
  uint32_t size = 0;
  uint64_t total = 0;
  // A 2.3 size leaves out its own four bytes, a 2.4 size includes them: 6 in a 2.3 tag means 10
  // bytes in total. The minimum of 4 for 2.4 keeps total - 4 below from wrapping.
  if (version == 3) {
    total = uint64_t{BigEndian32(sizeBytes, 0)} + 4;
  } else {
    if (!Syncsafe32(sizeBytes, 0, &size)) {
      return "Incorrect Unsync Integer";
    }
    total = std::max<uint64_t>(size, 4);
  }
  // The length to read is capped by the body, so a huge declared size cannot ask for gigabytes;
  // the comparison with total then refuses it.
  if (!body.ReadExact(4, static_cast<size_t>(std::min<uint64_t>(total - 4, body.Length())),
                      info.ExtendedHeader) ||
      total > body.Length()) {
    return "Unexpected End of Tag";
  }
  info.ExtendedHeaderLength = static_cast<int32_t>(total);
  return nullptr;
}

// ID, size, flags and the extra byte count of a frame header; false for a size that is not
// syncsafe in version 2.4.
bool ParseFrameHeader(TBytes h, int version, TID3v2Frame& frame, uint32_t& size) {
  // Version 2.2 has a three-byte ID and a three-byte size and no flags, so the frame's flag
  // members keep their defaults.
  if (version == 2) {
    frame.ID.assign(AsChars(h.first(3)));
    size = uint32_t{h[3]} << 16 | uint32_t{h[4]} << 8 | h[5];
    return true;
  }
  frame.ID.assign(AsChars(h.first(4)));
  if (version == 3) {
    size = BigEndian32(h, 4);
  } else if (!Syncsafe32(h, 4, &size)) {
    return false;
  }
  frame.Flags = static_cast<uint16_t>(h[8] << 8 | h[9]);
  const uint16_t f = frame.Flags;
  // The two versions place the same properties at different bits, and 2.4 adds two of its own. In
  // 2.3 a compressed frame carries a four-byte length without a separate flag.
  if (version == 3) {
    frame.TagAlterPreservation = f & 0x8000;
    frame.FileAlterPreservation = f & 0x4000;
    frame.ReadOnly = f & 0x2000;
    frame.Compressed = f & 0x0080;
    frame.Encrypted = f & 0x0040;
    frame.Grouped = f & 0x0020;
    frame.HasDataLength = frame.Compressed;
  } else {
    frame.TagAlterPreservation = f & 0x4000;
    frame.FileAlterPreservation = f & 0x2000;
    frame.ReadOnly = f & 0x1000;
    frame.Compressed = f & 0x0008;
    frame.Encrypted = f & 0x0004;
    frame.Grouped = f & 0x0040;
    frame.Unsynchronised = f & 0x0002;
    frame.HasDataLength = f & 0x0001;
  }
  // These bytes stand between the header and the content and are counted in the frame's size. A
  // 2.4 frame with a data length and a group has 4 + 0 + 1 = 5.
  frame.ExtraSize =
      4 * (frame.HasDataLength ? 1 : 0) + (frame.Encrypted ? 1 : 0) + (frame.Grouped ? 1 : 0);
  return true;
}

}  // namespace

bool TID3v2Tag::ReadFrames(TByteSource& source, bool allContent) {
  ClearTagData();
  m_physicalLength = 0;
  Error.clear();
  // A failed read leaves no half-filled list behind: frames, header facts and length are dropped
  // together, and Error gives the reason.
  auto fail = [&](const char* why) {
    ClearTagData();
    m_physicalLength = 0;
    Error = why;
    return false;
  };
  TBytes magic = source.Read(0, 4);
  // A RIFF file is a success without frames. PlanWrite checks IsRiff, and WriteToFile then leaves
  // the file unchanged.
  if (magic.size() == 4 && std::memcmp(magic.data(), "RIFF", 4) == 0) {
    IsRiff = true;
    return true;
  }
  if (!ReadHeader(source)) {
    return fail("Unexpected End of Tag");
  }
  if (!Present) {
    Info = TID3v2TagInfo{};
    return true;
  }
  // From here Present stands for a tag with at least one stored frame, so it is set again only at
  // the end.
  Present = false;
  const int version = Info.Version;
  const uint64_t declared = static_cast<uint64_t>(Info.TagLength) - 10 - (Info.HasFooter ? 10 : 0);
  // The subtraction cannot wrap: ReadHeader has just read ten bytes.
  if (declared > source.Size() - 10) {
    return fail("Unexpected End of Tag");
  }
  TBody body(source, 10, declared);
  // Before 2.4 the scheme covers the whole body, frame headers included, and frame sizes count the
  // restored bytes. It therefore has to be undone before the walk. In 2.4 it is a flag per frame,
  // and DecodeSupported undoes it there.
  if (version < 4 && Info.Unsynchronised) {
    std::string raw;
    if (!source.ReadExact(10, static_cast<size_t>(declared), raw)) {
      return fail("Unexpected End of Tag");
    }
    std::string plain = RemoveUnsync(raw);
    if (plain.size() == raw.size()) {
      Info.Unsynchronised = false;
    }
    body.UseMemory(std::move(plain));
  }

  uint64_t pos = 0;
  if (Info.HasExtendedHeader) {
    if (const char* why = ReadExtendedHeader(body, version, Info)) {
      return fail(why);
    }
    pos = static_cast<uint64_t>(Info.ExtendedHeaderLength);
  }
  const uint64_t framesStart = pos;
  const size_t headerSize = version == 2 ? 6 : 10;
  int commentRank = -1;  // see NoteSupported
  while (pos < body.Length()) {
    TBytes h = body.Read(pos, headerSize);
    if (h.empty() || h[0] == 0) {
      break;  // padding
    }
    if (h.size() < headerSize) {
      return fail("Unexpected End of Tag");
    }
    auto frame = std::make_unique<TID3v2Frame>();
    uint32_t size = 0;
    if (!ParseFrameHeader(h, version, *frame, size)) {
      return fail("Incorrect Unsync Integer");
    }
    // A frame without data is stepped over and not stored, so it is gone after the next write.
    if (size == 0) {
      pos += headerSize;
      continue;
    }
    // A full header was read at pos, so pos + headerSize is within the body and the right side
    // cannot wrap.
    if (size > body.Length() - pos - headerSize) {
      break;  // does not fit: the rest counts as padding
    }
    if (Frames.size() >= kMaxFrames) {
      return fail("Too many frames");
    }
    frame->Size = static_cast<int32_t>(size);
    const uint64_t data = pos + headerSize;
    // Capped at the frame's size so that size - extra below cannot wrap: a size of 2 with an
    // ExtraSize of 4 gives 2 extra bytes and no content.
    const uint32_t extra = std::min<uint32_t>(static_cast<uint32_t>(frame->ExtraSize), size);
    const int kind = KindOf(frame->ID, version);
    frame->Kind = static_cast<uint8_t>(kind);
    // Reading for display loads the content of supported kinds and skips the rest, such as
    // pictures, whose Content stays empty. Writing needs allContent, or those frames would be
    // rendered without their data.
    bool wanted =
        allContent || (kind <= 16 && !(kind == kKindMusicCdId && size > kMaxMcdi + extra));
    if (!body.ReadExact(data, extra, frame->Extra)) {
      return fail("Unexpected End of Tag");
    }
    if (wanted && !body.ReadExact(data + extra, size - extra, frame->Content)) {
      return fail("Unexpected End of Tag");
    }
    // The group byte comes first among the extra bytes in 2.4 and last in 2.3.
    if (frame->Grouped && !frame->Extra.empty()) {
      frame->GroupId =
          static_cast<uint8_t>(version == 4 ? frame->Extra.front() : frame->Extra.back());
    }
    // The disc id is binary and has no encoding byte at its start.
    if (kind != kKindMusicCdId && !frame->Content.empty()) {
      frame->Encoding = static_cast<uint8_t>(frame->Content[0]);
    }
    // Must run before the push: Frames.size() is then the index this frame is about to get.
    NoteSupported(*frame, static_cast<int32_t>(Frames.size()), commentRank);
    Frames.push_back(std::move(frame));
    pos = data + size;
  }
  m_physicalLength = Info.TagLength;
  // A tag without a stored frame counts as no tag, so a later write starts a new 2.3 one. Its
  // length is kept all the same, because those bytes still stand before the audio and have to be
  // replaced.
  if (Frames.empty()) {
    int64_t keep = m_physicalLength;
    ClearTagData();
    m_physicalLength = keep;
    return !source.Failed() || fail("Unexpected End of Tag");
  }
  // A read error can look like padding, since both end the loop on an empty result; this check
  // tells them apart.
  if (source.Failed()) {
    return fail("Unexpected End of Tag");
  }
  Info.FramesLength = static_cast<int64_t>(pos - framesStart);
  Info.PaddingLength = static_cast<int64_t>(body.Length() - pos);
  Present = true;
  return true;
}

// A frame of a supported kind becomes the one its kind reads from.
void TID3v2Tag::NoteSupported(const TID3v2Frame& frame, int32_t index, int& commentRank) {
  const int kind = frame.Kind;
  if (kind > 16) {
    return;
  }
  if (kind == kKindComment && !frame.Compressed && !frame.Encrypted) {
    // Comment frames: iTunes' private ones ("iTunNORM", ...) are never the comment, and
    // one without a description is preferred over one with; later wins among equals.
    std::string_view desc = CommentDescription(frame.Content);
    // "iTunNORM" ranks -1, an empty description 2, another one 1. After a comment of rank 2, one
    // of rank 1 is passed over, but a second of rank 2 replaces it.
    int rank = desc.substr(0, 4) == "iTun" ? -1 : DescriptionIsEmpty(desc) ? 2 : 1;
    if (rank < 0 || rank < commentRank) {
      return;
    }
    commentRank = rank;
  }
  // For the other kinds there is no ranking: the last frame of a kind wins.
  Supported[kind].Present = true;
  Supported[kind].Index = index;
}

bool TID3v2Tag::ReadFromFile(const std::string& path) {
  TFileSource source;
  if (!source.Open(path)) {
    ClearTagData();
    return false;
  }
  return Read(source);
}

bool TID3v2Tag::Read(TByteSource& source) {
  if (!ReadFrames(source, false)) {
    return false;
  }
  DecodeSupported();
  return true;
}

// Takes the number out of the first pair of parentheses and keeps the text after the last one.
// "(17)Rock" gives genre 17 and "Rock"; "(4)(17)Rock" gives 4 and "Rock"; "(200)Rock" is out of
// range, so the number is dropped and Genre is not set.
void TID3v2Tag::ParseParenthesisedGenre(std::string& g) {
  size_t open = g.find('(');
  size_t close = g.find(')');
  if (open != std::string::npos && close != std::string::npos && open < close) {
    auto n = ParseInteger(g.substr(open + 1, close - open - 1));
    if (n && *n >= 0 && *n <= 147) {
      Genre = static_cast<uint8_t>(*n);
      g.erase(open, close - open + 1);
    }
  }
  size_t last = g.rfind(')');
  if (last != std::string::npos) {
    g = g.substr(last + 1);
  }
}

void TID3v2Tag::DecodeSupported() {
  const int version = Info.Version;
  // Reset first, since a tag without these frames would otherwise keep the values of an earlier
  // read.
  Genre = 255;
  Track = 0xFFFF;
  auto decode = [&](uint8_t encoding, std::string_view bytes) -> std::string {
    switch (encoding) {
      case 0:
        return DecodeCodePage(bytes, CodePage);
      case 1:
        return DecodeUtf16(bytes, false);
      case 2:
        return DecodeUtf16(bytes, true);
      case 3:
        return DecodeUtf8(bytes);
      default:
        return {};
    }
  };
  for (int kind = 1; kind <= 16; ++kind) {
    TSupportedFrame& s = Supported[kind];
    if (!s.Present) {
      continue;
    }
    const TID3v2Frame& frame = *Frames[static_cast<size_t>(s.Index)];
    // Such content cannot be read here, so the text stays empty; the frame itself remains in
    // Frames.
    if (frame.Compressed || frame.Encrypted) {
      continue;
    }
    // Declared outside the branch because content may become a view into it and is used until the
    // end of the pass.
    std::string unsynced;
    std::string_view content = frame.Content;
    if (frame.Unsynchronised) {
      unsynced = RemoveUnsync(content);
      content = unsynced;
    }
    const uint8_t encoding = content.empty() ? 0 : static_cast<uint8_t>(content[0]);
    std::string_view body = content.empty() ? content : content.substr(1);
    switch (kind) {
      case kKindTrack: {
        std::string t(Trim(FirstValue(decode(encoding, body))));
        // "3/12" (track and total) gives 3. The limit below excludes 0xFFFF, which stands for no
        // track.
        t = std::string(Trim(t.substr(0, t.find('/'))));
        auto n = ParseInteger(t);
        if (n && *n >= 0 && *n < 0xFFFF) {
          Track = static_cast<uint16_t>(*n);
          s.Text = t;
        }
        break;
      }
      case kKindYear:
      case kKindOriginalYear: {
        std::string y(Trim(FirstValue(decode(encoding, body))));
        // A 2.4 date may go on after the year: "2004-05-01" is cut to "2004". In older versions
        // anything but four digits gives an empty text.
        if (version == 4) {
          y = std::string(FirstChars(y, 4));
        }
        bool digits = y.size() == 4 &&
                      std::all_of(y.begin(), y.end(), [](char c) { return c >= '0' && c <= '9'; });
        s.Text = digits ? y : std::string();
        break;
      }
      case kKindGenre: {
        std::string g =
            encoding == 0 ? std::string(Trim(decode(0, Trim(body)))) : decode(encoding, body);
        if (g.empty()) {
          break;
        }
        if (version < 4) {
          ParseParenthesisedGenre(g);
        } else {
          // "17\0Rock" gives genre 17; erasing the number leaves "\0Rock", and the part after the
          // last NUL becomes the text. If that part does not begin with a letter, as in "17\0"
          // followed by "18", the text is emptied.
          size_t zero = g.find('\0');
          if (zero != std::string::npos) {
            auto n = ParseInteger(g.substr(0, zero));
            if (n && *n >= 0 && *n <= 147) {
              Genre = static_cast<uint8_t>(*n);
              g.erase(0, zero);
            }
            size_t last = g.rfind('\0');
            if (last != std::string::npos) {
              bool letter =
                  last + 1 < g.size() && IsLetter(static_cast<unsigned char>(g[last + 1]));
              g = letter ? g.substr(last + 1) : std::string();
            }
          } else {
            // Many 2.4 writers keep the "(17)Rock" form of the older versions.
            ParseParenthesisedGenre(g);
          }
        }
        // This also catches the form RebuildManagedFrames writes in 2.4 for a genre without text:
        // trimming "17\0" leaves "17", which becomes genre 17 with an empty text.
        if (Genre == 255) {
          // A bare number is a genre number as well.
          auto n = ParseInteger(g);
          if (n && *n >= 0 && *n <= 147) {
            Genre = static_cast<uint8_t>(*n);
            g.clear();
          }
        }
        s.Text = g;
        break;
      }
      case kKindComment: {
        // Skips the encoding byte and the language, then the description. When the description has
        // no terminator, there is no comment text to find.
        std::string_view rest = content.size() > 4 ? content.substr(4) : std::string_view();
        size_t past = PastTerminator(rest, encoding);
        rest = past == std::string_view::npos ? std::string_view() : rest.substr(past);
        std::string c = FirstValue(decode(encoding, rest));
        s.Text = encoding == 0 ? std::string(Trim(c)) : c;
        break;
      }
      case kKindURL: {
        // The frame's encoding applies to the description; the address after it is read as
        // ISO-8859-1 whatever that encoding is.
        size_t past = PastTerminator(body, encoding);
        std::string_view rest =
            past == std::string_view::npos ? std::string_view() : body.substr(past);
        s.Text = std::string(Trim(DecodeCodePage(FirstValue(std::string(rest)), "ISO-8859-1")));
        break;
      }
      case kKindMusicCdId:
        s.Text = content.size() <= kMaxMcdi ? std::string(content) : std::string();
        break;
      default: {
        std::string t = encoding == 0 ? decode(0, TrimRight(body)) : decode(encoding, body);
        t = FirstValue(std::move(t));
        s.Text = encoding == 0 ? std::string(TrimRight(t)) : t;
        break;
      }
    }
  }
  auto text = [&](int kind) -> const std::string& { return Supported[kind].Text; };
  // The second frame steps in when the first is absent or decodes to nothing: a tag with only TIT1
  // still gets a title.
  auto either = [&](int a, int b) { return text(a).empty() ? text(b) : text(a); };
  Title = either(kKindTitle, kKindContentGroup);
  Artist = either(kKindArtist, kKindOriginalArtist);
  Album = either(kKindAlbum, kKindOriginalAlbum);
  Year = either(kKindYear, kKindOriginalYear);
  GenreText = text(kKindGenre);
  Comment = text(kKindComment);
  Composer = text(kKindComposer);
  EncodedBy = text(kKindEncodedBy);
  Copyright = text(kKindCopyright);
  URL = text(kKindURL);
}

void TID3v2Tag::SetTitle(std::string_view s) {
  Title = Trim(s);
}
void TID3v2Tag::SetArtist(std::string_view s) {
  Artist = Trim(s);
}
void TID3v2Tag::SetAlbum(std::string_view s) {
  Album = Trim(s);
}
void TID3v2Tag::SetGenreText(std::string_view s) {
  GenreText = Trim(s);
}
void TID3v2Tag::SetComment(std::string_view s) {
  Comment = Trim(s);
}
void TID3v2Tag::SetYear(std::string_view s) {
  std::string y(FirstChars(Trim(s), 4));
  // "1999-05" gives "1999"; "May 1999" is cut to "May ", which is no number, and leaves the year
  // empty.
  Year = ParseInteger(y) ? y : std::string();
}

// Puts the fields into kinds 1 to 7, title to comment. Frames of the other kinds, such as composer
// or pictures, pass through as they were read. Call it after ReadFrames with allContent; false
// means a frame too large for its version's size field.
bool TID3v2Tag::RebuildManagedFrames() {
  const int version = Present ? Info.Version : 3;
  for (int kind = 1; kind <= 7; ++kind) {
    std::string value;
    switch (kind) {
      case kKindTitle:
        value = Title;
        break;
      case kKindArtist:
        value = Artist;
        break;
      case kKindAlbum:
        value = Album;
        break;
      case kKindTrack:
        if (Track != 0xFFFF) {
          value = std::to_string(Track);
          if (value.size() < 2) {
            value.insert(0, "0");
          }
        }
        break;
      case kKindYear:
        value = Year;
        break;
      case kKindGenre:
        if (Genre != 255 || !GenreText.empty()) {
          if (Genre != 255) {
            // The two forms that DecodeSupported reads back: "17\0Rock" in 2.4 and "(17)Rock" in
            // the older versions.
            value = version == 4 ? std::to_string(Genre) + std::string(1, '\0')
                                 : "(" + std::to_string(Genre) + ")";
          }
          value += GenreText;
        }
        break;
      case kKindComment:
        value = Comment;
        break;
    }
    TSupportedFrame& s = Supported[kind];
    if (value.empty()) {
      if (s.Present) {
        // The slot is emptied, not erased, because erasing would shift the later frames and make
        // the indices in Supported point at the wrong ones.
        Frames[static_cast<size_t>(s.Index)].reset();
        s = TSupportedFrame{};
      }
      continue;
    }
    if (!s.Present) {
      // An emptied slot is used again before the list grows. After push_back the iterator is taken
      // anew, since growth may have moved the elements.
      auto empty = std::find(Frames.begin(), Frames.end(), nullptr);
      if (empty == Frames.end()) {
        Frames.push_back(nullptr);
        empty = Frames.end() - 1;
      }
      *empty = std::make_unique<TID3v2Frame>();
      s.Present = true;
      s.Index = static_cast<int32_t>(empty - Frames.begin());
    }
    TID3v2Frame& frame = *Frames[static_cast<size_t>(s.Index)];
    // Text that ISO-8859-1 holds is stored so; anything else as UTF-16 (2.2, 2.3) or UTF-8.
    uint8_t encoding = FitsLatin1(value) ? 0 : version == 4 ? 3 : 1;
    auto encode = [&](std::string_view t) -> std::string {
      if (encoding == 0) {
        return ToLatin1(t);
      }
      if (encoding == 3) {
        return std::string(t);
      }
      return "\xFF\xFE" + text::ToUtf16(t, false);
    };
    std::string content(1, static_cast<char>(encoding));
    if (kind == kKindComment) {
      content += "eng";
      // An empty description in the same encoding as the text. In UTF-16 that is a byte-order mark
      // and a two-byte terminator, and the explicit length of 4 keeps the NULs in the string.
      content += encoding == 1 ? std::string("\xFF\xFE\0\0", 4) : std::string(1, '\0');
    }
    content += encode(value);
    const bool grouped = frame.Grouped;
    const uint8_t group = frame.GroupId;
    uint16_t flags = 0;
    // Keeps the two alter-preservation bits and grouping. Compression, encryption, data length and
    // unsynchronisation bits have to go, because the new content is stored plain and would be
    // misread with them.
    if (version == 3) {
      flags = frame.Flags & (0x8000 | 0x4000 | 0x0020);
    } else if (version == 4) {
      flags = frame.Flags & (0x4000 | 0x2000 | 0x0040);
    }
    const bool tagAlter = frame.TagAlterPreservation;
    const bool fileAlter = frame.FileAlterPreservation;
    // Clears what is left of the old frame; the properties to be kept were copied out above for
    // this reason.
    frame = TID3v2Frame{};
    frame.TagAlterPreservation = tagAlter;
    frame.FileAlterPreservation = fileAlter;
    frame.Grouped = grouped && version >= 3;
    frame.GroupId = group;
    frame.Encoding = encoding;
    frame.Kind = static_cast<uint8_t>(kind);
    frame.ID = std::string(FrameID(kind, version));
    frame.Extra = frame.Grouped ? std::string(1, static_cast<char>(group)) : std::string();
    frame.ExtraSize = static_cast<int32_t>(frame.Extra.size());
    frame.Content = std::move(content);
    // The size covers the group byte as well as the content, as it does when a frame is read.
    frame.Size = static_cast<int32_t>(frame.Content.size() + frame.Extra.size());
    frame.Flags = flags;
    // The largest number three bytes hold; the next check is the same limit for the 28 bits of a
    // 2.4 size.
    if (version == 2 && frame.Size > 0xFFFFFF) {
      return false;
    }
    if (version == 4 && frame.Size > 0x0FFFFFFF) {
      return false;
    }
  }
  return true;
}

// Gives the complete tag, or an empty string both when no frame is left and when the tag would be
// too large. PlanWrite tells the two cases apart by looking at Frames.
std::string TID3v2Tag::Render(int64_t oldLength) {
  const int version = Present ? Info.Version : 3;
  const bool footer = Present && Info.HasFooter;
  std::string frames;
  for (const auto& f : Frames) {
    if (!f) {
      continue;
    }
    if (version == 2) {
      frames += f->ID.substr(0, 3);
      PutBigEndian(frames, static_cast<uint32_t>(f->Size), 3);
    } else {
      frames += f->ID.substr(0, 4);
      if (version == 3) {
        PutBigEndian(frames, static_cast<uint32_t>(f->Size), 4);
      } else {
        PutSyncsafe(frames, static_cast<uint32_t>(f->Size));
      }
      PutBigEndian(frames, f->Flags, 2);
      frames += f->Extra;
    }
    frames += f->Content;
  }
  if (frames.empty()) {
    return {};
  }
  const int64_t F = static_cast<int64_t>(frames.size());
  // Padding is at least a quarter of the frames. If the old tag has room for that, padding grows
  // to fill it exactly: F = 400 gives P = 100 and R = 510, and an old length of 2048 raises P to
  // 1638, so 10 + 400 + 1638 = 2048 and the file can be overwritten in place.
  int64_t P = F / 4;
  const int64_t R = F + P + 10 + (footer ? 10 : 0);
  if (oldLength >= R) {
    P += oldLength - R;
  }
  if (F + P > 0x0FFFFFFF) {
    return {};
  }
  std::string header = "ID3";
  header += static_cast<char>(version);
  header += '\0';
  // The unsynchronisation and extended-header flags are not carried over: the extended header is
  // not written, and bodies of older versions were restored when read.
  header += static_cast<char>(footer ? 0x10 : 0);
  PutSyncsafe(header, static_cast<uint32_t>(F + P));
  std::string tag = header;
  tag += frames;
  tag.append(static_cast<size_t>(P), '\0');
  // The footer repeats the header's version, flags and size behind a reversed identifier.
  if (footer) {
    tag += "3DI";
    tag += header.substr(3);
  }
  return tag;
}

TID3v2Tag::TWritePlan TID3v2Tag::PlanWrite(TByteSource& source, std::string& tag,
                                           int64_t& oldLength) {
  tag.clear();
  oldLength = 0;
  // Replaces Frames with what the file holds now, while the text fields keep the values to be
  // written.
  if (!ReadFrames(source, true)) {
    return TWritePlan::Failed;
  }
  if (IsRiff) {
    return TWritePlan::Riff;
  }
  oldLength = m_physicalLength;
  if (!RebuildManagedFrames()) {
    ClearTagData();
    return TWritePlan::Failed;
  }
  tag = Render(oldLength);
  // Comes before the test for an empty tag, which would otherwise report a failure when the last
  // frame has been removed.
  if (std::none_of(Frames.begin(), Frames.end(), [](const auto& f) { return f != nullptr; })) {
    return TWritePlan::Remove;
  }
  if (tag.empty()) {
    ClearTagData();
    return TWritePlan::Failed;
  }
  return static_cast<int64_t>(tag.size()) == oldLength ? TWritePlan::InPlace : TWritePlan::Rewrite;
}

bool TID3v2Tag::WriteToFile(const std::string& path, const TFileTail* tail, bool* tailWritten) {
  if (tailWritten) {
    *tailWritten = false;
  }
  // When the file is rewritten, the tail (the ID3v1 tag) is replaced in the same step.
  auto rewrite = [&](std::string_view head, int64_t from) {
    // The tail goes out only along this path. After an in-place write, or when nothing was
    // written, tailWritten stays false and the caller still has to store the tail.
    const bool ok = ReplaceFileHead(path, head, static_cast<uint64_t>(from), tail);
    if (ok && tail && tailWritten) {
      *tailWritten = true;
    }
    return ok;
  };
  TWriteAccess access(path);
  if (!access.Ok()) {
    return false;
  }
  std::string tag;
  int64_t oldLength = 0;
  TWritePlan plan = TWritePlan::Failed;
  {
    // The inner scope ends the source's life before the file is changed.
    TFileSource source;
    if (!source.Open(path)) {
      ClearTagData();
      m_physicalLength = 0;
      return false;
    }
    plan = PlanWrite(source, tag, oldLength);
  }
  auto failed = [&] {
    ClearTagData();
    return false;
  };
  switch (plan) {
    case TWritePlan::Failed:
      return false;
    case TWritePlan::Riff:
      return true;
    case TWritePlan::Remove:
      // Without an old tag there is nothing to cut off, so this succeeds and leaves the file
      // alone.
      return oldLength == 0 || rewrite("", oldLength) || failed();
    case TWritePlan::Rewrite:
      return rewrite(tag, oldLength) || failed();
    case TWritePlan::InPlace:
      break;
  }
  // Fits: rewrite the tag's bytes in place; the audio is not touched. No sync: the same
  // bytes over the same blocks, which a sync would not make any safer.
  int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) {
    return failed();
  }
  // The tag is exactly as long as the old one, so the write ends where the audio begins.
  bool ok = PwriteAll(fd, tag.data(), tag.size(), 0);
  // The times stay those of the old file, as with the rewrite beside it.
  const struct timespec times[2] = {access.Facts().Accessed, access.Facts().Modified};
  // The call stands before ok, here and in the next line, so that it runs even after a failed
  // write.
  ok = ::futimens(fd, times) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  return ok || failed();
}

bool TID3v2Tag::RemoveFromFile(const std::string& path) {
  TWriteAccess access(path);
  int64_t length = GetTagSize(path);
  if (length < 0 || !access.Ok()) {
    return false;
  }
  // No tag means the file is already as wanted, and it is not rewritten. Otherwise the whole
  // length goes, with padding and footer.
  if (length == 0) {
    return true;
  }
  return ReplaceFileHead(path, "", static_cast<uint64_t>(length));
}

}  // namespace tb::audio

/*
 * Gives one catalogued file its behaviour: storing and cutting its texts, converting genre and
 * track, following category changes and writing tags back. Volume, catalog and full path are
 * reached through Folder, so a record without a folder has neither volume nor catalog, and its
 * path is just its name. The category and user field setters mark the catalog as modified on a
 * real change; the genre, track and bulk text setters do not mark it.
 */
#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_set>

#include "core/catalogdetail.h"
#include "core/genres.h"
#include "core/tcatalog.h"
#include "platform/drives.h"
#include "platform/text.h"
#include "platform/texts.h"

namespace tb {

using namespace catalog_detail;

namespace {
// A plain pointer that is not deleted here, so the writer must outlive its use. While it is null,
// WriteBackTag writes nothing.
ITagWriter* g_tagWriter = nullptr;
}  // namespace

void SetTagWriter(ITagWriter* writer) {
  g_tagWriter = writer;
}
ITagWriter* TagWriter() {
  return g_tagWriter;
}

// ---------------------------------------------------------------------------------------
// TcatItem

TcatItem::~TcatItem() {
  // The folder's list must not keep a dead pointer, and the folder's own destructor relies on this
  // unlinking to empty its list.
  if (Folder != nullptr) {
    UnlinkFromBack(Folder->Files, this);
  }
}

void TcatItem::SetTexts(const std::string_view (&texts)[kItemStrCount]) {
  std::string_view cut[kItemStrCount];
  for (size_t k = 0; k < kItemStrCount; ++k) {
    // The pieces are views into the caller's texts, so those must stay alive until SetAll has run.
    // The year has a limit of its own.
    cut[k] = text::CutAtCharBoundary(texts[k], k == kYear ? kMaxYearBytes : kMaxStringBytes);
  }
  m_str.SetAll(cut);
}

// The copy points to the same folder but is not entered in that folder's Files. Index and
// TagChanged keep their old values.
void TcatItem::Assign(const TcatItem& s) {
  if (&s == this) {
    return;
  }
  Category = s.Category;
  Size = s.Size;
  DateModified = s.DateModified;
  Duration = s.Duration;
  Bitrate = s.Bitrate;
  SampleRate = s.SampleRate;
  Track = s.Track;
  FileType = s.FileType;
  Channels = s.Channels;
  GenreIndex = s.GenreIndex;
  IsVBR = s.IsVBR;
  HasTag = s.HasTag;
  Folder = s.Folder;
  std::string_view all[kItemStrCount];
  for (size_t k = 0; k < kItemStrCount; ++k) {
    all[k] = s.m_str.Get(k);
  }
  m_str.SetAll(all);
}

std::string TcatItem::FullPath() const {
  std::string_view name = FileName();
  if (Folder == nullptr) {
    return std::string(name);
  }
  std::string p = Folder->FullPath();
  p.append(name);
  return p;
}

TSubCatalog* TcatItem::Volume() const {
  return Folder != nullptr ? Folder->Volume : nullptr;
}
TCatalog* TcatItem::Catalog() const {
  return Folder != nullptr ? Folder->Catalog() : nullptr;
}

void TcatItem::SetCategory(uint32_t id) {
  if (Category != id) {
    Category = id;
    MarkModified(Catalog());
  }
}

void TcatItem::ReplaceCategory(uint32_t oldId, uint32_t newId) {
  if (Category == oldId) {
    SetCategory(newId);
  }
}

// Ids are positions in the category list, so those above the deleted one move down. Deleting 3
// turns 3 into 0 and 5 into 4, and leaves 2 alone.
void TcatItem::CategoryDeleted(uint32_t deletedId) {
  if (Category == deletedId) {
    SetCategory(0);
  } else if (Category > deletedId) {
    SetCategory(Category - 1);
  }
}

void TcatItem::SetUserField(std::string_view text) {
  // Cut before comparing, so an overlong text whose stored part is unchanged does not mark the
  // catalog.
  std::string_view cut = text::CutAtCharBoundary(text, kMaxStringBytes);
  if (cut != UserField()) {
    m_str.Set(kUserField, cut, kMaxStringBytes);
    MarkModified(Catalog());
  }
}

std::string_view TcatItem::UserFieldFirstLine() const {
  return FirstLine(UserField());
}

std::string TcatItem::GenreName() const {
  if (GenreIndex < kGenreCount) {
    return std::string(kGenreNames[GenreIndex]);
  }
  return std::string(GenreText());
}

void TcatItem::SetGenreName(std::string_view text) {
  uint8_t index = GenreIndexOf(text);
  GenreIndex = index;
  // The text is kept only for a genre outside the table; otherwise it is emptied and the index
  // alone names the genre.
  SetGenreText(index == kNoGenre ? text : std::string_view());
}

std::string TcatItem::TrackText() const {
  return Track == kNoTrack ? std::string() : std::to_string(Track);
}

// Takes leading blanks, one plus sign and then one to five digits; anything else means no track. "
// +12" gives 12, "3/10" gives kNoTrack.
void TcatItem::SetTrackText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 5) {
    Track = kNoTrack;
    return;
  }
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      Track = kNoTrack;
      return;
    }
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  // Five digits reach at most 99999, so v cannot overflow before this check; 70000 becomes
  // kNoTrack.
  Track = v > 0xFFFF ? kNoTrack : static_cast<uint16_t>(v);
}

bool TcatItem::UpdateHasTag() {
  // GenreName covers both a table genre and a free text, so either one counts as a tag.
  HasTag = !(Title().empty() && Artist().empty() && Album().empty() && Year().empty() &&
             GenreName().empty() && Comment().empty() && TrackText().empty());
  return HasTag;
}

bool TcatItem::WriteBackTag() {
  TSubCatalog* vol = Volume();
  bool written = false;
  if (vol != nullptr && vol->DriveType != kDriveCdRom && vol->IsAvailable() &&
      g_tagWriter != nullptr) {
    written = g_tagWriter->WriteItemTags(*this);
  }
  // An item that could not be written stays flagged, and TcatNode::HasChangedTags finds it later.
  TagChanged = !written;
  return written;
}

}  // namespace tb

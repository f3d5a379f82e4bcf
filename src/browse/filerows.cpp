/*
 * Turns rows that refer to folders or files into cell texts, quick search texts and a sorted
 * order. Sorting reduces each row to a small entry with a 64-bit key, either a number or the
 * collation rank of its text, sorts the entries and then puts rows with equal keys in name order.
 * CompareRows compares two rows straight from their records, so a change to what a text column
 * sorts by has to be made both in SortText and in GatherTexts. Displayed text takes its own path,
 * because it can differ from the text sorted by.
 */
#include "browse/filerows.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/text.h"

namespace tb {

namespace {

// Gives an empty text without a catalog or for an id past the end of its list. The result is a
// view, so it must be used or copied before the category list changes.
std::string_view CategoryName(const TCatalog* catalog, uint32_t id) {
  if (!catalog || id >= catalog->Categories.size()) {
    return {};
  }
  return catalog->Categories[id];
}

// A file has no volume of its own and takes that of its folder. The result is null for a file
// without a folder, so callers test it.
TSubCatalog* VolumeOf(const TRowRef& r) {
  if (TcatNode* n = r.Folder()) {
    return n->Volume;
  }
  TcatItem* f = r.File();
  return f && f->Folder ? f->Folder->Volume : nullptr;
}

// Depends on the column constants from kColTitle to kColTrack being consecutive, with only tag
// fields among them.
bool IsTagColumn(int column) {
  return column >= kColTitle && column <= kColTrack;
}

// Text columns of files and folders (sorted by collation), and which of them a folder has.
bool IsTextColumn(int column) {
  switch (column) {
    case kColName:
    case kColVolume:
    case kColLocation:
    case kColCategory:
    case kColTitle:
    case kColArtist:
    case kColAlbum:
    case kColYear:
    case kColGenre:
    case kColComment:
    case kColUserField:
      return true;
    default:
      return false;
  }
}

// kColIndex is the one column here that is not a text column: CompareRows lets it through to
// NumberKey, where folders have a real value.
bool FolderHasColumn(int column) {
  return column == kColName || column == kColVolume || column == kColLocation ||
         column == kColCategory || column == kColUserField || column == kColIndex;
}

// The stored text a row sorts by (file name with extension for files).
std::string SortText(const TRowRef& r, int column) {
  if (TcatNode* n = r.Folder()) {
    switch (column) {
      case kColName:
        return std::string(n->Name());
      case kColVolume:
        return n->Volume ? n->Volume->Name : std::string();
      case kColLocation:
        return n->Location();
      case kColCategory:
        return std::string(CategoryName(n->Catalog(), n->Category));
      case kColUserField:
        return std::string(n->UserField());
      default:
        return {};
    }
  }
  // From here on the row must refer to a file, since the record is read without a null test.
  TcatItem* f = r.File();
  switch (column) {
    case kColName:
      return std::string(f->FileName());
    case kColVolume: {
      TSubCatalog* v = VolumeOf(r);
      return v ? v->Name : std::string();
    }
    case kColLocation:
      return f->Folder ? f->Folder->Location() : std::string();
    case kColCategory:
      return std::string(CategoryName(f->Catalog(), f->Category));
    case kColTitle:
      return std::string(f->Title());
    case kColArtist:
      return std::string(f->Artist());
    case kColAlbum:
      return std::string(f->Album());
    case kColYear:
      return std::string(f->Year());
    case kColGenre:
      return f->GenreName();
    case kColComment:
      return std::string(f->Comment());
    case kColUserField:
      return std::string(f->UserField());
    default:
      return {};
  }
}

// Order-preserving 64-bit key of a double.
uint64_t DoubleKey(double d) {
  // Doubles compare by sign and then magnitude, so negative values have all bits flipped to
  // reverse their order, and the others get the top bit to lie above them. For example -2.0
  // becomes 0x3FFFFFFFFFFFFFFF, -1.0 becomes 0x400FFFFFFFFFFFFF and 1.0 becomes
  // 0xBFF0000000000000, which ascend as unsigned numbers.
  uint64_t bits = std::bit_cast<uint64_t>(d);
  return (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
}

uint64_t NumberKey(const TRowRef& r, int column) {
  if (TcatNode* n = r.Folder()) {
    // In the other number columns folders share the key 0, so they all tie and end up in name
    // order.
    return column == kColIndex ? n->Index : 0;
  }
  TcatItem* f = r.File();
  switch (column) {
    case kColTime:
      return f->Duration;
    case kColTrack:
      return f->Track;  // kNoTrack is the largest: files without a number sort last
    case kColBitrate:
      return f->Bitrate;
    case kColSize:
      return f->Size;
    case kColDateModified:
      return DoubleKey(f->DateModified);
    case kColIndex:
      return f->Index;
    default:
      return 0;
  }
}

// What is sorted in place of the rows: IsFile is 0 for folders and 1 for files, Pos is the row's
// index in the unsorted list, and Key is a number or a text rank.
struct TSortEntry {
  uint32_t IsFile;
  uint32_t Pos;
  uint64_t Key;
};

// Distinct texts with their ids in first-seen order: an open-addressing table whose slots
// hold 32 bits of the hash above the id + 1.
class TTextIds {
 public:
  // Returns the id of a text, adding it when new. Only the view is kept, so the characters must
  // stay in place for as long as this object is used.
  uint32_t IdOf(std::string_view s) {
    // Keeps the table at most half full, so probing always meets an empty slot and ends. With 512
    // texts in 1024 slots the next call grows it, since 513 * 2 is 1026, even if its text turns
    // out to be known.
    if ((m_texts.size() + 1) * 2 > m_slots.size()) {
      Grow();
    }
    const uint64_t h = std::hash<std::string_view>{}(s);
    const auto tag = static_cast<uint32_t>(h ^ (h >> 32));
    // Works as a modulo because the slot count is a power of two: it starts at 1024 and doubles.
    const size_t mask = m_slots.size() - 1;
    for (size_t i = tag & mask;; i = (i + 1) & mask) {
      const uint64_t v = m_slots[i];
      if (v == 0) {
        const auto id = static_cast<uint32_t>(m_texts.size());
        m_texts.push_back(s);
        // Storing id + 1 keeps a used slot from being 0, the mark of an empty one: id 0 is stored
        // as 1.
        m_slots[i] = (uint64_t{tag} << 32) | (id + 1);
        return id;
      }
      // The hash bits rule out nearly all other texts cheaply; the full comparison is still needed
      // because different texts can share them.
      if (static_cast<uint32_t>(v >> 32) == tag && m_texts[static_cast<uint32_t>(v) - 1] == s) {
        return static_cast<uint32_t>(v) - 1;
      }
    }
  }
  const std::vector<std::string_view>& Texts() const { return m_texts; }

 private:
  void Grow() {
    std::vector<uint64_t> old(std::max<size_t>(1024, m_slots.size() * 2), 0);
    // After the swap `old` holds the previous slots and m_slots the larger, empty table.
    old.swap(m_slots);
    const size_t mask = m_slots.size() - 1;
    for (uint64_t v : old) {
      if (v != 0) {
        // The start slot comes from the stored hash bits alone, as in IdOf, so no text is read or
        // hashed again. The texts are distinct, so finding a free slot is enough.
        size_t i = static_cast<uint32_t>(v >> 32) & mask;
        while (m_slots[i] != 0) {
          i = (i + 1) & mask;
        }
        m_slots[i] = v;
      }
    }
  }

  std::vector<uint64_t> m_slots;
  std::vector<std::string_view> m_texts;
};

// The texts of the rows in a column, copied one after the other: the records are read once,
// in the order of the rows, and everything after reads the copies in order.
struct TRowTexts {
  std::string Bytes;
  // End offset of each text in Bytes; a text starts where the one before it ends. "ab", "" and
  // "cde" give the bytes "abcde" and the ends 2, 2, 5, so text 2 is the 3 bytes from offset 2.
  std::vector<size_t> Ends;
  size_t Count() const { return Ends.size(); }
  // The view points into Bytes, so take it only once nothing more is appended.
  std::string_view operator[](size_t i) const {
    const size_t from = i == 0 ? 0 : Ends[i - 1];
    return std::string_view(Bytes).substr(from, Ends[i] - from);
  }
};

// With `names`, the rows' names are copied in the same pass (for ordering ties).
TRowTexts GatherTexts(const std::vector<TRowRef>& rows, int column, TRowTexts* names = nullptr) {
  // Computed texts are made once per folder or genre.
  std::deque<std::string> owned;
  // The views point to strings in `owned`. That is a deque because appending to it leaves its
  // existing strings where they are, while a growing vector would move them and break the views.
  std::unordered_map<const void*, std::string_view> computed;
  auto OwnedText = [&](const void* key, const TRowRef& r) {
    auto it = computed.find(key);
    if (it != computed.end()) {
      return it->second;
    }
    owned.push_back(SortText(r, column));
    return computed.emplace(key, owned.back()).first->second;
  };
  // Asks the processor to load the record eight rows ahead while the current one is read. It is
  // only a hint and does not affect the result.
  constexpr size_t kAhead = 8;
  TRowTexts out;
  out.Ends.reserve(rows.size());
  out.Bytes.reserve(rows.size() * 16);
  if (names) {
    names->Ends.reserve(rows.size());
    names->Bytes.reserve(rows.size() * 16);
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    if (i + kAhead < rows.size()) {
      const TRowRef& a = rows[i + kAhead];
      __builtin_prefetch(a.IsFolder() ? static_cast<const void*>(a.Folder())
                                      : static_cast<const void*>(a.File()));
    }
    const TRowRef& r = rows[i];
    std::string_view text;
    // Both branches must pick the same text as SortText does for the column, or the sorted order
    // would no longer agree with CompareRows.
    if (TcatNode* n = r.Folder()) {
      if (!FolderHasColumn(column)) {
        text = {};
      } else if (column == kColName) {
        text = n->Name();
      } else if (column == kColUserField) {
        text = n->UserField();
      } else if (column == kColLocation) {
        text = OwnedText(n, r);
      } else if (column == kColVolume) {
        text = n->Volume ? std::string_view(n->Volume->Name) : std::string_view();
      } else {
        text = CategoryName(n->Catalog(), n->Category);
      }
    } else {
      TcatItem* f = r.File();
      switch (column) {
        case kColName:
          text = f->FileName();
          break;
        case kColTitle:
          text = f->Title();
          break;
        case kColArtist:
          text = f->Artist();
          break;
        case kColAlbum:
          text = f->Album();
          break;
        case kColYear:
          text = f->Year();
          break;
        case kColComment:
          text = f->Comment();
          break;
        case kColUserField:
          text = f->UserField();
          break;
        case kColVolume: {
          TSubCatalog* v = VolumeOf(r);
          text = v ? std::string_view(v->Name) : std::string_view();
          break;
        }
        case kColCategory:
          text = CategoryName(f->Catalog(), f->Category);
          break;
        case kColLocation:
          // The key is the folder, so its files, and the folder's own row, share one computed
          // location. Files without a folder share the null key, for which SortText gives an empty
          // text.
          text = OwnedText(f->Folder, r);
          break;
        case kColGenre:
          // Numbers 0 to 147 give the odd keys 1 to 295. The first file with a number has the name
          // computed and later ones reuse it; other files use their own stored genre text.
          if (f->GenreIndex < 148) {
            // One cache entry per genre number (tagged pointer range that no record uses).
            text = OwnedText(reinterpret_cast<const void*>(uintptr_t{1} + 2 * f->GenreIndex), r);
          } else {
            text = f->GenreText();
          }
          break;
        default:
          text = {};
      }
    }
    // An empty text still adds an end offset, which keeps text i belonging to row i.
    out.Bytes += text;
    out.Ends.push_back(out.Bytes.size());
    if (names) {
      names->Bytes += r.IsFolder() ? r.Folder()->Name() : r.File()->FileName();
      names->Ends.push_back(names->Bytes.size());
    }
  }
  return out;
}

// Ranks of the distinct texts of the rows in collation order (equal texts, equal rank).
// Distinct strings are few for most columns, and their collation keys are made once.
void RankTexts(const std::vector<TRowRef>& rows, int column, std::vector<TSortEntry>& out,
               TRowTexts* names = nullptr) {
  // Must outlive `ids`, which holds views into these bytes.
  const TRowTexts texts = GatherTexts(rows, column, names);
  TTextIds ids;
  std::vector<uint32_t> rowIds(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    rowIds[i] = ids.IdOf(texts[i]);
  }
  // Collation keys of the distinct texts, case significant.
  const std::vector<uint32_t> rank = KeyRanks(PackedCollationKeys(ids.Texts(), false));
  // Entry i must still belong to row i, so this runs before the entries are sorted. Rows "b", "a",
  // "b" have the ids 0, 1, 0, so rows 0 and 2 get the same key and count as a tie.
  for (size_t i = 0; i < rows.size(); ++i) {
    out[i].Key = rank[rowIds[i]];
  }
}

// Runs of rows with equal keys (sorted by position) put in the order of their names; rows
// with equal names keep their order.
// `names`: the names of all rows when they are gathered already.
void OrderTiesByName(const std::vector<TRowRef>& rows, std::vector<TSortEntry>& entries,
                     const TRowTexts* names) {
  // Half-open ranges of entries: the pair (2, 5) stands for entries 2, 3 and 4.
  std::vector<std::pair<size_t, size_t>> runs;
  // The tied rows are ranked by name in the rows' own order, which reads the records in
  // the order they were listed, not in the order just sorted.
  constexpr uint32_t kNotTied = UINT32_MAX;
  // Indexed by row position. Tied rows are first marked with 0, then given their index in `views`;
  // the rest keep kNotTied.
  std::vector<uint32_t> tiedAt(rows.size(), kNotTied);
  for (size_t i = 0; i < entries.size();) {
    size_t j = i + 1;
    // IsFile is compared as well, because a folder and a file can have the same key, such as 0,
    // and must not be mixed.
    while (j < entries.size() && entries[j].IsFile == entries[i].IsFile &&
           entries[j].Key == entries[i].Key) {
      ++j;
    }
    if (j - i > 1) {
      runs.emplace_back(i, j);
      for (size_t k = i; k < j; ++k) {
        tiedAt[entries[k].Pos] = 0;
      }
    }
    i = j;
  }
  if (runs.empty()) {
    return;
  }
  std::vector<TRowRef> tied;
  std::vector<std::string_view> views;
  for (size_t pos = 0; pos < rows.size(); ++pos) {
    if (tiedAt[pos] != kNotTied) {
      tiedAt[pos] = static_cast<uint32_t>(views.size());
      // Without ready names this is a placeholder that keeps the index; the real view follows once
      // the names are gathered.
      views.push_back(names ? (*names)[pos] : std::string_view());
      if (!names) {
        tied.push_back(rows[pos]);
      }
    }
  }
  // Declared outside the block because `views` points into it until the name ranks are made.
  TRowTexts gathered;
  if (!names) {
    gathered = GatherTexts(tied, kColName);
    for (size_t i = 0; i < views.size(); ++i) {
      views[i] = gathered[i];
    }
  }
  // Names are mostly distinct: their keys are made without looking for repeats first.
  const std::vector<uint32_t> nameRanks = KeyRanks(PackedCollationKeys(views, false));
  std::vector<std::pair<uint64_t, TSortEntry>> run;
  for (auto [from, to] : runs) {
    // Each entry of the run with its name's rank; equal names by position.
    run.clear();
    for (size_t k = from; k < to; ++k) {
      // Ranks cover the tied rows of all runs together but are compared only within one run.
      run.emplace_back(nameRanks[tiedAt[entries[k].Pos]], entries[k]);
    }
    // Names ascend here whichever direction the column was sorted in. The position settles equal
    // names explicitly, since std::sort does not keep the order of equal elements.
    std::sort(run.begin(), run.end(), [](const auto& x, const auto& y) {
      return x.first != y.first ? x.first < y.first : x.second.Pos < y.second.Pos;
    });
    for (size_t k = from; k < to; ++k) {
      entries[k] = run[k - from].second;
    }
  }
}

}  // namespace

bool ColumnShownByDefault(int column) {
  switch (column) {
    case kColName:
    case kColTime:
    case kColCategory:
    case kColTitle:
    case kColArtist:
    case kColAlbum:
    case kColBitrate:
    case kColSize:
      return true;
    default:
      return false;
  }
}

bool ColumnRightAligned(int column) {
  return column == kColTime || column == kColTrack || column == kColBitrate || column == kColSize;
}

QStringList DefaultColumnTitles() {
  QStringList titles;
  // The language files number the titles without "#".
  for (int c = 0; c < kFileColumnCount; ++c) {
    if (c == kColTrack) {
      titles << QStringLiteral("#");
    } else {
      // The track column takes no number, so later columns move down by one: the column just
      // before it uses the number kColTrack and the one just after it kColTrack + 1, leaving no
      // gap.
      titles << UiString(c < kColTrack ? c + 1 : c);
    }
  }
  return titles;
}

// Appends the displayed text to `out` without clearing it, and appends nothing for an empty cell.
// Unlike SortText it drops the file extension and shows only the first line of the user field.
void AppendCellText(const TRowRef& r, int column, const TSizeTexts& sizes, std::string& out) {
  char buf[32];
  // to_chars writes no terminating zero, so the returned end pointer bounds the append. The
  // largest 64-bit number has 20 digits and fits the buffer.
  auto number = [&](uint64_t v) { out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr); };
  if (TcatNode* n = r.Folder()) {
    switch (column) {
      case kColName:
        out += n->Name();
        return;
      case kColVolume:
        out += n->Volume ? std::string_view(n->Volume->Name) : std::string_view();
        return;
      case kColLocation:
        out += n->Location();
        return;
      case kColCategory:
        out += CategoryName(n->Catalog(), n->Category);
        return;
      case kColUserField:
        out += n->UserFieldFirstLine();
        return;
      case kColIndex:
        if (n->Index) {
          number(n->Index);
        }
        return;
      default:
        return;
    }
  }
  TcatItem* f = r.File();
  // Files without a tag show blank cells from title to track. Sorting does not make this test and
  // uses whatever the record holds.
  if (!f || (IsTagColumn(column) && !f->HasTag)) {
    return;
  }
  switch (column) {
    case kColName:
      out += NameWithoutExtension(f->FileName());
      return;
    case kColVolume: {
      TSubCatalog* v = VolumeOf(r);
      out += v ? std::string_view(v->Name) : std::string_view();
      return;
    }
    case kColLocation:
      if (f->Folder) {
        out += f->Folder->Location();
      }
      return;
    case kColTime:
      AppendTimeText(f->Duration, out);
      return;
    case kColCategory:
      out += CategoryName(f->Catalog(), f->Category);
      return;
    case kColTitle:
      out += f->Title();
      return;
    case kColArtist:
      out += f->Artist();
      return;
    case kColAlbum:
      out += f->Album();
      return;
    case kColYear:
      out += f->Year();
      return;
    case kColGenre:
      out += f->GenreName();
      return;
    case kColComment:
      out += f->Comment();
      return;
    case kColTrack:
      if (f->Track != kNoTrack) {
        number(f->Track);
      }
      return;
    case kColBitrate:
      number(f->Bitrate);
      return;
    case kColSize:
      AppendSizeText(f->Size, sizes, out);
      return;
    case kColUserField:
      out += f->UserFieldFirstLine();
      return;
    case kColDateModified:
      out += DateTimeText(f->DateModified).toStdString();
      return;
    case kColIndex:
      if (f->Index) {
        number(f->Index);
      }
      return;
    default:
      return;
  }
}

QString CellText(const TRowRef& r, int column) {
  std::string out;
  // The current size texts are fetched only for the size column, the one case that reads them.
  AppendCellText(r, column, column == kColSize ? SizeTextsNow() : TSizeTexts(), out);
  return Utf8(out);
}

// Searches the full text that sorting uses, so a file name includes its extension although the
// cell hides it. Number and date columns give an empty text.
QString QuickSearchText(const TRowRef& r, int column) {
  if (r.IsFolder()) {
    if (column == kColName || column == kColVolume || column == kColLocation ||
        column == kColCategory || column == kColUserField) {
      return Utf8(SortText(r, column));
    }
    return {};
  }
  if (IsTextColumn(column)) {
    return Utf8(SortText(r, column));
  }
  return {};
}

// Negative, zero or positive as `a` sorts before, with or after `b` in ascending order. Folders
// come before files whatever the column.
int CompareRows(const TRowRef& a, const TRowRef& b, int column) {
  if (a.IsFolder() != b.IsFolder()) {
    return a.IsFolder() ? -1 : 1;
  }
  // For such a column a folder has nothing to compare, so the name decides at once.
  if (a.IsFolder() && !FolderHasColumn(column)) {
    return text::Compare(SortText(a, kColName), SortText(b, kColName), false);
  }
  int order = 0;
  if (IsTextColumn(column)) {
    order = text::Compare(SortText(a, column), SortText(b, column), false);
  } else {
    uint64_t ka = NumberKey(a, column), kb = NumberKey(b, column);
    order = ka < kb ? -1 : (ka > kb ? 1 : 0);
  }
  if (order != 0 || column == kColName) {
    return order;
  }
  // Equal keys: by name.
  return text::Compare(SortText(a, kColName), SortText(b, kColName), false);
}

// Element i of the result is the old position of the row that belongs at place i: the names c, a,
// b in ascending order give 1, 2, 0. An unknown column or fewer than two rows gives the unchanged
// order.
std::vector<uint32_t> SortedOrder(const std::vector<TRowRef>& rows, int column,
                                  Qt::SortOrder order) {
  std::vector<uint32_t> positions(rows.size());
  if (column < 0 || column >= kFileColumnCount || rows.size() < 2) {
    for (size_t i = 0; i < rows.size(); ++i) {
      positions[i] = static_cast<uint32_t>(i);
    }
    return positions;
  }
  std::vector<TSortEntry> entries(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    entries[i].IsFile = rows[i].IsFolder() ? 0 : 1;
    entries[i].Pos = static_cast<uint32_t>(i);
  }
  // The names for ordering ties are copied with a text column's own texts.
  TRowTexts names;
  // The name column needs no separate names: its key already is the name's rank.
  const bool withNames = IsTextColumn(column) && column != kColName;
  if (IsTextColumn(column)) {
    RankTexts(rows, column, entries, withNames ? &names : nullptr);
  } else {
    for (size_t i = 0; i < rows.size(); ++i) {
      entries[i].Key = NumberKey(rows[i], column);
    }
  }
  if (order == Qt::AscendingOrder) {
    std::sort(entries.begin(), entries.end(), [](const TSortEntry& a, const TSortEntry& b) {
      if (a.IsFile != b.IsFile) {
        return a.IsFile < b.IsFile;
      }
      if (a.Key != b.Key) {
        return a.Key < b.Key;
      }
      return a.Pos < b.Pos;
    });
  } else {
    std::sort(entries.begin(), entries.end(), [](const TSortEntry& a, const TSortEntry& b) {
      if (a.IsFile != b.IsFile) {
        // Descending order also reverses the groups, so files come before folders.
        return a.IsFile > b.IsFile;
      }
      if (a.Key != b.Key) {
        return a.Key > b.Key;
      }
      // Positions ascend in this direction too, so rows that are equal in everything keep their
      // listed order instead of being reversed.
      return a.Pos < b.Pos;
    });
  }
  // Has to follow the sort, since it finds ties as neighbouring entries with equal keys.
  if (column != kColName) {
    OrderTiesByName(rows, entries, withNames ? &names : nullptr);
  }
  for (size_t i = 0; i < entries.size(); ++i) {
    positions[i] = entries[i].Pos;
  }
  return positions;
}

void SortRowRefs(std::vector<TRowRef>& rows, int column, Qt::SortOrder order) {
  if (column < 0 || column >= kFileColumnCount || rows.size() < 2) {
    return;
  }
  const std::vector<uint32_t> positions = SortedOrder(rows, column, order);
  // A second list is needed because writing into `rows` directly would overwrite references that
  // later places still have to read.
  std::vector<TRowRef> sorted(rows.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    sorted[i] = rows[positions[i]];
  }
  rows.swap(sorted);
}

}  // namespace tb

#include "browse/ui/filelistmodel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "browse/ui/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/text.h"

namespace tb {

namespace {

QIcon& FolderIcon() {
  static QIcon icon;
  return icon;
}
QIcon& FileIcon() {
  static QIcon icon;
  return icon;
}

std::string_view CategoryName(const TCatalog* catalog, uint32_t id) {
  if (!catalog || id >= catalog->Categories.size()) {
    return {};
  }
  return catalog->Categories[id];
}

TSubCatalog* VolumeOf(const TRowRef& r) {
  if (TcatNode* n = r.Folder()) {
    return n->Volume;
  }
  TcatItem* f = r.File();
  return f && f->Folder ? f->Folder->Volume : nullptr;
}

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
  uint64_t bits = std::bit_cast<uint64_t>(d);
  return (bits & 0x8000000000000000ull) ? ~bits : bits | 0x8000000000000000ull;
}

uint64_t NumberKey(const TRowRef& r, int column) {
  if (TcatNode* n = r.Folder()) {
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

struct TSortEntry {
  uint32_t IsFile;
  uint32_t Pos;
  uint64_t Key;
};

// Ranks of the distinct texts of the rows in collation order (equal texts, equal rank).
// Distinct strings are few for most columns, and their collation keys are made once.
void RankTexts(const std::vector<TRowRef>& rows, int column, std::vector<TSortEntry>& out) {
  std::deque<std::string> owned;
  std::unordered_map<std::string_view, uint32_t> ids;
  std::vector<std::string_view> distinct;
  std::vector<uint32_t> rowIds(rows.size());
  // Views into the records where the text is stored as is; computed texts are cached per
  // folder or genre.
  std::unordered_map<const void*, uint32_t> computed;
  auto idOf = [&](std::string_view s) {
    auto [it, added] = ids.emplace(s, static_cast<uint32_t>(distinct.size()));
    if (added) {
      distinct.push_back(s);
    }
    return it->second;
  };
  auto idOfOwned = [&](const void* key, const TRowRef& r) {
    auto it = computed.find(key);
    if (it != computed.end()) {
      return it->second;
    }
    owned.push_back(SortText(r, column));
    uint32_t id = idOf(owned.back());
    computed.emplace(key, id);
    return id;
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    const TRowRef& r = rows[i];
    uint32_t id;
    if (TcatNode* n = r.Folder()) {
      if (!FolderHasColumn(column)) {
        id = idOf({});
      } else if (column == kColName) {
        id = idOf(n->Name());
      } else if (column == kColUserField) {
        id = idOf(n->UserField());
      } else if (column == kColLocation) {
        id = idOfOwned(n, r);
      } else if (column == kColVolume) {
        id = idOf(n->Volume ? std::string_view(n->Volume->Name) : std::string_view());
      } else {
        id = idOf(CategoryName(n->Catalog(), n->Category));
      }
    } else {
      TcatItem* f = r.File();
      switch (column) {
        case kColName:
          id = idOf(f->FileName());
          break;
        case kColTitle:
          id = idOf(f->Title());
          break;
        case kColArtist:
          id = idOf(f->Artist());
          break;
        case kColAlbum:
          id = idOf(f->Album());
          break;
        case kColYear:
          id = idOf(f->Year());
          break;
        case kColComment:
          id = idOf(f->Comment());
          break;
        case kColUserField:
          id = idOf(f->UserField());
          break;
        case kColVolume: {
          TSubCatalog* v = VolumeOf(r);
          id = idOf(v ? std::string_view(v->Name) : std::string_view());
          break;
        }
        case kColCategory:
          id = idOf(CategoryName(f->Catalog(), f->Category));
          break;
        case kColLocation:
          id = idOfOwned(f->Folder, r);
          break;
        case kColGenre:
          if (f->GenreIndex < 148) {
            // One cache entry per genre number (tagged pointer range that no record uses).
            id = idOfOwned(reinterpret_cast<const void*>(uintptr_t{1} + 2 * f->GenreIndex), r);
          } else {
            id = idOf(f->GenreText());
          }
          break;
        default:
          id = idOf({});
      }
    }
    rowIds[i] = id;
  }
  // Collation keys of the distinct texts, case significant.
  std::vector<std::string> keys = CollationKeys(distinct, false);
  std::vector<uint32_t> order(distinct.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  std::vector<uint32_t> rank(distinct.size());
  uint32_t current = 0;
  for (size_t i = 0; i < order.size(); ++i) {
    if (i > 0 && keys[order[i]] != keys[order[i - 1]]) {
      ++current;
    }
    rank[order[i]] = current;
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    out[i].Key = rank[rowIds[i]];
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
      titles << UiString(c < kColTrack ? c + 1 : c);
    }
  }
  return titles;
}

QString CellText(const TRowRef& r, int column) {
  if (TcatNode* n = r.Folder()) {
    switch (column) {
      case kColName:
        return Utf8(n->Name());
      case kColVolume:
        return n->Volume ? Utf8(n->Volume->Name) : QString();
      case kColLocation:
        return Utf8(n->Location());
      case kColCategory:
        return Utf8(CategoryName(n->Catalog(), n->Category));
      case kColUserField:
        return Utf8(n->UserFieldFirstLine());
      case kColIndex:
        return n->Index ? QString::number(n->Index) : QString();
      default:
        return {};
    }
  }
  TcatItem* f = r.File();
  if (!f) {
    return {};
  }
  if (IsTagColumn(column) && !f->HasTag) {
    return {};
  }
  switch (column) {
    case kColName:
      return Utf8(NameWithoutExtension(f->FileName()));
    case kColVolume: {
      TSubCatalog* v = VolumeOf(r);
      return v ? Utf8(v->Name) : QString();
    }
    case kColLocation:
      return f->Folder ? Utf8(f->Folder->Location()) : QString();
    case kColTime:
      return TimeText(f->Duration);
    case kColCategory:
      return Utf8(CategoryName(f->Catalog(), f->Category));
    case kColTitle:
      return Utf8(f->Title());
    case kColArtist:
      return Utf8(f->Artist());
    case kColAlbum:
      return Utf8(f->Album());
    case kColYear:
      return Utf8(f->Year());
    case kColGenre:
      return Utf8(f->GenreName());
    case kColComment:
      return Utf8(f->Comment());
    case kColTrack:
      return f->Track == kNoTrack ? QString() : QString::number(f->Track);
    case kColBitrate:
      return QString::number(f->Bitrate);
    case kColSize:
      return SizeText(f->Size);
    case kColUserField:
      return Utf8(f->UserFieldFirstLine());
    case kColDateModified:
      return DateTimeText(f->DateModified);
    case kColIndex:
      return f->Index ? QString::number(f->Index) : QString();
    default:
      return {};
  }
}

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

int CompareRows(const TRowRef& a, const TRowRef& b, int column) {
  if (a.IsFolder() != b.IsFolder()) {
    return a.IsFolder() ? -1 : 1;
  }
  if (a.IsFolder() && !FolderHasColumn(column)) {
    return 0;
  }
  if (IsTextColumn(column)) {
    return text::Compare(SortText(a, column), SortText(b, column), false);
  }
  uint64_t ka = NumberKey(a, column), kb = NumberKey(b, column);
  return ka < kb ? -1 : (ka > kb ? 1 : 0);
}

void SortRowRefs(std::vector<TRowRef>& rows, int column, Qt::SortOrder order) {
  if (column < 0 || column >= kFileColumnCount || rows.size() < 2) {
    return;
  }
  std::vector<TSortEntry> entries(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    entries[i].IsFile = rows[i].IsFolder() ? 0 : 1;
    entries[i].Pos = static_cast<uint32_t>(i);
  }
  if (IsTextColumn(column)) {
    RankTexts(rows, column, entries);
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
        return a.IsFile > b.IsFile;
      }
      if (a.Key != b.Key) {
        return a.Key > b.Key;
      }
      return a.Pos < b.Pos;
    });
  }
  std::vector<TRowRef> sorted(rows.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    sorted[i] = rows[entries[i].Pos];
  }
  rows.swap(sorted);
}

TFileListModel::TFileListModel(QObject* parent)
    : QAbstractTableModel(parent), m_titles(DefaultColumnTitles()) {}

void TFileListModel::SetIcons(const QIcon& folder, const QIcon& file) {
  FolderIcon() = folder;
  FileIcon() = file;
}

int TFileListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(m_rows.size());
}

int TFileListModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : kFileColumnCount;
}

QVariant TFileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(m_rows.size())) {
    return {};
  }
  const TRowRef& r = m_rows[static_cast<size_t>(index.row())];
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      if (role == Qt::ToolTipRole && index.column() != kColName) {
        return {};
      }
      return CellText(r, index.column());
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(
          Qt::Alignment((ColumnRightAligned(index.column()) ? Qt::AlignRight : Qt::AlignLeft) |
                        Qt::AlignVCenter));
    case Qt::DecorationRole:
      if (index.column() == kColName) {
        return r.IsFolder() ? FolderIcon() : FileIcon();
      }
      return {};
    case RowRefRole:
      return QVariant::fromValue(reinterpret_cast<quintptr>(
          r.IsFolder() ? static_cast<void*>(r.Folder()) : static_cast<void*>(r.File())));
    default:
      return {};
  }
}

QVariant TFileListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= kFileColumnCount) {
    return {};
  }
  if (role == Qt::DisplayRole) {
    return section < m_titles.size() ? m_titles[section] : QString();
  }
  if (role == Qt::TextAlignmentRole) {
    return QVariant::fromValue(Qt::Alignment(
        (ColumnRightAligned(section) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  }
  return {};
}

Qt::ItemFlags TFileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) {
    return Qt::NoItemFlags;
  }
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled |
         Qt::ItemNeverHasChildren;
}

void TFileListModel::SetColumnTitles(const QStringList& titles) {
  m_titles = titles;
  while (m_titles.size() < kFileColumnCount) {
    m_titles << QString();
  }
  Q_EMIT headerDataChanged(Qt::Horizontal, 0, kFileColumnCount - 1);
}

void TFileListModel::SetSorting(int column, Qt::SortOrder order) {
  m_sortColumn = (column >= 0 && column < kFileColumnCount) ? column : -1;
  m_sortOrder = order;
}

void TFileListModel::SetRows(std::vector<TRowRef> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  if (m_policy != TSortPolicy::Never && m_sortColumn >= 0) {
    SortRowRefs(m_rows, m_sortColumn, m_sortOrder);
  }
  endResetModel();
}

void TFileListModel::AddRows(std::span<const TRowRef> rows) {
  if (rows.empty()) {
    return;
  }
  int first = static_cast<int>(m_rows.size());
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  m_rows.insert(m_rows.end(), rows.begin(), rows.end());
  endInsertRows();
  if (m_policy == TSortPolicy::KeepSorted && m_sortColumn >= 0) {
    SortRows(m_sortColumn, m_sortOrder, true);
  }
}

void TFileListModel::Clear() {
  if (m_rows.empty()) {
    return;
  }
  beginResetModel();
  m_rows.clear();
  m_rows.shrink_to_fit();
  endResetModel();
}

void TFileListModel::Sort(int column, Qt::SortOrder order) {
  SetSorting(column, order);
  if (m_sortColumn >= 0) {
    SortRows(m_sortColumn, m_sortOrder, true);
  }
}

void TFileListModel::SortRows(int column, Qt::SortOrder order, bool keepPersistent) {
  if (m_rows.size() < 2) {
    return;
  }
  Q_EMIT layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  QModelIndexList before = keepPersistent ? persistentIndexList() : QModelIndexList();
  std::vector<TRowRef> old;
  if (!before.isEmpty()) {
    old = m_rows;
  }
  SortRowRefs(m_rows, column, order);
  if (!before.isEmpty()) {
    // Old position -> new position.
    std::unordered_map<uintptr_t, int> where;
    where.reserve(m_rows.size());
    for (size_t i = 0; i < m_rows.size(); ++i) {
      where.emplace(std::bit_cast<uintptr_t>(m_rows[i]), static_cast<int>(i));
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before) {
      auto it = where.find(std::bit_cast<uintptr_t>(old[static_cast<size_t>(idx.row())]));
      after << (it == where.end() ? QModelIndex() : index(it->second, idx.column()));
    }
    changePersistentIndexList(before, after);
  }
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

size_t TFileListModel::RemoveRows(std::span<TcatNode* const> folders,
                                  std::span<TcatItem* const> files) {
  if (m_rows.empty() || (folders.empty() && files.empty())) {
    return 0;
  }
  std::unordered_set<const TcatNode*> gone(folders.begin(), folders.end());
  std::unordered_set<const TcatItem*> goneFiles(files.begin(), files.end());
  // Folders known to lie outside every named folder, to keep deep lists fast.
  std::unordered_set<const TcatNode*> kept;
  auto below = [&](const TcatNode* n) {
    if (gone.empty()) {
      return false;
    }
    std::vector<const TcatNode*> path;
    for (; n; n = n->Parent) {
      if (gone.count(n)) {
        for (auto* p : path) {
          gone.insert(p);
        }
        return true;
      }
      if (kept.count(n)) {
        break;
      }
      path.push_back(n);
    }
    for (auto* p : path) {
      kept.insert(p);
    }
    return false;
  };
  std::vector<char> drop(m_rows.size(), 0);
  size_t count = 0;
  for (size_t i = 0; i < m_rows.size(); ++i) {
    const TRowRef& r = m_rows[i];
    bool d =
        r.IsFolder() ? below(r.Folder()) : (goneFiles.count(r.File()) || below(r.File()->Folder));
    if (d) {
      drop[i] = 1;
      ++count;
    }
  }
  if (count == 0) {
    return 0;
  }
  // Contiguous runs, removed from the back so the positions stay valid.
  std::vector<std::pair<int, int>> runs;
  for (size_t i = 0; i < m_rows.size();) {
    if (!drop[i]) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j + 1 < m_rows.size() && drop[j + 1]) {
      ++j;
    }
    runs.emplace_back(static_cast<int>(i), static_cast<int>(j));
    i = j + 1;
  }
  if (runs.size() <= 64) {
    for (auto it = runs.rbegin(); it != runs.rend(); ++it) {
      beginRemoveRows({}, it->first, it->second);
      m_rows.erase(m_rows.begin() + it->first, m_rows.begin() + it->second + 1);
      endRemoveRows();
    }
  } else {
    beginResetModel();
    size_t out = 0;
    for (size_t i = 0; i < m_rows.size(); ++i) {
      if (!drop[i]) {
        m_rows[out++] = m_rows[i];
      }
    }
    m_rows.resize(out);
    endResetModel();
  }
  return count;
}

void TFileListModel::RowChanged(int row) {
  if (row >= 0 && row < static_cast<int>(m_rows.size())) {
    Q_EMIT dataChanged(index(row, 0), index(row, kFileColumnCount - 1));
  }
}

void TFileListModel::AllRowsChanged() {
  if (!m_rows.empty()) {
    Q_EMIT dataChanged(index(0, 0),
                       index(static_cast<int>(m_rows.size()) - 1, kFileColumnCount - 1));
  }
}

int TFileListModel::FindRow(const TRowRef& ref) const {
  auto it = std::find(m_rows.begin(), m_rows.end(), ref);
  return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

}  // namespace tb

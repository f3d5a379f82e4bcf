/*
 * Holds the rows of a file list as references to catalog folders and files and presents them to Qt
 * views as a flat table. Cell texts are computed on request, so a changed catalog entry needs a
 * RowChanged or AllRowsChanged call to be repainted. SetRows, AddRows, Sort and RemoveRows change
 * the row vector between the matching begin and end signals, which views need to keep their
 * positions right. The sort column, order and policy are shared by all of them except RemoveRows,
 * which keeps the present order.
 */
#include "browse/ui/filelistmodel.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/text.h"

namespace tb {

namespace {

// One icon shared by all models, built on first use and not at program start.
QIcon& FolderIcon() {
  static QIcon icon;
  return icon;
}
QIcon& FileIcon() {
  static QIcon icon;
  return icon;
}

}  // namespace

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
      // The address alone does not tell a folder from a file, so a reader of this role must learn
      // the kind elsewhere.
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
  // -1 stands for unsorted; a column outside the table ends up there too, and rows then keep the
  // order they have.
  m_sortColumn = (column >= 0 && column < kFileColumnCount) ? column : -1;
  m_sortOrder = order;
}

void TFileListModel::SetRows(std::vector<TRowRef> rows) {
  beginResetModel();
  m_rows = std::move(rows);
  // Sorted inside the reset, so views never see the unsorted rows. A policy other than Never is
  // enough here, while AddRows sorts again under KeepSorted alone.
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
  // Qt expects the last row inclusive: adding 3 rows to 10 announces 10 to 12. The span must not
  // point into m_rows, because the insert may move that storage.
  beginInsertRows({}, first, first + static_cast<int>(rows.size()) - 1);
  m_rows.insert(m_rows.end(), rows.begin(), rows.end());
  endInsertRows();
  if (m_policy == TSortPolicy::KeepSorted && m_sortColumn >= 0) {
    // The insertion is closed first, as a layout change must not be nested in it.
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
  // positions maps new to old: {2, 0, 1} puts old row 2 first, then old rows 0 and 1.
  const std::vector<uint32_t> positions = SortedOrder(m_rows, column, order);
  std::vector<TRowRef> sorted(m_rows.size());
  for (size_t i = 0; i < positions.size(); ++i) {
    sorted[i] = m_rows[positions[i]];
  }
  m_rows.swap(sorted);
  // Read after layoutAboutToBeChanged, because views and proxies may create persistent indexes in
  // response to it. Without the remapping, selections would stick to row numbers and not to their
  // entries.
  QModelIndexList before = keepPersistent ? persistentIndexList() : QModelIndexList();
  if (!before.isEmpty()) {
    // Old position -> new position.
    std::vector<int> moved(positions.size());
    // The inverse map: {2, 0, 1} gives {1, 2, 0}, so an index on old row 2 moves to row 0.
    for (size_t i = 0; i < positions.size(); ++i) {
      moved[positions[i]] = static_cast<int>(i);
    }
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& idx : before) {
      after << index(moved[static_cast<size_t>(idx.row())], idx.column());
    }
    changePersistentIndexList(before, after);
  }
  Q_EMIT layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// Drops the rows of the named files, of the named folders and of everything below those folders,
// and returns how many went. It follows Folder and Parent pointers, so the catalog objects must
// still exist during the call.
size_t TFileListModel::RemoveRows(std::span<TcatNode* const> folders,
                                  std::span<TcatItem* const> files) {
  if (m_rows.empty() || (folders.empty() && files.empty())) {
    return 0;
  }
  std::unordered_set<const TcatNode*> gone(folders.begin(), folders.end());
  std::unordered_set<const TcatItem*> goneFiles(files.begin(), files.end());
  // Folders known to lie outside every named folder, to keep deep lists fast.
  std::unordered_set<const TcatNode*> kept;
  // Climbs towards the root and remembers the answer for each folder passed. With A named and a
  // file in A/B/C, the climb passes C and B and stops at A; both join gone, so the next row in C
  // is settled in one lookup. A climb that finds nothing fills kept in the same way.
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
  // Flags 0 1 1 0 1 give the runs 1-2 and 4-4; removing 4 first leaves 1 and 2 where they were.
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
  // Each removal signals the views and shifts the rows behind it, so beyond 64 runs one compacting
  // reset replaces them. The price is that a reset invalidates persistent indexes, and with them
  // the selection.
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
        // out never passes i, so no row is overwritten before it was read.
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
  // A linear search; if the entry is listed twice, the first row wins.
  auto it = std::find(m_rows.begin(), m_rows.end(), ref);
  return it == m_rows.end() ? -1 : static_cast<int>(it - m_rows.begin());
}

}  // namespace tb

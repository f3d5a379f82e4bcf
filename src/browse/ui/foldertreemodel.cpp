/*
 * Mirrors a catalog's folders as a tree of rows and presents it to Qt views. A row's address is
 * the internal pointer of its QModelIndex, and the folder's ViewLink leads back to the row, so
 * neither direction needs a search. Reset builds the whole tree; later changes come in one at a
 * time and edit a sorted sibling list between Qt's begin and end calls. Positions are renumbered
 * before the end call, because views ask for them as soon as it runs. Dying rows write to their
 * folders, so rows must go first or be dropped with Forget.
 */
#include "browse/ui/foldertreemodel.h"

#include <algorithm>
#include <atomic>

#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/text.h"
#include "platform/workers.h"

namespace tb {

namespace {
// A function-local static is built on first use, so no QIcon is constructed during static
// initialization, before the application object exists.
QIcon& FolderIcon() {
  static QIcon icon;
  return icon;
}
QIcon& VolumeIcon() {
  static QIcon icon;
  return icon;
}
// Set while rows are dropped whose folders may be freed already.
bool g_nodesGone = false;
}  // namespace

// Owns its child rows. Rows sit behind unique_ptr, so sorting or shifting a sibling list moves
// pointers and leaves row addresses, which indexes and ViewLinks hold, unchanged.
struct TFolderTreeModel::TRow {
  TcatNode* Node = nullptr;
  TRow* Parent = nullptr;
  // Must equal the row's place in its sibling list, as parent() and IndexOf build indexes from it
  // without looking.
  int Pos = 0;
  std::vector<std::unique_ptr<TRow>> Children;
  ~TRow() {
    // The link is cleared only if it still points here, so a newer row built for the same folder
    // keeps its link.
    if (!g_nodesGone && Node && Node->ViewLink == this) {
      Node->ViewLink = nullptr;
    }
  }
};

// Returns a negative, zero or positive order. Drive types count only when both nodes are roots
// with a volume: types 2 and 3 give -1 whatever the names are, while equal types fall through to
// the names.
int CompareFolderRows(const TcatNode* a, const TcatNode* b) {
  if (!a->Parent && !b->Parent && a->Volume && b->Volume &&
      a->Volume->DriveType != b->Volume->DriveType) {
    return a->Volume->DriveType < b->Volume->DriveType ? -1 : 1;
  }
  return text::Compare(a->Name(), b->Name(), false);
}

void TFolderTreeModel::SetIcons(const QIcon& folder, const QIcon& volume) {
  FolderIcon() = folder;
  VolumeIcon() = volume;
}

TFolderTreeModel::TFolderTreeModel(QObject* parent) : QAbstractItemModel(parent) {}
// Defined here because destroying m_roots needs the complete TRow. The rows still clear their
// folders' ViewLinks, so the folders must be alive at this point unless Forget ran before.
TFolderTreeModel::~TFolderTreeModel() = default;

TFolderTreeModel::TRow* TFolderTreeModel::RowOf(const QModelIndex& index) const {
  return index.isValid() ? static_cast<TRow*>(index.internalPointer()) : nullptr;
}

TcatNode* TFolderTreeModel::NodeAt(const QModelIndex& index) {
  return index.isValid() ? static_cast<TRow*>(index.internalPointer())->Node : nullptr;
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) {
    return {};
  }
  const auto& list = parent.isValid() ? RowOf(parent)->Children : m_roots;
  if (row >= static_cast<int>(list.size())) {
    return {};
  }
  return createIndex(row, 0, list[static_cast<size_t>(row)].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
  TRow* r = RowOf(child);
  if (!r || !r->Parent) {
    return {};
  }
  // The stored Pos makes this a constant-time step; a stale one would yield an index that differs
  // from what index() returns for the same row.
  return createIndex(r->Parent->Pos, 0, r->Parent);
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
  // By Qt's convention only column 0 has children. An invalid parent has column -1 and goes on to
  // the top level.
  if (parent.column() > 0) {
    return 0;
  }
  return static_cast<int>(parent.isValid() ? RowOf(parent)->Children.size() : m_roots.size());
}

int TFolderTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const {
  return rowCount(parent) > 0;
}

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
  TRow* r = RowOf(index);
  if (!r) {
    return {};
  }
  switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      return Utf8(r->Node->Name());
    case Qt::DecorationRole:
      return r->Parent ? FolderIcon() : VolumeIcon();
    case Qt::ToolTipRole:
      if (!r->Parent && r->Node->Volume) {
        return Utf8(r->Node->Volume->RootPath);
      }
      return {};
    default:
      return {};
  }
}

Qt::ItemFlags TFolderTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) {
    return Qt::NoItemFlags;
  }
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDropEnabled | Qt::ItemIsDragEnabled;
}

// Builds the rows for a folder and everything below it by recursion and links the folders to them.
// Nothing is signalled here, so the caller must wrap the insertion in begin and end calls, and
// must set Pos of the returned row through Renumber.
std::unique_ptr<TFolderTreeModel::TRow> TFolderTreeModel::BuildRow(TcatNode* node, TRow* parent) {
  auto row = std::make_unique<TRow>();
  row->Node = node;
  row->Parent = parent;
  node->ViewLink = row.get();
  row->Children.reserve(node->Folders.size());
  for (TcatNode* sub : node->Folders) {
    row->Children.push_back(BuildRow(sub, row.get()));
  }
  // Names alone suffice here: these folders have a parent, so CompareFolderRows would not look at
  // drive types either.
  std::stable_sort(row->Children.begin(), row->Children.end(), [](const auto& a, const auto& b) {
    return text::Compare(a->Node->Name(), b->Node->Name(), false) < 0;
  });
  Renumber(row->Children, 0);
  return row;
}

// Rows before `from` keep their numbers. A `from` equal to the list size, as after removing the
// last row, does nothing.
void TFolderTreeModel::Renumber(std::vector<std::unique_ptr<TRow>>& list, size_t from) {
  for (size_t i = from; i < list.size(); ++i) {
    list[i]->Pos = static_cast<int>(i);
  }
}

std::vector<std::unique_ptr<TFolderTreeModel::TRow>>& TFolderTreeModel::SiblingsOf(TRow* parent) {
  return parent ? parent->Children : m_roots;
}

// Needs a sorted list, since it stops at the first greater row. For B in [A, C] it passes A, stops
// at C and returns 1; an empty list gives 0.
size_t TFolderTreeModel::SortedPos(const std::vector<std::unique_ptr<TRow>>& list,
                                   const TcatNode* node, const TRow* skip) const {
  // After every row that sorts before or equal (a new row goes after its equals).
  size_t pos = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].get() == skip) {
      continue;
    }
    if (CompareFolderRows(list[i]->Node, node) <= 0) {
      pos = i + 1;
    } else {
      break;
    }
  }
  return pos;
}

void TFolderTreeModel::Forget() {
  beginResetModel();
  // Tells the row destructors run by clear() not to touch Node; it must be back to false before
  // rows of living folders are dropped.
  g_nodesGone = true;
  m_roots.clear();
  g_nodesGone = false;
  m_catalog = nullptr;
  endResetModel();
}

void TFolderTreeModel::Reset(TCatalog* catalog) {
  beginResetModel();
  // Clears the ViewLinks of the old folders, so these must still exist here.
  m_roots.clear();
  m_catalog = catalog;
  if (catalog) {
    std::vector<TcatNode*> roots;
    for (const auto& v : catalog->Volumes) {
      if (v->RootFolder) {
        roots.push_back(v->RootFolder);
      }
    }
    // The volumes' rows are built side by side: plain data, each volume's own folders.
    m_roots.resize(roots.size());
    std::atomic<size_t> next{0};
    workers::RunOnThreads(workers::ThreadsFor(roots.size(), 2), [&](size_t) {
      // The atomic counter hands out each index once, so a thread that finishes a small volume
      // takes the next one.
      for (size_t i = next++; i < roots.size(); i = next++) {
        m_roots[i] = BuildRow(roots[i], nullptr);
      }
    });
    std::stable_sort(m_roots.begin(), m_roots.end(), [](const auto& a, const auto& b) {
      return CompareFolderRows(a->Node, b->Node) < 0;
    });
    Renumber(m_roots, 0);
  }
  endResetModel();
}

void TFolderTreeModel::AddVolume(TSubCatalog* volume) {
  // A root folder that already has a row is left alone, so adding a volume twice does not
  // duplicate it.
  if (!volume || !volume->RootFolder || volume->RootFolder->ViewLink) {
    return;
  }
  size_t pos = SortedPos(m_roots, volume->RootFolder, nullptr);
  beginInsertRows({}, static_cast<int>(pos), static_cast<int>(pos));
  m_roots.insert(m_roots.begin() + static_cast<ptrdiff_t>(pos),
                 BuildRow(volume->RootFolder, nullptr));
  Renumber(m_roots, pos);
  endInsertRows();
}

// One call covers the whole subtree, because BuildRow descends into the subfolders. A later call
// for one of them finds its ViewLink set and does nothing.
void TFolderTreeModel::AddFolder(TcatNode* folder) {
  if (!folder || folder->ViewLink || !folder->Parent || !folder->Parent->ViewLink) {
    return;
  }
  TRow* parent = static_cast<TRow*>(folder->Parent->ViewLink);
  size_t pos = SortedPos(parent->Children, folder, nullptr);
  beginInsertRows(createIndex(parent->Pos, 0, parent), static_cast<int>(pos),
                  static_cast<int>(pos));
  parent->Children.insert(parent->Children.begin() + static_cast<ptrdiff_t>(pos),
                          BuildRow(folder, parent));
  Renumber(parent->Children, pos);
  endInsertRows();
}

void TFolderTreeModel::Unlink(TRow* row) {
  auto& list = SiblingsOf(row->Parent);
  QModelIndex parentIndex =
      row->Parent ? createIndex(row->Parent->Pos, 0, row->Parent) : QModelIndex();
  // Copied because the erase below frees the row. Removing position 2 of 5 turns the old positions
  // 3 and 4 into 2 and 3.
  int pos = row->Pos;
  beginRemoveRows(parentIndex, pos, pos);
  list.erase(list.begin() + pos);  // frees the row and its children, clearing ViewLinks
  Renumber(list, static_cast<size_t>(pos));
  endRemoveRows();
}

void TFolderTreeModel::RemoveFolders(std::span<TcatNode* const> folders) {
  for (TcatNode* f : folders) {
    // When an ancestor came earlier in the list, its removal has already cleared this folder's
    // ViewLink, so the folder is skipped.
    if (f && f->ViewLink) {
      Unlink(static_cast<TRow*>(f->ViewLink));
    }
  }
}

void TFolderTreeModel::ReplaceFolder(TcatNode* old, TcatNode* replacement) {
  if (!old || !old->ViewLink || !replacement) {
    return;
  }
  TRow* row = static_cast<TRow*>(old->ViewLink);
  // Parent and position are read now, since the erase frees the row. The parent index stays usable
  // for both steps, as changes among the children do not alter the parent's own position.
  TRow* parent = row->Parent;
  int pos = row->Pos;
  QModelIndex parentIndex = parent ? createIndex(parent->Pos, 0, parent) : QModelIndex();
  auto& list = SiblingsOf(parent);
  // Remove and insert, so that views drop every index below the old row.
  beginRemoveRows(parentIndex, pos, pos);
  list.erase(list.begin() + pos);
  Renumber(list, static_cast<size_t>(pos));
  endRemoveRows();
  // Searched after the removal, so the old folder takes no part; a replacement with another name
  // may land elsewhere.
  size_t at = SortedPos(list, replacement, nullptr);
  beginInsertRows(parentIndex, static_cast<int>(at), static_cast<int>(at));
  list.insert(list.begin() + static_cast<ptrdiff_t>(at), BuildRow(replacement, parent));
  Renumber(list, at);
  endInsertRows();
}

// Expects the new name to be set already. The other rows are still in order, so counting those
// that do not sort after the folder gives its new position; it goes behind equal names.
void TFolderTreeModel::FolderRenamed(TcatNode* folder) {
  if (!folder || !folder->ViewLink) {
    return;
  }
  TRow* row = static_cast<TRow*>(folder->ViewLink);
  auto& list = SiblingsOf(row->Parent);
  QModelIndex parentIndex =
      row->Parent ? createIndex(row->Parent->Pos, 0, row->Parent) : QModelIndex();
  size_t from = static_cast<size_t>(row->Pos);
  // The place among the other rows.
  size_t target = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i == from) {
      continue;
    }
    if (CompareFolderRows(list[i]->Node, folder) > 0) {
      break;
    }
    ++target;
  }
  if (target != from) {
    // beginMoveRows wants the destination as a position in the list before the move.
    int dest = static_cast<int>(target > from ? target + 1 : target);
    if (beginMoveRows(parentIndex, row->Pos, row->Pos, parentIndex, dest)) {
      auto moving = std::move(list[from]);
      list.erase(list.begin() + static_cast<ptrdiff_t>(from));
      list.insert(list.begin() + static_cast<ptrdiff_t>(target), std::move(moving));
      // Starts at 0 because a move in either direction shifts the rows between both places.
      Renumber(list, 0);
      endMoveRows();
    }
  }
  // Built after the move so that it carries the new position; the text changed even if the row
  // stayed.
  QModelIndex idx = createIndex(row->Pos, 0, row);
  Q_EMIT dataChanged(idx, idx);
}

QModelIndex TFolderTreeModel::IndexOf(const TcatNode* folder) const {
  if (!folder || !folder->ViewLink) {
    return {};
  }
  TRow* row = static_cast<TRow*>(folder->ViewLink);
  return createIndex(row->Pos, 0, row);
}

}  // namespace tb

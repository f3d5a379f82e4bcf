/*
 * Presents fixed group rows whose children are value lists held in m_lists. A view sees an
 * expander through hasChildren, asks canFetchMore, and fetchMore then has Expand build the list
 * from the catalog; Collapse and Reset drop it again. No row objects exist: an index carries its
 * group in the internal id, and ValueOf uses that to reach the text. The flag m_changing blocks
 * fetching while Qt's change signals run.
 */
#include "browse/ui/grouptreemodel.h"

#include "browse/viewtexts.h"
#include "core/tcatalog.h"

namespace tb {

namespace {
// internalId: 0 for the group rows, group + 1 for the children of a group.
constexpr quintptr kTop = 0;

QIcon& GroupIcon() {
  static QIcon icon;
  return icon;
}
QIcon& ValueIcon() {
  static QIcon icon;
  return icon;
}

// Relies on the order of TGroup: Titles and the groups after it have values, those before it never
// do.
bool Expandable(int group) {
  return group >= static_cast<int>(TGroup::Titles);
}
}  // namespace

void TGroupTreeModel::SetIcons(const QIcon& group, const QIcon& value) {
  GroupIcon() = group;
  ValueIcon() = value;
}

TGroupTreeModel::TGroupTreeModel(QObject* parent) : QAbstractItemModel(parent) {
  // All Files, All Folders, Titles, Artists ... as the language files number them.
  static constexpr int kNumbers[kGroupCount] = {20, 21, 27, 22, 23, 24, 25, 26};
  // Fills one title per group, which lets SetGroupTitles assign by position later.
  for (int n : kNumbers) {
    m_titles << UiString(n);
  }
}

// A shorter list leaves the remaining titles as they were, and surplus entries are ignored.
void TGroupTreeModel::SetGroupTitles(const QStringList& titles) {
  for (int g = 0; g < kGroupCount && g < titles.size(); ++g) {
    m_titles[g] = titles[g];
  }
  Q_EMIT dataChanged(index(0, 0), index(kGroupCount - 1, 0));
}

QModelIndex TGroupTreeModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) {
    return {};
  }
  if (!parent.isValid()) {
    return row < kGroupCount ? createIndex(row, 0, kTop) : QModelIndex();
  }
  if (parent.internalId() != kTop) {
    return {};
  }
  const auto& list = m_lists[static_cast<size_t>(parent.row())];
  if (!list || row >= static_cast<int>(list->Count())) {
    return {};
  }
  // Row 4 below group 2 gets the id 3, from which parent() recovers group 2 by subtracting 1.
  return createIndex(row, 0, static_cast<quintptr>(parent.row() + 1));
}

QModelIndex TGroupTreeModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == kTop) {
    return {};
  }
  return createIndex(static_cast<int>(child.internalId() - 1), 0, kTop);
}

int TGroupTreeModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) {
    return kGroupCount;
  }
  if (parent.internalId() != kTop || parent.column() > 0) {
    return 0;
  }
  // A group whose list is not built reports no rows, although hasChildren answers true for it.
  const auto& list = m_lists[static_cast<size_t>(parent.row())];
  return list ? static_cast<int>(list->Count()) : 0;
}

int TGroupTreeModel::columnCount(const QModelIndex&) const {
  return 1;
}

bool TGroupTreeModel::hasChildren(const QModelIndex& parent) const {
  if (!parent.isValid()) {
    return true;
  }
  // True even before the list is built or when it turned out empty; otherwise a view would offer
  // no expander and the values would never be fetched.
  return parent.internalId() == kTop && Expandable(parent.row());
}

bool TGroupTreeModel::canFetchMore(const QModelIndex& parent) const {
  // Not while rows are being inserted or removed: views ask during those signals.
  return !m_changing && parent.isValid() && parent.internalId() == kTop &&
         Expandable(parent.row()) && !m_lists[static_cast<size_t>(parent.row())].has_value();
}

void TGroupTreeModel::fetchMore(const QModelIndex& parent) {
  if (canFetchMore(parent)) {
    Expand(static_cast<TGroup>(parent.row()));
  }
}

QVariant TGroupTreeModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) {
    return {};
  }
  bool top = index.internalId() == kTop;
  if (role == Qt::DisplayRole || role == Qt::EditRole) {
    if (top) {
      return m_titles.value(index.row());
    }
    const std::string* v = ValueOf(index);
    return v ? Utf8(*v) : QString();
  }
  if (role == Qt::DecorationRole) {
    return top ? GroupIcon() : ValueIcon();
  }
  return {};
}

Qt::ItemFlags TGroupTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) {
    return Qt::NoItemFlags;
  }
  Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  if (index.internalId() != kTop) {
    // Telling views that values never have children spares them the question.
    f |= Qt::ItemNeverHasChildren | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled;
  }
  return f;
}

// Titles and catalog pointer stay. SetCatalog merely stores its pointer, so lists built from a
// previous catalog remain until this is called.
void TGroupTreeModel::Reset() {
  m_changing = true;
  beginResetModel();
  for (auto& l : m_lists) {
    l.reset();
  }
  endResetModel();
  m_changing = false;
}

void TGroupTreeModel::Expand(TGroup group) {
  int g = static_cast<int>(group);
  if (!Expandable(g) || m_lists[static_cast<size_t>(g)]) {
    return;
  }
  // Built before any signal, because beginInsertRows needs the final row count.
  TQCountStringList list = m_catalog ? BuildGroupValues(*m_catalog, group) : TQCountStringList();
  // Zero rows would mean the invalid range 0 to -1, so an empty list is stored without signals.
  if (list.Count() == 0) {
    m_lists[static_cast<size_t>(g)] = std::move(list);
    return;
  }
  // During beginInsertRows the list is still unset, so without the flag a view asking canFetchMore
  // would start a second Expand inside this one.
  m_changing = true;
  beginInsertRows(GroupIndex(group), 0, static_cast<int>(list.Count()) - 1);
  m_lists[static_cast<size_t>(g)] = std::move(list);
  endInsertRows();
  m_changing = false;
}

void TGroupTreeModel::Collapse(TGroup group) {
  auto& list = m_lists[static_cast<size_t>(group)];
  if (!list) {
    return;
  }
  if (list->Count() == 0) {
    list.reset();
    return;
  }
  // After the reset the group looks unfetched; the flag keeps a view from rebuilding the list
  // while endRemoveRows runs.
  m_changing = true;
  beginRemoveRows(GroupIndex(group), 0, static_cast<int>(list->Count()) - 1);
  list.reset();
  endRemoveRows();
  m_changing = false;
}

QModelIndex TGroupTreeModel::GroupIndex(TGroup group) const {
  return createIndex(static_cast<int>(group), 0, kTop);
}

std::optional<TGroup> TGroupTreeModel::GroupOf(const QModelIndex& index) {
  if (!index.isValid()) {
    return std::nullopt;
  }
  if (index.internalId() == kTop) {
    return static_cast<TGroup>(index.row());
  }
  return static_cast<TGroup>(index.internalId() - 1);
}

// The pointer leads into the stored list and is valid until Collapse or Reset drops that list.
const std::string* TGroupTreeModel::ValueOf(const QModelIndex& index) const {
  if (!index.isValid() || index.internalId() == kTop) {
    return nullptr;
  }
  const auto& list = m_lists[static_cast<size_t>(index.internalId() - 1)];
  if (!list || index.row() >= static_cast<int>(list->Count())) {
    return nullptr;
  }
  return &(*list)[static_cast<size_t>(index.row())].Text;
}

}  // namespace tb

#pragma once
// The group tree of the Groups tab: eight fixed rows; the children of Titles to Categories
// are the entries of the group's value list, built when the row is expanded (fetchMore)
// and dropped when it is collapsed.

#include <array>
#include <optional>
#include <string>

#include <QAbstractItemModel>
#include <QIcon>

#include "browse/groups.h"

namespace tb {

class TCatalog;

class TGroupTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TGroupTreeModel(QObject* parent = nullptr);

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  bool canFetchMore(const QModelIndex& parent) const override;
  void fetchMore(const QModelIndex& parent) override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void SetCatalog(TCatalog* catalog) { m_catalog = catalog; }
  // Back to the eight rows, none expanded.
  void Reset();
  // Builds / drops a group's value list (Titles to Categories).
  void Expand(TGroup group);
  void Collapse(TGroup group);
  bool IsBuilt(TGroup group) const { return m_lists[static_cast<size_t>(group)].has_value(); }
  void SetGroupTitles(const QStringList& titles);

  QModelIndex GroupIndex(TGroup group) const;
  // The group of a row, and the value of a child row (nullptr for a group row).
  static std::optional<TGroup> GroupOf(const QModelIndex& index);
  const std::string* ValueOf(const QModelIndex& index) const;

  static void SetIcons(const QIcon& group, const QIcon& value);

 private:
  TCatalog* m_catalog = nullptr;
  std::array<std::optional<TQCountStringList>, kGroupCount> m_lists;
  QStringList m_titles;
  bool m_changing = false;
};

}  // namespace tb

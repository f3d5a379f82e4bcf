#pragma once
// The rows of one File List: plain references to files and folders of the open catalog,
// 17 columns whose texts are made on demand. The model never owns a catalog object; the
// main window removes rows before the catalog frees what they refer to.

#include <cstdint>
#include <span>
#include <vector>

#include <QAbstractTableModel>
#include <QIcon>
#include <QStringList>

#include "browse/filerows.h"

namespace tb {

class TFileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Role { RowRefRole = Qt::UserRole + 1 };
  enum class TSortPolicy {
    KeepSorted,  // sorted on every fill and addition (Catalog, Groups, Duplicates)
    OnFill,      // sorted when filled and on header clicks (Search)
    Never,       // only on an explicit Sort (Playlists)
  };

  explicit TFileListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  void SetColumnTitles(const QStringList& titles);
  const QStringList& ColumnTitles() const { return m_titles; }
  void SetSortPolicy(TSortPolicy policy) { m_policy = policy; }
  TSortPolicy SortPolicy() const { return m_policy; }
  // -1: no sort column.
  int SortColumn() const { return m_sortColumn; }
  Qt::SortOrder SortOrder() const { return m_sortOrder; }
  // Remembers the sort column and direction without sorting.
  void SetSorting(int column, Qt::SortOrder order);

  // Replaces every row (sorted unless the policy is Never).
  void SetRows(std::vector<TRowRef> rows);
  // Appends rows, then keeps the list sorted when the policy says so.
  void AddRows(std::span<const TRowRef> rows);
  void Clear();
  // Sorts by column now and remembers it (persistent indexes follow their rows).
  void Sort(int column, Qt::SortOrder order);
  void sort(int column, Qt::SortOrder order) override { Sort(column, order); }

  // Removes every row that refers to one of the files or folders, or lies below one of
  // the folders. Returns the number of rows removed.
  size_t RemoveRows(std::span<TcatNode* const> folders, std::span<TcatItem* const> files);
  // A row's texts changed: repaint it.
  void RowChanged(int row);
  void AllRowsChanged();

  const std::vector<TRowRef>& Rows() const { return m_rows; }
  TRowRef RowAt(int row) const { return m_rows[static_cast<size_t>(row)]; }
  // Position of a row referring to file or folder, -1 when none.
  int FindRow(const TRowRef& ref) const;

  // The icons of folder and file rows.
  static void SetIcons(const QIcon& folder, const QIcon& file);

 private:
  void SortRows(int column, Qt::SortOrder order, bool keepPersistent);

  std::vector<TRowRef> m_rows;
  QStringList m_titles;
  TSortPolicy m_policy = TSortPolicy::KeepSorted;
  int m_sortColumn = -1;
  Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
};

}  // namespace tb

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

namespace tb {

class TcatItem;
class TcatNode;

enum TFileColumn : int {
  kColName,
  kColVolume,
  kColLocation,
  kColTime,
  kColCategory,
  kColTitle,
  kColArtist,
  kColAlbum,
  kColYear,
  kColGenre,
  kColComment,
  kColTrack,
  kColBitrate,
  kColSize,
  kColUserField,
  kColDateModified,
  kColIndex,
  kFileColumnCount
};

// A file or a folder in 8 bytes (the low bit marks a folder).
class TRowRef {
 public:
  TRowRef() = default;
  explicit TRowRef(TcatItem* file) : m_bits(reinterpret_cast<uintptr_t>(file)) {}
  explicit TRowRef(TcatNode* folder) : m_bits(reinterpret_cast<uintptr_t>(folder) | 1u) {}
  bool IsFolder() const { return (m_bits & 1u) != 0; }
  TcatItem* File() const { return IsFolder() ? nullptr : reinterpret_cast<TcatItem*>(m_bits); }
  TcatNode* Folder() const {
    return IsFolder() ? reinterpret_cast<TcatNode*>(m_bits & ~uintptr_t{1}) : nullptr;
  }
  bool operator==(const TRowRef&) const = default;

 private:
  uintptr_t m_bits = 0;
};

// Columns shown by default.
bool ColumnShownByDefault(int column);
// Right-aligned columns.
bool ColumnRightAligned(int column);
// The built-in column titles through the language lookups.
QStringList DefaultColumnTitles();

// The text a row shows in a column.
QString CellText(const TRowRef& row, int column);
// The text type-ahead search compares for a column, or a null string when the column is
// not searched for that kind of row.
QString QuickSearchText(const TRowRef& row, int column);
// The order of two rows by a column, ascending: <0, 0, >0.
int CompareRows(const TRowRef& a, const TRowRef& b, int column);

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

// Sorts rows by a column: folders before files ascending; descending is the exact reverse.
// Equal rows keep their order.
void SortRowRefs(std::vector<TRowRef>& rows, int column, Qt::SortOrder order);

}  // namespace tb

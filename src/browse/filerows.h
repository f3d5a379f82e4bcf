#pragma once
// The rows of the File Lists: plain references to files and folders of the open catalog,
// their 17 columns, the texts a row shows and the orders it sorts in.

#include <cstdint>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>
#include <Qt>

#include "browse/viewtexts.h"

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
// The same text in UTF-8 appended to out (sizes from SizeTextsNow, taken once for many rows).
void AppendCellText(const TRowRef& row, int column, const TSizeTexts& sizes, std::string& out);
// The text type-ahead search compares for a column, or a null string when the column is
// not searched for that kind of row.
QString QuickSearchText(const TRowRef& row, int column);
// The order of two rows by a column, ascending, equal keys by name: <0, 0, >0.
int CompareRows(const TRowRef& a, const TRowRef& b, int column);

// Sorts rows by a column: folders before files ascending; descending is the exact reverse.
// Rows with equal keys are in the order of their names; equal names keep their order.
void SortRowRefs(std::vector<TRowRef>& rows, int column, Qt::SortOrder order);
// The same order as the rows' positions, the rows left as they are: element i is the
// position of the row that comes i-th.
std::vector<uint32_t> SortedOrder(const std::vector<TRowRef>& rows, int column,
                                  Qt::SortOrder order);

}  // namespace tb

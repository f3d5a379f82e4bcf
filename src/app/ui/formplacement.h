#pragma once
// Window placements and list-column layouts kept in the settings store.
//   form + "FormBounds"   16 bytes: left, top, right, bottom (signed 32-bit, little-endian)
//   form + "FormState"    0 normal, 1 minimised, 2 maximised
//   prefix + list + "_ColumnLayout"  4 bytes per column: width, negated when hidden
//   prefix + list + "_ColumnOrder"   4 bytes per column: its display position
//   prefix + list + "_Sorting"       0 none, column + 1 ascending, ~column descending
//   subkey + "/State"                positions and visibility of a window's toolbars
// Stored values of the wrong size (another column count) are ignored.

#include <optional>

#include <QString>

class QHeaderView;
class QMainWindow;
class QWidget;

namespace tb {

class TtbnStorage;

void LoadFormPlacement(TtbnStorage& storage, QWidget* window, const QString& formName,
                       bool withState);
// Keeps the stored bounds while the window is maximised, so its normal size survives.
void SaveFormPlacement(TtbnStorage& storage, QWidget* window, const QString& formName,
                       bool withState);

// The sorting of a list; Column -1: not sorted.
struct TListSorting {
  int Column = -1;
  Qt::SortOrder Order = Qt::AscendingOrder;
};

// With sorting, the stored sorting is shown in the header's sort indicator and returned (for
// lists whose model sorts by itself); nullopt when none is stored or it does not fit.
std::optional<TListSorting> LoadColumns(TtbnStorage& storage, QHeaderView* header,
                                        const QString& listName, bool withSorting,
                                        const QString& prefix = {});
// With sorting, `sorting` is stored, or the header's sort indicator when it is null.
void SaveColumns(TtbnStorage& storage, QHeaderView* header, const QString& listName,
                 bool withSorting, const QString& prefix = {},
                 const TListSorting* sorting = nullptr);

// Toolbar positions and visibility of `window` under a subkey ("MFToolbars" for the main
// window, "PFToolbars" for the print preview). Toolbars need object names. False when
// nothing usable was stored.
bool LoadToolbarPositions(TtbnStorage& storage, QMainWindow* window, const QString& subkey);
void SaveToolbarPositions(TtbnStorage& storage, QMainWindow* window, const QString& subkey);

}  // namespace tb

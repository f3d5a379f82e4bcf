#pragma once
// Window placements and list-column layouts kept in the settings store.
//   form + "FormBounds"   16 bytes: left, top, right, bottom (signed 32-bit, little-endian)
//   form + "FormState"    0 normal, 1 minimised, 2 maximised
//   prefix + list + "_ColumnLayout"  4 bytes per column: width, negated when hidden
//   prefix + list + "_ColumnOrder"   4 bytes per column: its display position
//   prefix + list + "_Sorting"       0 none, column + 1 ascending, ~column descending
// Stored values of the wrong size (another column count) are ignored.

#include <QString>

class QHeaderView;
class QWidget;

namespace tb {

class TtbnStorage;

void LoadFormPlacement(TtbnStorage& storage, QWidget* window, const QString& formName,
                       bool withState);
// Keeps the stored bounds while the window is maximised, so its normal size survives.
void SaveFormPlacement(TtbnStorage& storage, QWidget* window, const QString& formName,
                       bool withState);

void LoadColumns(TtbnStorage& storage, QHeaderView* header, const QString& listName,
                 bool withSorting, const QString& prefix = {});
void SaveColumns(TtbnStorage& storage, QHeaderView* header, const QString& listName,
                 bool withSorting, const QString& prefix = {});

}  // namespace tb

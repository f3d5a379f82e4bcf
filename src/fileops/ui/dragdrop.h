#pragma once
// Dragging rows of the File Lists and the open folder of the folder tree out to other
// programs (as files, when their volumes are there), and dropping rows on folders of the
// folder tree or the Catalog File List to copy or move them there.

#include <functional>
#include <string>
#include <vector>

#include "fileops/dragout.h"

class QMimeData;

namespace tb {
class IMainHost;
}

namespace tb::fileops {

inline constexpr const char* kRowsMimeType = "application/x-tunebinder-rows";

// The data of a drag: the own row format always, text/uri-list only when `withFiles`.
QMimeData* MakeDragData(const std::vector<TDragRow>& rows, bool withFiles);

// kind 1 copy / 2 move of `rows` into `destination`; kind 3: the reconcile after a drag out
// that ended with a move.
using TDropRunner =
    std::function<void(int kind, const std::vector<TDragRow>& rows, const std::string& dest)>;
void InstallDragDrop(IMainHost& host, TDropRunner run);

}  // namespace tb::fileops

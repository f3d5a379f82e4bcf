#pragma once
// The tag editing commands of the main window: the tag editor, Rename (in-place editing of
// File List cells, folder tree rows and group tree rows), "&Mass Rename...", "&Update
// changed ID3 Tags", the "Advanced edit" commands with their dialogs, the "&Index field"
// menu, Ctrl+C / Ctrl+V in the File Lists and drops of rows on group values.

#include <functional>

class QObject;
class QPoint;

namespace tb {

class IMainHost;

void InstallTagCommands(IMainHost& host);
// Rows dropped on the group tree as its viewport gets them: `source` is the view the drag
// began in (a File List, or the group tree for one value onto another), `pos` the point in
// the viewport. `confirm` answers the Change / Cancel menu (nullptr: the menu asks). False
// when nothing can be dropped there.
bool DropOnGroupTree(IMainHost& host, QObject* source, const QPoint& pos,
                     const std::function<bool()>& confirm = {});

}  // namespace tb

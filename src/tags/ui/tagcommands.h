#pragma once
// The tag editing commands of the main window: the tag editor, Rename (in-place editing of
// File List cells, folder tree rows and group tree rows), "&Mass Rename...", "&Update
// changed ID3 Tags", the "Advanced edit" commands with their dialogs, the "&Index field"
// menu, Ctrl+C / Ctrl+V in the File Lists and drops of rows on group values.

namespace tb {

class IMainHost;

void InstallTagCommands(IMainHost& host);

}  // namespace tb

#pragma once
// The rules around a copy or move's destination and a new folder, kept apart from their
// windows: the folder text's normal form and syntax, the history of destinations, the
// source line, the name of a new folder, and the folder made on disk and in the catalog.

#include <functional>
#include <string>
#include <vector>

namespace tb {
class TCatalog;
class TcatNode;
class TcatItem;
}  // namespace tb

namespace tb::fileops {

// "" stays ""; a folder path gets its trailing "/".
std::string NormalizeDestination(const std::string& text);
// An absolute POSIX path without NUL characters and without empty names ("//").
bool DestinationSyntaxValid(const std::string& path);
// The new entry on top; the first equal one among positions 2 to 10 goes, else the 10th:
// at most nine entries, the newest first.
void AddToHistory(std::vector<std::string>& history, const std::string& entry);

// The location all selected rows share (a file's folder, a folder's parent), or "" when
// they differ or nothing is selected (the window shows "Multiple Locations").
std::string CommonLocation(const std::vector<TcatItem*>& files,
                           const std::vector<TcatNode*>& folders);

// "New Folder", else "New Folder 2", "New Folder 3" ... : the first name that `taken`
// refuses.
std::string FreeFolderName(const std::string& base,
                           const std::function<bool(const std::string&)>& taken);

// Makes a new folder in `parent` on disk and in the catalog (numbered, linked, shown by the
// catalog's observer) and sets Modified. nullptr when the folder cannot be made; nothing
// changes then.
TcatNode* CreateNewFolder(TCatalog& catalog, TcatNode* parent);

// Whether a name typed for "Rename" can be a file name: not empty, none of \ / : * ? " < > |.
bool ValidFileName(const std::string& name);

}  // namespace tb::fileops

#pragma once
// Moving a file record to where its file now is, after a rename on disk.

#include <string_view>

namespace tb {

class TCatalog;
class TcatItem;

struct TRelocation {
  bool Moved = false;            // false: no catalogued volume holds the new path
  TcatItem* Replaced = nullptr;  // the record that already stood at the new path, if any
};

// Finds the catalogued volume that holds newPath (a network volume whose root is a prefix
// of it, ignoring case; otherwise a volume of the same drive type and serial number as the
// drive of newPath whose root is a prefix), creates the missing folder records below its
// root and moves the record there under its new file name.
TRelocation RelocateFile(TCatalog& catalog, TcatItem* record, std::string_view newPath);

}  // namespace tb

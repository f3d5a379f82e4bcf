#pragma once
// The status texts of the renamer's lists.

#include <string>

namespace tb::renamer {

class TRenItem;

// Page 0: the text of an item's code ("Test passed", "File already exists" ...); code 1 reads
// "Please insert source disk" when the item's volume is not available.
std::string RenameStatusText(const TRenItem& item);
// Page 1: the text of the extract template's code.
std::string ExtractStatusText(int templateStatus);

}  // namespace tb::renamer

#pragma once
// The insert-disk prompt of the windowed program: a box naming the drives and the disc that
// closes itself when the disc comes; Cancel gives up, the second button minimises.

#include "volumes/twaitclass.h"

namespace tb {

class TInsertDiskPrompt : public vol::IWaitPrompter {
 public:
  void WaitForDisk(std::string_view caption, std::string_view text, vol::TWaitClass& wait) override;
};

}  // namespace tb

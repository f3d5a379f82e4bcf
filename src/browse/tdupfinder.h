#pragma once
// The duplicate finder: files of the catalog that are equal under every ticked criterion,
// members of one group next to each other, groups in the order of the group key (the last
// criterion of the narrowing order that is ticked). Runs without windows; TDFindThread runs
// it on a worker thread.

#include <atomic>
#include <cstddef>
#include <vector>

#include "core/tcatalog.h"

namespace tb::browse {

// The criteria in the order the narrowing passes take them.
enum TDupCriterion : int {
  kDupSize,
  kDupFileName,
  kDupBitrate,
  kDupComment,
  kDupDateModified,
  kDupTitle,
  kDupArtist,
  kDupAlbum,
  kDupCriterionCount
};

struct TDupCriteria {
  bool CaseSensitive = false;
  int Category = -1;  // -1 any, else the category id
  bool Ticked[kDupCriterionCount] = {};

  bool AnyTicked() const;
};

struct TDupResult {
  std::vector<TcatItem*> Files;
  std::vector<size_t> GroupStarts;  // index into Files of each group's first member
  bool Cancelled = false;           // Files is empty then
};

TDupResult FindDuplicates(const TCatalog& catalog, const TDupCriteria& criteria,
                          const std::atomic<bool>* stop = nullptr);

}  // namespace tb::browse

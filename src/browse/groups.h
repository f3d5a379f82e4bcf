#pragma once
// The groups of the Groups tab: value lists of distinct texts with counts (built when a
// group is expanded) and the rows each group entry selects.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browse/filerows.h"

namespace tb {

class TCatalog;

enum class TGroup : int {
  AllFiles,
  AllFolders,
  Titles,
  Artists,
  Albums,
  Years,
  Genres,
  Categories,
};
inline constexpr int kGroupCount = 8;

// Distinct strings kept in the order of the locale's case-insensitive comparison, each with
// the number of times it was added. A string equal to an entry ignoring case only counts;
// the entry keeps the text it was first added with.
class TQCountStringList {
 public:
  struct TEntry {
    std::string Text;
    uint32_t Count = 0;
  };

  void Add(std::string_view s);
  // The first position whose entry is not less than s.
  size_t LowerBound(std::string_view s) const;
  // The same list as Add called for each string in order, made in one pass.
  void AddAll(const std::vector<std::string_view>& strings);
  size_t Count() const { return m_entries.size(); }
  const TEntry& operator[](size_t i) const { return m_entries[i]; }
  void RemoveFirst() { m_entries.erase(m_entries.begin()); }
  void Clear() { m_entries.clear(); }

 private:
  std::vector<TEntry> m_entries;
};

// The value list of one group (Titles to Categories), by walking every volume depth first.
TQCountStringList BuildGroupValues(const TCatalog& catalog, TGroup group);

// The rows of the Groups File List for a group row (value == nullptr) or a group entry.
std::vector<TRowRef> GroupRows(const TCatalog& catalog, TGroup group, const std::string* value);

// The first character of a title, upper-cased ("" for an empty title).
std::string TitleLetter(std::string_view title);

}  // namespace tb

#pragma once
// The category editor's work on a copy of the catalog's category list: adding, renaming and
// deleting names, applied to the catalog only on OK (deletions in the order they were made,
// so the ids of files and folders follow). And the category boxes' text-to-id lookup.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

class TCatalog;

class TCategoryEditList {
 public:
  // `categories`: the catalog's list, "None" first.
  explicit TCategoryEditList(const std::vector<std::string>& categories);

  // The names without "None"; row r is category id r + 1.
  const std::vector<std::string>& Names() const { return m_names; }
  // Appends "New category" (or "New category 2", ...) and returns its row.
  int Add(std::string_view base);
  enum class TRename { Done, Ignored, Taken };
  // Taken: equal to another name exactly, or to "None" in any letter case (old name stays);
  // Ignored: empty after trimming.
  TRename Rename(int row, const std::string& name);
  void Delete(int row);
  bool Changed() const { return m_changed; }
  // Deletions in order, then the names; marks the catalog modified when anything changed.
  void ApplyTo(TCatalog& catalog) const;

 private:
  bool Taken(std::string_view name, int ignoreRow) const;

  std::string m_none;
  std::vector<std::string> m_names;
  std::vector<uint32_t> m_deleted;  // ids at the time of each deletion
  bool m_changed = false;
};

// The id for a category box's text: the first entry equal to it ignoring letter case; a
// text that is not blank and matches none is appended (`added` tells); blank gives 0.
uint32_t CategoryIdForText(TCatalog& catalog, const std::string& text, bool* added = nullptr);

}  // namespace tb

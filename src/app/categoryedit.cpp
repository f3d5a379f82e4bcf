/*
 * Edits a private copy of the category names and writes it to the catalog only in ApplyTo.
 * Category 0, the "none" entry, is kept apart and can't be renamed or deleted, so row r stands for
 * category id r + 1. Deletions are also logged by id, because the catalog has to carry out each
 * one itself. CategoryIdForText is separate and changes the catalog at once.
 */
#include "app/categoryedit.h"

#include "core/tcatalog.h"
#include "platform/text.h"
#include "platform/texts.h"

namespace tb {

namespace {
std::string Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) {
    return {};
  }
  const size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}
}  // namespace

TCategoryEditList::TCategoryEditList(const std::vector<std::string>& categories) {
  if (!categories.empty()) {
    m_none = categories.front();
    m_names.assign(categories.begin() + 1, categories.end());
  }
}

// The "none" names are refused in any letter case, while other rows clash only on an exact match,
// so "rock" may stand beside "Rock". An ignoreRow of -1 skips no row.
bool TCategoryEditList::Taken(std::string_view name, int ignoreRow) const {
  if (text::EqualsIgnoreCase(name, StringText(53)) ||
      (!m_none.empty() && text::EqualsIgnoreCase(name, m_none))) {
    return true;
  }
  for (int r = 0; r < static_cast<int>(m_names.size()); ++r) {
    if (r != ignoreRow && m_names[static_cast<size_t>(r)] == name) {
      return true;
    }
  }
  return false;
}

int TCategoryEditList::Add(std::string_view base) {
  std::string name(base);
  // Numbering starts at 2: with "New" taken, the next names tried are "New 2" and "New 3".
  for (unsigned n = 2; Taken(name, -1); ++n) {
    name = std::string(base) + " " + std::to_string(n);
  }
  m_names.push_back(name);
  m_changed = true;
  return static_cast<int>(m_names.size()) - 1;
}

TCategoryEditList::TRename TCategoryEditList::Rename(int row, const std::string& name) {
  if (row < 0 || row >= static_cast<int>(m_names.size()) || Trimmed(name).empty()) {
    return TRename::Ignored;
  }
  if (m_names[static_cast<size_t>(row)] == name) {
    return TRename::Done;
  }
  if (Taken(name, row)) {
    return TRename::Taken;
  }
  m_names[static_cast<size_t>(row)] = name;
  m_changed = true;
  return TRename::Done;
}

void TCategoryEditList::Delete(int row) {
  if (row < 0 || row >= static_cast<int>(m_names.size())) {
    return;
  }
  // The id counts in the list as it stands now. Deleting row 0 twice logs 1 and 1, so the log is
  // only right when replayed in order.
  m_deleted.push_back(static_cast<uint32_t>(row) + 1);
  m_names.erase(m_names.begin() + row);
  m_changed = true;
}

void TCategoryEditList::ApplyTo(TCatalog& catalog) const {
  if (!m_changed) {
    return;
  }
  // Deletions run before the new list is stored, while the ids still refer to the catalog's old
  // one.
  for (uint32_t id : m_deleted) {
    catalog.DeleteCategory(id);
  }
  std::vector<std::string> list;
  list.reserve(m_names.size() + 1);
  list.push_back(catalog.Categories.empty() ? StringText(53) : catalog.Categories.front());
  list.insert(list.end(), m_names.begin(), m_names.end());
  catalog.Categories = std::move(list);
  catalog.Modified = true;
}

// Finds the id for typed text in any letter case, adding a category if there is none. With "None"
// and "Rock" present, "rock" gives 1 and "Jazz" is added as 2; blank text gives 0.
uint32_t CategoryIdForText(TCatalog& catalog, const std::string& text, bool* added) {
  if (added) {
    *added = false;
  }
  for (size_t i = 0; i < catalog.Categories.size(); ++i) {
    if (text::EqualsIgnoreCase(catalog.Categories[i], text)) {
      return static_cast<uint32_t>(i);
    }
  }
  if (Trimmed(text).empty()) {
    return 0;
  }
  catalog.Categories.push_back(text);
  catalog.Modified = true;
  if (added) {
    *added = true;
  }
  return static_cast<uint32_t>(catalog.Categories.size() - 1);
}

}  // namespace tb

/*
 * Edits the catalog's playlists through one working copy: Show() copies a playlist's entries into
 * m_rows, the editing methods change that copy, and WriteBack() stores it again. A shown
 * playlist's Items can therefore lag behind m_rows, which is why switching, creating and loading
 * write back first. When both callbacks run, the list callback comes before the row callback. The
 * free helpers hold no state and work on plain vectors of item pointers.
 */
#include "playlists/tplaylistbook.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "core/tcatalog.h"

namespace tb {
namespace {

// Sorts first, because unique() drops just adjacent duplicates and lower_bound() needs order.
// Positions at or past size are cut off: {7, 2, 2, 0} with size 5 becomes {0, 2}.
void SortUnique(std::vector<size_t>& positions, size_t size) {
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  positions.erase(std::lower_bound(positions.begin(), positions.end(), size), positions.end());
}

}  // namespace

std::vector<TcatItem*> ExpandRows(std::span<const TSelectedRow> rows) {
  std::vector<TcatItem*> out;
  for (const TSelectedRow& r : rows) {
    if (r.File != nullptr) {
      out.push_back(r.File);
    } else if (r.Folder != nullptr) {
      AppendFilesBelow(*r.Folder, out);
    }
  }
  return out;
}

std::string FreePlaylistName(const TCatalog& catalog, std::string_view base) {
  auto taken = [&](const std::string& name) {
    return std::any_of(catalog.Playlists.begin(), catalog.Playlists.end(),
                       [&](const auto& p) { return p->Name == name; });
  };
  std::string name(base);
  // The loop ends at the first free number: with "Mix" and "Mix 2" taken the result is "Mix 3".
  // Names compare exactly, including letter case.
  for (unsigned n = 2; taken(name); ++n) {
    name = std::string(base) + " " + std::to_string(n);
  }
  return name;
}

// Splits the rows into moved and rest, then inserts moved at the matching spot in rest. For A B C
// D E with positions {1, 3} and before 4, rest is A C E, at is 2 and the result is A C B D E.
size_t MoveRowsBefore(std::vector<TcatItem*>& rows, std::vector<size_t> positions, size_t before) {
  SortUnique(positions, rows.size());
  before = std::min(before, rows.size());
  std::vector<TcatItem*> moved;
  std::vector<TcatItem*> rest;
  moved.reserve(positions.size());
  rest.reserve(rows.size() - positions.size());
  size_t at = 0;  // where `before` lands among the rows that stay
  size_t k = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Has to run before row i is put into moved or rest, so that at counts the staying rows in
    // front of it even when that row itself moves.
    if (i == before) {
      at = rest.size();
    }
    if (k < positions.size() && positions[k] == i) {
      moved.push_back(rows[i]);
      ++k;
    } else {
      rest.push_back(rows[i]);
    }
  }
  if (before >= rows.size()) {
    at = rest.size();
  }
  rest.insert(rest.begin() + static_cast<std::ptrdiff_t>(at), moved.begin(), moved.end());
  rows = std::move(rest);
  return at;
}

size_t RemoveRowsAt(std::vector<TcatItem*>& rows, std::vector<size_t> positions) {
  SortUnique(positions, rows.size());
  size_t out = 0;
  size_t k = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (k < positions.size() && positions[k] == i) {
      ++k;
      continue;
    }
    // Compacts in place: out never passes i, so no unread row is overwritten. A B C D with {3, 1,
    // 1, 9} leaves A C and returns 2.
    rows[out++] = rows[i];
  }
  rows.resize(out);
  return positions.size();
}

size_t TPlaylistBook::Count() const {
  return m_catalog.Playlists.size();
}

// The catalog keeps ownership of the playlist. ShownList() relies on null for an index out of
// range, as it passes -1 when nothing is shown.
TPlaylist* TPlaylistBook::At(int index) const {
  if (index < 0 || static_cast<size_t>(index) >= m_catalog.Playlists.size()) {
    return nullptr;
  }
  return m_catalog.Playlists[static_cast<size_t>(index)].get();
}

int TPlaylistBook::IndexOf(const TPlaylist* list) const {
  for (size_t i = 0; i < m_catalog.Playlists.size(); ++i) {
    if (m_catalog.Playlists[i].get() == list) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

TPlaylistTotals TPlaylistBook::Totals() const {
  TPlaylistTotals t;
  for (const TcatItem* f : m_rows) {
    ++t.Files;
    t.Size += f->Size;
    t.Duration += f->Duration;
  }
  return t;
}

void TPlaylistBook::Changed(bool lists) {
  m_catalog.PlaylistsModified = true;
  if (lists && OnListsChanged) {
    OnListsChanged();
  }
  if (OnRowsChanged) {
    OnRowsChanged();
  }
}

// Does nothing when no playlist is shown; setting m_shown to -1 is how other methods keep m_rows
// from being stored.
void TPlaylistBook::WriteBack() {
  if (TPlaylist* list = ShownList()) {
    list->Items = m_rows;
  }
}

// Writes back before m_rows is replaced, so showing the current index again reloads the same rows.
void TPlaylistBook::Show(int index) {
  WriteBack();
  TPlaylist* list = At(index);
  m_shown = list != nullptr ? index : -1;
  m_rows = list != nullptr ? list->Items : std::vector<TcatItem*>{};
  if (OnRowsChanged) {
    OnRowsChanged();
  }
}

void TPlaylistBook::Reset(int shown) {
  // Has to precede Show(), whose WriteBack() would otherwise store the old rows into the new
  // playlist at that index.
  m_shown = -1;
  m_rows.clear();
  if (OnListsChanged) {
    OnListsChanged();
  }
  Show(At(shown) != nullptr ? shown : (Count() > 0 ? 0 : -1));
}

int TPlaylistBook::New(std::string_view base) {
  WriteBack();
  m_catalog.AddPlaylist(FreePlaylistName(m_catalog, base));
  const int index = static_cast<int>(Count()) - 1;
  m_shown = index;
  m_rows.clear();
  Changed(true);
  return index;
}

bool TPlaylistBook::Rename(int index, std::string_view name) {
  TPlaylist* list = At(index);
  if (list == nullptr || name.empty()) {
    return false;
  }
  if (list->Name != name) {
    m_catalog.RenamePlaylist(static_cast<size_t>(index), name);
    Changed(true);
  }
  return true;
}

void TPlaylistBook::Delete(int index) {
  if (At(index) == nullptr) {
    return;
  }
  if (index == m_shown) {
    m_shown = -1;  // its rows are not written back
    m_rows.clear();
  } else {
    WriteBack();
  }
  const int wasShown = m_shown;
  m_catalog.DeletePlaylist(static_cast<size_t>(index));
  m_catalog.PlaylistsModified = true;
  int next;
  if (wasShown >= 0) {
    // Playlists behind the deleted one move down by one: with 3 shown, deleting 1 gives 2,
    // deleting 5 leaves 3.
    next = wasShown > index ? wasShown - 1 : wasShown;
  } else {
    // The follower now stands at index; without one, the playlist before it is taken. Deleting
    // index 2 of three gives 1, deleting the sole playlist gives -1.
    next = index < static_cast<int>(Count()) ? index : index - 1;
  }
  m_shown = -1;
  if (OnListsChanged) {
    OnListsChanged();
  }
  if (wasShown >= 0) {
    // Another playlist stays shown with its rows.
    m_shown = next;
    if (OnRowsChanged) {
      OnRowsChanged();
    }
    return;
  }
  Show(next);
}

void TPlaylistBook::Add(std::span<TcatItem* const> files, std::string_view newName, size_t at) {
  if (files.empty()) {
    return;
  }
  if (Count() == 0 || ShownList() == nullptr) {
    if (Count() == 0) {
      New(newName);
    } else {
      Show(0);
    }
  }
  // Clamped after New() or Show(), as both replace m_rows.
  at = std::min(at, m_rows.size());
  m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at), files.begin(), files.end());
  Changed(false);
}

void TPlaylistBook::AppendTo(int target, std::span<TcatItem* const> files) {
  TPlaylist* list = At(target);
  if (list == nullptr || files.empty()) {
    return;
  }
  // The next WriteBack() overwrites the shown playlist's Items, so files added there alone would
  // be lost.
  if (target == m_shown) {
    m_rows.insert(m_rows.end(), files.begin(), files.end());
  } else {
    list->Items.insert(list->Items.end(), files.begin(), files.end());
  }
  Changed(false);
}

bool TPlaylistBook::SendRows(int target, std::vector<size_t> positions, bool copy) {
  TPlaylist* list = At(target);
  if (list == nullptr || target == m_shown) {
    return false;
  }
  SortUnique(positions, m_rows.size());
  if (positions.empty()) {
    return false;
  }
  for (size_t p : positions) {
    list->Items.push_back(m_rows[p]);
  }
  if (!copy) {
    RemoveRowsAt(m_rows, positions);
  }
  Changed(false);
  return true;
}

void TPlaylistBook::MoveRows(std::vector<size_t> positions, size_t before) {
  if (m_shown < 0) {
    return;
  }
  // The copy lets a drop that changes nothing leave PlaylistsModified alone.
  const std::vector<TcatItem*> old = m_rows;
  MoveRowsBefore(m_rows, std::move(positions), before);
  if (m_rows != old) {
    Changed(false);
  }
}

void TPlaylistBook::RemoveRows(std::vector<size_t> positions) {
  if (m_shown >= 0 && RemoveRowsAt(m_rows, std::move(positions)) > 0) {
    Changed(false);
  }
}

void TPlaylistBook::SetOrder(std::vector<TcatItem*> order) {
  if (m_shown < 0 || order.size() != m_rows.size()) {
    return;
  }
  // Compares as multisets, since a file may occur in several rows. With equal sizes, no count
  // below zero means an exact match: rows A A B against A B B drives B to -1 and is refused.
  std::unordered_map<TcatItem*, long> count;
  for (TcatItem* f : m_rows) {
    ++count[f];
  }
  for (TcatItem* f : order) {
    if (--count[f] < 0) {
      return;  // not a reordering of the same rows
    }
  }
  if (order != m_rows) {
    m_rows = std::move(order);
    Changed(false);
  }
}

TPlaylistLoadResult TPlaylistBook::LoadFile(std::string_view path, int target, size_t insertAt) {
  TPlaylist* list = At(target);
  // The shown rows go into the list first, so the file's entries land among them.
  WriteBack();
  TPlaylistLoadResult r = LoadPlaylistFile(m_catalog, path, list, insertAt);
  if (!r.Read) {
    return r;
  }
  if (r.Created) {
    // After the shown playlist, or at the end when none is shown.
    const int from = static_cast<int>(Count()) - 1;
    const int to = m_shown >= 0 ? m_shown + 1 : from;
    // With five playlists including the new one and index 1 shown, from is 4 and to is 2. As to
    // lies before from, the erase does not shift it.
    if (to != from) {
      auto moved = std::move(m_catalog.Playlists[static_cast<size_t>(from)]);
      m_catalog.Playlists.erase(m_catalog.Playlists.begin() + from);
      m_catalog.Playlists.insert(m_catalog.Playlists.begin() + to, std::move(moved));
    }
    m_catalog.PlaylistsModified = true;
    m_shown = -1;  // written back above
    if (OnListsChanged) {
      OnListsChanged();
    }
    Show(to);
    return r;
  }
  if (r.ForShownRows) {
    const size_t at = std::min(insertAt, m_rows.size());
    m_rows.insert(m_rows.begin() + static_cast<std::ptrdiff_t>(at), r.Items.begin(), r.Items.end());
  } else if (target == m_shown) {
    // The items went straight into the list, so the rows are copied from it again.
    m_rows = list->Items;
  }
  if (!r.Items.empty()) {
    Changed(false);
  }
  return r;
}

void TPlaylistBook::ReplaceRows(std::span<const std::pair<TcatItem*, TcatItem*>> changes) {
  if (changes.empty()) {
    return;
  }
  std::unordered_map<TcatItem*, TcatItem*> map(changes.begin(), changes.end());
  size_t out = 0;
  for (TcatItem* f : m_rows) {
    auto it = map.find(f);
    TcatItem* now = it == map.end() ? f : it->second;
    if (now != nullptr) {
      m_rows[out++] = now;
    }
  }
  m_rows.resize(out);
  Changed(false);
}

void TPlaylistBook::ForgetFiles(std::span<TcatNode* const> folders,
                                std::span<TcatItem* const> files) {
  if (m_rows.empty() || (folders.empty() && files.empty())) {
    return;
  }
  std::unordered_set<const TcatItem*> gone(files.begin(), files.end());
  std::unordered_set<const TcatNode*> goneFolders(folders.begin(), folders.end());
  // Climbs from the file's folder to the root, reading Folder and Parent, so the records must
  // still be alive during this call.
  auto below = [&](const TcatItem* f) {
    for (const TcatNode* n = f->Folder; n != nullptr; n = n->Parent) {
      if (goneFolders.count(n) != 0) {
        return true;
      }
    }
    return false;
  };
  const size_t before = m_rows.size();
  std::erase_if(m_rows, [&](const TcatItem* f) { return gone.count(f) != 0 || below(f); });
  if (m_rows.size() != before) {
    Changed(false);
  }
}

void TPlaylistBook::Forget() {
  // No WriteBack() here: the rows are dropped unsaved.
  m_shown = -1;
  m_rows.clear();
  if (OnListsChanged) {
    OnListsChanged();
  }
  if (OnRowsChanged) {
    OnRowsChanged();
  }
}

}  // namespace tb

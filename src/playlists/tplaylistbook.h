#pragma once
// The catalog's playlists as the Playlists tab edits them. One playlist is shown at a time;
// while shown, its entries live in the book's rows (the Playlists File List mirrors them)
// and are written back into the catalog playlist before another one is shown, before a
// playlist file is read and before the playlists are saved. Every change of entries, order,
// names or the set of playlists sets the catalog's PlaylistsModified.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "playlists/tplaylistfile.h"

namespace tb {

class TCatalog;
class TcatItem;
class TcatNode;
struct TPlaylist;

// One row of a selection: a file, or a folder standing for every file below it.
struct TSelectedRow {
  TcatItem* File = nullptr;
  TcatNode* Folder = nullptr;
};

// The files of rows in row order; a folder row gives its own files, then its sub-folders'.
std::vector<TcatItem*> ExpandRows(std::span<const TSelectedRow> rows);

// `base` when no playlist has that name, else `base` + " " + the first free number from 2.
std::string FreePlaylistName(const TCatalog& catalog, std::string_view base);

// Moves the rows at `positions` (any order, duplicates ignored) so that they stand, in their
// old order, before the row that was at `before` (past the end: at the end). Returns the
// new position of the first moved row.
size_t MoveRowsBefore(std::vector<TcatItem*>& rows, std::vector<size_t> positions, size_t before);
// Removes the rows at `positions`; returns how many went.
size_t RemoveRowsAt(std::vector<TcatItem*>& rows, std::vector<size_t> positions);

// Playlist totals of the shown rows.
struct TPlaylistTotals {
  uint32_t Files = 0;
  uint64_t Size = 0;
  uint32_t Duration = 0;  // seconds
};

class TPlaylistBook {
 public:
  explicit TPlaylistBook(TCatalog& catalog) : m_catalog(catalog) {}

  TCatalog& Catalog() const { return m_catalog; }
  size_t Count() const;
  TPlaylist* At(int index) const;
  int IndexOf(const TPlaylist* list) const;
  // -1: none shown.
  int Shown() const { return m_shown; }
  TPlaylist* ShownList() const { return At(m_shown); }
  const std::vector<TcatItem*>& Rows() const { return m_rows; }
  TPlaylistTotals Totals() const;

  // Called after every change of the rows or of the set of playlists (the views refresh).
  std::function<void()> OnRowsChanged;
  std::function<void()> OnListsChanged;

  // The shown rows into the catalog playlist.
  void WriteBack();
  // Writes back the shown playlist and shows `index` (-1: none).
  void Show(int index);
  // The playlists were replaced (catalog loaded or cleared): shows `shown`, else the first.
  void Reset(int shown);
  // A new playlist named FreePlaylistName(base) at the end, shown. Returns its position.
  int New(std::string_view base);
  // False (nothing changes) for an empty name.
  bool Rename(int index, std::string_view name);
  // Deletes without writing back; shows the next playlist, else the previous, else none.
  void Delete(int index);

  // Adds files to the shown playlist, making "New Playlist" (`newName`) first when there
  // is no playlist at all. `at` past the end appends.
  void Add(std::span<TcatItem* const> files, std::string_view newName, size_t at = SIZE_MAX);
  // Appends files to playlist `target` (as rows when it is the shown one).
  void AppendTo(int target, std::span<TcatItem* const> files);
  // Rows of the shown playlist onto another playlist: appended there, and taken out of the
  // shown one unless copying. Refused (false) onto the shown playlist itself.
  bool SendRows(int target, std::vector<size_t> positions, bool copy);
  // A drag within the list.
  void MoveRows(std::vector<size_t> positions, size_t before);
  void RemoveRows(std::vector<size_t> positions);
  // The rows in a new order (a header sort); `order` must hold the same files.
  void SetOrder(std::vector<TcatItem*> order);

  // Reads a playlist file: into `target` at `insertAt` (the shown one: as rows), or, with
  // no target, into a new playlist named after the file, placed after the shown one and
  // shown. Returns the result of the read.
  TPlaylistLoadResult LoadFile(std::string_view path, int target = -1, size_t insertAt = SIZE_MAX);

  // The catalog replaced rows' records (a rescan): nullptr removes the row.
  void ReplaceRows(std::span<const std::pair<TcatItem*, TcatItem*>> changes);
  // Records about to be freed leave the rows (the other playlists are the catalog's job).
  void ForgetFiles(std::span<TcatNode* const> folders, std::span<TcatItem* const> files);
  // Catalog cleared: nothing shown, no rows.
  void Forget();

 private:
  void Changed(bool lists);
  TCatalog& m_catalog;
  int m_shown = -1;
  std::vector<TcatItem*> m_rows;
};

}  // namespace tb

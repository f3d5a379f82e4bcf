#pragma once
// What a printed report is made of: the files of a print range, their groups (by artist,
// album, ... or folder) with entries sorted like the active list or reduced to one per
// album, and the values of the "Group" and "GroupItems" fields and report variables.

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browse/viewtexts.h"

namespace tb {
class TCatalog;
class TSubCatalog;
class TcatNode;
class TcatItem;
}  // namespace tb

namespace tb::reports {

// Print range: 1 selected rows, 2 whole file list, 3 one volume, 4 whole catalog.
enum TPrintRange : int {
  kRangeSelected = 1,
  kRangeFileList = 2,
  kRangeVolume = 3,
  kRangeCatalog = 4
};

enum TGroupMode : int {
  kGroupNone,
  kGroupArtists,
  kGroupAlbums,
  kGroupYears,
  kGroupGenres,
  kGroupVolumes,
  kGroupFolders,
  kGroupModeCount
};

// "none", "artists", ... "folders" -> mode; -1 for any other word.
int GroupModeByName(std::string_view name);

// The File List's columns by number, for the sort of the entries.
enum TListColumn : int {
  kListName,
  kListVolume,
  kListLocation,
  kListTime,
  kListCategory,
  kListTitle,
  kListArtist,
  kListAlbum,
  kListYear,
  kListGenre,
  kListComment,
  kListTrack,
  kListBitrate,
  kListSize,
  kListUserField,
  kListDateModified,
  kListIndex,
  kListColumnCount
};

// Every file of a folder: its sub-folders' files (depth-first, in order) before its own.
void CollectFolderFiles(const TcatNode* folder, std::vector<TcatItem*>& out);
// The files of one volume, or of every volume in catalog order.
std::vector<TcatItem*> VolumeFiles(const TSubCatalog& volume);
std::vector<TcatItem*> CatalogFiles(const TCatalog& catalog);

// The group key of a file (upper-cased, trimmed).
std::string GroupKey(const TcatItem& file, int mode);

// Orders two files by a File List column, ascending: <0, 0, >0.
int CompareForReport(const TcatItem& a, const TcatItem& b, int column);

struct TReportGroup {
  std::string Key;
  std::string Title;  // empty key: the upper-cased "Untitled"
  std::vector<TcatItem*> Entries;
  uint64_t Size = 0;
  uint64_t Duration = 0;
};

struct TReportGroups {
  std::vector<TReportGroup> Groups;  // in key order; a group may be left without entries
  uint64_t RangeFiles = 0;
  uint64_t RangeSize = 0;
  uint64_t RangeDuration = 0;
};

// Groups the files of the print range. Album mode keeps one file per album (ignoring case)
// and drops files without album; otherwise a group's files are sorted by sortColumn
// (-1: as collected). Stops early, returning what was built, when *stop becomes true.
TReportGroups BuildReportGroups(const std::vector<TcatItem*>& files, int mode, bool albumMode,
                                int sortColumn, const std::atomic<bool>* stop = nullptr);

// Display texts (sizes and times: browse/viewtexts.h).
std::string SizeMBText(uint64_t bytes);  // "5.12"

// The current state of a report run, for the values.
struct TReportContext {
  const TCatalog* Catalog = nullptr;
  const TReportGroups* Groups = nullptr;
  const TReportGroup* Group = nullptr;  // the group being printed
  const TcatItem* File = nullptr;       // the entry "GroupItems" stands on
  int GroupMode = 0;
  bool PrintHeader = true;
  bool PrintFooter = true;
  bool OnlyGroups = false;
};

// A "Group" field, a "GroupItems" field or a report variable, as text. *known is false for a
// name that is none of them.
std::string ReportValue(const TReportContext& context, std::string_view name, bool* known);

// True for the names that switch album mode on.
bool IsAlbumModeName(std::string_view name);

}  // namespace tb::reports

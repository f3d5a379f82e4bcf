#pragma once
// The edit-field routine: every change of a tag or catalog field of one row (a file or a
// folder of a File List) goes through EditField, whoever makes it (in-place editing, the
// "Editing value" dialog, the group tree, the batch operations, the renamer). It checks the
// text, changes the catalog, renames on disk where the column is a name and writes changed
// tags into the file when its volume is reachable (otherwise they wait with TagChanged).
// Questions and messages go through tb::Prompter(), disc prompts through vol::InsertDisk.

#include <optional>
#include <string>
#include <string_view>

#include "browse/tbrowserow.h"
#include "core/tcatalog.h"

namespace tb::tags {

using browse::TBrowseRow;

// The 17 columns of a File List.
enum TColumn : int {
  kColumnName = 0,
  kColumnVolume,
  kColumnLocation,
  kColumnTime,
  kColumnCategory,
  kColumnTitle,
  kColumnArtist,
  kColumnAlbum,
  kColumnYear,
  kColumnGenre,
  kColumnComment,
  kColumnTrack,
  kColumnBitrate,
  kColumnSize,
  kColumnUserField,
  kColumnDateModified,
  kColumnIndex,
  kColumnCount
};

// What the views do after an edit. All calls come on the main thread.
class ITagEditHost {
 public:
  virtual ~ITagEditHost() = default;
  // A category was added: the Search and Duplicates tabs rebuild their category lists.
  virtual void CategoriesChanged() {}
  // A folder got a new name: the folder tree re-sorts that level and repaints.
  virtual void FolderRenamed(TcatNode* folder) {}
  // A volume got a new name: the views repaint.
  virtual void VolumeRenamed(TSubCatalog* volume) {}
  // The row's texts changed: repaint it.
  virtual void RowChanged(const TBrowseRow& row) {}
};

// Decisions that hold for a whole run of writes ("skip all").
struct TWriteDecisions {
  bool SkipAllChangedOutside = false;
  bool WriteAllChangedOutside = false;
};

struct TEditContext {
  // Setting AllowNUIndex: an index number may be used by several files and folders.
  bool AllowNUIndex = false;
  ITagEditHost* Host = nullptr;
  // Category edits of folder rows: whether the category goes to everything below the folder.
  // Unset: asked for each folder; set: used without asking (a mass edit asks once and keeps
  // the answer here when AskDeepOnce is on).
  std::optional<bool> CategoryDeep;
  bool AskDeepOnce = false;
  // Tags are only changed in the catalog (TagChanged set), never written now.
  bool CatalogOnly = false;
  TWriteDecisions Writes;
};

enum class TEditResult {
  Unchanged,  // nothing to do (read-only cell, same value, empty name)
  Changed,    // the row was changed
  Refused,    // the text was refused or a rename failed; the user was told
};
inline bool Accepted(TEditResult r) {
  return r != TEditResult::Refused;
}

// Whether the cell can be edited at all (no prompts).
bool IsEditable(const TBrowseRow& row, int column);

// What has to be there before in-place editing of a cell starts: the disc of a name cell
// (insert-disk prompt) and the folder on disk ("Folder not exists on the disk. Update your
// catalog."). False: do not start editing.
bool BeginEdit(const TBrowseRow& row, int column);

// The edit-field routine: sets column of row to text.
TEditResult EditField(const TBrowseRow& row, int column, std::string_view text, TEditContext& ctx);

// Renaming a volume's root row in the folder tree: the catalog name only.
TEditResult RenameVolume(TSubCatalog& volume, std::string_view text, TEditContext& ctx);

// The text a row shows in an editable column (and in Name, without the extension); empty
// for other columns. Tag columns of files without HasTag and of folders are empty.
std::string ShownText(const TBrowseRow& row, int column);

// The category id named by text (ignoring case); a name not yet in the list is appended
// (Modified, host told); blank text gives 0.
uint32_t CategoryForName(TCatalog& catalog, std::string_view text, ITagEditHost* host);

// Writes the item's tags when its volume is reachable (not a CD-ROM), else leaves them with
// TagChanged. When the file on disk is no longer the one catalogued (size or last-write
// time differ from the record), asks first: write anyway, skip or skip all. A skip keeps
// TagChanged. True when written.
bool WriteItemChecked(TcatItem& item, TWriteDecisions& decisions);
// The same for a caller that knows the volume is reachable now (no availability test).
bool WriteItemCheckedReachable(TcatItem& item, TWriteDecisions& decisions);

// --- Name helpers --------------------------------------------------------------------

// The nine characters a typed name cannot hold: \ / : * ? " < > |
inline constexpr std::string_view kForbiddenNameChars = "\\/:*?\"<>|";
bool HasForbiddenNameChar(std::string_view name);
// Not empty and without forbidden characters.
bool IsValidFileName(std::string_view name);
// The extension with its dot ("" when the name has no dot).
std::string_view ExtensionOf(std::string_view fileName);
std::string_view NameWithoutExtension(std::string_view fileName);
// Leading and trailing blanks removed.
std::string_view TrimBlanks(std::string_view s);
// Trailing blanks removed.
std::string_view TrimTrailingBlanks(std::string_view s);

// Renames a file or folder on disk without ever replacing another one. A name that differs
// only in letter case from the old one is a rename of the same entry. Returns 0, or EEXIST
// when another entry of that name exists, or another errno.
int RenameNoReplace(const std::string& from, const std::string& to);

// Renames the file on disk (same folder) and, on success, in the catalog. No messages.
bool RenameFileOnDisk(TcatItem& file, const std::string& newName);
// Renames the folder on disk and, on success, in the catalog. No messages.
bool RenameFolderOnDisk(TcatNode& folder, const std::string& newName);

}  // namespace tb::tags

/*
 * Carries one edit of a file or folder row from typed text to catalog and disk. EditField rejects
 * cells that IsEditable does not allow, then hands the text to the routine for that column. Name
 * edits rename on disk first and touch the catalog only after that succeeds, so a failed rename
 * leaves both as they were. Tag edits go the other way: the catalog changes first, then
 * WriteItemChecked tries the file, and TagChanged marks what is still unwritten. The TEditContext
 * passed by the caller carries answers from one row to the next, so a mass edit has to use the
 * same one throughout.
 */
#include "tags/tagedit.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/fileinfo.h"
#include "platform/drives.h"
#include "platform/prompter.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "volumes/twaitclass.h"

namespace tb::tags {
namespace {

std::string CaptionError() {
  return MessageText(13);
}
std::string CaptionNotification() {
  return MessageText(10);
}
std::string CaptionConfirm() {
  return MessageText(11);
}

void MarkModified(TCatalog* catalog) {
  if (catalog != nullptr) {
    catalog->Modified = true;
  }
}

void TellRow(TEditContext& ctx, const TBrowseRow& row) {
  if (ctx.Host != nullptr) {
    ctx.Host->RowChanged(row);
  }
}

std::string ForbiddenMessage() {
  return MessageText(1409) + "\n" + std::string(kForbiddenNameChars);
}

bool IsDirectory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder's path on disk without the trailing separator.
std::string FolderPathOnDisk(const TcatNode& folder) {
  std::string path = folder.FullPath();
  // ParentPath cuts at the last slash, so a separator left at the end would make the folder its
  // own parent. The size test keeps a bare "/" from becoming empty.
  while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) {
    path.pop_back();
  }
  return path;
}

std::string ParentPath(const std::string& path) {
  // The slash stays on the result so that a new name can be appended directly: "/m/a.mp3" gives
  // "/m/". A path without a slash gives an empty string, which leaves the new name relative.
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The volume is there, or the user brought it (insert-disk prompt). A folder volume also
// needs its folder, which the drive alone does not promise.
bool EnsureDisc(TSubCatalog* volume) {
  if (volume == nullptr) {
    return false;
  }
  // The prompt comes up only when the volume is not available yet. Availability is tested again
  // afterwards because the prompt's own success is not taken as enough.
  return volume->IsAvailable() || (vol::InsertDisk(volume) && volume->IsAvailable());
}

// The folder name a user typed: blanks trimmed, trailing dots (and blanks left in front of
// them) removed.
std::string CleanFolderName(std::string_view text) {
  std::string_view s = TrimBlanks(text);
  // Dots and blanks are removed in one loop because they can alternate: "Live. ." becomes "Live".
  // A name of dots alone ends up empty, which EditFolderName treats as no change, so "." and ".."
  // never reach the rename.
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

TEditResult EditFileName(TcatItem& file, std::string_view text, TEditContext& ctx) {
  const std::string base(TrimBlanks(text));
  if (base.empty()) {
    return TEditResult::Unchanged;
  }
  if (HasForbiddenNameChar(base)) {
    Prompter().ShowMessage(CaptionError(), ForbiddenMessage(), TPromptIcon::Error);
    return TEditResult::Refused;
  }
  // The user edits the name without its extension, as ShownText shows it, so the old extension is
  // put back here: "tune" typed for "song.mp3" gives "tune.mp3". The comparison with the old name
  // must use this full form.
  const std::string newName = base + std::string(ExtensionOf(file.FileName()));
  if (newName == file.FileName()) {
    return TEditResult::Unchanged;
  }
  // The disc is asked for only after the cheap checks, so that a bad or unchanged name never
  // causes an insert-disk prompt.
  if (!EnsureDisc(file.Volume())) {
    return TEditResult::Refused;
  }
  // The old path has to be read before SetFileName, while the item still carries the name that is
  // on disk.
  const std::string from = file.FullPath();
  const int err = RenameNoReplace(from, ParentPath(from) + newName);
  if (err == EEXIST) {
    Prompter().ShowMessage(CaptionError(), MessageText(1401), TPromptIcon::Error);
    return TEditResult::Refused;
  }
  if (err != 0) {
    Prompter().ShowMessage(CaptionError(), MessageText(1402), TPromptIcon::Error);
    return TEditResult::Refused;
  }
  file.SetFileName(newName);
  MarkModified(file.Catalog());
  TellRow(ctx, TBrowseRow::OfFile(&file));
  return TEditResult::Changed;
}

TEditResult EditFolderName(TcatNode& folder, std::string_view text, TEditContext& ctx) {
  if (folder.Parent == nullptr) {
    return TEditResult::Unchanged;  // a volume's root: RenameVolume
  }
  const std::string name = CleanFolderName(text);
  if (name.empty()) {
    return TEditResult::Unchanged;
  }
  if (HasForbiddenNameChar(name)) {
    Prompter().ShowMessage(CaptionError(), ForbiddenMessage(), TPromptIcon::Error);
    return TEditResult::Refused;
  }
  if (name == folder.Name()) {
    return TEditResult::Unchanged;
  }
  if (!EnsureDisc(folder.Volume)) {
    return TEditResult::Refused;
  }
  const std::string from = FolderPathOnDisk(folder);
  // BeginEdit makes the same test, but EditField can be called without it, and the folder may have
  // gone since editing began.
  if (!IsDirectory(from)) {
    Prompter().ShowMessage(CaptionNotification(), MessageText(1403), TPromptIcon::Information);
    return TEditResult::Refused;
  }
  const int err = RenameNoReplace(from, ParentPath(from) + name);
  if (err == EEXIST) {
    Prompter().ShowMessage(CaptionError(), MessageText(1401), TPromptIcon::Error);
    return TEditResult::Refused;
  }
  if (err != 0) {
    Prompter().ShowMessage(CaptionError(), MessageText(1404), TPromptIcon::Error);
    return TEditResult::Refused;
  }
  folder.SetNameText(name);
  MarkModified(folder.Catalog());
  // The host is told after the catalog has the new name, so a view that sorts or repaints in this
  // call reads the new one.
  if (ctx.Host != nullptr) {
    ctx.Host->FolderRenamed(&folder);
  }
  TellRow(ctx, TBrowseRow::OfFolder(&folder));
  return TEditResult::Changed;
}

TEditResult EditCategory(const TBrowseRow& row, std::string_view text, TEditContext& ctx) {
  TCatalog* catalog = row.File ? row.File->Catalog() : row.Folder->Catalog();
  if (catalog == nullptr) {
    return TEditResult::Unchanged;
  }
  // A name not in the list is added at this point, before the row is compared and before the
  // question about subfolders, so the list can grow whichever answer is given.
  const uint32_t id = CategoryForName(*catalog, text, ctx.Host);
  if (row.File != nullptr) {
    if (row.File->Category == id) {
      return TEditResult::Unchanged;
    }
    row.File->SetCategory(id);
    TellRow(ctx, row);
    return TEditResult::Changed;
  }
  // A folder is not compared with its present category, unlike a file: even with the same id, the
  // contents below may still have to receive it.
  bool deep = false;
  // An optional holding false is a given answer and suppresses the question; only an unset one
  // leads to the prompt.
  if (ctx.CategoryDeep) {
    deep = *ctx.CategoryDeep;
  } else {
    deep = Prompter().Ask(CaptionConfirm(), MessageText(1405), TPromptIcon::Question,
                          {TPromptAnswer::Yes, TPromptAnswer::No},
                          TPromptAnswer::No) == TPromptAnswer::Yes;
    // Keeping the answer in the context makes later folder rows of the same run take the branch
    // above without asking.
    if (ctx.AskDeepOnce) {
      ctx.CategoryDeep = deep;
    }
  }
  if (deep) {
    row.Folder->SetCategoryDeep(id);
  } else {
    row.Folder->SetCategory(id);
  }
  TellRow(ctx, row);
  return TEditResult::Changed;
}

TEditResult EditTagField(TcatItem& file, int column, std::string_view text, TEditContext& ctx) {
  // Only trailing blanks go; leading ones are kept as part of the value.
  const std::string_view t = TrimTrailingBlanks(text);
  const bool hadTag = file.HasTag;
  bool changed = false;
  // The setter is passed as a member pointer so that the text columns share one rule: store only
  // when the trimmed text differs, and remember that something changed.
  const auto setText = [&](std::string_view old, auto setter) {
    if (old != t) {
      (file.*setter)(t);
      changed = true;
    }
  };
  switch (column) {
    case kColumnTitle:
      setText(file.Title(), &TcatItem::SetTitle);
      break;
    case kColumnArtist:
      setText(file.Artist(), &TcatItem::SetArtist);
      break;
    case kColumnAlbum:
      setText(file.Album(), &TcatItem::SetAlbum);
      break;
    case kColumnYear:
      setText(file.Year(), &TcatItem::SetYear);
      break;
    case kColumnComment:
      setText(file.Comment(), &TcatItem::SetComment);
      break;
    case kColumnGenre: {
      // The setter interprets the text, so the typed string cannot be compared with the stored
      // value. The stored index and text are saved first and compared after the call. The track
      // column works the same way with its number.
      const uint8_t oldIndex = file.GenreIndex;
      const std::string oldText(file.GenreText());
      file.SetGenreName(t);
      changed = file.GenreIndex != oldIndex || file.GenreText() != oldText;
      break;
    }
    case kColumnTrack: {
      const uint16_t oldTrack = file.Track;
      file.SetTrackText(t);
      changed = file.Track != oldTrack;
      break;
    }
    default:
      return TEditResult::Unchanged;
  }
  file.UpdateHasTag();
  // A text that equals the stored one can still change the row, because UpdateHasTag may turn the
  // tag flag on or off. Both must be unchanged before the edit counts as nothing.
  if (!changed && file.HasTag == hadTag) {
    return TEditResult::Unchanged;
  }
  MarkModified(file.Catalog());
  if (ctx.CatalogOnly) {
    file.TagChanged = true;
  } else {
    // The result is not used: the catalog has changed either way, and a write that did not happen
    // is recorded in TagChanged.
    WriteItemChecked(file, ctx.Writes);
  }
  TellRow(ctx, TBrowseRow::OfFile(&file));
  return TEditResult::Changed;
}

bool ParseIndex(std::string_view text, uint32_t* value) {
  text = TrimBlanks(text);
  uint32_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  // The whole trimmed text must be a number. "12a" stops early, "-5" is not accepted for an
  // unsigned type, and a value above 4294967295 gives a range error; each returns false and leaves
  // the output alone.
  if (text.empty() || ec != std::errc() || end != text.data() + text.size()) {
    return false;
  }
  *value = v;
  return true;
}

TEditResult EditIndex(const TBrowseRow& row, std::string_view text, TEditContext& ctx) {
  TCatalog* catalog = row.File ? row.File->Catalog() : row.Folder->Catalog();
  // A reference into the row's own record, so the assignment further down changes the file or the
  // folder without a second branch.
  uint32_t& index = row.File ? row.File->Index : row.Folder->Index;
  uint32_t n = 0;
  if (!ParseIndex(text, &n)) {
    // Text that is not a number clears the index, as blank text does; 0 stands for no index and is
    // shown as an empty cell.
    n = 0;
  }
  if (n > 0 && row.File != nullptr && !ctx.AllowNUIndex && catalog != nullptr) {
    const auto [item, folder] = catalog->FindByIndex(n);
    // Finding the edited file itself is no conflict, so retyping its own number passes and ends as
    // Unchanged below.
    if ((item != nullptr && item != row.File) || folder != nullptr) {
      Prompter().ShowMessage(CaptionError(), MessageText(1406), TPromptIcon::Error);
      return TEditResult::Refused;
    }
  }
  if (index == n) {
    return TEditResult::Unchanged;
  }
  index = n;
  if (catalog != nullptr) {
    // Numbers handed out later must not meet this one again.
    if (n != 0 && n >= catalog->NextIndex && n != UINT32_MAX) {
      catalog->NextIndex = n + 1;
    }
    catalog->Modified = true;
  }
  TellRow(ctx, row);
  return TEditResult::Changed;
}

bool FileChangedOutside(const TcatItem& item, const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    return false;  // the writer finds out and fails
  }
  // Compares size and last-write time with the catalog record; the contents are not read.
  return !audio::FileMatchesRecord(item, static_cast<uint64_t>(st.st_size), st.st_mtim);
}

}  // namespace

// --- Names -------------------------------------------------------------------------------

bool HasForbiddenNameChar(std::string_view name) {
  return name.find_first_of(kForbiddenNameChars) != std::string_view::npos;
}

bool IsValidFileName(std::string_view name) {
  return !name.empty() && !HasForbiddenNameChar(name) && name != "." && name != "..";
}

std::string_view ExtensionOf(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  // The dot belongs to the extension and the last one counts: "a.b.mp3" gives ".mp3".
  // NameWithoutExtension cuts at the same dot, so the two parts always join to the full name. Both
  // return views into the argument, which must outlive them.
  return dot == std::string_view::npos ? std::string_view() : fileName.substr(dot);
}

std::string_view NameWithoutExtension(std::string_view fileName) {
  const size_t dot = fileName.rfind('.');
  return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

std::string_view TrimBlanks(std::string_view s) {
  while (!s.empty() && s.front() == ' ') {
    s.remove_prefix(1);
  }
  return TrimTrailingBlanks(s);
}

std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') {
    s.remove_suffix(1);
  }
  return s;
}

int RenameNoReplace(const std::string& from, const std::string& to) {
  // The kernel tests for the target and renames in one step, so another program cannot create the
  // new name in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
    return 0;
  }
  // Saved at once, since the lstat calls below may overwrite errno.
  int err = errno;
  if (err == EEXIST) {
    // A file system that ignores letter case sees the old entry under the new name: a
    // change of case only, which replaces nothing.
    struct stat a {};
    struct stat b {};
    // Equal device and inode numbers mean both names lead to the same entry, as when "song.mp3"
    // becomes "Song.mp3" on such a file system. A plain rename can then be used. lstat looks at a
    // symbolic link itself, not at its target.
    if (::lstat(from.c_str(), &a) == 0 && ::lstat(to.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
        a.st_ino == b.st_ino) {
      return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
    }
    return EEXIST;
  }
  // EINVAL comes from a file system that does not support the flag, ENOSYS from a kernel without
  // the call. Other errors are real failures and are passed on unchanged.
  if (err == EINVAL || err == ENOSYS) {
    // No RENAME_NOREPLACE here: a hard link never replaces, then the old name goes.
    struct stat st {};
    // Only regular files take the hard-link way, because directories cannot be hard-linked. If the
    // new name is taken, link fails with EEXIST, which callers already understand.
    if (::lstat(from.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      if (::link(from.c_str(), to.c_str()) != 0) {
        return errno;
      }
      return ::unlink(from.c_str()) == 0 ? 0 : errno;
    }
    if (::lstat(to.c_str(), &st) == 0) {
      return EEXIST;
    }
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
  }
  return err;
}

// Takes the full new name with its extension, unlike EditFileName, and neither checks characters
// nor asks for the disc. The caller has to do that and to repaint the row.
bool RenameFileOnDisk(TcatItem& file, const std::string& newName) {
  const std::string from = file.FullPath();
  if (RenameNoReplace(from, ParentPath(from) + newName) != 0) {
    return false;
  }
  file.SetFileName(newName);
  MarkModified(file.Catalog());
  return true;
}

bool RenameFolderOnDisk(TcatNode& folder, const std::string& newName) {
  // A root folder stands for its volume, whose name is changed through RenameVolume and has no
  // folder entry to rename.
  if (folder.Parent == nullptr) {
    return false;
  }
  const std::string from = FolderPathOnDisk(folder);
  if (RenameNoReplace(from, ParentPath(from) + newName) != 0) {
    return false;
  }
  folder.SetNameText(newName);
  MarkModified(folder.Catalog());
  return true;
}

// --- Cells ---------------------------------------------------------------------------------

std::string ShownText(const TBrowseRow& row, int column) {
  if (row.File != nullptr) {
    const TcatItem& f = *row.File;
    const bool tag = f.HasTag;
    switch (column) {
      case kColumnName:
        return std::string(NameWithoutExtension(f.FileName()));
      case kColumnCategory: {
        const TCatalog* c = f.Catalog();
        // The category id is a position in the catalog's list. An id beyond its end, such as 7
        // with five categories, shows as blank instead of reading past the list.
        return c && f.Category < c->Categories.size() ? c->Categories[f.Category] : std::string();
      }
      case kColumnTitle:
        return tag ? std::string(f.Title()) : std::string();
      case kColumnArtist:
        return tag ? std::string(f.Artist()) : std::string();
      case kColumnAlbum:
        return tag ? std::string(f.Album()) : std::string();
      case kColumnYear:
        return tag ? std::string(f.Year()) : std::string();
      case kColumnGenre:
        return tag ? f.GenreName() : std::string();
      case kColumnComment:
        return tag ? std::string(f.Comment()) : std::string();
      case kColumnTrack:
        return tag ? f.TrackText() : std::string();
      case kColumnUserField:
        return std::string(f.UserField());
      case kColumnIndex:
        return f.Index ? std::to_string(f.Index) : std::string();
      default:
        return {};
    }
  }
  if (row.Folder != nullptr) {
    const TcatNode& n = *row.Folder;
    switch (column) {
      case kColumnName:
        return std::string(n.Name());
      case kColumnCategory: {
        const TCatalog* c = n.Catalog();
        return c && n.Category < c->Categories.size() ? c->Categories[n.Category] : std::string();
      }
      case kColumnUserField:
        return std::string(n.UserField());
      case kColumnIndex:
        return n.Index ? std::to_string(n.Index) : std::string();
      default:
        return {};
    }
  }
  return {};
}

bool IsEditable(const TBrowseRow& row, int column) {
  if (row.File != nullptr) {
    return column == kColumnName || column == kColumnCategory ||
           (column >= kColumnTitle && column <= kColumnTrack) || column == kColumnUserField ||
           column == kColumnIndex;
  }
  if (row.Folder != nullptr) {
    return (column == kColumnName && row.Folder->Parent != nullptr) || column == kColumnCategory ||
           column == kColumnUserField || column == kColumnIndex;
  }
  return false;
}

bool BeginEdit(const TBrowseRow& row, int column) {
  if (!IsEditable(row, column)) {
    return false;
  }
  // Other columns can be edited with the disc away, because their values live in the catalog and
  // tags can wait for a later write.
  if (column != kColumnName) {
    return true;
  }
  if (row.File != nullptr) {
    return EnsureDisc(row.File->Volume());
  }
  if (!EnsureDisc(row.Folder->Volume)) {
    return false;
  }
  if (!IsDirectory(FolderPathOnDisk(*row.Folder))) {
    Prompter().ShowMessage(CaptionNotification(), MessageText(1403), TPromptIcon::Information);
    return false;
  }
  return true;
}

uint32_t CategoryForName(TCatalog& catalog, std::string_view text, ITagEditHost* host) {
  const std::string_view name = TrimBlanks(text);
  if (name.empty()) {
    return 0;
  }
  // The id returned is the index in the list, so rows depend on the order staying fixed. New names
  // go to the end for that reason: with three categories, a fourth gets id 3 and the old ids keep
  // their meaning.
  for (size_t i = 0; i < catalog.Categories.size(); ++i) {
    if (text::EqualsIgnoreCase(catalog.Categories[i], name)) {
      return static_cast<uint32_t>(i);
    }
  }
  catalog.Categories.emplace_back(name);
  catalog.Modified = true;
  if (host != nullptr) {
    host->CategoriesChanged();
  }
  return static_cast<uint32_t>(catalog.Categories.size() - 1);
}

TEditResult EditField(const TBrowseRow& row, int column, std::string_view text, TEditContext& ctx) {
  // This test also guards the pointers: a row with neither file nor folder stops here, so below a
  // null File means that Folder is set.
  if (!IsEditable(row, column)) {
    return TEditResult::Unchanged;
  }
  switch (column) {
    case kColumnName:
      return row.File ? EditFileName(*row.File, text, ctx) : EditFolderName(*row.Folder, text, ctx);
    case kColumnCategory:
      return EditCategory(row, text, ctx);
    case kColumnUserField: {
      if (row.File != nullptr) {
        // For a file trailing blanks are cut before comparing and storing; a folder's text is
        // compared and stored exactly as given.
        const std::string_view t = TrimTrailingBlanks(text);
        if (t == row.File->UserField()) {
          return TEditResult::Unchanged;
        }
        row.File->SetUserField(t);
      } else {
        if (text == row.Folder->UserField()) {
          return TEditResult::Unchanged;
        }
        row.Folder->SetUserField(text);
      }
      TellRow(ctx, row);
      return TEditResult::Changed;
    }
    case kColumnIndex:
      return EditIndex(row, text, ctx);
    default:
      return row.File ? EditTagField(*row.File, column, text, ctx) : TEditResult::Unchanged;
  }
}

TEditResult RenameVolume(TSubCatalog& volume, std::string_view text, TEditContext& ctx) {
  const std::string_view name = TrimBlanks(text);
  if (name.empty()) {
    Prompter().ShowMessage(CaptionError(), MessageText(1407), TPromptIcon::Error);
    return TEditResult::Refused;
  }
  const bool taken = volume.Catalog != nullptr && volume.Catalog->VolumeNameExists(name, &volume);
  // The volume's present name is refused with the same message as one used by another volume,
  // instead of counting as Unchanged.
  if (taken || name == volume.Name) {
    Prompter().ShowMessage(CaptionError(), MessageText(1408), TPromptIcon::Error);
    return TEditResult::Refused;
  }
  volume.SetName(name);
  if (ctx.Host != nullptr) {
    ctx.Host->VolumeRenamed(&volume);
  }
  return TEditResult::Changed;
}

// --- Writing -------------------------------------------------------------------------------

bool WriteItemCheckedReachable(TcatItem& item, TWriteDecisions& decisions) {
  TSubCatalog* volume = item.Volume();
  ITagWriter* writer = TagWriter();
  // Nothing can be written here, so the tags stay pending in the catalog and no question is asked.
  if (volume == nullptr || volume->DriveType == kDriveCdRom || writer == nullptr) {
    item.TagChanged = true;
    return false;
  }
  if (!decisions.WriteAllChangedOutside) {
    // The writer tests the file on the descriptor it writes through, when it can.
    using TChecked = ITagWriter::TChecked;
    TChecked checked = writer->WriteItemTagsIfUnchanged(item);
    // The writer could not test the file itself, so the test is made by path first, and the tags
    // are written only if size and time still match.
    if (checked == TChecked::Unchecked) {
      checked = FileChangedOutside(item, item.FullPath()) ? TChecked::Changed
                : writer->WriteItemTags(item)             ? TChecked::Written
                                                          : TChecked::Failed;
    }
    // Written and Failed are final. Only a file changed outside goes on to the stored decision or
    // the question.
    if (checked != TChecked::Changed) {
      item.TagChanged = checked != TChecked::Written;
      return !item.TagChanged;
    }
    // An earlier "no to all" in this run answers for this file too, which is why the decisions
    // object is shared between calls.
    if (decisions.SkipAllChangedOutside) {
      item.TagChanged = true;
      return false;
    }
    std::string text = MessageText(1413);
    const size_t at = text.find("%s");
    if (at != std::string::npos) {
      text.replace(at, 2, item.FullPath());
    }
    const TPromptAnswer a = Prompter().Ask(
        CaptionConfirm(), text, TPromptIcon::Warning,
        {TPromptAnswer::Yes, TPromptAnswer::No, TPromptAnswer::NoToAll}, TPromptAnswer::No);
    if (a == TPromptAnswer::NoToAll) {
      decisions.SkipAllChangedOutside = true;
    }
    if (a == TPromptAnswer::YesToAll) {
      decisions.WriteAllChangedOutside = true;
    }
    // Any answer other than consent, including a plain No, leaves the file untouched and the tags
    // pending.
    if (a != TPromptAnswer::Yes && a != TPromptAnswer::YesToAll) {
      item.TagChanged = true;
      return false;
    }
  }
  // Reached when the user agreed or the run already allows it, so this write makes no comparison
  // with the record.
  const bool written = writer->WriteItemTags(item);
  item.TagChanged = !written;
  return written;
}

bool WriteItemChecked(TcatItem& item, TWriteDecisions& decisions) {
  TSubCatalog* volume = item.Volume();
  // The drive type is tested before availability, so a CD-ROM volume is never probed for a write
  // that cannot happen.
  if (volume == nullptr || volume->DriveType == kDriveCdRom || !volume->IsAvailable()) {
    item.TagChanged = true;
    return false;
  }
  return WriteItemCheckedReachable(item, decisions);
}

}  // namespace tb::tags

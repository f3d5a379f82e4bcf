/*
 * Holds the catalog's whole-tree operations: orderings for records, adding and deleting volumes,
 * folders and files, index numbers, categories, path lookup and playlists. Volumes and playlists
 * are owned through unique pointers, while playlists, like the rows an observer shows, refer to
 * file records by raw pointer. Deletions therefore follow one order: collect the subtree, tell the
 * observer, clear the playlists, then destroy. Path lookups try a hinted volume first and then
 * translate the path into the notation of the volume that VolumeForPath picks. Changes to records
 * and playlists are tracked by two separate flags, Modified and PlaylistsModified.
 */
#include "core/tcatalog.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_set>

#include "core/catalogdetail.h"
#include "core/genres.h"
#include "platform/drives.h"
#include "platform/text.h"
#include "platform/textids.h"
#include "platform/texts.h"

namespace tb {

using namespace catalog_detail;

// ---------------------------------------------------------------------------------------
// Comparisons

namespace {

// Null for a file that has no folder, so two such files compare equal by volume.
const TSubCatalog* VolumeOf(const TcatItem* i) {
  return i->Folder ? i->Folder->Volume : nullptr;
}

std::string_view TextOf(const TcatItem* i, TItemSortField f) {
  switch (f) {
    case TItemSortField::Title:
      return i->Title();
    case TItemSortField::Artist:
      return i->Artist();
    case TItemSortField::Album:
      return i->Album();
    case TItemSortField::Year:
      return i->Year();
    case TItemSortField::FileName:
      return i->FileName();
  }
  // Reached only for a value outside the enumerators; the texts then compare as equal.
  return {};
}

}  // namespace

// Orders by address, which is enough to bring the files of one volume together but follows neither
// name nor position, and may differ from run to run.
int CompareByVolume(const TcatItem* a, const TcatItem* b) {
  return ComparePointers(VolumeOf(a), VolumeOf(b));
}
// Compared rather than subtracted, so that a large difference cannot overflow the int result.
int CompareBySize(const TcatItem* a, const TcatItem* b) {
  return CompareNumbers(a->Size, b->Size);
}
int CompareByBitrate(const TcatItem* a, const TcatItem* b) {
  return CompareNumbers(a->Bitrate, b->Bitrate);
}
int CompareByDateModified(const TcatItem* a, const TcatItem* b) {
  return CompareNumbers(a->DateModified, b->DateModified);
}
int CompareByText(const TcatItem* a, const TcatItem* b, TItemSortField field, bool ignoreCase) {
  return Sign(text::Compare(TextOf(a, field), TextOf(b, field), ignoreCase));
}

// A folder below another sorts first. Otherwise the order is that of a walk that visits
// children before their parent, with siblings in identity order: unlike comparing
// unrelated folders by identity alone, this is a strict weak ordering that sorting needs.
int CompareFoldersDescendantsFirst(const TcatNode* a, const TcatNode* b) {
  if (a == b) {
    return 0;
  }
  if (a->Volume != b->Volume) {
    return ComparePointers(a->Volume, b->Volume);
  }
  // Number of parents above the folder: 0 for a volume's root folder.
  auto depth = [](const TcatNode* f) {
    size_t d = 0;
    for (; f->Parent != nullptr; f = f->Parent) {
      ++d;
    }
    return d;
  };
  size_t da = depth(a), db = depth(b);
  const TcatNode* x = a;
  const TcatNode* y = b;
  // Raises the deeper side until both stand at the same level. With a at depth 3 and b at depth 1,
  // x climbs two parents and y stays.
  for (; da > db; --da) {
    x = x->Parent;
  }
  for (; db > da; --db) {
    y = y->Parent;
  }
  // If the two met, one of the folders did not have to climb and is the ancestor. When that is a,
  // the result is 1 and b sorts first.
  if (x == y) {
    return a == x ? 1 : -1;  // one is an ancestor of the other: the lower one first
  }
  // Climbs in step until x and y are siblings. Comparing these, not a and b themselves, keeps
  // whole subtrees together, which ReduceNestedFolders relies on.
  while (x->Parent != y->Parent) {
    x = x->Parent;
    y = y->Parent;
  }
  return ComparePointers(x, y);
}

// Drops every entry that lies below a later one (after the sort above, the folders below
// a folder come right before it).
void ReduceNestedFolders(std::vector<TcatNode*>& folders) {
  std::vector<TcatNode*> out;
  out.reserve(folders.size());
  for (TcatNode* f : folders) {
    // The input must be sorted by CompareFoldersDescendantsFirst, since only the end of out is
    // examined. For A/B, A/C, A the first two are kept until A arrives, which pops both and leaves
    // A alone. A repeat of the same folder pops nothing, so duplicates stay.
    while (!out.empty() && out.back() != f && IsInSubtree(out.back(), f)) {
      out.pop_back();
    }
    out.push_back(f);
  }
  folders.swap(out);
}

// ---------------------------------------------------------------------------------------
// TCatalog

TCatalog::TCatalog() {
  Categories.push_back(StringText(textid::kNoCategory));
  FileName = UntitledName();
}

// Playlists go first because they point at file records that the volumes hold.
TCatalog::~TCatalog() {
  Playlists.clear();
  Volumes.clear();
}

std::string TCatalog::UntitledName() {
  return DialogText(1058);
}

// Back to an empty, untitled and unmodified catalog. The observer is told before anything is
// destroyed, so it can let go of its rows while the records still exist. Category 0, the "no
// category" entry, remains as the only one, and numbering restarts at 1 because index 0 means
// unnumbered.
void TCatalog::Clear() {
  if (Observer != nullptr) {
    Observer->CatalogCleared();
  }
  Categories.assign(1, StringText(textid::kNoCategory));
  Playlists.clear();
  Volumes.clear();
  Title.clear();
  Description.clear();
  FileName = UntitledName();
  Version = 7;
  CategoryBase = 0;
  NextIndex = 1;
  if (IndexAutoFill && Observer != nullptr) {
    Observer->IndexAutoFillChanged(false);
  }
  IndexAutoFill = false;
  Modified = false;
  PlaylistsModified = false;
  PartlyRead = false;
}

// Takes ownership and returns the plain pointer, or null for an empty argument. The observer is
// called last, when the volume already knows its catalog and stands in the list.
TSubCatalog* TCatalog::AddVolume(std::unique_ptr<TSubCatalog> volume) {
  if (!volume) {
    return nullptr;
  }
  volume->Catalog = this;
  Volumes.push_back(std::move(volume));
  Modified = true;
  TSubCatalog* v = Volumes.back().get();
  if (Observer != nullptr) {
    Observer->VolumeAdded(v);
  }
  return v;
}

// The volume is looked up by identity; one that is not in this catalog, or null, is ignored.
void TCatalog::DeleteVolume(TSubCatalog* volume) {
  auto it = std::find_if(Volumes.begin(), Volumes.end(),
                         [&](const auto& v) { return v.get() == volume; });
  if (it == Volumes.end()) {
    return;
  }
  std::vector<TcatNode*> folders;
  std::vector<TcatItem*> files;
  // The lists must be made while the tree is whole: both the observer and the playlists need the
  // record pointers before erase destroys the volume.
  CollectTree(volume->RootFolder, folders, files);
  if (Observer != nullptr) {
    Observer->RemoveRows(folders, files);
  }
  RemoveFromPlaylists(files);
  Volumes.erase(it);
  Modified = true;
}

void TCatalog::DeleteFolder(TcatNode* folder) {
  // A folder without a parent is a volume's root, which goes only with its volume through
  // DeleteVolume.
  if (folder == nullptr || folder->Parent == nullptr) {
    return;
  }
  std::vector<TcatNode*> folders;
  std::vector<TcatItem*> files;
  CollectTree(folder, folders, files);
  if (Observer != nullptr) {
    Observer->RemoveRows(folders, files);
  }
  RemoveFromPlaylists(files);
  delete folder;
  Modified = true;
}

void TCatalog::DeleteFile(TcatItem* file) {
  if (file == nullptr) {
    return;
  }
  TcatItem* one[] = {file};
  if (Observer != nullptr) {
    Observer->RemoveRows({}, one);
  }
  RemoveFromPlaylists(one);
  delete file;
  Modified = true;
}

// Collects the files in a hash set so that each playlist needs a single pass, however many files
// go. A file listed several times loses all its entries. PlaylistsModified is set only if some
// list really became shorter.
void TCatalog::RemoveFromPlaylists(std::span<TcatItem* const> files) {
  if (files.empty() || Playlists.empty()) {
    return;
  }
  std::unordered_set<const TcatItem*> gone(files.begin(), files.end());
  for (auto& list : Playlists) {
    auto& items = list->Items;
    size_t before = items.size();
    items.erase(std::remove_if(items.begin(), items.end(),
                               [&](const TcatItem* i) { return gone.count(i) != 0; }),
                items.end());
    if (items.size() != before) {
      PlaylistsModified = true;
    }
  }
}

// Exact comparison, case included. Passing the volume being renamed as ignore lets it keep its own
// name; null checks them all.
bool TCatalog::VolumeNameExists(std::string_view name, const TSubCatalog* ignore) const {
  for (const auto& v : Volumes) {
    if (v.get() != ignore && v->Name == name) {
      return true;
    }
  }
  return false;
}

uint32_t TCatalog::CountByDriveType(uint32_t driveType) const {
  uint32_t n = 0;
  for (const auto& v : Volumes) {
    n += v->DriveType == driveType ? 1 : 0;
  }
  return n;
}

uint32_t TCatalog::TotalDuration() const {
  uint32_t n = 0;
  for (const auto& v : Volumes) {
    n += v->TotalDuration();
  }
  return n;
}

uint64_t TCatalog::TotalSize() const {
  uint64_t n = 0;
  for (const auto& v : Volumes) {
    n += v->TotalSize();
  }
  return n;
}

uint32_t TCatalog::FolderCount() const {
  uint32_t n = 0;
  for (const auto& v : Volumes) {
    n += v->FolderCount();
  }
  return n;
}

uint32_t TCatalog::FileCount() const {
  uint32_t n = 0;
  for (const auto& v : Volumes) {
    n += v->FileCount();
  }
  return n;
}

// The text is cut before it is compared, so an overlong title that shortens to the stored one does
// not mark the catalog modified.
void TCatalog::SetTitle(std::string_view textIn) {
  std::string text = Cut(textIn);
  if (text != Title) {
    Title = text;
    Modified = true;
  }
}

void TCatalog::SetDescription(std::string_view textIn) {
  std::string text = Cut(textIn);
  if (text != Description) {
    Description = text;
    Modified = true;
  }
}

void TCatalog::SetIndexAutoFill(bool on) {
  if (on == IndexAutoFill) {
    return;
  }
  IndexAutoFill = on;
  Modified = true;
  if (Observer != nullptr) {
    Observer->IndexAutoFillChanged(on);
  }
}

// Updates the records of every volume; the Categories list itself is not touched here.
void TCatalog::DeleteCategory(uint32_t id) {
  for (const auto& v : Volumes) {
    v->RootFolder->CategoryDeleted(id);
  }
  Modified = true;
}

void TCatalog::ReplaceCategory(uint32_t oldId, uint32_t newId) {
  for (const auto& v : Volumes) {
    v->RootFolder->ReplaceCategory(oldId, newId);
  }
}

// Entries from CategoryBase onwards are new; those before it are the older ones, and a base of 0
// means there is nothing to merge. A new category whose name exactly equals an older one is folded
// into it. With a base of 3 and the list none, Rock, Jazz, Rock, Folk, records of id 3 move to id
// 1, entry 3 is erased and Folk becomes 3.
void TCatalog::MergeNewCategories() {
  if (CategoryBase == 0) {
    return;
  }
  size_t pos = CategoryBase;
  while (pos < Categories.size()) {
    size_t older = 0;
    // Starts at 1 because entry 0 is "no category"; this also leaves 0 free to mean that nothing
    // was found.
    for (size_t j = 1; j < CategoryBase && j < Categories.size(); ++j) {
      if (Categories[j] == Categories[pos]) {
        older = j;
        break;
      }
    }
    if (older == 0) {
      ++pos;
      continue;
    }
    // Records leave id pos before that id is reported as deleted, so they end up in the older
    // category. After the erase pos stays put, since the next entry has moved into its place.
    ReplaceCategory(static_cast<uint32_t>(pos), static_cast<uint32_t>(older));
    for (const auto& v : Volumes) {
      v->RootFolder->CategoryDeleted(static_cast<uint32_t>(pos));
    }
    Categories.erase(Categories.begin() + static_cast<long>(pos));
  }
  if (Categories.size() > CategoryBase) {
    Modified = true;
  }
}

// The "no category" text is reserved in any letter case, while other names clash only when exactly
// equal. The loop can skip entry 0 as that text is checked first.
bool TCatalog::CategoryNameTaken(std::string_view name, size_t ignore) const {
  if (text::EqualsIgnoreCase(name, StringText(textid::kNoCategory))) {
    return true;
  }
  for (size_t i = 1; i < Categories.size(); ++i) {
    if (i != ignore && Categories[i] == name) {
      return true;
    }
  }
  return false;
}

std::string TCatalog::FreeCategoryName(std::string_view base) const {
  std::string name(base);
  // Categories.size() is an index no entry has, so nothing is ignored. Each try starts again from
  // base: with "Rock" and "Rock 2" taken, the result is "Rock 3".
  for (unsigned n = 2; CategoryNameTaken(name, Categories.size()); ++n) {
    name = std::string(base) + " " + std::to_string(n);
  }
  return name;
}

// Index 0 means not yet numbered. A number already given is kept, so repeated calls do no harm.
void TCatalog::AssignIndex(TcatItem* item) {
  if (item != nullptr && item->Index == 0) {
    item->Index = NextIndex++;
  }
}

void TCatalog::AssignIndex(TcatNode* folder) {
  if (folder != nullptr && folder->Index == 0) {
    folder->Index = NextIndex++;
  }
}

namespace {

// Numbers bottom-up: subfolders, then files, then the folder itself. For a fresh root with one
// file and a subfolder of two files, the subfolder's files get 1 and 2, the subfolder 3, the
// root's file 4 and the root 5.
void FillFolder(TCatalog& c, TcatNode* f) {
  for (TcatNode* s : f->Folders) {
    FillFolder(c, s);
  }
  for (TcatItem* i : f->Files) {
    c.AssignIndex(i);
  }
  c.AssignIndex(f);
}

void ClearFolder(TcatNode* f) {
  f->Index = 0;
  for (TcatItem* i : f->Files) {
    i->Index = 0;
  }
  for (TcatNode* s : f->Folders) {
    ClearFolder(s);
  }
}

// Depth-first search that stops at the first match and sets just one of the two outputs. The
// folder f itself is not compared, only what lies below it. The number should not be 0, which
// marks unnumbered records.
bool FindInFolder(const TcatNode* f, uint32_t number, TcatItem** item, TcatNode** folder) {
  for (TcatItem* i : f->Files) {
    if (i->Index == number) {
      *item = i;
      return true;
    }
  }
  for (TcatNode* s : f->Folders) {
    if (s->Index == number) {
      *folder = s;
      return true;
    }
    if (FindInFolder(s, number, item, folder)) {
      return true;
    }
  }
  return false;
}

void CollectFiles(const TcatNode* f, std::vector<TcatItem*>& out) {
  for (const TcatNode* s : f->Folders) {
    CollectFiles(s, out);
  }
  out.insert(out.end(), f->Files.begin(), f->Files.end());
}

// Leaves out f itself and lists a parent before its children, so AllFolders returns no volume root
// folders.
void CollectFolders(const TcatNode* f, std::vector<TcatNode*>& out) {
  for (TcatNode* s : f->Folders) {
    out.push_back(s);
    CollectFolders(s, out);
  }
}

}  // namespace

void TCatalog::FillIndexes() {
  for (const auto& v : Volumes) {
    FillFolder(*this, v->RootFolder);
  }
  Modified = true;
}

// NextIndex may restart only because every record has just been cleared; otherwise numbers could
// be given twice.
void TCatalog::ClearIndexes() {
  for (const auto& v : Volumes) {
    ClearFolder(v->RootFolder);
  }
  NextIndex = 1;
  Modified = true;
}

// Both pointers are null when no record has the number.
std::pair<TcatItem*, TcatNode*> TCatalog::FindByIndex(uint32_t number) const {
  TcatItem* item = nullptr;
  TcatNode* folder = nullptr;
  for (const auto& v : Volumes) {
    if (FindInFolder(v->RootFolder, number, &item, &folder)) {
      break;
    }
  }
  return {item, folder};
}

// Compares drive type and serial number, not the path, so a disc is recognised wherever it is
// mounted. False when the drive cannot be queried.
bool TCatalog::IsDriveCatalogued(std::string_view driveRoot) const {
  std::optional<TDriveFacts> facts = DriveServices().QueryDrive(std::string(driveRoot));
  if (!facts) {
    return false;
  }
  for (const auto& v : Volumes) {
    if (v->RootKind() == 0 && v->DriveType == facts->DriveType &&
        v->SerialNumber == facts->SerialNumber) {
      return true;
    }
  }
  return false;
}

namespace {

// The volume a path belongs to, chosen as the catalog's path lookups do, and the path in
// that volume's notation (a disc's files are found wherever it is mounted now).
TSubCatalog* VolumeForPath(const TCatalog& c, std::string_view path, std::string* inVolume) {
  if (IsUncPath(path)) {
    auto [dir, name] = SplitFilePath(path, '\\');
    // Network roots are matched without regard to letter case, and the path is handed on
    // unchanged. The first matching volume in catalog order wins.
    std::string udir = text::UpperCase(dir);
    for (const auto& v : c.Volumes) {
      if (v->IsWindowsPath() && v->RootKind() == 2 &&
          StartsWith(udir, text::UpperCase(v->RootPath))) {
        *inVolume = std::string(path);
        return v.get();
      }
    }
    return nullptr;
  }
  if (path.empty() || path[0] != '/') {
    return nullptr;  // a drive letter: no drive of this system answers for it
  }
  auto [dir, name] = SplitFilePath(path, '/');
  std::optional<TDriveFacts> facts = DriveServices().QueryDrive(std::string(path));
  std::string mount = facts ? WithSlash(facts->MountPoint) : std::string();
  // The folder part below the mount point: for /media/cd/Rock/a.mp3 mounted at /media/cd/ it is
  // "Rock/".
  std::string_view rel =
      facts && StartsWith(dir, mount) ? dir.substr(mount.size()) : std::string_view();
  for (const auto& v : c.Volumes) {
    size_t consumed = 0;
    // Network volumes are matched by their root path alone, so they work even when the drive query
    // gave nothing. They never fall through to the drive comparison below.
    if (!v->IsWindowsPath() && v->RootKind() == 2) {
      if (RootIsPrefix(v->RootPath, dir, false, &consumed)) {
        *inVolume = std::string(path);
        return v.get();
      }
      continue;
    }
    if (!facts || !StartsWith(dir, mount) || v->DriveType != facts->DriveType ||
        v->SerialNumber != facts->SerialNumber) {
      continue;
    }
    if (v->IsWindowsPath()) {
      if (v->RootKind() == 2) {
        continue;
      }
      std::string relWin(rel);
      std::replace(relWin.begin(), relWin.end(), '/', '\\');
      std::string asWin = v->RootPath.substr(0, 3) + relWin;
      if (RootIsPrefix(v->RootPath, asWin, true, &consumed)) {
        std::string n(name);
        *inVolume = asWin + n;
        return v.get();
      }
      continue;
    }
    // The root without its former mount point: /media/cd/Music/ with a prefix of 10 leaves
    // "Music/", which matches a disc now mounted elsewhere. If nothing is left, the volume covers
    // the whole drive and any path on it fits.
    std::string relRoot = v->RootPath.substr(MountPrefix(*v));
    if (relRoot.empty() || RootIsPrefix(relRoot, rel, false, &consumed)) {
      *inVolume = v->DrivePart() + std::string(rel) + std::string(name);
      return v.get();
    }
  }
  return nullptr;
}

}  // namespace

// The hint is asked with the path as given, the volume found afterwards with the translated one.
// Only that one volume is searched; if it lacks the file, the result is null.
TcatItem* TCatalog::FindItemByPath(std::string_view path, TSubCatalog* hint) const {
  if (hint != nullptr) {
    if (TcatItem* r = hint->FindFileByPath(path)) {
      return r;
    }
  }
  std::string inVolume;
  TSubCatalog* v = VolumeForPath(*this, path, &inVolume);
  return v != nullptr ? v->FindFileByPath(inVolume) : nullptr;
}

// The first pointer is null when no volume could take the item. A hint that cannot place it is no
// failure yet: the volume found by path is tried next.
std::pair<TcatItem*, TcatItem*> TCatalog::PlaceItemByPath(TcatItem* item, std::string_view path,
                                                          bool copy, TSubCatalog* hint) {
  if (hint != nullptr) {
    auto r = hint->PlaceItem(item, path, copy);
    if (r.first != nullptr) {
      return r;
    }
  }
  std::string inVolume;
  TSubCatalog* v = VolumeForPath(*this, path, &inVolume);
  if (v == nullptr) {
    return {nullptr, nullptr};
  }
  return v->PlaceItem(item, inVolume, copy);
}

// Puts a new scan into an existing volume, which keeps its identity, so pointers to the volume
// itself stay valid.
void TCatalog::UpdateVolume(TSubCatalog* existing, std::unique_ptr<TSubCatalog> scanned) {
  if (existing == nullptr || !scanned) {
    return;
  }
  existing->SerialNumber = scanned->SerialNumber;
  existing->DriveType = scanned->DriveType;
  existing->MountPrefixLength = scanned->MountPrefixLength;
  existing->LastScan = scanned->LastScan;
  existing->Capacity = scanned->Capacity;
  existing->FreeSpace = scanned->FreeSpace;
  // Takes the scanned tree over from the raw pointer. The scanned volume gets an empty root in
  // exchange, because it is destroyed on return and must not share the tree that existing now
  // receives.
  std::unique_ptr<TcatNode> root(scanned->RootFolder);
  scanned->RootFolder = new TcatNode();
  scanned->RootFolder->Volume = scanned.get();
  // The root folder's name is the volume's stored name: the new tree keeps it.
  root->SetNameText(existing->RootFolder->Name());
  existing->ReplaceFolder(existing->RootFolder, std::move(root));
}

void TCatalog::AllFiles(std::vector<TcatItem*>& out) const {
  for (const auto& v : Volumes) {
    CollectFiles(v->RootFolder, out);
  }
}

void TCatalog::AllFolders(std::vector<TcatNode*>& out) const {
  for (const auto& v : Volumes) {
    CollectFolders(v->RootFolder, out);
  }
}

// The returned pointer stays valid as more playlists are added, because the vector holds pointers,
// not the lists themselves.
TPlaylist* TCatalog::AddPlaylist(std::string_view name) {
  auto list = std::make_unique<TPlaylist>();
  list->Name = std::string(name);
  Playlists.push_back(std::move(list));
  return Playlists.back().get();
}

// A position out of range is ignored, and an unchanged name does not set the flag.
void TCatalog::RenamePlaylist(size_t position, std::string_view name) {
  if (position < Playlists.size() && Playlists[position]->Name != name) {
    Playlists[position]->Name = std::string(name);
    PlaylistsModified = true;
  }
}

void TCatalog::DeletePlaylist(size_t position) {
  if (position < Playlists.size()) {
    Playlists.erase(Playlists.begin() + static_cast<long>(position));
    PlaylistsModified = true;
  }
}

void TCatalog::DeletePlaylist(TPlaylist* list) {
  for (size_t i = 0; i < Playlists.size(); ++i) {
    if (Playlists[i].get() == list) {
      DeletePlaylist(i);
      // Must stop here: list has been destroyed and the later positions have shifted.
      return;
    }
  }
}

std::string TCatalog::PlaylistName(const TPlaylist* list) const {
  for (const auto& p : Playlists) {
    if (p.get() == list) {
      return p->Name;
    }
  }
  return {};
}

void TCatalog::ClearPlaylists() {
  Playlists.clear();
}

}  // namespace tb

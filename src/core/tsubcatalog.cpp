/*
 * Keeps one catalogued volume: its root path, the facts of the drive behind it, and the folder
 * tree it owns through RootFolder. SetRootPath asks the drive services and stores what they
 * answer; RootKind, DrivePart and the default name and media texts are derived from that.
 * IsAvailable may move the root to another mount point, with Reletter rewriting the path. Lookups
 * by path walk down from RootFolder. ReplaceFolder and PlaceItem change the tree and tell the
 * catalog's observer, and ReplaceFolder also carries playlist entries over before the old tree is
 * deleted.
 */
#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_set>

#include "core/catalogdetail.h"
#include "core/genres.h"
#include "core/tcatalog.h"
#include "platform/drives.h"
#include "platform/text.h"
#include "platform/textids.h"
#include "platform/texts.h"

namespace tb {

using namespace catalog_detail;

// ---------------------------------------------------------------------------------------
// TSubCatalog

TSubCatalog::TSubCatalog() {
  // The volume has a root folder from the start and SetRootFolder refuses null, so the totals and
  // lookups use RootFolder without a check.
  RootFolder = new TcatNode();
  RootFolder->Volume = this;
}

TSubCatalog::~TSubCatalog() {
  delete RootFolder;
}

// The first character decides: "C:\Music" and "\\server\share" are Windows paths, "/media/usb" is
// not, and neither is an empty root.
bool TSubCatalog::IsWindowsPath() const {
  return !RootPath.empty() && RootPath[0] != '/';
}

namespace {

// What stands for the drive in a default volume name: the drive letter, or the last
// component of the mount point ("/" for the root file system).
std::string DriveShortName(const TSubCatalog& v) {
  if (v.IsWindowsPath()) {
    return v.RootPath.substr(0, 1);
  }
  std::string mount = v.RootPath.substr(0, MountPrefix(v));
  // The root file system has no name of its own: "Disk - Music", not "Disk / - Music".
  return LastComponent(mount, '/');
}

}  // namespace

// Empty text asks for a default name. Label "Backup" and root "/media/usb/Music" on mount
// "/media/usb/" give "Backup - Music"; without a label, the disk word and "usb" stand in its
// place. RootPath, Label and DriveType must be set before, since the default is built from them.
void TSubCatalog::SetName(std::string_view textIn) {
  std::string text = Cut(textIn);
  if (Catalog != nullptr && text != Name) {
    Catalog->Modified = true;
  }
  if (!text.empty()) {
    Name = text;
    RootFolder->SetNameText(text);
    return;
  }
  std::string name;
  int kind = RootKind();
  if (kind == 2) {
    name = DrivePart();
    if (!IsWindowsPath()) {
      name = DriveShortName(*this);
    }
  } else if (!Label.empty()) {
    name = Label;
  } else {
    name = MessageText(textid::kDisk);
    // Tested so that an empty short name leaves no trailing space after the disk word.
    if (std::string shortName = DriveShortName(*this); !shortName.empty()) {
      name += " " + shortName;
    }
  }
  if (kind == 1 || kind == 2) {
    name += " - ";
    name += LastComponent(RootPath, Separator());
  }
  Name = Cut(name);
}

// RootPath is stored before the branches because IsWindowsPath reads it. The sizes go to 0 first,
// so a path no drive answers for does not keep the former drive's figures. Calling it again with
// the same path refreshes the drive facts without marking the catalog modified.
void TSubCatalog::SetRootPath(std::string_view pathIn) {
  std::string path = Cut(pathIn);
  if (path != RootPath) {
    MarkModified(Catalog);
  }
  RootPath = path;
  Capacity = 0;
  FreeSpace = 0;
  if (IsWindowsPath()) {
    // An old catalog's notation: no drive of this system answers for it.
    MountPrefixLength = 0;
    Label.clear();
    DriveType = IsUncPath(RootPath) ? kDriveRemote : kDriveNoRoot;
    return;
  }
  std::optional<TDriveFacts> facts = DriveServices().QueryDrive(RootPath);
  if (!facts) {
    MountPrefixLength = 0;
    Label.clear();
    DriveType = kDriveNoRoot;
    return;
  }
  Capacity = facts->Capacity;
  FreeSpace = facts->FreeSpace;
  std::string mount = WithSlash(facts->MountPoint);
  // Root "/media/usb/Music" on mount "/media/usb/" gives 11, the closing slash included. Root
  // "/media/usb" has no such slash, so its whole length, 10, is taken. A mount point that does not
  // begin the root gives 0.
  MountPrefixLength = StartsWith(RootPath, mount) ? static_cast<uint32_t>(mount.size())
                      : (RootPath + "/" == mount) ? static_cast<uint32_t>(RootPath.size())
                                                  : 0;
  // A network mount gets no label, and this type is what makes RootKind return 2 for a path of
  // this system.
  if (facts->DriveType == kDriveRemote) {
    Label.clear();
    DriveType = kDriveRemote;
    return;
  }
  DriveType = facts->DriveType;
  SerialNumber = facts->SerialNumber;
  std::string label = facts->Label;
  while (!label.empty() && label.back() == ' ') {
    label.pop_back();
  }
  Label = Cut(label);
}

// The comparison comes after Cut, so text that differs only in what Cut takes away leaves the
// catalog unmodified.
void TSubCatalog::SetComment(std::string_view textIn) {
  std::string text = Cut(textIn);
  if (text != Comment) {
    Comment = text;
    MarkModified(Catalog);
  }
}

std::string_view TSubCatalog::CommentFirstLine() const {
  return FirstLine(Comment);
}

// Returns 0 for a whole drive, 1 for a folder on a drive and 2 for a network folder. "C:\" has
// three characters and gives 0, "C:\Music" gives 1, and a UNC path gives 2 whatever its DriveType.
int TSubCatalog::RootKind() const {
  if (IsWindowsPath()) {
    if (IsUncPath(RootPath)) {
      return 2;
    }
    return RootPath.size() > 3 ? 1 : 0;
  }
  if (DriveType == kDriveRemote) {
    return 2;
  }
  return MountPrefix(*this) >= RootPath.size() ? 0 : 1;
}

// For "\\server\share" the search from position 2 stops at 8, which leaves "server". "C:\Music"
// gives "C:\", and a path of this system gives its mount prefix.
std::string TSubCatalog::DrivePart() const {
  if (IsWindowsPath()) {
    if (IsUncPath(RootPath)) {
      size_t end = RootPath.find('\\', 2);
      return RootPath.substr(2, end == std::string::npos ? std::string::npos : end - 2);
    }
    return RootPath.substr(0, 3);
  }
  return RootPath.substr(0, MountPrefix(*this));
}

// Swaps the drive part and keeps the folders below it: "C:\Music\Rock" moved to "/media/usb/"
// becomes "/media/usb/Music/Rock". It writes RootPath directly instead of through SetRootPath, so
// label, serial number and drive type stay and the catalog is not marked modified here. Network
// roots are left alone.
void TSubCatalog::Reletter(std::string_view newRoot) {
  if (RootKind() == 2 || newRoot.empty()) {
    return;
  }
  if (newRoot[0] == '/') {
    std::string mount = WithSlash(newRoot);
    std::string rest;
    if (IsWindowsPath()) {
      rest = RootPath.size() > 3 ? RootPath.substr(3) : std::string();
      std::replace(rest.begin(), rest.end(), '\\', '/');
    } else {
      // Must be cut out before MountPrefixLength changes below, because the old prefix tells where
      // the rest begins.
      rest = RootPath.substr(MountPrefix(*this));
    }
    RootPath = mount + rest;
    MountPrefixLength = static_cast<uint32_t>(mount.size());
    return;
  }
  // A new root without a leading "/" is taken as a drive letter and applies only to Windows paths;
  // a path of this system stays as it is.
  if (IsWindowsPath()) {
    std::string up = text::UpperCase(newRoot.substr(0, 1));
    if (up.size() == 1) {
      RootPath[0] = up[0];
    }
  }
}

// A network folder has one text whatever its drive type. An unlisted type leaves the text empty,
// so a whole drive of that type yields "".
std::string TSubCatalog::MediaTypeText() const {
  int kind = RootKind();
  if (kind == 2) {
    return StringText(textid::kRemoteFolder);
  }
  std::string t;
  switch (DriveType) {
    case kDriveRemovable:
      t = StringText(textid::kRemovableDisk);
      break;
    case kDriveFixed:
      t = StringText(textid::kLocalDisk);
      break;
    case kDriveRemote:
      t = StringText(textid::kRemoteDisk);
      break;
    case kDriveCdRom:
      t = StringText(textid::kCdRomDisk);
      break;
    case kDriveRamDisk:
      t = StringText(textid::kRamdisk);
      break;
    default:
      break;
  }
  if (kind == 1) {
    std::string f = StringText(textid::kFolderOf);
    // The drive's text is put in place of "%s"; a translation without that marker is returned as
    // it stands.
    size_t p = f.find("%s");
    if (p != std::string::npos) {
      f.replace(p, 2, t);
    }
    return f;
  }
  return t;
}

namespace {
// The resolver is a local static, so it is built on first use and does not depend on the order in
// which other files' globals are set up.
TNetworkRootResolver& NetworkRootResolver() {
  static TNetworkRootResolver resolver;
  return resolver;
}
}  // namespace

// With an empty resolver, IsAvailable reports an old catalog's share as not available.
void SetNetworkRootResolver(TNetworkRootResolver resolver) {
  NetworkRootResolver() = std::move(resolver);
}

// Answers whether the volume can be opened now, and may change RootPath on the way. A drive is
// recognised by its serial number, so a disk mounted elsewhere is found again and the root follows
// it. Without a serial number a whole drive counts as available, and a folder only has to exist.
bool TSubCatalog::IsAvailable() {
  IDriveServices& drives = DriveServices();
  int kind = RootKind();
  if (kind == 2) {
    if (!IsWindowsPath()) {
      return drives.DirectoryExists(RootPath);  // a network folder of this system
    }
    // An old catalog's share: only its mapped folder can be opened here.
    const TNetworkRootResolver& resolve = NetworkRootResolver();
    const std::string local = resolve ? resolve(*this) : std::string();
    if (local.empty()) {
      return false;
    }
    // Replaces the share's path for good, so later calls see a path of this system.
    SetRootPath(local);
    return true;
  }
  bool available = true;
  if (SerialNumber != 0) {
    available = false;
    if (!IsWindowsPath()) {
      // The mount point is compared too: when nothing is mounted there, the query may be answered
      // by the file system that holds the bare directory.
      std::optional<TDriveFacts> now = drives.QueryDrive(DrivePart());
      available =
          now && now->SerialNumber == SerialNumber && WithSlash(now->MountPoint) == DrivePart();
    }
    if (!available) {
      // A Windows path comes straight here, as its letter means nothing on this system; only type
      // and serial number can identify the disk.
      for (const TDriveFacts& d : drives.PresentDrives()) {
        if (d.DriveType == DriveType && d.SerialNumber == SerialNumber) {
          Reletter(WithSlash(d.MountPoint));
          available = true;
          break;
        }
      }
    }
  }
  // The kind from before Reletter still holds, since the folders below the drive were kept. The
  // right disk may be present while the catalogued folder on it is gone.
  if (available && kind == 1) {
    available = drives.DirectoryExists(RootPath);
  }
  return available;
}

uint32_t TSubCatalog::FileCount() const {
  return RootFolder->FileCount();
}
uint32_t TSubCatalog::FolderCount() const {
  return RootFolder->FolderCount();
}
uint64_t TSubCatalog::TotalSize() const {
  return RootFolder->TotalSize();
}
uint32_t TSubCatalog::TotalDuration() const {
  return RootFolder->TotalDuration();
}
bool TSubCatalog::HasChangedTags() const {
  return RootFolder->HasChangedTags();
}

namespace {

// The deepest folder of `volume` on `directory` and the components below it that have no
// folder yet; nullptr when the volume's root does not begin the directory.
TcatNode* DeepestFolder(const TSubCatalog& volume, std::string_view directory,
                        std::vector<std::string_view>* rest) {
  // Both sides get a closing separator, so root "/music" does not match directory "/musicals".
  char sep = volume.Separator();
  std::string dir(directory);
  if (dir.empty() || dir.back() != sep) {
    dir += sep;
  }
  std::string root = volume.RootPath;
  if (root.empty() || root.back() != sep) {
    root += sep;
  }
  size_t consumed = 0;
  if (!RootIsPrefix(root, dir, volume.IsWindowsPath(), &consumed)) {
    return nullptr;
  }
  // `dir` dies with this frame; the components are copied by the caller's use of `rest`,
  // so hand out views into `directory` instead.
  size_t offset = std::min(consumed, directory.size());
  // The prefix was measured on `dir`, which can be one separator longer than `directory`. Without
  // the min above, asking for the root itself could start past the end, and substr would throw.
  std::string_view remainder = directory.substr(offset);
  auto comps = SplitComponents(remainder, sep);
  TcatNode* folder = volume.RootFolder;
  size_t i = 0;
  for (; i < comps.size(); ++i) {
    TcatNode* next = folder->FindFolder(comps[i]);
    if (next == nullptr) {
      break;
    }
    folder = next;
  }
  if (rest != nullptr) {
    rest->assign(comps.begin() + static_cast<long>(i), comps.end());
  }
  // Without `rest` the whole path must exist. With it, the deepest existing folder is returned and
  // the caller creates what is missing.
  return i == comps.size() || rest != nullptr ? folder : nullptr;
}

}  // namespace

TcatNode* TSubCatalog::FindFolderByPath(std::string_view directory) const {
  return DeepestFolder(*this, directory, nullptr);
}

TcatItem* TSubCatalog::FindFileByPath(std::string_view path) const {
  auto [dir, name] = SplitFilePath(path, Separator());
  if (dir.empty()) {
    return nullptr;
  }
  TcatNode* folder = FindFolderByPath(dir);
  return folder != nullptr ? folder->FindFile(name) : nullptr;
}

// Takes over the replacement once the checks pass; when they fail it is destroyed and the old tree
// stays. The order matters: the new folder is linked first so that lookups by path reach it, then
// playlists and views are moved over, and the old records are deleted last.
void TSubCatalog::ReplaceFolder(TcatNode* old, std::unique_ptr<TcatNode> replacementIn) {
  if (old == nullptr || !replacementIn || old->Volume != this) {
    return;
  }
  TcatNode* replacement = replacementIn.release();
  TcatNode* parent = old->Parent;
  replacement->Parent = parent;
  if (old == RootFolder) {
    RootFolder = replacement;
  } else if (parent != nullptr) {
    auto it = std::find(parent->Folders.begin(), parent->Folders.end(), old);
    if (it != parent->Folders.end()) {
      *it = replacement;
    } else {
      parent->Folders.push_back(replacement);
    }
  }
  SetVolumeDeep(replacement, this);
  ICatalogObserver* obs = Catalog != nullptr ? Catalog->Observer : nullptr;
  if (obs != nullptr) {
    obs->FolderReplaced(old, replacement);
  }
  // Entries pointing into the old subtree follow their files into the new one. The old
  // folder still knows its parent, so its files' paths come out as before.
  auto follow = [&](TcatItem* item) -> TcatItem* { return FindFileByPath(item->FullPath()); };
  if (Catalog != nullptr) {
    int shown = obs != nullptr ? obs->ShownPlaylist() : -1;
    for (size_t p = 0; p < Catalog->Playlists.size(); ++p) {
      // The shown playlist's rows are held by the observer and are handled after this loop.
      // Without an observer `shown` is -1 and no list is skipped.
      if (static_cast<int>(p) == shown) {
        continue;
      }
      auto& items = Catalog->Playlists[p]->Items;
      // Compacts in place: entries whose file is missing from the new tree are dropped. Of A, B, C
      // with B missing, C moves to position 1 and the list shrinks to 2.
      size_t out = 0;
      bool changed = false;
      for (size_t k = 0; k < items.size(); ++k) {
        TcatItem* it = items[k];
        if (it->Folder != nullptr && IsInSubtree(it->Folder, old)) {
          it = follow(it);
          changed = true;
        }
        if (it != nullptr) {
          items[out++] = it;
        }
      }
      items.resize(out);
      // Set even when every file was found again: the playlist file stores entries by position,
      // and the new tree may number them differently.
      if (changed) {
        Catalog->PlaylistsModified = true;
      }
    }
    if (obs != nullptr) {
      size_t count = 0;
      TcatItem* const* rows = obs->ShownPlaylistRows(&count);
      // Collected first, so the rows are not walked while the observer replaces them. A null
      // second member means the file has no successor.
      std::vector<std::pair<TcatItem*, TcatItem*>> changes;
      for (size_t k = 0; k < count; ++k) {
        TcatItem* it = rows[k];
        if (it != nullptr && it->Folder != nullptr && IsInSubtree(it->Folder, old)) {
          changes.emplace_back(it, follow(it));
        }
      }
      if (!changes.empty()) {
        obs->ReplaceShownPlaylistRows(changes);
      }
    }
  }
  // Other views drop the old records; the folder tree row already went to the replacement.
  if (obs != nullptr) {
    // Has to run before the delete below, since the views still hold pointers to these records.
    std::vector<TcatNode*> folders;
    std::vector<TcatItem*> files;
    CollectTree(old, folders, files);
    obs->RemoveRows(folders, files);
  }
  old->Parent = nullptr;
  delete old;
  MarkModified(Catalog);
}

// Puts the item, or a copy of it, at `path` and creates missing folders. Returns the placed item
// and any other file that already had that name there; this method does not itself remove that
// file, so the caller must deal with it. A move takes ownership of the item, while a copy leaves
// it untouched.
std::pair<TcatItem*, TcatItem*> TSubCatalog::PlaceItem(TcatItem* item, std::string_view path,
                                                       bool copy) {
  if (item == nullptr) {
    return {nullptr, nullptr};
  }
  auto [dir, name] = SplitFilePath(path, Separator());
  if (dir.empty() || name.empty()) {
    return {nullptr, nullptr};
  }
  std::vector<std::string_view> rest;
  TcatNode* folder = DeepestFolder(*this, dir, &rest);
  if (folder == nullptr) {
    return {nullptr, nullptr};
  }
  ICatalogObserver* obs = Catalog != nullptr ? Catalog->Observer : nullptr;
  // If only "A" exists for "A/B/C", `rest` holds B and C and each becomes the parent of the next.
  // The index is assigned before the observer hears of the folder.
  for (std::string_view comp : rest) {
    auto f = std::make_unique<TcatNode>();
    f->SetNameText(comp);
    TcatNode* created = folder->AddFolder(std::move(f));
    if (Catalog != nullptr) {
      Catalog->AssignIndex(created);
    }
    if (obs != nullptr) {
      obs->FolderCreated(created);
    }
    folder = created;
  }
  // Looked up before adding, since afterwards the search could find the placed item itself.
  TcatItem* existing = folder->FindFile(name);
  TcatItem* placed = nullptr;
  if (copy) {
    auto n = std::make_unique<TcatItem>();
    n->Assign(*item);
    n->SetFileName(name);
    placed = folder->AddFile(std::move(n));
    if (Catalog != nullptr) {
      Catalog->AssignIndex(placed);
    }
  } else {
    // The item must leave its old folder before the unique_ptr below takes it, or two folders
    // would own it.
    std::string newName(name);
    if (item->Folder != nullptr) {
      item->Folder->RemoveFile(item);
    }
    item->SetFileName(newName);
    placed = folder->AddFile(std::unique_ptr<TcatItem>(item));
  }
  MarkModified(Catalog);
  // A file moved onto its own path finds itself, which is not reported as a clash.
  return {placed, existing == placed ? nullptr : existing};
}

// Exchanges the whole tree without telling the observer, moving playlist entries or marking the
// catalog modified. Once views or playlists point into the tree, ReplaceFolder is the one to use.
void TSubCatalog::SetRootFolder(std::unique_ptr<TcatNode> root) {
  if (!root) {
    return;
  }
  TcatNode* r = root.release();
  // The pointer was already released, so handing in the current root leaves it owned by the volume
  // instead of deleting it.
  if (r == RootFolder) {
    return;
  }
  delete RootFolder;
  RootFolder = r;
  r->Parent = nullptr;
  SetVolumeDeep(r, this);
}

}  // namespace tb

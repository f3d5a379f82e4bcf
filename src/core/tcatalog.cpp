#include "core/tcatalog.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_set>

#include "core/genres.h"
#include "platform/drives.h"
#include "platform/text.h"
#include "platform/texts.h"

namespace tb {
namespace {

ITagWriter* g_tagWriter = nullptr;

std::string_view FirstLine(std::string_view s) {
  size_t p = s.find_first_of("\r\n");
  return p == std::string_view::npos ? s : s.substr(0, p);
}

std::string Cut(std::string_view s, size_t limit = kMaxStringBytes) {
  return std::string(text::CutAtCharBoundary(s, limit));
}

void MarkModified(TCatalog* c) {
  if (c != nullptr) {
    c->Modified = true;
  }
}

template <class T>
void UnlinkFromBack(std::vector<T*>& list, T* child) {
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i] == child) {
      list.erase(list.begin() + static_cast<long>(i));
      return;
    }
  }
}

void SetVolumeDeep(TcatNode* folder, TSubCatalog* volume) {
  folder->Volume = volume;
  for (TcatNode* f : folder->Folders) {
    SetVolumeDeep(f, volume);
  }
}

void CollectTree(TcatNode* folder, std::vector<TcatNode*>& folders, std::vector<TcatItem*>& files) {
  folders.push_back(folder);
  files.insert(files.end(), folder->Files.begin(), folder->Files.end());
  for (TcatNode* f : folder->Folders) {
    CollectTree(f, folders, files);
  }
}

bool IsInSubtree(const TcatNode* folder, const TcatNode* top) {
  for (const TcatNode* f = folder; f != nullptr; f = f->Parent) {
    if (f == top) {
      return true;
    }
  }
  return false;
}

std::vector<std::string_view> SplitComponents(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      break;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
  return out;
}

std::string LastComponent(std::string_view path, char sep) {
  while (!path.empty() && path.back() == sep) {
    path.remove_suffix(1);
  }
  size_t p = path.rfind(sep);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

int Sign(int v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

template <class T>
int CompareNumbers(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

int ComparePointers(const void* a, const void* b) {
  return std::less<const void*>()(a, b) ? -1 : (a == b ? 0 : 1);
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

bool IsUncPath(std::string_view p) {
  return p.size() >= 2 && p[0] == '\\' && p[1] == '\\';
}

// Whether root (ending in a separator) begins directory (ending in one), component by
// component ignoring letter case. For Windows drive paths the drive letter is not
// compared; directory must then be in the same notation.
bool RootIsPrefix(std::string_view root, std::string_view dir, bool windows, size_t* consumed) {
  if (StartsWith(dir, root)) {
    *consumed = root.size();
    return true;
  }
  char sep = windows ? '\\' : '/';
  size_t skip = windows && !root.empty() && !dir.empty() ? 1 : 0;
  auto rc = SplitComponents(root.substr(skip), sep);
  auto dc = SplitComponents(dir.substr(skip), sep);
  if (rc.size() > dc.size()) {
    return false;
  }
  size_t used = skip;
  for (size_t i = 0; i < rc.size(); ++i) {
    if (!text::EqualsIgnoreCase(rc[i], dc[i])) {
      return false;
    }
    used += dc[i].size() + 1;
  }
  *consumed = std::min(used, dir.size());
  return true;
}

}  // namespace

void SetTagWriter(ITagWriter* writer) {
  g_tagWriter = writer;
}
ITagWriter* TagWriter() {
  return g_tagWriter;
}

// ---------------------------------------------------------------------------------------
// TcatItem

TcatItem::~TcatItem() {
  if (Folder != nullptr) {
    UnlinkFromBack(Folder->Files, this);
  }
}

void TcatItem::SetTexts(const std::string_view (&texts)[kItemStrCount]) {
  std::string_view cut[kItemStrCount];
  for (size_t k = 0; k < kItemStrCount; ++k) {
    cut[k] = text::CutAtCharBoundary(texts[k], k == kYear ? kMaxYearBytes : kMaxStringBytes);
  }
  m_str.SetAll(cut);
}

void TcatItem::Assign(const TcatItem& s) {
  if (&s == this) {
    return;
  }
  Category = s.Category;
  Size = s.Size;
  DateModified = s.DateModified;
  Duration = s.Duration;
  Bitrate = s.Bitrate;
  SampleRate = s.SampleRate;
  Track = s.Track;
  FileType = s.FileType;
  Channels = s.Channels;
  GenreIndex = s.GenreIndex;
  IsVBR = s.IsVBR;
  HasTag = s.HasTag;
  Folder = s.Folder;
  std::string_view all[kItemStrCount];
  for (size_t k = 0; k < kItemStrCount; ++k) {
    all[k] = s.m_str.Get(k);
  }
  m_str.SetAll(all);
}

std::string TcatItem::FullPath() const {
  std::string_view name = FileName();
  if (Folder == nullptr) {
    return std::string(name);
  }
  std::string p = Folder->FullPath();
  p.append(name);
  return p;
}

TSubCatalog* TcatItem::Volume() const {
  return Folder != nullptr ? Folder->Volume : nullptr;
}
TCatalog* TcatItem::Catalog() const {
  return Folder != nullptr ? Folder->Catalog() : nullptr;
}

void TcatItem::SetCategory(uint32_t id) {
  if (Category != id) {
    Category = id;
    MarkModified(Catalog());
  }
}

void TcatItem::ReplaceCategory(uint32_t oldId, uint32_t newId) {
  if (Category == oldId) {
    SetCategory(newId);
  }
}

void TcatItem::CategoryDeleted(uint32_t deletedId) {
  if (Category == deletedId) {
    SetCategory(0);
  } else if (Category > deletedId) {
    SetCategory(Category - 1);
  }
}

void TcatItem::SetUserField(std::string_view text) {
  std::string_view cut = text::CutAtCharBoundary(text, kMaxStringBytes);
  if (cut != UserField()) {
    m_str.Set(kUserField, cut, kMaxStringBytes);
    MarkModified(Catalog());
  }
}

std::string_view TcatItem::UserFieldFirstLine() const {
  return FirstLine(UserField());
}

std::string TcatItem::GenreName() const {
  if (GenreIndex < kGenreCount) {
    return std::string(kGenreNames[GenreIndex]);
  }
  return std::string(GenreText());
}

void TcatItem::SetGenreName(std::string_view text) {
  uint8_t index = GenreIndexOf(text);
  GenreIndex = index;
  SetGenreText(index == kNoGenre ? text : std::string_view());
}

std::string TcatItem::TrackText() const {
  return Track == kNoTrack ? std::string() : std::to_string(Track);
}

void TcatItem::SetTrackText(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
    text.remove_prefix(1);
  }
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
  }
  if (text.empty() || text.size() > 5) {
    Track = kNoTrack;
    return;
  }
  uint32_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') {
      Track = kNoTrack;
      return;
    }
    v = v * 10 + static_cast<uint32_t>(c - '0');
  }
  Track = v > 0xFFFF ? kNoTrack : static_cast<uint16_t>(v);
}

bool TcatItem::UpdateHasTag() {
  HasTag = !(Title().empty() && Artist().empty() && Album().empty() && Year().empty() &&
             GenreName().empty() && Comment().empty() && TrackText().empty());
  return HasTag;
}

bool TcatItem::WriteBackTag() {
  TSubCatalog* vol = Volume();
  bool written = false;
  if (vol != nullptr && vol->DriveType != kDriveCdRom && vol->IsAvailable() &&
      g_tagWriter != nullptr) {
    written = g_tagWriter->WriteItemTags(*this);
  }
  TagChanged = !written;
  return written;
}

// ---------------------------------------------------------------------------------------
// TcatNode

TcatNode::~TcatNode() {
  if (Parent != nullptr) {
    UnlinkFromBack(Parent->Folders, this);
    Parent = nullptr;
  }
  while (!Files.empty()) {
    delete Files.back();  // unlinks itself
  }
  while (!Folders.empty()) {
    delete Folders.back();
  }
}

TcatNode* TcatNode::AddFolder(std::unique_ptr<TcatNode> folder) {
  TcatNode* f = folder.release();
  f->Parent = this;
  SetVolumeDeep(f, Volume);
  Folders.push_back(f);
  return f;
}

TcatItem* TcatNode::AddFile(std::unique_ptr<TcatItem> file) {
  TcatItem* f = file.release();
  f->Folder = this;
  Files.push_back(f);
  return f;
}

std::string TcatNode::RelativePath() const {
  if (Parent == nullptr) {
    return {};
  }
  char sep = Volume != nullptr ? Volume->Separator() : '/';
  std::vector<const TcatNode*> chain;
  for (const TcatNode* f = this; f->Parent != nullptr; f = f->Parent) {
    chain.push_back(f);
  }
  std::string out;
  for (size_t i = chain.size(); i-- > 0;) {
    out.append(chain[i]->Name());
    if (i > 0) {
      out += sep;
    }
  }
  return out;
}

std::string TcatNode::Location() const {
  char sep = Volume != nullptr ? Volume->Separator() : '/';
  std::string out(1, sep);
  if (Parent != nullptr) {
    out += RelativePath();
    out += sep;
  }
  return out;
}

std::string TcatNode::FullPath() const {
  char sep = Volume != nullptr ? Volume->Separator() : '/';
  std::string out = Volume != nullptr ? Volume->RootPath : std::string();
  out += RelativePath();
  if (out.empty() || out.back() != sep) {
    out += sep;
  }
  return out;
}

uint32_t TcatNode::FileCount() const {
  uint32_t n = static_cast<uint32_t>(Files.size());
  for (const TcatNode* f : Folders) {
    n += f->FileCount();
  }
  return n;
}

uint32_t TcatNode::FolderCount() const {
  uint32_t n = static_cast<uint32_t>(Folders.size());
  for (const TcatNode* f : Folders) {
    n += f->FolderCount();
  }
  return n;
}

uint64_t TcatNode::TotalSize() const {
  uint64_t n = 0;
  for (const TcatItem* i : Files) {
    n += i->Size;
  }
  for (const TcatNode* f : Folders) {
    n += f->TotalSize();
  }
  return n;
}

uint32_t TcatNode::FilesSize() const {
  uint32_t n = 0;
  for (const TcatItem* i : Files) {
    n += i->Size;
  }
  return n;
}

uint32_t TcatNode::TotalDuration() const {
  uint32_t n = FilesDuration();
  for (const TcatNode* f : Folders) {
    n += f->TotalDuration();
  }
  return n;
}

uint32_t TcatNode::FilesDuration() const {
  uint32_t n = 0;
  for (const TcatItem* i : Files) {
    n += i->Duration;
  }
  return n;
}

TcatItem* TcatNode::FindFile(std::string_view name) const {
  for (TcatItem* i : Files) {
    if (i->FileName() == name) {
      return i;
    }
  }
  for (TcatItem* i : Files) {
    if (text::EqualsIgnoreCase(i->FileName(), name)) {
      return i;
    }
  }
  return nullptr;
}

TcatNode* TcatNode::FindFolder(std::string_view name) const {
  for (TcatNode* f : Folders) {
    if (f->Name() == name) {
      return f;
    }
  }
  for (TcatNode* f : Folders) {
    if (text::EqualsIgnoreCase(f->Name(), name)) {
      return f;
    }
  }
  return nullptr;
}

TCatalog* TcatNode::Catalog() const {
  return Volume != nullptr ? Volume->Catalog : nullptr;
}

void TcatNode::SetCategory(uint32_t id) {
  if (Category != id) {
    Category = id;
    MarkModified(Catalog());
  }
}

void TcatNode::SetCategoryDeep(uint32_t id) {
  SetCategory(id);
  for (TcatItem* i : Files) {
    i->SetCategory(id);
  }
  for (TcatNode* f : Folders) {
    f->SetCategoryDeep(id);
  }
}

void TcatNode::ReplaceCategory(uint32_t oldId, uint32_t newId) {
  if (Category == oldId) {
    SetCategory(newId);
  }
  for (TcatNode* f : Folders) {
    f->ReplaceCategory(oldId, newId);
  }
  for (TcatItem* i : Files) {
    i->ReplaceCategory(oldId, newId);
  }
}

void TcatNode::CategoryDeleted(uint32_t deletedId) {
  if (Category == deletedId) {
    SetCategory(0);
  } else if (Category > deletedId) {
    SetCategory(Category - 1);
  }
  for (TcatNode* f : Folders) {
    f->CategoryDeleted(deletedId);
  }
  for (TcatItem* i : Files) {
    i->CategoryDeleted(deletedId);
  }
}

void TcatNode::SetUserField(std::string_view text) {
  std::string_view cut = text::CutAtCharBoundary(text, kMaxStringBytes);
  if (cut != UserField()) {
    m_str.Set(1, cut, kMaxStringBytes);
    MarkModified(Catalog());
  }
}

std::string_view TcatNode::UserFieldFirstLine() const {
  return FirstLine(UserField());
}

bool TcatNode::HasChangedTags() const {
  for (const TcatNode* f : Folders) {
    if (f->HasChangedTags()) {
      return true;
    }
  }
  for (const TcatItem* i : Files) {
    if (i->TagChanged) {
      return true;
    }
  }
  return false;
}

void TcatNode::RemoveFolder(TcatNode* child) {
  UnlinkFromBack(Folders, child);
  if (child != nullptr && child->Parent == this) {
    child->Parent = nullptr;
  }
}

void TcatNode::RemoveFile(TcatItem* child) {
  UnlinkFromBack(Files, child);
  if (child != nullptr && child->Folder == this) {
    child->Folder = nullptr;
  }
}

// ---------------------------------------------------------------------------------------
// TSubCatalog

TSubCatalog::TSubCatalog() {
  RootFolder = new TcatNode();
  RootFolder->Volume = this;
}

TSubCatalog::~TSubCatalog() {
  delete RootFolder;
}

bool TSubCatalog::IsWindowsPath() const {
  return !RootPath.empty() && RootPath[0] != '/';
}

namespace {

// Length of the mount point at the start of a POSIX RootPath ("/" when unknown).
size_t MountPrefix(const TSubCatalog& v) {
  if (v.MountPrefixLength > 0 && v.MountPrefixLength <= v.RootPath.size()) {
    return v.MountPrefixLength;
  }
  return v.RootPath.empty() ? 0 : 1;
}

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

std::string WithSlash(std::string_view p) {
  std::string s(p);
  if (s.empty() || s.back() != '/') {
    s += '/';
  }
  return s;
}

}  // namespace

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
    name = MessageText(92);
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
  MountPrefixLength = StartsWith(RootPath, mount) ? static_cast<uint32_t>(mount.size())
                      : (RootPath + "/" == mount) ? static_cast<uint32_t>(RootPath.size())
                                                  : 0;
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
      rest = RootPath.substr(MountPrefix(*this));
    }
    RootPath = mount + rest;
    MountPrefixLength = static_cast<uint32_t>(mount.size());
    return;
  }
  if (IsWindowsPath()) {
    std::string up = text::UpperCase(newRoot.substr(0, 1));
    if (up.size() == 1) {
      RootPath[0] = up[0];
    }
  }
}

std::string TSubCatalog::MediaTypeText() const {
  int kind = RootKind();
  if (kind == 2) {
    return StringText(91);
  }
  std::string t;
  switch (DriveType) {
    case kDriveRemovable:
      t = StringText(86);
      break;
    case kDriveFixed:
      t = StringText(87);
      break;
    case kDriveRemote:
      t = StringText(88);
      break;
    case kDriveCdRom:
      t = StringText(89);
      break;
    case kDriveRamDisk:
      t = StringText(90);
      break;
    default:
      break;
  }
  if (kind == 1) {
    std::string f = StringText(93);
    size_t p = f.find("%s");
    if (p != std::string::npos) {
      f.replace(p, 2, t);
    }
    return f;
  }
  return t;
}

namespace {
TNetworkRootResolver& NetworkRootResolver() {
  static TNetworkRootResolver resolver;
  return resolver;
}
}  // namespace

void SetNetworkRootResolver(TNetworkRootResolver resolver) {
  NetworkRootResolver() = std::move(resolver);
}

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
    SetRootPath(local);
    return true;
  }
  bool available = true;
  if (SerialNumber != 0) {
    available = false;
    if (!IsWindowsPath()) {
      std::optional<TDriveFacts> now = drives.QueryDrive(DrivePart());
      available =
          now && now->SerialNumber == SerialNumber && WithSlash(now->MountPoint) == DrivePart();
    }
    if (!available) {
      for (const TDriveFacts& d : drives.PresentDrives()) {
        if (d.DriveType == DriveType && d.SerialNumber == SerialNumber) {
          Reletter(WithSlash(d.MountPoint));
          available = true;
          break;
        }
      }
    }
  }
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
  return i == comps.size() || rest != nullptr ? folder : nullptr;
}

// Splits a file path at its last separator: directory (with the separator) and name.
std::pair<std::string_view, std::string_view> SplitFilePath(std::string_view path, char sep) {
  size_t p = path.rfind(sep);
  if (p == std::string_view::npos) {
    return {std::string_view(), path};
  }
  return {path.substr(0, p + 1), path.substr(p + 1)};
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
      if (static_cast<int>(p) == shown) {
        continue;
      }
      auto& items = Catalog->Playlists[p]->Items;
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
      if (changed) {
        Catalog->PlaylistsModified = true;
      }
    }
    if (obs != nullptr) {
      size_t count = 0;
      TcatItem* const* rows = obs->ShownPlaylistRows(&count);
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
    std::vector<TcatNode*> folders;
    std::vector<TcatItem*> files;
    CollectTree(old, folders, files);
    obs->RemoveRows(folders, files);
  }
  old->Parent = nullptr;
  delete old;
  MarkModified(Catalog);
}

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
    std::string newName(name);
    if (item->Folder != nullptr) {
      item->Folder->RemoveFile(item);
    }
    item->SetFileName(newName);
    placed = folder->AddFile(std::unique_ptr<TcatItem>(item));
  }
  MarkModified(Catalog);
  return {placed, existing == placed ? nullptr : existing};
}

void TSubCatalog::SetRootFolder(std::unique_ptr<TcatNode> root) {
  if (!root) {
    return;
  }
  TcatNode* r = root.release();
  if (r == RootFolder) {
    return;
  }
  delete RootFolder;
  RootFolder = r;
  r->Parent = nullptr;
  SetVolumeDeep(r, this);
}

// ---------------------------------------------------------------------------------------
// Comparisons

namespace {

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
  return {};
}

}  // namespace

int CompareByVolume(const TcatItem* a, const TcatItem* b) {
  return ComparePointers(VolumeOf(a), VolumeOf(b));
}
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
  for (; da > db; --da) {
    x = x->Parent;
  }
  for (; db > da; --db) {
    y = y->Parent;
  }
  if (x == y) {
    return a == x ? 1 : -1;  // one is an ancestor of the other: the lower one first
  }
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
  Categories.push_back(StringText(53));
  FileName = UntitledName();
}

TCatalog::~TCatalog() {
  Playlists.clear();
  Volumes.clear();
}

std::string TCatalog::UntitledName() {
  return DialogText(1058);
}

void TCatalog::Clear() {
  if (Observer != nullptr) {
    Observer->CatalogCleared();
  }
  Categories.assign(1, StringText(53));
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

void TCatalog::DeleteVolume(TSubCatalog* volume) {
  auto it = std::find_if(Volumes.begin(), Volumes.end(),
                         [&](const auto& v) { return v.get() == volume; });
  if (it == Volumes.end()) {
    return;
  }
  std::vector<TcatNode*> folders;
  std::vector<TcatItem*> files;
  CollectTree(volume->RootFolder, folders, files);
  if (Observer != nullptr) {
    Observer->RemoveRows(folders, files);
  }
  RemoveFromPlaylists(files);
  Volumes.erase(it);
  Modified = true;
}

void TCatalog::DeleteFolder(TcatNode* folder) {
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

void TCatalog::MergeNewCategories() {
  if (CategoryBase == 0) {
    return;
  }
  size_t pos = CategoryBase;
  while (pos < Categories.size()) {
    size_t older = 0;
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

bool TCatalog::CategoryNameTaken(std::string_view name, size_t ignore) const {
  if (text::EqualsIgnoreCase(name, StringText(53))) {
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
  for (unsigned n = 2; CategoryNameTaken(name, Categories.size()); ++n) {
    name = std::string(base) + " " + std::to_string(n);
  }
  return name;
}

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

void TCatalog::ClearIndexes() {
  for (const auto& v : Volumes) {
    ClearFolder(v->RootFolder);
  }
  NextIndex = 1;
  Modified = true;
}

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
  std::string_view rel =
      facts && StartsWith(dir, mount) ? dir.substr(mount.size()) : std::string_view();
  for (const auto& v : c.Volumes) {
    size_t consumed = 0;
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
    std::string relRoot = v->RootPath.substr(MountPrefix(*v));
    if (relRoot.empty() || RootIsPrefix(relRoot, rel, false, &consumed)) {
      *inVolume = v->DrivePart() + std::string(rel) + std::string(name);
      return v.get();
    }
  }
  return nullptr;
}

}  // namespace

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

TPlaylist* TCatalog::AddPlaylist(std::string_view name) {
  auto list = std::make_unique<TPlaylist>();
  list->Name = std::string(name);
  Playlists.push_back(std::move(list));
  return Playlists.back().get();
}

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

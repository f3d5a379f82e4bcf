#pragma once
// The catalog: volumes (TSubCatalog), each with a tree of folders (TcatNode) holding the
// catalogued files (TcatItem), plus categories and the catalog playlists. One TCatalog
// lives for the whole run and is changed on the main thread only.
//
// Paths: POSIX volumes have RootPath "/abs/path/" and use "/" between names; volumes read
// from Windows catalogs ("E:\Music\", "\\server\share\") keep "\" until they are found in a
// drive and re-rooted. Every string is UTF-8.

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/packedstrings.h"
#include "core/tpool.h"

namespace tb {

class TCatalog;
class TSubCatalog;
class TcatNode;
class TcatItem;

inline constexpr size_t kMaxStringBytes = 65535;
inline constexpr size_t kMaxYearBytes = 255;
inline constexpr uint16_t kNoTrack = 0xFFFF;
inline constexpr uint8_t kNoGenre = 255;

// What the views do when the model changes. The main window implements it; the model works
// without one (nullptr). All calls come on the main thread.
class ICatalogObserver {
 public:
  virtual ~ICatalogObserver() = default;
  // Clear: the folder tree and playlist tree are emptied, the open folder and the shown
  // playlist dropped.
  virtual void CatalogCleared() {}
  // After a load: the folder tree gets the rows of all volumes.
  virtual void CatalogLoaded() {}
  virtual void VolumeAdded(TSubCatalog* volume) {}
  // Before the volume, folder or files are freed: their rows leave every view and every
  // catalog playlist ("Remove rows").
  virtual void RemoveRows(std::span<TcatNode* const> folders, std::span<TcatItem* const> files) {}
  // A folder was created by PlaceItem: show it below its parent.
  virtual void FolderCreated(TcatNode* folder) {}
  // ReplaceFolder: old is about to be freed, replacement takes its row (and becomes the open
  // folder); called after the replacement is linked into the tree.
  virtual void FolderReplaced(TcatNode* old, TcatNode* replacement) {}
  // The check of "&Fill automatically" follows IndexAutoFill.
  virtual void IndexAutoFillChanged(bool on) {}
  // The playlist tree after the playlists were loaded or cleared; `shown` is the position
  // to select (-1: none).
  virtual void PlaylistsReset(int shown) {}
  // The shown playlist keeps its entries in the Playlists File List while shown: the model
  // asks for them before saving, and hands replacements after a rescan.
  virtual TcatItem* const* ShownPlaylistRows(size_t* count) {
    *count = 0;
    return nullptr;
  }
  virtual int ShownPlaylist() { return -1; }
  // A row of the shown playlist now refers to `item` (nullptr: the row is removed).
  virtual void ReplaceShownPlaylistRows(std::span<const std::pair<TcatItem*, TcatItem*>> changes) {}
};

// Writes an item's tag fields into its file and reads the file back into the item.
// Provided by the audio layer; installed once at start.
class ITagWriter {
 public:
  virtual ~ITagWriter() = default;
  virtual bool WriteItemTags(TcatItem& item) = 0;
  // The same, but only while the file still has the record's size and last-write time, as
  // seen on the descriptor that is written (Changed: nothing written). Unchecked: this
  // writer does not test; the caller does, then calls WriteItemTags.
  enum class TChecked { Written, Failed, Changed, Unchecked };
  virtual TChecked WriteItemTagsIfUnchanged(TcatItem& item) {
    (void)item;
    return TChecked::Unchecked;
  }
};
void SetTagWriter(ITagWriter* writer);
ITagWriter* TagWriter();

// One catalogued file. Numbers are plain fields; the eight texts share one compact block.
class TcatItem {
 public:
  TcatItem() = default;
  ~TcatItem();  // unlinks itself from its folder
  TcatItem(const TcatItem&) = delete;
  TcatItem& operator=(const TcatItem&) = delete;
  // Records come from the catalog's pool (no per-record allocator overhead).
  static void* operator new(size_t size) { return pool::Allocate(size, alignof(TcatItem)); }
  static void operator delete(void* p, size_t size) { pool::Free(p, size, alignof(TcatItem)); }

  uint32_t Category = 0;
  uint32_t Size = 0;
  double DateModified = 0;
  uint32_t Duration = 0;
  uint32_t Index = 0;
  uint16_t Bitrate = 0;
  uint16_t SampleRate = 0;
  uint16_t Track = kNoTrack;
  uint8_t FileType = 0;
  uint8_t Channels = 0;
  uint8_t GenreIndex = kNoGenre;
  bool IsVBR = false;
  bool TagChanged = false;
  bool HasTag = false;
  TcatNode* Folder = nullptr;

  std::string_view Title() const { return m_str.Get(kTitle); }
  std::string_view Artist() const { return m_str.Get(kArtist); }
  std::string_view Album() const { return m_str.Get(kAlbum); }
  std::string_view Year() const { return m_str.Get(kYear); }
  std::string_view GenreText() const { return m_str.Get(kGenreText); }
  std::string_view Comment() const { return m_str.Get(kComment); }
  std::string_view UserField() const { return m_str.Get(kUserField); }
  std::string_view FileName() const { return m_str.Get(kFileName); }

  // Plain stores (cut to the stored limits at a character boundary); they do not mark the
  // catalog modified: the edit routine of the tag editor does that.
  void SetTitle(std::string_view s) { m_str.Set(kTitle, s, kMaxStringBytes); }
  void SetArtist(std::string_view s) { m_str.Set(kArtist, s, kMaxStringBytes); }
  void SetAlbum(std::string_view s) { m_str.Set(kAlbum, s, kMaxStringBytes); }
  void SetYear(std::string_view s) { m_str.Set(kYear, s, kMaxYearBytes); }
  void SetGenreText(std::string_view s) { m_str.Set(kGenreText, s, kMaxStringBytes); }
  void SetComment(std::string_view s) { m_str.Set(kComment, s, kMaxStringBytes); }
  void SetFileName(std::string_view s) { m_str.Set(kFileName, s, kMaxStringBytes); }
  // All eight texts at once (one allocation), in the order of TStrField.
  void SetTexts(const std::string_view (&texts)[kItemStrCount]);

  // Copies every field except Index and TagChanged (Folder too).
  void Assign(const TcatItem& source);
  std::string FullPath() const;
  void SetCategory(uint32_t id);  // marks the catalog modified on change
  void ReplaceCategory(uint32_t oldId, uint32_t newId);
  void CategoryDeleted(uint32_t deletedId);
  void SetUserField(std::string_view text);  // marks the catalog modified on change
  std::string_view UserFieldFirstLine() const;
  std::string GenreName() const;
  void SetGenreName(std::string_view text);
  std::string TrackText() const;
  void SetTrackText(std::string_view text);
  bool UpdateHasTag();
  bool WriteBackTag();

  TSubCatalog* Volume() const;
  TCatalog* Catalog() const;

 private:
  friend class TcatNode;
  TPackedStrings<kItemStrCount> m_str;
};

// One folder of a volume.
class TcatNode {
 public:
  TcatNode() = default;
  ~TcatNode();  // unlinks from its parent, frees files (last first) and sub-folders
  TcatNode(const TcatNode&) = delete;
  TcatNode& operator=(const TcatNode&) = delete;
  static void* operator new(size_t size) { return pool::Allocate(size, alignof(TcatNode)); }
  static void operator delete(void* p, size_t size) { pool::Free(p, size, alignof(TcatNode)); }

  TSubCatalog* Volume = nullptr;
  TcatNode* Parent = nullptr;
  std::vector<TcatNode*> Folders;  // owned
  std::vector<TcatItem*> Files;    // owned
  uint32_t Category = 0;
  uint32_t Index = 0;
  void* ViewLink = nullptr;  // the folder tree's row; never stored

  std::string_view Name() const { return m_str.Get(0); }
  std::string_view UserField() const { return m_str.Get(1); }
  void SetNameText(std::string_view s) { m_str.Set(0, s, kMaxStringBytes); }  // plain store

  // Takes ownership: appends and links (Parent, Volume of the whole subtree).
  TcatNode* AddFolder(std::unique_ptr<TcatNode> folder);
  TcatItem* AddFile(std::unique_ptr<TcatItem> file);

  std::string Location() const;      // "/" or "/Pop/1999/" ("\" forms for Windows volumes)
  std::string RelativePath() const;  // "" or "Pop/1999"
  std::string FullPath() const;      // RootPath + RelativePath + separator
  uint32_t FileCount() const;
  uint32_t FolderCount() const;
  uint64_t TotalSize() const;
  uint32_t FilesSize() const;
  uint32_t TotalDuration() const;
  uint32_t FilesDuration() const;
  // Exact name first, then the first match ignoring letter case.
  TcatItem* FindFile(std::string_view name) const;
  TcatNode* FindFolder(std::string_view name) const;
  void SetCategory(uint32_t id);
  void SetCategoryDeep(uint32_t id);
  void ReplaceCategory(uint32_t oldId, uint32_t newId);
  void CategoryDeleted(uint32_t deletedId);
  void SetUserField(std::string_view text);
  std::string_view UserFieldFirstLine() const;
  bool HasChangedTags() const;
  // Unlink without freeing; the caller owns the child afterwards.
  void RemoveFolder(TcatNode* child);
  void RemoveFile(TcatItem* child);

  TCatalog* Catalog() const;

 private:
  TPackedStrings<2> m_str;  // Name, UserField
};

// The local folder of a Windows catalog's network root, or empty (installed by the volumes
// layer from the settings' network-root map; none: no such root is available).
using TNetworkRootResolver = std::function<std::string(const TSubCatalog&)>;
void SetNetworkRootResolver(TNetworkRootResolver resolver);

// One volume: a disc, a drive, a folder of a drive or a network folder.
class TSubCatalog {
 public:
  TSubCatalog();
  ~TSubCatalog();
  TSubCatalog(const TSubCatalog&) = delete;
  TSubCatalog& operator=(const TSubCatalog&) = delete;

  std::string Name;
  std::string RootPath;
  std::string Comment;
  std::string Label;
  uint32_t DriveType = 0;
  // Byte length of the mount point RootPath lies on (0: a path from a Windows catalog).
  // Stored in the upper 16 bits of the file's drive type field.
  uint32_t MountPrefixLength = 0;
  uint32_t SerialNumber = 0;
  double LastScan = 0;
  uint64_t Capacity = 0;
  uint64_t FreeSpace = 0;
  TcatNode* RootFolder = nullptr;  // owned
  TCatalog* Catalog = nullptr;

  void SetName(std::string_view text);
  void SetRootPath(std::string_view path);  // reads the drive's facts again
  void SetComment(std::string_view text);
  std::string_view CommentFirstLine() const;
  int RootKind() const;  // 0 whole drive, 1 folder of a drive, 2 network folder
  std::string DrivePart() const;
  void Reletter(std::string_view newRoot);  // newRoot: the drive's current mount point
  bool IsWindowsPath() const;               // RootPath read from a Windows catalog
  char Separator() const { return IsWindowsPath() ? '\\' : '/'; }
  std::string MediaTypeText() const;
  // A network root of a Windows catalog ("\\server\share\") is available once the
  // network-root resolver finds its folder here; the volume is then re-rooted there.
  bool IsAvailable();
  uint32_t FileCount() const;
  uint32_t FolderCount() const;
  uint64_t TotalSize() const;
  uint32_t TotalDuration() const;
  bool HasChangedTags() const;
  TcatNode* FindFolderByPath(std::string_view directory) const;
  TcatItem* FindFileByPath(std::string_view path) const;
  // Replaces old (in this volume) by replacement (owned afterwards), frees old.
  void ReplaceFolder(TcatNode* old, std::unique_ptr<TcatNode> replacement);
  // Returns the placed item (or null) and the file already catalogued at that path.
  std::pair<TcatItem*, TcatItem*> PlaceItem(TcatItem* item, std::string_view path, bool copy);
  // Gives the root folder: replaces RootFolder (the old one is freed).
  void SetRootFolder(std::unique_ptr<TcatNode> root);
};

// A catalog playlist: a name and references to catalogued files (not owned).
struct TPlaylist {
  std::string Name;
  std::vector<TcatItem*> Items;
};

// Comparison functions for sorting lists of files or folders: <0, 0, >0.
enum class TItemSortField { Title, Artist, Album, Year, FileName };
int CompareByVolume(const TcatItem* a, const TcatItem* b);
int CompareBySize(const TcatItem* a, const TcatItem* b);
int CompareByBitrate(const TcatItem* a, const TcatItem* b);
int CompareByDateModified(const TcatItem* a, const TcatItem* b);
int CompareByText(const TcatItem* a, const TcatItem* b, TItemSortField field, bool ignoreCase);
int CompareFoldersDescendantsFirst(const TcatNode* a, const TcatNode* b);
// After a descendants-first sort: drops every folder whose successor is its parent.
void ReduceNestedFolders(std::vector<TcatNode*>& folders);

// Options the catalog reads from the settings store.
struct TCatalogOptions {
  bool CreateCatalogBackup = true;
  int IDMode = 2;  // conversion of version 3 tag blocks: 0 ID3v1, 1 ID3v2, 2 both
  std::string LegacyCodePage = "windows-1252";
};

class TCatalog {
 public:
  TCatalog();
  ~TCatalog();
  TCatalog(const TCatalog&) = delete;
  TCatalog& operator=(const TCatalog&) = delete;

  std::string Title;
  std::string Description;
  uint32_t CategoryBase = 0;
  std::vector<std::unique_ptr<TSubCatalog>> Volumes;
  std::vector<std::string> Categories;  // entry 0: the localised "None"
  std::vector<std::unique_ptr<TPlaylist>> Playlists;
  bool Modified = false;
  bool PlaylistsModified = false;
  uint16_t Version = 7;
  std::string FileName;
  uint32_t NextIndex = 1;
  bool IndexAutoFill = false;
  TCatalogOptions Options;
  // The last open read only part of the file: the next save keeps the original as ".bak".
  bool PartlyRead = false;

  ICatalogObserver* Observer = nullptr;  // not owned

  void Clear();
  TSubCatalog* AddVolume(std::unique_ptr<TSubCatalog> volume);
  void DeleteVolume(TSubCatalog* volume);
  uint32_t VolumeCount() const { return static_cast<uint32_t>(Volumes.size()); }
  bool VolumeNameExists(std::string_view name, const TSubCatalog* ignore) const;
  uint32_t CountByDriveType(uint32_t driveType) const;
  uint32_t TotalDuration() const;
  uint64_t TotalSize() const;
  uint32_t FolderCount() const;
  uint32_t FileCount() const;
  void SetTitle(std::string_view text);
  void SetDescription(std::string_view text);
  // "&Fill automatically": stores the state, tells the observer; Modified on change.
  void SetIndexAutoFill(bool on);
  // Frees a folder (not a root) or a file of the catalog: its rows leave the views and
  // its files leave the catalog playlists first.
  void DeleteFolder(TcatNode* folder);
  void DeleteFile(TcatItem* file);
  // Drops every reference to these files from the catalog playlists (PlaylistsModified
  // when one was dropped).
  void RemoveFromPlaylists(std::span<TcatItem* const> files);
  // Category names: taken when equal to another entry (exact) or to "None" in any letter
  // case; `ignore` is the position being renamed (or any value past the end).
  bool CategoryNameTaken(std::string_view name, size_t ignore) const;
  // `base` when free, else `base` + " " + the first number from 2 that gives a free name.
  std::string FreeCategoryName(std::string_view base) const;
  void DeleteCategory(uint32_t id);
  void ReplaceCategory(uint32_t oldId, uint32_t newId);
  void MergeNewCategories();
  void AssignIndex(TcatItem* item);
  void AssignIndex(TcatNode* folder);
  void FillIndexes();
  void ClearIndexes();
  // The first file or folder with that number (nullptr both when none).
  std::pair<TcatItem*, TcatNode*> FindByIndex(uint32_t number) const;
  // driveRoot: the mount point of the drive to test.
  bool IsDriveCatalogued(std::string_view driveRoot) const;
  TcatItem* FindItemByPath(std::string_view path, TSubCatalog* hint) const;
  std::pair<TcatItem*, TcatItem*> PlaceItemByPath(TcatItem* item, std::string_view path, bool copy,
                                                  TSubCatalog* hint);
  void UpdateVolume(TSubCatalog* existing, std::unique_ptr<TSubCatalog> scanned);
  void AllFiles(std::vector<TcatItem*>& out) const;
  void AllFolders(std::vector<TcatNode*>& out) const;

  TPlaylist* AddPlaylist(std::string_view name);
  void RenamePlaylist(size_t position, std::string_view name);
  void DeletePlaylist(size_t position);
  void DeletePlaylist(TPlaylist* list);
  std::string PlaylistName(const TPlaylist* list) const;
  void ClearPlaylists();

  // The localised untitled name; FileName equals it while the catalog was never saved.
  static std::string UntitledName();
  bool IsUntitled() const { return FileName == UntitledName(); }

  // The catalog file (tcatalogfile.h has the detailed forms): Open clears and reads the
  // file and its playlists, Save writes version 7 atomically. False on failure (the
  // message was shown through the prompter).
  bool Open(const std::string& path);
  bool Save(const std::string& path);
};

}  // namespace tb

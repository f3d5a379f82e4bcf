#pragma once
// M3U, extended M3U and PLS playlist files: written from catalogued files, read back and
// mapped to catalog files. Lines end with CR LF; the text is UTF-8 (old files in another
// code page are decoded with the catalog's legacy code page).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tb {

class TCatalog;
class TSubCatalog;
class TcatNode;
class TcatItem;
struct TPlaylist;

enum class TPlaylistFormat { M3U, PLS };

// One written entry.
struct TPlaylistEntry {
  std::string Path;
  std::string Title;
  uint32_t Length = 0;  // seconds
};

// The stored file name up to its last "." (the whole name when it has none).
std::string FileNameWithoutExtension(std::string_view name);

// "Artist - Title" for a tagged file (the separator always present), else the file name
// without extension. Line breaks inside tag texts become blanks so the entry stays one line.
std::string PlaylistTitleText(const TcatItem& item);

// Decides the path written for each file: relative to the playlist's folder when the file
// lies below it on a volume that is reachable now, else the full path. Asks every volume
// once whether it is available.
class TPlaylistPathMapper {
 public:
  explicit TPlaylistPathMapper(std::string_view playlistPath);
  std::string EntryPath(const TcatItem& item);
  const std::string& Folder() const { return m_folder; }
  bool FolderIsNetwork() const { return m_folderIsNetwork; }

 private:
  bool Available(TSubCatalog* volume);
  std::string m_folder;  // with a trailing "/"
  bool m_folderIsNetwork = false;
  std::unordered_map<TSubCatalog*, bool> m_available;
};

// Every file at and below the folder: its own files first, then each sub-folder in order.
void AppendFilesBelow(const TcatNode& folder, std::vector<TcatItem*>& out);

std::vector<TPlaylistEntry> BuildPlaylistEntries(std::span<TcatItem* const> files,
                                                 std::string_view playlistPath);

// The bytes of the file. PLS ends with "Version=2" and no line end.
std::string RenderPlaylist(std::span<const TPlaylistEntry> entries, TPlaylistFormat format,
                           bool extendedM3U);

// The path with its extension replaced by ".m3u" or ".pls" (appended when it has none).
std::string ForcePlaylistExtension(std::string_view path, TPlaylistFormat format);

struct TPlaylistWriteResult {
  bool Ok = false;
  std::string Path;     // the file written (extension forced)
  std::string Message;  // when !Ok: the text for an "Error" box
};

// Writes the playlist (replacing an existing file; never leaves it half-written).
[[nodiscard]] TPlaylistWriteResult WritePlaylist(std::string_view path,
                                                 std::span<TcatItem* const> files,
                                                 TPlaylistFormat format, bool extendedM3U);

// The M3U file handed to the player: "TBN3" + random number + ".m3u" in the temporary
// folder (`folder` overrides it, for tests).
[[nodiscard]] TPlaylistWriteResult WriteTemporaryPlaylist(std::span<TcatItem* const> files,
                                                          bool extendedM3U,
                                                          std::string_view folder = {});

// ".m3u" (any letter case) reads as M3U, everything else as PLS.
TPlaylistFormat PlaylistFormatOfPath(std::string_view path);

// The entry paths of a playlist's bytes, in file order, as UTF-8.
std::vector<std::string> ParsePlaylist(std::string_view bytes, TPlaylistFormat format,
                                       std::string_view legacyCodePage);

// Reads the file and maps its entries with FindItemByPath; entries that do not map are
// dropped. Relative entries are taken relative to the playlist's folder. nullopt when the
// file cannot be read.
std::optional<std::vector<TcatItem*>> ReadPlaylistItems(const TCatalog& catalog,
                                                        std::string_view path);

struct TPlaylistLoadResult {
  bool Read = false;             // the file could be read
  TPlaylist* List = nullptr;     // the playlist the files went into
  bool Created = false;          // List was created for this file
  std::vector<TcatItem*> Items;  // the mapped files, in file order
  // List is the playlist shown now: its entries live in the rows, so Items were not put
  // into List; the caller inserts them as rows after the insertion row.
  bool ForShownRows = false;
};

// Reads the playlist file into `target` (the first mapped file lands at position `insertAt`,
// appended when that is past the end), or into a new catalog playlist named after the file
// when target is null or not one of the catalog's playlists. An unreadable file changes
// nothing. PlaylistsModified is set when a file mapped.
TPlaylistLoadResult LoadPlaylistFile(TCatalog& catalog, std::string_view path,
                                     TPlaylist* target = nullptr, size_t insertAt = SIZE_MAX);

}  // namespace tb

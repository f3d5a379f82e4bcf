#pragma once
// The catalog's playlists live beside the catalog file in "NAME.plg": entries refer to
// catalogued files by position (volume, folder path, file), so the file only fits the
// catalog file written with it. Written atomically like the catalog.

#include <string>
#include <string_view>

namespace tb {

class TCatalog;

// "music.tbn" -> "music.plg".
std::string PlaylistFilePath(const std::string& catalogPath);

// Reads the ".plg" beside catalogPath. A missing, foreign (version other than 0 and 1) or
// damaged file loads as no playlists, silently; entries that do not fit the catalog are
// dropped one by one. PlaylistsModified becomes false. True when the file was loaded.
bool LoadPlaylists(TCatalog& catalog, const std::string& catalogPath);

// Parses playlist file bytes into the catalog's playlists (replacing them); false and no
// playlists when the bytes are foreign or damaged. `shown` gets the stored position.
bool ReadPlaylists(TCatalog& catalog, std::string_view bytes, int* shown);

// The playlist file's bytes for the current catalog (version 1).
std::string WritePlaylists(const TCatalog& catalog, int shown);

// Writes the ".plg" beside catalogPath (nothing when there are no playlists and no file).
// A failure is reported ("Cannot save playlists. Please try again.") and PlaylistsModified
// stays set; success clears it.
bool SavePlaylists(TCatalog& catalog, const std::string& catalogPath);

// After a catalog save: deletes the ".plg" when there are no playlists, and writes it when
// the playlists changed; untitled catalogs keep their playlists in memory only.
bool SavePlaylistsIfNeeded(TCatalog& catalog);

}  // namespace tb

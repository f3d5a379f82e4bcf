#pragma once
// Albums found by the lookups and how they fill the renamer's album rows: the compilation
// rules, the order of found albums, and writing the rows into the catalog and the files.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tb {
class TCatalog;
class TcatItem;
}  // namespace tb

namespace tb::renamer {

class TRenItem;

// One track of a found album; Track has two digits when it has one.
struct TFoundTrack {
  std::string Title, Artist, Album, Year, Genre, Comment, Track;
};

struct TFoundAlbum {
  std::string Text;  // its line in the album list
  std::vector<TFoundTrack> Tracks;
  std::string ReleaseId;  // MusicBrainz: the release, when its tracks are still to be read
};

// One row of the lookup pages.
struct TAlbumRow {
  TcatItem* Record = nullptr;  // none for rows a longer web album added
  TRenItem* Item = nullptr;
  std::string Title, Artist, Album, Year, Genre, Comment, Track, Status;
  int Mark = -1;  // page 2: position at the last search; page 3: -1 = the album has no track here
};

// A row with the record's own tag texts.
TAlbumRow MakeAlbumRow(TcatItem& record, TRenItem* item = nullptr);
// "7" -> "07"; other texts unchanged.
std::string TwoDigitTrack(std::string_view track);

// A freedb album (one track per row): tracks into the rows, then the compilation split.
void ApplyFreedbAlbum(std::vector<TAlbumRow>& rows, const TFoundAlbum& album);
// A web album: track i into row i; rows without a file for extra tracks; rows beyond the
// album's tracks marked -1.
void ApplyWebAlbum(std::vector<TAlbumRow>& rows, const TFoundAlbum& album);
// Albums with exactly `rows` tracks first, the rest by their text (locale order).
void SortWebAlbums(std::vector<TFoundAlbum>& albums, size_t rows);
// The keywords of a web search: artist and album, every run of characters that are not
// letters or digits made one space, trimmed, then form-encoded ("Blue+Harbor+Tide+Live").
std::string WebKeywords(std::string_view artist, std::string_view album);

struct TAlbumApplyResult {
  size_t Written = 0;
  size_t CatalogOnly = 0;
  size_t Skipped = 0;
  bool Stopped = false;
};
// Writes the rows into their records (Title, Artist, Album, Year, genre by name, track from
// text; not Comment) and their files. Rows without a record or marked -1 on the web page are
// skipped. progress(done, count) false stops between rows. Each row's Status says what
// happened ("Saved" / "Saved to the catalog only").
TAlbumApplyResult ApplyAlbumRows(TCatalog& catalog, std::vector<TAlbumRow>& rows, bool webPage,
                                 const std::function<bool(size_t, size_t)>& progress);

}  // namespace tb::renamer

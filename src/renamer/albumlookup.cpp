/*
 * Fills the rows of a lookup page from a found album, orders and searches for albums, and finally
 * stores the rows. A row starts with its record's own texts from MakeAlbumRow, and
 * ApplyFreedbAlbum or ApplyWebAlbum then overwrites them, splitting "artist - title" texts when
 * the album looks like a compilation. Up to that point only the rows change; ApplyAlbumRows is the
 * step that touches the records, the catalog's Modified flag and the files. Rows and album tracks
 * are matched purely by position, so the order of the rows decides which file gets which track.
 */
#include "renamer/albumlookup.h"

#include <algorithm>

#include "core/tcatalog.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "renamer/lookuphttp.h"
#include "renamer/trencatalog.h"

namespace tb::renamer {
namespace {

std::string TrimmedCopy(std::string_view s) {
  while (!s.empty() && s.front() == ' ') {
    s.remove_prefix(1);
  }
  while (!s.empty() && s.back() == ' ') {
    s.remove_suffix(1);
  }
  return std::string(s);
}

// Comment is not taken from the track: the row keeps its own until SplitRow may put the album
// artist there.
void TakeTrack(TAlbumRow& row, const TFoundTrack& t) {
  row.Title = t.Title;
  row.Artist = t.Artist;
  row.Album = t.Album;
  row.Year = t.Year;
  row.Genre = t.Genre;
  row.Track = TwoDigitTrack(t.Track);
  row.Status.clear();
}

// The compilation split of one row: the artist part before the separator, the title after;
// the row's artist goes to Comment unless it names "various".
void SplitRow(TAlbumRow& row, std::string_view sep) {
  // The first separator decides. With " - ", "Ann Lee - Blue - Live" has p = 7, giving the artist
  // "Ann Lee" and the title "Blue - Live". A title without the separator leaves the whole row as
  // it was.
  size_t p = row.Title.find(sep);
  if (p == std::string::npos) {
    return;
  }
  // Must run before Artist is overwritten below, or the album artist would be lost.
  if (text::LowerCase(row.Artist).find("various") == std::string::npos) {
    row.Comment = row.Artist;
  }
  std::string title = row.Title;
  row.Artist = TrimmedCopy(std::string_view(title).substr(0, p));
  row.Title = TrimmedCopy(std::string_view(title).substr(p + sep.size()));
}

bool StartsWithVarious(std::string_view artist) {
  return text::LowerCase(artist).rfind("various", 0) == 0;
}

// A byte that starts a letter or digit (any byte of a UTF-8 sequence counts as a letter).
bool IsWordByte(unsigned char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c >= 0x80;
}

}  // namespace

std::string TwoDigitTrack(std::string_view track) {
  // Spaces go in either case: " 7 " gives "07" and " 12 " gives "12", while "3/10" and an empty
  // text stay as they are.
  std::string t = TrimmedCopy(track);
  if (t.size() == 1 && t[0] >= '0' && t[0] <= '9') {
    return "0" + t;
  }
  return t;
}

TAlbumRow MakeAlbumRow(TcatItem& record, TRenItem* item) {
  TAlbumRow row;
  // The row only points at the record, so the record must outlive it. Mark keeps its default of
  // -1.
  row.Record = &record;
  row.Item = item;
  row.Title = record.Title();
  row.Artist = record.Artist();
  row.Album = record.Album();
  row.Year = record.Year();
  row.Genre = record.GenreName();
  row.Comment = record.Comment();
  row.Track = record.Track == kNoTrack ? std::string() : NormalizeTrackText(record.TrackText());
  return row;
}

void ApplyFreedbAlbum(std::vector<TAlbumRow>& rows, const TFoundAlbum& album) {
  // Runs to the shorter of the two lists: surplus rows keep their texts and surplus tracks are
  // dropped.
  for (size_t i = 0; i < rows.size() && i < album.Tracks.size(); ++i) {
    TakeTrack(rows[i], album.Tracks[i]);
  }
  if (rows.empty()) {
    return;
  }
  static constexpr std::string_view kSeparators[] = {" \\ ", " - ", ": ", " / "};
  std::string_view sep;
  // The first separator in this order that occurs in every row's title wins; a single title
  // without it rules it out.
  for (std::string_view s : kSeparators) {
    bool all = std::all_of(rows.begin(), rows.end(), [&](const TAlbumRow& r) {
      return r.Title.find(s) != std::string::npos;
    });
    if (all) {
      sep = s;
      break;
    }
  }
  const bool various = !album.Tracks.empty() && StartsWithVarious(album.Tracks.front().Artist);
  if (sep.empty() && !various) {
    return;
  }
  // A "various" album without a common separator is still tried with " / ", and SplitRow passes
  // over the titles that lack it.
  if (sep.empty()) {
    sep = " / ";
  }
  for (auto& row : rows) {
    SplitRow(row, sep);
  }
}

void ApplyWebAlbum(std::vector<TAlbumRow>& rows, const TFoundAlbum& album) {
  // Removes the rows an earlier, longer album added. With 10 files, a 12-track album gives 12
  // rows; a 9-track album applied next starts from 10 again and marks the last one -1.
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [](const TAlbumRow& r) { return r.Record == nullptr; }),
             rows.end());
  // The check for tracks comes first because front() needs one and all_of is true for an empty
  // list.
  const bool compilation =
      !album.Tracks.empty() &&
      (StartsWithVarious(album.Tracks.front().Artist) ||
       std::all_of(album.Tracks.begin(), album.Tracks.end(),
                   [](const TFoundTrack& t) { return t.Title.find(" - ") != std::string::npos; }));
  while (rows.size() < album.Tracks.size()) {
    rows.emplace_back();
  }
  for (size_t i = 0; i < rows.size(); ++i) {
    TAlbumRow& row = rows[i];
    if (i >= album.Tracks.size()) {
      row.Mark = -1;  // "Title not found"; "#" shows the file's own number
      row.Status.clear();
      // An earlier album may have replaced the number, so it is read from the record again.
      if (row.Record != nullptr) {
        row.Track = row.Record->Track == kNoTrack ? std::string()
                                                  : NormalizeTrackText(row.Record->TrackText());
      }
      continue;
    }
    const TFoundTrack& t = album.Tracks[i];
    row.Mark = 0;
    row.Title = t.Title;
    row.Artist = t.Artist;
    if (compilation) {
      SplitRow(row, " - ");
    }
    // Genre is left alone here, unlike in TakeTrack, so the row keeps the genre it had.
    row.Album = t.Album;
    row.Year = t.Year;
    row.Track = TwoDigitTrack(t.Track);
    row.Status.clear();
  }
}

void SortWebAlbums(std::vector<TFoundAlbum>& albums, size_t rows) {
  std::stable_sort(albums.begin(), albums.end(),
                   [rows](const TFoundAlbum& a, const TFoundAlbum& b) {
                     bool fa = a.Tracks.size() == rows, fb = b.Tracks.size() == rows;
                     // The text decides only when both or neither have the wanted number of
                     // tracks; albums with equal texts keep their order.
                     if (fa != fb) {
                       return fa;
                     }
                     return text::Compare(a.Text, b.Text, false) < 0;
                   });
}

std::string WebKeywords(std::string_view artist, std::string_view album) {
  std::string joined = TrimmedCopy(std::string(artist) + " " + std::string(album));
  std::string words;
  // A gap is only remembered, and written as one space when the next word begins, so none appears
  // at either end: "AC/DC" and "Live!" become "AC DC Live".
  bool gap = false;
  for (unsigned char c : joined) {
    if (IsWordByte(c)) {
      if (gap && !words.empty()) {
        words += ' ';
      }
      gap = false;
      words += static_cast<char>(c);
    } else {
      gap = true;
    }
  }
  return FormEncode(words);
}

TAlbumApplyResult ApplyAlbumRows(TCatalog& catalog, std::vector<TAlbumRow>& rows, bool webPage,
                                 const std::function<bool(size_t, size_t)>& progress) {
  TAlbumApplyResult result;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Asked before each row, so after a stop the rows already done stay written and the rest are
    // untouched.
    if (progress && !progress(i, rows.size())) {
      result.Stopped = true;
      break;
    }
    TAlbumRow& row = rows[i];
    // Mark counts only for the web page: rows filled by ApplyFreedbAlbum can still carry the
    // default -1.
    if (row.Record == nullptr || (webPage && row.Mark == -1)) {
      ++result.Skipped;
      continue;
    }
    TcatItem* r = row.Record;
    r->SetTitle(row.Title);
    r->SetArtist(row.Artist);
    r->SetAlbum(row.Album);
    r->SetYear(row.Year);
    r->SetGenreName(row.Genre);
    r->SetTrackText(NormalizeTrackText(row.Track));
    r->UpdateHasTag();
    // Set before the file is tried, since the record has changed even if writing the tag fails.
    catalog.Modified = true;
    // Other file types never reach WriteBackTag; a failed write is counted and reported the same
    // way as they are.
    if (r->FileType == 1 && r->WriteBackTag()) {  // wave audio: the catalog only
      ++result.Written;
      row.Status = StringText(128);
    } else {
      ++result.CatalogOnly;
      row.Status = StringText(129);
    }
  }
  return result;
}

}  // namespace tb::renamer

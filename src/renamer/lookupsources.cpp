/*
 * Looks up albums in freedb over HTTP, in a local freedb copy, in a web XML service and in
 * MusicBrainz, and brings the answers into one form, TLookupOutcome. A search announces itself,
 * fetches, parses and turns entries into TFoundAlbum, reporting message lines on the way. Failures
 * and cancellation are told through those lines and the Cancelled flag. MusicBrainz requests pass
 * a waiting gate shared by the whole process. An album found there without tracks keeps its
 * ReleaseId, which MusicBrainzReadRelease uses later to load them.
 */
#include "renamer/lookupsources.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <QString>
#include <QUrl>
#include <QXmlStreamReader>

#include "platform/text.h"
#include "platform/texts.h"
#include "renamer/localfreedb.h"
#include "renamer/renpaths.h"

namespace tb::renamer {
namespace {

// Stores the line and passes it on at once, so a caller with a sink sees progress while the search
// is still running. An empty sink is allowed.
void Add(TLookupOutcome& out, const TLookupLineSink& sink, const std::string& line) {
  out.Lines.push_back(line);
  if (sink) {
    sink(line);
  }
}

bool Cancelled(const std::atomic<bool>* cancel) {
  return cancel != nullptr && cancel->load();
}

// Letters, digits and "-._~" stay; a space becomes "+"; every other byte "%XX".
std::string CgiEncode(std::string_view s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // "AC/DC live" becomes "AC%2FDC+live".
  for (unsigned char c : s) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Unlike CgiEncode this writes a space as "%20". The text goes through QString, so bytes that are
// not UTF-8 turn into replacement characters.
std::string PercentEncode(std::string_view s) {
  return QUrl::toPercentEncoding(QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())))
      .toStdString();
}

// Pads to two digits and does not cut: 7 gives "07", 112 gives "112".
std::string TwoDigits(size_t n) {
  return n < 10 ? "0" + std::to_string(n) : std::to_string(n);
}

// The smallest number from 1900 to 2099 in the text, as its 4 characters; empty when none.
std::string YearOfDate(std::string_view date) {
  for (int y = 1900; y <= 2099; ++y) {
    if (date.find(std::to_string(y)) != std::string_view::npos) {
      return std::to_string(y);
    }
  }
  return {};
}

}  // namespace

// ---- freedb -------------------------------------------------------------------------------

std::string CddbCommandUrl(const TFreedbOptions& options, std::string_view command) {
  std::string base = options.Server.empty() ? std::string(kDefaultFreedbServer) : options.Server;
  if (base.rfind("http://", 0) != 0 && base.rfind("https://", 0) != 0) {
    base = "http://" + base;
  }
  size_t hostStart = base.find("//") + 2;
  // The default script path is added to a bare host only; a server setting that has a path of its
  // own keeps it. The search starts behind the "//" of the scheme, which would match otherwise.
  if (base.find('/', hostStart) == std::string::npos) {
    base += kFreedbCgiPath;
  }
  std::string user = options.Email, host;
  // The address is split because the hello greeting wants user and host as separate words: "a@b"
  // becomes "a b" followed by client name and version. Without "@" the whole text is the user and
  // the host is "localhost".
  size_t at = user.find('@');
  if (at != std::string::npos) {
    host = user.substr(at + 1);
    user.resize(at);
  }
  std::string hello = user + " " + (host.empty() ? "localhost" : host) + " " + options.ClientName +
                      " " + (options.ClientVersion.empty() ? "1.0" : options.ClientVersion);
  // Protocol level 6 is the one at which freedb servers answer in UTF-8.
  return base + "?cmd=" + CgiEncode(command) + "&hello=" + CgiEncode(hello) + "&proto=6";
}

// Gives exactly as many tracks as there are rows, whatever the entry holds. With 12 rows and 10
// titles, tracks 11 and 12 have empty titles; with 14 titles the last two are dropped. The disc's
// artist, album, year and genre are repeated on each track.
TFoundAlbum AlbumOfEntry(const TCdInfo& info, size_t rows) {
  TFoundAlbum album;
  album.Text = info.DiscTitle;
  for (size_t i = 0; i < rows; ++i) {
    TFoundTrack t;
    t.Title = i < info.TrackTitles.size() ? info.TrackTitles[i] : std::string();
    t.Artist = info.Artist;
    t.Album = info.Album;
    t.Year = info.Year;
    t.Genre = info.Genre;
    t.Track = TwoDigits(i + 1);
    album.Tracks.push_back(std::move(t));
  }
  return album;
}

TLookupOutcome FreedbInternetSearch(const TFreedbOptions& options, const TDiscToc& toc, size_t rows,
                                    const std::atomic<bool>* cancel, const TLookupLineSink& sink) {
  TLookupOutcome out;
  Add(out, sink, MessageText(62));
  THttpRequest req;
  req.Proxy = options.Proxy;
  req.TimeoutMs = options.TimeoutMs;
  // Tighter than the request's default limit. The request is reused below, so limit, timeout and
  // proxy also hold for the reads.
  req.MaxBytes = 1u << 20;
  req.Url = CddbCommandUrl(options, "cddb query " + CddbQueryArguments(toc));
  THttpReply reply = HttpGet(req, cancel);
  // The flag is tested as well as the reply, since it may be set just after the reply completed;
  // that reply is then discarded.
  if (reply.Cancelled || Cancelled(cancel)) {
    Add(out, sink, MessageText(66));
    out.Cancelled = true;
    return out;
  }
  // Starts out in state Error, so an HTTP failure that skips the parsing lands in the Error case
  // below.
  TCddbQueryReply query;
  if (reply.Ok) {
    query = ParseCddbQuery(reply.Body);
  }
  switch (query.State) {
    case TCddbState::Exact:
    case TCddbState::Inexact:
      Add(out, sink, MessageText(63));
      break;
    case TCddbState::NoMatch:
      Add(out, sink, MessageText(64));
      return out;
    case TCddbState::Error:
      Add(out, sink, MessageText(65));
      return out;
  }
  for (const TCddbMatch& m : query.Matches) {
    if (Cancelled(cancel)) {
      break;
    }
    req.Url = CddbCommandUrl(options, "cddb read " + m.Category + " " + m.DiscId);
    THttpReply r = HttpGet(req, cancel);
    TCdInfo info;
    if (!r.Ok || !ParseXmcd(r.Body, &info)) {
      continue;  // a failed read skips this match only
    }
    info.Category = m.Category;
    TFoundAlbum album = AlbumOfEntry(info, rows);
    // The title from the query reply wins over the entry's own, which fills in when the former is
    // empty.
    album.Text = m.Title.empty() ? info.DiscTitle : m.Title;
    Add(out, sink, album.Text);
    out.Albums.push_back(std::move(album));
  }
  // Albums read before the cancellation are kept; the message is added only when there are none.
  if (Cancelled(cancel)) {
    out.Cancelled = true;
    if (out.Albums.empty()) {
      Add(out, sink, MessageText(66));
    }
  }
  return out;
}

TLookupOutcome FreedbLocalSearch(const TLocalFreedb& local, const TDiscToc& toc, size_t rows,
                                 const std::atomic<bool>* cancel, const TLookupLineSink& sink) {
  TLookupOutcome out;
  Add(out, sink, MessageText(71));
  std::vector<TCddbMatch> matches;
  int r = local.Search(toc, &matches, cancel);
  if (r == -2) {
    Add(out, sink, MessageText(70));
    return out;
  }
  if (r == -1) {
    // Search also returns -1 when it was stopped before its first hit, so the flag decides which
    // message is right.
    if (Cancelled(cancel)) {
      out.Cancelled = true;
      Add(out, sink, MessageText(66));
    } else {
      Add(out, sink, MessageText(64));
    }
    return out;
  }
  Add(out, sink, MessageText(63));
  for (const TCddbMatch& m : matches) {
    if (Cancelled(cancel)) {
      break;
    }
    TCdInfo info;
    if (!local.Read(m, &info)) {
      continue;
    }
    TFoundAlbum album = AlbumOfEntry(info, rows);
    // Local matches carry no title, so the line comes from the entry just read.
    Add(out, sink, album.Text);
    out.Albums.push_back(std::move(album));
  }
  if (Cancelled(cancel)) {
    out.Cancelled = true;
    if (out.Albums.empty()) {
      Add(out, sink, MessageText(66));
    }
  }
  return out;
}

// ---- the web XML service -------------------------------------------------------------------

std::string WebSearchUrl(const TWebOptions& options, std::string_view keywords) {
  // A choice out of range falls back to the first storefront. The list may also be shorter than
  // three, which leaves the base empty.
  size_t choice = options.Storefront < 3 ? options.Storefront : 0;
  std::string base = choice < options.Storefronts.size() ? options.Storefronts[choice] : "";
  while (!base.empty() && base.back() == '/') {
    base.pop_back();
  }
  std::string url = base + "/onca/xml3?t=" + CgiEncode(options.AssociateTag) +
                    "&dev-t=" + CgiEncode(options.DeveloperToken) +
                    "&KeywordSearch=" + std::string(keywords) +
                    "&mode=music&type=heavy&page=1&f=xml";
  // The locale follows the position in the list, not the address: the second storefront is queried
  // as "de", the third as "uk".
  if (choice == 1) {
    url += "&locale=de";
  } else if (choice == 2) {
    url += "&locale=uk";
  }
  return url;
}

// Keeps the names of the open elements in a stack and acts when an element ends, matching its full
// path so that equal names elsewhere are ignored. Tracks copy the artist, album and year gathered
// so far, so those elements have to come before the tracks within a product. A product without
// tracks produces no album.
void ParseProductInfo(std::string_view xml, TLookupOutcome* outcome, const TLookupLineSink& sink) {
  QXmlStreamReader r(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
  std::vector<std::string> path;
  QString chars;
  std::string albumName, artists, year;
  TFoundAlbum* current = nullptr;
  size_t firstNew = outcome->Albums.size();
  std::vector<TFoundAlbum> found;
  // Malformed XML also ends the loop; albums gathered up to that point are still handed over.
  while (!r.atEnd()) {
    auto token = r.readNext();
    if (token == QXmlStreamReader::StartElement) {
      path.push_back(r.name().toString().toStdString());
      // Cleared at start and end tags alike, so the text seen at an end tag is what stood directly
      // before it.
      chars.clear();
      if (path.size() > 64) {
        break;
      }
    } else if (token == QXmlStreamReader::Characters) {
      // Tested before appending, so growth stops after the piece that crosses the limit.
      if (chars.size() < 65536) {
        chars += r.text();
      }
    } else if (token == QXmlStreamReader::EndElement) {
      std::string p;
      for (const auto& n : path) {
        p += (p.empty() ? "" : "/") + n;
      }
      std::string text = chars.trimmed().toStdString();
      // A count of 3 reports message 63 and 0 reports message 64; a text that is no number reports
      // nothing.
      if (p == "ProductInfo/TotalResults") {
        bool ok = false;
        long n = chars.trimmed().toLong(&ok);
        if (ok) {
          Add(*outcome, sink, MessageText(n > 0 ? 63 : 64));
        }
      } else if (p == "ProductInfo/Details/ProductName" && !text.empty()) {
        albumName = text;
      } else if (p == "ProductInfo/Details/Artists/Artist" && !text.empty()) {
        artists += (artists.empty() ? "" : ", ") + text;
      } else if (p == "ProductInfo/Details/ReleaseDate") {
        year = YearOfDate(text);
      } else if (p == "ProductInfo/Details/Tracks/Track") {
        // The album is created with its first track. The pointer into the vector stays valid
        // because the vector grows only while the pointer is null.
        if (current == nullptr) {
          found.emplace_back();
          current = &found.back();
          current->Text = artists + " \\ " + albumName;
          Add(*outcome, sink, current->Text);
        }
        TFoundTrack t;
        t.Title = text;
        t.Artist = artists;
        t.Album = albumName;
        t.Year = year;
        t.Track = TwoDigits(current->Tracks.size() + 1);
        current->Tracks.push_back(std::move(t));
      } else if (p == "ProductInfo/Details") {
        // Resets what was gathered, so that a product lacking a date or artist does not inherit
        // those of the one before.
        albumName.clear();
        artists.clear();
        year.clear();
        current = nullptr;
      }
      chars.clear();
      if (!path.empty()) {
        path.pop_back();
      }
    }
  }
  (void)firstNew;
  for (auto& a : found) {
    outcome->Albums.push_back(std::move(a));
  }
}

TLookupOutcome WebSearch(const TWebOptions& options, std::string_view artist,
                         std::string_view album, const std::atomic<bool>* cancel,
                         const TLookupLineSink& sink) {
  TLookupOutcome out;
  Add(out, sink, MessageText(62));
  THttpRequest req;
  req.Url = WebSearchUrl(options, WebKeywords(artist, album));
  req.Proxy = options.Proxy;
  req.TimeoutMs = options.TimeoutMs;
  THttpReply reply = HttpGet(req, cancel);
  if (reply.Cancelled || Cancelled(cancel)) {
    out.Cancelled = true;
    Add(out, sink, MessageText(66));
    return out;
  }
  if (!reply.Ok) {
    Add(out, sink, MessageText(65));
    return out;
  }
  ParseProductInfo(reply.Body, &out, sink);
  // The parser has already added message 64 when the service reported zero results; it is not
  // repeated. A positive count without a usable album still gets it.
  if (out.Albums.empty() && (out.Lines.empty() || out.Lines.back() != MessageText(64))) {
    Add(out, sink, MessageText(64));
  }
  return out;
}

// ---- MusicBrainz ---------------------------------------------------------------------------

namespace {

// One request at a time per interval for the whole process, as the service asks.
bool WaitForTurn(int minIntervalMs, const std::atomic<bool>* cancel) {
  // The lock is held while sleeping, so threads queue up and pass one at a time. With an interval
  // of 1000 ms, a call 300 ms after the previous one waits about 700 ms.
  static std::mutex mutex;
  static std::chrono::steady_clock::time_point last{};
  std::unique_lock lock(mutex);
  const auto due = last + std::chrono::milliseconds(minIntervalMs);
  while (std::chrono::steady_clock::now() < due) {
    if (Cancelled(cancel)) {
      // The time stamp is left alone, so a cancelled wait does not delay the next request.
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  last = std::chrono::steady_clock::now();
  return true;
}

THttpReply MbGet(const TMusicBrainzOptions& o, const std::string& url,
                 const std::atomic<bool>* cancel) {
  // Cancelled while waiting: no request is sent, and the caller sees the same kind of reply as
  // from a cancelled transfer.
  if (!WaitForTurn(o.MinIntervalMs, cancel)) {
    THttpReply r;
    r.Cancelled = true;
    return r;
  }
  THttpRequest req;
  req.Url = url;
  req.Proxy = o.Proxy;
  req.TimeoutMs = o.TimeoutMs;
  req.Headers = {{"User-Agent", o.UserAgent.empty() ? "Tunebinder/1.0" : o.UserAgent},
                 {"Accept", "application/xml"}};
  return HttpGet(req, cancel);
}

// Paths are appended with a leading "/", so trailing slashes of the setting are removed.
std::string MbBase(const TMusicBrainzOptions& o) {
  std::string b = o.BaseUrl;
  while (!b.empty() && b.back() == '/') {
    b.pop_back();
  }
  return b;
}

// A track may lack a title or artist of its own; AlbumOfRelease then falls back to the recording's
// title and the release's artist.
struct TMbTrack {
  std::string Title, RecordingTitle, Artist;
};
struct TMbMedium {
  std::vector<TMbTrack> Tracks;
};
struct TMbRelease {
  std::string Id, Title, Date, Artist;
  std::vector<TMbMedium> Media;
  size_t TrackCount = 0;  // of a search result without tracks
};

// An artist-credit element: (name or artist/name) + joinphrase, for each name-credit.
std::string ReadArtistCredit(QXmlStreamReader& r) {
  std::string out;
  // readNextStartElement stops at the end of the enclosing element, which works only if each child
  // is consumed completely. That is why unwanted children are skipped explicitly here and in the
  // readers below.
  while (r.readNextStartElement()) {
    if (r.name() != QLatin1String("name-credit")) {
      r.skipCurrentElement();
      continue;
    }
    // Has to be read before descending, as the attributes belong to the reader's current element.
    std::string join = r.attributes().value(QLatin1String("joinphrase")).toString().toStdString();
    std::string name, artistName;
    while (r.readNextStartElement()) {
      if (r.name() == QLatin1String("name")) {
        name = r.readElementText().toStdString();
      } else if (r.name() == QLatin1String("artist")) {
        while (r.readNextStartElement()) {
          if (r.name() == QLatin1String("name")) {
            artistName = r.readElementText().toStdString();
          } else {
            r.skipCurrentElement();
          }
        }
      } else {
        r.skipCurrentElement();
      }
    }
    // The credited name goes before the artist's general one. Names "A" and "B" with the join
    // phrase " feat. " on the first give "A feat. B".
    out += (name.empty() ? artistName : name) + join;
  }
  return out;
}

TMbTrack ReadTrack(QXmlStreamReader& r) {
  TMbTrack t;
  while (r.readNextStartElement()) {
    if (r.name() == QLatin1String("title")) {
      t.Title = r.readElementText().toStdString();
    } else if (r.name() == QLatin1String("artist-credit")) {
      t.Artist = ReadArtistCredit(r);
    } else if (r.name() == QLatin1String("recording")) {
      while (r.readNextStartElement()) {
        if (r.name() == QLatin1String("title")) {
          t.RecordingTitle = r.readElementText().toStdString();
        } else {
          r.skipCurrentElement();
        }
      }
    } else {
      r.skipCurrentElement();
    }
  }
  return t;
}

// Expects the reader on the start tag of a release and leaves it on the matching end tag;
// ReadReleases relies on this for its depth count.
TMbRelease ReadRelease(QXmlStreamReader& r) {
  TMbRelease rel;
  rel.Id = r.attributes().value(QLatin1String("id")).toString().toStdString();
  while (r.readNextStartElement()) {
    auto n = r.name();
    if (n == QLatin1String("title")) {
      rel.Title = r.readElementText().toStdString();
    } else if (n == QLatin1String("date")) {
      rel.Date = r.readElementText().toStdString();
    } else if (n == QLatin1String("artist-credit")) {
      rel.Artist = ReadArtistCredit(r);
    } else if (n == QLatin1String("medium-list")) {
      while (r.readNextStartElement()) {
        if (r.name() != QLatin1String("medium")) {
          r.skipCurrentElement();
          continue;
        }
        TMbMedium medium;
        while (r.readNextStartElement()) {
          if (r.name() == QLatin1String("track-list")) {
            // Adds up the media: counts of 12 and 10 give 22. A missing attribute adds 0. The sum
            // is shown when the release comes without track details.
            rel.TrackCount += r.attributes().value(QLatin1String("count")).toULong();
            while (r.readNextStartElement()) {
              if (r.name() == QLatin1String("track") && medium.Tracks.size() < kMaxLookupTracks) {
                medium.Tracks.push_back(ReadTrack(r));
              } else {
                r.skipCurrentElement();
              }
            }
          } else {
            r.skipCurrentElement();
          }
        }
        // Media beyond the limit are still read to their end, which keeps the reader in step, and
        // then dropped.
        if (rel.Media.size() < 100) {
          rel.Media.push_back(std::move(medium));
        }
      }
    } else {
      r.skipCurrentElement();
    }
  }
  return rel;
}

std::vector<TMbRelease> ReadReleases(std::string_view xml) {
  std::vector<TMbRelease> out;
  QXmlStreamReader r(QByteArray(xml.data(), static_cast<qsizetype>(xml.size())));
  // Depth-first search for <release> elements below the root.
  int depth = 0;
  while (!r.atEnd() && depth < 16) {
    auto token = r.readNext();
    if (token == QXmlStreamReader::StartElement) {
      if (r.name() == QLatin1String("release")) {
        // The call consumes the end tag too, so a release does not change the depth.
        out.push_back(ReadRelease(r));
        if (out.size() >= kMaxFreedbMatches) {
          break;
        }
      } else {
        ++depth;
      }
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
  return out;
}

TFoundAlbum AlbumOfRelease(const TMbRelease& rel, size_t rows) {
  TFoundAlbum album;
  album.ReleaseId = rel.Id;
  // "2001-05-14" gives "2001"; a shorter date gives no year.
  std::string year = rel.Date.size() >= 4 ? rel.Date.substr(0, 4) : std::string();
  album.Text = rel.Artist + " \\ " + rel.Title;
  if (!year.empty()) {
    album.Text += " (" + year + ")";
  }
  std::vector<const TMbTrack*> tracks;
  const TMbMedium* pick = nullptr;
  // The row count chooses the medium of a set: with 12 rows and media of 10 and 12 tracks the
  // second is taken. If none fits, the first is used. With 0 rows the tracks of all media are
  // joined, up to the track limit.
  for (const auto& m : rel.Media) {
    if (rows > 0 && m.Tracks.size() == rows) {
      pick = &m;
      break;
    }
  }
  if (pick == nullptr && rows > 0 && !rel.Media.empty()) {
    pick = &rel.Media.front();
  }
  if (pick != nullptr) {
    for (const auto& t : pick->Tracks) {
      tracks.push_back(&t);
    }
  } else {
    for (const auto& m : rel.Media) {
      for (const auto& t : m.Tracks) {
        if (tracks.size() < kMaxLookupTracks) {
          tracks.push_back(&t);
        }
      }
    }
  }
  for (const TMbTrack* t : tracks) {
    TFoundTrack f;
    f.Title = t->Title.empty() ? t->RecordingTitle : t->Title;
    f.Artist = t->Artist.empty() ? rel.Artist : t->Artist;
    f.Album = rel.Title;
    f.Year = year;
    // Numbers run on across joined media: after a first medium of 10 tracks the next track is
    // "11".
    f.Track = TwoDigits(album.Tracks.size() + 1);
    album.Tracks.push_back(std::move(f));
  }
  // An empty id together with tracks is how MusicBrainzReadRelease recognizes an album that is
  // already complete.
  if (!album.Tracks.empty()) {
    album.ReleaseId.clear();  // nothing left to read
  }
  return album;
}

TLookupOutcome MbOutcome(const TMusicBrainzOptions&, const THttpReply& reply, size_t rows,
                         bool cancelled, const TLookupLineSink& sink) {
  TLookupOutcome out;
  // Stored without the sink, because the callers have sent this line before the request; Add would
  // show it twice.
  out.Lines.push_back(MessageText(62));
  if (reply.Cancelled || cancelled) {
    out.Cancelled = true;
    Add(out, sink, MessageText(66));
    return out;
  }
  // A 404 is an answer, not a failure: the release list stays empty and the search reports no
  // match.
  if (!reply.Ok && reply.HttpStatus != 404) {
    Add(out, sink, MessageText(65));
    return out;
  }
  std::vector<TMbRelease> releases;
  if (reply.Ok) {
    releases = ReadReleases(reply.Body);
  }
  if (releases.empty()) {
    Add(out, sink, MessageText(64));
    return out;
  }
  Add(out, sink, MessageText(63));
  for (const auto& rel : releases) {
    TFoundAlbum a = AlbumOfRelease(rel, rows);
    // With neither tracks nor an id there is nothing to show and no way to load it later.
    if (a.Tracks.empty() && a.ReleaseId.empty()) {
      continue;
    }
    if (a.Tracks.empty() && rel.TrackCount > 0) {
      a.Text += " [" + std::to_string(rel.TrackCount) + "]";
    }
    Add(out, sink, a.Text);
    out.Albums.push_back(std::move(a));
  }
  return out;
}

// Lucene's special characters escaped.
std::string LuceneEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    // Escapes character by character, so "AC/DC" becomes "AC\/DC" and "&&" becomes "\&\&".
    if (std::string_view("+-&|!(){}[]^\"~*?:\\/").find(c) != std::string_view::npos) {
      out += '\\';
    }
    out += c;
  }
  return out;
}

}  // namespace

std::vector<TFoundAlbum> ParseMusicBrainzReleases(std::string_view xml, size_t rows) {
  std::vector<TFoundAlbum> out;
  for (const auto& rel : ReadReleases(xml)) {
    out.push_back(AlbumOfRelease(rel, rows));
  }
  return out;
}

// Blank parts are left out: artist X and album Y give release:"Y" AND artist:"X", album alone
// gives release:"Y". Two blank parts give an empty query, which MusicBrainzTextSearch answers
// without a request.
std::string MusicBrainzReleaseQuery(std::string_view artist, std::string_view album) {
  std::string q;
  std::string a = std::string(TrimSpaces(album));
  std::string b = std::string(TrimSpaces(artist));
  if (!a.empty()) {
    q = "release:\"" + LuceneEscape(a) + "\"";
  }
  if (!b.empty()) {
    q += (q.empty() ? "" : " AND ") + ("artist:\"" + LuceneEscape(b) + "\"");
  }
  return q;
}

TLookupOutcome MusicBrainzTocSearch(const TMusicBrainzOptions& options, const TDiscToc& toc,
                                    size_t rows, const std::atomic<bool>* cancel,
                                    const TLookupLineSink& sink) {
  // Sent before the request so that it appears during the wait; MbOutcome adds it to the stored
  // lines.
  if (sink) {
    sink(MessageText(62));
  }
  std::string tocText = MusicBrainzToc(toc);
  for (char& c : tocText) {
    c = c == ' ' ? '+' : c;
  }
  // The "-" in place of a disc id asks the service to match by the table of contents. Its blanks
  // have become "+", as in "1+12+268200+150".
  THttpReply reply = MbGet(options,
                           MbBase(options) + "/ws/2/discid/-?toc=" + tocText +
                               "&inc=artist-credits+recordings&cdstubs=no",
                           cancel);
  return MbOutcome(options, reply, rows, Cancelled(cancel), sink);
}

TLookupOutcome MusicBrainzTextSearch(const TMusicBrainzOptions& options, std::string_view artist,
                                     std::string_view album, const std::atomic<bool>* cancel,
                                     const TLookupLineSink& sink) {
  if (sink) {
    sink(MessageText(62));
  }
  std::string query = MusicBrainzReleaseQuery(artist, album);
  if (query.empty()) {
    TLookupOutcome out;
    out.Lines.push_back(MessageText(62));
    Add(out, sink, MessageText(64));
    return out;
  }
  THttpReply reply =
      MbGet(options, MbBase(options) + "/ws/2/release/?query=" + PercentEncode(query) + "&limit=25",
            cancel);
  // No row count is passed, so no medium is preferred. Results without tracks keep their id for
  // MusicBrainzReadRelease.
  return MbOutcome(options, reply, 0, Cancelled(cancel), sink);
}

// Loads the tracks of an album found without them. On failure the album is left unchanged, so the
// call can be repeated; after success its id is empty and another call returns true without a
// request.
bool MusicBrainzReadRelease(const TMusicBrainzOptions& options, TFoundAlbum* album,
                            const std::atomic<bool>* cancel, std::string* error) {
  if (album->ReleaseId.empty()) {
    return !album->Tracks.empty();
  }
  THttpReply reply = MbGet(options,
                           MbBase(options) + "/ws/2/release/" + PercentEncode(album->ReleaseId) +
                               "?inc=artist-credits+recordings",
                           cancel);
  if (!reply.Ok) {
    if (error) {
      *error = reply.Error;
    }
    return false;
  }
  // A row count of 0 joins the tracks of all media of the release.
  auto releases = ParseMusicBrainzReleases(reply.Body, 0);
  if (releases.empty() || releases.front().Tracks.empty()) {
    if (error) {
      *error = "The release has no tracks";
    }
    return false;
  }
  // The text is kept so that the album still reads as it was listed, including its track count.
  std::string text = album->Text;
  *album = std::move(releases.front());
  album->Text = text;
  return true;
}

}  // namespace tb::renamer

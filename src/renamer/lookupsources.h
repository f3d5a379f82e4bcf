#pragma once
// The album lookups: freedb on a server (CDDB over HTTP) or in a local copy, the web XML
// service (ProductInfo replies) and MusicBrainz. Each search runs in the calling thread
// (a worker's) and reports its album-list lines as they come and the albums found.

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "renamer/albumlookup.h"
#include "renamer/cddb.h"
#include "renamer/discid.h"
#include "renamer/lookuphttp.h"

namespace tb::renamer {

class TLocalFreedb;

struct TLookupOutcome {
  std::vector<std::string> Lines;  // the album list: status lines, then one per album
  std::vector<TFoundAlbum> Albums;
  bool Cancelled = false;
};
// Called with each new line of the album list (in the searching thread).
using TLookupLineSink = std::function<void(const std::string&)>;

inline constexpr const char* kDefaultFreedbServer = "gnudb.gnudb.org";
inline constexpr const char* kFreedbCgiPath = "/~cddb/cddb.cgi";

struct TFreedbOptions {
  // "host", "host:port" or a URL ("http://127.0.0.1:8080"); the CGI path is added unless the
  // URL has a path of its own.
  std::string Server = kDefaultFreedbServer;
  std::string Email;  // "user@host"
  std::string ClientName = "Tunebinder";
  std::string ClientVersion;
  TLookupProxy Proxy;
  int TimeoutMs = 20000;
};
// The request URL of one CDDB command ("cddb query ...").
std::string CddbCommandUrl(const TFreedbOptions& options, std::string_view command);

// Internet freedb: query, then read each match; one album (of `rows` tracks) per match read.
TLookupOutcome FreedbInternetSearch(const TFreedbOptions& options, const TDiscToc& toc, size_t rows,
                                    const std::atomic<bool>* cancel, const TLookupLineSink& sink);
// The local copy: the same from its index.
TLookupOutcome FreedbLocalSearch(const TLocalFreedb& local, const TDiscToc& toc, size_t rows,
                                 const std::atomic<bool>* cancel, const TLookupLineSink& sink);
// One found album of a freedb entry (`rows` tracks, as many as the rows; texts of missing
// tracks empty). albumFromTitle: album name = the part after " / " (internet) or the disc
// title (local).
TFoundAlbum AlbumOfEntry(const TCdInfo& info, size_t rows);

// The web XML service.
struct TWebOptions {
  std::vector<std::string> Storefronts;  // service addresses, "http://xml.amazon.com"
  size_t Storefront = 0;                 // the "Get info from:" choice
  std::string AssociateTag = "vantorel-20";
  std::string DeveloperToken = "R8XK21WQ5JM0ZP";
  TLookupProxy Proxy;
  int TimeoutMs = 20000;
};
std::string WebSearchUrl(const TWebOptions& options, std::string_view keywords);
TLookupOutcome WebSearch(const TWebOptions& options, std::string_view artist,
                         std::string_view album, const std::atomic<bool>* cancel,
                         const TLookupLineSink& sink);
// A ProductInfo reply into the outcome (lines and albums), as the web search does.
void ParseProductInfo(std::string_view xml, TLookupOutcome* outcome,
                      const TLookupLineSink& sink = {});

// MusicBrainz.
struct TMusicBrainzOptions {
  std::string BaseUrl = "https://musicbrainz.org";
  std::string UserAgent;  // "Tunebinder/VERSION ( contact )"
  TLookupProxy Proxy;
  int TimeoutMs = 20000;
  int MinIntervalMs = 1000;  // between two requests of this process
};
// The releases of a disc by its table of contents (fuzzy), each with the medium of `rows`
// tracks (the first medium when none has that many).
TLookupOutcome MusicBrainzTocSearch(const TMusicBrainzOptions& options, const TDiscToc& toc,
                                    size_t rows, const std::atomic<bool>* cancel,
                                    const TLookupLineSink& sink);
// Releases by artist and album name; their tracks are read by MusicBrainzReadRelease.
TLookupOutcome MusicBrainzTextSearch(const TMusicBrainzOptions& options, std::string_view artist,
                                     std::string_view album, const std::atomic<bool>* cancel,
                                     const TLookupLineSink& sink);
// Fills album.Tracks from its release; false when it cannot be read.
bool MusicBrainzReadRelease(const TMusicBrainzOptions& options, TFoundAlbum* album,
                            const std::atomic<bool>* cancel, std::string* error);
// Replies: <metadata> with <release-list> or one <release>. rows: the medium to take
// (0: all tracks of the first medium).
std::vector<TFoundAlbum> ParseMusicBrainzReleases(std::string_view xml, size_t rows);
// The Lucene query of a release search by artist and album.
std::string MusicBrainzReleaseQuery(std::string_view artist, std::string_view album);

}  // namespace tb::renamer

// The lookups against a loopback test server and a local freedb copy made by the test.
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <QCoreApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <gtest/gtest.h>

#include "renamer/localfreedb.h"
#include "renamer/lookupsources.h"

namespace tb::renamer {
namespace {

namespace fs = std::filesystem;

// Creates the application object once and leaves it alive for the rest of the run. argc and argv
// are static because QCoreApplication keeps referring to them after the constructor returns, and a
// later call finds the instance and does nothing.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "test_renamer";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) {
    new QCoreApplication(argc, argv);
  }
}

// Answers each request with what Handler returns for its target ("/path?query"); with
// Silent it accepts and never answers.
class TTestServer {
 public:
  struct TAnswer {
    int Status = 200;
    std::string Body;
  };
  // Runs inside Serve, on the test's own thread. The server has no thread of its own, so a request
  // is answered only while the lookup under test lets this thread's event loop run. Left unset, it
  // makes every request a 404.
  std::function<TAnswer(const std::string& target)> Handler;
  // One entry per complete request, in order of arrival and with repeats kept. Requests to a
  // Silent server are not recorded.
  std::vector<std::string> Targets;
  std::vector<std::string> Agents;
  bool Silent = false;

  TTestServer() {
    EnsureApp();
    // Port 0 lets the system pick a free port, which Url() reads back, so several servers can
    // exist in one test.
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
    QObject::connect(&m_server, &QTcpServer::newConnection, [this] {
      // One newConnection signal can stand for several waiting connections, hence the loop.
      // Passing the socket as context ends the readyRead connection together with the socket.
      while (QTcpSocket* s = m_server.nextPendingConnection()) {
        QObject::connect(s, &QTcpSocket::readyRead, s, [this, s] { Serve(s); });
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
      }
    });
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_server.serverPort()); }

 private:
  // Collects a request until it is whole, records its target and agent, then sends one answer and
  // closes. The requests carry no body here, so the blank line after the headers is taken as the
  // end.
  void Serve(QTcpSocket* s) {
    // The request may arrive in pieces over several readyRead signals, so the text gathered so far
    // is kept per socket.
    m_pending[s] += s->readAll().toStdString();
    const std::string& req = m_pending[s];
    // With Silent the connection stays open and unanswered, which leaves the client to run into
    // its timeout or its cancel flag.
    if (req.find("\r\n\r\n") == std::string::npos || Silent) {
      return;
    }
    std::string line = req.substr(0, req.find("\r\n"));
    // Cuts the middle word out of the request line: "GET /a?b=1 HTTP/1.1" becomes "/a?b=1
    // HTTP/1.1" here and "/a?b=1" on the next line.
    std::string target = line.substr(line.find(' ') + 1);
    target = target.substr(0, target.find(' '));
    Targets.push_back(target);
    size_t ua = req.find("User-Agent: ");
    // 12 is the length of "User-Agent: ". A request without that header adds an empty string, so
    // Agents and Targets keep matching indexes.
    Agents.push_back(ua == std::string::npos ? ""
                                             : req.substr(ua + 12, req.find("\r\n", ua) - ua - 12));
    TAnswer a = Handler ? Handler(target) : TAnswer{404, ""};
    // No Content-Length is sent, so the closing of the connection marks the end of the body. That
    // is why the disconnect below is part of the answer; it still lets the written bytes go out
    // first.
    std::string out = "HTTP/1.0 " + std::to_string(a.Status) +
                      " X\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n" + a.Body;
    // req refers into this map entry and must not be used after this line. Erasing also keeps a
    // later socket at the same address from starting with old text.
    m_pending.erase(s);
    s->write(out.data(), static_cast<qint64>(out.size()));
    s->disconnectFromHost();
  }
  QTcpServer m_server;
  std::map<QTcpSocket*, std::string> m_pending;
};

// Two categories hold the same disc id. The test's handler serves the rock entry and refuses the
// misc one.
const char* const kQueryReply =
    "211 Found inexact matches, list follows (until terminating `.')\r\n"
    "rock 2a03b104 Test Artist / Test Album\r\nmisc 2a03b104 Other Artist / Colliding Disc\r\n"
    ".\r\n";
// DTITLE carries artist and album separated by " / ". TTITLE3 is a non-ASCII letter in UTF-8,
// which has to come back byte for byte as the title.
const char* const kReadReply =
    "210 rock 2a03b104 CD database entry follows (until terminating `.')\r\n"
    "# xmcd\r\nDISCID=2a03b104\r\nDTITLE=Test Artist / Test Album\r\nDYEAR=1999\r\n"
    "DGENRE=Synthpop\r\nTTITLE0=First Song\r\nTTITLE1=Second\r\nTTITLE2=Guest Singer / Duet\r\n"
    "TTITLE3=\xC3\x9C\r\n.\r\n";

// The durations give the id 2a03b104 used throughout. Tracks start at seconds 2, 187, 429 and 630,
// whose digits add up to 2+16+15+9 = 42 = 2a; the playing time is 947-2 = 945 = 03b1 seconds; 04
// is the track count. Changing a duration breaks the canned replies and the local dump as well.
TDiscToc Toc4() {
  return TocFromDurations({185, 242, 201, 317});
}

TEST(FreedbInternet, QueriesAndReadsEachMatch) {
  TTestServer server;
  server.Handler = [](const std::string& t) -> TTestServer::TAnswer {
    // After the id come the track count, the start offsets in frames and the total seconds. At 75
    // frames a second, 150 + 185*75 = 14025 is the second offset.
    if (t.find("cmd=cddb+query+2a03b104+4+150+14025+32175+47250+947") != std::string::npos) {
      return {200, kQueryReply};
    }
    if (t.find("cmd=cddb+read+rock+2a03b104") != std::string::npos) {
      return {200, kReadReply};
    }
    // The failure is in the body while HTTP still says 200, so the lookup has to read the reply
    // code of the protocol itself.
    return {200, "401 misc 2a03b104 No such CD entry in database.\r\n"};
  };
  TFreedbOptions o;
  o.Server = server.Url();
  o.Email = "joe@example.org";
  o.ClientVersion = "3.1";
  std::vector<std::string> streamed;
  TLookupOutcome out = FreedbInternetSearch(o, Toc4(), 4, nullptr,
                                            [&](const std::string& l) { streamed.push_back(l); });
  EXPECT_EQ(out.Lines, (std::vector<std::string>{"Connecting to the server...",
                                                 "Album(s) found. Getting detailed information...",
                                                 "Test Artist / Test Album"}));
  // The callback gets the same lines in the same order as the finished outcome lists them.
  EXPECT_EQ(streamed, out.Lines);
  ASSERT_EQ(out.Albums.size(), 1u);  // the failed read of the second match is skipped
  const auto& tracks = out.Albums[0].Tracks;
  ASSERT_EQ(tracks.size(), 4u);
  EXPECT_EQ(tracks[3].Title, "\xC3\x9C");
  EXPECT_EQ(tracks[0].Artist, "Test Artist");
  EXPECT_EQ(tracks[0].Album, "Test Album");
  EXPECT_EQ(tracks[0].Year, "1999");
  EXPECT_EQ(tracks[0].Genre, "Synthpop");
  EXPECT_EQ(tracks[2].Track, "03");
  // One query and two reads (the HTTP client may send a request again on a closed
  // connection, so repeats are not counted).
  std::set<std::string> distinct(server.Targets.begin(), server.Targets.end());
  ASSERT_EQ(distinct.size(), 3u);
  // rfind with position 0 tests for a prefix. The first request is the query, because the reads
  // depend on its matches.
  EXPECT_EQ(server.Targets[0].rfind("/~cddb/cddb.cgi?cmd=cddb+query+", 0), 0u);
  // The e-mail address is split at the @ into user and host, as the hello parameter wants them.
  EXPECT_NE(server.Targets[0].find("&hello=joe+example.org+Tunebinder+3.1&proto=6"),
            std::string::npos);
}

TEST(FreedbInternet, NoMatchErrorsAndCancel) {
  const std::string connecting = "Connecting to the server...";
  // Each row pairs a reply with the last line shown for it. Only the 202 reply means that the disc
  // is unknown; an error code in the body, an HTTP error and an empty body all count as a failed
  // connection.
  struct TCase {
    int status;
    const char* body;
    const char* last;
  } cases[] = {
      {200, "202 No match for disc ID 2a03b104.\r\n", "No match found"},
      {200, "500 Unknown developer email\r\n", "Connection error"},
      {500, "oops", "Connection error"},
      {200, "", "Connection error"},
  };
  for (const auto& c : cases) {
    TTestServer server;
    server.Handler = [&](const std::string&) { return TTestServer::TAnswer{c.status, c.body}; };
    TFreedbOptions o;
    o.Server = server.Url();
    o.Email = "a@b";
    TLookupOutcome out = FreedbInternetSearch(o, Toc4(), 4, nullptr, {});
    EXPECT_EQ(out.Lines, (std::vector<std::string>{connecting, c.last})) << c.body;
    EXPECT_TRUE(out.Albums.empty());
  }
  // A server that never answers ends in time; one that is not there fails at once.
  TTestServer silent;
  silent.Silent = true;
  TFreedbOptions o;
  o.Server = silent.Url();
  o.TimeoutMs = 300;
  EXPECT_EQ(FreedbInternetSearch(o, Toc4(), 4, nullptr, {}).Lines.back(), "Connection error");
  // Relies on nothing listening on port 1 of the local machine.
  o.Server = "http://127.0.0.1:1";
  EXPECT_EQ(FreedbInternetSearch(o, Toc4(), 4, nullptr, {}).Lines.back(), "Connection error");
  // Cancelled while waiting.
  o.Server = silent.Url();
  o.TimeoutMs = 20000;
  // The flag is already set when the search starts. The long timeout keeps a timeout from ending
  // the wait first, which would read "Connection error" instead of "Canceled".
  std::atomic<bool> cancel{true};
  TLookupOutcome out = FreedbInternetSearch(o, Toc4(), 4, &cancel, {});
  EXPECT_TRUE(out.Cancelled);
  EXPECT_EQ(out.Lines.back(), "Canceled");
}

// Three products: one with two artists, a date and an escaped ampersand, one without tracks, and
// one without a date whose album name sorts first.
const char* const kProductInfo =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><ProductInfo "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<TotalResults>3</TotalResults>"
    "<Details><ProductName>Test Album</ProductName><Artists><Artist>Test Artist</Artist>"
    "<Artist>Guest</Artist></Artists><ReleaseDate>01 May, 1999</ReleaseDate>"
    "<Tracks><Track>First Song</Track><Track>Second &amp; Last</Track></Tracks></Details>"
    "<Details><ProductName>No Tracks (lite)</ProductName></Details>"
    "<Details><ProductName>Alpha</ProductName><Artists><Artist>Zed</Artist></Artists>"
    "<Tracks><Track>One</Track><Track>Two</Track><Track>Three</Track></Tracks></Details>"
    "</ProductInfo>";

TEST(WebLookup, SearchesParsesAndSorts) {
  TTestServer server;
  server.Handler = [](const std::string& t) -> TTestServer::TAnswer {
    // The closing & in the pattern makes sure that the keywords end after "Live", with the
    // parentheses of "Tide (Live)" gone.
    if (t.find("KeywordSearch=Blue+Harbor+Tide+Live&") != std::string::npos) {
      return {200, kProductInfo};
    }
    return {200,
            "<ProductInfo><ErrorMsg>There are no exact matches for the search."
            "</ErrorMsg></ProductInfo>"};
  };
  TWebOptions o;
  // All storefronts lead to the same server, so the chosen index shows only in the request, as
  // locale=uk.
  o.Storefronts = {server.Url(), server.Url(), server.Url()};
  o.Storefront = 2;
  TLookupOutcome out = WebSearch(o, "Blue Harbor", "Tide (Live)", nullptr, {});
  ASSERT_FALSE(server.Targets.empty());
  EXPECT_EQ(server.Targets[0],
            "/onca/xml3?t=vantorel-20&dev-t=R8XK21WQ5JM0ZP&KeywordSearch=Blue+Harbor+Tide+Live"
            "&mode=music&type=heavy&page=1&f=xml&locale=uk");
  ASSERT_EQ(out.Albums.size(), 2u);  // the product without tracks is not listed
  EXPECT_EQ(out.Albums[0].Text, "Test Artist, Guest \\ Test Album");
  EXPECT_EQ(out.Albums[0].Tracks[1].Title, "Second & Last");
  EXPECT_EQ(out.Albums[0].Tracks[1].Year, "1999");
  EXPECT_EQ(out.Albums[1].Tracks[2].Track, "03");
  SortWebAlbums(out.Albums, 3);
  EXPECT_EQ(out.Albums[0].Text, "Zed \\ Alpha");

  out = WebSearch(o, "Nobody", "", nullptr, {});
  EXPECT_EQ(out.Lines.back(), "No match found");
  EXPECT_TRUE(out.Albums.empty());
  // The old service is gone: a dead address reads "Connection error".
  o.Storefronts = {"http://127.0.0.1:1"};
  // The list now has one entry, so the index 2 from above would point past its end.
  o.Storefront = 0;
  EXPECT_EQ(WebSearch(o, "a", "b", nullptr, {}).Lines.back(), "Connection error");
}

// The two media differ in track count, so a test can tell which was chosen. The first track has a
// title only in its recording, the second has its own title and artist, and the credited name
// "Guest" differs from the artist's name "Guest Singer".
const char* const kMbRelease =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<metadata xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\"><release-list count=\"1\">"
    "<release id=\"11111111-2222-3333-4444-555555555555\"><title>Test Album</title>"
    "<date>1999-05-01</date><artist-credit><name-credit joinphrase=\" &amp; \"><artist id=\"a1\">"
    "<name>Test Artist</name></artist></name-credit><name-credit><name>Guest</name>"
    "<artist id=\"a2\"><name>Guest Singer</name></artist></name-credit></artist-credit>"
    "<medium-list count=\"2\"><medium><position>1</position><track-list count=\"1\">"
    "<track id=\"t0\"><title>Bonus</title></track></track-list></medium>"
    "<medium><position>2</position><track-list count=\"2\" offset=\"0\">"
    "<track id=\"t1\"><position>1</position><recording id=\"r1\"><title>First Song</title>"
    "</recording></track><track id=\"t2\"><position>2</position><title>Second (edit)</title>"
    "<artist-credit><name-credit><artist><name>Solo</name></artist></name-credit></artist-credit>"
    "<recording id=\"r2\"><title>Second</title></recording></track></track-list></medium>"
    "</medium-list></release></release-list></metadata>";

TEST(MusicBrainzLookup, TocSearchTextSearchAndRead) {
  TTestServer server;
  server.Handler = [](const std::string& t) -> TTestServer::TAnswer {
    // The toc parameter begins with the first and last track numbers, so this prefix accepts a
    // disc of two tracks. The search with three durations falls through to the 404, which must
    // read as no match and not as a connection error.
    if (t.rfind("/ws/2/discid/-?toc=1+2+", 0) == 0 || t.rfind("/ws/2/release/1111", 0) == 0) {
      return {200, kMbRelease};
    }
    if (t.rfind("/ws/2/release/?query=", 0) == 0) {
      return {200,
              "<metadata xmlns=\"http://musicbrainz.org/ns/mmd-2.0#\"><release-list>"
              "<release id=\"11111111-2222-3333-4444-555555555555\"><title>Test Album"
              "</title><artist-credit><name-credit><artist><name>Test Artist</name></artist>"
              "</name-credit></artist-credit><medium-list><medium><track-list count=\"2\"/>"
              "</medium></medium-list></release></release-list></metadata>"};
    }
    return {404, "<error><text>Not Found</text></error>"};
  };
  TMusicBrainzOptions o;
  o.BaseUrl = server.Url();
  o.UserAgent = "Tunebinder/3.1 ( joe@example.org )";
  o.MinIntervalMs = 0;
  TLookupOutcome out = MusicBrainzTocSearch(o, TocFromDurations({185, 242}), 2, nullptr, {});
  ASSERT_EQ(out.Albums.size(), 1u);
  const TFoundAlbum& a = out.Albums[0];
  EXPECT_EQ(a.Text, "Test Artist & Guest \\ Test Album (1999)");
  ASSERT_EQ(a.Tracks.size(), 2u);              // the medium with as many tracks as rows
  EXPECT_EQ(a.Tracks[0].Title, "First Song");  // from the recording
  EXPECT_EQ(a.Tracks[0].Artist, "Test Artist & Guest");
  EXPECT_EQ(a.Tracks[1].Title, "Second (edit)");
  EXPECT_EQ(a.Tracks[1].Artist, "Solo");
  EXPECT_EQ(a.Tracks[1].Year, "1999");
  EXPECT_EQ(server.Agents.back(), o.UserAgent);

  out = MusicBrainzTocSearch(o, TocFromDurations({1, 2, 3}), 3, nullptr, {});
  EXPECT_EQ(out.Lines.back(), "No match found");

  out = MusicBrainzTextSearch(o, "Test Artist", "Test Album", nullptr, {});
  // Decoded, this is release:"Test Album" AND artist:"Test Artist". Spaces are sent as %20 here,
  // not as the plus signs of the other lookups.
  EXPECT_NE(server.Targets.back().find("release%3A%22Test%20Album%22%20AND%20artist%3A%22Test%20"
                                       "Artist%22"),
            std::string::npos);
  ASSERT_EQ(out.Albums.size(), 1u);
  // The text search reply holds only a track count, so the album starts without tracks;
  // MusicBrainzReadRelease fills this copy in place.
  TFoundAlbum found = out.Albums[0];
  EXPECT_TRUE(found.Tracks.empty());
  ASSERT_TRUE(MusicBrainzReadRelease(o, &found, nullptr, nullptr));
  EXPECT_EQ(found.Tracks.size(), 3u);  // every medium of the release
  // Numbering runs on across the media: one track on the first and two on the second make the last
  // one "03".
  EXPECT_EQ(found.Tracks[2].Track, "03");
}

// A local dump: rock/2a03b104 (one disc per file, also known as 0b0c0d04), misc/01to36
// bundling two discs, and the index check disc in data/.
class LocalFreedb : public ::testing::Test {
 protected:
  // Gives each test a fresh folder, so an index built by one is not seen by another. mkdtemp
  // replaces the XXXXXX inside the string itself.
  void SetUp() override {
    std::string t = (fs::temp_directory_path() / "tbfreedb-XXXXXX").string();
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    Dir = t;
    Write("rock/2a03b104",
          "# xmcd\n#\nDISCID=2a03b104,0b0c0d04\nDTITLE=Test Artist / Test Album\nDYEAR=1999\n"
          "TTITLE0=First Song\nTTITLE1=Two\n");
    // A bundle starts each disc with a #FILENAME= line. The first bytes 2a and 12 both lie in the
    // range 01 to 36 of the file name, and the entries are not in ascending order.
    Write("misc/01to36",
          "#FILENAME=2a03b104\n# xmcd\nDISCID=2a03b104\nDTITLE=Other Artist / Colliding Disc\n"
          "TTITLE0=Other\n#FILENAME=12345678\n# xmcd\nDISCID=12345678\nDTITLE=Bundled / Second\n"
          "TTITLE0=Only\n");
    // The id is computed rather than typed in, so the file name follows from the same durations
    // that the index check uses.
    Write("data/" + DiscIdText(FreedbDiscId(IndexCheckDisc())),
          "DISCID=" + DiscIdText(FreedbDiscId(IndexCheckDisc())) + "\nDTITLE=Check / Disc\n");
  }
  void TearDown() override { fs::remove_all(Dir); }
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories(fs::path(Dir + "/" + rel).parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // anything reads it.
    std::ofstream(Dir + "/" + rel) << text;
  }
  std::string Dir;
};

TEST_F(LocalFreedb, IndexSearchAndRead) {
  TLocalFreedb db(Dir);
  std::vector<TCddbMatch> m;
  EXPECT_FALSE(db.Indexed());
  // Search tells its cases apart by number: -2 without an index, -1 for an id that is not in it, 0
  // for a single match and 1 for several.
  EXPECT_EQ(db.Search(0x2a03b104, &m), -2);
  std::vector<std::pair<size_t, size_t>> steps;
  std::string error;
  ASSERT_TRUE(db.BuildAndCheckIndex(
      [&](size_t c, size_t t) {
        steps.emplace_back(c, t);
        return true;
      },
      nullptr, &error))
      << error;
  EXPECT_TRUE(db.Indexed());
  EXPECT_EQ(steps.front(), std::make_pair(size_t{0}, size_t{3}));
  EXPECT_EQ(steps.back(), std::make_pair(size_t{3}, size_t{3}));
  EXPECT_TRUE(fs::exists(Dir + "/cat.idx"));
  EXPECT_TRUE(fs::exists(Dir + "/" + TLocalFreedb::BucketFileName(0x2a03b104)));

  EXPECT_EQ(db.Search(0x2a03b104, &m), 1);  // one in rock, one bundled in misc
  ASSERT_EQ(m.size(), 2u);
  TCdInfo info;
  std::vector<std::string> titles;
  for (const auto& match : m) {
    ASSERT_TRUE(db.Read(match, &info));
    titles.push_back(match.Category + ":" + info.DiscTitle);
  }
  // Sorted first, so the test does not depend on the order in which Search lists the categories.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"misc:Other Artist / Colliding Disc",
                                              "rock:Test Artist / Test Album"}));
  EXPECT_EQ(db.Search(0x0b0c0d04, &m), 0);  // another pressing named in DISCID=
  EXPECT_EQ(db.Search(0x12345678, &m), 0);
  // m holds the result of the latest search alone, so m[0] is the bundled disc 12345678.
  ASSERT_TRUE(db.Read(m[0], &info));
  EXPECT_EQ(info.TrackTitles, std::vector<std::string>{"Only"});  // stops at the next entry
  EXPECT_EQ(db.Search(0x11111111, &m), -1);

  // The search of the lookup page.
  TLookupOutcome out =
      FreedbLocalSearch(db, TocFromDurations({185, 242, 201, 317}), 2, nullptr, {});
  EXPECT_EQ(out.Lines.front(), "Searching in the local Freedb...");
  // These durations give the id 2a03b104 again, so both colliding discs are found.
  EXPECT_EQ(out.Albums.size(), 2u);
  out = FreedbLocalSearch(TLocalFreedb(Dir + "/none"), TocFromDurations({1}), 1, nullptr, {});
  EXPECT_EQ(out.Lines.back(), "Freedb database not indexed. Please check your settings.");
}

TEST_F(LocalFreedb, FailedCheckAndCancelLeaveNoIndex) {
  // Without the check disc the other entries could still be indexed, but the check after the build
  // has to fail.
  fs::remove_all(Dir + "/data");
  TLocalFreedb db(Dir);
  std::string error;
  EXPECT_FALSE(db.BuildAndCheckIndex({}, nullptr, &error));
  EXPECT_NE(error.find("check"), std::string::npos);
  EXPECT_FALSE(fs::exists(Dir + "/cat.idx"));
  EXPECT_FALSE(fs::exists(Dir + "/01.idx"));
  // Set before the build starts, so the cancelled build must report failure and leave the database
  // unindexed.
  std::atomic<bool> cancel{true};
  EXPECT_FALSE(db.BuildIndex({}, &cancel, &error));
  EXPECT_FALSE(db.Indexed());
}

}  // namespace
}  // namespace tb::renamer

// Disc ids, CDDB replies, the album rules of the lookup pages.
#include <gtest/gtest.h>

#include "core/tcatalog.h"
#include "renamer/albumlookup.h"
#include "renamer/cddb.h"
#include "renamer/discid.h"
#include "renamer/lookupsources.h"

namespace tb::renamer {
namespace {

// The id packs digit sum, length and track count. The tracks start at 2, 187, 429 and 630 s, whose
// digits add up to 2 + 16 + 15 + 9 = 42 = 0x2a; 947 - 2 = 945 s is 0x03b1; 4 tracks give 04.
TEST(DiscId, TableOfContentsAndIds) {
  // 185, 242, 201, 317 s: offsets 150, 14025, 32175, 47250, leadout 71025 (947 s).
  TDiscToc toc = TocFromDurations({185, 242, 201, 317});
  EXPECT_EQ(toc.Offsets, (std::vector<uint32_t>{150, 14025, 32175, 47250}));
  EXPECT_EQ(toc.Leadout, 71025u);
  EXPECT_EQ(DiscIdText(FreedbDiscId(toc)), "2a03b104");
  // The query ends with 947, the full length from frame 0, while the id holds 945, counted from
  // the start of the first track.
  EXPECT_EQ(CddbQueryArguments(toc), "2a03b104 4 150 14025 32175 47250 947");
  // First track, last track and leadout come before the offsets here, unlike in the CDDB query.
  EXPECT_EQ(MusicBrainzToc(toc), "1 4 71025 150 14025 32175 47250");
  EXPECT_EQ(MusicBrainzDiscId(toc), "tSPcC885cYPaC4JclCy7rPxFI9Q-");

  // 180, 200, 240 s start at 0:02, 3:02, 6:22; the disc is 10:22 long.
  toc = TocFromDurations({180, 200, 240});
  EXPECT_EQ(toc.Offsets, (std::vector<uint32_t>{2 * 75, 182 * 75, 382 * 75}));
  EXPECT_EQ(toc.LengthSeconds(), 622u);

  // A real disc; its digit sum 130 stays below 255.
  TDiscToc real;
  // Offsets off a whole second are rounded down before their digits are added: 21834 / 75 = 291.12
  // counts as 291, so 12. The leadout's 40 spare frames drop out too: 2819 - 2 = 2817 = 0x0b01.
  real.Offsets = {150, 21834, 43363, 63436, 89772, 115596, 138570, 167224, 190210};
  real.Leadout = 2819 * 75 + 40;
  EXPECT_EQ(DiscIdText(FreedbDiscId(real)), "820b0109");
}

TEST(DiscId, DigitSumIsTakenModulo255) {
  // 17 tracks at 99 s each from 0:00 (digit sum 18 each) reach 306 = 255 + 51.
  TDiscToc toc;
  for (int i = 0; i < 17; ++i) {
    toc.Offsets.push_back(99 * 75);
  }
  toc.Leadout = 100 * 75;
  // The shift leaves only the digit sum byte. Simply cutting 306 to eight bits would give 50, so
  // this tells modulo 255 from modulo 256.
  EXPECT_EQ(FreedbDiscId(toc) >> 24, 51u);
}

// The state comes from the status code and from what the list yields: a 211 reply without one
// usable line is NoMatch, not Inexact. Lines may end in CRLF or LF. In the last row "nothex" is
// not hexadecimal and "2a03b10" has seven digits, so both lines are skipped.
TEST(Cddb, QueryReplies) {
  struct TCase {
    const char* body;
    TCddbState state;
    size_t matches;
  } cases[] = {
      {"200 rock 2a03b104 Test Artist / Test Album\r\n", TCddbState::Exact, 1},
      {"211 Found inexact matches, list follows (until terminating `.')\n"
       "rock 2a03b104 Test Artist / Test Album\nmisc 2A03B104 Other Artist / Colliding Disc\n.\n",
       TCddbState::Inexact, 2},
      {"210 Found exact matches\r\nrock 2a03b104 A / B\r\n.\r\n", TCddbState::Exact, 1},
      {"211 cut short\nrock 2a03b104 A / B\n", TCddbState::Inexact, 1},  // no "." line
      {"211 empty list\n.\n", TCddbState::NoMatch, 0},
      {"202 No match for disc ID 2a03b104.\n", TCddbState::NoMatch, 0},
      {"403 Database entry is corrupt.\n", TCddbState::Error, 0},
      {"500 Unknown developer email\n", TCddbState::Error, 0},
      {"<html>not a reply</html>", TCddbState::Error, 0},
      {"", TCddbState::Error, 0},
      {"211 x\nrock nothex Bad\nrock 2a03b10 Short\n.\n", TCddbState::NoMatch, 0},
  };
  for (const auto& c : cases) {
    TCddbQueryReply r = ParseCddbQuery(c.body);
    EXPECT_EQ(r.State, c.state) << c.body;
    EXPECT_EQ(r.Matches.size(), c.matches) << c.body;
  }
  // The second match was sent as 2A03B104; ids are lowered while parsing, so they can be compared
  // as text.
  TCddbQueryReply r = ParseCddbQuery(cases[1].body);
  ASSERT_EQ(r.Matches.size(), 2u);
  EXPECT_EQ(r.Matches[1].Category, "misc");
  EXPECT_EQ(r.Matches[1].DiscId, "2a03b104");
  EXPECT_EQ(r.Matches[1].Title, "Other Artist / Colliding Disc");

  // The list has to be at least as long as the cap for this check to hold, so raising
  // kMaxFreedbMatches above 150 means lengthening the loop.
  std::string many = "211 many\n";
  for (int i = 0; i < 150; ++i) {
    many += "rock 2a03b104 Disc " + std::to_string(i) + "\n";
  }
  EXPECT_EQ(ParseCddbQuery(many + ".\n").Matches.size(), kMaxFreedbMatches);
}

// One reply with the cases the parser must handle: offsets and length inside "#" comments, two ids
// in DISCID, a TTITLE1 split over two lines, an escaped newline in EXTT0, and a line after the
// closing ".".
const char* const kReadReply =
    "210 rock 2a03b104 CD database entry follows (until terminating `.')\r\n"
    "# xmcd\r\n#\r\n# Track frame offsets:\r\n#\t150\r\n#\t14025\r\n#\t32175\r\n#\t47250\r\n#\r\n"
    "# Disc length: 947 seconds\r\n#\r\n# Revision: 1\r\n"
    "DISCID=2a03b104,0b0c0d04\r\nDTITLE=Test Artist / Test Album\r\nDYEAR=1999\r\n"
    "DGENRE=Synthpop\r\nTTITLE0=First Song\r\nTTITLE1=A Very Long Title That Con\r\n"
    "TTITLE1=tinues Here\r\nTTITLE2=Guest Singer / Duet\r\nTTITLE3=\xC3\x9Cn\xC3\xAF\r\n"
    "EXTD=\r\nEXTT0=Line\\none\r\nPLAYORDER=\r\n.\r\nTTITLE0=after the end\r\n";

TEST(Cddb, ReadsAnEntry) {
  TCdInfo info;
  ASSERT_TRUE(ParseXmcd(kReadReply, &info));
  // No field of the entry names the category; it is taken from the status line.
  EXPECT_EQ(info.Category, "rock");
  EXPECT_EQ(info.DiscId, "2a03b104");
  // DiscIds keeps both ids in the order given, and DiscId is the first of them.
  EXPECT_EQ(info.DiscIds, (std::vector<std::string>{"2a03b104", "0b0c0d04"}));
  EXPECT_EQ(info.Artist, "Test Artist");
  EXPECT_EQ(info.Album, "Test Album");
  EXPECT_EQ(info.Year, "1999");
  EXPECT_EQ(info.Genre, "Synthpop");
  ASSERT_EQ(info.TrackTitles.size(), 4u);
  EXPECT_EQ(info.TrackTitles[0], "First Song");  // nothing after "." is read
  // Repeated keys are joined with nothing in between, so "Con" and "tinues" become one word.
  EXPECT_EQ(info.TrackTitles[1], "A Very Long Title That Continues Here");
  EXPECT_EQ(info.TrackTitles[3], "\xC3\x9Cn\xC3\xAF");
  // The backslash and "n" sent as two characters become one line break.
  EXPECT_EQ(info.TrackExtended[0], "Line\none");
  EXPECT_EQ(info.Offsets, (std::vector<uint32_t>{150, 14025, 32175, 47250}));
  EXPECT_EQ(info.LengthSeconds, 947u);
}

TEST(Cddb, OlderAndBrokenEntries) {
  // Year and genre in EXTD; ISO-8859-1 text; a title without " / ".
  TCdInfo info;
  ASSERT_TRUE(
      ParseXmcd("DISCID=12345678\nDTITLE=Caf\xE9 Songs\nEXTD=YEAR: 1981 ID3G: 17\n"
                "TTITLE0=Ol\xE9\n",
                &info));
  // Without " / " the whole DTITLE serves as both artist and album. The single byte E9 is not
  // valid UTF-8 here, so it is read as ISO-8859-1 and stored as C3 A9.
  EXPECT_EQ(info.Artist, "Caf\xC3\xA9 Songs");
  EXPECT_EQ(info.Album, "Caf\xC3\xA9 Songs");
  EXPECT_EQ(info.Year, "1981");
  // ID3G is a number in the ID3v1 genre list, where 17 is Rock.
  EXPECT_EQ(info.Genre, "Rock");
  EXPECT_EQ(info.TrackTitles[0], "Ol\xC3\xA9");

  // An entry is refused for an error status, a missing DISCID, a missing DTITLE or an empty body.
  const char* refused[] = {
      "401 rock 2a03b104 No such CD entry in database.\n",
      "DTITLE=No id\n",
      "DISCID=12345678\n",
      "",
  };
  for (const char* body : refused) {
    EXPECT_FALSE(ParseXmcd(body, &info)) << body;
  }
  // Track numbers past 99 are ignored rather than allocated.
  ASSERT_TRUE(ParseXmcd("DISCID=12345678\nDTITLE=a / b\nTTITLE4000000000=x\nTTITLE100=y\n", &info));
  // The first parse above stored a title in the same info, so this also needs old results to be
  // cleared and not merged.
  EXPECT_TRUE(info.TrackTitles.empty());
}

TEST(AlbumRules, FreedbCompilationSplit) {
  // Every track gets the same artist, which is how the album artist reaches the rules.
  auto album = [](const std::vector<std::string>& titles, const std::string& artist) {
    TFoundAlbum a;
    for (size_t i = 0; i < titles.size(); ++i) {
      a.Tracks.push_back({titles[i], artist, "Album", "1999", "Pop", "", std::to_string(i + 1)});
    }
    return a;
  };
  // All titles 'Artist - Title': split; the album artist goes to Comment.
  std::vector<TAlbumRow> rows(2);
  ApplyFreedbAlbum(rows, album({"Salt - Rain", "Pepper - Sun"}, "DJ Mix"));
  EXPECT_EQ(rows[0].Artist, "Salt");
  EXPECT_EQ(rows[0].Title, "Rain");
  EXPECT_EQ(rows[0].Comment, "DJ Mix");
  // The album says "2"; rows hold track numbers padded to two digits.
  EXPECT_EQ(rows[1].Track, "02");
  // "Various" artists are not kept as a comment.
  rows.assign(2, {});
  ApplyFreedbAlbum(rows, album({"Salt / Rain", "Pepper / Sun"}, "Various Artists"));
  EXPECT_EQ(rows[1].Artist, "Pepper");
  EXPECT_EQ(rows[1].Comment, "");
  // " \ " comes before " - " when every title has both.
  rows.assign(1, {});
  ApplyFreedbAlbum(rows, album({"A - B \\ C"}, "X"));
  EXPECT_EQ(rows[0].Artist, "A - B");
  EXPECT_EQ(rows[0].Title, "C");
  // Not every title has a separator, and the artist is not "various": nothing is split.
  rows.assign(2, {});
  // One title without a separator is enough to stop the split, since " - " may be part of an
  // ordinary title.
  ApplyFreedbAlbum(rows, album({"Salt - Rain", "Sun"}, "Band"));
  EXPECT_EQ(rows[0].Title, "Salt - Rain");
  EXPECT_EQ(rows[0].Artist, "Band");
  // "Various" with mixed titles: the " / " rule splits those that have it.
  rows.assign(2, {});
  // The lower case spelling counts as "Various" too. "Sun" has nothing to split, so it keeps its
  // title and the album artist.
  ApplyFreedbAlbum(rows, album({"Salt / Rain", "Sun"}, "various"));
  EXPECT_EQ(rows[0].Artist, "Salt");
  EXPECT_EQ(rows[1].Title, "Sun");
  EXPECT_EQ(rows[1].Artist, "various");
}

TEST(AlbumRules, WebAlbumOfOtherLength) {
  // The rows point into this array, so it must outlive them, and rowsFor can serve at most 10
  // rows.
  TcatItem files[10];
  auto rowsFor = [&](size_t n) {
    std::vector<TAlbumRow> rows;
    for (size_t i = 0; i < n; ++i) {
      TAlbumRow r;
      files[i].SetTrackText("5");
      r.Record = &files[i];
      rows.push_back(r);
    }
    return rows;
  };
  // Titles count from 0 and track numbers from 1, so the twelfth row holds "T11" and "12".
  auto album = [](size_t n) {
    TFoundAlbum a;
    for (size_t i = 0; i < n; ++i) {
      a.Tracks.push_back(
          {"T" + std::to_string(i), "Art", "Alb", "1999", "", "", std::to_string(i + 1)});
    }
    return a;
  };
  std::vector<TAlbumRow> rows = rowsFor(10);
  ApplyWebAlbum(rows, album(12));
  ASSERT_EQ(rows.size(), 12u);
  // Rows added for surplus tracks have no file behind them, so Record must be checked before use.
  EXPECT_EQ(rows[11].Record, nullptr);
  EXPECT_EQ(rows[11].Title, "T11");
  EXPECT_EQ(rows[11].Track, "12");
  // A shorter album next: the added rows go, two rows have no track.
  ApplyWebAlbum(rows, album(8));
  // Of the 12 rows the two without a Record are dropped, leaving 10. The 8 tracks then fill rows 0
  // to 7, and rows 8 and 9 are marked -1.
  ASSERT_EQ(rows.size(), 10u);
  EXPECT_EQ(rows[7].Mark, 0);
  EXPECT_EQ(rows[8].Mark, -1);
  EXPECT_EQ(rows[9].Mark, -1);
  // The previous album had set "10" here; a row without a track must not keep it.
  EXPECT_EQ(rows[9].Track, "05");  // the file's own track number
  // Every title with " - ": a compilation.
  TFoundAlbum comp;
  comp.Tracks.push_back({"Salt - Rain", "Many", "Alb", "", "", "", "1"});
  rows = rowsFor(1);
  ApplyWebAlbum(rows, comp);
  EXPECT_EQ(rows[0].Artist, "Salt");
  EXPECT_EQ(rows[0].Comment, "Many");
}

// Albums whose track count equals the row count come first, and the text orders the rest. "c" has
// 2 tracks for 2 rows and leads, although it is last by name.
TEST(AlbumRules, WebSortKeywordsAndDates) {
  std::vector<TFoundAlbum> albums(3);
  albums[0].Text = "b";
  albums[0].Tracks.resize(3);
  albums[1].Text = "c";
  albums[1].Tracks.resize(2);
  albums[2].Text = "a";
  albums[2].Tracks.resize(3);
  SortWebAlbums(albums, 2);
  EXPECT_EQ(albums[0].Text, "c");  // as many tracks as rows
  EXPECT_EQ(albums[1].Text, "a");
  EXPECT_EQ(albums[2].Text, "b");

  EXPECT_EQ(WebKeywords("Blue Harbor", "Tide (Live)"), "Blue+Harbor+Tide+Live");
  // Punctuation separates words just as spaces do, and a blank part adds no stray "+".
  EXPECT_EQ(WebKeywords("  ", " --AC/DC-- "), "AC+DC");
  // Bytes of a non-ASCII letter belong to the word and are percent-encoded one by one.
  EXPECT_EQ(WebKeywords("Bj\xC3\xB6rk", ""), "Bj%C3%B6rk");

  // The year is searched for anywhere in the text and must be plausible: 1850 is passed over for
  // 2001, and 2150 alone yields nothing.
  struct TDate {
    const char* date;
    const char* year;
  } dates[] = {{"12 March, 1999", "1999"},
               {"n/a", ""},
               {"September, 2006", "2006"},
               {"1850-2001", "2001"},
               {"2150", ""}};
  for (const auto& d : dates) {
    TLookupOutcome out;
    ParseProductInfo(std::string("<ProductInfo><Details><ProductName>A</ProductName>"
                                 "<ReleaseDate>") +
                         d.date +
                         "</ReleaseDate><Tracks><Track>t</Track></Tracks></Details>"
                         "</ProductInfo>",
                     &out);
    ASSERT_EQ(out.Albums.size(), 1u);
    // The release date belongs to the album in the XML, but it is stored with each track.
    EXPECT_EQ(out.Albums[0].Tracks[0].Year, d.year) << d.date;
  }
}

}  // namespace
}  // namespace tb::renamer

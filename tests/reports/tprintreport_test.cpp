/*
 * Checks printed reports from layout text to page HTML: BuildReportGroups sorts files into groups,
 * ReportValue fills the fields, and TPrintReport loads a layout of bands and runs it over a list
 * of files. The fixture builds one small catalog whose artists and albums differ only in case or
 * spacing, so grouping, sorting and escaping can be told apart. A layout has to load before Run
 * prints anything from it. The remaining tests cover the JSON form of the pages, the search for
 * layout files and the size and time texts.
 */
#include "reports/tprintreport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "core/tcatalog.h"
#include "reports/treportdata.h"

namespace tb::reports {
namespace {

namespace fs = std::filesystem;

// Filled by position, so trailing members can be left out: a file without a given track gets
// kNoTrack, which is distinct from a track number.
struct TFileSpec {
  const char* Name;
  const char* Title;
  const char* Artist;
  const char* Album;
  uint32_t Size = 1000;
  uint16_t Track = kNoTrack;
};

// The folder owns the new item and the returned pointer only refers to it. Tags are switched on,
// since the texts set here are tag fields.
TcatItem* AddFile(TcatNode* folder, const TFileSpec& s) {
  auto item = std::make_unique<TcatItem>();
  item->SetFileName(s.Name);
  item->SetTitle(s.Title);
  item->SetArtist(s.Artist);
  item->SetAlbum(s.Album);
  item->Size = s.Size;
  item->Track = s.Track;
  item->Duration = 100;
  item->HasTag = true;
  return folder->AddFile(std::move(item));
}

TcatNode* AddFolder(TcatNode* parent, const char* name) {
  auto f = std::make_unique<TcatNode>();
  f->SetNameText(name);
  return parent->AddFolder(std::move(f));
}

// Volume "Disc": root file r; folder "Pop" with three files; "Pop/Live" with one.
class PrintReport : public ::testing::Test {
 protected:
  // The differences are deliberate: three spellings of one artist, one with a trailing space, and
  // two of one album. B lacks title and track, Root lacks artist and album, and D's artist holds
  // markup characters.
  void SetUp() override {
    auto v = std::make_unique<TSubCatalog>();
    v->Name = "Disc";
    v->RootPath = "/music/";
    Volume = Catalog.AddVolume(std::move(v));
    Root = AddFile(Volume->RootFolder, {"r.mp3", "Root song", "", "", 500});
    Pop = AddFolder(Volume->RootFolder, "Pop");
    A = AddFile(Pop, {"a.mp3", "Tide", "Blue Harbor", "Waves", 3000, 2});
    B = AddFile(Pop, {"b.mp3", "", "blue harbor", "WAVES", 2000});
    C = AddFile(Pop, {"c.mp3", "Salt", "BLUE HARBOR ", "Shore", 1000, 1});
    Live = AddFolder(Pop, "Live");
    D = AddFile(Live, {"d.mp3", "Encore", "Quiet <Night> & Co", "", 4000, 7});
  }

  std::string Body(const std::string& layout, TReportOptions options,
                   const std::vector<TcatItem*>& files) {
    TPrintReport report;
    std::string error;
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. After a failed
    // load the run yields an empty body, so the caller's comparison fails as well.
    EXPECT_TRUE(report.LoadBytes(layout, "test.tbr", &error)) << error;
    return report.Run(Catalog, files, options).BodyHtml;
  }

  // Owns the volume, folders and files; the pointers below refer into it and are valid only as
  // long as it lives.
  TCatalog Catalog;
  TSubCatalog* Volume = nullptr;
  TcatNode* Pop = nullptr;
  TcatNode* Live = nullptr;
  TcatItem *Root = nullptr, *A = nullptr, *B = nullptr, *C = nullptr, *D = nullptr;
};

// Root has no artist, so its key is empty and sorts ahead of the others even though its title
// UNTITLED would come after BLUE HARBOR. The sizes add up as 3000 + 2000 + 1000 + 500 = 6500.
TEST_F(PrintReport, ArtistGroupsAreKeyedUpperCaseAndTrimmedWithTheEmptyKeyFirst) {
  const auto g = BuildReportGroups({A, B, C, Root}, kGroupArtists, false, -1);
  ASSERT_EQ(g.Groups.size(), 2u);
  EXPECT_EQ(g.Groups[0].Title, "UNTITLED");
  EXPECT_EQ(g.Groups[1].Title, "BLUE HARBOR");
  EXPECT_EQ(g.Groups[1].Entries, (std::vector<TcatItem*>{A, B, C}));
  EXPECT_EQ(g.RangeFiles, 4u);
  EXPECT_EQ(g.RangeSize, 6500u);
}

// Groups are ordered by the full upper-case path, so a parent precedes its subfolders, while the
// title keeps the folder's own spelling.
TEST_F(PrintReport, FolderGroupsAreTitledByTheFolderNameAndTheRootByTheVolume) {
  const auto g = BuildReportGroups(CatalogFiles(Catalog), kGroupFolders, false, -1);
  ASSERT_EQ(g.Groups.size(), 3u);
  // Keys "DISC/", "DISC/POP/", "DISC/POP/LIVE/".
  EXPECT_EQ(g.Groups[0].Title, "Disc");
  EXPECT_EQ(g.Groups[1].Title, "Pop");
  EXPECT_EQ(g.Groups[2].Title, "Live");
}

TEST_F(PrintReport, AlbumModeKeepsOneFilePerAlbumAndDropsFilesWithoutOne) {
  const auto g = BuildReportGroups({A, B, C, D, Root}, kGroupNone, true, -1);
  // The kept files come out by album, Shore before Waves, although A was given first. Of A and B,
  // which share an album, the earlier one stays.
  ASSERT_EQ(g.Groups.size(), 1u);
  // "Waves" and "WAVES" are one album; D and Root have none.
  EXPECT_EQ(g.Groups[0].Entries, (std::vector<TcatItem*>{C, A}));
}

// Column -1 keeps the order given. By artist, "BLUE HARBOR " precedes "Blue Harbor" because L
// sorts before l, and "blue harbor" comes last, after "Quiet".
TEST_F(PrintReport, EntriesFollowTheListsSortColumn) {
  struct TCase {
    int Column;
    std::vector<TcatItem*> Expected;
  } cases[] = {
      {kListSize, {C, B, A, D}},
      {kListTrack, {C, A, D, B}},   // no track last
      {kListArtist, {C, A, D, B}},  // ordinal: upper case before lower case
      {-1, {A, B, C, D}},
  };
  for (const TCase& c : cases) {
    const auto g = BuildReportGroups({A, B, C, D}, kGroupNone, false, c.Column);
    ASSERT_EQ(g.Groups.size(), 1u);
    EXPECT_EQ(g.Groups[0].Entries, c.Expected) << "column " << c.Column;
  }
}

// Under artist grouping the artist is left out, as the group title already names it. Without an
// artist, as for Root, the text is the title alone with no dash.
TEST_F(PrintReport, SmartCdCoverStringDependsOnTheGrouping) {
  struct TCase {
    const TcatItem* File;
    int Mode;
    const char* Expected;
  } cases[] = {
      {A, kGroupAlbums, "Blue Harbor - Tide"},
      {A, kGroupArtists, "Tide"},
      {B, kGroupNone, "blue harbor - b"},  // no title: the file name without extension
      {Root, kGroupAlbums, "Root song"},
  };
  for (const TCase& c : cases) {
    TReportContext ctx;
    ctx.File = c.File;
    ctx.GroupMode = c.Mode;
    // Set to the opposite of the expected result here and below, so the checks prove that
    // ReportValue writes the flag.
    bool known = false;
    EXPECT_EQ(ReportValue(ctx, "SmartCDCoverString", &known), c.Expected);
    EXPECT_TRUE(known);
  }
  TReportContext ctx;
  bool known = true;
  // The value of an unknown field is empty, just like that of a known field without content; only
  // the flag tells the two apart.
  EXPECT_EQ(ReportValue(ctx, "NoSuchField", &known), "");
  EXPECT_FALSE(known);
}

// Five files are in the range, so GroupFiles is 5 in each group, while SubGroupFiles is 1 for
// Root, 3 for A, B and C, and 1 for D.
TEST_F(PrintReport, GroupFilesCountTheRangeAndSubGroupFilesTheGroup) {
  const std::string layout =
      "<REPMASTERDATA>[[GroupTitle]]:[[GroupFiles]]/[[SubGroupFiles]];</REPMASTERDATA>";
  TReportOptions o;
  o.GroupMode = kGroupArtists;
  EXPECT_EQ(Body(layout, o, {A, B, C, D, Root}),
            "UNTITLED:5/1;BLUE HARBOR:5/3;QUIET &lt;NIGHT&gt; &amp; CO:5/1;");
}

// Title, master header, master footer and summary print once. For each group the master data is
// followed by the detail header, one detail row per file and the detail footer.
TEST_F(PrintReport, BandsPrintInOrderWithDetailRowsAndEscapedValues) {
  const std::string layout =
      "<REPTITLE>T|</REPTITLE><REPMASTERHEADER>MH|</REPMASTERHEADER>"
      "<REPMASTERDATA>[[GroupTitle]]|</REPMASTERDATA><REPDETAILHEADER>(</REPDETAILHEADER>"
      "<REPDETAILDATA>[[IDArtist]];</REPDETAILDATA><REPDETAILFOOTER>)</REPDETAILFOOTER>"
      "<REPMASTERFOOTER>MF|</REPMASTERFOOTER><REPSUMMARY>S</REPSUMMARY>";
  TReportOptions o;
  o.GroupMode = kGroupFolders;
  EXPECT_EQ(Body(layout, o, {A, D}),
            "T|MH|Pop|(Blue Harbor;)Live|(Quiet &lt;Night&gt; &amp; Co;)MF|S");
  // An empty range prints only the bands that need no group.
  EXPECT_EQ(Body(layout, o, {}), "T|MH|MF|S");
}

// A condition may be quoted or bare, and a leading "!" negates it. Page header and footer go to
// their own strings and never into the body.
TEST_F(PrintReport, BandConditionsFollowTheVariables) {
  const std::string layout =
      "<REPPAGEHEADER if=\"PrintHeader\">H[[Page]]/[[TotalPages]]</REPPAGEHEADER>"
      "<REPMASTERDATA>[[GroupTitle]];</REPMASTERDATA>"
      "<REPDETAILDATA if=\"!PrintOnlyGroupTitles\">[[FileName]];</REPDETAILDATA>"
      "<REPPAGEFOOTER if=PrintFooter>F</REPPAGEFOOTER>";
  TPrintReport report;
  std::string error;
  ASSERT_TRUE(report.LoadBytes(layout, "c.tbr", &error)) << error;
  TReportOptions o;
  o.GroupMode = kGroupFolders;
  TReportPages p = report.Run(Catalog, {A, D}, o);
  // The page fields come out as tokens, not numbers, because Run does not divide the body into
  // pages.
  EXPECT_EQ(p.HeaderHtml,
            std::string("H") + std::string(kPageToken) + "/" + std::string(kPagesToken));
  EXPECT_EQ(p.FooterHtml, "F");
  EXPECT_EQ(p.BodyHtml, "Pop;a.mp3;Live;d.mp3;");
  o.PrintHeader = false;
  o.PrintFooter = false;
  o.OnlyGroups = true;
  p = report.Run(Catalog, {A, D}, o);
  EXPECT_EQ(p.HeaderHtml, "");
  EXPECT_EQ(p.FooterHtml, "");
  EXPECT_EQ(p.BodyHtml, "Pop;Live;");
  // "Only groups" means nothing without grouping.
  o.GroupMode = kGroupNone;
  // Without grouping the master band still prints once, with an empty title, which gives the
  // leading semicolon. The detail rows return although OnlyGroups is still set.
  EXPECT_EQ(report.Run(Catalog, {A, D}, o).BodyHtml, ";a.mp3;d.mp3;");
}

// The break is a div of its own in front of the group, so the first group does not start with a
// blank page.
TEST_F(PrintReport, NewPageBreaksBeforeEveryGroupButTheFirst) {
  TReportOptions o;
  o.GroupMode = kGroupFolders;
  EXPECT_EQ(Body("<REPMASTERDATA newpage>[[GroupTitle]]</REPMASTERDATA>", o, {A, D}),
            "Pop<div style=\"page-break-before:always\"></div>Live");
}

TEST_F(PrintReport, ALayoutAskingForAlbumModeListsOneRowPerAlbum) {
  TPrintReport report;
  std::string error;
  ASSERT_TRUE(
      report.LoadBytes("<REPTITLE>[[SecondaryIsAlbumMode]]</REPTITLE>"
                       "<REPDETAILDATA>[[IDAlbum]];</REPDETAILDATA>",
                       "a.tbr", &error));
  // Using the field anywhere in the layout is the request; it prints nothing itself. The options
  // passed to Run leave album mode off, so the layout alone turns it on.
  EXPECT_TRUE(report.AsksForAlbumMode());
  const TReportPages p = report.Run(Catalog, {A, B, C, D}, {});
  EXPECT_TRUE(p.AlbumMode);
  // B shares its album with A and D has none, so two of the four files remain, sorted by album.
  EXPECT_EQ(p.BodyHtml, "Shore;Waves;");
}

// The number in -qt-user-state is the paragraph's tab set counted from 1, so state 1 refers to
// TabSets[0]. The tab character itself stays in the text, and pre-wrap keeps it from collapsing
// into a space.
TEST_F(PrintReport, TabStopsBecomeParagraphStylesAndFieldsStayInPlace) {
  TPrintReport report;
  std::string error;
  ASSERT_TRUE(
      report.LoadBytes("<REPDETAILDATA><p tabs=\"10mm 80mm:r\">[[IDTrackN]]\t[[IDTitle]]"
                       "</p><p tabs=\"5mm\">[[FileName]]</p></REPDETAILDATA>",
                       "t.tbr", &error))
      << error;
  const TReportPages p = report.Run(Catalog, {A}, {});
  EXPECT_EQ(
      p.BodyHtml,
      "<p "
      "style=\"-qt-user-state:1;white-space:pre-wrap;margin-top:0px;margin-bottom:0px\">2\tTide</p>"
      "<p "
      "style=\"-qt-user-state:2;white-space:pre-wrap;margin-top:0px;margin-bottom:0px\">a.mp3</p>");
  ASSERT_EQ(p.TabSets.size(), 2u);
  ASSERT_EQ(p.TabSets[0].size(), 2u);
  EXPECT_DOUBLE_EQ(p.TabSets[0][1].PositionMm, 80);
  EXPECT_EQ(p.TabSets[0][1].Kind, 'r');
}

TEST_F(PrintReport, BrokenLayoutsSayWhatAndWhere) {
  struct TCase {
    const char* Layout;
    const char* Message;
  } cases[] = {
      {"<REPTITLE>x</REPTITLE>\n\n<REPDETAILDATA>\n[[FileName]]",
       "t.tbr: the band DETAILDATA is never closed (line 3)"},
      {"<REPSETTING>\nPAGESIZE=A4\n<b>\n</REPSETTING>",
       "t.tbr: a \"<\" inside the SETTING band (line 3)"},
      {"<REPSETTING>\nPAGESIZE=huge\n</REPSETTING>",
       "t.tbr: PAGESIZE \"huge\" is neither a paper name nor WIDTHxHEIGHT"},
      {"<REPSETTING>\nMARGINS=200mm\n</REPSETTING>",
       "t.tbr: the margins leave no room on the page"},
      {"<REPDETAILDATA><p tabs=\"ten\">x</p></REPDETAILDATA>",
       "t.tbr: a tabs=\"...\" attribute lists no readable stops (like 10mm 90mm:r)"},
  };
  for (const TCase& c : cases) {
    TPrintReport report;
    std::string error;
    EXPECT_FALSE(report.LoadBytes(c.Layout, "t.tbr", &error)) << c.Layout;
    EXPECT_EQ(error, c.Message);
    EXPECT_FALSE(report.Valid());
    // A broken layout prints nothing.
    EXPECT_EQ(report.Run(Catalog, {A}, {}).BodyHtml, "");
  }
}

// Setting names are matched without regard to case, and one unit after 120x120 serves both
// numbers.
TEST_F(PrintReport, PageSettings) {
  TPrintReport report;
  std::string error;
  ASSERT_TRUE(
      report.LoadBytes("<REPSETTING>\npagesize=120x120mm\nMargins=9mm\nFRAME=1\n"
                       "GROUPBY=albums\n</REPSETTING>",
                       "s.tbr", &error))
      << error;
  EXPECT_DOUBLE_EQ(report.Page().WidthMm, 120);
  EXPECT_DOUBLE_EQ(report.Page().MarginTopMm, 9);
  EXPECT_TRUE(report.Page().CutFrame);
  EXPECT_EQ(report.Page().GroupBy, kGroupAlbums);
  ASSERT_TRUE(report.LoadBytes("<REPSETTING>\nPAGESIZE=A4\nORIENTATION=landscape\n</REPSETTING>",
                               "s.tbr", &error));
  // A4 is 210 by 297 mm, so landscape makes the long side the width. The second load also shows
  // that an object can take a new layout.
  EXPECT_DOUBLE_EQ(report.Page().WidthMm, 297);
}

// Sends the pages through JSON and back, with a non-ASCII header and a tab set to catch losses in
// text encoding and nested lists.
TEST_F(PrintReport, PagesSurviveTheTripToThePageLayoutProgram) {
  TReportPages p;
  p.Page.WidthMm = 120;
  p.Page.CutFrame = true;
  p.HeaderHtml = "H\xc3\xa9";
  p.BodyHtml = "<p>body</p>";
  p.TabSets = {{{10, 'l'}, {80, 'r'}}};
  TReportPages back;
  ASSERT_TRUE(ReportPagesFromJson(ReportPagesToJson(p), &back));
  EXPECT_EQ(back.HeaderHtml, p.HeaderHtml);
  EXPECT_EQ(back.BodyHtml, p.BodyHtml);
  EXPECT_DOUBLE_EQ(back.Page.WidthMm, 120);
  EXPECT_TRUE(back.Page.CutFrame);
  ASSERT_EQ(back.TabSets.size(), 1u);
  EXPECT_EQ(back.TabSets[0][1].Kind, 'r');
  // Valid JSON with a number where the body text belongs is refused, just like input that is not
  // JSON at all.
  EXPECT_FALSE(ReportPagesFromJson("{\"body\": 3}", &back));
  EXPECT_FALSE(ReportPagesFromJson("not json", &back));
}

TEST(Layouts, TheUsersFileWinsAndNamesAreSorted) {
  std::string tmpl = (fs::temp_directory_path() / "tblay-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  const fs::path dir(tmpl);
  fs::create_directories(dir / "user");
  fs::create_directories(dir / "installed");
  for (const char* f : {"installed/Track List.tbr", "installed/cd covers.tbr",
                        "installed/exportdb.trt", "user/track list.tbr"}) {
    // The temporary stream closes at the end of the statement, so each file is complete before the
    // folders are listed.
    std::ofstream(dir / f) << "<REPTITLE>x</REPTITLE>";
  }
  // The user folder is given first and again as the folder that marks a layout as the user's own.
  // The missing folder is skipped without failing the call.
  const auto layouts = ListLayouts(
      {(dir / "user").string(), (dir / "installed").string(), (dir / "missing").string()},
      (dir / "user").string());
  // Four files give two layouts: the .trt file is not listed, and the two spellings of "track
  // list" count as one name, shown as the user's file spells it.
  ASSERT_EQ(layouts.size(), 2u);
  EXPECT_EQ(layouts[0].Name, "cd covers");
  EXPECT_FALSE(layouts[0].UserOwned);
  EXPECT_EQ(layouts[1].Name, "track list");
  EXPECT_TRUE(layouts[1].UserOwned);
  EXPECT_EQ(FindLayout(layouts, "TRACK LIST").Path, (dir / "user" / "track list.tbr").string());
  // A name that is not found gives a layout with an empty path, so callers test the path.
  EXPECT_EQ(FindLayout(layouts, "none").Path, "");
  fs::remove_all(dir);
}

TEST(Layouts, EveryDeliveredLayoutLoads) {
  const fs::path dir = fs::path(TB_SOURCE_DIR) / "data" / "Templates";
  int found = 0;
  for (const auto& l : ListLayouts({dir.string()}, std::string())) {
    TPrintReport report;
    std::string error;
    EXPECT_TRUE(report.Load(l.Path, &error)) << error;
    ++found;
  }
  // The count keeps the test from passing on an empty or wrong folder, and it has to change when a
  // layout is added or removed there.
  EXPECT_EQ(found, 4);
}

}  // namespace
}  // namespace tb::reports

namespace tb::reports {
namespace {

TEST(ReportTexts, SizesTimesAndFormattedTimes) {
  const TSizeTexts sizes = SizeTextsNow();
  // The expected texts are put together with the decimal separator in use, so the test does not
  // depend on the locale.
  const std::string point = sizes.Point;
  struct TSize {
    uint64_t Bytes;
    std::string Expected;
  } cases[] = {
      {0, "0 KB"},
      {1, "1 KB"},
      {1024, "1 KB"},
      {1048576, "1024 KB"},
      {1048577, "1" + point + "00 MB"},
      {5637144, "5" + point + "38 MB"},
      {1073741825, "1" + point + "00 GB"},
      // Halves of a hundredth go to the even neighbour, as printf's "%.2f" does.
      {1179648, "1" + point + "12 MB"},  // 1.125
      {1441792, "1" + point + "38 MB"},  // 1.375
      {1207959552, "1" + point + "12 GB"},
      {1048575999, "1000" + point + "00 MB"},
      {3652190, "3" + point + "48 MB"},
  };
  // A unit is left only when its limit is exceeded: 1048576 bytes is still 1024 KB, one byte more
  // is 1.00 MB. KB round up, so 1 byte shows as 1 KB. 1048575999 bytes is just under 1000 MB and
  // rounds to 1000.00 without changing unit.
  for (const TSize& c : cases) {
    EXPECT_EQ(SizeString(c.Bytes), c.Expected) << c.Bytes;
    // The bar in front shows that the text is appended and the buffer's earlier content kept.
    std::string out = "|";
    AppendSizeText(c.Bytes, sizes, out);
    EXPECT_EQ(out, "|" + c.Expected);
  }
  EXPECT_EQ(TimeString(0), "0:00");
  EXPECT_EQ(TimeString(59), "0:59");
  EXPECT_EQ(TimeString(3725), "62:05");
  // Totals below an hour show minutes and seconds, longer ones hours and minutes: 3725 s is 1 h, 2
  // min and 5 s, and the seconds are rounded away.
  EXPECT_EQ(TotalsString(225), "3:45m");
  EXPECT_EQ(TotalsString(3725), "1:02 h");
  // A half minute goes to the even neighbour, as in the status bar.
  EXPECT_EQ(TotalsString(3630), "1:00 h");
  // 3630 s is 60.5 minutes and goes down to 60, while 3690 s is 61.5 and goes up to 62.
  EXPECT_EQ(TotalsString(3690), "1:02 h");
  EXPECT_EQ(Utf8(TotalsString(3630)), TotalsText(3630));
  // The bare number without its unit: 5637144 / 1048576 is about 5.376, hence 5.38.
  EXPECT_EQ(SizeMBText(5637144), "5" + point + "38");
}

}  // namespace
}  // namespace tb::reports

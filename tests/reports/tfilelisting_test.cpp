#include "reports/tfilelisting.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "browse/filerows.h"
#include "core/safefile.h"
#include "core/tcatalog.h"

namespace tb::reports {
namespace {

namespace fs = std::filesystem;

TListingTable Table(std::vector<std::vector<std::string>> rows) {
  TListingTable t;
  t.Captions = {"Name", "Size"};
  t.RightAligned = {false, true};
  t.Rows = rows.size();
  auto shared = std::make_shared<std::vector<std::vector<std::string>>>(std::move(rows));
  t.Cell = [shared](size_t r, size_t c) { return (*shared)[r][c]; };
  return t;
}

TEST(Listing, FileNamesTakeTheFormatsExtension) {
  struct TCase {
    const char* Given;
    int Format;
    const char* Expected;
  } cases[] = {
      {"/w/songs.html", kListingHtml, "/w/songs.htm"},
      {"/w/list", kListingText, "/w/list.txt"},
      {"/w/a.txt", kListingM3u, "/w/a.m3u"},
      {"/w/x.y/list", kListingRtf, "/w/x.y/list.rtf"},
      {"/w/.hidden", kListingText, "/w/.hidden.txt"},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(ListingFileName(c.Given, c.Format), c.Expected) << c.Given;
  }
}

TEST(Listing, HtmlHasTheDocumentSkeletonAndEscapedUtf8Cells) {
  const std::string html = ListingHtml(Table({{"R\xc3\xa9ve <1> & \"2\"", "3 KB"}}));
  EXPECT_EQ(html.substr(0, html.find("<table")),
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">\r\n<html>\r\n  <head>\r\n"
            "    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
            "    <title>File List export</title>\r\n  </head>\r\n<body>\r\n");
  EXPECT_NE(html.find("<th>Name</th><th>Size</th>"), std::string::npos);
  EXPECT_NE(
      html.find("<td>R\xc3\xa9ve &lt;1&gt; &amp; &quot;2&quot;</td><td align=\"right\">3 KB</td>"),
      std::string::npos);
  EXPECT_TRUE(html.ends_with("</table>\r\n</body></html>"));
}

TEST(Listing, AnEmptyListGivesTheCaptionsAlone) {
  EXPECT_EQ(ListingText(Table({})), "Name\tSize\r\n");
  const std::string html = ListingHtml(Table({}));
  EXPECT_EQ(html.find("<td"), std::string::npos);
  EXPECT_NE(html.find("<th>Size</th></tr>\r\n</table>"), std::string::npos);
}

TEST(Listing, TextCellsAreQuotedOnlyWhenTheyHoldATabOrAQuote) {
  struct TCase {
    const char* Cell;
    const char* Expected;
  } cases[] = {
      {"plain, text; here", "plain, text; here"},
      {"Say \"Hi\"", "\"Say \"\"Hi\"\"\""},
      {"a\tb", "\"a\tb\""},
      {"", ""},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(TextCell(c.Cell), c.Expected);
  }
  EXPECT_EQ(ListingText(Table({{"Say \"Hi\"", "1 KB"}, {"x", ""}})),
            "Name\tSize\r\n\"Say \"\"Hi\"\"\"\t1 KB\r\nx\t\r\n");
}

TEST(Listing, RtfIsOneTableWithACaptionRowAndAlignedCells) {
  const std::string rtf =
      ListingRtf(Table({{"{a}\\b", "2 KB"}, {"\xc3\xa9\xf0\x9f\x8e\xb5", "1 KB"}}));
  EXPECT_TRUE(rtf.starts_with("{\\rtf1"));
  EXPECT_TRUE(rtf.ends_with("}"));
  // One row per listed row plus the captions, each closed.
  size_t rows = 0;
  for (size_t at = rtf.find("\\row"); at != std::string::npos; at = rtf.find("\\row", at + 1)) {
    rows += rtf.compare(at, 5, "\\rowd") != 0 ? 1 : 0;
  }
  EXPECT_EQ(rows, 3u);
  EXPECT_NE(rtf.find("\\trhdr"), std::string::npos);
  EXPECT_NE(rtf.find("{\\b Name}"), std::string::npos);
  EXPECT_NE(rtf.find("\\ql \\{a\\}\\\\b\\cell"), std::string::npos);
  EXPECT_NE(rtf.find("\\qr 2 KB\\cell"), std::string::npos);
  // é as one unit, the note (U+1F3B5) as a surrogate pair.
  EXPECT_NE(rtf.find("\\u233?\\u-10180?\\u-8267?"), std::string::npos);
  // Braces balance.
  int depth = 0;
  for (size_t i = 0; i < rtf.size(); ++i) {
    if (rtf[i] == '\\') {
      ++i;
    } else if (rtf[i] == '{') {
      ++depth;
    } else if (rtf[i] == '}') {
      --depth;
      ASSERT_GE(depth, 0);
    }
  }
  EXPECT_EQ(depth, 0);
}

TEST(Listing, TemporaryListingsAreNewFilesWithCrLfLines) {
  std::string tmpl = (fs::temp_directory_path() / "tblist-XXXXXX").string();
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::string error;
  const std::string a = WriteTempListing({"ABBA", "Blue Harbor"}, tmpl, &error);
  const std::string b = WriteTempListing({}, tmpl, &error);
  ASSERT_FALSE(a.empty()) << error;
  ASSERT_FALSE(b.empty()) << error;
  EXPECT_NE(a, b);
  EXPECT_TRUE(fs::path(a).filename().string().starts_with("TBN3"));
  EXPECT_EQ(fs::path(a).extension(), ".txt");
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(a, bytes, &error));
  EXPECT_EQ(bytes, "ABBA\r\nBlue Harbor\r\n");
  EXPECT_EQ(fs::file_size(b), 0u);
  EXPECT_TRUE(WriteTempListing({"x"}, tmpl + "/missing", &error).empty());
  EXPECT_FALSE(error.empty());
  fs::remove_all(tmpl);
}

}  // namespace
}  // namespace tb::reports

namespace tb::reports {
namespace {

TEST(Listing, AppendedCellsAreTheCellTexts) {
  TCatalog catalog;
  catalog.Categories = {"None", "Rock"};
  auto v = std::make_unique<TSubCatalog>();
  v->Name = "Disc";
  v->RootPath = "/m/";
  TSubCatalog* vol = catalog.AddVolume(std::move(v));
  auto item = std::make_unique<TcatItem>();
  item->SetFileName("01 - Tide.mp3");
  item->SetTitle("Tide");
  item->SetArtist("Blue Harbor");
  item->SetAlbum("Waves");
  item->SetYear("1999");
  item->SetComment("c");
  item->Category = 1;
  item->Size = 5 * 1024 * 1024 + 1;
  item->Duration = 3725;
  item->Bitrate = 192;
  item->Track = 3;
  item->Index = 7;
  item->HasTag = true;
  TcatItem* f = vol->RootFolder->AddFile(std::move(item));
  const TSizeTexts sizes = SizeTextsNow();
  auto cell = [&](int column) {
    std::string out;
    AppendCellText(TRowRef(f), column, sizes, out);
    return out;
  };
  for (int c = 0; c < kListColumnCount; ++c) {
    std::string out = "x";
    AppendCellText(TRowRef(f), c, sizes, out);
    EXPECT_EQ(out, "x" + cell(c)) << "column " << c;
    // The listing shows what the File List shows.
    EXPECT_EQ(Utf8(out.substr(1)), CellText(TRowRef(f), c)) << "column " << c;
  }
  EXPECT_EQ(cell(kListTime), "62:05");
  EXPECT_EQ(cell(kListName), "01 - Tide");
  EXPECT_EQ(cell(kListCategory), "Rock");
  f->HasTag = false;
  EXPECT_EQ(cell(kListTitle), "");
  std::string out;
  AppendCellText(TRowRef(f), kListArtist, sizes, out);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace tb::reports

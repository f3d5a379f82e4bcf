/*
 * Checks how a table of cells becomes an HTML, RTF or tab-separated text listing, first as a
 * string in memory and then as a file on disk. A TListingTable carries captions, alignment and a
 * callback that yields cell text by row and column, so the small tests feed fixed strings while
 * later ones feed rows of a real catalog. The in-memory renderers serve as the reference: the
 * bytes WriteListing puts on disk must equal theirs, with or without threads. Tests that write
 * files make their own folder with mkdtemp and remove it at the end.
 */
#include "reports/tfilelisting.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "browse/filerows.h"
#include "core/safefile.h"
#include "core/tcatalog.h"

namespace tb::reports {
namespace {

namespace fs = std::filesystem;

// The cells move into a shared vector that the callback holds on to, so the table can be returned
// and copied while its cells stay alive.
TListingTable Table(std::vector<std::vector<std::string>> rows) {
  TListingTable t;
  t.Captions = {"Name", "Size"};
  t.RightAligned = {false, true};
  // The row count has to be read before the move below takes the contents of rows.
  t.Rows = rows.size();
  auto shared = std::make_shared<std::vector<std::vector<std::string>>>(std::move(rows));
  t.Cell = [shared](size_t r, size_t c) { return (*shared)[r][c]; };
  return t;
}

// Only a dot inside the last path component, and not at its start, begins an extension to be
// replaced. So "/w/x.y/list" keeps its folder name and "/w/.hidden" gains ".txt" instead of losing
// its name.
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
  // Everything before the table is compared exactly, including the CRLF line ends and the charset
  // that the UTF-8 cells depend on.
  EXPECT_EQ(html.substr(0, html.find("<table")),
            "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.0//EN\">\r\n<html>\r\n  <head>\r\n"
            "    <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\r\n"
            "    <title>File List export</title>\r\n  </head>\r\n<body>\r\n");
  EXPECT_NE(html.find("<th>Name</th><th>Size</th>"), std::string::npos);
  // The two bytes of é pass through unchanged while the four markup characters become entities.
  // The align attribute appears in the second column because only that one is marked
  // right-aligned.
  EXPECT_NE(
      html.find("<td>R\xc3\xa9ve &lt;1&gt; &amp; &quot;2&quot;</td><td align=\"right\">3 KB</td>"),
      std::string::npos);
  EXPECT_TRUE(html.ends_with("</table>\r\n</body></html>"));
}

TEST(Listing, AnEmptyListGivesTheCaptionsAlone) {
  EXPECT_EQ(ListingText(Table({})), "Name\tSize\r\n");
  const std::string html = ListingHtml(Table({}));
  // "<td" matches neither "<th" nor "</table", so finding none means that no data cell was
  // written.
  EXPECT_EQ(html.find("<td"), std::string::npos);
  EXPECT_NE(html.find("<th>Size</th></tr>\r\n</table>"), std::string::npos);
}

// A quoted cell has its inner quotes doubled, so Say "Hi" becomes "Say ""Hi""". Commas, semicolons
// and spaces need no quoting because the tab is the separator.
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
  // An empty last cell still leaves its tab in place, so the row "x" ends in a tab and CRLF and
  // keeps two columns.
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
  // Counts row ends only: a match that continues as \rowd is skipped. Two data rows and the
  // caption row give 3.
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
  // A backslash skips the character after it, so escaped braces from cell text do not count as
  // groups. Depth may not drop below zero on the way, which a plain comparison of totals would
  // miss.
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
  // mkdtemp creates the folder and writes its final name over the XXXXXX in place, which is why
  // tmpl is a mutable string and can serve as the path afterwards.
  ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
  std::string error;
  const std::string a = WriteTempListing({"ABBA", "Blue Harbor"}, tmpl, &error);
  // An empty list is not a failure: it still yields a path, to a file of zero bytes. Failure is
  // told by an empty path, as the call with the missing folder shows.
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

// Ties three things together for one file: AppendCellText adds to the string it is given, its text
// equals CellText for each column, and tag columns depend on HasTag.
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
  // One byte above 5 MB, so the size is not a whole number of units and the text needs rounding.
  item->Size = 5 * 1024 * 1024 + 1;
  item->Duration = 3725;
  item->Bitrate = 192;
  item->Track = 3;
  item->Index = 7;
  item->HasTag = true;
  // The folder takes ownership of the item; f stays usable because the catalog lives to the end of
  // the test.
  TcatItem* f = vol->RootFolder->AddFile(std::move(item));
  const TSizeTexts sizes = SizeTextsNow();
  auto cell = [&](int column) {
    std::string out;
    AppendCellText(TRowRef(f), column, sizes, out);
    return out;
  };
  // Starting from "x" shows that the earlier content of the buffer survives, which rendering a
  // whole row into one string relies on.
  for (int c = 0; c < kListColumnCount; ++c) {
    std::string out = "x";
    AppendCellText(TRowRef(f), c, sizes, out);
    EXPECT_EQ(out, "x" + cell(c)) << "column " << c;
    // The listing shows what the File List shows.
    EXPECT_EQ(Utf8(out.substr(1)), CellText(TRowRef(f), c)) << "column " << c;
  }
  // Minutes are not folded into hours: 3725 s is 62 * 60 + 5.
  EXPECT_EQ(cell(kListTime), "62:05");
  EXPECT_EQ(cell(kListName), "01 - Tide");
  EXPECT_EQ(cell(kListCategory), "Rock");
  // The title and artist are still stored in the item, yet their cells turn empty once the tag
  // flag is off.
  f->HasTag = false;
  EXPECT_EQ(cell(kListTitle), "");
  std::string out;
  AppendCellText(TRowRef(f), kListArtist, sizes, out);
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace tb::reports

namespace tb::reports {
namespace {

// Rows enough for many pieces, with cells to escape in every format.
TListingTable BigTable(size_t rows) {
  TListingTable t;
  t.Captions = {"N\"o", "Text", "Size"};
  t.RightAligned = {true, false, true};
  t.Rows = rows;
  // The callback captures nothing and reads only constant texts, so it can run on several threads
  // at once.
  t.AppendCell = [](size_t r, size_t c, std::string& out) {
    static const char* const kTexts[] = {
        "plain", "a\tb", "Say \"Hi\"", "<&>", "{x}\\", "R\xc3\xa9ve\r\n", "\xf0\x9f\x8e\xb5", ""};
    if (c == 0) {
      out += std::to_string(r);
    } else {
      // The step of 3 shares no factor with 8, so in eight successive rows a column meets each
      // text once. Row 0 shows "a\tb" and Say "Hi" in columns 1 and 2, row 1 shows "{x}\" and the
      // text with the line break.
      out += kTexts[(r * 3 + c) % 8];
    }
  };
  return t;
}

// Places cells that need escaping in the first, middle and last column, next to plain and empty
// ones, so an escape that spills into a neighbouring cell or its separator shows up.
TEST(Listing, CellsAreEscapedWhereverTheyStandInTheRow) {
  const std::vector<std::vector<std::string>> rows = {{"a\tb", "x", "\"q\""},
                                                      {"x", "y", "a\tb<&>"},
                                                      {"", "{\"}\n", ""},
                                                      {"plain", "R\xc3\xa9ve", "plain"},
                                                      {"<b>", "", "\\"}};
  TListingTable t;
  t.Captions = {"A", "B", "C"};
  t.Rows = rows.size();
  // The callback refers to rows, so the table may be used only while that vector exists.
  // RightAligned stays unset, and the expected cells are accordingly plain <td> and \ql.
  t.AppendCell = [&](size_t r, size_t c, std::string& out) { out += rows[r][c]; };
  // The HTML expectation is built here character by character, independent of the renderer's own
  // escaping.
  auto html = [](const std::string& cell) {
    std::string out;
    for (char ch : cell) {
      out += ch == '&'   ? "&amp;"
             : ch == '<' ? "&lt;"
             : ch == '>' ? "&gt;"
             : ch == '"' ? "&quot;"
                         : std::string(1, ch);
    }
    return out;
  };
  std::string text = "A\tB\tC\r\n";
  std::string htmlRows, rtfRows;
  for (const auto& row : rows) {
    htmlRows += "<tr>";
    for (size_t c = 0; c < row.size(); ++c) {
      text += (c > 0 ? "\t" : "") + TextCell(row[c]);
      htmlRows += (c > 0 ? "</td><td>" : "<td>") + html(row[c]);
      rtfRows += "\\pard\\intbl\\ql " + RtfEscape(row[c]) + "\\cell\r\n";
    }
    text += "\r\n";
    htmlRows += "</td></tr>\r\n";
    rtfRows += "\\row\r\n";
  }
  EXPECT_EQ(ListingText(t), text);
  // The end of the caption row and the closing table tag frame the expected rows, so extra or
  // missing rows fail too.
  EXPECT_NE(ListingHtml(t).find("</tr>\r\n" + htmlRows + "</table>"), std::string::npos);
  // The RTF rows without their row definitions.
  std::string rtf = ListingRtf(t);
  // Each pass erases one definition, from \trowd through its CRLF, and searches from the start
  // again because the text has shifted.
  for (size_t at = rtf.find("\\trowd"); at != std::string::npos; at = rtf.find("\\trowd")) {
    rtf.erase(at, rtf.find("\r\n", at) + 2 - at);
  }
  EXPECT_NE(rtf.find("}\\cell\r\n\\row\r\n" + rtfRows + "\\pard\\par}"), std::string::npos);
}

// Runs an empty table, one of three rows and one long enough to be written in many pieces, the
// latter two also with concurrent cells. Pieces that are lost, repeated or out of order would
// change the bytes.
TEST(Listing, WrittenListingsAreTheRenderedBytes) {
  std::string dir = (fs::temp_directory_path() / "tblist-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  for (const auto& [rows, concurrent] : {std::pair{size_t{0}, false},
                                         {size_t{3}, false},
                                         {size_t{60000}, false},
                                         {size_t{3}, true},
                                         {size_t{60000}, true}}) {
    TListingTable t = BigTable(rows);
    t.ConcurrentCells = concurrent;
    const struct {
      int Format;
      std::string Expected;
    } cases[] = {{kListingHtml, ListingHtml(t)},
                 {kListingRtf, ListingRtf(t)},
                 {kListingText, ListingText(t)}};
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "format " << c.Format << ", " << rows << " rows"
                                      << (concurrent ? " on threads" : ""));
      // The path is the same for each table size, so a later listing must fully replace the longer
      // or shorter one before it.
      const std::string path = dir + "/list" + std::string(ListingExtension(c.Format));
      std::string error, bytes;
      ASSERT_TRUE(WriteListing(path, c.Format, t, &error)) << error;
      ASSERT_TRUE(ReadWholeFile(path, bytes, &error));
      EXPECT_EQ(bytes, c.Expected);
    }
  }
  EXPECT_GT(ListingText(BigTable(60000)).size(), 1000000u);  // many pieces
  std::string error;
  EXPECT_FALSE(WriteListing(dir + "/missing/list.txt", kListingText, BigTable(3), &error));
  EXPECT_FALSE(error.empty());
  fs::remove_all(dir);
}

TEST(Listing, AFailedWriteStopsTheListingAndLeavesNoFile) {
  std::string dir = (fs::temp_directory_path() / "tblist-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  // Files may grow to 1 MB only: a later piece fails with EFBIG.
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
  // soft one again afterwards.
  small.rlim_cur = 1 << 20;
  // By default SIGXFSZ ends the process. It has to be ignored before the limit is lowered, so that
  // the oversized write returns an error instead.
  auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  for (bool concurrent : {false, true}) {
    // Atomic because the concurrent run may call the cell callback from several threads. Rows are
    // counted at column 0, hence once per row.
    std::atomic<size_t> rendered = 0;
    TListingTable t = BigTable(1000000);
    t.ConcurrentCells = concurrent;
    // A copy of the original callback: the replacement below must call this one, since going
    // through t.AppendCell would call itself.
    const auto cells = t.AppendCell;
    t.AppendCell = [&rendered, cells](size_t r, size_t c, std::string& out) {
      rendered += c == 0 ? 1 : 0;
      cells(r, c, out);
    };
    std::string error;
    const bool written = WriteListing(dir + "/list.htm", kListingHtml, t, &error);
    // The checks in this loop are EXPECTs, not ASSERTs, because an early return would leave the
    // lowered limit in force for the tests that follow.
    EXPECT_FALSE(written);
    EXPECT_NE(error.find("list.htm"), std::string::npos) << error;
    EXPECT_LT(rendered.load(), 500000u);  // stopped soon after the failed piece
    // An empty folder means that neither a partial listing nor a temporary file was left behind.
    EXPECT_TRUE(fs::is_empty(dir));
  }
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  fs::remove_all(dir);
}

// Compares two table builders, one over files and one over mixed rows, with AppendCellText called
// directly for the same cell.
TEST(Listing, FileTablesShowTheFileListsCellsAcrossFolders) {
  TCatalog catalog;
  catalog.Categories = {"None", "Rock"};
  auto v = std::make_unique<TSubCatalog>();
  v->Name = "Disc";
  v->RootPath = "/m/";
  TSubCatalog* vol = catalog.AddVolume(std::move(v));
  std::vector<TcatNode*> folders;
  for (const char* name : {"Pop", "Jazz"}) {
    auto n = std::make_unique<TcatNode>();
    n->SetNameText(name);
    folders.push_back(vol->RootFolder->AddFolder(std::move(n)));
  }
  auto file = [](TcatNode* folder, const char* name, uint32_t size) {
    auto item = std::make_unique<TcatItem>();
    item->SetFileName(name);
    item->SetTitle(name);
    item->HasTag = true;
    item->Size = size;
    item->Category = 1;
    return folder->AddFile(std::move(item));
  };
  // Folders alternate so a location kept from the row before would show.
  const std::vector<TcatItem*> files = {
      file(folders[0], "a.mp3", 1000), file(folders[0], "b.mp3", 3 << 20),
      file(folders[1], "c.mp3", 5), file(vol->RootFolder, "d.mp3", 0),
      file(folders[0], "e.mp3", 7)};
  std::vector<int> columns;
  for (int c = 0; c < kListColumnCount; ++c) {
    columns.push_back(c);
  }
  std::vector<TRowRef> rows;
  for (TcatItem* f : files) {
    rows.push_back(TRowRef(f));
  }
  // Puts the folder Jazz between the files, so byRow has six rows and byFile five, and from index
  // 2 on the same index means different entries in the two.
  rows.insert(rows.begin() + 2, TRowRef(folders[1]));
  const TListingTable byFile = FileListingTable(files, columns);
  const TListingTable byRow = RowListingTable(rows, columns);
  ASSERT_EQ(byFile.Rows, files.size());
  ASSERT_EQ(byRow.Rows, rows.size());
  const TSizeTexts sizes = SizeTextsNow();
  for (size_t c = 0; c < columns.size(); ++c) {
    EXPECT_EQ(byFile.Captions[c], ListingColumnCaption(columns[c]));
    EXPECT_EQ(byFile.RightAligned[c], ListingColumnRightAligned(columns[c]));
    for (size_t r = 0; r < rows.size(); ++r) {
      std::string expected, got;
      AppendCellText(rows[r], columns[c], sizes, expected);
      byRow.AppendCell(r, c, got);
      EXPECT_EQ(got, expected) << "row " << r << ", column " << c;
      if (r < files.size()) {
        // Both strings are appended to, so they must be emptied before they are used for the
        // second table.
        expected.clear();
        got.clear();
        AppendCellText(TRowRef(files[r]), columns[c], sizes, expected);
        byFile.AppendCell(r, c, got);
        EXPECT_EQ(got, expected) << "file " << r << ", column " << c;
      }
    }
  }
  std::string location;
  // The columns were filled with 0, 1, 2 and so on, so the column constant is also the index into
  // the table. File 2 is c.mp3 in Jazz, and its location starts at the volume's root.
  byFile.AppendCell(2, kListLocation, location);
  EXPECT_EQ(location, "/Jazz/");
}

// Renders 40 folders of 500 files, 20000 rows, with quotes in the names and angle brackets in the
// titles so that both formats have work to escape.
TEST(Listing, LongFileListingsWrittenOnThreadsAreTheSameBytes) {
  TCatalog catalog;
  catalog.Categories = {"None", "Rock"};
  auto v = std::make_unique<TSubCatalog>();
  v->Name = "Disc";
  v->RootPath = "/m/";
  TSubCatalog* vol = catalog.AddVolume(std::move(v));
  std::vector<TcatItem*> files;
  for (int folder = 0; folder < 40; ++folder) {
    auto n = std::make_unique<TcatNode>();
    n->SetNameText("Album " + std::to_string(folder));
    TcatNode* node = vol->RootFolder->AddFolder(std::move(n));
    for (int i = 0; i < 500; ++i) {
      auto item = std::make_unique<TcatItem>();
      item->SetFileName(std::to_string(i) + " - Song \"" + std::to_string(folder) + "\".mp3");
      item->SetTitle("T<" + std::to_string(i) + ">");
      // Every seventh file of a folder has no tag, so rows with and without tag texts are mixed
      // within the listing.
      item->HasTag = i % 7 != 0;
      item->Size = static_cast<uint32_t>(i) * 40000u;
      item->Duration = static_cast<uint32_t>(i);
      item->DateModified = 40000.25 + i;
      item->Category = static_cast<uint32_t>(i % 2);
      files.push_back(node->AddFile(std::move(item)));
    }
  }
  std::vector<int> columns;
  for (int c = 0; c < kListColumnCount; ++c) {
    columns.push_back(c);
  }
  // Date texts use the C library's time zone state, which is not for several threads.
  EXPECT_FALSE(FileListingTable(files, columns).ConcurrentCells);
  // Without the date column the table must report that its cells may be rendered concurrently; the
  // threaded comparison below is meaningless otherwise.
  columns.erase(std::find(columns.begin(), columns.end(), kListDateModified));
  const TListingTable t = FileListingTable(files, columns);
  ASSERT_TRUE(t.ConcurrentCells);
  std::string dir = (fs::temp_directory_path() / "tblist-XXXXXX").string();
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  for (int format : {kListingText, kListingHtml}) {
    std::string error, bytes;
    // WriteListing uses the path as given and adds no extension, so both formats go to the same
    // file and the second replaces the first.
    ASSERT_TRUE(WriteListing(dir + "/list", format, t, &error)) << error;
    ASSERT_TRUE(ReadWholeFile(dir + "/list", bytes, &error));
    EXPECT_EQ(bytes, format == kListingText ? ListingText(t) : ListingHtml(t));
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace tb::reports

/*
 * Tests the export of a catalog through a report template into CSV text. The template's bands
 * decide what is printed: header and frame bands once, the data band once per file. The column
 * list picks which values the repeating line shows. Some tests run TExportDB into a string, others
 * call ExportDatabaseCsv to check the file on disk, including that a failed or cancelled export
 * leaves the old one in place.
 */
#include "reports/texportdb.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>

#include "core/tcatalog.h"

namespace tb::reports {
namespace {

namespace fs = std::filesystem;

// The folder takes ownership; the returned pointer is for further set-up only.
TcatItem* AddFile(TcatNode* folder, const char* name, const char* title, const char* artist) {
  auto item = std::make_unique<TcatItem>();
  item->SetFileName(name);
  item->SetTitle(title);
  item->SetArtist(artist);
  return folder->AddFile(std::move(item));
}

TcatNode* AddFolder(TcatNode* parent, const char* name) {
  auto f = std::make_unique<TcatNode>();
  f->SetNameText(name);
  return parent->AddFolder(std::move(f));
}

// Volume "Disc" at /music/ with root file r, folder A (file a) and A/B (file b); volume
// "Two" with file t.
class ExportDb : public ::testing::Test {
 protected:
  void SetUp() override {
    auto v = std::make_unique<TSubCatalog>();
    v->Name = "Disc";
    v->RootPath = "/music/";
    TSubCatalog* vol = Catalog.AddVolume(std::move(v));
    AddFile(vol->RootFolder, "r.mp3", "Root", "R");
    TcatNode* a = AddFolder(vol->RootFolder, "A");
    AddFile(a, "a.mp3", "Say \"Hi\"", "Blue Harbor");
    TcatNode* b = AddFolder(a, "B");
    AddFile(b, "b.mp3", "Tide", "Salt, Pepper");
    auto w = std::make_unique<TSubCatalog>();
    w->Name = "Two";
    w->RootPath = "/two/";
    AddFile(Catalog.AddVolume(std::move(w))->RootFolder, "t.mp3", "T", "");
    std::string tmpl = (fs::temp_directory_path() / "tbexp-XXXXXX").string();
    // mkdtemp replaces the X characters inside tmpl itself, so Dir may only be set afterwards.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    Dir = tmpl;
  }
  void TearDown() override { fs::remove_all(Dir); }

  std::string Write(const std::string& name, const std::string& text) {
    std::string p = Dir + "/" + name;
    // Binary mode keeps the CR LF pairs of templates and results as they are on any platform.
    std::ofstream(p, std::ios::binary) << text;
    return p;
  }
  static std::string Read(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  // Writes the template to a file first, because the export reads it by path. The same name is
  // reused, so a second call replaces the first template.
  std::string Run(const std::string& tmpl, std::vector<int> columns) {
    TExportDB db(Catalog, std::move(columns));
    std::ostringstream out;
    EXPECT_TRUE(db.Run(Write("t.trt", tmpl), out));
    return out.str();
  }

  TCatalog Catalog;
  std::string Dir;
};

TEST_F(ExportDb, FileOrderAndPlainTemplate) {
  // A number in double brackets names a column directly, so it works with an empty column list.
  // Rows go from the deepest folder outwards: b in A/B, a in A, r in the root, then the next
  // volume. Quotes in values are doubled even where the template puts none around them.
  EXPECT_EQ(Run("<REPMASTERDATA>[[5]];[[6]]\r\n</REPMASTERDATA>", {}),
            "Tide;Salt, Pepper\r\n"
            "Say \"\"Hi\"\";Blue Harbor\r\n"
            "Root;R\r\n"
            "T;\r\n");
}

TEST_F(ExportDb, HeaderAndDataBlocks) {
  const std::string tmpl =
      "<REPMASTERHEADER><REPVARLINE>\"<REPVAR>\",</REPVARLINE></REPMASTERHEADER>"
      "<REPMASTERDATA><REPVARLINE>\"<REPVAR>\",</REPVARLINE></REPMASTERDATA>";
  // The repeating line is printed once per chosen column, with titles in the header and values in
  // the data band. Its last comma is dropped and a line end added, so the two pieces "Filename",
  // and "Size", become one clean CSV line.
  EXPECT_EQ(Run(tmpl, {0, 13}),
            "\"Filename\",\"Size\"\r\n"
            "\"b.mp3\",\"0\"\r\n"
            "\"a.mp3\",\"0\"\r\n"
            "\"r.mp3\",\"0\"\r\n"
            "\"t.mp3\",\"0\"\r\n");
}

TEST_F(ExportDb, EmptyCatalogPrintsTheFrameBands) {
  TCatalog empty;
  TExportDB db(empty, {0});
  std::ostringstream out;
  std::string tmpl;
  for (const char* b : {"TITLE", "PAGEHEADER", "MASTERHEADER", "MASTERDATA", "MASTERFOOTER",
                        "PAGEFOOTER", "SUMMARY"}) {
    tmpl += std::string("<REP") + b + ">" + b + ";</REP" + b + ">";
  }
  ASSERT_TRUE(db.Run(Write("e.trt", tmpl), out));
  // Without files there is no row, so only the data band is missing.
  EXPECT_EQ(out.str(), "TITLE;PAGEHEADER;MASTERHEADER;MASTERFOOTER;PAGEFOOTER;SUMMARY;");
}

TEST_F(ExportDb, ColumnValues) {
  Catalog.Categories.push_back("Jazz");
  TcatItem* item = Catalog.Volumes[0]->RootFolder->Files[0];
  // Minutes are not folded into hours: 3665 seconds are 61 minutes and 5 seconds, shown as
  // "61:05".
  item->Duration = 3665;
  item->Category = 1;
  item->SetYear("1979");
  item->SetGenreName("Rock");
  item->SetComment("c");
  item->Bitrate = 192;
  item->Size = 4000000;
  item->SetUserField("line 1\r\nline 2");
  // The whole part counts days and the fraction is the time of day, so .5 is noon.
  item->DateModified = 45000.5;  // 2023-03-15 12:00
  const std::pair<int, std::string> cases[] = {
      {0, "r.mp3"}, {1, "Disc"},     {2, "/music/r.mp3"},
      {3, "61:05"}, {4, "Jazz"},     {5, "Root"},
      {6, "R"},     {7, ""},         {8, "1979"},
      {9, "Rock"},  {10, "c"},       {11, ""},
      {12, "192"},  {13, "4000000"}, {14, "line 1\r\nline 2"},
  };
  for (const auto& [column, value] : cases) {
    EXPECT_EQ(ExportColumnValue(*item, column), value) << column;
  }
  item->Track = 7;
  // The track is written without padding, and while it is unset, as in the table above, the column
  // is empty.
  EXPECT_EQ(ExportColumnValue(*item, 11), "7");
  const QLocale loc = QLocale::system();
  // The expected date is built with the system locale, so the test does not depend on one date
  // format. The time is only searched for "12" for the same reason.
  EXPECT_EQ(ExportColumnValue(*item, 15).rfind(
                loc.toString(QDate(2023, 3, 15), QLocale::ShortFormat).toStdString() + " ", 0),
            0u);
  EXPECT_NE(ExportColumnValue(*item, 15).find("12"), std::string::npos);
  EXPECT_EQ(ExportTimeText(59), "0:59");
  EXPECT_EQ(ExportTimeText(6000), "100:00");
  TExportDB db(Catalog, {});
  // Values are read from the current row, and First moves to b.mp3, whose title is "Tide".
  db.First();
  // A column number past the last one, or text that is no number, gives an empty value and not an
  // error. "05" is read as 5.
  EXPECT_EQ(db.ReportEngineGetValue("16"), std::string());
  EXPECT_EQ(db.ReportEngineGetValue("x"), std::string());
  EXPECT_EQ(db.ReportEngineGetValue("05"), std::string("Tide"));
}

TEST_F(ExportDb, DeliveredTemplateWritesCsvFile) {
  const std::string tmpl = std::string(TB_SOURCE_DIR) + "/data/Templates/exportdb.trt";
  TExportResult r = ExportDatabaseCsv(Catalog, tmpl, Dir + "/out.txt", {0, 5, 6});
  ASSERT_TRUE(r.Ok) << r.Error;
  // The extension asked for is replaced, so the caller must use OutputPath to find the file.
  EXPECT_EQ(r.OutputPath, Dir + "/out.csv");
  EXPECT_EQ(r.Rows, 4u);
  EXPECT_EQ(Read(Dir + "/out.csv"),
            "\"Filename\",\"ID-Tag: Title\",\"ID-Tag: Artist\"\r\n"
            "\"b.mp3\",\"Tide\",\"Salt, Pepper\"\r\n"
            "\"a.mp3\",\"Say \"\"Hi\"\"\",\"Blue Harbor\"\r\n"
            "\"r.mp3\",\"Root\",\"R\"\r\n"
            "\"t.mp3\",\"T\",\"\"\r\n");
  // Only out.csv may remain; a leftover working file would raise the count.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 1);
}

TEST_F(ExportDb, FailedExportLeavesTheOldFile) {
  Write("out.csv", "old");
  TExportResult r =
      ExportDatabaseCsv(Catalog, Write("bad.trt", "<REPTITLE>open"), Dir + "/out.csv", {0});
  EXPECT_FALSE(r.Ok);
  EXPECT_FALSE(r.Error.empty());
  EXPECT_EQ(Read(Dir + "/out.csv"), "old");
  // Stopped from the progress callback after the first row.
  const std::string tmpl = std::string(TB_SOURCE_DIR) + "/data/Templates/exportdb.trt";
  r = ExportDatabaseCsv(Catalog, tmpl, Dir + "/out.csv", {0},
                        [](size_t row, size_t) { return row < 1; });
  EXPECT_FALSE(r.Ok);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_EQ(Read(Dir + "/out.csv"), "old");
  // The two files are the old out.csv and bad.trt, so neither failed run left a partial output
  // behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2);
}

// Only a dot inside the last path part starts an extension, and not when it is the first
// character. So "/a.b/out" and "/a/.hidden" get ".csv" appended and lose nothing.
TEST(ExportDbNames, CsvFileName) {
  EXPECT_EQ(CsvFileName("/a/out.txt"), "/a/out.csv");
  EXPECT_EQ(CsvFileName("/a/out"), "/a/out.csv");
  EXPECT_EQ(CsvFileName("/a.b/out"), "/a.b/out.csv");
  EXPECT_EQ(CsvFileName("/a/.hidden"), "/a/.hidden.csv");
}

}  // namespace
}  // namespace tb::reports

/*
 * Drives TTagReport from template text to printed output. Loading cuts the template into bands,
 * each holding its text without the field markers and a list of field names with their offsets;
 * Execute then walks up to three nested row sources and prints the bands. The callbacks for data
 * set names and variable lines fire during loading, so they are set first, while sources, Output
 * and the value callback matter only to Execute.
 */
#include "reports/ttagreport.h"

#include <sstream>

#include <gtest/gtest.h>

namespace tb::reports {
namespace {

// Rows with a name; every band prints its own short mark.
class TRows : public IReportDataSource {
 public:
  explicit TRows(int count) : m_count(count) {}
  // Rewinding lets one source be walked again, as the detail and sub-detail rows are for each
  // master row.
  void First() override { m_row = 0; }
  void Next() override { ++m_row; }
  bool Eof() override { return m_row >= m_count; }

 private:
  int m_count;
  int m_row = 0;
};

std::string Print(TTagReport& r) {
  std::ostringstream out;
  // The stream is local, so Output is good only during this call; a later Execute needs a new one.
  r.Output = &out;
  EXPECT_TRUE(r.Execute());
  return out.str();
}

TEST(TagReport, BandsFieldsAndLiterals) {
  TTagReport r;
  ASSERT_TRUE(r.LoadTemplateBytes(
      "ignored <b> text\n"
      "<repMasterData extra=1>A[[5]];<b>[[Artist_#1]]</REPTITLE>[[5 ]][[x]y[[]][[[7]]\n"
      "</REPMASTERDATA>"
      "<REPFOO>[[1]]</REPFOO><REPMASTERDATA>second</REPMASTERDATA>"));
  const TReportBand& b = r.Band(kBandMasterData);
  ASSERT_TRUE(b.Defined);
  // Tag names match in any case, and extra text inside the opening tag is skipped. "[[5 ]]",
  // "[[x]y" and "[[]]" are not field markers and stay as text, and the second REPMASTERDATA block
  // does not replace the first.
  EXPECT_EQ(b.Text, "A;<b></REPTITLE>[[5 ]][[x]y[[]][\n");
  ASSERT_EQ(b.Fields.size(), 3u);
  EXPECT_EQ(b.Fields[0].Name, "5");
  EXPECT_EQ(b.Fields[0].Position, 1u);
  EXPECT_EQ(b.Fields[1].Name, "Artist_#1");
  EXPECT_EQ(b.Fields[1].Position, 5u);
  EXPECT_EQ(b.Fields[2].Name, "7");
  EXPECT_EQ(b.Fields[2].Position, 32u);      // "[[[7]]": the marker starts at the second "["
  EXPECT_FALSE(r.Band(kBandTitle).Defined);  // the closing tag of another band is text
}

TEST(TagReport, Validity) {
  // An unknown band such as REPFOO may stay open, but the first block of a known band must be
  // closed by its own tag.
  const std::pair<const char*, bool> cases[] = {
      {"<REPTITLE>t</REPTITLE>", true},
      {"", true},
      {"no bands at all", true},
      {"<REPTITLE>t", false},
      {"<REPTITLE", false},
      {"<REPTITLE x", false},
      {"<REPFOO>never closed", true},
      {"<REPSETTING>MASTERDATASET=files</REPSETTING>", true},
      {"<REPSETTING>A=<b></REPSETTING>", false},
      {"<REPSETTING>A=1</REPSETTINGS>", false},
      {"<REPREMARK><REPTITLE>x</REPREMARK><REPREMARK>y</REPREMARK>", true},
      {"<REPREMARK>unclosed", false},
      {"<REPTITLE>a</REPTITLE><REPTITLE>b", true},  // the second one is ignored
  };
  for (const auto& [text, valid] : cases) {
    TTagReport r;
    EXPECT_EQ(r.LoadTemplateBytes(text), valid) << text;
    EXPECT_EQ(r.Valid, valid) << text;
  }
  TTagReport r;
  EXPECT_FALSE(r.LoadTemplate("/nonexistent/exportdb.trt"));
  std::ostringstream out;
  r.Output = &out;
  // Output is set here, so the failed load alone makes Execute return false; below, a valid
  // template with a null Output fails too.
  EXPECT_FALSE(r.Execute());
  ASSERT_TRUE(r.LoadTemplateBytes("<REPTITLE>t</REPTITLE>"));
  r.Output = nullptr;
  EXPECT_FALSE(r.Execute());
  // An invalid template keeps no band.
  ASSERT_FALSE(r.LoadTemplateBytes("<REPTITLE>t</REPTITLE><REPSUMMARY>open"));
  EXPECT_FALSE(r.Band(kBandTitle).Defined);
}

TEST(TagReport, SettingLookups) {
  TTagReport r;
  std::vector<std::pair<int, std::string>> seen;
  r.OnDataSetLookup = [&](int level, const std::string& v) { seen.emplace_back(level, v); };
  ASSERT_TRUE(
      r.LoadTemplateBytes("<REPSETTING>\r\nmasterdataset = files\r\nOTHER=1\nDetailDataset=tags\n"
                          "SUBDETAILDATASET=x</REPSETTING>"));
  // The level is 0 for master, 1 for detail and 2 for sub-detail. Keys match in any case, blanks
  // around "=" are dropped, and OTHER reports nothing.
  EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{0, "files"}, {1, "tags"}, {2, "x"}}));
}

TEST(TagReport, BlocksCarryStateAndNulEndsABlock) {
  // A tag across the block boundary; a NUL skips the rest of its block only.
  std::string bytes(TTagReport::kBlockSize, ' ');
  bytes.replace(TTagReport::kBlockSize - 6, 6, "<REPTI");
  bytes += "TLE>x[[5";
  bytes += '\0';
  bytes += "</REPTITLE>";
  // Padding fills the second block to its full size, so "]]y" opens the third one and the marker
  // begun with "[[5" continues across the skipped bytes. A short second block would end the
  // reading.
  bytes.resize(2 * TTagReport::kBlockSize, 'z');
  bytes += "]]y</REPTITLE>";
  TTagReport r;
  ASSERT_TRUE(r.LoadTemplateBytes(bytes));
  EXPECT_EQ(r.Band(kBandTitle).Text, "xy");
  ASSERT_EQ(r.Band(kBandTitle).Fields.size(), 1u);
  EXPECT_EQ(r.Band(kBandTitle).Fields[0].Name, "5");

  // Reading stops after the first short block.
  std::vector<std::string> blocks = {"<REPTITLE>a</REPTITLE>", "<REPSUMMARY>b</REPSUMMARY>"};
  size_t next = 0;
  TTagReport s;
  ASSERT_TRUE(s.LoadTemplateFrom([&](char* buf, size_t) {
    if (next >= blocks.size()) {
      return size_t{0};
    }
    const std::string& b = blocks[next++];
    std::copy(b.begin(), b.end(), buf);
    return b.size();
  }));
  EXPECT_TRUE(s.Band(kBandTitle).Defined);
  EXPECT_FALSE(s.Band(kBandSummary).Defined);
  EXPECT_EQ(next, 1u);
}

TEST(TagReport, LineExpansion) {
  TTagReport r;
  std::vector<std::pair<int, int>> calls;
  r.OnFillDataLine = [&](int band, int line, const std::string& before, const std::string& after,
                         std::vector<std::string>& pre, std::vector<std::string>& items,
                         std::vector<std::string>& suf) {
    calls.emplace_back(band, line);
    if (band == kBandTitle) {
      EXPECT_EQ(before, "<");
      EXPECT_EQ(after, "[[no]]|");
      pre = {"(", "("};
      items = {"cap", "[[9]]"};
      suf = {")", ")"};
    } else {
      pre = {"x"};  // unequal lengths add nothing
    }
  };
  ASSERT_TRUE(
      r.LoadTemplateBytes("<REPTITLE>a<REPVARLINE><<REPVAR>[[no]]|</REPVARLINE>b</REPTITLE>"
                          "<REPSUMMARY>c<repvarline>x<repvar>y</repvarline>d</REPSUMMARY>"));
  // The line number runs on through the whole template, so the block in the summary is 2, not 1.
  EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{kBandTitle, 1}, {kBandSummary, 2}}));
  // Entries with the same index are joined as pre, item and suf: "(cap)" and "([[9]])". The result
  // is scanned for markers, so "[[9]]" becomes a field at offset 7, while the replaced "[[no]]"
  // leaves none.
  EXPECT_EQ(r.Band(kBandTitle).Text, "a(cap)()b");
  ASSERT_EQ(r.Band(kBandTitle).Fields.size(), 1u);
  EXPECT_EQ(r.Band(kBandTitle).Fields[0].Name, "9");
  EXPECT_EQ(r.Band(kBandTitle).Fields[0].Position, 7u);
  EXPECT_EQ(r.Band(kBandSummary).Text, "cd");

  TTagReport plain;  // no callback: the block disappears
  ASSERT_TRUE(
      plain.LoadTemplateBytes("<REPTITLE>a<REPVARLINE>x<REPVAR>y</REPVARLINE>b</REPTITLE>"));
  EXPECT_EQ(plain.Band(kBandTitle).Text, "ab");
}

TEST(TagReport, PrintOrderWithThreeLevels) {
  std::string tmpl;
  const char* names[] = {"TITLE",           "PAGEHEADER",    "MASTERHEADER",    "MASTERDATA",
                         "MASTERFOOTER",    "DETAILHEADER",  "DETAILDATA",      "DETAILFOOTER",
                         "SUBDETAILHEADER", "SUBDETAILDATA", "SUBDETAILFOOTER", "PAGEFOOTER",
                         "SUMMARY"};
  for (int i = 0; i < 13; ++i) {
    tmpl +=
        std::string("<REP") + names[i] + ">" + std::to_string(i + 1) + ".</REP" + names[i] + ">";
  }
  TTagReport r;
  ASSERT_TRUE(r.LoadTemplateBytes(tmpl));
  EXPECT_EQ(Print(r), "1.2.12.13.");
  TRows master(2), detail(1), sub(2);
  r.MasterSource = &master;
  EXPECT_EQ(Print(r), "1.2.3.4.4.5.12.13.");
  r.DetailSource = &detail;
  r.SubDetailSource = &sub;
  // Each master row prints 4, then the detail block 6 to 8 with the sub-detail block 9 to 11
  // inside it, after its detail row.
  EXPECT_EQ(Print(r), "1.2.3.4.6.7.9.10.10.11.8.4.6.7.9.10.10.11.8.5.12.13.");
  TRows none(0);
  r.MasterSource = &none;
  // Without master rows the header 3 and the footer 5 still print, but no detail band does.
  EXPECT_EQ(Print(r), "1.2.3.5.12.13.");
}

TEST(TagReport, Values) {
  TTagReport r;
  ASSERT_TRUE(r.LoadTemplateBytes("<REPTITLE>[[a]]-[[b]]-[[c]]</REPTITLE>"));
  EXPECT_EQ(Print(r), "--");  // no value callback
  r.OnGetValue = [](const std::string& f) -> TReportValue {
    if (f == "a") {
      return std::string("A");
    }
    if (f == "b") {
      return std::nullopt;
    }
    return std::string();
  };
  EXPECT_EQ(Print(r), "A--");
}

}  // namespace
}  // namespace tb::reports

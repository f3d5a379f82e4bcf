/*
 * Checks the path from report HTML to paged output: one TReportDocument is laid out, then read by
 * the RTF writer and the PDF writer. LongReport supplies enough text for several pages, and the
 * page count after the second Build is what the header text and the PDF are held against. Each
 * test calls Build before it asks for pages, headers or exports.
 */
#include "reports/print/treportdocument.h"

#include <cstdlib>
#include <filesystem>
#include <regex>

#include <QGuiApplication>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "core/safefile.h"

namespace tb::reports {
namespace {

namespace fs = std::filesystem;

// QGuiApplication keeps references to argc and argv, so they are static like the application
// itself. The first call creates it and later tests share it.
QGuiApplication& App() {
  static int argc = 1;
  static char name[] = "test_reports";
  static char* argv[] = {name, nullptr};
  static QGuiApplication app(argc, argv);
  return app;
}

// A header with the page numbers, 150 tabbed rows, a table and a footer.
TReportPages LongReport() {
  TReportPages p;
  p.HeaderHtml = "<p>Head " + std::string(kPageToken) + "/" + std::string(kPagesToken) + "</p>";
  p.FooterHtml = "<p>Foot</p>";
  for (int i = 0; i < 150; ++i) {
    p.BodyHtml +=
        "<p style=\"-qt-user-state:1;white-space:pre-wrap;margin-top:0px;margin-bottom:0px\">" +
        std::to_string(i) + "\tTitle {" + std::to_string(i) + "}\t4:0" + std::to_string(i % 10) +
        "</p>";
  }
  p.BodyHtml += "<table border=\"1\"><tr><td>a</td><td align=\"right\">b</td></tr></table>";
  // Stop positions are in millimetres: 100 / 25.4 * 1440 gives the 5669 twips looked for in the
  // RTF.
  p.TabSets = {{{10, 'l'}, {100, 'r'}}};
  return p;
}

TEST(ReportDocument, PagesRtfAndPdf) {
  App();
  TReportDocument doc(LongReport());
  // Build(true) puts all 150 rows on a single page; the second Build replaces that layout with the
  // paged one.
  doc.Build(true);
  EXPECT_EQ(doc.PageCount(), 1);
  doc.Build();
  const int pages = doc.PageCount();
  EXPECT_GE(pages, 2);
  // The header of a page carries its number.
  EXPECT_EQ(doc.HeaderFor(1)->toPlainText().toStdString(), "Head 2/" + std::to_string(pages));

  const std::string rtf = ReportRtf(doc);
  EXPECT_TRUE(rtf.starts_with("{\\rtf1"));
  EXPECT_NE(rtf.find("{\\header "), std::string::npos);
  EXPECT_NE(rtf.find("{\\field{\\*\\fldinst PAGE}"), std::string::npos);
  EXPECT_NE(rtf.find("{\\field{\\*\\fldinst NUMPAGES}"), std::string::npos);
  // 10 mm = 567 twips; the second stop is right-aligned.
  EXPECT_NE(rtf.find("\\tx567\\tqr\\tx5669 "), std::string::npos);
  EXPECT_NE(rtf.find("Title \\{7\\}\\tab 4:07"), std::string::npos);
  EXPECT_NE(rtf.find("\\intbl\\qr {"), std::string::npos);
  EXPECT_NE(rtf.find("\\row"), std::string::npos);
  // A4 portrait.
  EXPECT_NE(rtf.find("\\paperw11906\\paperh16838"), std::string::npos);

  std::string dir = (fs::temp_directory_path() / "tbdoc-XXXXXX").string();
  // mkdtemp writes the final name over the X characters in place, so dir names a real folder only
  // after this call.
  ASSERT_NE(::mkdtemp(dir.data()), nullptr);
  std::string error;
  const std::string pdf = dir + "/r.pdf";
  ASSERT_TRUE(WriteReportPdf(doc, pdf, &error)) << error;
  std::string bytes;
  ASSERT_TRUE(ReadWholeFile(pdf, bytes, &error));
  EXPECT_TRUE(bytes.starts_with("%PDF-"));
  // The class [^s] keeps the page tree out of the count: "/Type /Pages" does not match, "/Type
  // /Page" before another character does.
  const std::regex page("/Type\\s*/Page[^s]");
  EXPECT_EQ(
      std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()),
      pages);
  // A stopped export leaves nothing behind.
  std::atomic<bool> stop{true};
  EXPECT_FALSE(WriteReportPdf(doc, dir + "/s.pdf", &error, &stop));
  EXPECT_FALSE(fs::exists(dir + "/s.pdf"));
  fs::remove_all(dir);
}

TEST(ReportDocument, AnEmptyReportHasOnePage) {
  App();
  TReportDocument doc(TReportPages{});
  doc.Build();
  EXPECT_EQ(doc.PageCount(), 1);
}

}  // namespace
}  // namespace tb::reports

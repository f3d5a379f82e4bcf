// report_render CATALOG.tbn LAYOUT.tbr GROUP OUT.pdf|OUT.rtf: one layout over the whole
// catalog, for looking at the delivered layouts page by page.
#include <cstdio>
#include <string>

#include <QGuiApplication>

#include "core/tcatalog.h"
#include "reports/print/treportdocument.h"
#include "reports/tprintreport.h"

// Loads catalog and layout, runs the report over the catalog's files with the named grouping, and
// builds the pages before writing and counting them. Exit code 2 means wrong usage, 1 a failed
// load or write.
int main(int argc, char** argv) {
  using namespace tb::reports;
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s CATALOG.tbn LAYOUT.tbr GROUP OUT.pdf|OUT.rtf\n", argv[0]);
    return 2;
  }
  // Qt needs its application object before fonts are used, so it precedes the report work.
  QGuiApplication app(argc, argv);
  tb::TCatalog catalog;
  TPrintReport report;
  std::string error;
  if (!catalog.Open(argv[1]) || !report.Load(argv[2], &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  TReportOptions options;
  options.GroupMode = GroupModeByName(argv[3]);
  TReportDocument doc(report.Run(catalog, CatalogFiles(catalog), options));
  doc.Build();
  const std::string out = argv[4];
  // The match is case-sensitive: any ending but ".rtf", even ".RTF", goes to the PDF writer.
  const bool ok =
      out.ends_with(".rtf") ? WriteReportRtf(doc, out, &error) : WriteReportPdf(doc, out, &error);
  if (!ok) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("%d pages\n", doc.PageCount());
  return 0;
}

// tunebinder-report: lays out a report built by tunebinder-cli (JSON on standard input) and
// writes it as PDF or RTF. It holds the program's only QtGui code path of the command line,
// so tunebinder-cli itself needs no QtGui. Runs on the offscreen platform.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <string>

#include <QGuiApplication>

#include "reports/print/treportdocument.h"

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "--pdf" && std::string(argv[1]) != "--rtf")) {
    std::fprintf(stderr, "usage: tunebinder-report --pdf|--rtf OUT < report.json\n");
    return 2;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  }
  QGuiApplication app(argc, argv);
  std::string json((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  tb::reports::TReportPages pages;
  if (!tb::reports::ReportPagesFromJson(json, &pages)) {
    std::fprintf(stderr, "tunebinder-report: the input is not a report\n");
    return 1;
  }
  tb::reports::TReportDocument doc(std::move(pages));
  doc.Build();
  std::string error;
  const bool ok = std::string(argv[1]) == "--pdf"
                      ? tb::reports::WriteReportPdf(doc, argv[2], &error)
                      : tb::reports::WriteReportRtf(doc, argv[2], &error);
  if (!ok) {
    std::fprintf(stderr, "tunebinder-report: %s\n", error.c_str());
    return 1;
  }
  std::printf("%d\n", doc.PageCount());
  return 0;
}

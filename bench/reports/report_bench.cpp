// report_bench CATALOG.tbn TEMPLATES_DIR WORK_DIR [REPORT_FILES]
// Listings of every file (tab-delimited text, HTML) against writing the same bytes (the
// floor, target <= 3x), a "track list" report of REPORT_FILES files (default 10,000) to PDF
// (target <= 3 s) and the first preview page of it (target <= 1 s). Exits 1 when a target
// is missed.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "browse/filerows.h"
#include "core/safefile.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "platform/posixio.h"
#include "reports/print/treportdocument.h"
#include "reports/tfilelisting.h"
#include "reports/tprintreport.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace tb::reports;

double Seconds(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Writes bytes to path as a listing is written (beside it, synced, renamed into place), in
// one write and in pieces whose disk writes start while the next piece is copied: the faster
// is the least a listing of those bytes costs.
double WriteBytes(const std::string& path, const std::string& bytes) {
  auto t0 = Clock::now();
  std::string error;
  if (!WriteListingFile(path, bytes, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  const double whole = Seconds(t0);
  t0 = Clock::now();
  const auto pieces = [&bytes](int fd) {
    constexpr size_t kPiece = 256 * 1024;
    for (size_t at = 0; at < bytes.size(); at += kPiece) {
      const size_t n = std::min(kPiece, bytes.size() - at);
      if (!tb::WriteAll(fd, bytes.data() + at, n)) {
        return false;
      }
      ::sync_file_range(fd, static_cast<off_t>(at), static_cast<off_t>(n), SYNC_FILE_RANGE_WRITE);
    }
    return true;
  };
  if (!tb::WriteFileAtomically(path, pieces, std::string(), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    std::exit(2);
  }
  return std::min(whole, Seconds(t0));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s CATALOG.tbn TEMPLATES_DIR WORK_DIR [REPORT_FILES]\n", argv[0]);
    return 2;
  }
  ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QGuiApplication app(argc, argv);
  const std::string work = argv[3];
  const size_t reportFiles = argc > 4 ? std::strtoul(argv[4], nullptr, 10) : 10000;
  tb::TCatalog catalog;
  if (!catalog.Open(argv[1])) {
    std::fprintf(stderr, "cannot open %s\n", argv[1]);
    return 2;
  }
  const std::vector<tb::TcatItem*> files = CatalogFiles(catalog);
  std::printf("catalog: %zu files\n", files.size());
  bool ok = true;

  // Listings of the default columns, rendered while written, against writing the same bytes.
  const TListingTable table = FileListingTable(files, DefaultListingColumns());
  struct TListingCase {
    const char* Name;
    int Format;
    std::string (*Render)(const TListingTable&);
    const char* File;
  } listings[] = {{"text listing", kListingText, ListingText, "/listing.txt"},
                  {"HTML listing", kListingHtml, ListingHtml, "/listing.htm"}};
  for (const auto& l : listings) {
    const std::string bytes = l.Render(table);
    double best = 1e9, floor = 1e9;
    for (int run = 0; run < 3; ++run) {
      const auto t0 = Clock::now();
      std::string error;
      if (!WriteListing(work + l.File, l.Format, table, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
      }
      best = std::min(best, Seconds(t0));
      floor = std::min(floor, WriteBytes(work + l.File + ".floor", bytes));
    }
    std::string written, error;
    if (!tb::ReadWholeFile(work + l.File, written, &error) || written != bytes) {
      std::fprintf(stderr, "%s: the listing written differs from the one rendered\n", l.Name);
      return 2;
    }
    const double ratio = best / floor;
    std::printf("%s: %.3f s, writing the same bytes %.3f s, ratio %.2f (target <= 3) %s\n", l.Name,
                best, floor, ratio, ratio <= 3 ? "ok" : "MISSED");
    ok = ok && ratio <= 3;
  }

  // The track list of the first files.
  const std::vector<tb::TcatItem*> range(files.begin(),
                                         files.begin() + std::min(files.size(), reportFiles));
  TPrintReport report;
  std::string error;
  if (!report.Load(std::string(argv[2]) + "/track list.tbr", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  TReportOptions options;
  options.GroupMode = kGroupFolders;
  double pdfBest = 1e9, firstBest = 1e9;
  int pages = 0;
  for (int run = 0; run < 3; ++run) {
    auto t0 = Clock::now();
    {
      TReportDocument doc(report.Run(catalog, range, options));
      doc.Build();
      pages = doc.PageCount();
      if (!WriteReportPdf(doc, work + "/tracklist.pdf", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 2;
      }
    }
    pdfBest = std::min(pdfBest, Seconds(t0));
    // What the preview does first: build the report, lay out one page and paint it.
    t0 = Clock::now();
    {
      TReportDocument doc(report.Run(catalog, range, options));
      doc.Build(true);
      QImage page(827, 1169, QImage::Format_RGB32);
      page.fill(Qt::white);
      QPainter p(&page);
      doc.PaintPage(p, 0, 100);
    }
    firstBest = std::min(firstBest, Seconds(t0));
  }
  std::printf("track list of %zu files to PDF: %d pages, %.3f s (target <= 3 s) %s\n", range.size(),
              pages, pdfBest, pdfBest <= 3 ? "ok" : "MISSED");
  std::printf("track list preview, first page: %.3f s (target <= 1 s) %s\n", firstBest,
              firstBest <= 1 ? "ok" : "MISSED");
  ok = ok && pdfBest <= 3 && firstBest <= 1;
  return ok ? 0 : 1;
}

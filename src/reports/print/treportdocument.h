#pragma once
// A report laid out on pages: the body through QTextDocument's pagination, the page header
// and footer laid out again for every page with its number. Painted into a PDF, a printer or
// the preview; written as RTF. QtGui, no widgets; usable on a worker thread.

#include <atomic>
#include <memory>
#include <string>

#include <QPageLayout>
#include <QSizeF>

#include "reports/tprintreport.h"

class QPainter;
class QPagedPaintDevice;
class QTextDocument;
class QThread;

namespace tb::reports {

class TReportDocument {
 public:
  // Layout resolution (dots per inch) of every document, whatever the target.
  static constexpr int kDpi = 300;

  explicit TReportDocument(TReportPages pages);
  ~TReportDocument();
  TReportDocument(const TReportDocument&) = delete;
  TReportDocument& operator=(const TReportDocument&) = delete;

  // The page as the layout says, or as the user's page setup replaced it.
  QPageLayout PageLayout() const;
  void SetPageLayout(const QPageLayout& layout);

  // Parses the HTML and lays out the body (the slow part). Only the first page when
  // firstPageOnly, for an early look at a long report.
  void Build(bool firstPageOnly = false);
  int PageCount() const { return m_pageCount; }

  // Paints page index (0-based) with the painter's device at `dpi`; the painter's origin is
  // the paper's top left corner.
  void PaintPage(QPainter& painter, int index, double dpi) const;
  // Sets the device's page size, then paints every page. False when painting failed.
  bool PaintAll(QPagedPaintDevice& device, QPainter& painter, const std::atomic<bool>* stop) const;

  const TReportPages& Pages() const { return m_pages; }
  QTextDocument* Body() const { return m_body.get(); }
  // Header and footer documents for a page (numbers filled in).
  std::unique_ptr<QTextDocument> HeaderFor(int index) const;
  std::unique_ptr<QTextDocument> FooterFor(int index) const;
  // Hands the documents to another thread (call on the thread that owns them).
  void MoveToThread(QThread* thread);

 private:
  std::unique_ptr<QTextDocument> MakeDoc(const std::string& html, int index) const;
  QSizeF BodySize() const;
  double PxPerMm() const { return kDpi / 25.4; }

  TReportPages m_pages;
  QPageLayout m_layout;
  std::unique_ptr<QTextDocument> m_body;
  double m_headerHeight = 0;
  double m_footerHeight = 0;
  int m_pageCount = 0;
};

// The page layout a layout file asks for.
QPageLayout PageLayoutOf(const TPageSetup& page);

// The report as PDF, written beside path and renamed into place.
bool WriteReportPdf(const TReportDocument& doc, const std::string& path, std::string* error,
                    const std::atomic<bool>* stop = nullptr);
// The report as RTF (paragraphs, fonts, colours, tables, page header and footer).
std::string ReportRtf(const TReportDocument& doc);
bool WriteReportRtf(const TReportDocument& doc, const std::string& path, std::string* error);

}  // namespace tb::reports

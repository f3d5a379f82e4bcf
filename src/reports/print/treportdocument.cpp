/*
 * Lays out a report's HTML as a paged text document and paints its pages on a painter or into a
 * PDF. Build measures header and footer, gives the body what height is left and sets the page
 * count that PaintPage and PaintAll rely on, so it has to run before either paints anything. The
 * body is laid out once and kept, while headers and footers are made afresh for each page because
 * their numbers differ. Layout happens in pixels at kDpi, and painting scales them to the device.
 */
#include "reports/print/treportdocument.h"

#include <cmath>

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

namespace tb::reports {
namespace {

// A paint device that only tells the layout its resolution.
QImage& LayoutDevice() {
  // One image per thread, built on first use. It is static because the layout keeps only a pointer
  // to it. Image resolution is set in dots per metre, hence the division by 0.0254: 96 dpi would
  // give 3780.
  thread_local QImage image = [] {
    QImage i(1, 1, QImage::Format_RGB32);
    const int dpm = static_cast<int>(std::lround(TReportDocument::kDpi / 0.0254));
    i.setDotsPerMeterX(dpm);
    i.setDotsPerMeterY(dpm);
    return i;
  }();
  return image;
}

QString FillNumbers(const std::string& html, int page, int pages) {
  QString s = QString::fromStdString(html);
  s.replace(QString::fromLatin1(kPageToken.data(), static_cast<qsizetype>(kPageToken.size())),
            QString::number(page));
  s.replace(QString::fromLatin1(kPagesToken.data(), static_cast<qsizetype>(kPagesToken.size())),
            QString::number(pages));
  return s;
}

// A block's user state picks its tab set, counted from 1: state 1 takes sets[0]. Blocks with a
// state outside 1 to the number of sets keep the tabs they have. A stop at 25.4 mm becomes 96
// pixels.
void ApplyTabs(QTextDocument& doc, const std::vector<std::vector<TTabStop>>& sets) {
  if (sets.empty()) {
    return;
  }
  // Tab positions are device-independent pixels (1/96 inch), scaled by the layout.
  const double pxPerMm = 96 / 25.4;
  QList<QList<QTextOption::Tab>> tabs;
  for (const auto& set : sets) {
    QList<QTextOption::Tab> list;
    for (const TTabStop& t : set) {
      const auto type = t.Kind == 'r'   ? QTextOption::RightTab
                        : t.Kind == 'c' ? QTextOption::CenterTab
                                        : QTextOption::LeftTab;
      list.append(QTextOption::Tab(t.PositionMm * pxPerMm, type));
    }
    tabs.append(list);
  }
  QTextCursor cursor(&doc);
  cursor.beginEditBlock();
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    const int state = b.userState();
    if (state >= 1 && state <= tabs.size()) {
      cursor.setPosition(b.position());
      QTextBlockFormat f = b.blockFormat();
      f.setTabPositions(tabs[state - 1]);
      cursor.setBlockFormat(f);
    }
  }
  cursor.endEditBlock();
}

}  // namespace

// ExactMatch keeps a custom size from snapping to a similar standard one. Portrait means width and
// height are used as given, even for paper wider than it is tall.
QPageLayout PageLayoutOf(const TPageSetup& p) {
  const QPageSize size(QSizeF(p.WidthMm, p.HeightMm), QPageSize::Millimeter, QString(),
                       QPageSize::ExactMatch);
  return QPageLayout(size, QPageLayout::Portrait,
                     QMarginsF(p.MarginLeftMm, p.MarginTopMm, p.MarginRightMm, p.MarginBottomMm),
                     QPageLayout::Millimeter);
}

TReportDocument::TReportDocument(TReportPages pages)
    : m_pages(std::move(pages)), m_layout(PageLayoutOf(m_pages.Page)) {}

TReportDocument::~TReportDocument() = default;

QPageLayout TReportDocument::PageLayout() const {
  return m_layout;
}

// PageLayoutOf already yields millimetres; a layout from elsewhere may not. A body built earlier
// keeps its old width and page height until Build runs again.
void TReportDocument::SetPageLayout(const QPageLayout& layout) {
  m_layout = layout;
  m_layout.setUnits(QPageLayout::Millimeter);
}

std::unique_ptr<QTextDocument> TReportDocument::MakeDoc(const std::string& html, int index) const {
  auto doc = std::make_unique<QTextDocument>();
  doc->setDocumentMargin(0);
  doc->setUndoRedoEnabled(false);
  // A negative index, used for the body, leaves page tokens unreplaced. Otherwise index counts
  // from 0 and the printed number from 1, and m_pageCount must already hold the total to print.
  if (index < 0) {
    doc->setHtml(QString::fromStdString(html));
  } else {
    doc->setHtml(FillNumbers(html, index + 1, m_pageCount));
  }
  // Tabs before the layout exists: a format change of a laid-out document lays it out again.
  ApplyTabs(*doc, m_pages.TabSets);
  doc->documentLayout()->setPaintDevice(&LayoutDevice());
  doc->setTextWidth(m_layout.paintRect(QPageLayout::Millimeter).width() * PxPerMm());
  return doc;
}

std::unique_ptr<QTextDocument> TReportDocument::HeaderFor(int index) const {
  return m_pages.HeaderHtml.empty() ? nullptr : MakeDoc(m_pages.HeaderHtml, index);
}

std::unique_ptr<QTextDocument> TReportDocument::FooterFor(int index) const {
  return m_pages.FooterHtml.empty() ? nullptr : MakeDoc(m_pages.FooterHtml, index);
}

QSizeF TReportDocument::BodySize() const {
  const QRectF r = m_layout.paintRect(QPageLayout::Millimeter);
  // The floor of 10 pixels keeps the page height positive when header and footer use up the area.
  // With 1000 pixels between the margins, a header of 60 and a footer of 40, the body gets 900.
  const double h = std::max(10.0, r.height() * PxPerMm() - m_headerHeight - m_footerHeight);
  return {r.width() * PxPerMm(), h};
}

void TReportDocument::Build(bool firstPageOnly) {
  // Header and footer heights with wide numbers in them.
  m_pageCount = 9999;
  m_headerHeight = 0;
  m_footerHeight = 0;
  constexpr double kGapMm = 3;
  if (auto h = HeaderFor(9998)) {
    m_headerHeight = h->size().height() + kGapMm * PxPerMm();
  }
  if (auto f = FooterFor(9998)) {
    m_footerHeight = f->size().height() + kGapMm * PxPerMm();
  }
  m_pageCount = 0;
  m_body = MakeDoc(m_pages.BodyHtml, -1);
  m_body->setPageSize(BodySize());
  if (firstPageOnly) {
    // Drawing with a clip lays out no further than the clip.
    QImage scratch(8, 8, QImage::Format_RGB32);
    QPainter p(&scratch);
    QAbstractTextDocumentLayout::PaintContext ctx;
    ctx.clip = QRectF(QPointF(0, 0), BodySize());
    m_body->documentLayout()->draw(&p, ctx);
    // The real total is not counted here, so the header and footer show 1 as the total and
    // PaintPage accepts only index 0.
    m_pageCount = 1;
    return;
  }
  m_pageCount = std::max(1, m_body->pageCount());
}

// Expects the painter's origin at the paper's corner, since the margins are added here. An index
// out of range, or a call before Build, paints nothing.
void TReportDocument::PaintPage(QPainter& painter, int index, double dpi) const {
  if (!m_body || index < 0 || index >= m_pageCount) {
    return;
  }
  painter.save();
  const double scale = dpi / kDpi;
  painter.scale(scale, scale);
  const QRectF paper = m_layout.fullRect(QPageLayout::Millimeter);
  const QRectF area = m_layout.paintRect(QPageLayout::Millimeter);
  const double k = PxPerMm();
  const QPointF origin(area.left() * k, area.top() * k);
  if (m_pages.Page.CutFrame) {
    painter.save();
    QPen pen(Qt::gray);
    pen.setWidthF(0.2 * k);
    pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.drawRect(
        QRectF(0.3 * k, 0.3 * k, (paper.width() - 0.6) * k, (paper.height() - 0.6) * k));
    painter.restore();
  }
  const QSizeF body = BodySize();
  if (auto h = HeaderFor(index)) {
    painter.save();
    painter.translate(origin);
    h->drawContents(&painter);
    painter.restore();
  }
  painter.save();
  painter.translate(origin.x(), origin.y() + m_headerHeight);
  // The clip is set before the shift because it is in page coordinates, while ctx.clip is in
  // document coordinates. With a body height of 900, index 2 moves the document up by 1800 and
  // draws its stretch from 1800 to 2700.
  painter.setClipRect(QRectF(QPointF(0, 0), body));
  painter.translate(0, -index * body.height());
  QAbstractTextDocumentLayout::PaintContext ctx;
  ctx.clip = QRectF(0, index * body.height(), body.width(), body.height());
  m_body->documentLayout()->draw(&painter, ctx);
  painter.restore();
  if (auto f = FooterFor(index)) {
    painter.save();
    // The footer sits on the bottom margin, so the gap included in m_footerHeight falls between
    // body and footer.
    painter.translate(origin.x(), area.bottom() * k - f->size().height());
    f->drawContents(&painter);
    painter.restore();
  }
  painter.restore();
}

bool TReportDocument::PaintAll(QPagedPaintDevice& device, QPainter& painter,
                               const std::atomic<bool>* stop) const {
  const double dpi = device.logicalDpiX();
  for (int i = 0; i < m_pageCount; ++i) {
    // The stop flag is looked at between pages, so a page already begun is finished first.
    if (stop != nullptr && stop->load()) {
      return false;
    }
    // An active painter already has its first page open; asking for one at index 0 would leave a
    // blank sheet in front.
    if (i > 0 && !device.newPage()) {
      return false;
    }
    PaintPage(painter, i, dpi);
  }
  return true;
}

// Only the body is kept between calls and needs moving. Qt requires this call to come from the
// thread the body currently belongs to.
void TReportDocument::MoveToThread(QThread* thread) {
  if (m_body) {
    m_body->moveToThread(thread);
  }
}

bool WriteReportPdf(const TReportDocument& doc, const std::string& path, std::string* error,
                    const std::atomic<bool>* stop) {
  // QSaveFile writes to a temporary file and replaces the target on commit, so a failed or stopped
  // export leaves an existing file at path as it was.
  QSaveFile file(QString::fromStdString(path));
  if (!file.open(QIODevice::WriteOnly)) {
    *error = path + ": " + file.errorString().toStdString();
    return false;
  }
  bool ok = true;
  {
    QPdfWriter pdf(&file);
    pdf.setResolution(600);
    pdf.setCreator(QStringLiteral("Tunebinder"));
    QPageLayout layout = doc.PageLayout();
    // PaintPage adds the margins itself; leaving them in the writer's layout would shift the
    // content by them twice.
    layout.setMargins(QMarginsF(0, 0, 0, 0));
    layout.setMinimumMargins(QMarginsF(0, 0, 0, 0));
    pdf.setPageLayout(layout);
    QPainter painter;
    if (!painter.begin(&pdf)) {
      *error = path + ": the PDF cannot be started";
      return false;
    }
    ok = doc.PaintAll(pdf, painter, stop);
    // Ending the painter completes the PDF, and the block then destroys the writer, so everything
    // is in the file before commit.
    painter.end();
  }
  if (!ok) {
    file.cancelWriting();
    *error = stop != nullptr && stop->load() ? "stopped" : path + ": the pages cannot be written";
    return false;
  }
  if (!file.commit()) {
    *error = path + ": " + file.errorString().toStdString();
    return false;
  }
  return true;
}

}  // namespace tb::reports

// RTF of a laid-out report: walks the body's frames, tables, blocks and fragments and writes
// paragraphs with their alignment, spacing and page breaks, runs with their font, size,
// weight, slant, underline and colour, tables as RTF rows, and the page header and footer
// with page number fields. Images are left out.
#include <cmath>
#include <map>

#include <QSaveFile>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextTable>

#include "reports/print/treportdocument.h"
#include "reports/tfilelisting.h"

namespace tb::reports {
namespace {

// Fonts and colours are numbered while text is written: Run() and Table() register them on first
// use. Fonts() and Colours() are therefore complete only after the last Frame() call, although
// their tables stand before the text in the file.
class TRtfBuilder {
 public:
  explicit TRtfBuilder(double pxPerTwip) : m_pxPerTwip(pxPerTwip) {}

  // Goes through the frame in document order. Plain child frames are flattened by recursion, so
  // their own borders and margins are not written.
  std::string Frame(QTextFrame* frame, bool inTable) {
    std::string out;
    for (auto it = frame->begin(); !it.atEnd(); ++it) {
      if (QTextFrame* child = it.currentFrame()) {
        if (auto* table = qobject_cast<QTextTable*>(child)) {
          out += Table(table);
        } else {
          out += Frame(child, inTable);
        }
      } else if (it.currentBlock().isValid()) {
        out += Block(it.currentBlock(), inTable, false);
      }
    }
    return out;
  }

  // The map is sorted by family name, not by number. The order does not matter, because each entry
  // carries its own \f number.
  std::string Fonts() const {
    std::string out = "{\\fonttbl";
    for (const auto& [name, n] : m_fonts) {
      out += "{\\f" + std::to_string(n) + "\\fnil " + RtfEscape(name.toStdString()) + ";}";
    }
    return out + "}";
  }
  // A colour's number is its place in this table. The lone semicolon is entry 0, the automatic
  // colour, so the first collected colour is 1.
  std::string Colours() const {
    std::string out = "{\\colortbl;";
    for (const QColor& c : m_colours) {
      out += "\\red" + std::to_string(c.red()) + "\\green" + std::to_string(c.green()) + "\\blue" +
             std::to_string(c.blue()) + ";";
    }
    return out + "}";
  }
  int FontNumber(const QString& family) {
    auto it = m_fonts.find(family);
    if (it != m_fonts.end()) {
      return it->second;
    }
    // The size before the insertion is the new number: 0 for the first family, then 1, and so on.
    const int n = static_cast<int>(m_fonts.size());
    m_fonts.emplace(family, n);
    return n;
  }
  int ColourNumber(const QColor& c) {
    for (size_t i = 0; i < m_colours.size(); ++i) {
      if (m_colours[i] == c) {
        return static_cast<int>(i) + 1;
      }
    }
    m_colours.push_back(c);
    return static_cast<int>(m_colours.size());
  }

 private:
  // Margins, tab stops and fixed widths are device-independent pixels (1/96 inch).
  static int Twips(double px) { return static_cast<int>(std::lround(px * 15)); }
  // The text width is in layout pixels.
  int LayoutTwips(double px) const { return static_cast<int>(std::lround(px / m_pxPerTwip)); }

  // The braces keep the font, size and colour to this run, so nothing carries over into the next
  // one.
  std::string Run(const QString& text, const QTextCharFormat& f) {
    std::string out = "{";
    const QFont font = f.font();
    out += "\\f" + std::to_string(FontNumber(font.family()));
    double pt = font.pointSizeF();
    // pointSizeF() is -1 for a font sized in pixels; such text is written at 10 points.
    if (pt <= 0) {
      pt = 10;
    }
    // \fs counts half points: 10.5 pt becomes \fs21.
    out += "\\fs" + std::to_string(static_cast<int>(std::lround(pt * 2)));
    if (font.bold()) {
      out += "\\b";
    }
    if (font.italic()) {
      out += "\\i";
    }
    if (font.underline()) {
      out += "\\ul";
    }
    if (f.hasProperty(QTextFormat::ForegroundBrush)) {
      const QColor c = f.foreground().color();
      // Black text gets no \cf and so keeps the automatic colour.
      if (c.isValid() && c != Qt::black) {
        out += "\\cf" + std::to_string(ColourNumber(c));
      }
    }
    // This space ends the last control word. Without it, text starting with a digit would be read
    // as part of that word's number.
    out += ' ';
    // Escaping comes first, since the fields put in below contain braces and backslashes that must
    // stay RTF. The tokens are escaped too, to match the text as it now stands.
    std::string body = RtfEscape(text.toStdString());
    // U+2028 (a line break inside a block) and the page number places.
    auto replaceAll = [&body](const std::string& from, const std::string& to) {
      for (size_t at = body.find(from); at != std::string::npos;
           at = body.find(from, at + to.size())) {
        body.replace(at, from.size(), to);
      }
    };
    replaceAll("\\u8232?", "\\line ");
    replaceAll(RtfEscape(kPageToken), "{\\field{\\*\\fldinst PAGE}{\\fldrslt 1}}");
    replaceAll(RtfEscape(kPagesToken), "{\\field{\\*\\fldinst NUMPAGES}{\\fldrslt 1}}");
    out += body;
    return out + "}";
  }

  // \pard clears the settings of the previous paragraph, so only departures from the defaults are
  // written. The last paragraph of a cell gets no \par because Table() closes it with \cell; a
  // \par there would add an empty line.
  std::string Block(const QTextBlock& b, bool inTable, bool lastInCell) {
    const QTextBlockFormat bf = b.blockFormat();
    std::string out = inTable ? "\\pard\\intbl" : "\\pard";
    const Qt::Alignment a = bf.alignment();
    if (a & Qt::AlignRight) {
      out += "\\qr";
    } else if (a & Qt::AlignHCenter) {
      out += "\\qc";
    } else if (a & Qt::AlignJustify) {
      out += "\\qj";
    }
    if (bf.pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) {
      out += "\\pagebb";
    }
    // 12 pixels give \sb180.
    if (bf.topMargin() > 0) {
      out += "\\sb" + std::to_string(Twips(bf.topMargin()));
    }
    if (bf.bottomMargin() > 0) {
      out += "\\sa" + std::to_string(Twips(bf.bottomMargin()));
    }
    if (bf.leftMargin() > 0) {
      out += "\\li" + std::to_string(Twips(bf.leftMargin()));
    }
    // The tab kind must stand before the \tx it applies to. Kinds other than right and centre
    // become left tabs.
    for (const QTextOption::Tab& t : bf.tabPositions()) {
      out += t.type == QTextOption::RightTab    ? "\\tqr"
             : t.type == QTextOption::CenterTab ? "\\tqc"
                                                : "";
      out += "\\tx" + std::to_string(Twips(t.position));
    }
    out += ' ';
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      const QTextFragment frag = it.fragment();
      if (frag.isValid() && !frag.charFormat().isImageFormat()) {
        out += Run(frag.text(), frag.charFormat());
      }
    }
    out += lastInCell ? "" : "\\par\r\n";
    return out;
  }

  // Each row is a full definition, with one \cellx per column, followed by its contents, with one
  // \cell per column. The two counts must agree, also where cells are merged.
  std::string Table(QTextTable* t) {
    const int rows = t->rows(), cols = t->columns();
    // Column edges from the laid-out cells of the first row.
    std::string def = "\\trowd\\trgaph60";
    const QTextTableFormat tf = t->format();
    const bool borders = tf.border() > 0 && tf.borderStyle() != QTextFrameFormat::BorderStyle_None;
    std::vector<int> edges;
    const auto constraints = tf.columnWidthConstraints();
    // textWidth() is negative when no width is set; 2000 layout pixels (9600 twips) are used then.
    const double width = t->document()->textWidth() > 0 ? t->document()->textWidth() : 2000;
    int x = 0;
    for (int c = 0; c < cols; ++c) {
      // An equal share is the default for a column with no constraint or a variable one. With
      // width 2000 and four columns, 500 / 0.20833 gives 2400 twips; a fixed width of 100 would
      // give 1500.
      int w = LayoutTwips(width / std::max(1, cols));
      if (c < constraints.size()) {
        const QTextLength& l = constraints[c];
        if (l.type() == QTextLength::FixedLength) {
          w = Twips(l.rawValue());
        } else if (l.type() == QTextLength::PercentageLength) {
          w = LayoutTwips(width * l.rawValue() / 100.0);
        }
      }
      // \cellx takes the right edge, not the width, so widths are summed: 2400 and 1500 give edges
      // 2400 and 3900.
      x += w;
      edges.push_back(x);
    }
    std::string out;
    for (int r = 0; r < rows; ++r) {
      out += def;
      for (int c = 0; c < cols; ++c) {
        if (borders) {
          out +=
              "\\clbrdrt\\brdrs\\brdrw10\\clbrdrl\\brdrs\\brdrw10\\clbrdrb\\brdrs\\brdrw10"
              "\\clbrdrr\\brdrs\\brdrw10";
        }
        const QTextTableCell cell = t->cellAt(r, c);
        if (cell.isValid()) {
          const QColor bg = cell.format().background().color();
          // An unset background still yields a valid black colour, so the property is tested too;
          // otherwise plain cells would be filled black.
          if (cell.format().hasProperty(QTextFormat::BackgroundBrush) && bg.isValid()) {
            out += "\\clcbpat" + std::to_string(ColourNumber(bg));
          }
        }
        out += "\\cellx" + std::to_string(edges[static_cast<size_t>(c)]);
      }
      out += "\r\n";
      for (int c = 0; c < cols; ++c) {
        const QTextTableCell cell = t->cellAt(r, c);
        // cellAt() returns a merged cell for each place it covers. Its text is written at its top
        // left place only; the other places get an empty cell.
        if (cell.isValid() && cell.row() == r && cell.column() == c) {
          // Collected first so that the last block is known. Frames and tables nested in the cell
          // give no block here and are passed over.
          std::vector<QTextBlock> blocks;
          for (auto it = cell.begin(); !it.atEnd(); ++it) {
            if (it.currentBlock().isValid()) {
              blocks.push_back(it.currentBlock());
            }
          }
          for (size_t i = 0; i < blocks.size(); ++i) {
            out += Block(blocks[i], true, i + 1 == blocks.size());
          }
          if (blocks.empty()) {
            out += "\\pard\\intbl ";
          }
        } else {
          out += "\\pard\\intbl ";
        }
        out += "\\cell\r\n";
      }
      out += "\\row\r\n";
    }
    return out;
  }

  // Layout pixels in one twip: 300 / 1440, about 0.208.
  double m_pxPerTwip;
  std::map<QString, int> m_fonts;
  std::vector<QColor> m_colours;
};

}  // namespace

std::string ReportRtf(const TReportDocument& doc) {
  const double pxPerTwip = TReportDocument::kDpi / 1440.0;
  TRtfBuilder b(pxPerTwip);
  // Registered before any text, so Arial gets number 0, the default font named by \deff0 below.
  b.FontNumber(QStringLiteral("Arial"));
  std::string header, footer, body;
  // -1 is no page's index. Run() turns page tokens still in the text into fields, so one header
  // serves all pages.
  if (auto h = doc.HeaderFor(-1)) {
    header = "{\\header " + b.Frame(h->rootFrame(), false) + "}\r\n";
  }
  if (auto f = doc.FooterFor(-1)) {
    footer = "{\\footer " + b.Frame(f->rootFrame(), false) + "}\r\n";
  }
  if (doc.Body() != nullptr) {
    body = b.Frame(doc.Body()->rootFrame(), false);
  }
  const QPageLayout layout = doc.PageLayout();
  const QRectF paper = layout.fullRect(QPageLayout::Millimeter);
  const QMarginsF m = layout.margins(QPageLayout::Millimeter);
  // Millimetres to twips: 210 mm gives 11906.
  auto tw = [](double mm) {
    return std::to_string(static_cast<int>(std::lround(mm * 1440 / 25.4)));
  };
  std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\uc1";
  out += b.Fonts() + b.Colours() + "\r\n";
  out += "\\paperw" + tw(paper.width()) + "\\paperh" + tw(paper.height());
  if (paper.width() > paper.height()) {
    out += "\\landscape";
  }
  // Header and footer start halfway into their margins: a 20 mm top margin gives \margt1134 and
  // \headery567.
  out += "\\margl" + tw(m.left()) + "\\margr" + tw(m.right()) + "\\margt" + tw(m.top()) +
         "\\margb" + tw(m.bottom()) + "\\headery" + tw(m.top() / 2) + "\\footery" +
         tw(m.bottom() / 2) + "\r\n";
  out += header + footer + body + "}";
  return out;
}

bool WriteReportRtf(const TReportDocument& doc, const std::string& path, std::string* error) {
  return WriteListingFile(path, ReportRtf(doc), error);
}

}  // namespace tb::reports

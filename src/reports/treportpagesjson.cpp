/*
 * Turns laid-out report pages into compact JSON and back. Both functions must use the same key
 * names, so a key changed in one has to change in the other. Writing reports no failure; reading
 * checks the input and fills the caller's struct only once everything has been accepted.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "reports/tprintreport.h"

using namespace Qt::Literals::StringLiterals;

namespace tb::reports {
namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

}  // namespace

std::string ReportPagesToJson(const TReportPages& p) {
  QJsonObject page{{u"width"_s, p.Page.WidthMm},       {u"height"_s, p.Page.HeightMm},
                   {u"left"_s, p.Page.MarginLeftMm},   {u"top"_s, p.Page.MarginTopMm},
                   {u"right"_s, p.Page.MarginRightMm}, {u"bottom"_s, p.Page.MarginBottomMm},
                   {u"frame"_s, p.Page.CutFrame}};
  QJsonArray sets;
  for (const auto& set : p.TabSets) {
    QJsonArray stops;
    for (const TTabStop& t : set) {
      // The kind is written as a one-letter string; the reader accepts "r" and "c" and takes
      // anything else as "l".
      stops.append(
          QJsonObject{{u"mm"_s, t.PositionMm}, {u"kind"_s, QString(QChar::fromLatin1(t.Kind))}});
    }
    sets.append(stops);
  }
  QJsonObject o{{u"page"_s, page},
                {u"header"_s, Q(p.HeaderHtml)},
                {u"footer"_s, Q(p.FooterHtml)},
                {u"body"_s, Q(p.BodyHtml)},
                {u"tabs"_s, sets}};
  return QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString();
}

bool ReportPagesFromJson(std::string_view json, TReportPages* p) {
  QJsonParseError err{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(json.data(), static_cast<qsizetype>(json.size())), &err);
  if (err.error != QJsonParseError::NoError || !doc.isObject()) {
    return false;
  }
  const QJsonObject o = doc.object();
  const QJsonObject page = o.value(u"page"_s).toObject();
  // Only a non-empty page object and a body string are required, and the body may be empty. A
  // missing header, footer or tab list simply comes out empty.
  if (!o.value(u"body"_s).isString() || page.isEmpty()) {
    return false;
  }
  TReportPages out;
  // The default applies when a key is missing or not a number, so a page object with nothing but a
  // width of 100 gives 100 x 297 mm.
  out.Page.WidthMm = page.value(u"width"_s).toDouble(210);
  out.Page.HeightMm = page.value(u"height"_s).toDouble(297);
  out.Page.MarginLeftMm = page.value(u"left"_s).toDouble(15);
  out.Page.MarginTopMm = page.value(u"top"_s).toDouble(12);
  out.Page.MarginRightMm = page.value(u"right"_s).toDouble(15);
  out.Page.MarginBottomMm = page.value(u"bottom"_s).toDouble(12);
  out.Page.CutFrame = page.value(u"frame"_s).toBool();
  // Both limits are allowed: 20 and 2000 pass, 19.9 and 2000.5 are refused.
  if (out.Page.WidthMm < 20 || out.Page.HeightMm < 20 || out.Page.WidthMm > 2000 ||
      out.Page.HeightMm > 2000) {
    return false;
  }
  out.HeaderHtml = o.value(u"header"_s).toString().toStdString();
  out.FooterHtml = o.value(u"footer"_s).toString().toStdString();
  out.BodyHtml = o.value(u"body"_s).toString().toStdString();
  for (const QJsonValue& set : o.value(u"tabs"_s).toArray()) {
    std::vector<TTabStop> stops;
    for (const QJsonValue& t : set.toArray()) {
      const QString kind = t.toObject().value(u"kind"_s).toString();
      stops.push_back({t.toObject().value(u"mm"_s).toDouble(),
                       kind == u"r"_s ? 'r' : (kind == u"c"_s ? 'c' : 'l')});
    }
    out.TabSets.push_back(std::move(stops));
  }
  *p = std::move(out);
  return true;
}

}  // namespace tb::reports

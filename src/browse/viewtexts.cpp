#include "browse/viewtexts.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <thread>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include "platform/text.h"
#include "platform/texts.h"

namespace tb {

namespace {
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * 1024 * 1024;

QString Decimals2(double v) {
  return QLocale().toString(v, 'f', 2);
}

}  // namespace

std::vector<std::string> CollationKeys(const std::vector<std::string_view>& texts,
                                       bool ignoreCase) {
  std::vector<std::string> keys(texts.size());
  auto run = [&](size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
      keys[i] = text::CollationKey(texts[i], ignoreCase);
    }
  };
  constexpr size_t kPerThread = 8192;
  size_t threads = std::min<size_t>(
      {4, std::max(1u, std::thread::hardware_concurrency()), texts.size() / kPerThread});
  if (threads < 2) {
    run(0, texts.size());
    return keys;
  }
  std::vector<std::thread> workers;
  size_t chunk = (texts.size() + threads - 1) / threads;
  for (size_t t = 1; t < threads; ++t) {
    workers.emplace_back(run, t * chunk, std::min(texts.size(), (t + 1) * chunk));
  }
  run(0, std::min(texts.size(), chunk));
  for (std::thread& w : workers) {
    w.join();
  }
  return keys;
}

QString UiString(int number) {
  return QString::fromStdString(StringText(number));
}
QString UiDialog(int number) {
  return QString::fromStdString(DialogText(number));
}
QString UiMessage(int number) {
  return QString::fromStdString(MessageText(number));
}

QString FillPattern(const QString& pattern, std::initializer_list<QString> args) {
  QString out;
  out.reserve(pattern.size() + 32);
  auto next = args.begin();
  for (qsizetype i = 0; i < pattern.size(); ++i) {
    QChar c = pattern[i];
    if (c != QLatin1Char('%') || i + 1 >= pattern.size()) {
      out += c;
      continue;
    }
    if (pattern[i + 1] == QLatin1Char('%')) {
      out += c;
      ++i;
      continue;
    }
    // %[-][width][.prec](d|s|f|u|x)
    qsizetype j = i + 1;
    while (j < pattern.size() && (pattern[j].isDigit() || pattern[j] == QLatin1Char('.') ||
                                  pattern[j] == QLatin1Char('-'))) {
      ++j;
    }
    if (j < pattern.size() && QStringLiteral("dsfux").contains(pattern[j].toLower())) {
      if (next != args.end()) {
        out += *next++;
      }
      i = j;
      continue;
    }
    out += c;
  }
  return out;
}

std::string_view NameWithoutExtension(std::string_view fileName) {
  size_t dot = fileName.rfind('.');
  return dot == std::string_view::npos ? fileName : fileName.substr(0, dot);
}

TSizeTexts SizeTextsNow() {
  TSizeTexts t;
  t.Kb = StringText(55);
  t.Mb = StringText(56);
  t.Gb = StringText(57);
  t.Point = QString(QLocale().decimalPoint()).toStdString();
  // "%2f MB" -> "", " MB".
  auto split = [](const std::string& pattern, std::string& before, std::string& after) {
    const QString filled = FillPattern(QString::fromStdString(pattern), {QStringLiteral("\x01")});
    const qsizetype at = filled.indexOf(QLatin1Char('\x01'));
    before = filled.left(at < 0 ? filled.size() : at).toStdString();
    after = at < 0 ? std::string() : filled.mid(at + 1).toStdString();
  };
  split(t.Kb, t.KbBefore, t.KbAfter);
  split(t.Mb, t.MbBefore, t.MbAfter);
  split(t.Gb, t.GbBefore, t.GbAfter);
  return t;
}

void AppendSizeText(uint64_t b, const TSizeTexts& t, std::string& out) {
  char buf[40];
  if (b <= kMiB) {
    const uint64_t kb = b == 0 ? 0 : (b <= kKiB ? 1 : b / kKiB);
    out += t.KbBefore;
    out.append(buf, std::to_chars(buf, buf + sizeof buf, kb).ptr);
    out += t.KbAfter;
    return;
  }
  const bool mb = b <= kGiB;
  const unsigned shift = mb ? 20 : 30;
  out += mb ? t.MbBefore : t.GbBefore;
  if (b < (uint64_t{1000} << shift)) {
    // The same digits as printf's "%.2f" of b / 2^shift: hundredths, a half to the even one.
    const uint64_t x = b * 100;
    const uint64_t rest = x & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    uint64_t h = x >> shift;
    if (rest > half || (rest == half && (h & 1) != 0)) {
      ++h;
    }
    out.append(buf, std::to_chars(buf, buf + sizeof buf, h / 100).ptr);
    out += t.Point;
    out += static_cast<char>('0' + h / 10 % 10);
    out += static_cast<char>('0' + h % 10);
  } else {
    const double v = static_cast<double>(b) / (mb ? kMiB : kGiB);
    out += Decimals2(v).toStdString();  // with the locale's group separator
  }
  out += mb ? t.MbAfter : t.GbAfter;
}

std::string SizeString(uint64_t b) {
  std::string out;
  AppendSizeText(b, SizeTextsNow(), out);
  return out;
}

void AppendTimeText(uint64_t s, std::string& out) {
  char buf[32];
  char* end = std::to_chars(buf, buf + 24, s / 60).ptr;
  *end++ = ':';
  *end++ = static_cast<char>('0' + (s % 60) / 10);
  *end++ = static_cast<char>('0' + (s % 10));
  out.append(buf, end);
}

std::string TimeString(uint64_t s) {
  std::string out;
  AppendTimeText(s, out);
  return out;
}

std::string TotalsString(uint64_t s) {
  std::string out;
  if (s < 3600) {
    AppendTimeText(s, out);
    return out + StringText(59);
  }
  // Round to whole minutes, a half to the even neighbour.
  uint64_t minutes = s / 60;
  uint64_t rest = s % 60;
  if (rest > 30 || (rest == 30 && (minutes % 2) == 1)) {
    ++minutes;
  }
  char buf[32];
  out.append(buf, std::to_chars(buf, buf + sizeof buf, minutes / 60).ptr);
  out += ':';
  out += static_cast<char>('0' + (minutes % 60) / 10);
  out += static_cast<char>('0' + minutes % 10);
  out += ' ';
  return out + StringText(58);
}

QString SizeText(uint64_t b) {
  return Utf8(SizeString(b));
}

QString TimeText(uint32_t seconds) {
  return Utf8(TimeString(seconds));
}

QString TotalsText(uint32_t s) {
  return Utf8(TotalsString(s));
}

QString DateTimeText(double dayCount) {
  if (dayCount == 0 || !std::isfinite(dayCount) || std::fabs(dayCount) > 3.0e6) {
    return {};
  }
  // Day counts from 1899-12-30, local time of day as the fraction.
  static const QDate kEpoch(1899, 12, 30);
  double whole = std::floor(dayCount);
  qint64 msecs = std::llround((dayCount - whole) * 86400000.0);
  QDateTime dt(kEpoch.addDays(static_cast<qint64>(whole)), QTime(0, 0));
  dt = dt.addMSecs(msecs);
  QLocale loc;
  return loc.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         loc.toString(dt.time(), QLocale::ShortFormat);
}

QString SelectionText(uint64_t size, uint32_t seconds, uint32_t files, uint32_t folders) {
  return FillPattern(UiString(105), {SizeText(size), TotalsText(seconds), QString::number(files),
                                     QString::number(folders)});
}

QString CountsText(uint32_t folders, uint32_t files) {
  return FillPattern(UiString(106), {QString::number(folders), QString::number(files)});
}

}  // namespace tb

#include "browse/viewtexts.h"

#include <algorithm>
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

QString TwoDigits(uint32_t v) {
  return QString::number(v).rightJustified(2, QLatin1Char('0'));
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

QString SizeText(uint64_t b) {
  if (b == 0) {
    return FillPattern(UiString(55), {QStringLiteral("0")});
  }
  if (b <= kKiB) {
    return FillPattern(UiString(55), {QStringLiteral("1")});
  }
  if (b <= kMiB) {
    return FillPattern(UiString(55), {QString::number(b / kKiB)});
  }
  if (b <= kGiB) {
    return FillPattern(UiString(56), {Decimals2(static_cast<double>(b) / kMiB)});
  }
  return FillPattern(UiString(57), {Decimals2(static_cast<double>(b) / kGiB)});
}

QString TimeText(uint32_t seconds) {
  return QString::number(seconds / 60) + QLatin1Char(':') + TwoDigits(seconds % 60);
}

QString TotalsText(uint32_t s) {
  if (s < 3600) {
    return TimeText(s) + UiString(59);
  }
  // Round to whole minutes, a half to the even neighbour.
  uint64_t minutes = s / 60;
  uint32_t rest = s % 60;
  if (rest > 30 || (rest == 30 && (minutes % 2) == 1)) {
    ++minutes;
  }
  return QString::number(minutes / 60) + QLatin1Char(':') +
         TwoDigits(static_cast<uint32_t>(minutes % 60)) + QLatin1Char(' ') + UiString(58);
}

QString DateTimeText(double dayCount) {
  if (dayCount == 0) {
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

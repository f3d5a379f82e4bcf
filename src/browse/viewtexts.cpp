/*
 * Builds the display texts for sizes, times and dates, and the collation keys and ranks that give
 * texts a sort order. The Append functions write UTF-8 into a string the caller keeps, and the
 * QString functions wrap the UTF-8 ones. For many rows, SizeTextsNow reads the patterns once and
 * AppendSizeText reuses them; SizeString reads them again on each call. PackedCollationKeys
 * prepares the byte keys that KeyRanks turns into plain integers, so later comparisons need no
 * text.
 */
#include "browse/viewtexts.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <thread>

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include "platform/text.h"
#include "platform/texts.h"
#include "platform/workers.h"

namespace tb {

namespace {
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * 1024 * 1024;

QString Decimals2(double v) {
  return QLocale().toString(v, 'f', 2);
}

// Splits [0, count) among a few of the shared workers (none for short lists) and waits.
template <typename Work>
void OnThreads(size_t count, size_t perThread, Work work) {
  // At most four threads: PackedCollationKeys keeps exactly four slots indexed by t, so raise both
  // together. The count must come back as at least 1, even for an empty list, because the next
  // line divides by it.
  const size_t threads =
      workers::ThreadsFor(count, perThread, std::min<size_t>(4, workers::MaxThreads()));
  // Rounded up so that nothing is left over: 5 items on 4 threads give chunks of 2, that is [0,2),
  // [2,4), [4,5) and, after clamping to count, the empty [5,5).
  const size_t chunk = (count + threads - 1) / threads;
  workers::RunOnThreads(threads, [&](size_t t) {
    work(t, std::min(count, t * chunk), std::min(count, (t + 1) * chunk));
  });
}

// 8 key bytes from pos on as a big-endian number, zero-padded past the end (keys hold no
// zero bytes).
uint64_t KeyWord(std::string_view key, size_t pos) {
  uint64_t w = 0;
  if (pos + 8 <= key.size()) {
    // memcpy because key + pos need not be aligned. The swap puts the first byte on top, so
    // comparing the numbers orders like memcmp on the bytes.
    std::memcpy(&w, key.data() + pos, 8);
    return std::endian::native == std::endian::little ? __builtin_bswap64(w) : w;
  }
  // Near or past the end, missing bytes count as zero: "AB" at pos 0 gives 0x4142000000000000, and
  // a pos beyond the key gives 0.
  for (size_t i = 0; i < 8; ++i) {
    w <<= 8;
    if (pos + i < key.size()) {
      w |= static_cast<unsigned char>(key[pos + i]);
    }
  }
  return w;
}

}  // namespace

std::vector<std::string> CollationKeys(const std::vector<std::string_view>& texts,
                                       bool ignoreCase) {
  // Sized before the threads start: each writes only the elements of its own range, so no lock is
  // needed and nothing reallocates under them.
  std::vector<std::string> keys(texts.size());
  OnThreads(texts.size(), 8192, [&](size_t, size_t from, size_t to) {
    std::u16string scratch;
    for (size_t i = from; i < to; ++i) {
      text::AppendCollationKey(texts[i], ignoreCase, scratch, keys[i]);
    }
  });
  return keys;
}

TCollationKeys PackedCollationKeys(const std::vector<std::string_view>& texts, bool ignoreCase) {
  // Each thread packs its share; the shares are joined in order.
  std::vector<std::string> bytes(4);
  std::vector<std::vector<size_t>> ends(4);
  OnThreads(texts.size(), 8192, [&](size_t t, size_t from, size_t to) {
    std::u16string scratch;
    std::string& out = bytes[t];
    // 24 bytes per key is only a starting capacity; longer keys make the buffer grow.
    out.reserve((to - from) * 24);
    ends[t].reserve(to - from);
    for (size_t i = from; i < to; ++i) {
      text::AppendCollationKey(texts[i], ignoreCase, scratch, out);
      // The end is relative to this thread's own buffer, since the sizes of the earlier shares are
      // not known yet.
      ends[t].push_back(out.size());
    }
  });
  TCollationKeys keys;
  keys.Offsets.reserve(texts.size() + 1);
  // The leading 0 gives n + 1 offsets for n keys, so key i always has an end at i + 1 and an empty
  // list counts 0 keys.
  keys.Offsets.push_back(0);
  size_t total = 0;
  for (const std::string& b : bytes) {
    total += b.size();
  }
  keys.Bytes.reserve(total);
  for (size_t t = 0; t < bytes.size(); ++t) {
    // Taken before the share is appended: after a first share of 10 bytes, a relative end of 7 in
    // the second becomes offset 17.
    const size_t base = keys.Bytes.size();
    for (size_t e : ends[t]) {
      keys.Offsets.push_back(base + e);
    }
    keys.Bytes += bytes[t];
  }
  return keys;
}

std::vector<uint32_t> KeyRanks(const TCollationKeys& keys) {
  // Sorted 16 key bytes at a time: the entries are ordered by their next 16 bytes (and by
  // whether the key goes on past them), and each run still equal there is ordered by the 16
  // after, until every run is a run of equal keys.
  struct TPiece {
    uint64_t Hi, Lo;
    uint32_t Id;
    uint32_t More;  // bytes left from this depth, at most 17
  };
  const size_t n = keys.Count();
  std::vector<TPiece> pieces(n);
  for (size_t i = 0; i < n; ++i) {
    pieces[i].Id = static_cast<uint32_t>(i);
  }
  std::vector<char> sameAsPrevious(n, 0);
  struct TRange {
    size_t From, To, Depth;
  };
  // A stack of ranges still to be sorted, in place of recursion. The ranges never overlap, so the
  // order they are taken in does not affect the result.
  std::vector<TRange> work;
  if (n > 0) {
    work.push_back({0, n, 0});
  }
  while (!work.empty()) {
    const TRange r = work.back();
    work.pop_back();
    for (size_t i = r.From; i < r.To; ++i) {
      TPiece& p = pieces[i];
      const std::string_view k = keys[p.Id];
      p.Hi = KeyWord(k, r.Depth);
      p.Lo = KeyWord(k, r.Depth + 8);
      // Tells a key that ends within these 16 bytes from one that goes on: a 20-byte key has 17 at
      // depth 0 and 4 at depth 16. The inner min keeps the unsigned subtraction from wrapping.
      p.More = static_cast<uint32_t>(std::min<size_t>(k.size() - std::min(k.size(), r.Depth), 17));
    }
    // The sort need not be stable, because entries that compare equal are either split at the next
    // depth or get the same rank.
    std::sort(pieces.begin() + static_cast<ptrdiff_t>(r.From),
              pieces.begin() + static_cast<ptrdiff_t>(r.To), [](const TPiece& a, const TPiece& b) {
                if (a.Hi != b.Hi) {
                  return a.Hi < b.Hi;
                }
                if (a.Lo != b.Lo) {
                  return a.Lo < b.Lo;
                }
                return a.More < b.More;
              });
    for (size_t i = r.From; i < r.To;) {
      size_t j = i + 1;
      while (j < r.To && pieces[j].Hi == pieces[i].Hi && pieces[j].Lo == pieces[i].Lo &&
             pieces[j].More == pieces[i].More) {
        ++j;
      }
      if (j - i > 1) {
        // 17 means that every key of the run continues, so the next 16 bytes decide. Otherwise the
        // keys have the same bytes and the same length, and are equal.
        if (pieces[i].More > 16) {
          work.push_back({i, j, r.Depth + 16});
        } else {
          // Marked by position, which stays valid because later sorts move entries only inside
          // their own range. The first of the run stays 0 and so opens a new rank.
          std::fill(sameAsPrevious.begin() + static_cast<ptrdiff_t>(i + 1),
                    sameAsPrevious.begin() + static_cast<ptrdiff_t>(j), 1);
        }
      }
      i = j;
    }
  }
  std::vector<uint32_t> rank(n);
  uint32_t current = 0;
  for (size_t i = 0; i < n; ++i) {
    if (i > 0 && !sameAsPrevious[i]) {
      ++current;
    }
    // Written back under the original index: the keys "b", "a", "b" get the ranks 1, 0, 1.
    rank[pieces[i].Id] = current;
  }
  return rank;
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

// Width and precision are skipped, not applied, so the arguments must arrive already formatted. A
// place without an argument left becomes empty, and surplus arguments are dropped.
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
    // In "%2f MB" j stops at the "f" and the loop goes on with the blank after it. If no known
    // letter follows, the "%" is copied and the rest passes as ordinary text.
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

// Only the last dot counts: "a.b.mp3" gives "a.b" and ".mp3" gives an empty name. The result
// points into the caller's text and must not outlive it.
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
    // The control character stands in for the number, so the text can be cut where it lands. A
    // pattern without a number place goes wholly into the part before, and the number then follows
    // it.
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
  // The limits belong to the smaller unit: exactly 1 MiB shows as 1024 in the KB pattern, and
  // exactly 1 GiB still uses the MB one.
  if (b <= kMiB) {
    // 1 to 1024 bytes show as 1, so only an empty file shows 0. Above that the division cuts off:
    // 2047 bytes are still 1.
    const uint64_t kb = b == 0 ? 0 : (b <= kKiB ? 1 : b / kKiB);
    out += t.KbBefore;
    out.append(buf, std::to_chars(buf, buf + sizeof buf, kb).ptr);
    out += t.KbAfter;
    return;
  }
  const bool mb = b <= kGiB;
  const unsigned shift = mb ? 20 : 30;
  out += mb ? t.MbBefore : t.GbBefore;
  // Below 1000 units no group separator is needed, so integers suffice. b stays under 1000 * 2^30
  // here, and b * 100 cannot overflow.
  if (b < (uint64_t{1000} << shift)) {
    // The same digits as printf's "%.2f" of b / 2^shift: hundredths, a half to the even one.
    const uint64_t x = b * 100;
    const uint64_t rest = x & ((uint64_t{1} << shift) - 1);
    const uint64_t half = uint64_t{1} << (shift - 1);
    uint64_t h = x >> shift;
    // 1179648 bytes are 1.125 MiB: h is 112 with exactly a half left, and as 112 is even the text
    // reads 1.12.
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
  // The limit of 24 leaves room for the colon and two digits; the longest 64-bit number takes 20.
  // The last digit may use s % 10 directly because 60 is a multiple of 10.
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
  // Decided on the unrounded seconds, so 3599 s still appears as 59:59 in the short form.
  if (s < 3600) {
    AppendTimeText(s, out);
    return out + StringText(59);
  }
  // Round to whole minutes, a half to the even neighbour.
  uint64_t minutes = s / 60;
  uint64_t rest = s % 60;
  // 5430 s are 90.5 minutes and stay at 90 (1:30), while 5490 s are 91.5 and become 92 (1:32).
  // Rounding comes before the split into hours, so 7199 s carry over to 2:00.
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
  // The bound also keeps the later cast to qint64 in range; NaN and infinity are turned away
  // before it.
  if (dayCount == 0 || !std::isfinite(dayCount) || std::fabs(dayCount) > 3.0e6) {
    return {};
  }
  // Day counts from 1899-12-30, local time of day as the fraction.
  static const QDate kEpoch(1899, 12, 30);
  // floor rather than a cast, so the fraction is never negative: -0.25 becomes day -1 plus 0.75.
  double whole = std::floor(dayCount);
  // 86400000 is the milliseconds of a day: 2.25 gives 1900-01-01 and 21600000 ms, six hours.
  qint64 msecs = std::llround((dayCount - whole) * 86400000.0);
  QDateTime dt(kEpoch.addDays(static_cast<qint64>(whole)), QTime(0, 0));
  dt = dt.addMSecs(msecs);
  QLocale loc;
  return loc.toString(dt.date(), QLocale::ShortFormat) + QLatin1Char(' ') +
         loc.toString(dt.time(), QLocale::ShortFormat);
}

QString SelectionText(uint64_t size, uint32_t seconds, uint32_t files, uint32_t folders) {
  // FillPattern fills by position only, so this order must match the pattern: files before folders
  // here, folders first in CountsText.
  return FillPattern(UiString(105), {SizeText(size), TotalsText(seconds), QString::number(files),
                                     QString::number(folders)});
}

QString CountsText(uint32_t folders, uint32_t files) {
  return FillPattern(UiString(106), {QString::number(folders), QString::number(files)});
}

}  // namespace tb

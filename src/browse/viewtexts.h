#pragma once
// Display texts of the views: names without extension, sizes, times, totals and dates.
// Shared by the file lists, the status bar and the properties dialogs.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

namespace tb {

class TcatItem;
class TcatNode;

// The file name up to, not including, its last "."; a name without "." whole.
std::string_view NameWithoutExtension(std::string_view fileName);
// "0 KB", "1 KB", "%d KB", "%2f MB", "%2f GB" with the locale's decimal separator.
QString SizeText(uint64_t bytes);
// Whole minutes, ":", two-digit seconds (3725 s: "62:05").
QString TimeText(uint32_t seconds);
// Below an hour "3:45m"; from an hour on the rounded minutes as "1:02 h".
QString TotalsText(uint32_t seconds);
// The locale's short date, a blank, the short time; empty for 0 and for no date at all.
QString DateTimeText(double dayCount);

// The same texts in UTF-8, for listings and reports of many rows.
// The size patterns and the decimal separator, taken once for many rows.
struct TSizeTexts {
  std::string Kb, Mb, Gb, Point;
  // Each pattern's text before and after its number.
  std::string KbBefore, KbAfter, MbBefore, MbAfter, GbBefore, GbAfter;
};
TSizeTexts SizeTextsNow();
void AppendSizeText(uint64_t bytes, const TSizeTexts& texts, std::string& out);
std::string SizeString(uint64_t bytes);
void AppendTimeText(uint64_t seconds, std::string& out);
std::string TimeString(uint64_t seconds);
std::string TotalsString(uint64_t seconds);
// "%s (%s) in %d file(s), %d folder(s) selected".
QString SelectionText(uint64_t size, uint32_t seconds, uint32_t files, uint32_t folders);
// "%d folder(s), %d file(s)".
QString CountsText(uint32_t folders, uint32_t files);
// Fills the "%s", "%d", "%2f" ... places of a language-file pattern, in order; "%%" is "%".
QString FillPattern(const QString& pattern, std::initializer_list<QString> args);
// A built-in or language-file text as QString.
QString UiString(int number);
QString UiDialog(int number);
QString UiMessage(int number);

// The locale's collation keys of many texts (worker threads share the work when there are
// many; they only compute, the caller gets the keys when all are done).
std::vector<std::string> CollationKeys(const std::vector<std::string_view>& texts, bool ignoreCase);
// The same keys in one buffer: key i is Bytes[Offsets[i], Offsets[i + 1]).
struct TCollationKeys {
  std::string Bytes;
  std::vector<size_t> Offsets;
  size_t Count() const { return Offsets.empty() ? 0 : Offsets.size() - 1; }
  std::string_view operator[](size_t i) const {
    return std::string_view(Bytes).substr(Offsets[i], Offsets[i + 1] - Offsets[i]);
  }
};
TCollationKeys PackedCollationKeys(const std::vector<std::string_view>& texts, bool ignoreCase);
// The rank of each key in memcmp order: equal keys, equal rank; ranks 0, 1, 2 ... without gaps.
std::vector<uint32_t> KeyRanks(const TCollationKeys& keys);

inline QString Utf8(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace tb

#pragma once
// A small banded text-report engine. A template names up to 13 printable bands
// ("<REPMASTERDATA>...</REPMASTERDATA>") holding literal text with field markers
// ("[[name]]") and line-expansion blocks ("<REPVARLINE>before<REPVAR>after</REPVARLINE>");
// Execute prints the bands in a fixed order while the data sources step through their rows,
// asking a callback for the field values.

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace tb::reports {

enum TReportBandKind : int {
  kBandTitle = 1,
  kBandPageHeader = 2,
  kBandMasterHeader = 3,
  kBandMasterData = 4,
  kBandMasterFooter = 5,
  kBandDetailHeader = 6,
  kBandDetailData = 7,
  kBandDetailFooter = 8,
  kBandSubDetailHeader = 9,
  kBandSubDetailData = 10,
  kBandSubDetailFooter = 11,
  kBandPageFooter = 12,
  kBandSummary = 13,
  kBandSetting = 14,
  kBandRemark = 15,
};
inline constexpr int kBandCount = 15;

// The band's number for a name ("MASTERDATA", any case), or 0.
int BandNumberOf(std::string_view name);

struct TReportField {
  std::string Name;     // at most 30 characters
  size_t Position = 0;  // characters of the band text before it
};

struct TReportBand {
  bool Defined = false;
  std::string Text;
  std::vector<TReportField> Fields;
  // What the opening tag holds after the band's name ("<REPMASTERDATA if=X>": " if=X").
  std::string Attributes;
};

// A row cursor.
class IReportDataSource {
 public:
  virtual ~IReportDataSource() = default;
  virtual void Open() {}
  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() = 0;
  virtual void Close() {}
};

// nullopt: a null value, printed as nothing.
using TReportValue = std::optional<std::string>;

class TTagReport {
 public:
  static constexpr size_t kBlockSize = 2048;

  // Reads and parses the template file; afterwards Valid tells whether it can be used.
  bool LoadTemplate(const std::string& path);
  // The same from bytes in memory (read in the same blocks).
  bool LoadTemplateBytes(std::string_view bytes);
  // The same from a reader that fills up to `max` bytes and returns how many it gave.
  bool LoadTemplateFrom(const std::function<size_t(char* buf, size_t max)>& read);

  bool Valid = false;
  // Why the last load failed; ErrorLine is 0 when no line is to blame.
  int ErrorLine = 0;
  std::string ErrorText;
  std::ostream* Output = nullptr;  // not owned
  IReportDataSource* MasterSource = nullptr;
  IReportDataSource* DetailSource = nullptr;
  IReportDataSource* SubDetailSource = nullptr;

  std::function<TReportValue(const std::string& field)> OnGetValue;
  // (band, block number, before, after, prefixes, items, suffixes)
  std::function<void(int band, int line, const std::string& before, const std::string& after,
                     std::vector<std::string>& prefixes, std::vector<std::string>& items,
                     std::vector<std::string>& suffixes)>
      OnFillDataLine;
  // SETTING lines MASTERDATASET (level 0), DETAILDATASET (1), SUBDETAILDATASET (2).
  std::function<void(int level, const std::string& value)> OnDataSetLookup;

  const TReportBand& Band(int number) const { return m_bands[number - 1]; }

  // False when the template is not valid or there is no output; otherwise prints.
  bool Execute();

 private:
  void PrintBand(int number);
  std::array<TReportBand, kBandCount> m_bands;
};

}  // namespace tb::reports

// Parses arbitrary report templates and prints them over two rows, with a line-expansion
// callback that hands back fields and text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "reports/ttagreport.h"

namespace {

// Yields rows 0 and 1, then reports the end. First rewinds, so one source can be walked again from
// the start.
class TTwoRows : public tb::reports::IReportDataSource {
 public:
  void First() override { m_row = 0; }
  void Next() override { ++m_row; }
  bool Eof() override { return m_row >= 2; }

 private:
  int m_row = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tb::reports;
  TTagReport report;
  report.OnFillDataLine = [](int band, int line, const std::string& before,
                             const std::string& after, std::vector<std::string>& prefixes,
                             std::vector<std::string>& items, std::vector<std::string>& suffixes) {
    for (int i = 0; i < 3; ++i) {
      prefixes.push_back(before);
      // With `after` as "x" the three items are "[[0", "[[x]]" and "[[2": one closed field between
      // two unclosed ones, so expansion also meets broken markup.
      items.push_back(i == 1 ? "[[" + after + "]]" : "[[" + std::to_string(i));
      suffixes.push_back(after);
    }
  };
  report.OnDataSetLookup = [](int, const std::string&) {};
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  if (!report.LoadTemplateBytes(bytes)) {
    return 0;
  }
  for (int b = 1; b <= kBandCount; ++b) {
    const TReportBand& band = report.Band(b);
    size_t last = 0;
    for (const auto& f : band.Fields) {
      // Fields must be in text order. Two may share a position, and one may sit at Text.size(),
      // just past the last character, but none beyond it.
      if (f.Position > band.Text.size() || f.Position < last || f.Name.size() > 30) {
        __builtin_trap();
      }
      last = f.Position;
    }
  }
  TTwoRows master, detail;
  report.MasterSource = &master;
  report.DetailSource = &detail;
  // Returning the name as the value gives each field something to print, whatever the template
  // calls it.
  report.OnGetValue = [](const std::string& name) -> TReportValue { return name; };
  std::ostringstream out;
  report.Output = &out;
  report.Execute();
  return 0;
}

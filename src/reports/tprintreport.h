#pragma once
// Printed reports: a layout (*.tbr) is a template of the band language whose text is HTML.
// "Group" rows print MASTERDATA, the entries of a group ("GroupItems") DETAILHEADER,
// DETAILDATA per entry and DETAILFOOTER; TITLE and MASTERHEADER come first, MASTERFOOTER and
// SUMMARY last; PAGEHEADER and PAGEFOOTER are repeated on every page, where [[Page]] and
// [[TotalPages]] are the page numbers. A band's opening tag may carry
//   if="Name" / if="!Name"  printed only when the field or variable is (not) set: not empty, not
//   "0" newpage                 (MASTERDATA) every group after the first starts a new page
// A paragraph written <p tabs="10mm 120mm:r 150mm:c"> (no style of its own, no margins) lays
// its tab-separated cells out on tab stops (left, right or centred), which is much lighter
// than a table for long lists.
// The SETTING band sets the page: PAGESIZE=A4|A5|Letter|Legal|120x120mm,
// ORIENTATION=portrait|landscape, MARGINS=15mm or "left top right bottom" in mm, FRAME=1
// (a thin cutting frame at the page's edge), GROUPBY=artists|... (the grouping the layout is
// made for, used when nobody chose one).
// QtCore only: the output is HTML, laid out and painted by reports/print.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "reports/treportdata.h"
#include "reports/ttagreport.h"

namespace tb::reports {

inline constexpr std::string_view kLayoutExtension = ".tbr";

struct TLayoutInfo {
  std::string Name;  // the file name without extension
  std::string Path;
  bool UserOwned = false;  // found in the user's own folder
};

// Layouts of the folders, the user's folder first: a user file wins over an installed one of
// the same name (any case). Sorted by name ignoring case. Unreadable folders are skipped.
std::vector<TLayoutInfo> ListLayouts(const std::vector<std::string>& folders,
                                     const std::string& userFolder);
// The layout called name (any case), or one with an empty Path.
TLayoutInfo FindLayout(const std::vector<TLayoutInfo>& layouts, std::string_view name);

struct TPageSetup {
  double WidthMm = 210;
  double HeightMm = 297;
  double MarginLeftMm = 15, MarginTopMm = 12, MarginRightMm = 15, MarginBottomMm = 12;
  bool CutFrame = false;
  int GroupBy = -1;  // the layout's own grouping, -1 none
};

struct TTabStop {
  double PositionMm = 0;
  char Kind = 'l';  // 'l', 'r', 'c'
};

struct TReportOptions {
  int GroupMode = kGroupNone;
  bool PrintHeader = true;
  bool PrintFooter = true;
  bool OnlyGroups = false;
  int SortColumn = -1;     // the active list's sort column
  bool AlbumMode = false;  // on from an earlier run of a layout that asked for it
};

// The pieces a run hands to the page layout.
struct TReportPages {
  TPageSetup Page;
  std::string HeaderHtml;  // with kPageToken / kPagesToken where the numbers go
  std::string FooterHtml;
  std::string BodyHtml;
  std::vector<std::vector<TTabStop>> TabSets;  // by -qt-user-state number - 1
  bool AlbumMode = false;                      // album mode after this run
  bool Cancelled = false;
  size_t GroupsPrinted = 0;
  size_t EntriesPrinted = 0;
};

inline constexpr std::string_view kPageToken = "{{#page}}";
inline constexpr std::string_view kPagesToken = "{{#pages}}";

class TPrintReport {
 public:
  // Loads a layout file. False with a message naming the file and line when it is broken.
  bool Load(const std::string& path, std::string* error);
  bool LoadBytes(std::string_view bytes, const std::string& name, std::string* error);
  bool Valid() const { return m_report.Valid; }
  // The layout asks for SecondaryIsAlbumMode.
  bool AsksForAlbumMode() const { return m_asksAlbumMode; }
  const TPageSetup& Page() const { return m_page; }

  // Builds the report over the files of the print range. Stops between groups when *stop
  // becomes true (Cancelled is then set). progress(done, total) is called per group.
  TReportPages Run(const TCatalog& catalog, const std::vector<TcatItem*>& files,
                   const TReportOptions& options, const std::atomic<bool>* stop = nullptr,
                   const std::function<void(size_t, size_t)>& progress = {}) const;

 private:
  struct TBandCondition {
    std::string Name;
    bool Negated = false;
  };
  struct TBand {
    bool Defined = false;
    std::string Text;
    std::vector<TReportField> Fields;
    std::vector<TBandCondition> Conditions;
    bool NewPage = false;
  };
  bool Prepare(const std::string& name, std::string* error);
  bool Printable(const TBand& band, const TReportContext& context) const;
  void Print(const TBand& band, const TReportContext& context, std::string& out) const;

  TTagReport m_report;
  std::vector<TBand> m_bands;  // by band number - 1
  std::vector<std::vector<TTabStop>> m_tabSets;
  TPageSetup m_page;
  bool m_asksAlbumMode = false;
};

// The report as one HTML page: the header, the body and the footer once, without numbers.
std::string ReportHtmlPage(const TReportPages& pages, const std::string& title);

// HTML text of a value: & < > " escaped, line breaks as <br>.
std::string HtmlEscape(std::string_view text);

}  // namespace tb::reports

namespace tb::reports {
// The pieces of a run as JSON, for the page layout program, and back. False for bytes that
// are not such a document.
std::string ReportPagesToJson(const TReportPages& pages);
bool ReportPagesFromJson(std::string_view json, TReportPages* pages);
}  // namespace tb::reports

#pragma once
// The windows of reports and exports: "Export Database to CSV" (TExportDBForm), "Generate
// File Listing" (TExportFLForm), "Report Setup" (TPrintForm), "Print preview"
// (TPrintPreview2Form) and the layout editor "Design Report". They reach the main window
// through IMainHost only.

#include <string>
#include <vector>

namespace tb {
class IMainHost;
class TcatItem;
}  // namespace tb

namespace tb::reports {

// What the report's print range can draw on, taken from the main window when the command runs.
struct TReportSources {
  std::vector<TcatItem*> Selected;       // files of the selected rows of the active list
  std::vector<TcatItem*> ListRows;       // files of every row of the active list
  std::vector<std::string> VolumeNames;  // sorted
  std::string CurrentVolume;             // of the open folder
  int SortColumn = -1;
};
TReportSources CollectReportSources(IMainHost& host);

void RunExportDatabase(IMainHost& host);
void RunGenerateFileListing(IMainHost& host);
void RunReport(IMainHost& host);
void RunGenerateGroupListing(IMainHost& host);

}  // namespace tb::reports

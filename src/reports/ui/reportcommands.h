#pragma once
// Binds the report and export commands of the main window: File > Export > "&Catalog..."
// (aFileExportDatabase), "&Generate File Listing" (aToolsFileList), "&Report..."
// (aToolsReport) and the group tree's "Generate Listing" (aGroupGenerateListing).

namespace tb {
class IMainHost;
void InstallReportCommands(IMainHost& host);
}  // namespace tb

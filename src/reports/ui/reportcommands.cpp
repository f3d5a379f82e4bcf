/*
 * Binds four report and export commands to the host's command registry. Each binding passes a run
 * callback; two add a condition that reads the host's present state when it is asked. The
 * callbacks hold the host by reference, so it must outlive the bindings.
 */
#include "reports/ui/reportcommands.h"

#include <QModelIndex>
#include <QTreeView>

#include "app/commands.h"
#include "app/mainhost.h"
#include "browse/groups.h"
#include "browse/ui/grouptreemodel.h"
#include "core/tcatalog.h"
#include "reports/ui/reportwindows.h"

namespace tb {

namespace {

// Whether a file lies in or below the folder; stops at the first (the rule runs on every
// change of the window's state).
bool HoldsAFile(const TcatNode& folder) {
  if (!folder.Files.empty()) {
    return true;
  }
  for (const TcatNode* sub : folder.Folders) {
    if (HoldsAFile(*sub)) {
      return true;
    }
  }
  return false;
}

}  // namespace

void InstallReportCommands(IMainHost& host) {
  TCommandRegistry& r = host.Commands();
  r.Bind(
      "aFileExportDatabase", [&host] { reports::RunExportDatabase(host); },
      [&host] {
        for (const auto& v : host.Catalog().Volumes) {
          // A volume may lack a root folder, so that is tested before the search; a catalog
          // without volumes gives false.
          if (v->RootFolder && HoldsAFile(*v->RootFolder)) {
            return true;
          }
        }
        return false;
      });
  r.Bind("aToolsFileList", [&host] { reports::RunGenerateFileListing(host); });
  r.Bind("aToolsReport", [&host] { reports::RunReport(host); });
  r.Bind(
      "aGroupGenerateListing", [&host] { reports::RunGenerateGroupListing(host); },
      [&host] {
        QTreeView* tree = host.GroupTree();
        if (tree == nullptr) {
          return false;
        }
        const QModelIndex index = tree->currentIndex();
        const auto group = TGroupTreeModel::GroupOf(index);
        // The current row must be a top-level one whose group lies from Artists to Categories,
        // ends included, so the test leans on the declared order of TGroup.
        return index.isValid() && !index.parent().isValid() && group && *group >= TGroup::Artists &&
               *group <= TGroup::Categories;
      });
}

}  // namespace tb

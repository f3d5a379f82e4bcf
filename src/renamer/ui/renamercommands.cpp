/*
 * Binds five menu commands that open the renamer window on the selected files. The bindings differ
 * only in the starting page and share one remembered page number. Each run collects the files,
 * hands the window its callbacks into the host, and refreshes the host's views once the window has
 * closed.
 */
#include "renamer/ui/renamercommands.h"

#include <memory>
#include <span>

#include <QTabWidget>

#include "app/commands.h"
#include "app/mainhost.h"
#include "core/tcatalog.h"
#include "renamer/trencatalog.h"
#include "renamer/ui/renamerwindow.h"

namespace tb {

void InstallRenamerCommands(IMainHost& host) {
  // The page last shown, kept until the program ends.
  auto lastPage = std::make_shared<int>(0);
  struct TEntry {
    const char* Name;
    int Page;  // -1: the page last shown
  };
  static constexpr TEntry kEntries[] = {{"aToolsRenamer", -1},
                                        {"aToolsTagToFilename", 0},
                                        {"aToolsFilenameToTag", 1},
                                        {"aToolsFreedb", 2},
                                        {"aToolsAmazon", 3}};
  for (const TEntry& e : kEntries) {
    const int page = e.Page;
    host.Commands().Bind(
        e.Name,
        [&host, page, lastPage] {
          // The chosen files, and every file of the chosen folders, depth first.
          TSelectedRecords sel = host.SelectedRecords();
          std::vector<TcatItem*> files;
          for (TcatNode* f : sel.Folders) {
            renamer::CollectFolderFiles(f, files);
          }
          // Files from chosen folders come first, then the files chosen directly.
          files.insert(files.end(), sel.Files.begin(), sel.Files.end());
          if (files.empty()) {
            return;
          }
          TRenamerHost h;
          h.Prompter = &host.Prompter();
          // Nothing is done per row: RefreshViews below runs once the window has closed.
          h.RefreshRow = [&host](TcatItem*) {};
          h.RemoveFileRows = [&host](TcatItem* r) {
            TcatItem* one[] = {r};
            host.RemoveRowsEverywhere({}, std::span<TcatItem* const>(one));
          };
          h.RemoveFolderRows = [&host](TcatNode* f) {
            TcatNode* one[] = {f};
            host.RemoveRowsEverywhere(std::span<TcatNode* const>(one), {});
          };
          // The window calls this while it closes, if something was renamed; the open folder is
          // then opened again.
          h.AfterRename = [&host] {
            host.Catalog().Modified = true;
            if (host.ActiveTab() == kTabCatalog && host.OpenFolder() != nullptr) {
              host.OpenFolderNode(host.OpenFolder());
            }
          };
          TRenamerWindow window(host.Catalog(), host.Settings(), files, page < 0 ? *lastPage : page,
                                std::move(h), host.DialogParent());
          // Blocks until the window closes. The object still exists afterwards, so its current
          // page can be read and kept for the command with page -1.
          window.RunModal();
          *lastPage = window.Pages()->currentIndex();
          host.RefreshViews();
          host.RefreshStatus();
        },
        [&host] { return !host.SelectedRecords().Empty(); });
  }
}

}  // namespace tb

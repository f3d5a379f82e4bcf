#pragma once
// What the windows of the subsystems see of the main window. A ui/ folder outside src/app/
// includes this header, never the main window's own: catalog, settings, the views and their
// selection, the command registry, hooks for refreshing and removing rows, and the
// window that parents dialogs. Only forward declarations here (no QtWidgets).

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

class QLabel;
class QMainWindow;
class QMenu;
class QString;
class QToolBar;
class QTreeView;
class QWidget;

namespace tb {

class IPrompter;
class TCatalog;
class TCatalogDocument;
class TCommandRegistry;
class TFileListModel;
class TFileListView;
class TFolderTreeModel;
class TGroupTreeModel;
class TSubCatalog;
class TcatItem;
class TcatNode;
class TtbnStorage;
struct TCommandContext;

namespace vol {
struct TDriveChange;
class TDMThread;
}  // namespace vol

enum TTab : int { kTabCatalog, kTabGroups, kTabSearch, kTabDuplicates, kTabPlaylists, kTabCount };

// The records of the focused view: the selected rows of the active File List, or the open
// folder when the folder tree has the focus, or the files of the group tree's current row.
struct TSelectedRecords {
  std::vector<TcatNode*> Folders;
  std::vector<TcatItem*> Files;
  bool Empty() const { return Folders.empty() && Files.empty(); }
};

// The catalog's playlist calls, answered by the Playlists tab. The main window is the
// catalog's observer and passes these on to it.
class IPlaylistHooks {
 public:
  virtual ~IPlaylistHooks() = default;
  // The catalog is being cleared: the shown playlist is dropped (before the views empty).
  virtual void CatalogCleared() = 0;
  // The records are about to be freed (after the views let go of them): they leave the
  // shown playlist's rows; the catalog takes them out of the stored playlists itself.
  virtual void RemoveRows(std::span<TcatNode* const> folders, std::span<TcatItem* const> files) = 0;
  // The playlists were loaded or cleared; `shown` is the one to show (-1: none).
  virtual void PlaylistsReset(int shown) = 0;
  // The shown playlist's rows as they stand in its File List, and its position.
  virtual TcatItem* const* ShownPlaylistRows(size_t* count) = 0;
  virtual int ShownPlaylist() = 0;
  // Rows of the shown playlist now refer to other records (nullptr: the row goes).
  virtual void ReplaceShownPlaylistRows(
      std::span<const std::pair<TcatItem*, TcatItem*>> changes) = 0;
};

class IMainHost {
 public:
  virtual ~IMainHost() = default;

  // ---- What the whole run shares ----
  virtual TCatalog& Catalog() = 0;
  virtual TtbnStorage& Settings() = 0;
  virtual TCatalogDocument& Document() = 0;  // open, save, import of the catalog
  virtual TCommandRegistry& Commands() = 0;
  virtual IPrompter& Prompter() = 0;
  // The window to parent dialogs with.
  virtual QWidget* DialogParent() = 0;
  // The main window itself, for toolbars and docks (include <QMainWindow> to use it).
  virtual QMainWindow* Window() = 0;

  // ---- Views ----
  virtual int ActiveTab() const = 0;
  virtual void ShowTab(int tab) = 0;
  virtual TFileListView* ActiveList() const = 0;
  virtual TFileListView* FileList(int tab) const = 0;
  virtual TFileListModel* ListModel(int tab) const = 0;
  virtual QTreeView* FolderTree() const = 0;
  virtual TFolderTreeModel* FolderModel() const = 0;
  virtual QTreeView* GroupTree() const = 0;
  virtual TGroupTreeModel* GroupModel() const = 0;
  virtual TcatNode* OpenFolder() const = 0;
  // The records the commands act on now (see TSelectedRecords).
  virtual TSelectedRecords SelectedRecords() const = 0;
  // Whether `view` has the keyboard focus (or had it before the menu bar took it).
  virtual bool ViewHasFocus(const QWidget* view) const = 0;
  // The state the enabling rules see.
  virtual TCommandContext CommandContext() const = 0;

  // The widget above the tab's File List (Search, Duplicates) or beside it (the playlist
  // tree on the Playlists tab), replacing the placeholder.
  virtual void SetTabForm(int tab, QWidget* form) = 0;
  // The Playlists tab's tree and whether it has a current playlist (for the rules and the
  // context menu).
  virtual void SetPlaylistTree(QWidget* tree, std::function<bool()> playlistFocused) = 0;
  // A top-level menu by object name ("FileMenu", "EditMenu", "ViewMenu", "ToolsMenu",
  // "PlayerMenu", "HelpMenu"); another name makes a new menu before Help with `title`.
  virtual QMenu* Menu(const QString& objectName, const QString& title) = 0;
  // The status bar's panels (0: counts, 1: messages).
  virtual void SetStatusText(int panel, const QString& text) = 0;

  // ---- Keeping the views right ----
  virtual void RefreshStatus() = 0;
  // The active views again after records changed in place (tags, names).
  virtual void RefreshViews() = 0;
  virtual void RefreshGroupTree() = 0;
  // The category list gained or lost entries: the finders' category choices are rebuilt
  // and the categories-changed listeners called.
  virtual void CategoriesChanged() = 0;
  virtual void OpenFolderNode(TcatNode* folder) = 0;
  virtual void SelectFolder(TcatNode* folder) = 0;
  // "Remove rows" on all five lists, or all but `except`; call before records are freed.
  virtual void RemoveRowsEverywhere(std::span<TcatNode* const> folders,
                                    std::span<TcatItem* const> files, int except = -1) = 0;
  virtual void ClearRowsEverywhere() = 0;
  // Whether every selected row's volume can be reached now; when not, `missing` names it.
  virtual bool IsAvailableForFileView(TFileListView* list, bool allowPrompt,
                                      TSubCatalog** missing) = 0;
  // Asks for the disc of a volume that is not available (the insert-disk prompt).
  virtual bool InsertDisk(TSubCatalog* volume) = 0;

  // ---- Listening ----
  // After a File List was filled (quick filter, "Hide unavailable files"); the filler
  // calls NotifyListFilled.
  virtual void AddListFilledListener(std::function<void(TFileListView*)> listener) = 0;
  virtual void NotifyListFilled(TFileListView* list) = 0;
  // Whether a worker runs that keeps the catalog unchanged (tab changes and catalog
  // commands are refused meanwhile); every check added is asked.
  virtual void AddBusyCheck(std::function<bool()> busy) = 0;
  virtual bool Busy() const = 0;
  // Media changes of the drive monitor, on the main thread.
  virtual void AddDriveChangeListener(std::function<void(const vol::TDriveChange&)> l) = 0;
  virtual vol::TDMThread& DriveMonitor() = 0;
  // After the language changed, the category list changed, another catalog was opened.
  virtual void AddLanguageChangedListener(std::function<void()> listener) = 0;
  virtual void AddCategoriesChangedListener(std::function<void()> listener) = 0;
  virtual void AddCatalogReplacedListener(std::function<void()> listener) = 0;
  // Before the catalog goes (stop workers that read it).
  virtual void AddShutdownListener(std::function<void()> listener) = 0;
  // The one answerer of the catalog's playlist calls (nullptr: none; the catalog then
  // sees no shown playlist). Not owned.
  virtual void SetPlaylistHooks(IPlaylistHooks* hooks) = 0;
};

}  // namespace tb

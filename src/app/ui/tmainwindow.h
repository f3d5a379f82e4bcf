#pragma once
// The main window: five tabs with their File Lists, the folder tree and the group tree,
// menus, the main toolbar and the status bar. It owns the settings, the catalog and the
// views for the whole run and is the catalog's observer, so rows never outlive the
// records they refer to.

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include "app/catalogdocument.h"
#include "app/commands.h"
#include "app/mainhost.h"
#include "app/toolbarlayout.h"
#include "app/ui/languagemenu.h"
#include "browse/ui/filelistmodel.h"
#include "core/tcatalog.h"
#include "volumes/tdmthread.h"
#include "volumes/volumeworkflows.h"

class QAction;
class QActionGroup;
class QLabel;
class QPoint;
class QMenu;
class QSplitter;
class QStackedLayout;
class QSystemTrayIcon;
class QTabWidget;
class QToolBar;
class QTreeView;
class QVBoxLayout;

namespace tb {

class TFileListView;
class TFolderTreeModel;
class TGroupTreeModel;
class TtbnStorage;
struct TStorageLocation;

class TWidgetLocalizator;

class TCommandRegistry;

class TMainWindow : public QMainWindow,
                    public IMainHost,
                    public ICatalogObserver,
                    public ICatalogDocumentHost,
                    public IMainWindowTexts {
  Q_OBJECT
 public:
  explicit TMainWindow(const TStorageLocation& settings, QWidget* parent = nullptr);
  ~TMainWindow() override;

  // IMainHost
  TCatalog& Catalog() override { return *m_catalog; }
  TtbnStorage& Settings() override { return *m_storage; }
  TCatalogDocument& Document() override { return *m_document; }
  TCommandRegistry& Commands() override { return *m_commands; }
  IPrompter& Prompter() override;
  QWidget* DialogParent() override { return this; }
  QMainWindow* Window() override { return this; }
  TFileListView* FileList(int tab) const override { return m_lists[static_cast<size_t>(tab)]; }
  TFileListModel* ListModel(int tab) const override { return m_models[static_cast<size_t>(tab)]; }
  TFileListView* ActiveList() const override;
  int ActiveTab() const override;
  void ShowTab(int tab) override;
  QTreeView* FolderTree() const override { return m_folderTree; }
  QTreeView* GroupTree() const override { return m_groupTree; }
  TFolderTreeModel* FolderModel() const override { return m_folderModel; }
  TGroupTreeModel* GroupModel() const override { return m_groupModel; }
  TcatNode* OpenFolder() const override { return m_openFolder; }
  TSelectedRecords SelectedRecords() const override;
  TCommandContext CommandContext() const override;
  void SetTabForm(int tab, QWidget* form) override;
  void SetPlaylistTree(QWidget* tree, std::function<bool()> playlistFocused) override;
  // Other names than the table's make a new menu before Help with that title.
  QMenu* Menu(const QString& objectName, const QString& title = {}) override;
  void SetStatusText(int panel, const QString& text) override;
  void RefreshViews() override;
  bool InsertDisk(TSubCatalog* volume) override;
  void AddListFilledListener(std::function<void(TFileListView*)> listener) override;
  void NotifyListFilled(TFileListView* list) override;
  void AddBusyCheck(std::function<bool()> busy) override;
  void AddDriveChangeListener(std::function<void(const vol::TDriveChange&)> l) override;
  void AddLanguageChangedListener(std::function<void()> listener) override;
  void AddCategoriesChangedListener(std::function<void()> listener) override;
  void AddCatalogReplacedListener(std::function<void()> listener) override;
  void AddShutdownListener(std::function<void()> listener) override;
  void SetPlaylistHooks(IPlaylistHooks* hooks) override { m_playlistHooks = hooks; }

  QLabel* StatusPanel(int i) const { return i == 0 ? m_status1 : m_status2; }
  QToolBar* MainToolbar() const { return m_toolbar; }
  QToolBar* Toolbar(const char* objectName) const;
  // Called after a File List was filled (quick filter and "Hide unavailable files").
  std::function<void(TFileListView*)> OnListFilled;
  // Whether a search or duplicate search runs (refuses tab changes and catalog commands).
  std::function<bool()> IsBusy;
  // Media changes reported by the drive monitor, on the main thread ("Hide unavailable
  // files" resumes the monitor and listens here).
  std::function<void(const vol::TDriveChange&)> OnDriveChanged;
  vol::TDMThread& DriveMonitor() override { return *m_monitor; }
  // The insert-disk prompt instead of vol::InsertDisk (tests).
  std::function<bool(TSubCatalog*)> InsertDiskOverride;

  // Operations of the views
  void OpenFolderNode(TcatNode* folder) override;
  void FillGroupsList();
  void RefreshStatus() override;
  void RefreshGroupTree() override;
  void UpLevel();
  void Locate();
  // Whether every selected row's volume can be reached now; when not, `missing` names it.
  bool IsAvailableForFileView(TFileListView* list, bool allowPrompt,
                              TSubCatalog** missing) override;
  // "Remove rows" on all five lists, or all but `except`.
  void RemoveRowsEverywhere(std::span<TcatNode* const> folders, std::span<TcatItem* const> files,
                            int except = -1) override;
  void ClearRowsEverywhere() override;

  // Commands (named as the actions)
  QAction* Action(const char* name) const;
  // Whether `view` has the focus, or had it before the menu bar took it from the keyboard.
  bool ViewHasFocus(const QWidget* view) const override;
  void AddVolume();
  void UpdateVolume();
  void UpdateFolder();
  void DeleteVolume();
  void ShowVolumeProperties(TSubCatalog* volume);

  // Runs the start-up sequence of the first showing now (tests call it directly).
  void RunStartUp();
  void SetCommandLineFile(const QString& path) { m_commandLineFile = path; }
  // Brings the window to the front (a second instance asked).
  void Activate();
  // Ends the run without questions (SIGTERM, the session ends): the catalog is saved when
  // Autosave is on, the layout and settings are written.
  void CloseWithoutAsking();
  // A catalog named by a second instance or the file manager.
  void OpenCatalogFromOutside(const QString& path);

  // ICatalogObserver
  void CatalogCleared() override;
  void CatalogLoaded() override;
  void VolumeAdded(TSubCatalog* volume) override;
  void RemoveRows(std::span<TcatNode* const> folders, std::span<TcatItem* const> files) override;
  void FolderCreated(TcatNode* folder) override;
  void FolderReplaced(TcatNode* old, TcatNode* replacement) override;
  // The playlist calls go on to the Playlists tab.
  void PlaylistsReset(int shown) override;
  TcatItem* const* ShownPlaylistRows(size_t* count) override;
  int ShownPlaylist() override;
  void ReplaceShownPlaylistRows(std::span<const std::pair<TcatItem*, TcatItem*>> changes) override;

  // IMainWindowTexts
  TAILocalizator& MainLocalizator() override;
  QStringList FileListHeaders() const override;
  void SetFileListHeaders(const QStringList& headers) override;
  void SetStatusPanelWidth(int width) override;
  void LanguageChanged() override;

  // ICatalogDocumentHost
  void ClearViews() override;
  void CatalogReplaced(bool opened) override;
  void SetWindowTitle(const QString& title) override;
  void RecentChanged() override;
  void CategoriesChanged() override;  // IMainHost's too
  void SelectFolder(TcatNode* folder) override;
  bool Busy() const override;
  std::optional<QString> ChooseOpenFile(const QString& caption, const QString& folder,
                                        const QString& filter) override;
  std::optional<QString> ChooseSaveFile(const QString& caption, const QString& folder,
                                        const QString& fileName, const QString& filter) override;

  // File choosers used instead of the dialogs (tests); nullptr: the dialogs.
  std::function<std::optional<QString>(const QString& caption)> ChooseFileOverride;
  // The add-volume dialog's answer instead of the dialog (tests): the paths to scan.
  std::function<std::optional<QStringList>()> AddVolumePathsOverride;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateViews();
  void CreateActions();
  void CreateMenus();
  void CreateToolbar();
  void ShowContextMenu(QWidget* view, const QPoint& pos);
  void ApplyFontMode();
  void ShowProperties();
  void ApplyToolbarLayout(const TToolbarLayout& layout);
  void CustomizeToolbar();
  void DragOverTabs(QEvent* event);
  void DragEnded();
  void ApplyListOptions();
  TFocusView FocusedView() const;
  void ApplyTexts();
  void ApplyWhatsThis();  // the views' What's this texts, again after a language change
  void LoadLayout();
  void SaveLayout();
  void UpdateActions();
  void OnTabChanged(int tab);
  void OnFolderSelected();
  void OnGroupSelected();
  void OnGroupCollapsed(const QModelIndex& index);
  void OnRowActivated(int tab, int row, int column);
  void OnBackspace(int tab);
  bool CatalogUsable();
  void EmptyCatalogNotice();
  void RebuildRecentMenu();
  void ToggleTrees();
  // The volume workflows with this window's dialogs and views as their hooks.
  std::unique_ptr<vol::TVolumeWorkflows> MakeWorkflows();

  TCommandRegistry* m_commands = nullptr;
  QWidget* m_playlistTree = nullptr;
  IPlaylistHooks* m_playlistHooks = nullptr;
  std::function<bool()> m_playlistFocused;
  std::vector<std::function<void()>> m_languageListeners, m_categoryListeners, m_replacedListeners,
      m_shutdownListeners;
  std::unique_ptr<TtbnStorage> m_storage;
  std::unique_ptr<TCatalog> m_catalog;
  std::unique_ptr<TCatalogDocument> m_document;
  std::unique_ptr<vol::TDMThread> m_monitor;

  QTabWidget* m_tabs = nullptr;
  std::array<TFileListView*, kTabCount> m_lists{};
  std::array<TFileListModel*, kTabCount> m_models{};
  std::array<QWidget*, kTabCount> m_formSlots{};
  std::array<QPointer<QWidget>, kTabCount> m_rememberedFocus{};
  std::array<QSplitter*, kTabCount> m_splitters{};
  QTreeView* m_folderTree = nullptr;
  QTreeView* m_groupTree = nullptr;
  TFolderTreeModel* m_folderModel = nullptr;
  TGroupTreeModel* m_groupModel = nullptr;
  QLabel* m_status1 = nullptr;
  QLabel* m_status2 = nullptr;
  QToolBar* m_toolbar = nullptr;
  QMenu* m_recentMenu = nullptr;
  QSystemTrayIcon* m_tray = nullptr;

  TcatNode* m_openFolder = nullptr;
  TRowRef m_itemToFocus;
  int m_lastTab = 0;
  bool m_started = false;
  bool m_closeWithoutAsking = false;
  // Tabs shown by hovering over their headers during a drag.
  QTimer m_dragHoverTimer;
  QTimer m_dragEndPoll;
  int m_dragHoverTab = -1;
  int m_dragStartTab = -1;
  QPointer<QWidget> m_dragFocus;
  TToolbarLayout m_toolbarLayout;
  std::vector<bool> m_captionShown;
  QMenu* m_playMenu = nullptr;
  bool m_layoutSaved = false;
  bool m_noticeShowing = false;
  bool m_autoNameVolumes = false;  // kept for the run only
  bool m_treeLoaded = false;       // CatalogLoaded built the folder tree
  QString m_commandLineFile;
  QMetaObject::Connection m_focusWatch;
  QPointer<QWidget> m_viewFocus;  // the last focused widget outside the menus
  std::unique_ptr<TWidgetLocalizator> m_localizator;
};

}  // namespace tb

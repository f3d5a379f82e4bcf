/*
 * Builds the main window around one catalog and keeps the five tabs, two trees, status bar, menus
 * and toolbars in step with it. The constructor makes storage, catalog, document and drive monitor
 * first, then the widgets and commands, then lets the subsystems install themselves and add
 * listeners. Selecting a folder or group fills that tab's list model, after which the list-filled
 * listeners and the status bar follow. The list rows, m_openFolder and m_itemToFocus refer to
 * catalog records, so the observer methods drop them when records go. Command states are
 * recomputed from one snapshot, CommandContext, and the destructor takes everything apart in a
 * fixed order.
 */
#include "app/ui/tmainwindow.h"

#include <algorithm>
#include <unordered_set>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDragMoveEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QWindow>
#include <QtEndian>

#include "app/ui/cataloginfodialog.h"
#include "app/ui/categoryeditor.h"
#include "app/ui/columnsdialog.h"
#include "app/ui/commandmenus.h"
#include "app/ui/customizetoolbar.h"
#include "app/ui/formplacement.h"
#include "app/ui/helpcommands.h"
#include "app/ui/icons.h"
#include "app/ui/importcommands.h"
#include "app/ui/optionsdialog.h"
#include "app/ui/recordpropsdialog.h"
#include "app/ui/twidgetlocalizator.h"
#include "audio/fileinfo.h"
#include "browse/ui/browsefinders.h"  // search, duplicates, quick filter
#include "browse/ui/filelistview.h"
#include "browse/ui/foldertreemodel.h"
#include "browse/ui/grouptreemodel.h"
#include "browse/viewtexts.h"
#include "fileops/ui/fileopcommands.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "playlists/ui/playlistcommands.h"
#include "renamer/ui/renamercommands.h"
#include "reports/ui/reportcommands.h"
#include "settings/enginesettings.h"
#include "settings/ttbnstorage.h"
#include "tags/ui/tagcommands.h"
#include "volumes/twaitclass.h"

namespace tb {

namespace {

// Indexed by tab. Each name is the list's object name and also the name under which LoadColumns
// and SaveColumns keep its columns, so a changed name no longer finds the columns stored before.
const char* const kListNames[kTabCount] = {"vs1", "vs2", "vs3", "vs4", "vs5"};
// Indexed by tab as well: OnTabChanged ticks kTabCommands[tab], so the order has to follow the
// order in which CreateViews adds the pages.
const char* const kTabCommands[kTabCount] = {"aViewCatalog", "aViewGroups", "aViewSearch",
                                             "aViewDuplicates", "aViewPlaylist"};

// The first widget in `area` that Tab would stop at.
QWidget* FirstFocusableIn(QWidget* area) {
  // Qt's focus chain is a ring through the whole window. The walk therefore starts at `area`,
  // skips widgets outside it, and ends when it comes round to `area` again; the result is null
  // when nothing inside takes the focus.
  if (!area) {
    return nullptr;
  }
  for (QWidget* w = area->nextInFocusChain(); w && w != area; w = w->nextInFocusChain()) {
    if (!area->isAncestorOf(w)) {
      continue;
    }
    // isVisibleTo asks whether the widget would show if `area` did, so a form on a page that is
    // not on the screen yet still gives a result.
    if ((w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisibleTo(area)) {
      return w;
    }
  }
  return nullptr;
}

// Qt's own file dialog (no desktop one) opens too small for its size and date columns.
void FitFileDialog(QFileDialog& dialog) {
  // The sizes are lower limits: a hint of 600 x 400 becomes 820 x 500, while one of 900 x 400
  // becomes 900 x 500.
  const QSize hint = dialog.sizeHint();
  dialog.resize(std::max(hint.width(), 820), std::max(hint.height(), 500));
  // Looks the detail view up by its object name inside the dialog. When there is no such child,
  // only the size has been changed.
  if (auto* details = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
    QHeaderView* h = details->header();
    // The name column takes the spare width and the others fit their contents. Left on, the last
    // section would compete with column 0 for that space.
    h->setStretchLastSection(false);
    h->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < h->count(); ++c) {
      h->setSectionResizeMode(c, QHeaderView::ResizeToContents);
    }
  }
}

}  // namespace

TMainWindow::TMainWindow(const TStorageLocation& settings, QWidget* parent) : QMainWindow(parent) {
  setObjectName(QStringLiteral("MainForm"));
  setWindowIcon(AppIcon());
  // The icons are set on the model classes, not on instances, so this is done before CreateViews
  // makes the models.
  TFileListModel::SetIcons(ThemeIcon("folder", QStyle::SP_DirIcon),
                           ThemeIcon("audio-x-generic", "audio-file"));
  TFolderTreeModel::SetIcons(ThemeIcon("folder", QStyle::SP_DirIcon),
                             ThemeIcon("drive-harddisk", QStyle::SP_DriveHDIcon));
  TGroupTreeModel::SetIcons(ThemeIcon("folder-saved-search", "group"),
                            ThemeIcon("tag", "group-value"));
  m_storage = std::make_unique<TtbnStorage>(settings);
  // Publishes the storage for code that does not get it as an argument. The destructor withdraws
  // it before the object is deleted.
  SetStorage(m_storage.get());
  m_catalog = std::make_unique<TCatalog>();
  m_catalog->Options = CatalogOptions(*m_storage);
  InstallEngineSettings(*m_storage);
  // From here on catalog changes call back into this window. The observer methods use the list and
  // tree models without a null test, so the catalog has to stay unchanged until CreateViews has
  // run.
  m_catalog->Observer = this;
  m_document = std::make_unique<TCatalogDocument>(*m_catalog, *m_storage, *this);
  // The drive monitor lives as long as the window; created suspended.
  m_monitor = std::make_unique<vol::TDMThread>();
  vol::SetDriveMonitor(m_monitor.get());
  // The queued call carries a copy of the change into the window's own event loop, so the
  // listeners do not run inside the monitor's call. OnDriveChanged is looked up when the call
  // arrives, which lets subsystems add their listeners after this point.
  m_monitor->SetNotify([this](const vol::TDriveChange& change) {
    QMetaObject::invokeMethod(
        this,
        [this, change] {
          if (OnDriveChanged) {
            OnDriveChanged(change);
          }
        },
        Qt::QueuedConnection);
  });

  // Comes before CreateViews and CreateMenus, because both register their captions with it.
  m_localizator = std::make_unique<TWidgetLocalizator>(this);
  CreateViews();
  // Menus and toolbars are filled from the registry made here. The toolbar comes after the menus,
  // since ApplyToolbarLayout gives the Open button the recent menu that CreateMenus stores in
  // m_recentMenu.
  CreateActions();
  CreateMenus();
  CreateToolbar();
  // Delete, Copy / Move To, New Folder and the reconcile after a drag out.
  fileops::InstallFileOpCommands(*this);
  InstallBrowseFinders(*this);     // browse finders: Search/Duplicates forms, Filter Toolbar, hooks
  InstallReportCommands(*this);    // export, file listings, reports
  InstallTagCommands(*this);       // tag editor, in-place edits, batch text operations
  InstallRenamerCommands(*this);   // the File Renamer and its album lookups
  InstallPlaylistCommands(*this);  // playlists tab, basket, player toolbar and menu
  // The language file's texts over the built-in ones (menus, tabs, headers, status panel).
  ApplyMainWindowTexts(*m_storage, *this);
  LanguageChanged();
  // Needs the finished lists, splitters and toolbars, as it writes saved columns, sizes and
  // positions straight into them.
  LoadLayout();
  m_storage->OnListOptionsChanged = [this] { ApplyListOptions(); };
  ApplyListOptions();
  ApplyFontMode();
  if (QMenu* m = Menu(QStringLiteral("PlayerMenu"))) {
    m->menuAction()->setVisible(m_storage->WinampShowMenu);
  }
  // Left to the end because a new catalog arrives in CatalogReplaced, which uses the tabs, trees,
  // lists and the listeners added by the install calls above.
  m_document->NewCatalog();

  // Command states follow focus and selection.
  // The menu bar takes the focus while it is used from the keyboard; the commands keep
  // acting on the view that had it.
  m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // A null widget (the focus left the program) and menus are passed over, so m_viewFocus keeps
    // the last real view. ViewHasFocus and FocusedView fall back on it while a menu is open.
    if (now && !qobject_cast<QMenuBar*>(now) && !qobject_cast<QMenu*>(now)) {
      m_viewFocus = now;
    }
    UpdateActions();
  });
  // The command states are recomputed while the program is idle, too.
  auto* idle = new QTimer(this);
  // Four times a second. This picks up changes that send no signal to the window, such as a busy
  // check whose answer has changed.
  idle->setInterval(250);
  connect(idle, &QTimer::timeout, this, &TMainWindow::UpdateActions);
  idle->start();
  UpdateActions();
}

TMainWindow::~TMainWindow() {
  // The widgets below still change focus while they go; the catalog is gone by then.
  disconnect(m_focusWatch);
  // Reads the open folder's volume name and path, so it has to run while the catalog is alive.
  // After a normal close it does nothing, as closeEvent has saved already.
  SaveLayout();
  // The drive monitor stops before the catalog and the settings go.
  m_monitor->SetNotify(nullptr);
  // The callback is taken away before the thread stops, so no further change is queued for this
  // window, and the shared pointer is cleared before the monitor is deleted.
  m_monitor->Stop();
  vol::SetDriveMonitor(nullptr);
  m_monitor.reset();
  // The catalog goes before the views' models; nothing may call back into the window.
  m_catalog->Observer = nullptr;
  // The rows refer to records of the catalog and are dropped while those records still exist.
  for (TFileListModel* m : m_models) {
    m->Clear();
  }
  m_folderModel->Forget();
  AbortBrowseFinders(*this);  // browse finders: no worker may outlive the catalog
  // Listeners run at a point where the catalog, the views and the settings can all still be used;
  // after this loop the views are the first to go.
  for (const auto& l : m_shutdownListeners) {
    l();
  }
  // The views go while the window is whole: event filters of other windows on them may
  // still ask the host.
  m_viewFocus = nullptr;
  // m_tabs is cleared before the delete, not after. Events sent while the pages go then see
  // ActiveTab() as -1 and ActiveList() as null instead of a half-destroyed tab widget.
  QTabWidget* tabs = m_tabs;
  m_tabs = nullptr;  // no tab is shown any more
  delete tabs;
  // The lists and trees were children of the pages just deleted, so these pointers are only reset,
  // not deleted.
  m_lists = {};
  m_folderTree = m_groupTree = nullptr;
  m_playlistTree = nullptr;
  m_catalog.reset();
  SetStorage(nullptr);
  m_storage.reset();  // writes the settings
}

// True also while a menu has the focus, if `view` had it before. Opening a menu from the keyboard
// with a file list focused and choosing Properties therefore still acts on that list.
bool TMainWindow::ViewHasFocus(const QWidget* view) const {
  if (!view) {
    return false;
  }
  if (view->hasFocus()) {
    return true;
  }
  QWidget* f = QApplication::focusWidget();
  return (qobject_cast<QMenuBar*>(f) || qobject_cast<QMenu*>(f)) && m_viewFocus == view;
}

// Null until CreateActions has made the registry.
QAction* TMainWindow::Action(const char* name) const {
  return m_commands ? m_commands->Action(name) : nullptr;
}

// Makes the trees and lists first, then the pages that take them in, and connects the tab and tree
// signals last, when the widgets their slots use exist.
void TMainWindow::CreateViews() {
  m_tabs = new QTabWidget(this);
  m_tabs->setObjectName(QStringLiteral("PageControl"));
  m_tabs->setDocumentMode(true);
  // Hovering over a tab's header during a drag shows that tab after a moment.
  m_tabs->tabBar()->setAcceptDrops(true);
  m_tabs->tabBar()->installEventFilter(this);
  m_dragHoverTimer.setSingleShot(true);
  // One shot, 300 ms: DragOverTabs starts it when the pointer comes over the header of a tab not
  // shown and stops it when the pointer leaves, so quickly crossing the headers changes nothing.
  m_dragHoverTimer.setInterval(300);
  connect(&m_dragHoverTimer, &QTimer::timeout, this, [this] {
    if (m_dragHoverTab >= 0) {
      ShowTab(m_dragHoverTab);
    }
    m_dragHoverTab = -1;
  });
  // The drag is over when no mouse button is held any more.
  m_dragEndPoll.setInterval(50);
  // The headers get no event when a drag ends elsewhere, for example in a list, so the mouse
  // buttons are polled every 50 ms from the first DragEnter on.
  connect(&m_dragEndPoll, &QTimer::timeout, this, [this] {
    if (QGuiApplication::mouseButtons() == Qt::NoButton) {
      DragEnded();
    }
  });
  setCentralWidget(m_tabs);

  m_folderModel = new TFolderTreeModel(this);
  m_groupModel = new TGroupTreeModel(this);
  m_groupModel->SetCatalog(nullptr);

  auto makeTree = [this](const QString& name) {
    auto* t = new QTreeView;
    t->setObjectName(name);
    t->setHeaderHidden(true);
    t->setUniformRowHeights(true);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    // Mouse presses and tooltips reach an item view through its viewport, key presses through the
    // view itself. eventFilter handles both kinds, so it is installed on both objects.
    t->viewport()->installEventFilter(this);
    t->installEventFilter(this);
    t->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(t, &QWidget::customContextMenuRequested, this,
            [this, t](const QPoint& pos) { ShowContextMenu(t, pos); });
    return t;
  };
  m_folderTree = makeTree(QStringLiteral("CatalogTree"));
  m_folderTree->setModel(m_folderModel);
  m_groupTree = makeTree(QStringLiteral("GroupTree"));
  m_groupTree->setModel(m_groupModel);

  for (int t = 0; t < kTabCount; ++t) {
    auto* model = new TFileListModel(this);
    auto* list = new TFileListView;
    list->setObjectName(QString::fromLatin1(kListNames[t]));
    list->SetListModel(model);
    list->installEventFilter(this);
    list->setContextMenuPolicy(Qt::CustomContextMenu);
    list->viewport()->installEventFilter(this);
    list->header()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list->header(), &QWidget::customContextMenuRequested, this,
            [this, list](const QPoint& pos) {
              QMenu menu(this);
              FillHeaderMenu(&menu, list->header(), list->ListModel()->ColumnTitles());
              menu.exec(list->header()->mapToGlobal(pos));
            });
    connect(list, &QWidget::customContextMenuRequested, this,
            [this, list](const QPoint& pos) { ShowContextMenu(list, pos); });
    // The guard passes once there is a volume, and also while the notice is open, so that clicks
    // made during the notice do not ask for another one.
    list->SetClickGuard([this] { return m_catalog->VolumeCount() > 0 || m_noticeShowing; });
    connect(list, &TFileListView::GuardedClick, this, &TMainWindow::EmptyCatalogNotice);
    m_models[static_cast<size_t>(t)] = model;
    m_lists[static_cast<size_t>(t)] = list;
    // The five lists share one status bar. A list on a hidden tab must not write to it;
    // OnTabChanged refreshes the bar when its turn comes.
    connect(list, &TFileListView::StatsChanged, this, [this, t] {
      if (ActiveTab() == t) {
        RefreshStatus();
      }
    });
    connect(list, &TFileListView::QuickSearchChanged, this, [this, t](const QString& text) {
      if (ActiveTab() != t) {
        return;
      }
      // An empty text means that the quick search has ended, so the second panel goes back to the
      // usual counts.
      if (text.isEmpty()) {
        RefreshStatus();
      } else {
        m_status2->setText(FillPattern(UiString(96), {text}));
      }
    });
    connect(list, &TFileListView::RowActivated, this,
            [this, t](int row, int column) { OnRowActivated(t, row, column); });
    connect(list, &TFileListView::BackspacePressed, this, [this, t] { OnBackspace(t); });
    // Connected after SetListModel, because a Qt view gets a new selection model when its model is
    // set; a connection to the earlier one would stay silent.
    connect(list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this] { UpdateActions(); });
  }
  // Each list has its own rule for sorting by itself: results of a search are sorted as they are
  // filled in, while a playlist keeps the order of its rows.
  m_models[kTabSearch]->SetSortPolicy(TFileListModel::TSortPolicy::OnFill);
  m_models[kTabPlaylists]->SetSortPolicy(TFileListModel::TSortPolicy::Never);
  // Sorting a playlist changes an order that may have been made by hand, so only an explicit Yes
  // lets it go on.
  m_lists[kTabPlaylists]->SetConfirmSort([] {
    return tb::Prompter().Ask(MessageText(11), MessageText(1102), TPromptIcon::Question,
                              {TPromptAnswer::Yes, TPromptAnswer::No},
                              TPromptAnswer::No) == TPromptAnswer::Yes;
  });

  // Catalog and Groups: tree | list. Search and Duplicates: form above list. Playlists:
  // playlist tree | list.
  for (int t = 0; t < kTabCount; ++t) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // These slots start out empty. The subsystem that owns the form puts it in later through
    // SetTabForm, which finds the slot in m_formSlots; the playlist page below works the same way.
    if (t == kTabSearch || t == kTabDuplicates) {
      auto* slot = new QWidget;
      slot->setObjectName(t == kTabSearch ? QStringLiteral("SearchFormSlot")
                                          : QStringLiteral("DupFormSlot"));
      auto* sl = new QVBoxLayout(slot);
      sl->setContentsMargins(0, 0, 0, 0);
      auto* splitter = new QSplitter(Qt::Vertical);
      splitter->addWidget(slot);
      splitter->addWidget(m_lists[static_cast<size_t>(t)]);
      // Only the list has a stretch factor, so a larger window gives the new space to the rows and
      // not to the form.
      splitter->setStretchFactor(1, 1);
      m_formSlots[static_cast<size_t>(t)] = slot;
      m_splitters[static_cast<size_t>(t)] = splitter;
      layout->addWidget(splitter);
    } else {
      auto* splitter = new QSplitter(Qt::Horizontal);
      QWidget* left;
      if (t == kTabCatalog) {
        left = m_folderTree;
      } else if (t == kTabGroups) {
        left = m_groupTree;
      } else {
        left = new QWidget;
        left->setObjectName(QStringLiteral("PlaylistTreeSlot"));
        auto* sl = new QVBoxLayout(left);
        sl->setContentsMargins(0, 0, 0, 0);
      }
      if (t == kTabPlaylists) {
        m_formSlots[static_cast<size_t>(t)] = left;
      }
      splitter->addWidget(left);
      splitter->addWidget(m_lists[static_cast<size_t>(t)]);
      splitter->setStretchFactor(1, 1);
      // The tree cannot be dragged down to nothing; it disappears only through ToggleTrees, which
      // keeps the menu's tick in step.
      splitter->setChildrenCollapsible(false);
      m_splitters[static_cast<size_t>(t)] = splitter;
      layout->addWidget(splitter);
    }
    static const char* const kPageNames[kTabCount] = {"TabCatalog", "TabGroups", "TabSearch",
                                                      "TabDuplicates", "TabPlaylists"};
    page->setObjectName(QString::fromLatin1(kPageNames[t]));
    // Caption texts are numbered in tab order, from 1240 for t = 0 to 1244 for t = 4. The same
    // number is registered so that a language change finds the page again.
    m_localizator->AddEntry(1240 + t,
                            QString::fromLatin1(kPageNames[t]) + QStringLiteral(".Caption"));
    m_tabs->addTab(page, UiDialog(1240 + t));
  }
  // Connected after the pages are in. Adding the first page changes the current tab, and
  // OnTabChanged would then use status labels that do not exist yet.
  connect(m_tabs, &QTabWidget::currentChanged, this, &TMainWindow::OnTabChanged);
  connect(m_folderTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TMainWindow::OnFolderSelected);
  connect(m_groupTree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TMainWindow::OnGroupSelected);
  connect(m_groupTree, &QTreeView::collapsed, this, &TMainWindow::OnGroupCollapsed);
  // A model reset clears the tree's current row without a currentChanged signal, so
  // OnFolderSelected does not run and the open folder has to be dropped here.
  connect(m_folderModel, &QAbstractItemModel::modelReset, this, [this] { m_openFolder = nullptr; });

  m_status1 = new QLabel;
  m_status1->setObjectName(QStringLiteral("StatusPanel1"));
  m_status2 = new QLabel;
  m_status2->setObjectName(QStringLiteral("StatusPanel2"));
  QString widest = SelectionText(0, 0, 0, 0);
  widest = FillPattern(UiString(105), {QStringLiteral("8888888"), QStringLiteral("8888888"),
                                       QStringLiteral("8888888"), QStringLiteral("8888888")});
  // Wide enough for four numbers of seven digits plus 16 pixels. The fixed width keeps the second
  // panel from moving whenever the selection changes.
  m_status1->setFixedWidth(m_status1->fontMetrics().horizontalAdvance(widest) + 16);
  statusBar()->addWidget(m_status1);
  statusBar()->addWidget(m_status2, 1);
}

// Puts a subsystem's form into its tab and deletes what was there before. The layout makes `form`
// a child of the slot, so the window owns it from now on. A tab without a slot (Catalog, Groups)
// or a null form changes nothing.
void TMainWindow::SetTabForm(int tab, QWidget* form) {
  QWidget* slot = m_formSlots[static_cast<size_t>(tab)];
  if (!slot || !form) {
    return;
  }
  auto* layout = static_cast<QVBoxLayout*>(slot->layout());
  // takeAt hands over the layout item but not the widget in it, so both are deleted, the widget
  // first because it is reached through the item.
  while (QLayoutItem* item = layout->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  layout->addWidget(form);
}

// Connects the commands to the document and to this window's methods. A "checked rule" derives a
// tick from the real state at each update, so the tick stays right when something other than the
// command changed that state.
void TMainWindow::CreateActions() {
  m_commands = new TCommandRegistry(this);
  m_commands->SetIcons(&CommandIcon);
  m_commands->setObjectName(QStringLiteral("Commands"));
  m_commands->SetContextProvider([this] { return CommandContext(); });
  TCommandRegistry& r = *m_commands;

  r.Bind("aFileNew", [this] { m_document->CmdNew(); });
  r.Bind("aFileOpen", [this] { m_document->CmdOpen(); });
  r.Bind("aFileSave", [this] { m_document->CmdSave(); });
  r.Bind("aFileSaveAs", [this] { m_document->CmdSaveAs(); });
  QAction* autosave = r.Action("aFileAutosave");
  autosave->setChecked(m_storage->AutosaveCatalog);
  // The handler reads the action's state after the click has switched it, so isChecked is the new
  // setting and not the old one.
  r.Bind("aFileAutosave", [this, autosave] { m_document->SetAutosave(autosave->isChecked()); });
  r.Bind("aFileExit", [this] { close(); });

  r.Bind("aEditAddVolume", [this] { AddVolume(); });
  r.Bind("aEditUpdateVolume", [this] { UpdateVolume(); });
  r.Bind("aEditDeleteVolume", [this] { DeleteVolume(); });
  r.Bind("aEditUpdateFolder", [this] { UpdateFolder(); });
  r.Bind("aEditProps", [this] { ShowProperties(); });
  r.Bind("aFileProps", [this] {
    TCatalogInfoDialog dialog(*m_catalog, this);
    dialog.exec();
    // Renames and deletions stay even after Cancel.
    m_document->UpdateTitle();
    RefreshViews();
  });
  r.Bind("aEditCategory", [this] {
    // The other categories' listeners and the views are told only when the editor reports a
    // change.
    if (EditCategories(*m_catalog, 0, this)) {
      CategoriesChanged();
      RefreshViews();
    }
  });
  r.Bind("aEditSelectAll", [this] {
    if (TFileListView* l = ActiveList()) {
      if (!l->currentIndex().isValid() && l->ListModel()->rowCount() > 0) {
        l->FocusRow(0);  // the first visible column gets the focus first
      }
      l->selectAll();
    }
  });
  r.Bind("aEditInvertSelection", [this] {
    TFileListView* l = ActiveList();
    // Without rows the lower corner below would be row -1, which is no valid index.
    if (!l || l->ListModel()->rowCount() == 0) {
      return;
    }
    QItemSelection all(l->ListModel()->index(0, 0),
                       l->ListModel()->index(l->ListModel()->rowCount() - 1, kFileColumnCount - 1));
    // Toggles the whole rectangle from the first cell to the last: with five rows and two of them
    // selected, the other three end up selected.
    l->selectionModel()->select(all, QItemSelectionModel::Toggle);
  });

  for (const char* name :
       {"aViewCatalog", "aViewGroups", "aViewSearch", "aViewDuplicates", "aViewPlaylist"}) {
    // The tab number is stored in the action's data, so the loop needs no table of its own.
    const int t = r.Action(name)->data().toInt();
    r.Bind(name, [this, t] {
      // Choosing the command of the tab already shown hides or shows the trees, on the three tabs
      // that have one. Search and Duplicates have no tree; there ShowTab leaves things as they
      // are.
      if (ActiveTab() == t && (t == kTabCatalog || t == kTabGroups || t == kTabPlaylists)) {
        ToggleTrees();
      } else {
        ShowTab(t);
      }
      // The radio item follows the tab actually shown (a running search keeps its tab).
      m_commands->Action(std::string_view(kTabCommands[ActiveTab()]))->setChecked(true);
    });
  }
  r.Action("aViewCatalog")->setChecked(true);
  r.Action("aViewShowFolders")->setChecked(true);
  r.Bind("aViewShowFolders", [this] { ToggleTrees(); });
  r.Bind("aViewStatusBar",
         [this] { statusBar()->setVisible(m_commands->Action("aViewStatusBar")->isChecked()); });
  // isHidden tells whether the bar itself was hidden. isVisible would also be false while the
  // whole window is not on the screen, and the tick would be lost.
  r.SetCheckedRule("aViewStatusBar", [this] { return !statusBar()->isHidden(); });

  r.Bind("aCmdLocate", [this] { Locate(); });
  r.Bind("aCmdUpLevel", [this] { UpLevel(); });
  InstallHelpCommands(*this);
  InstallImportCommands(*this);
  InstallOptionsCommands(*this);

  // View: font sizes, the player's menu, columns.
  for (const char* name : {"aViewFontNormal", "aViewFontLarge", "aViewFontVeryLarge"}) {
    const int mode = r.Action(name)->data().toInt();
    r.Bind(name, [this, mode] {
      m_storage->FontMode = mode;
      ApplyFontMode();
    });
    // The rule compares with the stored mode, so exactly the matching size is ticked, whether the
    // mode came from the menu or from the settings.
    r.SetCheckedRule(name, [this, mode] { return m_storage->FontMode == mode; });
  }
  r.Bind("aViewPlayerMenu", [this] {
    m_storage->WinampShowMenu = m_commands->Action("aViewPlayerMenu")->isChecked();
    if (QMenu* m = Menu(QStringLiteral("PlayerMenu"))) {
      m->menuAction()->setVisible(m_storage->WinampShowMenu);
    }
  });
  r.SetCheckedRule("aViewPlayerMenu", [this] { return m_storage->WinampShowMenu; });
  r.Bind("aViewShowColumns", [this] {
    TFileListView* list = ActiveList();
    if (!list) {
      return;
    }
    TShowColumnsDialog dialog(list->header(), list->ListModel()->ColumnTitles(), this);
    dialog.exec();
  });
}

// Rebuilds the main toolbar from `layout`. CreateToolbar calls it at the start, and the
// customizing dialog calls it through a callback, so it must be able to run repeatedly on a
// toolbar that is already filled.
void TMainWindow::ApplyToolbarLayout(const TToolbarLayout& layout) {
  const std::vector<const char*> buttons = MainToolbarButtons();
  m_toolbarLayout = layout;
  // A layout with fewer entries than there are buttons is filled up with `true`: buttons it knows
  // nothing about are shown.
  m_toolbarLayout.Shown.resize(buttons.size(), true);
  // Captions: which buttons show one (mode 2 keeps what the mode before showed).
  m_captionShown.resize(buttons.size(), false);
  for (size_t i = 0; i < buttons.size(); ++i) {
    switch (layout.LabelMode) {
      case 0:
        m_captionShown[i] = CaptionInSelectiveMode(buttons[i]);
        break;
      case 1:
        m_captionShown[i] = true;
        break;
      case 3:
        m_captionShown[i] = false;
        break;
      default:
        break;
    }
  }
  // Clearing removes the tool buttons together with their styles and menus, which is why both are
  // set again below after each fill.
  m_toolbar->clear();
  FillToolbar(m_toolbar, MenuTable(TMenuTable::MainToolbar), *m_commands,
              [this, &buttons](const char* name) {
                for (size_t i = 0; i < buttons.size(); ++i) {
                  if (std::string_view(buttons[i]) == name) {
                    return bool(m_toolbarLayout.Shown[i]);
                  }
                }
                // Names that are not in the button table stay in.
                return true;
              });
  const int icon = layout.IconSize == 1 ? 32 : 16;
  m_toolbar->setIconSize(QSize(icon, icon));
  for (size_t i = 0; i < buttons.size(); ++i) {
    auto* b = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(Action(buttons[i])));
    // A button left out by the layout has no widget in the toolbar and is skipped.
    if (!b) {
      continue;
    }
    // Mode 2 moves captions under the icons and leaves the choice of buttons alone: coming from
    // mode 1 every button keeps its caption, coming from mode 3 none has one.
    b->setToolButtonStyle(!m_captionShown[i]      ? Qt::ToolButtonIconOnly
                          : layout.LabelMode == 2 ? Qt::ToolButtonTextUnderIcon
                                                  : Qt::ToolButtonTextBesideIcon);
  }
  // The Open button also lists the recent catalogs; Play offers Enqueue.
  if (auto* open = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(Action("aFileOpen")))) {
    open->setMenu(m_recentMenu);
    open->setPopupMode(QToolButton::MenuButtonPopup);
  }
  if (auto* play = qobject_cast<QToolButton*>(m_toolbar->widgetForAction(Action("aCmdOpenFile")))) {
    // The buttons are made anew on each call, the menu only once. The window owns it, as a tool
    // button does not take over the menu it is given.
    if (!m_playMenu) {
      m_playMenu = new QMenu(this);
      m_playMenu->addAction(Action("aCmdOpenFile"));
      m_playMenu->addAction(Action("aCmdEnqueueFile"));
    }
    play->setMenu(m_playMenu);
    play->setPopupMode(QToolButton::MenuButtonPopup);
  }
}

// The dialog works on the live toolbar through its callbacks; the settings are written only after
// it was accepted.
void TMainWindow::CustomizeToolbar() {
  TCustomizeToolbarDialog dialog(
      m_toolbarLayout, *m_commands, [this](const TToolbarLayout& l) { ApplyToolbarLayout(l); },
      [this] { return !m_toolbar->isHidden(); },
      [this](bool on) {
        m_toolbar->setVisible(on);
        m_commands->Update();
      },
      this);
  if (dialog.exec() == QDialog::Accepted) {
    TToolbarLayout l = dialog.Layout();
    // Visibility was switched directly on the toolbar, so the current state is put into the layout
    // before it is stored.
    l.Visible = !m_toolbar->isHidden();
    // CreateToolbar reads this same key at the next start, so the two strings have to stay equal.
    m_storage->WriteBinary(QStringLiteral("MFToolbars/Toolbar/LayoutTBSettings"),
                           ToolbarLayoutBytes(l));
    m_storage->Sync();
  }
}

// The focus decides what is shown: in the folder tree the open folder (a root stands for its
// volume), in a list the selected rows, one dialog for several and another for a single one. With
// the focus anywhere else nothing happens. The views are refreshed whatever the dialog returned.
void TMainWindow::ShowProperties() {
  TFileListView* list = ActiveList();
  if (ViewHasFocus(m_folderTree) && m_openFolder) {
    if (!m_openFolder->Parent) {
      ShowVolumeProperties(m_openFolder->Volume);
    } else {
      TRecordPropsDialog dialog(*m_catalog, m_openFolder, this);
      if (dialog.exec() == QDialog::Accepted && dialog.CategoriesAdded()) {
        CategoriesChanged();
      }
    }
    RefreshViews();
    return;
  }
  if (!list || !ViewHasFocus(list)) {
    return;
  }
  const std::vector<TRowRef> rows = list->SelectedRows();
  // Folders and files are sorted into two sets; a row that is neither is passed over.
  if (rows.size() > 1) {
    std::vector<TcatNode*> folders;
    std::vector<TcatItem*> files;
    for (const TRowRef& r : rows) {
      if (TcatNode* n = r.Folder()) {
        folders.push_back(n);
      } else if (TcatItem* f = r.File()) {
        files.push_back(f);
      }
    }
    TMultiPropsDialog dialog(*m_catalog, std::move(folders), std::move(files), this);
    if (dialog.exec() == QDialog::Accepted && dialog.CategoriesAdded()) {
      CategoriesChanged();
    }
    RefreshViews();
    return;
  }
  if (rows.empty()) {
    return;
  }
  std::unique_ptr<TRecordPropsDialog> dialog;
  if (TcatItem* f = rows.front().File()) {
    dialog = std::make_unique<TRecordPropsDialog>(*m_catalog, f, this);
  } else if (TcatNode* n = rows.front().Folder()) {
    dialog = std::make_unique<TRecordPropsDialog>(*m_catalog, n, this);
  } else {
    return;
  }
  if (dialog->exec() == QDialog::Accepted && dialog->CategoriesAdded()) {
    CategoriesChanged();
  }
  RefreshViews();
}

void TMainWindow::ApplyFontMode() {
  // Kept from the first call, before the application's font is changed. Scaling always starts from
  // it, so with a 10 point font mode 2 gives 14 and mode 0 gives 10 again, however often the mode
  // is switched.
  static const QFont base = QApplication::font();
  static constexpr double kScale[] = {1.0, 1.2, 1.4};
  // The mode comes from the settings and is used as an index, so it is limited first: a stored 7
  // counts as 2.
  const int mode = std::clamp(m_storage->FontMode, 0, 2);
  QFont f = base;
  // A font set in pixels reports no point size and is scaled in pixels, rounded to the nearest: 13
  // at 1.2 is 15.6 and becomes 16.
  if (base.pointSizeF() > 0) {
    f.setPointSizeF(base.pointSizeF() * kScale[mode]);
  } else if (base.pixelSize() > 0) {
    f.setPixelSize(static_cast<int>(base.pixelSize() * kScale[mode] + 0.5));
  }
  // Dialogs opened later take the application's font, too.
  QApplication::setFont(f);
  setFont(f);
}

void TMainWindow::ApplyListOptions() {
  // Also runs through OnListOptionsChanged, so it sets both states: without gridlines an empty
  // style sheet takes the earlier one away.
  for (TFileListView* l : m_lists) {
    l->setStyleSheet(m_storage->ShowGridlines
                         ? QStringLiteral("QTreeView::item { border-right: 1px solid palette(mid);"
                                          " border-bottom: 1px solid palette(mid); }")
                         : QString());
    l->setAllColumnsShowFocus(m_storage->FullRowSelect);
  }
}

void TMainWindow::CreateMenus() {
  // The callback makes the submenus whose contents are known only at run time and tells them apart
  // by object name. Recent files are kept in m_recentMenu for later rebuilding; sort and language
  // fill themselves just before they open.
  FillMenuBar(menuBar(), *m_commands, [this](const TMenuItem& item, QMenu* parent) {
    const QString name = QString::fromLatin1(item.Name);
    QMenu* menu = parent->addMenu(UiDialog(item.Text));
    menu->setObjectName(name);
    if (name == QLatin1String("ReopenMenu")) {
      m_recentMenu = menu;
    } else if (name == QLatin1String("SortMenu")) {
      // Sorting from the keyboard: the active list's visible columns, as a header click;
      // one choice holds, so the items are radio items.
      connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        // Built anew on each opening, because the active list, its hidden columns and its sort
        // column may have changed since.
        menu->clear();
        TFileListView* list = ActiveList();
        if (!list) {
          return;
        }
        auto* group = new QActionGroup(menu);
        QHeaderView* h = list->header();
        for (int v = 0; v < h->count(); ++v) {
          // `v` counts positions on the screen and `c` is the column in the model. Going by
          // position keeps the menu in the order the user has arranged; sorting and titles need
          // the model's column.
          const int c = h->logicalIndex(v);
          if (h->isSectionHidden(c)) {
            continue;
          }
          QAction* a = menu->addAction(list->ListModel()->ColumnTitles().value(c));
          a->setCheckable(true);
          group->addAction(a);
          a->setChecked(list->ListModel()->SortColumn() == c);
          connect(a, &QAction::triggered, list, [list, c] { list->SortBy(c); });
        }
      });
    } else if (name == QLatin1String("LanguageMenu")) {
      connect(menu, &QMenu::aboutToShow, this,
              [this, menu] { BuildLanguageMenu(*m_storage, menu, *this); });
    }
  });
  // Finds nested submenus as well as top-level ones and ties each to its text number through the
  // object name. A menu whose name is missing from the table gets no entry here.
  for (QMenu* m : menuBar()->findChildren<QMenu*>()) {
    // Menus keep their captions through a language change.
    for (const TMenuItem& i : MenuTable(TMenuTable::MenuBar)) {
      if ((i.Kind == TMenuItemKind::SubmenuBegin || i.Kind == TMenuItemKind::Placeholder) &&
          m->objectName() == QLatin1String(i.Name)) {
        m_localizator->AddEntry(i.Text, m->objectName() + QStringLiteral(".Caption"));
      }
    }
  }
  RebuildRecentMenu();
  // Opening the View menu ticks the toolbar items from the toolbars' actual visibility.
  connect(Menu(QStringLiteral("ViewMenu")), &QMenu::aboutToShow, m_commands,
          &TCommandRegistry::Update);
}

// Finds a top-level menu or makes it, so the result is not null. A new menu goes before Help, or
// to the end if there is no Help menu yet; several callers can ask for the same name and share one
// menu.
QMenu* TMainWindow::Menu(const QString& objectName, const QString& title) {
  for (QAction* a : menuBar()->actions()) {
    if (a->menu() && a->menu()->objectName() == objectName) {
      return a->menu();
    }
  }
  auto* menu = new QMenu(title, menuBar());
  menu->setObjectName(objectName);
  QMenu* help = nullptr;
  for (QAction* a : menuBar()->actions()) {
    if (a->menu() && a->menu()->objectName() == QLatin1String("HelpMenu")) {
      help = a->menu();
    }
  }
  menuBar()->insertMenu(help ? help->menuAction() : nullptr, menu);
  return menu;
}

// Null when there is no such toolbar; SaveLayout relies on that for the player's.
QToolBar* TMainWindow::Toolbar(const char* objectName) const {
  return findChild<QToolBar*>(QString::fromLatin1(objectName), Qt::FindDirectChildrenOnly);
}

void TMainWindow::CreateToolbar() {
  auto make = [this](TMenuTable table, const char* toggle, bool visible) {
    QToolBar* bar = addToolBar(UiDialog(ToolbarText(table)));
    bar->setObjectName(QString::fromLatin1(ToolbarObjectName(table)));
    bar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    FillToolbar(bar, MenuTable(table), *m_commands, [table](const char* name) {
      return table != TMenuTable::MainToolbar || !HiddenOnToolbarByDefault(name);
    });
    bar->setVisible(visible);
    // The command sets the visibility from its tick, and the rule below sets the tick from the
    // visibility, so hiding a bar in some other way is shown in the menu too.
    m_commands->Bind(
        toggle, [this, bar, toggle] { bar->setVisible(m_commands->Action(toggle)->isChecked()); });
    m_commands->SetCheckedRule(toggle, [bar] { return !bar->isHidden(); });
    return bar;
  };
  m_toolbar = make(TMenuTable::MainToolbar, "aViewToolbar", m_storage->ToolbarVisible);
  // The stored button layout (Customize Toolbar), else the design state.
  const TToolbarLayout design = DefaultToolbarLayout();
  const std::optional<QByteArray> stored =
      m_storage->ReadBinary(QStringLiteral("MFToolbars/Toolbar/LayoutTBSettings"));
  std::optional<TToolbarLayout> layout;
  if (stored) {
    layout = ParseToolbarLayout(*stored, design);
  }
  // Without a usable stored layout the design state applies. The toolbar filled a moment ago is
  // filled again here, now with captions, icon size and drop-down menus.
  ApplyToolbarLayout(layout.value_or(design));
  m_commands->Bind("aViewCustTB", [this] { CustomizeToolbar(); });
  addToolBarBreak();
  QToolBar* editing = make(TMenuTable::EditingToolbar, "aViewEditingBar", true);
  make(TMenuTable::PlayerToolbar, "aViewPlayerToolbar", m_storage->WinampShowToolbar);
  // The main and editing toolbars' own context menu has the one entry.
  for (QToolBar* bar : {m_toolbar, editing}) {
    bar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(bar, &QWidget::customContextMenuRequested, this, [this, bar](const QPoint& pos) {
      QMenu menu(this);
      menu.addAction(Action("aViewCustTB"));
      menu.exec(bar->mapToGlobal(pos));
    });
  }
}

void TMainWindow::RebuildRecentMenu() {
  m_recentMenu->clear();
  const QStringList recent = m_document->RecentCatalogs();
  int n = 1;
  for (const QString& path : recent) {
    // The number becomes the mnemonic, as in "&1 /music/a.tbn". The path is put in last, so a "%1"
    // inside a file name is not taken for a placeholder.
    QString label = QStringLiteral("&%1 %2").arg(n++).arg(path);
    QAction* a = m_recentMenu->addAction(label);
    // The path is copied into the handler, since opening a catalog may change the recent list and
    // rebuild this menu.
    connect(a, &QAction::triggered, this, [this, path] { m_document->CmdOpenRecent(path); });
  }
  m_recentMenu->setEnabled(!recent.isEmpty());
}

void TMainWindow::RecentChanged() {
  RebuildRecentMenu();
}

void TMainWindow::CategoriesChanged() {
  // The finders' category lists are rebuilt before the listeners run, in the order in which the
  // listeners were added.
  RebuildBrowseFinderCategories(*this);
  for (const auto& l : m_categoryListeners) {
    l();
  }
}

void TMainWindow::LoadLayout() {
  // Until the user sorts otherwise, the Catalog and Groups lists go by name.
  m_models[kTabCatalog]->SetSorting(kColName, Qt::AscendingOrder);
  m_models[kTabGroups]->SetSorting(kColName, Qt::AscendingOrder);
  for (int t = 0; t < kTabCount; ++t) {
    TFileListView* list = m_lists[static_cast<size_t>(t)];
    std::optional<TListSorting> sorting =
        LoadColumns(*m_storage, list->header(), QString::fromLatin1(kListNames[t]), t < 2);
    // A stored sorting replaces the default set above; without one the default stays.
    if (sorting) {
      m_models[static_cast<size_t>(t)]->SetSorting(sorting->Column, sorting->Order);
    }
    list->ShowSortIndicator();
  }
  // The size for a first start; a stored placement read next replaces it.
  resize(1200, 760);
  LoadFormPlacement(*m_storage, this, QStringLiteral("MainForm"), true);
  LoadToolbarPositions(*m_storage, this, QStringLiteral("MFToolbars"));
  statusBar()->setVisible(m_storage->StatusbarVisible);
  // One width serves the three tabs with a tree. A stored 300 in a window 1200 wide gives 300 and
  // 900; a stored 10 is raised to 60, and the list asks for at least 200.
  int width = std::max(60, m_storage->CatViewWidth);
  for (int t : {kTabCatalog, kTabGroups, kTabPlaylists}) {
    m_splitters[static_cast<size_t>(t)]->setSizes({width, std::max(200, this->width() - width)});
  }
}

void TMainWindow::SaveLayout() {
  // closeEvent and the destructor both call this. The first call counts; by the second the window
  // may already be hidden and its state no longer worth keeping.
  if (m_layoutSaved) {
    return;
  }
  m_layoutSaved = true;
  for (int t = 0; t < kTabCount; ++t) {
    TFileListModel* model = m_models[static_cast<size_t>(t)];
    TListSorting sorting{model->SortColumn(), model->SortOrder()};
    SaveColumns(*m_storage, m_lists[static_cast<size_t>(t)]->header(),
                QString::fromLatin1(kListNames[t]), t < 2, {}, &sorting);
  }
  SaveFormPlacement(*m_storage, this, QStringLiteral("MainForm"), true);
  SaveToolbarPositions(*m_storage, this, QStringLiteral("MFToolbars"));
  QList<int> sizes = m_splitters[kTabCatalog]->sizes();
  // A hidden tree has size 0 in the splitter. The width stored earlier is then kept, so the tree
  // comes back as wide as it was.
  if (!sizes.isEmpty() && sizes[0] > 0) {
    m_storage->CatViewWidth = sizes[0];
  }
  m_storage->ToolbarVisible = !m_toolbar->isHidden();
  m_storage->StatusbarVisible = !statusBar()->isHidden();
  if (QToolBar* player = Toolbar("PlayerToolbar")) {
    m_storage->WinampShowToolbar = !player->isHidden();
  }
  // With no folder open, the names stored before stay as they are.
  if (m_openFolder && m_openFolder->Volume) {
    m_storage->LastOpenedDisk = Utf8(m_openFolder->Volume->Name);
    m_storage->LastOpenedPath = Utf8(m_openFolder->Location());
  }
}

// ---- Language ----

TAILocalizator& TMainWindow::MainLocalizator() {
  return *m_localizator;
}

QStringList TMainWindow::FileListHeaders() const {
  QStringList titles = m_models[kTabCatalog]->ColumnTitles();
  titles.removeAt(kColTrack);  // "#" has no text of its own
  return titles;
}

void TMainWindow::SetFileListHeaders(const QStringList& headers) {
  // The opposite of FileListHeaders: takes the titles without the "#" column, cuts off extra ones,
  // fills missing ones with blanks and puts "#" back at kColTrack. The models therefore get
  // exactly kFileColumnCount titles, whatever a language file holds.
  QStringList titles = headers.mid(0, kFileColumnCount - 1);
  while (titles.size() < kFileColumnCount - 1) {
    titles << QString();
  }
  titles.insert(kColTrack, QStringLiteral("#"));
  for (TFileListModel* m : m_models) {
    m->SetColumnTitles(titles);
  }
}

void TMainWindow::SetStatusPanelWidth(int width) {
  // Adds the same 16 pixels as CreateViews, so `width` is the width of the text alone.
  m_status1->setFixedWidth(width + 16);
}

// Renews the texts that this code sets itself. The constructor runs it once as well, so it has to
// work with a catalog that has no categories yet.
void TMainWindow::LanguageChanged() {
  if (!m_catalog->Categories.empty()) {
    m_catalog->Categories[0] = StringText(53);
  }
  // Text numbers in the order of the groups, not in rising order: 27 stands fourth from the front
  // of the row only by position. A new group needs its number at the matching place.
  static constexpr int kGroupNumbers[kGroupCount] = {20, 21, 27, 22, 23, 24, 25, 26};
  QStringList groups;
  for (int n : kGroupNumbers) {
    groups << UiString(n);
  }
  m_groupModel->SetGroupTitles(groups);
  for (TFileListModel* m : m_models) {
    m->AllRowsChanged();
  }
  ApplyBrowseFinderTexts(*this);
  RebuildBrowseFinderCategories(*this);  // the first category's name is a text of the language
  ApplyWhatsThis();
  if (m_commands) {
    m_commands->Retranslate();
  }
  for (const auto& l : m_languageListeners) {
    l();
  }
  RefreshStatus();
}

void TMainWindow::ApplyWhatsThis() {
  m_tabs->tabBar()->setWhatsThis(UiDialog(2510));
  m_folderTree->setWhatsThis(UiDialog(2511));
  m_groupTree->setWhatsThis(UiDialog(2512));
  for (int t = 0; t < kTabCount; ++t) {
    // The lists take 2513 to 2517, followed without a gap by the two status panels.
    m_lists[static_cast<size_t>(t)]->setWhatsThis(UiDialog(2513 + t));
  }
  m_status1->setWhatsThis(UiDialog(2518));
  m_status2->setWhatsThis(UiDialog(2519));
}

// ---- Tabs and views ----

int TMainWindow::ActiveTab() const {
  // -1 while the destructor takes the tabs away; ActiveList turns that into null.
  return m_tabs ? m_tabs->currentIndex() : -1;
}

TFileListView* TMainWindow::ActiveList() const {
  int t = ActiveTab();
  return t >= 0 ? m_lists[static_cast<size_t>(t)] : nullptr;
}

void TMainWindow::ShowTab(int tab) {
  if (tab < 0 || tab >= kTabCount) {
    return;
  }
  m_tabs->setCurrentIndex(tab);
}

// Runs after the tab widget has switched. It remembers the focus of the tab left, runs the
// list-filled listeners for the new one, ticks its command and gives the focus to the remembered
// widget, the form or the list, in that order of preference.
void TMainWindow::OnTabChanged(int tab) {
  if (Busy() && tab != m_lastTab) {
    // A running search keeps its tab.
    QSignalBlocker block(m_tabs);
    // The switch has already happened and is undone. Signals are blocked meanwhile, or this call
    // would start OnTabChanged again.
    m_tabs->setCurrentIndex(m_lastTab);
    return;
  }
  if (m_lastTab >= 0 && m_lastTab < kTabCount && m_lastTab != tab) {
    QWidget* f = QApplication::focusWidget();
    // Remembered only when the focus lies inside the page being left; a focus on the tab headers
    // or a toolbar says nothing about that page.
    if (f && m_tabs->widget(m_lastTab)->isAncestorOf(f)) {
      m_rememberedFocus[static_cast<size_t>(m_lastTab)] = f;
    }
  }
  m_lastTab = tab;
  TFileListView* list = m_lists[static_cast<size_t>(tab)];
  if (OnListFilled) {
    OnListFilled(list);
  }
  // Covers changes made by clicking a header or by code, where no command was triggered that would
  // have ticked the item.
  if (QAction* a = Action(kTabCommands[tab])) {
    a->setChecked(true);
  }
  RefreshStatus();
  QWidget* focus = m_rememberedFocus[static_cast<size_t>(tab)];
  if (!focus && (tab == kTabSearch || tab == kTabDuplicates) &&
      list->ListModel()->rowCount() == 0) {
    // Nothing found yet: the form's own choice of field, else its first one.
    QWidget* slot = m_formSlots[static_cast<size_t>(tab)];
    QWidget* form =
        slot ? slot->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
    focus = form && form->focusProxy() ? form->focusProxy() : FirstFocusableIn(slot);
  }
  (focus ? focus : static_cast<QWidget*>(list))->setFocus();
  UpdateActions();
}

// The folder tree's state decides for all three trees, so they are switched together and one tick
// describes them.
void TMainWindow::ToggleTrees() {
  // isHidden, not isVisible: the tree of a tab not shown is not visible either.
  bool show = m_folderTree->isHidden();
  m_folderTree->setVisible(show);
  m_groupTree->setVisible(show);
  if (QWidget* pl = m_formSlots[kTabPlaylists]) {
    pl->setVisible(show);
  }
  Action("aViewShowFolders")->setChecked(show);
}

void TMainWindow::OnFolderSelected() {
  OpenFolderNode(TFolderTreeModel::NodeAt(m_folderTree->currentIndex()));
}

// Fills the Catalog list with the folder's subfolders, then its files. m_openFolder is set first,
// so the listeners and the status bar already see the new folder. Null empties the list and ends
// early.
void TMainWindow::OpenFolderNode(TcatNode* folder) {
  TFileListModel* model = m_models[kTabCatalog];
  TFileListView* list = m_lists[kTabCatalog];
  m_openFolder = folder;
  if (!folder) {
    model->Clear();
    RefreshStatus();
    return;
  }
  std::vector<TRowRef> rows;
  rows.reserve(folder->Folders.size() + folder->Files.size());
  for (TcatNode* sub : folder->Folders) {
    rows.emplace_back(sub);
  }
  for (TcatItem* f : folder->Files) {
    rows.emplace_back(f);
  }
  model->SetRows(std::move(rows));
  if (OnListFilled) {
    OnListFilled(list);
  }
  // A request for one opening only: UpLevel and Locate set it just before SelectFolder. It is
  // cleared even when the row is not found, or a later folder would move the focus unexpectedly.
  if (m_itemToFocus != TRowRef()) {
    int row = model->FindRow(m_itemToFocus);
    if (row >= 0) {
      list->FocusRow(row);
    }
    m_itemToFocus = TRowRef();
  }
  list->RecomputeStats();
  RefreshStatus();
  UpdateActions();
}

// Opens a folder through the tree, so that tree and list agree. Setting the current row leads
// through OnFolderSelected to OpenFolderNode. A folder the model does not know is ignored.
void TMainWindow::SelectFolder(TcatNode* folder) {
  QModelIndex idx = m_folderModel->IndexOf(folder);
  if (!idx.isValid()) {
    return;
  }
  for (QModelIndex p = idx.parent(); p.isValid(); p = p.parent()) {
    m_folderTree->expand(p);
  }
  if (!folder->Parent) {
    m_folderTree->expand(idx);
  }
  // Setting the row that is already current sends no signal, so the list is filled directly.
  if (m_folderTree->currentIndex() == idx) {
    OpenFolderNode(folder);
  } else {
    m_folderTree->setCurrentIndex(idx);
  }
  m_folderTree->scrollTo(idx);
}

void TMainWindow::OnGroupSelected() {
  FillGroupsList();
}

void TMainWindow::FillGroupsList() {
  QModelIndex cur = m_groupTree->currentIndex();
  std::optional<TGroup> group = TGroupTreeModel::GroupOf(cur);
  std::vector<TRowRef> rows;
  // Without a current group `rows` stays empty, which clears the list.
  if (group) {
    rows = GroupRows(*m_catalog, *group, m_groupModel->ValueOf(cur));
  }
  m_models[kTabGroups]->SetRows(std::move(rows));
  if (OnListFilled) {
    OnListFilled(m_lists[kTabGroups]);
  }
  RefreshStatus();
}

void TMainWindow::OnGroupCollapsed(const QModelIndex& index) {
  std::optional<TGroup> g = TGroupTreeModel::GroupOf(index);
  // Only top-level group rows are handled; a row below one has a valid parent.
  if (!g || index.parent().isValid()) {
    return;
  }
  bool focusInside = m_groupTree->currentIndex().parent() == index;
  // The current row moves up to the group before the model collapses it, so it is not left on one
  // of the rows below.
  if (focusInside) {
    m_groupTree->setCurrentIndex(index);
  }
  m_groupModel->Collapse(*g);
}

// The reset loses the current row. Only the group is selected again, not the value below it:
// someone who stood on a single value ends up on its group.
void TMainWindow::RefreshGroupTree() {
  QModelIndex cur = m_groupTree->currentIndex();
  std::optional<TGroup> g = TGroupTreeModel::GroupOf(cur);
  m_groupModel->Reset();
  if (g) {
    m_groupTree->setCurrentIndex(m_groupModel->GroupIndex(*g));
  }
}

// The two panels change roles with the tab. Catalog, Groups and Playlists show the selection on
// the left and totals on the right; Search and Duplicates show the number of rows on the left and
// the selection on the right. A running quick search takes the second panel on each tab.
void TMainWindow::RefreshStatus() {
  int tab = ActiveTab();
  TFileListView* list = ActiveList();
  if (!list) {
    return;
  }
  const TSelectionStats& s = list->Stats();
  QString selection = SelectionText(s.Size, s.Duration, s.Files, s.Folders);
  QString p1 = selection, p2;
  switch (tab) {
    case kTabCatalog:
      p2 = m_openFolder ? CountsText(m_openFolder->FolderCount(), m_openFolder->FileCount())
                        : CountsText(0, 0);
      break;
    case kTabGroups:
    case kTabPlaylists: {
      uint32_t folders = 0, files = 0;
      // Counted from the rows themselves, as these two lists have no open folder that could give
      // the totals.
      for (const TRowRef& r : list->ListModel()->Rows()) {
        r.IsFolder() ? ++folders : ++files;
      }
      p2 = CountsText(folders, files);
      break;
    }
    default:
      p1 = FillPattern(UiString(98), {QString::number(list->ListModel()->rowCount())});
      p2 = selection;
  }
  m_status1->setText(p1);
  if (list->QuickSearchActive()) {
    m_status2->setText(FillPattern(UiString(96), {list->QuickSearchTextTyped()}));
  } else {
    m_status2->setText(p2);
  }
}

void TMainWindow::UpLevel() {
  int tab = ActiveTab();
  if (tab == kTabCatalog) {
    if (m_openFolder && m_openFolder->Parent) {
      // Set before the parent opens, so OpenFolderNode puts the focus on the folder just left.
      // Going up from A/B leaves B focused in the list of A.
      m_itemToFocus = TRowRef(m_openFolder);
      SelectFolder(m_openFolder->Parent);
    }
  } else if (tab == kTabGroups) {
    QModelIndex p = m_groupTree->currentIndex().parent();
    if (p.isValid()) {
      m_groupTree->setCurrentIndex(p);
      m_groupTree->setFocus();
    }
  }
}

// Shows the focused record in the Catalog tab: a folder is opened itself, a file has its folder
// opened and its row focused. On the Catalog tab there is nothing to do.
void TMainWindow::Locate() {
  int tab = ActiveTab();
  if (tab == kTabCatalog) {
    return;
  }
  TFileListView* list = ActiveList();
  TRowRef r = list->FocusedRow();
  // In Groups the first row stands in when none has the focus, so the command also works straight
  // from the tree.
  if (r == TRowRef() && tab == kTabGroups && list->ListModel()->rowCount() > 0) {
    r = list->ListModel()->RowAt(0);
  }
  if (r == TRowRef()) {
    return;
  }
  if (TcatNode* n = r.Folder()) {
    SelectFolder(n);
  } else if (TcatItem* f = r.File()) {
    // The folder is open already, so its row is focused without filling the list again.
    if (f->Folder == m_openFolder) {
      int row = m_models[kTabCatalog]->FindRow(r);
      m_lists[kTabCatalog]->FocusRow(row);
    } else {
      m_itemToFocus = r;
      SelectFolder(f->Folder);
    }
  }
  ShowTab(kTabCatalog);
  m_lists[kTabCatalog]->setFocus();
}

// Tells whether the volumes of all selected rows can be reached, asking for discs if `allowPrompt`
// is set. On false, `missing` receives the first volume that could not be reached; on true it is
// null. An empty selection gives true.
bool TMainWindow::IsAvailableForFileView(TFileListView* list, bool allowPrompt,
                                         TSubCatalog** missing) {
  if (missing) {
    *missing = nullptr;
  }
  for (;;) {
    bool restart = false;
    for (const TRowRef& r : list->SelectedRows()) {
      TSubCatalog* v = r.IsFolder() ? r.Folder()->Volume
                                    : (r.File()->Folder ? r.File()->Folder->Volume : nullptr);
      if (!v || v->IsAvailable()) {
        continue;
      }
      // After a disc was inserted the check starts again from the first row, since the
      // availability of volumes already passed may have changed. With two missing discs this means
      // two questions and three passes.
      if (allowPrompt && InsertDisk(v)) {
        restart = true;
        break;
      }
      if (missing) {
        *missing = v;
      }
      return false;
    }
    if (!restart) {
      return true;
    }
  }
}

void TMainWindow::OnRowActivated(int tab, int row, int column) {
  TFileListModel* model = m_models[static_cast<size_t>(tab)];
  // A row can be out of range here, so it is checked before RowAt.
  if (row < 0 || row >= model->rowCount()) {
    return;
  }
  TRowRef r = model->RowAt(row);
  // Only folders in the Catalog list are opened here; other activations pass through without
  // effect.
  if (TcatNode* n = r.Folder(); n && tab == kTabCatalog) {
    SelectFolder(n);
  }
}

void TMainWindow::OnBackspace(int tab) {
  if (tab == kTabCatalog) {
    // Goes up while a folder is open, or when the tree is hidden and could not take the focus.
    if (!m_folderTree->isVisible() || m_openFolder) {
      UpLevel();
    } else {
      m_folderTree->setFocus();
    }
  } else if (tab == kTabGroups && m_groupTree->isVisible()) {
    m_groupTree->setFocus();
  }
}

bool TMainWindow::CatalogUsable() {
  return m_catalog->VolumeCount() > 0;
}

void TMainWindow::EmptyCatalogNotice() {
  // The message runs its own event loop, in which another click may ask for the notice again. The
  // flag keeps it to one box, and the lists' click guard reads it too.
  if (m_noticeShowing) {
    return;
  }
  m_noticeShowing = true;
  tb::Prompter().ShowMessage(MessageText(10), MessageText(1101), TPromptIcon::Information);
  m_noticeShowing = false;
  AddVolume();
}

// Handles a drag over the tab headers: after a short stay the tab below the pointer is shown, so
// that something can be dropped in its views. A drag from another window or program is left alone.
void TMainWindow::DragOverTabs(QEvent* event) {
  auto* tabBar = m_tabs->tabBar();
  const auto type = event->type();
  // Comes first, because a leave event carries neither source nor position and cannot be read as a
  // move.
  if (type == QEvent::DragLeave) {
    m_dragHoverTab = -1;
    m_dragHoverTimer.stop();
    return;
  }
  auto* move = static_cast<QDragMoveEvent*>(event);
  auto* source = qobject_cast<QWidget*>(move->source());
  if (!source || !isAncestorOf(source)) {
    return;  // only drags that began in this window's views
  }
  if (type == QEvent::Drop) {
    move->ignore();
    m_dragHoverTimer.stop();
    return;
  }
  if (type == QEvent::DragEnter) {
    move->acceptProposedAction();  // so the moves over the headers arrive
    // Only the first entry counts. The pointer may leave the headers and come back after the tab
    // has changed, and the starting tab and focus must not be overwritten then.
    if (m_dragStartTab < 0) {
      m_dragStartTab = ActiveTab();
      m_dragFocus = QApplication::focusWidget();
      m_dragEndPoll.start();
    }
  }
  const int tab = tabBar->tabAt(move->position().toPoint());
  // The tab already shown and the space beside the headers cancel the wait.
  if (tab < 0 || tab == ActiveTab()) {
    m_dragHoverTab = -1;
    m_dragHoverTimer.stop();
  } else if (m_dragHoverTab < 0) {
    m_dragHoverTab = tab;
    m_dragHoverTimer.start();
  }
  // Nothing is dropped on a header.
  move->setDropAction(Qt::IgnoreAction);
  // The answer is given for the header's rectangle, so Qt can apply it to further moves inside
  // that area.
  move->accept(tabBar->tabRect(tab >= 0 ? tab : 0));
}

void TMainWindow::DragEnded() {
  m_dragEndPoll.stop();
  m_dragHoverTimer.stop();
  m_dragHoverTab = -1;
  const int start = m_dragStartTab;
  // The start is copied and then cleared, so the next drag records its own. The guarded pointer
  // turns null if the widget is deleted during the wait below.
  QPointer<QWidget> focus = m_dragFocus;
  m_dragStartTab = -1;
  // Nothing to go back to: no drag was recorded, the window is closing, or the starting tab is
  // still shown.
  if (start < 0 || !m_tabs || start == ActiveTab()) {
    return;
  }
  // A moment for the drop to finish, then back to where the drag began.
  QTimer::singleShot(200, this, [this, start, focus] {
    if (!m_tabs) {
      return;
    }
    ShowTab(start);
    if (focus) {
      focus->setFocus();
    }
  });
}

// Catches events of the tab headers, lists and trees before they do. True means the event is used
// up; everything not handled here goes on to QMainWindow.
bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (m_tabs && watched == m_tabs->tabBar() &&
      (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove ||
       event->type() == QEvent::DragLeave || event->type() == QEvent::Drop)) {
    DragOverTabs(event);
    return true;
  }
  if (event->type() == QEvent::ToolTip && !m_storage->ShowTooltips) {
    for (TFileListView* l : m_lists) {
      if (watched == l->viewport()) {
        return true;  // tooltips of the lists are off
      }
    }
  }
  if (event->type() == QEvent::KeyPress) {
    auto* ke = static_cast<QKeyEvent*>(event);
    // Ctrl+X in a list switches the gridlines. Only the list itself is compared, so the key keeps
    // its usual meaning in a text field.
    if (ke->key() == Qt::Key_X && ke->modifiers() == Qt::ControlModifier &&
        std::find(m_lists.begin(), m_lists.end(), watched) != m_lists.end()) {
      m_storage->ApplyGridlines(!m_storage->ShowGridlines);
      return true;
    }
  }
  if (event->type() == QEvent::MouseButtonPress &&
      (watched == m_folderTree->viewport() || watched == m_groupTree->viewport()) &&
      !CatalogUsable()) {
    // The notice is modal, so it is opened from the event loop once this press has been dealt
    // with, not in the middle of its delivery. The press itself goes no further.
    QTimer::singleShot(0, this, &TMainWindow::EmptyCatalogNotice);
    return true;
  }
  if (event->type() == QEvent::KeyPress) {
    auto* ke = static_cast<QKeyEvent*>(event);
    bool enter = ke->key() == Qt::Key_Return || ke->key() == Qt::Key_Enter;
    if ((watched == m_folderTree || watched == m_groupTree) && enter &&
        ke->modifiers() == Qt::NoModifier) {
      TFileListView* list = watched == m_folderTree ? m_lists[kTabCatalog] : m_lists[kTabGroups];
      list->setFocus();
      // Enter in a tree moves to its list, and a list without a current row gets its first one, so
      // that the arrow keys have a place to start.
      if (!list->currentIndex().isValid() && list->ListModel()->rowCount() > 0) {
        list->FocusRow(0);
      }
      return true;
    }
    if (watched == m_folderTree && ke->key() == Qt::Key_Delete &&
        ke->modifiers() == Qt::NoModifier) {
      DeleteVolume();
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainWindow::UpdateActions() {
  if (m_commands) {
    m_commands->Update();
  }
}

// ---- The host of the subsystems' windows ----

IPrompter& TMainWindow::Prompter() {
  return tb::Prompter();
}

// Names the view that commands act on. While a menu has the focus, the view that had it before
// counts. Lists and trees must have the focus themselves, so an editor opened inside a list counts
// as Other; for the playlist tree widgets inside it count too.
TFocusView TMainWindow::FocusedView() const {
  QWidget* f = QApplication::focusWidget();
  if (qobject_cast<QMenuBar*>(f) || qobject_cast<QMenu*>(f)) {
    f = m_viewFocus;
  }
  if (!f) {
    return TFocusView::None;
  }
  auto in = [f](const QWidget* w) { return w && (f == w || w->isAncestorOf(f)); };
  if (f == ActiveList()) {
    return TFocusView::FileList;
  }
  if (f == m_folderTree) {
    return TFocusView::FolderTree;
  }
  if (f == m_groupTree) {
    return TFocusView::GroupTree;
  }
  if (in(m_playlistTree)) {
    return TFocusView::PlaylistTree;
  }
  return TFocusView::Other;
}

// Collects in one place what the command states depend on. While there are no tabs or no catalog,
// the default context is returned; this happens when the window is being built or taken down.
TCommandContext TMainWindow::CommandContext() const {
  TCommandContext c;
  if (!m_tabs || !m_catalog) {
    return c;
  }
  c.Tab = ActiveTab();
  c.Focus = FocusedView();
  if (TFileListView* l = ActiveList()) {
    c.ListRows = l->ListModel()->rowCount();
    const TSelectionStats& s = l->Stats();
    // Added in 64 bits so the sum cannot wrap, then limited to 2^30 (1073741824), which fits an
    // int.
    c.ListSelected = static_cast<int>(std::min<uint64_t>(uint64_t{s.Files} + s.Folders, 1u << 30));
    const QModelIndex cur = l->currentIndex();
    c.FocusedColumn = cur.isValid() ? cur.column() : -1;
    c.FocusedRowIsFolder = cur.isValid() && l->FocusedRow().IsFolder();
  }
  c.OpenFolder = m_openFolder != nullptr;
  // Both this and the next value are false when no folder is open, so one is not simply the
  // opposite of the other.
  c.OpenFolderIsRoot = m_openFolder && !m_openFolder->Parent;
  c.OpenFolderHasParent = m_openFolder && m_openFolder->Parent;
  c.GroupRowHasParent = m_groupTree->currentIndex().parent().isValid();
  c.PlaylistFocused = m_playlistFocused && m_playlistFocused();
  c.Modified = m_catalog->Modified;
  c.Volumes = static_cast<int>(m_catalog->VolumeCount());
  c.Categories = static_cast<int>(m_catalog->Categories.size());
  c.Busy = Busy();
  return c;
}

// The records a command works on, by focus: in the folder tree the open folder, in the group or
// playlist tree every row of the list, otherwise the selected rows of the active list.
TSelectedRecords TMainWindow::SelectedRecords() const {
  TSelectedRecords out;
  const TFocusView f = FocusedView();
  if (f == TFocusView::FolderTree) {
    if (m_openFolder) {
      out.Folders.push_back(m_openFolder);
    }
    return out;
  }
  TFileListView* list = ActiveList();
  if (!list) {
    return out;
  }
  std::vector<TRowRef> rows;
  if (f == TFocusView::GroupTree || f == TFocusView::PlaylistTree) {
    rows = list->ListModel()->Rows();  // the tree's current row stands for all of its files
  } else {
    rows = list->SelectedRows();
  }
  for (const TRowRef& r : rows) {
    if (TcatNode* n = r.Folder()) {
      out.Folders.push_back(n);
    } else if (TcatItem* i = r.File()) {
      out.Files.push_back(i);
    }
  }
  return out;
}

// The playlist subsystem brings its tree along with a function that tells whether a playlist is
// focused there. CommandContext and FocusedView cope with both being unset.
void TMainWindow::SetPlaylistTree(QWidget* tree, std::function<bool()> playlistFocused) {
  m_playlistTree = tree;
  m_playlistFocused = std::move(playlistFocused);
  if (tree) {
    tree->installEventFilter(this);
  }
  UpdateActions();
}

void TMainWindow::SetStatusText(int panel, const QString& text) {
  (panel == 0 ? m_status1 : m_status2)->setText(text);
}

// Redraws what is there after records were edited. Which rows a list holds is not worked out
// again; that is done by OpenFolderNode and FillGroupsList.
void TMainWindow::RefreshViews() {
  for (TFileListModel* m : m_models) {
    m->AllRowsChanged();
  }
  m_folderTree->viewport()->update();
  m_groupTree->viewport()->update();
  RefreshStatus();
  UpdateActions();
}

bool TMainWindow::InsertDisk(TSubCatalog* volume) {
  return InsertDiskOverride ? InsertDiskOverride(volume) : vol::InsertDisk(volume);
}

void TMainWindow::AddListFilledListener(std::function<void(TFileListView*)> listener) {
  // The function so far moves into the new one, which calls it first. Listeners thus run in the
  // order they were added, and the first one finds `before` empty.
  OnListFilled = [before = std::move(OnListFilled),
                  listener = std::move(listener)](TFileListView* list) {
    if (before) {
      before(list);
    }
    listener(list);
  };
}

void TMainWindow::NotifyListFilled(TFileListView* list) {
  if (OnListFilled) {
    OnListFilled(list);
  }
}

void TMainWindow::AddBusyCheck(std::function<bool()> busy) {
  // The window is busy as soon as one check says so; checks added later are then not asked.
  IsBusy = [before = std::move(IsBusy), busy = std::move(busy)] {
    return (before && before()) || busy();
  };
}

void TMainWindow::AddDriveChangeListener(std::function<void(const vol::TDriveChange&)> l) {
  OnDriveChanged = [before = std::move(OnDriveChanged),
                    l = std::move(l)](const vol::TDriveChange& c) {
    if (before) {
      before(c);
    }
    l(c);
  };
}

void TMainWindow::AddLanguageChangedListener(std::function<void()> listener) {
  m_languageListeners.push_back(std::move(listener));
}

void TMainWindow::AddCategoriesChangedListener(std::function<void()> listener) {
  m_categoryListeners.push_back(std::move(listener));
}

void TMainWindow::AddCatalogReplacedListener(std::function<void()> listener) {
  m_replacedListeners.push_back(std::move(listener));
}

void TMainWindow::AddShutdownListener(std::function<void()> listener) {
  m_shutdownListeners.push_back(std::move(listener));
}

// ---- Context menus ----

void TMainWindow::ShowContextMenu(QWidget* view, const QPoint& pos) {
  // Chooses the menu table for the view that was clicked, moves the focus there so that the
  // commands act on it, and runs the menu. Places without a row, and a list without a selection,
  // get no menu.
  TMenuTable table;
  std::function<bool(const char*)> shown;
  QPoint global;
  const int tab = ActiveTab();
  if (view == m_folderTree) {
    if (!CatalogUsable()) {
      EmptyCatalogNotice();
      return;
    }
    const QModelIndex idx = m_folderTree->indexAt(pos);
    if (!idx.isValid()) {
      return;
    }
    m_folderTree->setCurrentIndex(idx);  // the row becomes the open folder first
    m_folderTree->setFocus(Qt::PopupFocusReason);
    TcatNode* n = TFolderTreeModel::NodeAt(idx);
    table = n && !n->Parent ? TMenuTable::FolderRootContext : TMenuTable::FolderContext;
    global = m_folderTree->viewport()->mapToGlobal(pos);
  } else if (view == m_groupTree) {
    const QModelIndex idx = m_groupTree->indexAt(pos);
    std::optional<TGroup> g = TGroupTreeModel::GroupOf(idx);
    if (!idx.isValid() || !g) {
      return;
    }
    m_groupTree->setCurrentIndex(idx);
    m_groupTree->setFocus(Qt::PopupFocusReason);
    // A top-level row stands for a whole group, a row below it for one value. Only the top-level
    // row for all files gets the values' menu.
    const bool kindRow = !idx.parent().isValid();
    if (kindRow && (*g == TGroup::AllFolders || *g == TGroup::Titles)) {
      return;  // no commands on these rows
    }
    table = kindRow && *g != TGroup::AllFiles ? TMenuTable::GroupKindContext
                                              : TMenuTable::GroupValueContext;
    global = m_groupTree->viewport()->mapToGlobal(pos);
  } else if (view == m_playlistTree) {
    table = TMenuTable::PlaylistTreeContext;
    global = view->mapToGlobal(pos);
  } else if (auto* list = qobject_cast<TFileListView*>(view)) {
    // The commands work on the active list's selection, so a menu for a different list or for no
    // rows would have nothing to act on.
    if (list != ActiveList() || list->SelectedRows().empty()) {
      return;
    }
    list->setFocus(Qt::PopupFocusReason);
    table = TMenuTable::FileListContext;
    // Leaves out the entries that make no sense on the current tab. For the trees `shown` stays
    // empty.
    shown = [tab](const char* name) {
      const std::string_view n(name);
      if (n == "aPlRemoveFrom") {
        return tab == kTabPlaylists;
      }
      if (n == "aEditNewFolder") {
        return tab == kTabCatalog;
      }
      if (n == "aCmdLocate") {
        return tab != kTabCatalog;
      }
      return true;
    };
    // Item views report the position relative to the viewport, below the header, so it is
    // converted from there.
    global = list->viewport()->mapToGlobal(pos);
  } else {
    return;
  }
  // Current row and focus may have changed a moment ago; without this the menu would show the
  // states from before the click.
  m_commands->Update();
  QMenu menu(this);
  menu.setObjectName(QStringLiteral("ContextMenu"));
  FillContextMenu(&menu, MenuTable(table), *m_commands, shown);
  if (menu.isEmpty()) {
    return;
  }
  menu.exec(global);
}

// ---- Rows and the catalog's observer ----

void TMainWindow::RemoveRowsEverywhere(std::span<TcatNode* const> folders,
                                       std::span<TcatItem* const> files, int except) {
  // Takes records out of the lists, leaving out tab `except`. The records must still exist,
  // because the Parent links are followed below.
  for (int t = 0; t < kTabCount; ++t) {
    if (t != except) {
      m_models[static_cast<size_t>(t)]->RemoveRows(folders, files);
    }
  }
  // The item to focus and the open folder must not outlive their records.
  std::unordered_set<const TcatNode*> gone(folders.begin(), folders.end());
  // Walks up from a node to its root, so it finds the node itself or a removed folder at whatever
  // depth above it: with A removed, A/B/C counts as gone.
  auto below = [&](const TcatNode* n) {
    for (; n; n = n->Parent) {
      if (gone.count(n)) {
        return true;
      }
    }
    return false;
  };
  if (TcatItem* f = m_itemToFocus.File()) {
    if (std::find(files.begin(), files.end(), f) != files.end() || below(f->Folder)) {
      m_itemToFocus = TRowRef();
    }
  } else if (TcatNode* n = m_itemToFocus.Folder(); n && below(n)) {
    m_itemToFocus = TRowRef();
  }
  // The open folder may lie below a removed one without being in `folders` itself, so the whole
  // list is cleared, not just single rows.
  if (m_openFolder && below(m_openFolder)) {
    m_openFolder = nullptr;
    m_models[kTabCatalog]->Clear();
  }
}

void TMainWindow::ClearRowsEverywhere() {
  // Empties the lists only. The folder and group trees are left to the caller, as CatalogCleared
  // shows.
  for (TFileListModel* m : m_models) {
    m->Clear();
  }
  m_openFolder = nullptr;
  m_itemToFocus = TRowRef();
}

void TMainWindow::CatalogCleared() {
  if (m_playlistHooks != nullptr) {
    m_playlistHooks->CatalogCleared();
  }
  // The tree built by an earlier load no longer counts, so CatalogReplaced will build one unless
  // another load does.
  m_treeLoaded = false;
  ClearRowsEverywhere();
  m_folderModel->Forget();
  m_groupModel->Reset();
}

void TMainWindow::CatalogLoaded() {
  m_folderModel->Reset(m_catalog.get());
  // Tells CatalogReplaced that the tree is already there, so it is not built twice for one load.
  m_treeLoaded = true;
  m_groupModel->SetCatalog(m_catalog.get());
  m_groupModel->Reset();
}

void TMainWindow::VolumeAdded(TSubCatalog* volume) {
  m_folderModel->AddVolume(volume);
}

void TMainWindow::RemoveRows(std::span<TcatNode* const> folders, std::span<TcatItem* const> files) {
  // Lists first, then the tree: this call already lets go of an open folder that is being removed,
  // before its row leaves the tree.
  RemoveRowsEverywhere(folders, files);
  m_folderModel->RemoveFolders(folders);
  RefreshStatus();
  if (m_playlistHooks != nullptr) {
    m_playlistHooks->RemoveRows(folders, files);
  }
}

void TMainWindow::PlaylistsReset(int shown) {
  if (m_playlistHooks != nullptr) {
    m_playlistHooks->PlaylistsReset(shown);
  }
}

TcatItem* const* TMainWindow::ShownPlaylistRows(size_t* count) {
  if (m_playlistHooks == nullptr) {
    *count = 0;
    // Without the playlist subsystem there are no rows; the count is set to 0 as well, so the
    // caller has nothing to read through the null pointer.
    return nullptr;
  }
  return m_playlistHooks->ShownPlaylistRows(count);
}

int TMainWindow::ShownPlaylist() {
  // -1 means that no playlist is shown.
  return m_playlistHooks != nullptr ? m_playlistHooks->ShownPlaylist() : -1;
}

void TMainWindow::ReplaceShownPlaylistRows(
    std::span<const std::pair<TcatItem*, TcatItem*>> changes) {
  if (m_playlistHooks != nullptr) {
    m_playlistHooks->ReplaceShownPlaylistRows(changes);
  }
}

void TMainWindow::FolderCreated(TcatNode* folder) {
  m_folderModel->AddFolder(folder);
  // The new row is needed only if the parent is the folder being shown. The last test rules out a
  // new root while nothing is open, where both sides would be null and equal.
  if (folder && folder->Parent == m_openFolder && m_openFolder) {
    TRowRef r(folder);
    m_models[kTabCatalog]->AddRows(std::span<const TRowRef>(&r, 1));
  }
}

void TMainWindow::FolderReplaced(TcatNode* old, TcatNode* replacement) {
  bool wasOpen = false;
  // Looked up before the rows are removed, since that clears m_openFolder. The open folder also
  // counts when it lies somewhere below `old`; afterwards `replacement` itself is opened, not the
  // subfolder that was open.
  for (TcatNode* n = m_openFolder; n; n = n->Parent) {
    if (n == old) {
      wasOpen = true;
    }
  }
  TcatNode* const gone[] = {old};
  RemoveRowsEverywhere(gone, {});
  m_folderModel->ReplaceFolder(old, replacement);
  if (wasOpen) {
    SelectFolder(replacement);
  }
}

// ---- Catalog life ----

void TMainWindow::ClearViews() {
  ClearRowsEverywhere();
}

void TMainWindow::CatalogReplaced(bool opened) {
  // A load has built the tree already; New and failed opens get theirs here.
  if (!m_treeLoaded) {
    m_folderModel->Reset(m_catalog.get());
  }
  // Used up here, so that the next New builds its own tree.
  m_treeLoaded = false;
  // The status bar counts the new catalog, not the last one.
  for (TFileListView* l : m_lists) {
    l->RecomputeStats();
  }
  m_groupModel->SetCatalog(m_catalog.get());
  m_groupModel->Reset();
  if (opened && m_folderModel->rowCount() > 0) {
    QModelIndex first = m_folderModel->index(0, 0);
    // Selecting the first volume fills the Catalog list through currentChanged. A new or empty
    // catalog has no volume to select, so its list stays empty.
    m_folderTree->setCurrentIndex(first);
    m_folderTree->expand(first);
  }
  ShowTab(kTabCatalog);
  RefreshStatus();
  // Listeners come after the trees, tab and status bar, so they find the window already showing
  // the new catalog.
  for (const auto& l : m_replacedListeners) {
    l();
  }
  UpdateActions();
}

void TMainWindow::SetWindowTitle(const QString& title) {
  setWindowTitle(title);
  UpdateActions();
}

bool TMainWindow::Busy() const {
  return IsBusy && IsBusy();
}

std::optional<QString> TMainWindow::ChooseOpenFile(const QString& caption, const QString& folder,
                                                   const QString& filter) {
  if (ChooseFileOverride) {
    // Replaces the dialog altogether when set; folder and filter play no part then.
    return ChooseFileOverride(caption);
  }
  QFileDialog dialog(this, caption, folder, filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  FitFileDialog(dialog);
  // Cancelling and accepting without a file both give an empty result.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles().first();
}

std::optional<QString> TMainWindow::ChooseSaveFile(const QString& caption, const QString& folder,
                                                   const QString& fileName, const QString& filter) {
  if (ChooseFileOverride) {
    return ChooseFileOverride(caption);
  }
  QFileDialog dialog(this, caption, folder, filter);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  // The replace question is our own.
  dialog.setOption(QFileDialog::DontConfirmOverwrite);
  // Added to a name typed without an ending: "music" becomes "music.tbn".
  dialog.setDefaultSuffix(QStringLiteral("tbn"));
  FitFileDialog(dialog);
  if (!fileName.isEmpty()) {
    dialog.selectFile(fileName);
  }
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return std::nullopt;
  }
  return dialog.selectedFiles().first();
}

void TMainWindow::RunStartUp() {
  if (m_started) {
    return;
  }
  // Set before StartUp, which may run an event loop of its own; a second show event during that
  // time must not start it again.
  m_started = true;
  m_document->StartUp(m_commandLineFile);
  // The keyboard starts in the folder tree (or the list when the tree is hidden), not on the
  // tab headers.
  QWidget* f = QApplication::focusWidget();
  // A focus set during the start inside the window is respected; only a missing one, one outside
  // the window or one on the headers is replaced.
  if (!f || !isAncestorOf(f) || f == m_tabs->tabBar()) {
    QWidget* view = m_folderTree->isHidden() ? static_cast<QWidget*>(ActiveList()) : m_folderTree;
    if (ActiveTab() == kTabCatalog && view) {
      view->setFocus(Qt::OtherFocusReason);
    }
  }
  UpdateActions();
}

void TMainWindow::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!m_started) {
    // Starts from the event loop, so showing the window is completed first. If several show events
    // queue this, RunStartUp lets only the first one through.
    QTimer::singleShot(0, this, &TMainWindow::RunStartUp);
  }
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  if (m_tray) {
    m_tray->hide();
  }
  // With the flag set by CloseWithoutAsking no question is put; otherwise CanClose may refuse, and
  // then the layout is not saved either, as the window stays open.
  if (m_closeWithoutAsking) {
    m_document->CloseWithoutAsking();
  } else if (!m_document->CanClose()) {
    event->ignore();
    return;
  }
  SaveLayout();
  event->accept();
}

void TMainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !m_storage->MinimizeToTray ||
      !QSystemTrayIcon::isSystemTrayAvailable()) {
    return;
  }
  // Minimizing with the tray option on turns into hiding, with an icon to come back by. The base
  // class has seen the event before this.
  if (isMinimized()) {
    // Modal work windows keep the program on the screen.
    if (QApplication::activeModalWidget()) {
      return;
    }
    // Made on the first use and then only shown and hidden, so the click handler is connected
    // once.
    if (!m_tray) {
      m_tray = new QSystemTrayIcon(windowIcon(), this);
      connect(m_tray, &QSystemTrayIcon::activated, this,
              [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Trigger) {
                  m_tray->hide();
                  Activate();
                }
              });
    }
    m_tray->setToolTip(windowTitle().left(63));
    m_tray->show();
    // Hiding waits until the state change has been fully handled, rather than happening in the
    // middle of this event.
    QTimer::singleShot(0, this, &QWidget::hide);
  }
}

void TMainWindow::CloseWithoutAsking() {
  // Dialogs of the run go first; their questions cannot be answered any more.
  while (QWidget* modal = QApplication::activeModalWidget()) {
    modal->close();
    // The dialog is still in front, so it refused to close. Without this stop the loop would try
    // the same one forever.
    if (QApplication::activeModalWidget() == modal) {
      break;
    }
  }
  m_closeWithoutAsking = true;
  close();
  // Ends the event loop explicitly, so the program does not depend on Qt noticing that its last
  // window was closed.
  QApplication::quit();
}

// Brings the window to the front in each case, even if the file is then not opened: no path, no
// such file, a running task or an open dialog.
void TMainWindow::OpenCatalogFromOutside(const QString& path) {
  Activate();
  if (path.isEmpty() || !QFileInfo(path).isFile() || Busy() || QApplication::activeModalWidget()) {
    return;
  }
  // The path is made absolute before comparing, so a relative name for the catalog already open is
  // recognized and it is not loaded again.
  if (QFileInfo(path).absoluteFilePath() == QString::fromStdString(m_catalog->FileName)) {
    return;
  }
  if (m_document->AskSaveChanges()) {
    m_document->OpenCatalogFile(QFileInfo(path).absoluteFilePath());
  }
}

void TMainWindow::Activate() {
  if (m_tray) {
    m_tray->hide();
  }
  show();
  // Only the minimized bit is removed, so a window that was maximized before comes back maximized.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

}  // namespace tb

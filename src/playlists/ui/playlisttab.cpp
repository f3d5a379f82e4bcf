/*
 * Runs the Playlists tab: a tree of playlists beside a file list that shows the rows of the chosen
 * one. The playlist book holds the data; commands, drops and catalog hooks change it, and its
 * callbacks refill the tree model and the file list. SelectShown then brings the tree's selection
 * in line and emits Changed for the other views. Playing starts from activated rows, double-clicks
 * or commands, and passes through a disc check where a volume may be absent. At shutdown, Detach
 * must cut callbacks and filters before the window's views go.
 */
#include "playlists/ui/playlisttab.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTreeView>
#include <QUrl>

#include "app/commands.h"
#include "app/mainhost.h"
#include "browse/ui/filelistmodel.h"
#include "browse/ui/filelistview.h"
#include "browse/viewtexts.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "playlists/tplayerlaunch.h"
#include "playlists/tplaylistfile.h"
#include "settings/ttbnstorage.h"

namespace tb {
namespace {

bool IsPlaylistFile(const QString& path) {
  const QString lower = path.toLower();
  return lower.endsWith(QLatin1String(".m3u")) || lower.endsWith(QLatin1String(".pls"));
}

// Keeps just the local .m3u and .pls files of a drag, in their given order. An empty result, also
// for null data, means there is nothing to load, and AcceptsDrop refuses the drag on that ground.
QStringList PlaylistFilesOf(const QMimeData* mime) {
  QStringList out;
  if (mime == nullptr || !mime->hasUrls()) {
    return out;
  }
  for (const QUrl& u : mime->urls()) {
    if (u.isLocalFile() && IsPlaylistFile(u.toLocalFile())) {
      out << u.toLocalFile();
    }
  }
  return out;
}

TPlayerSettings PlayerSettingsOf(const TtbnStorage& s) {
  return {s.PlayerFilename(), s.PlayerEnqueueArgument};
}

void ShowWriteError(const std::string& message) {
  Prompter().ShowMessage(MessageText(13), message, TPromptIcon::Error);
}

}  // namespace

// ---------------------------------------------------------------------------------------

int TPlaylistTreeModel::rowCount(const QModelIndex& parent) const {
  // Playlists are a flat list: a row reports no children, and without that the tree view would
  // show the whole list again below each row.
  return parent.isValid() ? 0 : static_cast<int>(m_book.Count());
}

QVariant TPlaylistTreeModel::data(const QModelIndex& index, int role) const {
  const TPlaylist* list = m_book.At(index.row());
  // EditRole gives the same name as DisplayRole, so the in-place editor opens with the current
  // text instead of an empty field.
  if (list == nullptr || (role != Qt::DisplayRole && role != Qt::EditRole)) {
    return {};
  }
  return Utf8(list->Name);
}

bool TPlaylistTreeModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  if (role != Qt::EditRole) {
    return false;
  }
  // An empty text keeps the old name.
  const bool renamed = m_book.Rename(index.row(), value.toString().toStdString());
  if (renamed) {
    Q_EMIT dataChanged(index, index);
  }
  return renamed;
}

Qt::ItemFlags TPlaylistTreeModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) {
    // An invalid index stands for the empty space below the rows; it takes drops so that a new
    // playlist can be made there.
    return Qt::ItemIsDropEnabled;
  }
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsEditable | Qt::ItemIsDropEnabled |
         Qt::ItemNeverHasChildren;
}

QVariant TPlaylistTreeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (section == 0 && orientation == Qt::Horizontal && role == Qt::DisplayRole) {
    return UiDialog(1507);
  }
  return {};
}

// The view rereads everything and loses its current row and selection, which is why the
// OnListsChanged handler calls SelectShown right after.
void TPlaylistTreeModel::Reset() {
  beginResetModel();
  endResetModel();
}

// ---------------------------------------------------------------------------------------

TPlaylistTab::TPlaylistTab(IMainHost& host, QObject* parent)
    : QObject(parent), m_host(host), m_book(host.Catalog()) {
  host.SetPlaylistHooks(this);
  host.AddShutdownListener([this] { Detach(); });

  m_model = new TPlaylistTreeModel(m_book, this);
  m_tree = new QTreeView;
  m_tree->setObjectName(QStringLiteral("PlaylistTree"));
  m_tree->setModel(m_model);
  m_tree->setRootIsDecorated(false);
  m_tree->setUniformRowHeights(true);
  m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
  m_tree->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
  m_tree->setAcceptDrops(true);
  m_tree->setDropIndicatorShown(true);
  m_tree->setDragDropMode(QAbstractItemView::DropOnly);
  m_tree->header()->setStretchLastSection(true);
  m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
  m_tree->installEventFilter(this);
  // Two filters are needed: key presses arrive at the tree itself, while drag and drop events
  // arrive at its viewport.
  m_tree->viewport()->installEventFilter(this);
  // Must follow setModel, which gives the view a new selection model; a connection made earlier
  // would be to one no longer in use.
  connect(m_tree->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TPlaylistTab::OnTreeCurrentChanged);
  m_tree->setWhatsThis(UiDialog(1511));
  host.AddLanguageChangedListener([tree = m_tree] {
    if (tree) {
      tree->setWhatsThis(UiDialog(1511));
    }
  });
  connect(m_tree, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
    if (index.isValid()) {
      // The playlist is shown first, because Rows() returns those of the shown playlist. An empty
      // one starts nothing.
      ShowPlaylist(index.row());
      const std::vector<TcatItem*> files = m_book.Rows();
      if (!files.empty()) {
        PlayFilesNow(files, m_host.Settings().OnDblClickFile == 1);
      }
    }
  });
  connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
    QMenu menu;
    for (const TMenuItem& item : MenuTable(TMenuTable::PlaylistTreeContext)) {
      if (item.Kind == TMenuItemKind::Separator) {
        menu.addSeparator();
      } else if (item.Kind == TMenuItemKind::Command) {
        if (QAction* a = m_host.Commands().Action(item.Name)) {
          menu.addAction(a);
        }
      }
    }
    // The commands' states are brought up to date before the menu opens, since they depend on the
    // focus and selection of this moment.
    m_host.Commands().Update();
    menu.exec(m_tree->viewport()->mapToGlobal(pos));
  });
  host.SetTabForm(kTabPlaylists, m_tree);
  host.SetPlaylistTree(m_tree, [this] { return PlaylistFocused(); });

  TFileListView* list = List();
  list->setAcceptDrops(true);
  list->setDragDropMode(QAbstractItemView::DragDrop);
  list->setDropIndicatorShown(true);
  list->viewport()->installEventFilter(this);
  connect(list, &TFileListView::Sorted, this, [this] {
    // The confirmed header sort becomes the playlist's order.
    std::vector<TcatItem*> order;
    // The model is already sorted, so its rows are read back as the new order; rows without a file
    // are left out.
    for (const TRowRef& r : m_host.ListModel(kTabPlaylists)->Rows()) {
      if (TcatItem* f = r.File()) {
        order.push_back(f);
      }
    }
    // The list holds this order already. While the flag is set, SyncRows leaves the model's rows
    // alone and refreshes just the statistics and status.
    m_syncing = true;
    m_book.SetOrder(std::move(order));
    m_syncing = false;
    Q_EMIT Changed();
  });
  // Backspace in the list goes to the tree when it is shown.
  connect(list, &TFileListView::BackspacePressed, this, [this] {
    if (m_tree && m_tree->isVisible()) {
      m_tree->setFocus();
    }
  });
  for (int t = 0; t < kTabCount; ++t) {
    TFileListView* view = m_host.FileList(t);
    connect(view, &TFileListView::RowActivated, this, [this, t](int row, int column) {
      TFileListModel* model = m_host.ListModel(t);
      if (row < 0 || row >= model->rowCount()) {
        return;
      }
      const TRowRef r = model->RowAt(row);
      if (TcatItem* f = r.File()) {
        // With editing on double-click switched on, a double-click outside the name column belongs
        // to the editor; one on the name still plays.
        if (column != kColName && m_host.Settings().DblClickToEdit) {
          return;  // in-place editing has it
        }
        PlayOne(f);
      } else if (r.Folder() != nullptr && t != kTabCatalog) {
        PlaySelection(m_host.Settings().OnDblClickFile == 1);
      }
    });
  }
  if (QTreeView* groups = m_host.GroupTree()) {
    connect(groups, &QTreeView::doubleClicked, this, [this](const QModelIndex& index) {
      // Top-level rows of the group tree have no valid parent and do not play. For a row below
      // them, the visible files of the Groups list are played.
      if (index.parent().isValid()) {
        const std::vector<TcatItem*> files = FilesOf(m_host.FileList(kTabGroups), false);
        if (!files.empty()) {
          PlayFilesNow(files, m_host.Settings().OnDblClickFile == 1);
        }
      }
    });
  }

  // Installed last, since both callbacks use the model, the tree and the host's list, which have
  // to exist by then.
  m_book.OnRowsChanged = [this] { SyncRows(); };
  m_book.OnListsChanged = [this] {
    m_model->Reset();
    SelectShown();
  };
}

TPlaylistTab::~TPlaylistTab() = default;

void TPlaylistTab::Detach() {
  // The window is going: nothing may call back into it.
  m_closing = true;
  // The hooks and book callbacks go first, so a catalog being torn down no longer reaches the
  // views. The m_closing flag covers events that still arrive at the filter.
  m_host.SetPlaylistHooks(nullptr);
  m_book.OnRowsChanged = nullptr;
  m_book.OnListsChanged = nullptr;
  if (m_tree) {
    m_tree->selectionModel()->disconnect(this);
    m_tree->disconnect(this);
    m_tree->removeEventFilter(this);
    m_tree->viewport()->removeEventFilter(this);
  }
  for (int t = 0; t < kTabCount; ++t) {
    m_host.FileList(t)->disconnect(this);
  }
  List()->viewport()->removeEventFilter(this);
  if (QTreeView* groups = m_host.GroupTree()) {
    groups->disconnect(this);
  }
}

TFileListView* TPlaylistTab::List() const {
  return m_host.FileList(kTabPlaylists);
}

// In spite of its name, this asks for a current tree row and a shown playlist, not for keyboard
// focus.
bool TPlaylistTab::PlaylistFocused() const {
  return m_tree && m_tree->currentIndex().isValid() && m_book.ShownList() != nullptr;
}

QString TPlaylistTab::NewName() const {
  return UiDialog(1500);
}

// Runs after the shown playlist's rows change. The list is refilled before the statistics and
// status are computed, because they describe the rows in it; during a sort the refill is skipped.
void TPlaylistTab::SyncRows() {
  std::vector<TRowRef> rows;
  rows.reserve(m_book.Rows().size());
  for (TcatItem* f : m_book.Rows()) {
    rows.emplace_back(f);
  }
  TFileListModel* model = m_host.ListModel(kTabPlaylists);
  if (!m_syncing) {
    model->SetRows(std::move(rows));
  }
  m_host.NotifyListFilled(List());
  List()->RecomputeStats();
  m_host.RefreshStatus();
  Q_EMIT Changed();
}

void TPlaylistTab::SelectShown() {
  if (!m_tree) {
    return;
  }
  // Without the block, setting the current row would come back through OnTreeCurrentChanged into
  // ShowPlaylist. The view misses the signals too, hence the explicit scroll and repaint below.
  const QSignalBlocker block(m_tree->selectionModel());
  const int shown = m_book.Shown();
  if (shown < 0) {
    m_tree->selectionModel()->clear();
  } else {
    const QModelIndex index = m_model->index(shown, 0);
    m_tree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_tree->scrollTo(index);
  }
  m_tree->viewport()->update();
  Q_EMIT Changed();
}

void TPlaylistTab::OnTreeCurrentChanged() {
  const QModelIndex current = m_tree->currentIndex();
  ShowPlaylist(current.isValid() ? current.row() : -1);
}

void TPlaylistTab::ShowPlaylist(int index) {
  // Stops repeated work when the tree reports the playlist already shown, so the list also keeps
  // its scroll position. An index of -1 means that no playlist is shown.
  if (index == m_book.Shown()) {
    return;
  }
  m_book.Show(index);
  SelectShown();
  List()->scrollToTop();
}

// ---- Commands --------------------------------------------------------------------------

void TPlaylistTab::NewPlaylist() {
  m_book.New(NewName().toStdString());
  SelectShown();
  m_tree->setFocus();
  // The index is made after New and SelectShown, so it points at the new playlist; its name opens
  // for editing at once.
  m_tree->edit(m_model->index(m_book.Shown(), 0));
}

void TPlaylistTab::RenameFocused() {
  const QModelIndex current = m_tree->currentIndex();
  if (current.isValid()) {
    m_tree->setFocus();
    m_tree->edit(current);
  }
}

void TPlaylistTab::DeleteFocused() {
  const QModelIndex current = m_tree->currentIndex();
  if (!current.isValid()) {
    return;
  }
  m_book.Delete(current.row());
  SelectShown();
}

void TPlaylistTab::RemoveSelected() {
  std::vector<size_t> positions;
  for (const QModelIndex& i : List()->selectionModel()->selectedRows()) {
    positions.push_back(static_cast<size_t>(i.row()));
  }
  if (positions.empty()) {
    return;
  }
  // Taken before the positions are moved away. The focus then goes to the row that slid into the
  // gap, or to the last one: removing rows 8 and 9 of 10 leaves 8 rows, and min(8, 7) gives row 7.
  const int first = static_cast<int>(*std::min_element(positions.begin(), positions.end()));
  m_book.RemoveRows(std::move(positions));
  if (List()->model()->rowCount() > 0) {
    List()->FocusRow(std::min(first, List()->model()->rowCount() - 1));
  }
}

void TPlaylistTab::SaveToFile() {
  const TPlaylist* shown = m_book.ShownList();
  if (shown == nullptr) {
    return;
  }
  const QString m3u = UiDialog(1505);
  const QString pls = UiDialog(1506);
  const QString proposed = Utf8(shown->Name) + QStringLiteral(".m3u");
  QString path;
  bool asPls = false;
  // When set, this callback stands in for the file dialog, and no value from it means cancelled.
  if (ChooseFile) {
    auto chosen = ChooseFile(true, proposed);
    if (!chosen) {
      return;
    }
    path = *chosen;
    // The callback can name the format with a four-character ending: "/m/a.txt|pls" gives the path
    // "/m/a.txt" in PLS format. Without an ending the format is M3U.
    asPls = path.endsWith(QLatin1String("|pls"));
    if (asPls || path.endsWith(QLatin1String("|m3u"))) {
      path.chop(4);
    }
  } else {
    QFileDialog dialog(m_host.DialogParent(), UiMessage(16),
                       m_host.Settings().WorkDirectory() + QLatin1Char('/') + proposed,
                       m3u + QStringLiteral(";;") + pls);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(proposed);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
      return;
    }
    path = dialog.selectedFiles().front();
    asPls = dialog.selectedNameFilter() == pls;
  }
  // The folder is remembered before writing, so the next dialog starts there even if the write
  // fails.
  m_host.Settings().SetWorkDirectory(QFileInfo(path).absolutePath());
  // Every visible row of the shown playlist, in list order.
  const std::vector<TcatItem*> files = FilesOf(List(), false);
  const TPlaylistWriteResult r =
      WritePlaylist(path.toStdString(), files, asPls ? TPlaylistFormat::PLS : TPlaylistFormat::M3U,
                    m_host.Settings().EnableID3Usage);
  if (!r.Ok) {
    ShowWriteError(r.Message);
  }
}

void TPlaylistTab::LoadFromFile() {
  QString path;
  if (ChooseFile) {
    auto chosen = ChooseFile(false, {});
    if (!chosen) {
      return;
    }
    path = *chosen;
  } else {
    path = QFileDialog::getOpenFileName(m_host.DialogParent(), UiMessage(15),
                                        m_host.Settings().WorkDirectory(),
                                        UiDialog(1505) + QStringLiteral(";;") + UiDialog(1506));
    if (path.isEmpty()) {
      return;
    }
  }
  m_host.Settings().SetWorkDirectory(QFileInfo(path).absolutePath());
  m_book.LoadFile(path.toStdString());
  SelectShown();
}

// Turns list rows into files: hidden rows are skipped, and folder rows go to ExpandRows along with
// the file rows. The result follows the order on screen, so what is played or added matches what
// the user sees.
std::vector<TcatItem*> TPlaylistTab::FilesOf(TFileListView* list, bool selectedOnly) const {
  std::vector<TSelectedRow> rows;
  TFileListModel* model = list->ListModel();
  auto take = [&](int row) {
    if (list->isRowHidden(row, QModelIndex())) {
      return;
    }
    const TRowRef r = model->RowAt(row);
    rows.push_back({r.File(), r.Folder()});
  };
  if (selectedOnly) {
    QModelIndexList selected = list->selectionModel()->selectedRows();
    // Qt returns selected rows in no promised order, often that of the clicks, so they are sorted
    // by row.
    std::sort(selected.begin(), selected.end(),
              [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& i : selected) {
      take(i.row());
    }
  } else {
    for (int row = 0; row < model->rowCount(); ++row) {
      take(row);
    }
  }
  return ExpandRows(rows);
}

void TPlaylistTab::AddToPlaylist() {
  TFileListView* list = m_host.ActiveList();
  if (list == nullptr || list == List()) {
    return;
  }
  std::vector<TcatItem*> files;
  // With the focus in the folder tree, the files below the open folder are taken. Otherwise it is
  // the list's selection if the list has the focus, or else its visible rows.
  if (m_host.FolderTree() && m_host.ViewHasFocus(m_host.FolderTree()) && m_host.OpenFolder()) {
    AppendFilesBelow(*m_host.OpenFolder(), files);
  } else {
    files = FilesOf(list, m_host.ViewHasFocus(list));
  }
  m_book.Add(files, NewName().toStdString());
  SelectShown();
}

void TPlaylistTab::PlaySelection(bool enqueue) {
  TFileListView* list = m_host.ActiveList();
  if (list == nullptr) {
    return;
  }
  const bool treeFocused = m_host.FolderTree() && m_host.ViewHasFocus(m_host.FolderTree());
  if (m_host.ActiveTab() == kTabCatalog || treeFocused) {
    // The open folder's disc first.
    TcatNode* folder = m_host.OpenFolder();
    TSubCatalog* volume = folder != nullptr ? folder->Volume : nullptr;
    // InsertDisk is reached just when the volume is known and not available. If it returns false,
    // nothing is played.
    if (volume != nullptr && !volume->IsAvailable() && !m_host.InsertDisk(volume)) {
      return;
    }
  }
  std::vector<TcatItem*> files;
  // With the focus in the playlist tree, the whole shown playlist is played, whatever is selected
  // in the list.
  if (m_host.ActiveTab() == kTabPlaylists && m_tree && m_tree->hasFocus()) {
    files = m_book.Rows();
  } else {
    // The selection counts just while the list has the focus; from elsewhere the visible rows are
    // played.
    files = FilesOf(list, m_host.ViewHasFocus(list) && !treeFocused);
  }
  if (!files.empty()) {
    PlayFilesNow(files, enqueue);
  }
}

void TPlaylistTab::PlayFilesNow(const std::vector<TcatItem*>& files, bool enqueue) {
  const TPlayFilesResult r = PlayFiles(files, enqueue, PlayerSettingsOf(m_host.Settings()),
                                       m_host.Settings().EnableID3Usage);
  if (!r.Written) {
    ShowWriteError(r.Message);
  }
}

// Plays a single file by giving its full path straight to the player, without going through
// PlayFiles. The disc check uses the file's own volume, not that of the open folder.
void TPlaylistTab::PlayOne(TcatItem* file) {
  TSubCatalog* volume = file->Folder != nullptr ? file->Folder->Volume : nullptr;
  if (volume != nullptr && !volume->IsAvailable() && !m_host.InsertDisk(volume)) {
    return;
  }
  HandToPlayer(PlayerSettingsOf(m_host.Settings()), Utf8(file->FullPath()),
               m_host.Settings().OnDblClickFile == 1);
}

// ---- Dropping --------------------------------------------------------------------------

std::vector<TcatItem*> TPlaylistTab::DraggedFiles(const QObject* source) const {
  if (source == nullptr) {
    return {};
  }
  // A file list gives its selected rows, and the folder tree gives the files below the open
  // folder. Other sources give nothing.
  for (int t = 0; t < kTabCount; ++t) {
    if (source == m_host.FileList(t)) {
      return FilesOf(m_host.FileList(t), true);
    }
  }
  std::vector<TcatItem*> files;
  if (source == m_host.FolderTree() && m_host.OpenFolder() != nullptr) {
    AppendFilesBelow(*m_host.OpenFolder(), files);
  }
  return files;
}

// Decides by source and place, without changing the playlists, so it can run on every drag move. A
// null source is a drag from another application, which has to bring playlist files.
bool TPlaylistTab::AcceptsDrop(const TDrop& drop, TDropTarget target) const {
  if (drop.Source == nullptr) {
    return !PlaylistFilesOf(drop.Mime).isEmpty();
  }
  if (drop.Source == List()) {
    if (target == TDropTarget::Tree) {
      // Onto another playlist only.
      const QModelIndex index = m_tree->indexAt(drop.Pos);
      // Dropping rows on the playlist they come from would do nothing useful, so the shown one is
      // refused.
      return index.isValid() && index.row() != m_book.Shown();
    }
    return target == TDropTarget::List;  // the basket takes no rows of the Playlists list
  }
  bool fromView = drop.Source == m_host.FolderTree();
  for (int t = 0; t < kTabCount && !fromView; ++t) {
    fromView = drop.Source == m_host.FileList(t);
  }
  if (fromView && target == TDropTarget::Tree) {
    // On a row, or on empty space while there is no playlist at all.
    return m_tree->indexAt(drop.Pos).isValid() || m_book.Count() == 0;
  }
  return fromView;
}

void TPlaylistTab::LoadDroppedPlaylists(const QMimeData* mime, int target, size_t at) {
  for (const QString& path : PlaylistFilesOf(mime)) {
    const TPlaylistLoadResult r = m_book.LoadFile(path.toStdString(), target, at);
    // Moves the insert position past the items just read, so several files keep their order: at 3,
    // a file of 5 items puts the next one at 8. SIZE_MAX is left alone, as adding to it would wrap
    // round to a small position.
    if (target >= 0 && r.Read && at != SIZE_MAX) {
      at += r.Items.size();
    }
  }
  SelectShown();
}

bool TPlaylistTab::Drop(const TDrop& drop, TDropTarget target) {
  // Asked again at the drop itself; the branches below rely on it, for example for a valid tree
  // row when rows come from the list.
  if (!AcceptsDrop(drop, target)) {
    return false;
  }
  switch (target) {
    case TDropTarget::List:
      return DropOnList(drop);
    case TDropTarget::Tree:
      return DropOnTree(drop);
    case TDropTarget::Basket:
      // As on empty space of the Playlists File List.
      if (drop.Source == nullptr) {
        LoadDroppedPlaylists(drop.Mime, m_book.Shown(), SIZE_MAX);
      } else {
        m_book.Add(DraggedFiles(drop.Source), NewName().toStdString());
        SelectShown();
      }
      return true;
  }
  return false;
}

bool TPlaylistTab::DropOnList(const TDrop& drop) {
  TFileListView* list = List();
  const QModelIndex index = list->indexAt(drop.Pos);
  // Below the last row there is no index, so the drop goes to the end.
  size_t before = m_book.Rows().size();
  if (index.isValid()) {
    const QRect rect = list->visualRect(index);
    // The lower half of a row means after it. For row 4 at y 80 to 99 the centre is 89: a drop at
    // 85 goes before row 4, one at 92 before row 5.
    before = static_cast<size_t>(index.row()) + (drop.Pos.y() >= rect.center().y() ? 1 : 0);
  }
  if (drop.Source == list) {
    std::vector<size_t> positions;
    for (const QModelIndex& i : list->selectionModel()->selectedRows()) {
      positions.push_back(static_cast<size_t>(i.row()));
    }
    const size_t count = positions.size();
    std::vector<TcatItem*> rows = m_book.Rows();
    // The move is first made on a copy, to learn where the block lands. Moving rows 1 and 3 of
    // five to the end puts them at 3 and 4, so first is 3. The book then makes the same move
    // itself.
    const size_t first = MoveRowsBefore(rows, positions, before);
    m_book.MoveRows(std::move(positions), before);
    // The moved rows stay selected.
    QItemSelection sel;
    for (size_t k = 0; k < count; ++k) {
      const QModelIndex i = list->model()->index(static_cast<int>(first + k), 0);
      sel.select(i, i);
    }
    // Selected after the book has moved the rows, as the indexes count in the new order.
    list->selectionModel()->select(sel,
                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  } else if (drop.Source != nullptr) {
    m_book.Add(DraggedFiles(drop.Source), NewName().toStdString(), before);
    SelectShown();
  } else {
    LoadDroppedPlaylists(drop.Mime, m_book.Count() > 0 ? m_book.Shown() : -1, before);
  }
  return true;
}

bool TPlaylistTab::DropOnTree(const TDrop& drop) {
  const QModelIndex index = m_tree->indexAt(drop.Pos);
  if (drop.Source == nullptr) {
    // Each playlist file becomes a playlist of its own.
    LoadDroppedPlaylists(drop.Mime, -1, SIZE_MAX);
  } else if (drop.Source == List()) {
    std::vector<size_t> positions;
    for (const QModelIndex& i : List()->selectionModel()->selectedRows()) {
      positions.push_back(static_cast<size_t>(i.row()));
    }
    // A drag with the left button moves the rows, or copies them with Shift held. With the right
    // button the menu decides instead.
    bool copy = (drop.Modifiers & Qt::ShiftModifier) != 0;
    if ((drop.Buttons & Qt::RightButton) != 0) {
      int choice;
      if (ChooseCopyMove) {
        choice = ChooseCopyMove();
      } else {
        QMenu menu;
        QAction* c = menu.addAction(UiDialog(603));
        QAction* m = menu.addAction(UiDialog(604));
        menu.addAction(UiDialog(563));
        QAction* chosen = menu.exec(QCursor::pos());
        // 0 copies, 1 moves, and a negative number cancels, which also covers a menu closed
        // without a choice.
        choice = chosen == c ? 0 : chosen == m ? 1 : -1;
      }
      if (choice < 0) {
        return false;
      }
      copy = choice == 0;
    }
    return m_book.SendRows(index.row(), std::move(positions), copy);
  } else if (index.isValid()) {
    // Adds to the playlist under the pointer without showing it, so the user stays with the
    // current one.
    m_book.AppendTo(index.row(), DraggedFiles(drop.Source));
  } else {
    m_book.Add(DraggedFiles(drop.Source), NewName().toStdString());
    SelectShown();
  }
  return true;
}

// Handles Enter in the tree, and drags over the tree and the list. Events it does not want return
// false and go on to the view.
bool TPlaylistTab::eventFilter(QObject* watched, QEvent* event) {
  if (m_closing) {
    return false;
  }
  const QEvent::Type type = event->type();
  if (watched == m_tree && type == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
        key->modifiers() == Qt::NoModifier) {
      TFileListView* list = List();
      list->setFocus();
      // A list without a current row gets its first one, so the arrow keys work from there at
      // once.
      if (!list->currentIndex().isValid() && list->model()->rowCount() > 0) {
        list->FocusRow(0);
      }
      return true;
    }
    return false;
  }
  const bool onTree = m_tree && watched == m_tree->viewport();
  const bool onList = watched == List()->viewport();
  if ((!onTree && !onList) ||
      (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)) {
    return false;
  }
  // Qt's drag enter and drag move events derive from QDropEvent, so one cast serves the three
  // types.
  auto* e = static_cast<QDropEvent*>(event);
  const TDrop drop{e->source(), e->mimeData(), e->position().toPoint(), e->modifiers(),
                   e->buttons()};
  const TDropTarget target = onList ? TDropTarget::List : TDropTarget::Tree;
  const bool ok = type == QEvent::Drop ? Drop(drop, target) : AcceptsDrop(drop, target);
  if (ok) {
    // Rows are moved by the book, not by Qt. A Qt item view deletes its dragged rows after a move
    // action, so a copy is reported even for a move.
    e->setDropAction(Qt::CopyAction);
    e->accept();
  } else {
    e->ignore();
  }
  // Handled here even when refused; otherwise the view's own drop code would run as well.
  return true;
}

// ---- IPlaylistHooks --------------------------------------------------------------------

void TPlaylistTab::CatalogCleared() {
  m_book.Forget();
}

void TPlaylistTab::RemoveRows(std::span<TcatNode* const> folders,
                              std::span<TcatItem* const> files) {
  m_book.ForgetFiles(folders, files);
}

void TPlaylistTab::PlaylistsReset(int shown) {
  m_book.Reset(shown);
  SelectShown();
}

// With no playlist shown the count is 0 and the pointer must not be read. It points into a
// vector's storage, so it holds just until those rows change.
TcatItem* const* TPlaylistTab::ShownPlaylistRows(size_t* count) {
  *count = m_book.Shown() >= 0 ? m_book.Rows().size() : 0;
  return m_book.Rows().data();
}

int TPlaylistTab::ShownPlaylist() {
  return m_book.Shown();
}

void TPlaylistTab::ReplaceShownPlaylistRows(
    std::span<const std::pair<TcatItem*, TcatItem*>> changes) {
  m_book.ReplaceRows(changes);
}

}  // namespace tb

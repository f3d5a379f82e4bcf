/*
 * Connects the tag-editing commands, double-clicks in the File Lists and drops on the group tree
 * to the routines in tags::. A command collects rows of the active list as catalog pointers, asks
 * its dialog where it has one, and only then opens a TRun and hands the rows over. The TRun
 * supplies the edit context, the progress display and the Esc stop, and its destructor refreshes
 * the views, so code that needs the refreshed state has to end the run first. Single cells,
 * folders and group values are edited in a small line editor laid over the view, whose accept
 * callback opens the run.
 */
#include "tags/ui/tagcommands.h"

#include <atomic>
#include <memory>

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QShortcut>
#include <QTreeView>

#include "app/commands.h"
#include "app/mainhost.h"
#include "browse/ui/filelistmodel.h"
#include "browse/ui/filelistview.h"
#include "browse/ui/foldertreemodel.h"
#include "browse/ui/grouptreemodel.h"
#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "settings/ttbnstorage.h"
#include "tags/batchops.h"
#include "tags/tagedit.h"
#include "tags/ui/batchdialogs.h"
#include "tags/ui/tageditdialog.h"
#include "tags/updatetags.h"

namespace tb {
namespace {

using tags::TBrowseRow;

TBrowseRow ToRow(const TRowRef& r) {
  return r.IsFolder() ? TBrowseRow::OfFolder(r.Folder()) : TBrowseRow::OfFile(r.File());
}

// Returns the rows in list order without the hidden ones. A missing list or model gives an empty
// result, which callers treat as nothing to do.
std::vector<TBrowseRow> VisibleRows(TFileListView* list) {
  std::vector<TBrowseRow> out;
  TFileListModel* m = list ? list->ListModel() : nullptr;
  if (m == nullptr) {
    return out;
  }
  for (int r = 0; r < m->rowCount(); ++r) {
    if (!list->isRowHidden(r, {})) {
      out.push_back(ToRow(m->RowAt(r)));
    }
  }
  return out;
}

std::vector<TBrowseRow> SelectedVisibleRows(TFileListView* list) {
  std::vector<TBrowseRow> out;
  TFileListModel* m = list ? list->ListModel() : nullptr;
  if (m == nullptr || list->selectionModel() == nullptr) {
    return out;
  }
  // selectedRows(0) yields one index per row that is selected across its columns, in no promised
  // order. The sort restores list order, so that a run such as Add Numbers receives its rows from
  // top to bottom.
  QModelIndexList rows = list->selectionModel()->selectedRows(0);
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  for (const QModelIndex& i : rows) {
    if (!list->isRowHidden(i.row(), {})) {
      out.push_back(ToRow(m->RowAt(i.row())));
    }
  }
  return out;
}

bool HasSelection(TFileListView* list) {
  return list && list->selectionModel() && list->selectionModel()->hasSelection();
}

// Fills the "%d" marks from left to right: a pattern "%d / %d" with {3, 10} becomes "3 / 10".
// Values without a mark left are dropped, and marks without a value stay in the text.
QString Fill(QString pattern, std::initializer_list<int> values) {
  for (int v : values) {
    const qsizetype at = pattern.indexOf(QStringLiteral("%d"));
    if (at < 0) {
      break;
    }
    pattern.replace(at, 2, QString::number(v));
  }
  return pattern;
}

// Esc held (pressed) while a run lasts: the run stops between rows.
class TEscWatch : public QObject {
 public:
  // The filter sits on the application, so Esc is noticed whichever widget has the focus, but only
  // for the lifetime of the run.
  TEscWatch() { qApp->installEventFilter(this); }
  ~TEscWatch() override { qApp->removeEventFilter(this); }
  std::atomic<bool> Stop{false};

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // Not while a question of the run is up: Esc answers that one.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape &&
        QApplication::activeModalWidget() == nullptr) {
      // The flag is not reset; a new run brings its own watch. Esc is swallowed so that the
      // focused widget does not act on it as well.
      Stop = true;
      return true;
    }
    return false;
  }
};

// The views' side of the edit-field routine.
class TGuiEditHost final : public tags::ITagEditHost {
 public:
  explicit TGuiEditHost(IMainHost& host) : m_host(host) {}
  // Only noted here. The run asks for it once at its end, so an edit of many rows rebuilds the
  // category lists once and not per row.
  void CategoriesChanged() override { m_categories = true; }
  void FolderRenamed(TcatNode* folder) override {
    if (m_host.FolderModel() != nullptr) {
      m_host.FolderModel()->FolderRenamed(folder);
    }
  }
  void VolumeRenamed(TSubCatalog*) override { m_host.RefreshViews(); }
  // Reads and clears the note in one step, so the same change is not reported twice.
  bool TakeCategories() { return std::exchange(m_categories, false); }

 private:
  IMainHost& m_host;
  bool m_categories = false;
};

// One run over rows: "Processing %d / %d" in panel 2, Esc, the views repainted at the end.
class TRun {
 public:
  // Ctx and Progress point to members of this object and Report captures it, so a run must stay
  // where it was built and outlive the routine it is passed to.
  explicit TRun(IMainHost& host) : m_host(host), m_edit(host) {
    Ctx.Host = &m_edit;
    Ctx.AllowNUIndex = host.Settings().AllowNUIndex;
    m_clock.start();
    Progress.Cancel = &m_esc.Stop;
    Progress.Report = [this](int done, int total) {
      // At most one update per 100 ms, plus the last row: 1000 rows at 1 ms each give about ten
      // updates instead of 1000.
      if (m_clock.elapsed() >= 100 || done == total) {
        m_clock.restart();
        m_host.SetStatusText(1, Fill(QString::fromStdString(StringText(97)), {done, total}));
        // This is where a waiting Esc reaches the watch, so a stop may take until the next update
        // to be noticed. User input is not excluded, because Esc would then not arrive.
        QApplication::processEvents(QEventLoop::ExcludeSocketNotifiers);
      }
    };
  }
  // Runs on every way out, also after a stop, since rows edited before the stop keep their new
  // values and have to be shown.
  ~TRun() {
    if (m_edit.TakeCategories()) {
      // New categories: the Search and Duplicates tabs rebuild their category lists.
      m_host.CategoriesChanged();
    }
    for (int t = 0; t < kTabCount; ++t) {
      if (TFileListModel* m = m_host.ListModel(t)) {
        m->AllRowsChanged();
      }
    }
    m_host.RefreshViews();
    m_host.RefreshStatus();
  }
  tags::TEditContext Ctx;
  tags::TBatchProgress Progress;

 private:
  IMainHost& m_host;
  TGuiEditHost m_edit;
  TEscWatch m_esc;
  QElapsedTimer m_clock;
};

// A one-line editor over a row of a view: Enter accepts, Esc or leaving it cancels.
class TInPlaceEditor : public QLineEdit {
 public:
  // Callers create the editor with new and keep no pointer: it belongs to the view's viewport and
  // deletes itself in Finish. The accept callback runs at most once, and not at all on cancel.
  TInPlaceEditor(QAbstractItemView* view, const QRect& rect, const QString& text,
                 std::function<void(const QString&)> accept)
      : QLineEdit(view->viewport()), m_accept(std::move(accept)) {
    setObjectName("InPlaceEditor");
    setGeometry(rect.adjusted(0, -1, 0, 1));
    setText(text);
    selectAll();
    setFrame(true);
    show();
    setFocus(Qt::OtherFocusReason);
    // After a scroll the editor would lie over another row, so scrolling cancels the edit. Callers
    // therefore scroll the row into view before they create the editor.
    const auto cancel = [this] { Finish(false); };
    connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, cancel);
    connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, this, cancel);
  }

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    // Enter and Esc are handled here and not passed on to the line edit.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
      Finish(true);
      return;
    }
    if (e->key() == Qt::Key_Escape) {
      Finish(false);
      return;
    }
    QLineEdit::keyPressEvent(e);
  }
  void focusOutEvent(QFocusEvent* e) override {
    QLineEdit::focusOutEvent(e);
    // The editor's own context menu takes the focus with the popup reason; that must not end the
    // edit.
    if (e->reason() != Qt::PopupFocusReason) {
      Finish(false);
    }
  }

 private:
  void Finish(bool accepted) {
    // Hiding the editor and moving the focus raise focusOutEvent, which calls Finish(false) again.
    // The flag makes the first call count, so an accepted edit is not turned into a cancelled one.
    if (m_done) {
      return;
    }
    m_done = true;
    // The parent is the viewport, and its parent is the view that gets the focus back.
    QWidget* owner = parentWidget() ? parentWidget()->parentWidget() : nullptr;
    const QString t = text();
    hide();
    // Deletion is deferred because this runs inside the editor's own event handler and m_accept is
    // still to be called.
    deleteLater();
    if (owner != nullptr) {
      owner->setFocus(Qt::OtherFocusReason);
    }
    if (accepted && m_accept) {
      m_accept(t);
    }
  }
  std::function<void(const QString&)> m_accept;
  bool m_done = false;
};

// Translates a group into the column its values are stored in. The result -1 marks groups whose
// values cannot be edited here; RenameGroupRow and GroupDropTarget both rely on it.
int GroupColumn(TGroup g) {
  switch (g) {
    case TGroup::Titles:
      return tags::kColumnTitle;
    case TGroup::Artists:
      return tags::kColumnArtist;
    case TGroup::Albums:
      return tags::kColumnAlbum;
    case TGroup::Years:
      return tags::kColumnYear;
    case TGroup::Genres:
      return tags::kColumnGenre;
    case TGroup::Categories:
      return tags::kColumnCategory;
    default:
      return -1;
  }
}

// A child of the main window, which owns it and through which DropOnGroupTree finds it again. It
// keeps no rows between commands, only the last numbering options.
class TTagCommands : public QObject {
  Q_OBJECT
 public:
  explicit TTagCommands(IMainHost& host) : QObject(host.Window()), m_host(host) {}

  void Install();
  // Whether rows dragged from `source` may be dropped at `pos` of the group tree's viewport:
  // on a value of a group that names a tag field, from a File List or the group tree.
  bool GroupDropTarget(const QObject* source, const QPoint& pos) const;
  // The drop itself; `confirm` answers the Change / Cancel menu (nullptr: the menu asks).
  bool DropOnGroup(QObject* source, const QPoint& pos, const std::function<bool()>& confirm);

 private:
  TFileListView* List() const { return m_host.ActiveList(); }
  bool ListFocused() const { return List() && m_host.ViewHasFocus(List()); }
  int FocusedColumn() const { return List() ? List()->currentIndex().column() : -1; }
  QString ColumnTitle(int column) const {
    TFileListModel* m = List() ? List()->ListModel() : nullptr;
    return m ? m->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
  }
  QWidget* Parent() const { return m_host.DialogParent(); }
  // The focused column of the Catalog File List (the dialogs' preset), or `otherwise`.
  int CatalogFocusedColumn(int otherwise) const {
    // Asks the list of the Catalog tab even while another tab is active. An invalid current index
    // has column -1, which selects the fallback.
    TFileListView* catalog = m_host.FileList(kTabCatalog);
    const int c = catalog ? catalog->currentIndex().column() : -1;
    return c >= 0 ? c : otherwise;
  }

  void EditTags();
  void UpdateChangedTags();
  void Rename();
  void RenameListCell();
  void RenameFolderRow();
  void RenameGroupRow();
  void RenameGroupValue(TGroup group, const QString& text);
  void MassEdit();
  void CaseOperation(tags::TCaseOp op);
  void AddNumbers();
  void Replace();
  void Swap();
  void Copy();
  void Paste();
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The case operations' and Paste's rows: the "Fields" dialog, then the rows in scope.
  bool ChooseFields(tags::TFieldSet* fields, std::vector<TBrowseRow>* rows);
  // Add numbers and Swap: a list without selection is selected entirely first.
  std::vector<TBrowseRow> SelectAllWhenNone();

  IMainHost& m_host;
  tags::TNumberOptions m_numbers;
};

// Binds the commands and hooks into the lists and the group tree, so it is called once, after
// those views exist.
void TTagCommands::Install() {
  TCommandRegistry& r = m_host.Commands();
  const auto rows = [this] {
    return List() && List()->ListModel() && List()->ListModel()->rowCount() > 0;
  };
  r.Bind("aEditIDEdit", [this] { EditTags(); });
  r.Bind(
      "aEditID3Save", [this] { UpdateChangedTags(); },
      [this] { return m_host.OpenFolder() != nullptr; });
  r.Bind("aEditRenameEdit", [this] { Rename(); });
  r.Bind("aEditMassRenameEdit", [this] { MassEdit(); });
  r.Bind(
      "aEECapitalize", [this] { CaseOperation(tags::TCaseOp::Capitalize); }, rows);
  r.Bind(
      "aEESentence", [this] { CaseOperation(tags::TCaseOp::Sentence); }, rows);
  r.Bind(
      "aEEUppercase", [this] { CaseOperation(tags::TCaseOp::Upper); }, rows);
  r.Bind(
      "aEELowercase", [this] { CaseOperation(tags::TCaseOp::Lower); }, rows);
  r.Bind(
      "aEEClear", [this] { CaseOperation(tags::TCaseOp::Clear); }, rows);
  r.Bind(
      "aEEAddNumbers", [this] { AddNumbers(); }, rows);
  // Replace works on selected rows and has no fallback to the whole list, so its condition is a
  // selection where its neighbours ask for rows.
  r.Bind(
      "aEEReplaceWord", [this] { Replace(); }, [this] { return HasSelection(List()); });
  r.Bind(
      "aEESwapTagFields", [this] { Swap(); }, rows);
  r.Bind(
      "aEECopy", [this] { Copy(); }, rows);
  r.Bind(
      "aEEPaste", [this] { Paste(); }, rows);
  r.Bind("aEditClearIndex", [this] {
    m_host.Catalog().ClearIndexes();
    m_host.RefreshViews();
  });
  r.Bind("aEditFillIndex", [this] {
    TCatalog& c = m_host.Catalog();
    // A toggle. Only switching it on fills the indexes at once.
    c.SetIndexAutoFill(!c.IndexAutoFill);
    if (c.IndexAutoFill) {
      c.FillIndexes();
    }
    m_host.RefreshViews();
  });
  r.SetCheckedRule("aEditFillIndex", [this] { return m_host.Catalog().IndexAutoFill; });

  // Ctrl+C / Ctrl+V in every File List.
  for (int t = 0; t < kTabCount; ++t) {
    TFileListView* list = m_host.FileList(t);
    if (list == nullptr) {
      continue;
    }
    list->viewport()->installEventFilter(this);  // double-click to edit
    // The shortcut applies only while the list itself has the focus. The in-place editor is a
    // child widget, so Ctrl+C and Ctrl+V inside it keep working on its text.
    auto* copy = new QShortcut(QKeySequence::Copy, list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(copy, &QShortcut::activated, this, [this] { m_host.Commands().Trigger("aEECopy"); });
    auto* paste = new QShortcut(QKeySequence::Paste, list, nullptr, nullptr, Qt::WidgetShortcut);
    connect(paste, &QShortcut::activated, this, [this] { m_host.Commands().Trigger("aEEPaste"); });
  }
  // Rows dropped on a group value.
  if (QTreeView* groups = m_host.GroupTree()) {
    // Drag events arrive at the viewport, so it has to accept drops as well, and the filter there
    // decides before the tree does.
    groups->setAcceptDrops(true);
    groups->viewport()->setAcceptDrops(true);
    groups->viewport()->installEventFilter(this);
  }
}

void TTagCommands::EditTags() {
  TFileListView* list = List();
  if (list == nullptr) {
    return;
  }
  // With the focus in the list the selection counts; with the focus elsewhere, such as in the
  // folder tree, all visible rows are taken.
  const std::vector<TBrowseRow> rows =
      ListFocused() ? SelectedVisibleRows(list) : VisibleRows(list);
  std::vector<TcatItem*> files;
  // Collects the files below a folder at any depth, those of the subfolders before the folder's
  // own. It is a std::function so that it can call itself.
  std::function<void(TcatNode*)> below = [&](TcatNode* n) {
    for (TcatNode* s : n->Folders) {
      below(s);
    }
    files.insert(files.end(), n->Files.begin(), n->Files.end());
  };
  for (const TBrowseRow& r : rows) {
    if (r.File != nullptr) {
      files.push_back(r.File);
    } else if (r.Folder != nullptr) {
      below(r.Folder);
    }
  }
  if (files.empty()) {
    return;
  }
  TTagEditDialog dialog(
      std::move(files), &m_host.Settings(), [this](TSubCatalog* v) { return m_host.InsertDisk(v); },
      Parent());
  // Called while the dialog is still open, so the list behind it shows saved values. The full
  // refresh waits until the dialog is closed and is skipped if nothing was saved.
  dialog.OnSaved = [this] {
    if (TFileListModel* m = List() ? List()->ListModel() : nullptr) {
      m->AllRowsChanged();
    }
  };
  dialog.exec();
  if (dialog.SavedSomething()) {
    m_host.RefreshViews();
    m_host.RefreshStatus();
  }
}

void TTagCommands::UpdateChangedTags() {
  TcatNode* open = m_host.OpenFolder();
  if (open == nullptr || open->Volume == nullptr) {
    return;
  }
  TRun run(m_host);
  // Covers the whole volume that the open folder belongs to, not just that folder.
  tags::UpdateChangedTags(*open->Volume, run.Ctx.Writes, run.Progress, true);
}

// The focus decides what is renamed, tried in the order folder tree, group tree, list. With the
// focus in none of them nothing happens.
void TTagCommands::Rename() {
  if (QTreeView* tree = m_host.FolderTree(); tree && m_host.ViewHasFocus(tree)) {
    RenameFolderRow();
  } else if (QTreeView* groups = m_host.GroupTree(); groups && m_host.ViewHasFocus(groups)) {
    RenameGroupRow();
  } else if (ListFocused()) {
    RenameListCell();
  }
}

void TTagCommands::RenameListCell() {
  // Expects an active list with a model: Rename checks the focus first, and the double-click
  // handler checks that its list is the active one.
  TFileListView* list = List();
  const QModelIndex index = list->currentIndex();
  if (!index.isValid()) {
    return;
  }
  const TBrowseRow row = ToRow(list->ListModel()->RowAt(index.row()));
  const int column = index.column();
  if (!tags::BeginEdit(row, column)) {
    return;
  }
  // The scroll comes before visualRect, which gives the place on screen; scrolling later would
  // cancel the editor.
  list->scrollTo(index);
  const QString text = QString::fromStdString(tags::ShownText(row, column));
  new TInPlaceEditor(list, list->visualRect(index), text, [this, row, column](const QString& t) {
    // The run starts only on accept, so a cancelled edit refreshes nothing. Row and column are
    // captured by value because this function has long returned by then.
    TRun run(m_host);
    tags::EditField(row, column, t.toStdString(), run.Ctx);
  });
}

void TTagCommands::RenameFolderRow() {
  QTreeView* tree = m_host.FolderTree();
  const QModelIndex index = tree->currentIndex();
  TcatNode* folder = TFolderTreeModel::NodeAt(index);
  if (folder == nullptr) {
    return;
  }
  tree->scrollTo(index);
  // A folder without a parent is the root of a volume and stands for it in the tree, so the
  // volume's name is edited instead of a folder name.
  if (folder->Parent == nullptr) {
    TSubCatalog* volume = folder->Volume;
    new TInPlaceEditor(tree, tree->visualRect(index), QString::fromStdString(volume->Name),
                       [this, volume](const QString& t) {
                         TRun run(m_host);
                         tags::RenameVolume(*volume, t.toStdString(), run.Ctx);
                         if (m_host.FolderModel()) {
                           // The edit host answers a volume rename with a general refresh only, so
                           // the tree row is updated here through the root folder.
                           m_host.FolderModel()->FolderRenamed(volume->RootFolder);
                         }
                       });
    return;
  }
  const TBrowseRow row = TBrowseRow::OfFolder(folder);
  if (!tags::BeginEdit(row, tags::kColumnName)) {
    return;
  }
  new TInPlaceEditor(tree, tree->visualRect(index),
                     QString::fromStdString(std::string(folder->Name())),
                     [this, row](const QString& t) {
                       TRun run(m_host);
                       tags::EditField(row, tags::kColumnName, t.toStdString(), run.Ctx);
                     });
}

void TTagCommands::RenameGroupRow() {
  QTreeView* tree = m_host.GroupTree();
  TGroupTreeModel* model = m_host.GroupModel();
  const QModelIndex index = tree->currentIndex();
  const std::optional<TGroup> group = TGroupTreeModel::GroupOf(index);
  const std::string* value = model ? model->ValueOf(index) : nullptr;
  // A row that carries no value, or whose group maps to no column, is not editable.
  if (!group || value == nullptr || GroupColumn(*group) < 0) {
    return;
  }
  tree->scrollTo(index);
  const TGroup g = *group;
  new TInPlaceEditor(tree, tree->visualRect(index), QString::fromStdString(*value),
                     [this, g](const QString& t) { RenameGroupValue(g, t); });
}

void TTagCommands::RenameGroupValue(TGroup group, const QString& text) {
  // The Groups File List lists the value's files (the child is the current row).
  const std::vector<TBrowseRow> rows = VisibleRows(m_host.FileList(kTabGroups));
  {
    // The braces end the run before the group tree is rebuilt below, so the run's own refresh
    // comes first. The rows were collected before the edits, which can change what the list shows.
    TRun run(m_host);
    const int column = GroupColumn(group);
    const int total = static_cast<int>(rows.size());
    for (int i = 0; i < total; ++i) {
      // A stop leaves the rows edited so far with the new value; nothing is rolled back.
      if (run.Progress.Cancelled()) {
        break;
      }
      // Counting from one makes the last call report total of total, which is shown whatever the
      // time limit says.
      run.Progress.Report(i + 1, total);
      tags::EditField(rows[static_cast<size_t>(i)], column, text.toStdString(), run.Ctx);
    }
  }
  m_host.RefreshGroupTree();
  // The group's children again, with the new value focused.
  QTreeView* tree = m_host.GroupTree();
  TGroupTreeModel* model = m_host.GroupModel();
  if (tree == nullptr || model == nullptr) {
    return;
  }
  const QModelIndex g = model->GroupIndex(group);
  tree->expand(g);
  // Children are loaded on demand; until they are fetched, the search below could find no rows.
  if (model->canFetchMore(g)) {
    model->fetchMore(g);
  }
  const std::string wanted = text.toStdString();
  const std::string upper = text::UpperCase(wanted);
  // Looks for the row of the new text. In the Titles group a value is compared as the beginning of
  // the upper-cased text, so "AB" matches "Abba"; an empty value is left out because it would
  // begin every text. In the other groups the whole value must be equal apart from case. The first
  // match becomes current.
  for (int r = 0; r < model->rowCount(g); ++r) {
    const QModelIndex child = model->index(r, 0, g);
    const std::string* v = model->ValueOf(child);
    const bool match = v && (group == TGroup::Titles ? !v->empty() && upper.rfind(*v, 0) == 0
                                                     : text::EqualsIgnoreCase(*v, wanted));
    if (match) {
      tree->setCurrentIndex(child);
      tree->scrollTo(child);
      break;
    }
  }
}

void TTagCommands::MassEdit() {
  TFileListView* list = List();
  if (list == nullptr) {
    return;
  }
  const int column = FocusedColumn();
  // The range test relies on the editable columns being numbered without a gap from
  // kColumnCategory to kColumnTrack. The index column is offered only when the AllowNUIndex
  // setting is on.
  const bool offered = (column >= tags::kColumnCategory && column <= tags::kColumnTrack) ||
                       column == tags::kColumnUserField ||
                       (column == tags::kColumnIndex && m_host.Settings().AllowNUIndex);
  const std::vector<TBrowseRow> rows = SelectedVisibleRows(list);
  // One value for many rows needs at least two; a single cell goes through Rename.
  if (!offered || rows.size() < 2) {
    return;
  }
  // The proposed value comes from the current row, not from the first selected one.
  const QModelIndex current = list->currentIndex();
  const QString value = QString::fromStdString(
      tags::ShownText(ToRow(list->ListModel()->RowAt(current.row())), column));
  const bool multiLine = column == tags::kColumnComment || column == tags::kColumnUserField;
  TEditValueDialog dialog(ColumnTitle(column), value, multiLine, Parent());
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  const std::string text = dialog.Value().toStdString();
  TRun run(m_host);
  run.Ctx.AskDeepOnce = true;  // the folders' question once for all
  const int total = static_cast<int>(rows.size());
  for (int i = 0; i < total; ++i) {
    // A category change goes through all rows: it shows no progress and cannot be stopped halfway.
    // Other columns check for a stop before each row.
    if (run.Progress.Cancelled() && column != tags::kColumnCategory) {
      break;
    }
    if (column != tags::kColumnCategory) {
      run.Progress.Report(i + 1, total);
    }
    tags::EditField(rows[static_cast<size_t>(i)], column, text, run.Ctx);
  }
}

// On Cancel it returns false and leaves both outputs and the settings alone. On OK the ticks are
// written back to ApplyToFields, so the case operations and Paste share them and start from the
// last choice.
bool TTagCommands::ChooseFields(tags::TFieldSet* fields, std::vector<TBrowseRow>* rows) {
  TtbnStorage& s = m_host.Settings();
  tags::TFieldSet set{};
  for (size_t i = 0; i < set.size(); ++i) {
    set[i] = s.ApplyToFields[i];
  }
  TFieldsDialog dialog(set, HasSelection(List()), Parent());
  if (dialog.exec() != QDialog::Accepted) {
    return false;
  }
  *fields = dialog.Fields();
  for (size_t i = 0; i < set.size(); ++i) {
    s.ApplyToFields[i] = (*fields)[i];
  }
  *rows = dialog.SelectionOnly() ? SelectedVisibleRows(List()) : VisibleRows(List());
  return true;
}

// Needs an active list. Callers run it only after their dialog was accepted, so Cancel leaves the
// user's selection as it was; otherwise the new selection stays visible.
std::vector<TBrowseRow> TTagCommands::SelectAllWhenNone() {
  if (!HasSelection(List())) {
    List()->selectAll();
  }
  return SelectedVisibleRows(List());
}

void TTagCommands::CaseOperation(tags::TCaseOp op) {
  tags::TFieldSet fields;
  std::vector<TBrowseRow> rows;
  // The list is tested first because ChooseFields collects rows from it.
  if (List() == nullptr || !ChooseFields(&fields, &rows)) {
    return;
  }
  TRun run(m_host);
  tags::RunCaseOperation(rows, fields, op, run.Ctx, run.Progress);
}

void TTagCommands::AddNumbers() {
  if (List() == nullptr) {
    return;
  }
  const int column = FocusedColumn();
  TAddNumbersDialog dialog(m_numbers, column == tags::kColumnTrack, Parent());
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  const tags::TNumberOptions o = dialog.Options();
  // On the track column the dialog reports an empty separator, so only the start is remembered.
  // With " - " stored, numbering tracks from 5 leaves start 5 and still " - " for the next text
  // column.
  if (column != tags::kColumnTrack) {
    m_numbers = o;
  } else {
    m_numbers.Start = o.Start;
  }
  const std::vector<TBrowseRow> rows = SelectAllWhenNone();
  TRun run(m_host);
  tags::RunAddNumbers(rows, column, o, run.Ctx, run.Progress);
}

void TTagCommands::Replace() {
  if (List() == nullptr) {
    return;
  }
  // The preset comes from the Catalog list, while the rows come from the active list.
  const int preset = CatalogFocusedColumn(tags::kColumnName);
  TReplaceDialog dialog(preset, Parent());
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  const std::vector<TBrowseRow> rows = SelectedVisibleRows(List());
  TRun run(m_host);
  tags::RunReplace(rows, dialog.Column(), dialog.Options(), run.Ctx, run.Progress);
}

void TTagCommands::Swap() {
  if (List() == nullptr) {
    return;
  }
  TtbnStorage& s = m_host.Settings();
  const int focused = CatalogFocusedColumn(tags::kColumnTitle);
  TSwapDialog dialog(focused, s.SwapFrom, s.SwapTo, Parent());
  if (dialog.exec() != QDialog::Accepted) {
    return;
  }
  // Positions are stored, not columns; they become columns only for the run. They are stored on
  // OK, whether or not any row is changed.
  s.SwapFrom = dialog.From();
  s.SwapTo = dialog.To();
  const std::vector<TBrowseRow> rows = SelectAllWhenNone();
  TRun run(m_host);
  tags::RunSwap(rows, TSwapDialog::ColumnOfPosition(dialog.From()),
                TSwapDialog::ColumnOfPosition(dialog.To()), run.Ctx, run.Progress);
}

void TTagCommands::Copy() {
  TFileListView* list = List();
  if (list == nullptr) {
    return;
  }
  const std::vector<TBrowseRow> rows =
      HasSelection(list) ? SelectedVisibleRows(list) : VisibleRows(list);
  // The visible columns in the order the user sees them.
  std::vector<int> columns;
  QHeaderView* header = list->header();
  // Walks the positions on screen and asks which column stands there: if the user dragged column 3
  // to the front, position 0 gives 3. The text thus has the column order of the screen.
  for (int v = 0; v < header->count(); ++v) {
    const int logical = header->logicalIndex(v);
    if (!header->isSectionHidden(logical)) {
      columns.push_back(logical);
    }
  }
  const std::string plain = tags::CopyPlainText(rows, columns, [](const TBrowseRow& r, int c) {
    const TRowRef ref = r.File ? TRowRef(r.File) : TRowRef(r.Folder);
    return CellText(ref, c).toStdString();
  });
  // The clipboard takes over this object in setMimeData. It carries two forms: the full records
  // for Paste here and plain text for other programs.
  auto* mime = new QMimeData;
  mime->setData(QLatin1String(tags::kRowsMimeType),
                QByteArray::fromStdString(tags::CopyRecords(rows)));
  mime->setText(QString::fromStdString(plain));
  QApplication::clipboard()->setMimeData(mime);
}

void TTagCommands::Paste() {
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  if (mime == nullptr ||
      (!mime->hasFormat(QLatin1String(tags::kRowsMimeType)) && !mime->hasText())) {
    return;
  }
  // The data is copied before the dialog opens, because the clipboard object is not ours and its
  // content may change meanwhile. The private format is preferred over text, and the flag tells
  // RunPaste which of the two it got.
  tags::TPasteSource source;
  if (mime->hasFormat(QLatin1String(tags::kRowsMimeType))) {
    source.Text = mime->data(QLatin1String(tags::kRowsMimeType)).toStdString();
    source.Private = true;
  } else {
    source.Text = mime->text().toStdString();
  }
  tags::TFieldSet fields;
  std::vector<TBrowseRow> rows;
  if (!ChooseFields(&fields, &rows)) {
    return;
  }
  TRun run(m_host);
  tags::RunPaste(rows, fields, source, run.Ctx, run.Progress);
}

bool TTagCommands::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  // Other events are let through before the host is touched.
  if (type != QEvent::MouseButtonDblClick && type != QEvent::DragEnter &&
      type != QEvent::DragMove && type != QEvent::Drop) {
    return false;  // also while the window's views are being destroyed
  }
  if (event->type() == QEvent::MouseButtonDblClick && m_host.Settings().DblClickToEdit) {
    // A double-click on a file's cell other than its name edits the cell instead of playing.
    auto* list = qobject_cast<TFileListView*>(static_cast<QWidget*>(watched)->parentWidget());
    if (list != nullptr && list->ListModel() != nullptr) {
      const QModelIndex index =
          list->indexAt(static_cast<QMouseEvent*>(event)->position().toPoint());
      if (index.isValid() && index.column() != tags::kColumnName) {
        const TRowRef ref = list->ListModel()->RowAt(index.row());
        if (!ref.IsFolder() && tags::IsEditable(ToRow(ref), index.column())) {
          // RenameListCell takes its cell from the current index, so the clicked cell is made
          // current first.
          list->setCurrentIndex(index);
          if (list == List()) {
            RenameListCell();
          }
          // Swallows the double-click so that the list does not act on it as well.
          return true;
        }
      }
    }
    return false;
  }
  QTreeView* groups = m_host.GroupTree();
  // The lists' viewports share this filter only for double-clicks; their drag events go on to the
  // lists.
  if (groups == nullptr || watched != groups->viewport()) {
    return false;
  }
  if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
    // A drag-enter event is derived from the drag-move event, so one cast serves both.
    auto* e = static_cast<QDragMoveEvent*>(event);
    const bool ours = qobject_cast<TFileListView*>(e->source()) != nullptr || e->source() == groups;
    if (GroupDropTarget(e->source(), e->position().toPoint())) {
      // Announced as a copy, because the dragged rows stay where they are and only take on a
      // value.
      e->setDropAction(Qt::CopyAction);
      e->accept();
    } else if (event->type() == QEvent::DragEnter && ours) {
      e->accept();  // later moves may reach a value
    } else {
      e->ignore();
    }
    return true;
  }
  if (event->type() == QEvent::Drop) {
    auto* e = static_cast<QDropEvent*>(event);
    if (GroupDropTarget(e->source(), e->position().toPoint())) {
      e->setDropAction(Qt::CopyAction);
      e->accept();
      DropOnGroup(e->source(), e->position().toPoint(), {});
    } else {
      e->ignore();
    }
    return true;
  }
  return false;
}

bool TTagCommands::GroupDropTarget(const QObject* source, const QPoint& pos) const {
  QTreeView* groups = m_host.GroupTree();
  TGroupTreeModel* model = m_host.GroupModel();
  if (groups == nullptr || model == nullptr) {
    return false;
  }
  const QModelIndex target = groups->indexAt(pos);
  const std::optional<TGroup> g = TGroupTreeModel::GroupOf(target);
  const bool fromList = qobject_cast<const TFileListView*>(source) != nullptr;
  // The group is tested before it is dereferenced. The target must be a value of an editable
  // group, and the source a File List or this tree; drags from anywhere else are refused.
  return g && model->ValueOf(target) != nullptr && GroupColumn(*g) >= 0 &&
         (fromList || source == groups);
}

// Returns whether the position was a valid target, not whether anything changed: a declined menu
// also gives true.
bool TTagCommands::DropOnGroup(QObject* source, const QPoint& pos,
                               const std::function<bool()>& confirm) {
  if (!GroupDropTarget(source, pos)) {
    return false;
  }
  QTreeView* groups = m_host.GroupTree();
  TGroupTreeModel* model = m_host.GroupModel();
  const QModelIndex target = groups->indexAt(pos);
  // Dereferenced without a test because GroupDropTarget has just checked the same position.
  const TGroup g = *TGroupTreeModel::GroupOf(target);
  // A copy, since the edits below can rebuild the model that holds the value.
  const std::string text = *model->ValueOf(target);
  if (source == groups) {
    // One group value onto another: the dragged value takes the target's text.
    if (TGroupTreeModel::GroupOf(groups->currentIndex()) == g &&
        model->ValueOf(groups->currentIndex()) != nullptr) {
      // The dragged value is taken to be the tree's current row, whose files the Groups list
      // shows. A value of another group is left alone.
      RenameGroupValue(g, QString::fromStdString(text));
    }
    return true;
  }
  bool change = false;
  if (confirm) {
    change = confirm();
  } else {
    QMenu menu(groups);
    QAction* yes = menu.addAction(QString::fromStdString(DialogText(1474)));
    menu.addAction(QString::fromStdString(DialogText(1475)));
    // Closing the menu without a choice returns null, which counts as Cancel.
    change = menu.exec(groups->viewport()->mapToGlobal(pos)) == yes;
  }
  if (!change) {
    return true;
  }
  // GroupDropTarget admits only this tree or a File List, and the tree was handled above, so the
  // cast succeeds. The rows come from the list the drag began in.
  const std::vector<TBrowseRow> rows = SelectedVisibleRows(qobject_cast<TFileListView*>(source));
  {
    TRun run(m_host);
    const int total = static_cast<int>(rows.size());
    for (int i = 0; i < total; ++i) {
      if (run.Progress.Cancelled()) {
        break;
      }
      run.Progress.Report(i + 1, total);
      tags::EditField(rows[static_cast<size_t>(i)], GroupColumn(g), text, run.Ctx);
    }
  }
  // Rebuilt after the run has ended, and only while the Groups tab is active.
  if (m_host.ActiveTab() == kTabGroups) {
    m_host.RefreshGroupTree();
  }
  return true;
}

}  // namespace

void InstallTagCommands(IMainHost& host) {
  // No pointer is kept because the constructor makes the window the owner.
  auto* commands = new TTagCommands(host);
  commands->Install();
}

bool DropOnGroupTree(IMainHost& host, QObject* source, const QPoint& pos,
                     const std::function<bool()>& confirm) {
  QMainWindow* window = host.Window();
  // Finds the object among the window's direct children, so InstallTagCommands must have run for
  // this window; otherwise, or without a window, the result is false.
  auto* commands =
      window ? window->findChild<TTagCommands*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  return commands != nullptr && commands->DropOnGroup(source, pos, confirm);
}

}  // namespace tb

#include "tagcommands.moc"

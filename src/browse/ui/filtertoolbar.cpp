/*
 * Puts the quick filter's controls on a tool bar and links them with the File Lists, the folder
 * tree, the drive monitor and the stored settings. User input goes to m_filter, which reaches the
 * window through the IFilterHost methods here; its state comes back to the controls through
 * ShowState. While ShowState writes, m_showing keeps the text and field handlers from taking that
 * for input. Each list has an adapter whose Fresh flag says that its rows were replaced;
 * ListFilled or a queued call, whichever comes first for the active tab, applies the filter and
 * clears it.
 */
#include "browse/ui/filtertoolbar.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QResizeEvent>
#include <QToolButton>
#include <QTreeView>

#include "app/mainhost.h"
#include "browse/texthistory.h"
#include "browse/ui/filelistmodel.h"
#include "browse/ui/filelistview.h"
#include "browse/ui/foldertreemodel.h"
#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "settings/ttbnstorage.h"
#include "volumes/twaitclass.h"

namespace tb {
namespace {

using namespace tb::browse;

constexpr int kDelayMs = 250;
constexpr int kMinBoxWidth = 64;
// Fixes the order of the menu's field actions. ApplyTexts takes the captions 1343 to 1347 in this
// same order, so a change here has to be matched there.
constexpr TFilterField kFieldOrder[5] = {kFilterAll, kFilterFileName, kFilterTitle, kFilterArtist,
                                         kFilterAlbum};

std::string ToStd(const QString& s) {
  return s.toUtf8().toStdString();
}

}  // namespace

TFilterListAdapter::TFilterListAdapter(TFileListView* view) : m_view(view) {}

size_t TFilterListAdapter::RowCount() const {
  return static_cast<size_t>(m_view->ListModel()->rowCount());
}

TBrowseRow TFilterListAdapter::RowAt(size_t row) const {
  const TRowRef r = m_view->ListModel()->RowAt(static_cast<int>(row));
  return {r.File(), r.Folder()};
}

bool TFilterListAdapter::IsRowHidden(size_t row) const {
  return m_view->isRowHidden(static_cast<int>(row), QModelIndex());
}

void TFilterListAdapter::SetHiddenRows(const std::vector<uint8_t>& hidden) {
  // If the flags and the rows differ in number, only the rows covered by both are touched.
  const int n = std::min(static_cast<int>(hidden.size()), m_view->ListModel()->rowCount());
  for (int r = 0; r < n; ++r) {
    const bool h = hidden[static_cast<size_t>(r)] != 0;
    // Only rows whose state changes are set, since setRowHidden makes the view lay out its items
    // again.
    if (m_view->isRowHidden(r, QModelIndex()) != h) {
      m_view->setRowHidden(r, QModelIndex(), h);
    }
  }
  // A hidden row is never selected.
  QItemSelectionModel* sel = m_view->selectionModel();
  if (!sel || !sel->hasSelection()) {
    return;
  }
  // The rows are gathered first and deselected in one call, so the selection statistics are
  // updated once, however many rows go. The Rows flag widens each column 0 index to its whole row.
  QItemSelection drop;
  for (const QModelIndex& idx : sel->selectedRows(0)) {
    if (idx.row() < n && hidden[static_cast<size_t>(idx.row())]) {
      drop.select(idx, idx);
    }
  }
  if (!drop.isEmpty()) {
    sel->select(drop, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
  }
}

void TFilterListAdapter::ShowAllRows() {
  const int n = m_view->ListModel()->rowCount();
  for (int r = 0; r < n; ++r) {
    if (m_view->isRowHidden(r, QModelIndex())) {
      m_view->setRowHidden(r, QModelIndex(), false);
    }
  }
  // Rows coming back above the current one push it down, possibly out of sight.
  if (m_view->currentIndex().isValid()) {
    m_view->scrollTo(m_view->currentIndex());
  }
}

void TFilterListAdapter::RecomputeSelectionStatistics() {
  m_view->RecomputeStats();
}

TFilterToolbar::TFilterToolbar(IMainHost& window) : QToolBar(window.Window()), m_window(window) {
  setObjectName(QStringLiteral("FilterToolbar"));
  m_box = new QComboBox(this);
  m_box->setObjectName(QStringLiteral("CbFilter"));
  m_box->setEditable(true);
  // The drop-down mirrors the filter's history (see ShowState), so the box must not add entries of
  // its own on Enter.
  m_box->setInsertPolicy(QComboBox::NoInsert);
  m_box->setMinimumWidth(kMinBoxWidth);
  addWidget(m_box);
  m_filterText = addAction(QString());
  m_filterText->setObjectName(QStringLiteral("aFilterText"));
  m_filterText->setCheckable(true);
  m_menu = new QMenu(this);
  for (size_t i = 0; i < 5; ++i) {
    m_fields[i] = m_menu->addAction(QString());
    m_fields[i]->setCheckable(true);
    const TFilterField field = kFieldOrder[i];
    connect(m_fields[i], &QAction::triggered, this, [this, field] {
      if (!m_showing) {
        m_filter.FieldClicked(field);
      }
    });
  }
  m_options = addAction(QString());
  m_options->setObjectName(QStringLiteral("aFilterOptions"));
  m_options->setMenu(m_menu);
  if (auto* b = qobject_cast<QToolButton*>(widgetForAction(m_options))) {
    b->setPopupMode(QToolButton::InstantPopup);
  }
  addSeparator();
  m_hideUnavailable = addAction(QString());
  m_hideUnavailable->setObjectName(QStringLiteral("aHideUnavailable"));
  m_hideUnavailable->setCheckable(true);

  // Tab goes on from the text box to the bar's buttons (a tool bar's buttons take no focus).
  for (QAction* a : {m_filterText, m_options, m_hideUnavailable}) {
    if (QWidget* b = widgetForAction(a)) {
      b->setFocusPolicy(Qt::TabFocus);
    }
  }

  m_focus = new QAction(this);
  m_focus->setObjectName(QStringLiteral("aFilterFocus"));
  m_focus->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
  m_focus->setShortcutContext(Qt::WindowShortcut);
  // Added to the window rather than to the bar, so that the shortcut works while the bar is
  // hidden; the handler shows the bar before it moves the focus.
  window.Window()->addAction(m_focus);
  connect(m_focus, &QAction::triggered, this, [this] {
    show();
    m_box->setFocus(Qt::ShortcutFocusReason);
    m_box->lineEdit()->selectAll();
  });
  // Esc in the text box goes back to the list.
  m_box->installEventFilter(this);
  // The editable box and its line edit are separate widgets and either may be sent the key, so
  // both are watched.
  m_box->lineEdit()->installEventFilter(this);

  for (int t = 0; t < kFilterTabCount; ++t) {
    TFileListView* view = window.FileList(t);
    auto adapter = std::make_unique<TFilterListAdapter>(view);
    // The raw pointer stays good after the adapter moves into m_lists, because moving a unique_ptr
    // leaves the object where it is.
    TFilterListAdapter* a = adapter.get();
    // A reset model forgets hidden rows; refilter the active list when no fill hook follows.
    connect(view->ListModel(), &QAbstractItemModel::modelReset, this, [this, a, t] {
      a->Fresh = true;
      // Queued so that a ListFilled call in the same run of code goes first and clears Fresh; this
      // call then does nothing. Several resets in a row also end in one refilter, as the first
      // queued call clears the flag. On a tab that is not active the flag stays set until
      // ListFilled sees that list as the active one.
      QMetaObject::invokeMethod(
          this,
          [this, a, t] {
            if (a->Fresh && m_window.ActiveTab() == t) {
              a->Fresh = false;
              m_filter.ApplyFilterState(true);
            }
          },
          Qt::QueuedConnection);
    });
    m_lists[static_cast<size_t>(t)] = std::move(adapter);
  }

  m_timer.setSingleShot(true);
  m_timer.setInterval(kDelayMs);
  connect(&m_timer, &QTimer::timeout, this, [this] { m_filter.TimerFired(); });
  connect(m_box, &QComboBox::editTextChanged, this, [this](const QString& text) {
    if (!m_showing) {
      m_filter.TextChanged(ToStd(text));
    }
  });
  connect(m_box->lineEdit(), &QLineEdit::returnPressed, this,
          [this] { m_filter.TextAccepted(ToStd(m_box->currentText())); });
  // triggered comes from the user and not from setChecked, so ShowState can set these two toggles
  // without a test of m_showing.
  connect(m_filterText, &QAction::triggered, this,
          [this](bool on) { m_filter.FilterTextClicked(on); });
  connect(m_hideUnavailable, &QAction::triggered, this,
          [this](bool on) { m_filter.HideUnavailableClicked(on); });
  connect(toggleViewAction(), &QAction::toggled, this, [this](bool shown) {
    if (!shown) {
      m_box->setEditText(QString());  // through the delayed apply, every row comes back
      m_filter.FilterBarHidden();
    }
  });
  // A rebuilt folder tree shows every volume again.
  connect(m_window.FolderModel(), &QAbstractItemModel::modelReset, this,
          [this] { m_filter.FolderTreeReset(); });

  VolumePresent = [](const TSubCatalog& v) {
    return vol::DriveMonitor().FindDriveFor(v.SerialNumber, v.DriveType, v.DrivePart()).has_value();
  };
  QStringList stored = Storage().FilterString;
  std::vector<std::string> history;
  for (const QString& s : stored) {
    history.push_back(ToStd(s));
  }
  // ShowState fills the drop-down from the filter's history, so the stored entries have to be
  // handed over before it runs.
  m_filter.SetHistory(std::move(history));
  ApplyTexts();
  ShowState();
}

TFilterToolbar::~TFilterToolbar() = default;

// Gives nullptr for a value that is not one of the five in kFieldOrder.
QAction* TFilterToolbar::FieldAction(TFilterField field) const {
  for (size_t i = 0; i < 5; ++i) {
    if (kFieldOrder[i] == field) {
      return m_fields[i];
    }
  }
  return nullptr;
}

// Esc without modifiers moves the focus to the active list and is used up here, so the text box
// does not act on it. With no active list the key takes its normal way.
bool TFilterToolbar::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == m_box || watched == m_box->lineEdit()) && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
      static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier) {
    if (TFileListView* list = m_window.ActiveList()) {
      list->setFocus(Qt::ShortcutFocusReason);
      return true;
    }
  }
  return QToolBar::eventFilter(watched, event);
}

void TFilterToolbar::ApplyTexts() {
  setWindowTitle(UiDialog(1340));
  toggleViewAction()->setText(UiDialog(1349));  // the View menu's toggle
  m_box->lineEdit()->setPlaceholderText(UiDialog(1341));
  // Reads the key from m_focus, so that action must exist before this runs; the constructor calls
  // it near its end for that reason.
  m_box->setToolTip(UiDialog(1341) + QStringLiteral(" (") +
                    m_focus->shortcut().toString(QKeySequence::NativeText) + QLatin1Char(')'));
  m_filterText->setText(UiDialog(1341));
  m_options->setText(UiDialog(1342));
  for (size_t i = 0; i < 5; ++i) {
    m_fields[i]->setText(UiDialog(1343 + static_cast<int>(i)));
  }
  m_hideUnavailable->setText(UiDialog(1348));
}

void TFilterToolbar::ListFilled(TFileListView* list) {
  for (int t = 0; t < kFilterTabCount; ++t) {
    TFilterListAdapter& a = *m_lists[static_cast<size_t>(t)];
    if (a.View() != list) {
      continue;
    }
    if (t != m_window.ActiveTab()) {
      return;  // applied when the list is shown
    }
    // The flag is cleared before filtering, so the queued call from the model's reset does not
    // filter a second time. A list that is only shown again comes here with fresh false and keeps
    // the "Filter text" toggle as it is.
    const bool fresh = a.Fresh;
    a.Fresh = false;
    if (fresh && t == kTabCatalog) {
      m_filter.SwitchFilterTextOff();  // a folder was opened
    }
    m_filter.ApplyFilterState(fresh);
    if (t == kTabCatalog) {
      m_filter.UpdateFolderTree();
    }
    return;
  }
}

// A tab number outside the filter's lists gives nullptr.
IFilterList* TFilterToolbar::FileList(int tab) {
  return tab >= 0 && tab < kFilterTabCount ? m_lists[static_cast<size_t>(tab)].get() : nullptr;
}

int TFilterToolbar::ActiveTab() const {
  return m_window.ActiveTab();
}

bool TFilterToolbar::IsVolumePresent(const TSubCatalog& volume) {
  // With no function set, every volume counts as present.
  return VolumePresent ? VolumePresent(volume) : true;
}

void TFilterToolbar::StartFilterTimer() {
  // Starting a running timer begins its interval anew: starts at 0, 100 and 200 ms lead to a
  // single TimerFired at 450 ms.
  m_timer.start();
}

void TFilterToolbar::StopFilterTimer() {
  m_timer.stop();
}

void TFilterToolbar::SetDriveMonitorRunning(bool on) {
  // Its notifications reach DriveChanged through the main window.
  vol::TDMThread& monitor = vol::DriveMonitor();
  if (on) {
    monitor.RefreshDrives();
    monitor.PollMedia(true);
    monitor.Resume();
  } else {
    monitor.Suspend();
  }
}

void TFilterToolbar::DriveChanged(const vol::TDriveChange& change) {
  m_filter.VolumeAvailabilityChanged(change.Serial, change.DriveType, change.Present);
}

const TCatalog* TFilterToolbar::Catalog() const {
  return &m_window.Catalog();
}

// Does nothing for a volume without a root folder or one the tree does not hold. Volumes are
// treated as top-level rows, hence the empty parent index.
void TFilterToolbar::SetVolumeRowHidden(TSubCatalog* volume, bool hidden) {
  if (!volume || !volume->RootFolder) {
    return;
  }
  const QModelIndex idx = m_window.FolderModel()->IndexOf(volume->RootFolder);
  if (idx.isValid()) {
    m_window.FolderTree()->setRowHidden(idx.row(), QModelIndex(), hidden);
  }
}

// Of the filter's state, only the history is written to the settings here.
void TFilterToolbar::FilterStateChanged() {
  ShowState();
  QStringList stored;
  for (const auto& h : m_filter.History()) {
    stored << QString::fromStdString(h);
  }
  Storage().FilterString = stored;
}

void TFilterToolbar::ShowState() {
  // clear, addItems and setEditText can each emit editTextChanged, which would otherwise reach the
  // filter as if the user had typed.
  m_showing = true;
  m_filterText->setChecked(m_filter.FilterTextOn());
  m_hideUnavailable->setChecked(m_filter.HideUnavailable());
  for (size_t i = 0; i < 5; ++i) {
    m_fields[i]->setChecked((m_filter.Fields() & kFieldOrder[i]) != 0);
  }
  // The history list, with the box text kept as typed.
  QStringList items;
  for (const auto& h : m_filter.History()) {
    items << QString::fromStdString(h);
  }
  QStringList shown;
  for (int i = 0; i < m_box->count(); ++i) {
    shown << m_box->itemText(i);
  }
  // An unchanged history leaves the box alone, because setEditText would move the cursor to the
  // end while the user is typing.
  if (shown != items) {
    const QString text = m_box->currentText();
    m_box->clear();
    m_box->addItems(items);
    m_box->setEditText(text);
  }
  m_showing = false;
}

void TFilterToolbar::FitBox() {
  int others = 0;
  for (QAction* a : actions()) {
    if (QWidget* w = widgetForAction(a); w && w != m_box) {
      others += w->sizeHint().width();
    }
  }
  // The box gets what the other widgets' preferred widths leave, less 24 spare pixels. On a bar of
  // 600 with 350 taken it is 226 wide; on a bar of 400 only 26 would be left, so it stays at 64.
  m_box->setFixedWidth(std::max(kMinBoxWidth, width() - others - 24));
}

void TFilterToolbar::resizeEvent(QResizeEvent* event) {
  QToolBar::resizeEvent(event);
  FitBox();
}

}  // namespace tb

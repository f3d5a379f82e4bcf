/*
 * Shows a TFileListModel as a flat, sortable multi-select grid and turns mouse and keyboard input
 * into signals for its owner. A selection change adjusts the running totals by the rows that came
 * and went, while a model reset or a row removal rebuilds them from what is still selected. Header
 * clicks sort through the model, and the header's arrow is then set from the model's state. Typed
 * characters gather in a buffer that a timer, focus loss or certain keys clear. SetListModel has
 * to come first, because the selection and resize handlers are connected there.
 */
#include "browse/ui/filelistview.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QStyle>

#include "core/tcatalog.h"

namespace tb {

TFileListView::TFileListView(QWidget* parent) : QTreeView(parent) {
  setRootIsDecorated(false);
  setItemsExpandable(false);
  setUniformRowHeights(true);
  setAllColumnsShowFocus(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  // Qt's own sorting stays off: with it on, setting the header's arrow would itself sort the list,
  // past the confirmation in OnHeaderClicked.
  setSortingEnabled(false);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setAlternatingRowColors(true);
  header()->setSectionsClickable(true);
  header()->setSectionsMovable(true);
  header()->setStretchLastSection(false);
  header()->setSortIndicatorShown(false);
  connect(header(), &QHeaderView::sectionClicked, this, &TFileListView::OnHeaderClicked);
  m_quickEnd.setSingleShot(true);
  connect(&m_quickEnd, &QTimer::timeout, this, &TFileListView::EndQuickSearch);
}

void TFileListView::SetListModel(TFileListModel* model) {
  m_model = model;
  setModel(model);
  // setModel gives the view a new selection model, so this connection has to follow it.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
          &TFileListView::OnSelectionChanged);
  // Resets and removals drop selected rows without a selection signal.
  connect(model, &QAbstractItemModel::modelReset, this, &TFileListView::RecomputeStats);
  connect(model, &QAbstractItemModel::rowsRemoved, this, &TFileListView::RecomputeStats);
  for (int c = 0; c < kFileColumnCount; ++c) {
    setColumnHidden(c, !ColumnShownByDefault(c));
  }
  // Widths that show the default columns side by side in a window of 1200 pixels; a wider
  // list shares its width out among them (FitColumns).
  m_baseWidths.assign(static_cast<size_t>(kFileColumnCount), 100);
  m_baseWidths[kColName] = 210;
  for (int c : {kColTitle, kColArtist, kColAlbum}) {
    m_baseWidths[static_cast<size_t>(c)] = 145;
  }
  for (int c : {kColTime, kColBitrate, kColTrack}) {
    m_baseWidths[static_cast<size_t>(c)] = 55;
  }
  m_baseWidths[kColSize] = 75;
  m_baseWidths[kColCategory] = 85;
  // Keeps the header quiet until this function returns, so that the starting widths and the first
  // arrow reach no listener as if the user had set them.
  const QSignalBlocker block(header());
  for (int c = 0; c < kFileColumnCount; ++c) {
    header()->resizeSection(c, MinimumColumnWidth(c, m_baseWidths[static_cast<size_t>(c)]));
  }
  ShowSortIndicator();
  // Widths set from outside (stored ones, a drag) are the user's: no more fitting.
  connect(header(), &QHeaderView::sectionResized, this, [this] {
    // sectionResized does not tell who resized, so m_fitting marks the changes FitColumns makes
    // itself. Without it the first fit would set m_userSized and also be the last.
    if (!m_fitting) {
      m_userSized = true;
    }
  });
}

int TFileListView::MinimumColumnWidth(int column, int width) const {
  // The caption with room for the sort arrow beside it, so that it is never cut.
  const QString caption =
      m_model ? m_model->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString() : QString();
  const QStyle* s = header()->style();
  // Caption width plus four header margins, the arrow and 6 spare pixels. A caption of 40, a
  // margin of 4 and an arrow of 16 need 78, so a width of 55 becomes 78 while 145 stays.
  const int need = header()->fontMetrics().horizontalAdvance(caption) +
                   4 * s->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header()) +
                   s->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header()) + 6;
  return std::max(width, need);
}

// Stretches all shown columns by one common factor. Columns are never squeezed: when the viewport
// is narrower than their sum, the factor stays 1 and they run past its edge.
void TFileListView::FitColumns() {
  if (m_userSized || !m_model || m_baseWidths.empty()) {
    return;
  }
  const int available = viewport()->width();
  int base = 0;
  for (int c = 0; c < kFileColumnCount; ++c) {
    if (!isColumnHidden(c)) {
      base += MinimumColumnWidth(c, m_baseWidths[static_cast<size_t>(c)]);
    }
  }
  // With every column hidden, or before the viewport has a width, there is nothing to share out,
  // and a zero base would be a division by zero.
  if (base <= 0 || available <= 0) {
    return;
  }
  const double scale = available > base ? double(available) / base : 1.0;
  m_fitting = true;
  int used = 0;
  int last = -1;
  for (int c = 0; c < kFileColumnCount; ++c) {
    if (isColumnHidden(c)) {
      continue;
    }
    const int w = int(MinimumColumnWidth(c, m_baseWidths[static_cast<size_t>(c)]) * scale);
    header()->resizeSection(c, w);
    used += w;
    last = c;
  }
  // Cutting each width to whole pixels leaves a few over, and the last shown column takes them.
  // Three columns of 100 in a viewport of 1000 get 333 each, 999 together, so the last one grows
  // to 334.
  if (scale > 1.0 && last >= 0) {
    header()->resizeSection(last, header()->sectionSize(last) + available - used);
  }
  m_fitting = false;
}

void TFileListView::resizeEvent(QResizeEvent* event) {
  QTreeView::resizeEvent(event);
  FitColumns();
}

void TFileListView::ShowSortIndicator() {
  if (!m_model || m_model->SortColumn() < 0) {
    header()->setSortIndicatorShown(false);
    return;
  }
  header()->setSortIndicatorShown(true);
  header()->setSortIndicator(m_model->SortColumn(), m_model->SortOrder());
}

void TFileListView::OnHeaderClicked(int section) {
  if (!m_model) {
    return;
  }
  if (m_model->SortPolicy() == TFileListModel::TSortPolicy::Never &&
      (!m_confirmSort || !m_confirmSort())) {
    // The header may already have moved its arrow on the click, so a refusal puts back the model's
    // column and direction.
    ShowSortIndicator();
    return;
  }
  // A click on the current sort column turns the direction round; another column takes over the
  // present one. From column 0 descending, a click on column 3 sorts it descending, and a second
  // click ascending.
  Qt::SortOrder order = m_model->SortOrder();
  if (section == m_model->SortColumn()) {
    order = order == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
  }
  m_model->Sort(section, order);
  ShowSortIndicator();
  Q_EMIT Sorted();
}

// Adds a row to the totals (sign +1) or takes it out (-1). The fields are unsigned and subtraction
// relies on wraparound: -1 becomes 0xFFFFFFFF, and adding 200 times that to a duration of 500
// gives 300. An empty ref changes nothing.
void TFileListView::Account(const TRowRef& r, int sign) {
  if (TcatNode* n = r.Folder()) {
    m_stats.Duration += static_cast<uint32_t>(sign) * n->TotalDuration();
    m_stats.Size += static_cast<uint64_t>(static_cast<int64_t>(sign)) * n->TotalSize();
    m_stats.Folders += static_cast<uint32_t>(sign);
  } else if (TcatItem* f = r.File()) {
    m_stats.Duration += static_cast<uint32_t>(sign) * f->Duration;
    m_stats.Size += static_cast<uint64_t>(static_cast<int64_t>(sign)) * f->Size;
    m_stats.Files += static_cast<uint32_t>(sign);
  }
}

// The work follows the number of rows that changed, not the size of the selection, so adding one
// row to a large selection costs a single Account call.
void TFileListView::OnSelectionChanged(const QItemSelection& selected,
                                       const QItemSelection& deselected) {
  if (!m_model) {
    return;
  }
  auto walk = [&](const QItemSelection& sel, int sign) {
    for (const QItemSelectionRange& range : sel) {
      // Column 0 only, so that a row counts once.
      if (range.left() > 0) {
        continue;
      }
      for (int row = range.top(); row <= range.bottom(); ++row) {
        Account(m_model->RowAt(row), sign);
      }
    }
  };
  walk(deselected, -1);
  walk(selected, +1);
  Q_EMIT StatsChanged();
}

void TFileListView::RecomputeStats() {
  m_stats = {};
  if (m_model && selectionModel()) {
    for (const QModelIndex& idx : selectionModel()->selectedRows(0)) {
      Account(m_model->RowAt(idx.row()), +1);
    }
  }
  Q_EMIT StatsChanged();
}

std::vector<TRowRef> TFileListView::SelectedRows() const {
  std::vector<TRowRef> out;
  if (!m_model || !selectionModel()) {
    return out;
  }
  QModelIndexList rows = selectionModel()->selectedRows(0);
  // selectedRows follows the ranges of the selection, which depend on the order of the clicks,
  // hence the sort by row.
  std::sort(rows.begin(), rows.end(),
            [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
  out.reserve(static_cast<size_t>(rows.size()));
  for (const QModelIndex& idx : rows) {
    out.push_back(m_model->RowAt(idx.row()));
  }
  return out;
}

TRowRef TFileListView::FocusedRow() const {
  QModelIndex cur = currentIndex();
  if (!m_model || !cur.isValid()) {
    return {};
  }
  return m_model->RowAt(cur.row());
}

void TFileListView::FocusRow(int row) {
  if (!m_model || row < 0 || row >= m_model->rowCount()) {
    return;
  }
  QModelIndex idx = m_model->index(row, 0);
  selectionModel()->setCurrentIndex(
      idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  scrollTo(idx);
}

void TFileListView::keyboardSearch(const QString& search) {
  if (!m_model || m_model->rowCount() == 0 || search.isEmpty()) {
    return;
  }
  // A pause longer than the keyboard input interval starts a new text, even if m_quickEnd has not
  // fired yet. With an interval of 400 ms, a key after 500 ms starts afresh, and 800 ms without a
  // key ends the search with a signal.
  if (m_quickText.isEmpty() || !m_quickClock.isValid() ||
      m_quickClock.elapsed() > QApplication::keyboardInputInterval()) {
    m_quickText.clear();
  }
  m_quickClock.start();
  m_quickText += search;
  m_quickEnd.start(QApplication::keyboardInputInterval() * 2);
  int column = currentIndex().isValid() ? currentIndex().column() : header()->logicalIndex(0);
  int rows = m_model->rowCount();
  int start = currentIndex().isValid() ? currentIndex().row() : 0;
  // A new single character moves on from the current row; a longer text may stay on it.
  if (m_quickText.size() == 1) {
    ++start;
  }
  // Looks at each row once and wraps at the end. With 10 rows and the last one current, start is
  // 10 and the first row tried is 0.
  for (int i = 0; i < rows; ++i) {
    int row = (start + i) % rows;
    if (isRowHidden(row, {})) {
      continue;
    }
    QString t = QuickSearchText(m_model->RowAt(row), column);
    if (t.isEmpty()) {
      continue;
    }
    // Compares over the shorter of the two lengths, so a row whose whole text is "Al" still
    // matches a typed "Alb".
    qsizetype n = std::min(t.size(), m_quickText.size());
    if (QString::compare(t.left(n), m_quickText.left(n), Qt::CaseInsensitive) == 0) {
      // The index stays in the searched column, so the next character goes on searching there.
      QModelIndex idx = m_model->index(row, column);
      selectionModel()->setCurrentIndex(
          idx, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
      scrollTo(idx);
      break;
    }
  }
  // Sent without a match too, so that listeners can show what was typed.
  Q_EMIT QuickSearchChanged(m_quickText);
}

// Does nothing when no search is active, so callers may call it freely without sending extra
// signals.
void TFileListView::EndQuickSearch() {
  if (m_quickText.isEmpty()) {
    return;
  }
  m_quickText.clear();
  Q_EMIT QuickSearchChanged(QString());
}

void TFileListView::focusOutEvent(QFocusEvent* event) {
  EndQuickSearch();
  QTreeView::focusOutEvent(event);
}

void TFileListView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (event->modifiers() == Qt::NoModifier && currentIndex().isValid()) {
        Q_EMIT RowActivated(currentIndex().row(), currentIndex().column());
        event->accept();
        return;
      }
      break;
    case Qt::Key_Backspace:
      if (event->modifiers() == Qt::NoModifier) {
        // The search ends first, so listeners get the empty text before BackspacePressed.
        EndQuickSearch();
        Q_EMIT BackspacePressed();
        event->accept();
        return;
      }
      break;
    case Qt::Key_Escape:
      // Unlike plain Enter and Backspace, Esc goes on to the base class after ending the search.
      EndQuickSearch();
      break;
    default:
      break;
  }
  QTreeView::keyPressEvent(event);
}

void TFileListView::mousePressEvent(QMouseEvent* event) {
  // The base class never sees a refused press, so the selection and the focused row stay as they
  // were and no drag begins.
  if (m_clickGuard && !m_clickGuard()) {
    event->accept();
    Q_EMIT GuardedClick();
    return;
  }
  QTreeView::mousePressEvent(event);
}

void TFileListView::mouseDoubleClickEvent(QMouseEvent* event) {
  QModelIndex idx = indexAt(event->position().toPoint());
  if (idx.isValid()) {
    Q_EMIT RowActivated(idx.row(), idx.column());
    event->accept();
    return;
  }
  QTreeView::mouseDoubleClickEvent(event);
}

}  // namespace tb

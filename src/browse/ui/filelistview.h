#pragma once
// One File List: a flat multi-select grid over a TFileListModel with header sorting,
// incremental selection statistics and type-ahead search by the focused column.

#include <cstdint>
#include <functional>
#include <vector>

#include <QElapsedTimer>
#include <QTimer>
#include <QTreeView>

#include "browse/ui/filelistmodel.h"

namespace tb {

struct TSelectionStats {
  uint32_t Duration = 0;  // seconds (32-bit, as stored)
  uint64_t Size = 0;
  uint32_t Files = 0;
  uint32_t Folders = 0;
};

class TFileListView : public QTreeView {
  Q_OBJECT
 public:
  explicit TFileListView(QWidget* parent = nullptr);

  void SetListModel(TFileListModel* model);
  TFileListModel* ListModel() const { return m_model; }

  const TSelectionStats& Stats() const { return m_stats; }
  void RecomputeStats();
  // Selected rows in list order.
  std::vector<TRowRef> SelectedRows() const;
  // The focused row, or an empty ref.
  TRowRef FocusedRow() const;
  // Clears the selection, selects and focuses a row and scrolls it into view.
  void FocusRow(int row);
  // Asked before a header click sorts a list whose policy is Never; nullptr: no sorting.
  void SetConfirmSort(std::function<bool()> confirm) { m_confirmSort = std::move(confirm); }
  // Applies the model's sort column to the header's indicator.
  void ShowSortIndicator();
  bool QuickSearchActive() const { return !m_quickText.isEmpty(); }
  const QString& QuickSearchTextTyped() const { return m_quickText; }

  void keyboardSearch(const QString& search) override;
  // Ends type-ahead search (also on a pause, on focus loss, Esc and Backspace).
  void EndQuickSearch();

 Q_SIGNALS:
  void StatsChanged();
  void QuickSearchChanged(const QString& text);  // empty: the search ended
  // Enter or double-click on a row (column of the click, or the focused column).
  void RowActivated(int row, int column);
  void BackspacePressed();
  // Emitted after a header click sorted the list.
  void Sorted();
  // A click on the list (any place) while the list may not be used, see SetClickGuard.
  void GuardedClick();

 public:
  // Called on a mouse press; returning false swallows the press and emits GuardedClick.
  void SetClickGuard(std::function<bool()> guard) { m_clickGuard = std::move(guard); }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 public:
  // What a click on the column's header does (the keyboard's way to sort).
  void SortBy(int section) { OnHeaderClicked(section); }
  // Shares the list's width out among the shown columns, until the user sized one.
  void FitColumns();
  // `width`, or more when the column's caption and sort arrow need it.
  int MinimumColumnWidth(int column, int width) const;

 private:
  void OnHeaderClicked(int section);
  void OnSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
  void Account(const TRowRef& r, int sign);

  TFileListModel* m_model = nullptr;
  TSelectionStats m_stats;
  std::function<bool()> m_confirmSort;
  std::function<bool()> m_clickGuard;
  QString m_quickText;
  QElapsedTimer m_quickClock;
  QTimer m_quickEnd;
  std::vector<int> m_baseWidths;
  bool m_fitting = false;
  bool m_userSized = false;
};

}  // namespace tb

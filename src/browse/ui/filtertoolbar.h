#pragma once
// The Filter Toolbar: the filter text box with its history, the "Filter text" toggle, the
// "Options" field menu and "Hide unavailable files". TQuickFilter decides what to hide; this
// bar gives it the File Lists of the main window, the 250 ms timer and the drive facts.

#include <array>
#include <functional>
#include <memory>

#include <QTimer>
#include <QToolBar>

#include "browse/tquickfilter.h"
#include "volumes/tdmthread.h"

class QAction;
class QComboBox;
class QMenu;
class QToolButton;

namespace tb {

class TFileListView;
class IMainHost;

// One File List as the quick filter sees it.
class TFilterListAdapter : public browse::IFilterList {
 public:
  explicit TFilterListAdapter(TFileListView* view);
  size_t RowCount() const override;
  browse::TBrowseRow RowAt(size_t row) const override;
  bool IsRowHidden(size_t row) const override;
  void SetHiddenRows(const std::vector<uint8_t>& hidden) override;
  void ShowAllRows() override;
  void RecomputeSelectionStatistics() override;

  TFileListView* View() const { return m_view; }
  // Set when the list's rows were replaced: the view forgot which rows were hidden.
  bool Fresh = false;

 private:
  TFileListView* m_view;
};

class TFilterToolbar : public QToolBar, public browse::IFilterHost {
  Q_OBJECT
 public:
  explicit TFilterToolbar(IMainHost& window);
  ~TFilterToolbar() override;

  browse::TQuickFilter& Filter() { return m_filter; }
  QComboBox* TextBox() const { return m_box; }
  QAction* FilterTextAction() const { return m_filterText; }
  QAction* HideUnavailableAction() const { return m_hideUnavailable; }
  QAction* OptionsAction() const { return m_options; }
  // Ctrl+F: shows the bar when hidden and puts the focus in the text box.
  QAction* FocusAction() const { return m_focus; }
  QAction* FieldAction(browse::TFilterField field) const;

  // The main window's hook after a list was filled or shown again.
  void ListFilled(TFileListView* list);
  // A drive's medium came or went (on the main thread).
  void DriveChanged(const vol::TDriveChange& change);
  void ApplyTexts();
  // Whether a volume's disc is in a drive now; tests replace it.
  std::function<bool(const TSubCatalog&)> VolumePresent;

  // IFilterHost
  browse::IFilterList* FileList(int tab) override;
  int ActiveTab() const override;
  bool IsVolumePresent(const TSubCatalog& volume) override;
  void StartFilterTimer() override;
  void StopFilterTimer() override;
  void SetDriveMonitorRunning(bool on) override;
  const TCatalog* Catalog() const override;
  void SetVolumeRowHidden(TSubCatalog* volume, bool hidden) override;
  void FilterStateChanged() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void ShowState();
  void FitBox();

  IMainHost& m_window;
  browse::TQuickFilter m_filter{*this};
  std::array<std::unique_ptr<TFilterListAdapter>, browse::kFilterTabCount> m_lists;
  QTimer m_timer;
  QComboBox* m_box = nullptr;
  QAction* m_filterText = nullptr;
  QAction* m_options = nullptr;
  QMenu* m_menu = nullptr;
  QAction* m_fields[5] = {};
  QAction* m_hideUnavailable = nullptr;
  QAction* m_focus = nullptr;
  bool m_showing = false;  // ShowState is writing the controls
};

}  // namespace tb

#pragma once
// The quick filter of the Filter Toolbar: a text filter and an availability filter that
// hide rows of the active File List without changing the catalog. The toolbar and the main
// window provide the lists, the timer and the drive facts through IFilterHost; everything
// else (which rows to test, the applied flags, the narrowing when the text grows) is here.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browse/tbrowserow.h"
#include "browse/textmatch.h"

namespace tb::browse {

// Field choice of the "Options" menu.
enum TFilterField : uint8_t {
  kFilterAll = 1,
  kFilterFileName = 2,
  kFilterTitle = 4,
  kFilterArtist = 8,
  kFilterAlbum = 16,
};

// The text test of one row with the filter text upper-cased by the user locale.
class TRowTextTest {
 public:
  TRowTextTest(std::string_view filterText, uint8_t fields);
  bool Passes(const TBrowseRow& row) const;

 private:
  TTextMatcher m_matcher;
  uint8_t m_fields;
};

// Bits of a list's applied flags.
inline constexpr uint8_t kAppliedText = 1;
inline constexpr uint8_t kAppliedAvailability = 2;

// A File List as the filter sees it.
class IFilterList {
 public:
  virtual ~IFilterList() = default;
  virtual size_t RowCount() const = 0;
  virtual TBrowseRow RowAt(size_t row) const = 0;
  virtual bool IsRowHidden(size_t row) const = 0;
  // The hidden flag of every row at once (size RowCount()); a row that is hidden afterwards
  // is not selected.
  virtual void SetHiddenRows(const std::vector<uint8_t>& hidden) = 0;
  // Every row visible; the focused row stays in view.
  virtual void ShowAllRows() = 0;
  virtual void RecomputeSelectionStatistics() = 0;

  uint8_t FilterApplied = 0;
};

inline constexpr int kFilterTabCount = 5;

class IFilterHost {
 public:
  virtual ~IFilterHost() = default;
  virtual IFilterList* FileList(int tab) = 0;  // tab 0 to 4
  virtual int ActiveTab() const = 0;
  // Whether the volume's disc is present now (the drive services' FindDriveFor).
  virtual bool IsVolumePresent(const TSubCatalog& volume) = 0;
  // A single-shot timer of 250 ms whose expiry calls TQuickFilter::TimerFired.
  virtual void StartFilterTimer() = 0;
  virtual void StopFilterTimer() = 0;
  // The drive monitor only watches while "Hide unavailable files" is on.
  virtual void SetDriveMonitorRunning(bool on) {}
  // The folder tree's top-level rows; Catalog() gives their volumes.
  virtual const TCatalog* Catalog() const { return nullptr; }
  virtual void SetVolumeRowHidden(TSubCatalog* volume, bool hidden) {}
  // The toggles, the field choice or the history changed (the toolbar shows them).
  virtual void FilterStateChanged() {}
};

// TFilterRec: the filter text as typed and as last applied.
struct TFilterRec {
  bool TimerPending = false;
  std::string Text;
  std::string AppliedText;
};

class TQuickFilter {
 public:
  explicit TQuickFilter(IFilterHost& host) : m_host(host) {}

  const TFilterRec& Rec() const { return m_rec; }
  bool FilterTextOn() const { return m_filterText; }
  bool HideUnavailable() const { return m_hideUnavailable; }
  uint8_t Fields() const { return m_fields; }
  bool FolderTreeFiltered() const { return m_treeFiltered; }
  const std::vector<std::string>& History() const { return m_history; }
  void SetHistory(std::vector<std::string> history);

  // Every edit of the filter text; starts the timer unless it is pending already.
  void TextChanged(std::string_view text);
  // The 250 ms timer fired.
  void TimerFired();
  // Enter in the filter box with the text shown there.
  void TextAccepted(std::string_view text);
  void FilterTextClicked(bool on);
  void FieldClicked(TFilterField field);
  void HideUnavailableClicked(bool on);
  // After the active list was refilled (fresh) or shown again after a tab switch.
  void ApplyFilterState(bool freshList);
  // Opening a folder switches "Filter text" off before the state is applied.
  void SwitchFilterTextOff();
  // From the drive monitor, delivered on the main thread.
  void VolumeAvailabilityChanged(uint32_t serialNumber, uint32_t driveType, bool available);
  // The toolbar was hidden.
  void FilterBarHidden();
  // Hides or shows the folder tree's volume rows by availability (Catalog tab only).
  void UpdateFolderTree();
  // The folder tree was rebuilt with every row shown.
  void FolderTreeReset();

 private:
  IFilterList* Active();
  void ApplyText(IFilterList& list, bool allRows);
  void ApplyAvailability(IFilterList& list, bool allRows);
  void ShowAll(IFilterList& list);
  void ClearOtherListsBit(uint8_t bit);

  IFilterHost& m_host;
  TFilterRec m_rec;
  bool m_filterText = false;
  bool m_hideUnavailable = false;
  uint8_t m_fields = kFilterAll;
  bool m_treeFiltered = false;
  std::vector<std::string> m_history;
};

}  // namespace tb::browse

/*
 * Hides rows of the active list by two tests: the row's text and the presence of its volume. Edits
 * are stored in m_rec and wait for the host's timer, while clicks act at once. The work is done by
 * ApplyText and ApplyAvailability, which test either the whole list or just the rows still
 * visible. A whole-list pass discards what the other test had hidden, so the other one has to
 * follow as a narrowing pass if it is on. Each list carries its own FilterApplied bits, from which
 * ApplyFilterState decides what a list shown again still needs.
 */
#include "browse/tquickfilter.h"

#include <algorithm>
#include <thread>
#include <unordered_map>

#include "browse/texthistory.h"
#include "platform/workers.h"

namespace tb::browse {

TRowTextTest::TRowTextTest(std::string_view filterText, uint8_t fields)
    : m_matcher(PreparePattern(filterText, false), false), m_fields(fields) {}

// Folder rows are judged by name whatever fields are chosen, and a row with neither file nor
// folder fails. Each call builds its own TMatchText, whose cached forms are not shared, so
// ApplyText can call this from several threads.
bool TRowTextTest::Passes(const TBrowseRow& row) const {
  const TMatchMode plain;
  if (!row.File) {
    if (!row.Folder) {
      return false;
    }
    TMatchText name(row.Folder->Name());
    return m_matcher.FoundIn(name, plain);
  }
  const TcatItem& f = *row.File;
  const bool all = m_fields & kFilterAll;
  const std::pair<uint8_t, std::string_view> fields[] = {{kFilterFileName, f.FileName()},
                                                         {kFilterTitle, f.Title()},
                                                         {kFilterArtist, f.Artist()},
                                                         {kFilterAlbum, f.Album()}};
  for (const auto& [bit, value] : fields) {
    if (all || (m_fields & bit)) {
      TMatchText t(value);
      if (m_matcher.FoundIn(t, plain)) {
        return true;
      }
    }
  }
  return false;
}

void TQuickFilter::SetHistory(std::vector<std::string> history) {
  if (history.size() > kHistoryLength) {
    history.resize(kHistoryLength);
  }
  m_history = std::move(history);
}

IFilterList* TQuickFilter::Active() {
  return m_host.FileList(m_host.ActiveTab());
}

// The active list is left out because the callers bring it up to date themselves or leave its bit
// alone; the others are tested again when ApplyFilterState next sees them.
void TQuickFilter::ClearOtherListsBit(uint8_t bit) {
  const int active = m_host.ActiveTab();
  for (int t = 0; t < kFilterTabCount; ++t) {
    if (t != active) {
      if (IFilterList* l = m_host.FileList(t)) {
        l->FilterApplied &= static_cast<uint8_t>(~bit);
      }
    }
  }
}

void TQuickFilter::ShowAll(IFilterList& list) {
  list.ShowAllRows();
  list.FilterApplied = 0;
  list.RecomputeSelectionStatistics();
}

// With an empty text a whole-list pass shows everything and clears both bits, and a narrowing pass
// does nothing. The selection statistics are left to the caller, except on the way through
// ShowAll.
void TQuickFilter::ApplyText(IFilterList& list, bool allRows) {
  if (m_rec.Text.empty()) {
    if (allRows) {
      ShowAll(list);
    }
    return;
  }
  m_rec.AppliedText = m_rec.Text;
  const TRowTextTest test(m_rec.Text, m_fields);
  const size_t n = list.RowCount();
  // The lists are read here; the text tests of long lists run on a few threads.
  std::vector<uint8_t> hidden(n, 1);
  std::vector<TBrowseRow> rows;
  // Maps an index in rows back to its list row: if only rows 0 and 2 are visible, at is {0, 2} and
  // the result for rows[1] goes to hidden[2]. Rows not collected keep their initial 1 and stay
  // hidden.
  std::vector<size_t> at;
  rows.reserve(n);
  at.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (allRows || !list.IsRowHidden(i)) {
      rows.push_back(list.RowAt(i));
      at.push_back(i);
    }
  }
  auto testRange = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      hidden[at[k]] = !test.Passes(rows[k]);
    }
  };
  const size_t threads = rows.size() < 20000 ? 1 : std::min<size_t>(workers::MaxThreads(), 4);
  // Rounded up so that no row is left over: 50001 rows on 4 threads give steps of 12501, the last
  // range being 37503 to 50001. The ranges do not overlap, so each thread writes its own bytes of
  // hidden.
  const size_t step = (rows.size() + threads - 1) / threads;
  workers::RunOnThreads(threads, [&](size_t t) {
    const size_t from = t * step, to = std::min(rows.size(), from + step);
    if (from < to) {
      testRange(from, to);
    }
  });
  list.SetHiddenRows(hidden);
  // A whole-list pass overwrote the hiding done by availability, so that bit must go too.
  list.FilterApplied = allRows ? kAppliedText : (list.FilterApplied | kAppliedText);
}

void TQuickFilter::ApplyAvailability(IFilterList& list, bool allRows) {
  // Remembers the answer per volume for this pass, so the host is asked once for each volume and
  // not once per row. Rows without a volume count as present.
  std::unordered_map<const TSubCatalog*, bool> present;
  auto isPresent = [&](const TSubCatalog* v) {
    if (!v) {
      return true;
    }
    auto [it, added] = present.try_emplace(v, false);
    if (added) {
      it->second = m_host.IsVolumePresent(*v);
    }
    return it->second;
  };
  const size_t n = list.RowCount();
  std::vector<uint8_t> hidden(n);
  for (size_t i = 0; i < n; ++i) {
    hidden[i] = (allRows || !list.IsRowHidden(i)) ? !isPresent(list.RowAt(i).Volume()) : 1;
  }
  list.SetHiddenRows(hidden);
  list.FilterApplied = allRows ? kAppliedAvailability : (list.FilterApplied | kAppliedAvailability);
}

void TQuickFilter::ApplyFilterState(bool freshList) {
  IFilterList* list = Active();
  if (!list) {
    return;
  }
  if (freshList) {
    list->FilterApplied = 0;
    if (m_filterText) {
      ApplyText(*list, true);
      if (m_hideUnavailable) {
        ApplyAvailability(*list, false);
      }
    } else if (m_hideUnavailable) {
      ApplyAvailability(*list, true);
    }
    return;
  }
  if (m_filterText) {
    if (!(list->FilterApplied & kAppliedText)) {
      ApplyText(*list, true);
    }
    if (m_hideUnavailable && !(list->FilterApplied & kAppliedAvailability)) {
      ApplyAvailability(*list, false);
    }
  } else if (m_hideUnavailable) {
    // Rows hidden by a text filter that is now off can only come back through a whole-list pass.
    // Bits 3 (both) therefore lead to a new pass, which leaves 2; bits of 2 alone need nothing.
    if ((list->FilterApplied & kAppliedText) || !(list->FilterApplied & kAppliedAvailability)) {
      ApplyAvailability(*list, true);
    }
  } else if (list->FilterApplied) {
    ShowAll(*list);
  }
}

void TQuickFilter::TextChanged(std::string_view text) {
  m_rec.Text = std::string(text);
  // A pending timer is not restarted, so further edits just replace the text, and the expiry
  // applies the newest one.
  if (!m_rec.TimerPending) {
    m_rec.TimerPending = true;
    m_host.StartFilterTimer();
  }
}

void TQuickFilter::TimerFired() {
  m_host.StopFilterTimer();
  m_rec.TimerPending = false;
  m_filterText = true;
  ClearOtherListsBit(kAppliedText);
  if (IFilterList* list = Active()) {
    // Going from "ab" to "abc", a row already hidden cannot match, so the visible rows suffice.
    // Going from "ab" to "b" may bring rows back, which takes the whole list and then availability
    // again.
    if (std::string_view(m_rec.Text).starts_with(m_rec.AppliedText)) {
      ApplyText(*list, false);  // the new text can only narrow
    } else {
      ApplyText(*list, true);
      if (m_hideUnavailable) {
        ApplyAvailability(*list, false);
      }
    }
    list->RecomputeSelectionStatistics();
  }
  m_host.FilterStateChanged();
}

void TQuickFilter::TextAccepted(std::string_view text) {
  if (PushHistory(m_history, text)) {
    m_host.FilterStateChanged();
  }
}

void TQuickFilter::SwitchFilterTextOff() {
  if (m_filterText) {
    m_filterText = false;
    m_host.FilterStateChanged();
  }
}

void TQuickFilter::FilterTextClicked(bool on) {
  m_filterText = on;
  IFilterList* list = Active();
  if (list) {
    list->FilterApplied &= static_cast<uint8_t>(~kAppliedText);
    // Switching on only adds a condition, so hidden rows stay hidden. Switching off must restore
    // rows, hence the whole-list pass or ShowAll below.
    if (on) {
      ApplyText(*list, false);
    } else if (m_hideUnavailable) {
      ApplyAvailability(*list, true);
    } else {
      ShowAll(*list);
    }
    list->RecomputeSelectionStatistics();
  }
  m_host.FilterStateChanged();
}

void TQuickFilter::FieldClicked(TFilterField field) {
  if (field == kFilterAll) {
    m_fields = (m_fields & kFilterAll) ? 0 : kFilterAll;
  } else {
    // A single field toggles its own bit and drops kFilterAll: from 1 (all), a click on title (4)
    // gives 4, then artist (8) gives 12, and title again gives 8.
    m_fields = static_cast<uint8_t>((m_fields ^ field) & ~kFilterAll);
  }
  if (IFilterList* list = Active()) {
    list->FilterApplied &= static_cast<uint8_t>(~kAppliedText);
    ApplyFilterState(false);
  }
  m_host.FilterStateChanged();
}

void TQuickFilter::HideUnavailableClicked(bool on) {
  m_hideUnavailable = on;
  m_host.SetDriveMonitorRunning(on);
  IFilterList* list = Active();
  if (list) {
    list->FilterApplied &= static_cast<uint8_t>(~kAppliedText);
    if (on) {
      ApplyAvailability(*list, false);
    } else if (m_filterText) {
      ApplyText(*list, true);
    } else {
      ShowAll(*list);
    }
  }
  UpdateFolderTree();
  if (list) {
    list->RecomputeSelectionStatistics();
  }
  m_host.FilterStateChanged();
}

// m_treeFiltered tells whether the tree rows already carry the hiding, so repeated calls do no
// work. On another tab the flag is left as it is, and a later call on tab 0 catches up.
void TQuickFilter::UpdateFolderTree() {
  if (m_host.ActiveTab() != 0) {
    return;
  }
  const TCatalog* catalog = m_host.Catalog();
  if (m_hideUnavailable && !m_treeFiltered) {
    if (catalog) {
      for (const auto& v : catalog->Volumes) {
        m_host.SetVolumeRowHidden(v.get(), !m_host.IsVolumePresent(*v));
      }
    }
    m_treeFiltered = true;
  } else if (!m_hideUnavailable && m_treeFiltered) {
    if (catalog) {
      for (const auto& v : catalog->Volumes) {
        m_host.SetVolumeRowHidden(v.get(), false);
      }
    }
    m_treeFiltered = false;
  }
}

void TQuickFilter::FolderTreeReset() {
  // The rebuilt tree shows every row, so a flag still set would keep the volumes from being hidden
  // again.
  m_treeFiltered = false;
  UpdateFolderTree();
}

void TQuickFilter::VolumeAvailabilityChanged(uint32_t serialNumber, uint32_t driveType,
                                             bool available) {
  ClearOtherListsBit(kAppliedAvailability);
  if (!m_hideUnavailable) {
    return;
  }
  // Serial number and drive type must both match. Several catalog volumes may do so, which is why
  // the loops do not stop at the first.
  auto isV = [&](const TSubCatalog* v) {
    return v && v->SerialNumber == serialNumber && v->DriveType == driveType;
  };
  if (m_host.ActiveTab() == 0) {
    if (const TCatalog* catalog = m_host.Catalog()) {
      for (const auto& v : catalog->Volumes) {
        if (isV(v.get())) {
          m_host.SetVolumeRowHidden(v.get(), !available);
        }
      }
    }
  }
  IFilterList* list = Active();
  if (!list) {
    return;
  }
  // A returning volume's rows come back unless the text filter in force hides them. (Only
  // while "Filter text" is on: with it off no other row is tested against the text either.)
  const bool testText = m_filterText && !m_rec.Text.empty();
  const TRowTextTest test(m_rec.Text, m_fields);
  const size_t n = list->RowCount();
  std::vector<uint8_t> hidden(n);
  bool changed = false;
  for (size_t i = 0; i < n; ++i) {
    const bool wasHidden = list->IsRowHidden(i);
    bool hide = wasHidden;
    const TBrowseRow row = list->RowAt(i);
    if (isV(row.Volume())) {
      hide = available ? (testText && !test.Passes(row)) : true;
    }
    hidden[i] = hide;
    changed |= hide != wasHidden;
  }
  // Without a difference the list is not touched, which also spares the selection statistics.
  if (changed) {
    list->SetHiddenRows(hidden);
    list->RecomputeSelectionStatistics();
  }
}

void TQuickFilter::FilterBarHidden() {
  // The empty text takes effect when the timer fires, not here.
  TextChanged("");
  if (m_hideUnavailable) {
    HideUnavailableClicked(false);
  }
  m_host.FilterStateChanged();
}

}  // namespace tb::browse

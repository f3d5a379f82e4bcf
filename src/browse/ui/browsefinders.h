#pragma once
// Puts the finders into the main window: the Search and Duplicates forms above their File
// Lists, the Filter Toolbar at the bottom, and the window's hooks for filtering a filled
// list and for refusing tab changes while a finder runs.

namespace tb {

class TDupForm;
class TFilterToolbar;
class IMainHost;
class TSearchForm;

struct TBrowseFinders {
  TSearchForm* Search = nullptr;
  TDupForm* Duplicates = nullptr;
  TFilterToolbar* Filter = nullptr;
};

TBrowseFinders InstallBrowseFinders(IMainHost& window);
// The forms' and the bar's texts again (after the language changed).
void ApplyBrowseFinderTexts(IMainHost& window);
// The category choices again (categories were imported, edited or another catalog opened).
void RebuildBrowseFinderCategories(IMainHost& window);
// Stops a running search or duplicate search and waits for it (before the catalog goes).
void AbortBrowseFinders(IMainHost& window);

}  // namespace tb

#include "browse/ui/browsefinders.h"

#include <QMenu>
#include <QPointer>

#include "app/ui/tmainwindow.h"
#include "browse/ui/dupform.h"
#include "browse/ui/filtertoolbar.h"
#include "browse/ui/searchform.h"

namespace tb {

TBrowseFinders InstallBrowseFinders(TMainWindow& window) {
  TBrowseFinders f;
  f.Search = new TSearchForm(window);
  f.Duplicates = new TDupForm(window);
  window.SetTabForm(kTabSearch, f.Search);
  window.SetTabForm(kTabDuplicates, f.Duplicates);
  f.Filter = new TFilterToolbar(window);
  window.addToolBar(Qt::BottomToolBarArea, f.Filter);
  // View menu: "&Filter Bar" after the main toolbar's toggle.
  QMenu* view = window.Menu(QStringLiteral("ViewMenu"));
  view->insertAction(window.Action("aViewStatusBar"), f.Filter->toggleViewAction());

  QPointer<TFilterToolbar> bar(f.Filter);
  window.OnListFilled = [bar](TFileListView* list) {
    if (bar) {
      bar->ListFilled(list);
    }
  };
  // The drive monitor's changes, after whatever else listens to them.
  window.OnDriveChanged = [bar, before = window.OnDriveChanged](const vol::TDriveChange& c) {
    if (before) {
      before(c);
    }
    if (bar) {
      bar->DriveChanged(c);
    }
  };
  QPointer<TSearchForm> search(f.Search);
  QPointer<TDupForm> dups(f.Duplicates);
  window.IsBusy = [search, dups] {
    return (search && search->Running()) || (dups && dups->Running());
  };
  return f;
}

void ApplyBrowseFinderTexts(TMainWindow& window) {
  for (TSearchForm* s : window.findChildren<TSearchForm*>()) {
    s->ApplyTexts();
  }
  for (TDupForm* d : window.findChildren<TDupForm*>()) {
    d->ApplyTexts();
  }
  for (TFilterToolbar* b : window.findChildren<TFilterToolbar*>()) {
    b->ApplyTexts();
  }
}

void RebuildBrowseFinderCategories(TMainWindow& window) {
  for (TSearchForm* s : window.findChildren<TSearchForm*>()) {
    s->RebuildCategories();
  }
  for (TDupForm* d : window.findChildren<TDupForm*>()) {
    d->RebuildCategories();
  }
}

void AbortBrowseFinders(TMainWindow& window) {
  for (TSearchForm* s : window.findChildren<TSearchForm*>()) {
    s->Abort();
  }
  for (TDupForm* d : window.findChildren<TDupForm*>()) {
    d->Abort();
  }
}

}  // namespace tb

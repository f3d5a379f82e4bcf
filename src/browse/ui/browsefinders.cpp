/*
 * Creates the two finder forms and the filter bar, hands them to the main window and registers the
 * callbacks that tie them to its menu, lists and busy check. The callbacks stay with the window,
 * so they hold guarded pointers to the widgets. The other functions keep no pointers either: they
 * look the widgets up among the window's children on each call and do nothing if none exist.
 */
#include "browse/ui/browsefinders.h"

#include <QAction>
#include <QMainWindow>
#include <QPointer>

#include "app/commands.h"
#include "app/mainhost.h"
#include "browse/ui/dupform.h"
#include "browse/ui/filelistview.h"
#include "browse/ui/filtertoolbar.h"
#include "browse/ui/searchform.h"
#include "volumes/tdmthread.h"

namespace tb {

TBrowseFinders InstallBrowseFinders(IMainHost& window) {
  TBrowseFinders f;
  f.Search = new TSearchForm(window);
  f.Duplicates = new TDupForm(window);
  window.SetTabForm(kTabSearch, f.Search);
  window.SetTabForm(kTabDuplicates, f.Duplicates);
  f.Filter = new TFilterToolbar(window);
  window.Window()->addToolBar(Qt::BottomToolBarArea, f.Filter);
  // View > "&Filter Bar".
  TCommandRegistry& commands = window.Commands();
  // A QPointer turns null when its widget is destroyed, so a callback that fires later, for
  // example while the window is being torn down, does nothing.
  QPointer<TFilterToolbar> bar(f.Filter);
  commands.Bind("aViewFilterBar", [bar, &commands] {
    if (bar) {
      bar->setVisible(commands.Action("aViewFilterBar")->isChecked());
    }
  });
  // isHidden reports whether the bar itself was hidden. isVisible would also be false while the
  // main window is not yet shown, and the item would lose its check mark.
  commands.SetCheckedRule("aViewFilterBar", [bar] { return bar && !bar->isHidden(); });
  // The menu item follows the bar at once, however it was shown or hidden (Ctrl+F, the
  // toolbar area's own menu).
  QObject::connect(
      f.Filter->toggleViewAction(), &QAction::toggled, commands.Action("aViewFilterBar"),
      [&commands](bool shown) { commands.Action("aViewFilterBar")->setChecked(shown); });

  window.AddListFilledListener([bar](TFileListView* list) {
    if (bar) {
      bar->ListFilled(list);
    }
  });
  window.AddDriveChangeListener([bar](const vol::TDriveChange& c) {
    if (bar) {
      bar->DriveChanged(c);
    }
  });
  QPointer<TSearchForm> search(f.Search);
  QPointer<TDupForm> dups(f.Duplicates);
  // Both forms are asked, so the window counts as busy while either worker exists; a destroyed
  // form counts as idle.
  window.AddBusyCheck(
      [search, dups] { return (search && search->Running()) || (dups && dups->Running()); });
  return f;
}

void ApplyBrowseFinderTexts(IMainHost& window) {
  for (TSearchForm* s : window.Window()->findChildren<TSearchForm*>()) {
    s->ApplyTexts();
  }
  for (TDupForm* d : window.Window()->findChildren<TDupForm*>()) {
    d->ApplyTexts();
  }
  for (TFilterToolbar* b : window.Window()->findChildren<TFilterToolbar*>()) {
    b->ApplyTexts();
  }
}

void RebuildBrowseFinderCategories(IMainHost& window) {
  for (TSearchForm* s : window.Window()->findChildren<TSearchForm*>()) {
    s->RebuildCategories();
  }
  for (TDupForm* d : window.Window()->findChildren<TDupForm*>()) {
    d->RebuildCategories();
  }
}

void AbortBrowseFinders(IMainHost& window) {
  for (TSearchForm* s : window.Window()->findChildren<TSearchForm*>()) {
    s->Abort();
  }
  for (TDupForm* d : window.Window()->findChildren<TDupForm*>()) {
    d->Abort();
  }
}

}  // namespace tb

/*
 * Reads and writes the visible texts of Qt widgets, actions and menus by property name, so that
 * the base class can run a translation list over them. Both directions test the property name
 * first and the class of the target second; a pair that fits nothing here goes on to
 * TAILocalizator. List properties take a longer way: ReadList fetches the present entries,
 * WriteProperty merges the translated ones into them, and WriteList puts the result back. The
 * class tests for reading and writing must stay in the same order, or a text would be read from
 * one place and written to another.
 */
#include "app/ui/twidgetlocalizator.h"

#include <QAbstractButton>
#include <QAction>
#include <QButtonGroup>
#include <QComboBox>
#include <QDockWidget>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTreeWidget>

namespace tb {

namespace {

// Names in a translation list match whatever their case, so "caption" and "Caption" reach the same
// branch.
bool Is(const QString& a, const char* b) {
  return a.compare(QLatin1String(b), Qt::CaseInsensitive) == 0;
}

// The tab widget showing `page` as one of its tabs, and its index.
QTabWidget* TabOf(QWidget* page, int* index) {
  // QTabWidget keeps its pages in an inner QStackedWidget, so the walk may pass through stacked
  // widgets only. Another kind of parent in between means that `page` lies somewhere inside a tab
  // and is not the tab's page itself.
  for (QWidget* p = page->parentWidget(); p != nullptr && p != page->window();
       p = p->parentWidget()) {
    if (auto* tabs = qobject_cast<QTabWidget*>(p)) {
      *index = tabs->indexOf(page);
      // A page of a stacked widget that is itself a tab page gets this far, but indexOf gives -1
      // for it, and it counts as no tab. Callers may use the index only when the result is not
      // null.
      return *index >= 0 ? tabs : nullptr;
    }
    if (!qobject_cast<QStackedWidget*>(p)) {
      break;
    }
  }
  return nullptr;
}

// The buttons whose texts are a radio group's items.
QList<QAbstractButton*> GroupButtons(QObject* target) {
  // A button group gives its own buttons of whatever kind; for a widget, the radio buttons at any
  // depth below it are taken. The order of the result ties each list entry to its button, for
  // reading and writing alike.
  if (auto* group = qobject_cast<QButtonGroup*>(target)) {
    return group->buttons();
  }
  QList<QAbstractButton*> buttons;
  if (auto* w = qobject_cast<QWidget*>(target)) {
    for (QRadioButton* b : w->findChildren<QRadioButton*>()) {
      buttons.append(b);
    }
  }
  return buttons;
}

// Item lists: read as a list, write the merged list.
std::optional<QStringList> ReadList(QObject* target, const QString& property) {
  // nullopt says that the property is no list for this target and sends the callers on to the base
  // class. That differs from an empty list, which a combo box without entries gives.
  const bool items = Is(property, "Items");
  const bool lines = Is(property, "Strings") || Is(property, "Lines");
  if (items || lines) {
    if (auto* combo = qobject_cast<QComboBox*>(target)) {
      QStringList l;
      for (int i = 0; i < combo->count(); ++i) {
        l.append(combo->itemText(i));
      }
      return l;
    }
    if (auto* list = qobject_cast<QListWidget*>(target)) {
      QStringList l;
      for (int i = 0; i < list->count(); ++i) {
        l.append(list->item(i)->text());
      }
      return l;
    }
  }
  if (lines) {
    if (auto* edit = qobject_cast<QPlainTextEdit*>(target)) {
      // An empty edit gives one empty line rather than no lines, because split keeps empty parts.
      return edit->toPlainText().split(QLatin1Char('\n'));
    }
  }
  if (items) {
    const auto buttons = GroupButtons(target);
    // A target without buttons is not treated as a list, so "Items" then ends in nullopt.
    if (!buttons.isEmpty()) {
      QStringList l;
      for (auto* b : buttons) {
        l.append(b->text());
      }
      return l;
    }
  }
  if (Is(property, "Columns")) {
    QStringList l;
    if (auto* tree = qobject_cast<QTreeWidget*>(target)) {
      for (int i = 0; i < tree->columnCount(); ++i) {
        l.append(tree->headerItem()->text(i));
      }
      return l;
    }
    if (auto* table = qobject_cast<QTableWidget*>(target)) {
      for (int i = 0; i < table->columnCount(); ++i) {
        auto* item = table->horizontalHeaderItem(i);
        // A header cell without an item still adds an empty string, so that the columns after it
        // keep their index.
        l.append(item != nullptr ? item->text() : QString());
      }
      return l;
    }
  }
  return std::nullopt;
}

// Goes by the class of the target alone. Entries are overwritten in place instead of being cleared
// and refilled, which keeps the current choice and the data stored with each item. Extra entries
// are appended, and surplus old ones stay: two texts written to a combo box of three change the
// first two.
void WriteList(QObject* target, const QString& property, const QStringList& items) {
  if (auto* combo = qobject_cast<QComboBox*>(target)) {
    for (int i = 0; i < items.size(); ++i) {
      if (i < combo->count()) {
        combo->setItemText(i, items[i]);
      } else {
        combo->addItem(items[i]);
      }
    }
  } else if (auto* list = qobject_cast<QListWidget*>(target)) {
    for (int i = 0; i < items.size(); ++i) {
      if (i < list->count()) {
        list->item(i)->setText(items[i]);
      } else {
        list->addItem(items[i]);
      }
    }
  } else if (auto* edit = qobject_cast<QPlainTextEdit*>(target)) {
    edit->setPlainText(items.join(QLatin1Char('\n')));
  } else if (auto* tree = qobject_cast<QTreeWidget*>(target)) {
    tree->setHeaderLabels(items);
  } else if (auto* table = qobject_cast<QTableWidget*>(target)) {
    // The labels are set only for columns that exist, so the table grows first. It never shrinks:
    // five labels widen a table of three columns to five, while two labels leave it at three.
    if (table->columnCount() < items.size()) {
      table->setColumnCount(int(items.size()));
    }
    table->setHorizontalHeaderLabels(items);
  } else {
    const auto buttons = GroupButtons(target);
    // Buttons are not created here, so the shorter of the two lists sets the end.
    for (qsizetype i = 0; i < buttons.size() && i < items.size(); ++i) {
      buttons[i]->setText(items[i]);
    }
  }
}

}  // namespace

std::optional<QString> TWidgetLocalizator::ReadProperty(QObject* target,
                                                        const QString& property) const {
  // The plain QWidget test must come last. Menus, group boxes, buttons and labels are widgets too
  // and would otherwise answer with their window title.
  if (Is(property, "Caption")) {
    if (auto* a = qobject_cast<QAction*>(target)) {
      return a->text();
    }
    if (auto* m = qobject_cast<QMenu*>(target)) {
      return m->title();
    }
    if (auto* g = qobject_cast<QGroupBox*>(target)) {
      return g->title();
    }
    if (auto* b = qobject_cast<QAbstractButton*>(target)) {
      return b->text();
    }
    if (auto* l = qobject_cast<QLabel*>(target)) {
      return l->text();
    }
    if (auto* w = qobject_cast<QWidget*>(target)) {
      int index = -1;
      // For the page of a tab widget the caption is the text on its tab; other widgets that get
      // this far give their window title.
      if (QTabWidget* tabs = TabOf(w, &index)) {
        return tabs->tabText(index);
      }
      return w->windowTitle();
    }
  } else if (Is(property, "Hint")) {
    if (auto* a = qobject_cast<QAction*>(target)) {
      return a->toolTip();
    }
    if (auto* w = qobject_cast<QWidget*>(target)) {
      return w->toolTip();
    }
  } else if (Is(property, "PopupCaption")) {
    // An action without a menu has no popup caption, and the request falls through to the base
    // class.
    if (auto* a = qobject_cast<QAction*>(target); a != nullptr && a->menu() != nullptr) {
      return a->menu()->title();
    }
    if (auto* m = qobject_cast<QMenu*>(target)) {
      return m->title();
    }
  } else if (auto list = ReadList(target, property)) {
    // The list leaves as one string, joined with the same Separator() that WriteProperty splits
    // by.
    return list->join(Separator());
  }
  return TAILocalizator::ReadProperty(target, property);
}

// Returns true once a text was set here; otherwise the answer is that of the base class.
bool TWidgetLocalizator::WriteProperty(QObject* target, const QString& property,
                                       const QString& value) {
  if (Is(property, "Caption")) {
    if (auto* a = qobject_cast<QAction*>(target)) {
      a->setText(value);
    } else if (auto* m = qobject_cast<QMenu*>(target)) {
      m->setTitle(value);
    } else if (auto* g = qobject_cast<QGroupBox*>(target)) {
      g->setTitle(value);
    } else if (auto* b = qobject_cast<QAbstractButton*>(target)) {
      b->setText(value);
    } else if (auto* l = qobject_cast<QLabel*>(target)) {
      l->setText(value);
    } else if (auto* w = qobject_cast<QWidget*>(target)) {
      int index = -1;
      if (QTabWidget* tabs = TabOf(w, &index)) {
        tabs->setTabText(index, value);
      } else {
        w->setWindowTitle(value);
      }
    } else {
      // Reached only by an object that is neither an action nor a widget, such as a button group.
      return TAILocalizator::WriteProperty(target, property, value);
    }
    return true;
  }
  if (Is(property, "Hint")) {
    if (auto* a = qobject_cast<QAction*>(target)) {
      // One hint fills both texts. ReadProperty gives back the tool tip alone, so a status tip
      // that differed from it is replaced.
      a->setToolTip(value);
      a->setStatusTip(value);
      return true;
    }
    if (auto* w = qobject_cast<QWidget*>(target)) {
      w->setToolTip(value);
      w->setStatusTip(value);
      return true;
    }
  } else if (Is(property, "PopupCaption")) {
    if (auto* a = qobject_cast<QAction*>(target); a != nullptr && a->menu() != nullptr) {
      a->menu()->setTitle(value);
      return true;
    }
    if (auto* m = qobject_cast<QMenu*>(target)) {
      m->setTitle(value);
      return true;
    }
  } else if (auto old = ReadList(target, property)) {
    // The present entries were read just above because MergeItems needs them beside the translated
    // ones. A target that ReadList does not know as a list never gets here.
    WriteList(target, property, MergeItems(*old, SplitItems(value, Separator())));
    return true;
  }
  return TAILocalizator::WriteProperty(target, property, value);
}

// The localizator lives for this call only, with its list complete before Translate runs. A later
// change of language does not reach the window through it.
void TranslateWindow(QWidget* window, std::initializer_list<TTranslationEntry> entries) {
  TWidgetLocalizator localizator(window);
  for (const auto& e : entries) {
    localizator.AddEntry(e.Number, e.Path);
  }
  localizator.Translate();
}

}  // namespace tb

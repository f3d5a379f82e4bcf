/*
 * Turns flat item tables into Qt menus and toolbars. A submenu is a begin item, its content and an
 * end item; the menu fillers follow the nesting with a stack whose top is the menu being filled.
 * Actions come from the registry by name, so one action can appear in several places with shared
 * state, and a name the registry does not know is passed over. FillMenu() copies separators as the
 * table has them, whereas the toolbar and context menu fillers hold each one back until something
 * follows it.
 */
#include "app/ui/commandmenus.h"

#include <cstring>
#include <vector>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QToolBar>

#include "platform/texts.h"

namespace tb {

namespace {

// Name is matched against TCommandDef::Name; a command without an entry simply has no icon from
// this table.
struct TFallback {
  const char* Name;
  QStyle::StandardPixmap Pixmap;
};

// Built-in icons for when the desktop theme has none.
const TFallback kFallbacks[] = {
    {"aFileNew", QStyle::SP_FileIcon},
    {"aFileOpen", QStyle::SP_DialogOpenButton},
    {"aFileSave", QStyle::SP_DialogSaveButton},
    {"aFileSaveAs", QStyle::SP_DialogSaveButton},
    {"aFileProps", QStyle::SP_FileDialogInfoView},
    {"aFileExit", QStyle::SP_DialogCloseButton},
    {"aEditAddVolume", QStyle::SP_DriveCDIcon},
    {"aEditUpdateVolume", QStyle::SP_BrowserReload},
    {"aEditDeleteVolume", QStyle::SP_TrashIcon},
    {"aEditDelete", QStyle::SP_TrashIcon},
    {"aEditCopyMoveTo", QStyle::SP_DirLinkIcon},
    {"aEditNewFolder", QStyle::SP_FileDialogNewFolder},
    {"aEditIDEdit", QStyle::SP_FileDialogDetailedView},
    {"aEditID3Save", QStyle::SP_DialogSaveButton},
    {"aEditCategory", QStyle::SP_FileDialogListView},
    {"aEditProps", QStyle::SP_FileDialogInfoView},
    {"aViewShowFolders", QStyle::SP_DirOpenIcon},
    {"aToolsReport", QStyle::SP_FileDialogContentsView},
    {"aToolsRenamer", QStyle::SP_FileDialogDetailedView},
    {"aToolsSetup", QStyle::SP_ComputerIcon},
    {"aCmdOpenFile", QStyle::SP_MediaPlay},
    {"aCmdAddToPlaylist", QStyle::SP_ArrowRight},
    {"aCmdExplorer", QStyle::SP_DirIcon},
    {"aCmdLocate", QStyle::SP_FileDialogContentsView},
    {"aCmdUpLevel", QStyle::SP_FileDialogToParent},
    {"aWANext", QStyle::SP_MediaSkipForward},
    {"aWAPrevious", QStyle::SP_MediaSkipBackward},
    {"aWAPlay", QStyle::SP_MediaPlay},
    {"aWAPause", QStyle::SP_MediaPause},
    {"aWAStop", QStyle::SP_MediaStop},
    {"aHelpTopics", QStyle::SP_DialogHelpButton},
    {"aHelpWT", QStyle::SP_TitleBarContextHelpButton},
    {"aHelpAbout", QStyle::SP_MessageBoxInformation},
};

QString Caption(int text) {
  return QString::fromStdString(DialogText(text));
}

// The program's own drawings where the style's icon looks disabled (grey pages and drives).
const std::pair<const char*, const char*> kBuiltinFallbacks[] = {
    {"aFileNew", ":/icons/document-new.svg"},
    {"aEditAddVolume", ":/icons/volume-add.svg"},
};

}  // namespace

// The sources are tried from the last resort upwards: the program's own drawing, then the style's
// icon, and finally the theme's icon placed over whichever was found. The result is a null icon
// when none of them has one.
QIcon CommandIcon(const TCommandDef& def) {
  QIcon fallback;
  for (const auto& [name, file] : kBuiltinFallbacks) {
    // The names are C strings, so == would compare addresses instead of text.
    if (std::strcmp(name, def.Name) == 0) {
      fallback = QIcon(QString::fromLatin1(file));
    }
  }
  for (const TFallback& f : kFallbacks) {
    // A drawing found above wins: aFileNew is in both tables and must not be replaced by the
    // style's icon.
    if (!fallback.isNull()) {
      break;
    }
    if (std::strcmp(f.Name, def.Name) == 0 && QApplication::style()) {
      fallback = QApplication::style()->standardIcon(f.Pixmap);
      break;
    }
  }
  if (!def.ThemeIcon) {
    return fallback;
  }
  // Qt returns the fallback when the current theme lacks the named icon.
  return QIcon::fromTheme(QString::fromLatin1(def.ThemeIcon), fallback);
}

// For the items command a, begin s, command b, end, command c, the given menu receives a, the
// submenu s and c, while b goes into s.
void FillMenu(QMenu* menu, std::span<const TMenuItem> items, TCommandRegistry& registry,
              const TPlaceholderFiller& placeholder) {
  std::vector<QMenu*> stack{menu};
  for (const TMenuItem& i : items) {
    QMenu* m = stack.back();
    switch (i.Kind) {
      case TMenuItemKind::Command:
        if (QAction* a = registry.Action(i.Name)) {
          m->addAction(a);
        }
        break;
      case TMenuItemKind::Separator:
        m->addSeparator();
        break;
      case TMenuItemKind::SubmenuBegin: {
        QMenu* sub = m->addMenu(Caption(i.Text));
        sub->setObjectName(QString::fromLatin1(i.Name));
        stack.push_back(sub);
        break;
      }
      case TMenuItemKind::SubmenuEnd:
        // The caller's menu at the bottom is never popped, so a surplus end item is ignored and
        // back() always has a menu to return.
        if (stack.size() > 1) {
          stack.pop_back();
        }
        break;
      case TMenuItemKind::Placeholder:
        // Calling an empty std::function throws, and the default argument is empty. The filler
        // gets the innermost open menu, so what it adds lands at the placeholder's position.
        if (placeholder) {
          placeholder(i, m);
        }
        break;
    }
  }
}

void FillMenuBar(QMenuBar* bar, TCommandRegistry& registry, const TPlaceholderFiller& placeholder) {
  std::span<const TMenuItem> items = MenuTable(TMenuTable::MenuBar);
  size_t i = 0;
  while (i < items.size()) {
    // Only submenus can become entries of the bar; other items at the outermost level are skipped.
    if (items[i].Kind != TMenuItemKind::SubmenuBegin) {
      ++i;
      continue;
    }
    // The top-level menu runs to its matching end.
    size_t depth = 1, j = i + 1;
    // Leaves j one past the matching end, with nested submenus counted in and out. With a begin at
    // 0, two commands and an end at 3, j becomes 4, and the subspan from 1 with length 4 - 0 - 2 =
    // 2 holds just the two commands.
    for (; j < items.size() && depth > 0; ++j) {
      if (items[j].Kind == TMenuItemKind::SubmenuBegin) {
        ++depth;
      } else if (items[j].Kind == TMenuItemKind::SubmenuEnd) {
        --depth;
      }
    }
    QMenu* top = bar->addMenu(Caption(items[i].Text));
    top->setObjectName(QString::fromLatin1(items[i].Name));
    FillMenu(top, items.subspan(i + 1, j - i - 2), registry, placeholder);
    // Continuing behind the end item keeps nested submenus from being added to the bar a second
    // time as top-level menus.
    i = j;
  }
}

// A separator is only remembered, and is added when a button follows. With an empty toolbar, the
// table separator, A, separator, separator, B, separator yields A, one separator, B. Submenu
// markers are ignored, so commands inside them become ordinary buttons.
void FillToolbar(QToolBar* toolbar, std::span<const TMenuItem> items, TCommandRegistry& registry,
                 const std::function<bool(const char* name)>& shown) {
  bool pendingSeparator = false;
  for (const TMenuItem& i : items) {
    if (i.Kind == TMenuItemKind::Separator) {
      pendingSeparator = true;
    } else if (i.Kind == TMenuItemKind::Command && (!shown || shown(i.Name))) {
      if (QAction* a = registry.Action(i.Name)) {
        // The test looks at the toolbar's present content, so a leading separator does appear when
        // the toolbar already had buttons before the call.
        if (pendingSeparator && !toolbar->actions().isEmpty()) {
          toolbar->addSeparator();
        }
        pendingSeparator = false;
        toolbar->addAction(a);
      }
    }
  }
}

// Works like FillMenu() with its stack, but drops rejected commands and delays separators as
// FillToolbar() does. One pending flag serves all levels, so it has to be settled whenever a
// submenu opens or closes.
void FillContextMenu(QMenu* menu, std::span<const TMenuItem> items, TCommandRegistry& registry,
                     const std::function<bool(const char* name)>& shown) {
  std::vector<QMenu*> stack{menu};
  bool pendingSeparator = false;
  for (const TMenuItem& i : items) {
    QMenu* m = stack.back();
    switch (i.Kind) {
      case TMenuItemKind::Command: {
        QAction* a = registry.Action(i.Name);
        // Visibility is read at the time of filling; a menu that is kept does not gain a command
        // that becomes visible later.
        if (!a || !a->isVisible() || (shown && !shown(i.Name))) {
          break;
        }
        if (pendingSeparator && !m->actions().isEmpty()) {
          m->addSeparator();
        }
        pendingSeparator = false;
        m->addAction(a);
        break;
      }
      case TMenuItemKind::Separator:
        pendingSeparator = true;
        break;
      case TMenuItemKind::SubmenuBegin: {
        // The waiting separator belongs to the parent and is added before the submenu; left
        // pending, it would be carried into the submenu instead.
        if (pendingSeparator && !m->actions().isEmpty()) {
          m->addSeparator();
        }
        pendingSeparator = false;
        QMenu* sub = m->addMenu(Caption(i.Text));
        sub->setObjectName(QString::fromLatin1(i.Name));
        stack.push_back(sub);
        break;
      }
      case TMenuItemKind::SubmenuEnd:
        if (stack.size() > 1) {
          // A separator at the end of a submenu is dropped here, or it would turn up in the parent
          // before the next command.
          pendingSeparator = false;
          stack.pop_back();
        }
        break;
      // There is no filler to call in this function, so placeholders leave no trace in a context
      // menu.
      case TMenuItemKind::Placeholder:
        break;
    }
  }
}

}  // namespace tb

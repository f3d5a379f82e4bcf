#pragma once
// Menus, toolbars and context menus made from the command registry's tables.

#include <functional>
#include <span>

#include <QIcon>

#include "app/commands.h"

class QMenu;
class QMenuBar;
class QToolBar;

namespace tb {

// The command's icon: the desktop theme's, else a built-in one.
QIcon CommandIcon(const TCommandDef& def);

// Called for a placeholder item; returns the menu it made (or nullptr).
using TPlaceholderFiller = std::function<void(const TMenuItem& item, QMenu* parent)>;

// Adds the table's items to `menu` (submenus get their object names and captions).
void FillMenu(QMenu* menu, std::span<const TMenuItem> items, TCommandRegistry& registry,
              const TPlaceholderFiller& placeholder = {});
// Every top-level menu of the menu bar table.
void FillMenuBar(QMenuBar* bar, TCommandRegistry& registry,
                 const TPlaceholderFiller& placeholder = {});
// `shown` chooses the buttons (all when empty); separators are never doubled.
void FillToolbar(QToolBar* toolbar, std::span<const TMenuItem> items, TCommandRegistry& registry,
                 const std::function<bool(const char* name)>& shown = {});
// A context menu: only the commands `shown` accepts and that are visible; separators never
// doubled or at the ends.
void FillContextMenu(QMenu* menu, std::span<const TMenuItem> items, TCommandRegistry& registry,
                     const std::function<bool(const char* name)>& shown = {});

}  // namespace tb

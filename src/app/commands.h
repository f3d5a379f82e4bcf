#pragma once
// The main window's commands: one registry of named actions (aFileNew, aEditAddVolume,
// aEEUppercase ...) with caption, shortcut, icon, category, enabling rule and handler.
// Menus, toolbars and context menus are built from the tables below, in their order.
//
// How a subsystem binds its commands
// ----------------------------------
// Each subsystem with commands writes, in its own ui/ folder,
//
//     void InstallTagCommands(IMainHost& host);       // e.g. src/tags/ui/tagcommands.h
//
// and the main window calls it with one line after the registry is made. Inside:
//
//     TCommandRegistry& r = host.Commands();
//     r.Bind("aEEUppercase", [&host] { ... }, [&host] { return ...; });
//
// The handler runs when the command is triggered (menu, toolbar, key, context menu). The
// optional rule says when the subsystem can run it; the registry ANDs it with the window's
// own rules (by tab, focus, selection, catalog state: CommandEnabledByRules below), so a
// subsystem only adds what it alone knows (a pending change, a player that answers ...).
// A command with no handler is present in every menu and disabled.
//
// When several subsystems serve one command in different places (Delete of rows, Delete
// of a playlist on the Playlists tab), the special one uses BindWhen: its `when` rule is
// asked first, and the plain Bind handler serves whenever no `when` rule holds.
//
// Commands of a subsystem that the tables below do not list are added with Add() (a new
// name) and put into a menu of the window by the subsystem itself (IMainHost::Menu).
//
// Rules and handlers run on the main thread. Captions are the texts table's Dialogs
// numbers; Retranslate() takes them again after a language change.

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QObject>

class QAction;
class QActionGroup;

namespace tb {

using TCommandHandler = std::function<void()>;
using TCommandRule = std::function<bool()>;

enum class TCommandCategory {
  File,
  Edit,
  ExtendedEdit,
  View,
  Tools,
  Files,  // commands on the selected files (Play, Explore, Locate ...)
  Playlist,
  Player,
  Help,
};

struct TCommandDef {
  const char* Name;       // "aFileNew"
  int Text;               // Dialogs number of the caption; 0: no caption
  const char* Shortcut;   // portable text ("Ctrl+S", "Ins"); nullptr: none
  const char* ThemeIcon;  // freedesktop icon name; nullptr: none
  TCommandCategory Category;
  bool Checkable = false;
  const char* Group = nullptr;  // radio group name (exclusive checkables)
  int Data = -1;                // tab index of the tab commands
  bool ChangesCatalog = false;  // refused while a search or duplicate search runs
};

// Every command of the main window, in the order of its menus.
std::span<const TCommandDef> CommandTable();
const TCommandDef* FindCommandDef(std::string_view name);

// ---- What the enabling rules look at ----

enum class TFocusView { None, FileList, FolderTree, GroupTree, PlaylistTree, Other };

// The state the window's rules are computed from; the main window fills it on idle.
struct TCommandContext {
  int Tab = 0;  // TTab
  TFocusView Focus = TFocusView::None;
  int ListRows = 0;                 // rows of the active File List
  int ListSelected = 0;             // selected rows of the active File List
  int FocusedColumn = -1;           // TFileColumn of the active list's current cell
  bool FocusedRowIsFolder = false;  // the current row of the active list is a folder
  bool OpenFolder = false;          // a folder is open in the folder tree
  bool OpenFolderIsRoot = false;
  bool OpenFolderHasParent = false;
  bool GroupRowHasParent = false;  // the group tree's current row has a parent row
  bool PlaylistFocused = false;    // the playlist tree has a current playlist
  bool Modified = false;           // the catalog's Modified flag
  int Volumes = 0;
  int Categories = 0;  // entries of the category list, "None" included
  bool Busy = false;   // a search or duplicate search runs
};

// The window's own rules for `name` (true for commands without one).
bool CommandEnabledByRules(std::string_view name, const TCommandContext& c);
bool CommandVisibleByRules(std::string_view name, const TCommandContext& c);
// Whether the File List's column may be edited in place (files / folders).
bool ColumnEditable(int column, bool folderRow);

// ---- Menus, toolbars, context menus ----

enum class TMenuItemKind {
  Command,  // Name: a command
  Separator,
  SubmenuBegin,  // Name: the submenu's object name, Text: its caption
  SubmenuEnd,
  Placeholder,  // Name: a list the window fills itself (recent catalogs, languages, sort)
};

struct TMenuItem {
  TMenuItemKind Kind;
  const char* Name = nullptr;
  int Text = 0;
};

enum class TMenuTable {
  MenuBar,  // every top-level menu: SubmenuBegin "FileMenu" ... SubmenuEnd
  MainToolbar,
  EditingToolbar,
  PlayerToolbar,
  FileListContext,
  FolderRootContext,  // a volume root in the folder tree
  FolderContext,      // any other folder of the folder tree
  GroupValueContext,  // "All Files" and every group value
  GroupKindContext,   // "Artists", "Albums", "Years", "Genres", "Categories"
  PlaylistTreeContext,
};

std::span<const TMenuItem> MenuTable(TMenuTable which);
// Object name and caption number of a toolbar table ("MainToolbar", 1256 ...).
const char* ToolbarObjectName(TMenuTable which);
int ToolbarText(TMenuTable which);

// Main toolbar buttons hidden until the user shows them (Customize Toolbar).
bool HiddenOnToolbarByDefault(std::string_view name);

// The access key of a caption ("Rena&me" -> 'm', lower case), 0 when it has none.
char32_t AccessKey(std::string_view caption);

// ---- The registry ----

class TCommandRegistry : public QObject {
  Q_OBJECT
 public:
  explicit TCommandRegistry(QObject* parent = nullptr);
  ~TCommandRegistry() override;

  // The command's action (object name = command name); nullptr for an unknown name.
  QAction* Action(std::string_view name) const;
  const TCommandDef* Def(std::string_view name) const;
  std::vector<QAction*> Actions() const;  // in table order, added ones last

  // Attaches the handler (and the subsystem's own rule) to a command; false when the name
  // is unknown. A second Bind replaces the first.
  bool Bind(std::string_view name, TCommandHandler handler, TCommandRule enabled = {});
  // A handler for the places where `when` holds; asked before the plain handler, the
  // latest BindWhen first.
  bool BindWhen(std::string_view name, TCommandRule when, TCommandHandler handler,
                TCommandRule enabled = {});
  // Visibility and check state, asked on every Update (besides the window's own rules).
  bool SetVisibleRule(std::string_view name, TCommandRule visible);
  bool SetCheckedRule(std::string_view name, TCommandRule checked);
  bool IsBound(std::string_view name) const;

  // A command that the tables do not list; nullptr when the name is taken.
  QAction* Add(const TCommandDef& def, const std::string& caption = {});

  // The window's state for the rules; without one every rule sees a default context.
  void SetContextProvider(std::function<TCommandContext()> provider);
  TCommandContext Context() const;

  // Whether the command would run now (window rule, subsystem rule, a handler).
  bool IsEnabled(std::string_view name) const;
  // Runs the command when it is enabled; false otherwise (keys of the views, tests).
  bool Trigger(std::string_view name);

  // Recomputes enabled, visible and checked states (the window calls it on idle).
  void Update();
  // Captions again from the texts table (after a language change).
  void Retranslate();
  // The icon of every command; `icon` maps a definition to its icon (theme + fallback).
  void SetIcons(const std::function<QIcon(const TCommandDef&)>& icon);

 Q_SIGNALS:
  void Updated();

 private:
  struct TEntry;
  TEntry* Find(std::string_view name) const;
  void Run(TEntry& e);
  bool EnabledNow(const TEntry& e, const TCommandContext& c) const;

  std::vector<std::unique_ptr<TEntry>> m_entries;
  std::vector<std::unique_ptr<TCommandDef>> m_added;
  std::vector<std::string> m_addedNames;
  std::function<TCommandContext()> m_context;
};

}  // namespace tb

/*
 * Holds the fixed tables of commands, menus and toolbars, decides from a snapshot of the window's
 * state which commands are allowed, and runs them through QActions. The registry turns each row of
 * the command table into a QAction plus an entry, and subsystems attach handlers and rules to that
 * entry by name. A triggered action ends in Run, which asks EnabledNow: the window's rule first,
 * then the first branch whose condition holds, else the plain handler. Update puts the same answer
 * on the actions, so what the user sees is as fresh as the last Update, while Run tests again.
 * Binding calls Update too, so rules and the context provider must be callable as soon as they are
 * handed over.
 */
#include "app/commands.h"

#include <algorithm>
#include <map>

#include <QAction>
#include <QActionGroup>
#include <QIcon>
#include <QKeySequence>

#include "platform/texts.h"

namespace tb {

namespace {

// Tabs and File List columns as the main window numbers them (TTab, TFileColumn).
enum : int { kCatalog, kGroups, kSearch, kDuplicates, kPlaylists };
// The order matters: the rules below test kTitle to kTrack as one range, 5 to 11 here. A column
// inserted between them becomes editable in place and open to mass rename with no further change.
enum : int {
  kName,
  kVolume,
  kLocation,
  kTime,
  kCategory,
  kTitle,
  kArtist,
  kAlbum,
  kYear,
  kGenre,
  kComment,
  kTrack,
  kBitrate,
  kSize,
  kUserField,
  kDateModified,
  kIndex
};

using C = TCommandCategory;

// clang-format off
const TCommandDef kCommands[] = {
    // File
    {"aFileNew", 1220, nullptr, "document-new", C::File, false, nullptr, -1, true},
    {"aFileOpen", 1221, "Ctrl+O", "document-open", C::File, false, nullptr, -1, true},
    {"aFileSave", 1222, "Ctrl+S", "document-save", C::File},
    {"aFileSaveAs", 1223, nullptr, "document-save-as", C::File},
    {"aFileAutosave", 1224, nullptr, nullptr, C::File, true},
    {"aFileImportDatabase", 2204, nullptr, "document-import", C::File, false, nullptr, -1, true},
    {"aFileImportCategories", 2205, nullptr, nullptr, C::File, false, nullptr, -1, true},
    {"aFileExportDatabase", 2204, nullptr, "document-export", C::File},
    {"aFileExportCategories", 2205, nullptr, nullptr, C::File},
    {"aFileProps", 2206, "Ctrl+I", "document-properties", C::File, false, nullptr, -1, true},
    {"aFileExit", 1225, "Alt+F4", "application-exit", C::File},
    // Edit
    {"aEditAddVolume", 1230, "Ins", "list-add", C::Edit, false, nullptr, -1, true},
    {"aEditUpdateVolume", 1231, nullptr, "view-refresh", C::Edit, false, nullptr, -1, true},
    {"aEditDeleteVolume", 1232, nullptr, "list-remove", C::Edit, false, nullptr, -1, true},
    {"aEditUpdateFolder", 1233, nullptr, nullptr, C::Edit, false, nullptr, -1, true},
    {"aEditDelete", 2210, "Ctrl+Del", "edit-delete", C::Edit, false, nullptr, -1, true},
    {"aEditCopyMoveTo", 2211, "Alt+Ins", "edit-copy", C::Edit, false, nullptr, -1, true},
    {"aEditRenameEdit", 2212, "F2", "edit-rename", C::Edit, false, nullptr, -1, true},
    {"aEditMassRenameEdit", 2213, "Shift+F2", nullptr, C::Edit, false, nullptr, -1, true},
    {"aEditNewFolder", 2214, nullptr, "folder-new", C::Edit, false, nullptr, -1, true},
    {"aEditIDEdit", 2215, "Alt+3", "document-edit", C::Edit, false, nullptr, -1, true},
    {"aEditID3Save", 2216, nullptr, "document-save-all", C::Edit, false, nullptr, -1, true},
    {"aEditCategory", 2217, nullptr, "tag", C::Edit, false, nullptr, -1, true},
    {"aEditProps", 1234, "Alt+Return", "document-properties", C::Edit, false, nullptr, -1, true},
    {"aEditSelectAll", 1235, "Ctrl+A", "edit-select-all", C::Edit},
    {"aEditInvertSelection", 1236, nullptr, nullptr, C::Edit},
    {"aEditClearIndex", 2220, nullptr, nullptr, C::Edit, false, nullptr, -1, true},
    {"aEditFillIndex", 2221, nullptr, nullptr, C::Edit, false, nullptr, -1, true},
    // Extended edit
    {"aEECapitalize", 2230, nullptr, nullptr, C::ExtendedEdit, false, nullptr, -1, true},
    {"aEESentence", 2231, nullptr, nullptr, C::ExtendedEdit, false, nullptr, -1, true},
    {"aEEUppercase", 2232, nullptr, nullptr, C::ExtendedEdit, false, nullptr, -1, true},
    {"aEELowercase", 2233, nullptr, nullptr, C::ExtendedEdit, false, nullptr, -1, true},
    {"aEEAddNumbers", 2234, nullptr, nullptr, C::ExtendedEdit, false, nullptr, -1, true},
    {"aEEClear", 2235, nullptr, "edit-clear", C::ExtendedEdit, false, nullptr, -1, true},
    {"aEECopy", 2236, nullptr, "edit-copy", C::ExtendedEdit},
    {"aEEPaste", 2237, nullptr, "edit-paste", C::ExtendedEdit, false, nullptr, -1, true},
    {"aEEReplaceWord", 2238, nullptr, "edit-find-replace", C::ExtendedEdit, false, nullptr, -1, true},
    {"aEESwapTagFields", 2239, nullptr, nullptr, C::ExtendedEdit, false, nullptr, -1, true},
    // View
    {"aViewCatalog", 1240, "F5", nullptr, C::View, true, "tabs", kCatalog, true},
    {"aViewGroups", 1241, "F6", nullptr, C::View, true, "tabs", kGroups, true},
    {"aViewSearch", 1242, "F7", nullptr, C::View, true, "tabs", kSearch, true},
    {"aViewDuplicates", 1243, "F8", nullptr, C::View, true, "tabs", kDuplicates, true},
    {"aViewPlaylist", 1244, "F9", nullptr, C::View, true, "tabs", kPlaylists, true},
    {"aViewShowFolders", 1245, nullptr, "view-list-tree", C::View, true},
    {"aViewShowPLB", 2244, nullptr, nullptr, C::View, true},
    {"aViewShowColumns", 2245, nullptr, "view-choose", C::View},
    {"aViewCustTB", 2246, nullptr, "configure-toolbars", C::View},
    {"aViewToolbar", 1246, nullptr, nullptr, C::View, true},
    {"aViewFilterBar", 2240, nullptr, nullptr, C::View, true},
    {"aViewEditingBar", 2241, nullptr, nullptr, C::View, true},
    {"aViewStatusBar", 1247, nullptr, nullptr, C::View, true},
    {"aViewPlayerToolbar", 2242, nullptr, nullptr, C::View, true},
    {"aViewPlayerMenu", 2243, nullptr, nullptr, C::View, true},
    {"aViewFontNormal", 2248, nullptr, nullptr, C::View, true, "font", 0},
    {"aViewFontLarge", 2249, nullptr, nullptr, C::View, true, "font", 1},
    {"aViewFontVeryLarge", 2250, nullptr, nullptr, C::View, true, "font", 2},
    // Tools
    {"aToolsFileList", 2260, "Ctrl+G", "text-html", C::Tools},
    {"aToolsReport", 2261, "Ctrl+R", "document-print", C::Tools},
    {"aToolsRenamer", 2262, nullptr, "edit-rename", C::Tools, false, nullptr, 0, true},
    {"aToolsTagToFilename", 2263, nullptr, nullptr, C::Tools, false, nullptr, 1, true},
    {"aToolsFilenameToTag", 2264, nullptr, nullptr, C::Tools, false, nullptr, 2, true},
    {"aToolsFreedb", 2265, nullptr, nullptr, C::Tools, false, nullptr, 3, true},
    {"aToolsAmazon", 2266, nullptr, nullptr, C::Tools, false, nullptr, 4, true},
    {"aToolsSetup", 2267, nullptr, "preferences-system", C::Tools},
    // Commands on files
    {"aCmdOpenFile", 2270, "Ctrl+Return", "media-playback-start", C::Files},
    {"aCmdEnqueueFile", 2271, "Shift+Return", "list-add", C::Files},
    {"aCmdAddToPlaylist", 2272, "Ctrl+P", "list-add", C::Files},
    {"aCmdExplorer", 2273, nullptr, "system-file-manager", C::Files},
    {"aCmdLocate", 1250, "Ctrl+L", "edit-find", C::Files},
    {"aCmdUpLevel", 1251, nullptr, "go-up", C::Files},
    {"aCmdMoveToShell", 0, nullptr, nullptr, C::Files, false, nullptr, -1, true},
    {"aGroupGenerateListing", 2310, nullptr, "text-html", C::Files},
    // Playlist
    {"aPlNew", 2280, nullptr, "document-new", C::Playlist},
    {"aPlRename", 2311, nullptr, "edit-rename", C::Playlist},
    {"aPlRemoveFrom", 2281, "Shift+Del", "list-remove", C::Playlist},
    {"aPlSaveToFile", 2282, nullptr, "document-save-as", C::Playlist},
    {"aPlLoadPlaylist", 2283, nullptr, "document-open", C::Playlist},
    // Player
    {"aWANext", 2290, "Alt+B", "media-skip-forward", C::Player},
    {"aWAPrevious", 2291, "Alt+Z", "media-skip-backward", C::Player},
    {"aWAPlay", 2292, "Alt+X", "media-playback-start", C::Player},
    {"aWAPause", 2293, "Alt+C", "media-playback-pause", C::Player},
    // Alt+V would clash with the View menu's access key; Alt+N is free.
    {"aWAStop", 2294, "Alt+N", "media-playback-stop", C::Player},
    {"aWAShow", 2295, nullptr, "multimedia-player", C::Player},
    {"aWAVolumeUp", 0, "Alt+Up", nullptr, C::Player},
    {"aWAVolumeDown", 0, "Alt+Down", nullptr, C::Player},
    {"aWAVolumeLeft", 0, "Alt+Left", nullptr, C::Player},
    {"aWAVolumeRight", 0, "Alt+Right", nullptr, C::Player},
    {"aWACloseOnExit", 2296, nullptr, nullptr, C::Player, true},
    // Help
    {"aHelpTopics", 2300, "F1", "help-contents", C::Help},
    {"aHelpWT", 2301, "Shift+F1", "help-contextual", C::Help},
    {"aHelpCheckForUpd", 2302, nullptr, nullptr, C::Help},
    {"aHelpNews", 2304, nullptr, nullptr, C::Help},
    {"aHelpHomePage", 2305, nullptr, "go-home", C::Help},
    {"aHelpFeedback", 2306, nullptr, "mail-send", C::Help},
    {"aHelpAbout", 1255, nullptr, "help-about", C::Help},
};

using K = TMenuItemKind;
// These helpers let the tables below read like the menus they describe. A command is given by its
// name alone; caption, shortcut and icon come from its row in kCommands, so a name must be spelled
// exactly as it is there.
constexpr TMenuItem Cmd(const char* n) { return {K::Command, n, 0}; }
constexpr TMenuItem Sep() { return {K::Separator, nullptr, 0}; }
// Opens a nested level that lasts until the matching End(). The tables are flat arrays, so the
// nesting exists only through the balance of Sub and End.
constexpr TMenuItem Sub(const char* n, int text) { return {K::SubmenuBegin, n, text}; }
constexpr TMenuItem End() { return {K::SubmenuEnd, nullptr, 0}; }
constexpr TMenuItem Fill(const char* n, int text) { return {K::Placeholder, n, text}; }

// A macro rather than an array, because the items have to be spliced into the middle of two other
// initializers: the Edit menu and the File List's context menu. It brings its own Sub and End and
// leaves out the last comma, which the place of use writes.
#define TB_ADVANCED_EDIT                                                                  \
  Sub("AdvancedEditMenu", 2218), Cmd("aEECapitalize"), Cmd("aEESentence"),                \
      Cmd("aEEUppercase"), Cmd("aEELowercase"), Cmd("aEEAddNumbers"), Sep(), Cmd("aEEClear"), \
      Cmd("aEECopy"), Cmd("aEEPaste"), Sep(), Cmd("aEEReplaceWord"), Cmd("aEESwapTagFields"), End()

// Each top-level menu is one Sub ... End run, and submenus nest inside it. A missing End would
// make the following menus children of the one before. The indentation is for the reader and
// carries no meaning.
const TMenuItem kMenuBar[] = {
    Sub("FileMenu", 1210),
      Cmd("aFileNew"), Cmd("aFileOpen"), Fill("ReopenMenu", 1226), Cmd("aFileSave"),
      Cmd("aFileSaveAs"), Cmd("aFileAutosave"), Sep(),
      Sub("ImportMenu", 2202), Cmd("aFileImportDatabase"), Cmd("aFileImportCategories"), End(),
      Sub("ExportMenu", 2203), Cmd("aFileExportDatabase"), Cmd("aFileExportCategories"), End(),
      Sep(), Cmd("aFileProps"), Sep(), Cmd("aFileExit"),
    End(),
    Sub("EditMenu", 1211),
      Cmd("aEditAddVolume"), Cmd("aEditUpdateVolume"), Cmd("aEditDeleteVolume"),
      Cmd("aEditUpdateFolder"), Sep(),
      Cmd("aEditDelete"), Cmd("aEditCopyMoveTo"), Cmd("aEditRenameEdit"),
      Cmd("aEditMassRenameEdit"), Cmd("aEditNewFolder"), Sep(),
      Cmd("aEditIDEdit"), Cmd("aEditID3Save"), Cmd("aEditCategory"), Cmd("aEditProps"),
      Cmd("aCmdExplorer"), Sep(),
      Cmd("aEditSelectAll"), Cmd("aEditInvertSelection"), Sep(),
      TB_ADVANCED_EDIT,
      Sub("IndexMenu", 2219), Cmd("aEditClearIndex"), Cmd("aEditFillIndex"), End(),
    End(),
    Sub("ViewMenu", 1212),
      Cmd("aViewCatalog"), Cmd("aViewGroups"), Cmd("aViewSearch"), Cmd("aViewDuplicates"),
      Cmd("aViewPlaylist"), Sep(),
      Cmd("aViewShowFolders"), Cmd("aViewShowPLB"), Sep(),
      Cmd("aViewToolbar"), Cmd("aViewFilterBar"), Cmd("aViewEditingBar"), Cmd("aViewStatusBar"),
      Cmd("aViewPlayerToolbar"), Cmd("aViewPlayerMenu"), Sep(),
      Cmd("aViewShowColumns"), Cmd("aViewCustTB"),
      Sub("FontMenu", 2247), Cmd("aViewFontNormal"), Cmd("aViewFontLarge"),
        Cmd("aViewFontVeryLarge"), End(),
      Fill("SortMenu", 1249), Sep(),
      Cmd("aCmdUpLevel"), Cmd("aCmdLocate"), Sep(),
      Fill("LanguageMenu", 1248),
    End(),
    Sub("ToolsMenu", 2200),
      Cmd("aToolsFileList"), Cmd("aToolsReport"), Sep(),
      Cmd("aToolsRenamer"), Cmd("aToolsTagToFilename"), Cmd("aToolsFilenameToTag"),
      Cmd("aToolsFreedb"), Cmd("aToolsAmazon"), Sep(),
      Cmd("aToolsSetup"),
    End(),
    Sub("PlaylistMenu", 2207),
      Cmd("aCmdOpenFile"), Cmd("aCmdEnqueueFile"), Cmd("aCmdAddToPlaylist"), Sep(),
      Cmd("aPlNew"), Cmd("aPlRemoveFrom"), Cmd("aPlLoadPlaylist"), Cmd("aPlSaveToFile"),
    End(),
    Sub("PlayerMenu", 2201),
      Cmd("aWAPrevious"), Cmd("aWAPlay"), Cmd("aWAPause"), Cmd("aWAStop"), Cmd("aWANext"), Sep(),
      Cmd("aWAShow"), Cmd("aWACloseOnExit"),
    End(),
    Sub("HelpMenu", 1213),
      Cmd("aHelpTopics"), Cmd("aHelpWT"), Sep(), Cmd("aHelpCheckForUpd"),
      Sub("WebMenu", 2303), Cmd("aHelpNews"), Cmd("aHelpHomePage"), Cmd("aHelpFeedback"), End(),
      Sep(), Cmd("aHelpAbout"),
    End(),
};

// Includes the buttons that HiddenOnToolbarByDefault names, so this is the full set and not what a
// new user sees. A command added here shows from the start unless it is listed there too.
const TMenuItem kMainToolbar[] = {
    Cmd("aFileNew"), Cmd("aFileOpen"), Cmd("aFileSave"), Sep(),
    Cmd("aFileProps"), Cmd("aEditCategory"), Sep(),
    Cmd("aViewShowFolders"), Sep(),
    Cmd("aEditAddVolume"), Cmd("aEditUpdateVolume"), Cmd("aEditDeleteVolume"), Sep(),
    Cmd("aEditCopyMoveTo"), Cmd("aEditProps"), Sep(),
    Cmd("aEditIDEdit"), Cmd("aEditID3Save"), Sep(),
    Cmd("aToolsRenamer"), Sep(),
    Cmd("aToolsReport"), Sep(),
    Cmd("aCmdUpLevel"), Cmd("aCmdExplorer"), Sep(),
    Cmd("aCmdOpenFile"), Cmd("aCmdAddToPlaylist"), Sep(),
    Cmd("aToolsSetup"), Sep(),
    Cmd("aHelpTopics"), Cmd("aHelpWT"),
};

// The same commands in the same order as the submenu in TB_ADVANCED_EDIT, without its Sub and End.
// The two lists are separate, so a new extended edit command has to be entered in both.
const TMenuItem kEditingToolbar[] = {
    Cmd("aEECapitalize"), Cmd("aEESentence"), Cmd("aEEUppercase"), Cmd("aEELowercase"),
    Cmd("aEEAddNumbers"), Sep(), Cmd("aEEClear"), Cmd("aEECopy"), Cmd("aEEPaste"), Sep(),
    Cmd("aEEReplaceWord"), Cmd("aEESwapTagFields"),
};

const TMenuItem kPlayerToolbar[] = {
    Cmd("aWAPrevious"), Cmd("aWAPlay"), Cmd("aWAPause"), Cmd("aWAStop"), Cmd("aWANext"),
};

// One table serves the list on every tab; the rules adapt it. For example, aPlRemoveFrom is
// enabled on the Playlists tab alone, and aCmdAddToPlaylist is hidden there by
// CommandVisibleByRules.
const TMenuItem kFileListContext[] = {
    Cmd("aCmdOpenFile"), Cmd("aCmdEnqueueFile"), Cmd("aCmdAddToPlaylist"), Cmd("aCmdExplorer"),
    Sep(), Cmd("aEditCopyMoveTo"), Cmd("aEditDelete"), Cmd("aPlRemoveFrom"), Sep(),
    TB_ADVANCED_EDIT,
    Cmd("aEditRenameEdit"), Cmd("aEditMassRenameEdit"), Cmd("aEditIDEdit"), Cmd("aEditNewFolder"),
    Sep(), Cmd("aEditProps"), Cmd("aCmdLocate"),
};

// A root offers the volume commands in place of aEditDelete and aEditCopyMoveTo. This agrees with
// BaseEnabled, which refuses aEditDelete when the focused tree stands on a root.
const TMenuItem kFolderRootContext[] = {
    Cmd("aCmdOpenFile"), Cmd("aCmdEnqueueFile"), Cmd("aCmdAddToPlaylist"), Cmd("aCmdExplorer"),
    Sep(), Cmd("aEditUpdateVolume"), Cmd("aEditDeleteVolume"), Sep(),
    Cmd("aEditRenameEdit"), Cmd("aEditIDEdit"), Cmd("aEditNewFolder"), Sep(), Cmd("aEditProps"),
};

// Differs from the root's table in the middle group: update works on the folder, and copying,
// moving and deleting are offered.
const TMenuItem kFolderContext[] = {
    Cmd("aCmdOpenFile"), Cmd("aCmdEnqueueFile"), Cmd("aCmdAddToPlaylist"), Cmd("aCmdExplorer"),
    Sep(), Cmd("aEditUpdateFolder"), Cmd("aEditCopyMoveTo"), Cmd("aEditDelete"), Sep(),
    Cmd("aEditRenameEdit"), Cmd("aEditIDEdit"), Cmd("aEditNewFolder"), Sep(), Cmd("aEditProps"),
};

// Rename can be enabled here because its rule looks at the column only when the File List has the
// focus; with the group tree focused it passes.
const TMenuItem kGroupValueContext[] = {
    Cmd("aCmdOpenFile"), Cmd("aCmdEnqueueFile"), Sep(), Cmd("aEditRenameEdit"),
};

const TMenuItem kGroupKindContext[] = {
    Cmd("aGroupGenerateListing"),
};

// aEditDelete is the general delete command. It becomes available here through the Playlists case
// in BaseEnabled, which needs the playlist tree focused and a current playlist.
const TMenuItem kPlaylistTreeContext[] = {
    Cmd("aCmdOpenFile"), Cmd("aCmdEnqueueFile"), Sep(), Cmd("aPlNew"), Cmd("aPlRename"),
    Cmd("aEditDelete"), Sep(), Cmd("aPlLoadPlaylist"), Cmd("aPlSaveToFile"),
};
// clang-format on

bool Is(std::string_view a, const char* b) {
  return a == b;
}

bool ListFocused(const TCommandContext& c) {
  return c.Focus == TFocusView::FileList;
}
bool TreeFocused(const TCommandContext& c) {
  return c.Focus == TFocusView::FolderTree;
}

// Rule 1: Properties, and Delete and Copy / Move To before the per-tab adjustment.
bool SelectionRule(const TCommandContext& c) {
  // The focus decides what is meant: selected rows count while the list has the focus, the open
  // folder while the tree has it. With the focus elsewhere the answer is false, even if rows are
  // still selected.
  return (ListFocused(c) && c.ListSelected > 0) || (c.OpenFolder && TreeFocused(c));
}

bool VolumeRule(const TCommandContext& c) {
  // Requires the tree's focus as well as a root, so that a root left open in the tree does not
  // enable the volume commands while the user works in the list.
  return c.Tab == kCatalog && TreeFocused(c) && c.OpenFolderIsRoot;
}

bool PlayRule(const TCommandContext& c) {
  // Says whether there is anything to play. On the Catalog tab an open folder in the focused tree
  // needs at least one row in the list, but selected rows are enough whatever has the focus. On
  // Groups and Playlists any row will do, since a group or playlist can be played whole. The
  // remaining tabs need a selection in the focused list.
  switch (c.Tab) {
    case kCatalog:
      return (TreeFocused(c) && c.OpenFolder && c.ListRows > 0) || c.ListSelected > 0;
    case kGroups:
    case kPlaylists:
      return (ListFocused(c) && c.ListSelected > 0) || c.ListRows > 0;
    default:
      return ListFocused(c) && c.ListSelected > 0;
  }
}

bool RenamerRule(const TCommandContext& c) {
  // Like PlayRule, but an unselected list counts as a whole only while the tree belonging to the
  // tab has the focus. With 10 rows, none selected and the list focused, the Groups tab gives
  // false here and true in PlayRule.
  const bool listSel = ListFocused(c) && c.ListSelected > 0;
  switch (c.Tab) {
    case kCatalog:
      return listSel || (TreeFocused(c) && c.ListRows > 0);
    case kGroups:
      return listSel || (c.Focus == TFocusView::GroupTree && c.ListRows > 0);
    case kPlaylists:
      return listSel || (c.Focus == TFocusView::PlaylistTree && c.ListRows > 0);
    // Search and Duplicates: a selection counts even when the focus has left the list.
    default:
      return c.ListSelected > 0;
  }
}

bool MassRenameColumn(int column) {
  // ColumnEditable's file columns without kName and kIndex. Category is 4, the tag range 5 to 11
  // and the user field 14, so kBitrate (12) and kSize (13) fall out.
  return column == kCategory || (column >= kTitle && column <= kTrack) || column == kUserField;
}

bool BaseEnabled(std::string_view n, const TCommandContext& c) {
  // A chain of tests on exact names, at most one of which applies to a command, so their order
  // does not affect the result. The handlers and the subsystems' own rules are not looked at here;
  // EnabledNow adds them.
  if (Is(n, "aEditProps") || Is(n, "aEditCopyMoveTo")) {
    return SelectionRule(c);
  }
  if (Is(n, "aEditDelete")) {
    switch (c.Tab) {
      case kCatalog:
        // A root is excluded because it has its own command, aEditDeleteVolume, with VolumeRule as
        // its condition. With the tree on a root, exactly one of the two can be enabled by these
        // rules.
        return SelectionRule(c) && !VolumeRule(c);
      case kPlaylists:
        // Beside selected rows, the current playlist itself can be the thing to delete, provided
        // the playlist tree has the focus.
        return SelectionRule(c) || (c.Focus == TFocusView::PlaylistTree && c.PlaylistFocused);
      default:
        return SelectionRule(c);
    }
  }
  if (Is(n, "aEditRenameEdit")) {
    // The column restricts renaming in the list only. Anywhere else the rule passes, and the bound
    // handler's own rule has to say whether there is something to rename.
    return !ListFocused(c) || ColumnEditable(c.FocusedColumn, c.FocusedRowIsFolder);
  }
  if (Is(n, "aEditMassRenameEdit")) {
    // Needs at least two selected rows; a single one is left to aEditRenameEdit.
    return ListFocused(c) && MassRenameColumn(c.FocusedColumn) && c.ListSelected > 1;
  }
  if (Is(n, "aFileSave")) {
    return c.Modified;
  }
  if (Is(n, "aToolsReport") || Is(n, "aFileExportDatabase")) {
    return c.Volumes > 0;
  }
  if (Is(n, "aFileExportCategories")) {
    // The count includes "None", so 1 means there is no category of the user's and 2 is the first
    // count worth exporting.
    return c.Categories > 1;
  }
  // Goes by category instead of names, so a new ExtendedEdit row in kCommands gets this rule by
  // itself. It asks for rows, not for a selection.
  if (const TCommandDef* d = FindCommandDef(n); d && d->Category == C::ExtendedEdit) {
    return c.ListRows > 0;
  }
  if (Is(n, "aCmdOpenFile") || Is(n, "aCmdEnqueueFile")) {
    return PlayRule(c);
  }
  if (Is(n, "aEditDeleteVolume") || Is(n, "aEditUpdateVolume")) {
    return VolumeRule(c);
  }
  if (Is(n, "aEditUpdateFolder")) {
    // Passes for a root as well, as OpenFolderIsRoot is not tested.
    return c.Tab == kCatalog && TreeFocused(c) && c.OpenFolder;
  }
  if (Is(n, "aEditNewFolder")) {
    // No focus is required, unlike the folder commands above: the new folder's place is the open
    // folder, wherever the focus is.
    return c.Tab == kCatalog && c.OpenFolder;
  }
  if (Is(n, "aCmdUpLevel")) {
    // Each tab has its own notion of a parent: the open folder's on Catalog, the current tree
    // row's on Groups. Other tabs have no level to go up to.
    return (c.Tab == kCatalog && c.OpenFolderHasParent) ||
           (c.Tab == kGroups && c.GroupRowHasParent);
  }
  if (Is(n, "aCmdLocate")) {
    // The focused row, or on Groups the first one.
    return c.Tab != kCatalog && c.ListRows > 0;
  }
  if (Is(n, "aCmdExplorer")) {
    return (ListFocused(c) && c.ListSelected > 0) || (TreeFocused(c) && c.OpenFolder);
  }
  if (Is(n, "aCmdAddToPlaylist")) {
    // Anything that can be played can be added, except on the Playlists tab, where the command is
    // hidden too.
    return c.Tab != kPlaylists && ((ListFocused(c) && c.ListSelected > 0) || PlayRule(c));
  }
  if (Is(n, "aViewShowFolders")) {
    return c.Tab == kCatalog || c.Tab == kGroups || c.Tab == kPlaylists;
  }
  if (Is(n, "aPlNew")) {
    return c.Tab == kPlaylists;
  }
  if (Is(n, "aPlSaveToFile") || Is(n, "aPlRename")) {
    return c.Tab == kPlaylists && c.PlaylistFocused;
  }
  if (Is(n, "aPlRemoveFrom")) {
    return c.Tab == kPlaylists && ListFocused(c) && c.ListSelected > 0;
  }
  if (Is(n, "aToolsRenamer") || Is(n, "aEditIDEdit") || Is(n, "aToolsTagToFilename") ||
      Is(n, "aToolsFilenameToTag") || Is(n, "aToolsFreedb") || Is(n, "aToolsAmazon")) {
    return RenamerRule(c);
  }
  if (Is(n, "aEditSelectAll") || Is(n, "aEditInvertSelection")) {
    return c.ListRows > 0;
  }
  // Commands without a rule of their own, such as aFileNew or the player commands, pass. What
  // holds them back then is a missing handler or the rule given with it.
  return true;
}

}  // namespace

// A view of the static array, valid for the whole run of the program. Commands added to a registry
// later are not in it.
std::span<const TCommandDef> CommandTable() {
  return kCommands;
}

const TCommandDef* FindCommandDef(std::string_view name) {
  // Searches the static table alone and compares text, not pointers. The result points into that
  // table and needs no freeing; an unknown name gives nullptr, which callers have to test.
  for (const TCommandDef& d : kCommands) {
    if (name == d.Name) {
      return &d;
    }
  }
  return nullptr;
}

bool ColumnEditable(int column, bool folderRow) {
  // Folder rows offer three columns; the tag range and the index belong to files. For example,
  // column 8 (kYear) is editable on a file and not on a folder, and -1, meaning no current cell,
  // is refused for both.
  if (folderRow) {
    return column == kName || column == kCategory || column == kUserField;
  }
  return column == kName || column == kCategory || (column >= kTitle && column <= kTrack) ||
         column == kUserField || column == kIndex;
}

bool CommandEnabledByRules(std::string_view name, const TCommandContext& c) {
  // While a search runs, the ChangesCatalog flag overrules the normal rules; unflagged commands
  // still go through BaseEnabled.
  if (c.Busy) {
    const TCommandDef* d = FindCommandDef(name);
    if (d && d->ChangesCatalog) {
      // The tab shown may be chosen again (it changes nothing).
      return d->Group && std::string_view(d->Group) == "tabs" && d->Data == c.Tab;
    }
  }
  return BaseEnabled(name, c);
}

bool CommandVisibleByRules(std::string_view name, const TCommandContext& c) {
  // The window's half of visibility. Update combines it with the rule from SetVisibleRule, and
  // both must agree for the action to show.
  if (name == "aCmdAddToPlaylist") {
    return c.Tab != kPlaylists;
  }
  return true;
}

std::span<const TMenuItem> MenuTable(TMenuTable which) {
  // There is no default label, so compilers that check enum switches can report a table without a
  // case. The arrays are static, so the spans stay valid.
  switch (which) {
    case TMenuTable::MenuBar:
      return kMenuBar;
    case TMenuTable::MainToolbar:
      return kMainToolbar;
    case TMenuTable::EditingToolbar:
      return kEditingToolbar;
    case TMenuTable::PlayerToolbar:
      return kPlayerToolbar;
    case TMenuTable::FileListContext:
      return kFileListContext;
    case TMenuTable::FolderRootContext:
      return kFolderRootContext;
    case TMenuTable::FolderContext:
      return kFolderContext;
    case TMenuTable::GroupValueContext:
      return kGroupValueContext;
    case TMenuTable::GroupKindContext:
      return kGroupKindContext;
    case TMenuTable::PlaylistTreeContext:
      return kPlaylistTreeContext;
  }
  // Reached only with a value outside the enumeration; an empty span makes a loop over it do
  // nothing.
  return {};
}

const char* ToolbarObjectName(TMenuTable which) {
  // Tables that are not toolbars give an empty string, not nullptr, so the result can be used as
  // text without a test. A new toolbar needs a case here and in ToolbarText.
  switch (which) {
    case TMenuTable::MainToolbar:
      return "MainToolbar";
    case TMenuTable::EditingToolbar:
      return "EditingToolbar";
    case TMenuTable::PlayerToolbar:
      return "PlayerToolbar";
    default:
      return "";
  }
}

int ToolbarText(TMenuTable which) {
  // Returns 0 for tables that are not toolbars, the same value that stands for "no caption" in
  // TCommandDef.
  switch (which) {
    case TMenuTable::MainToolbar:
      return 1256;
    case TMenuTable::EditingToolbar:
      return 2252;
    case TMenuTable::PlayerToolbar:
      return 2253;
    default:
      return 0;
  }
}

bool HiddenOnToolbarByDefault(std::string_view name) {
  // Sets the starting state only; the names must match commands in kMainToolbar to have any
  // effect.
  for (const char* n :
       {"aFileProps", "aEditCategory", "aEditDeleteVolume", "aEditID3Save", "aCmdExplorer",
        "aCmdAddToPlaylist", "aToolsSetup", "aHelpTopics", "aHelpWT"}) {
    if (name == n) {
      return true;
    }
  }
  return false;
}

char32_t AccessKey(std::string_view caption) {
  // Comparing i + 1 with the size copes with an empty caption, where size() - 1 would wrap around,
  // and leaves a trailing '&' without effect.
  for (size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != '&') {
      continue;
    }
    if (caption[i + 1] == '&') {
      // Steps over the second '&', so it is not taken as the start of a key. In "A && &B" the pair
      // at 2 and 3 is skipped, and the '&' at 5 gives 'b'.
      ++i;  // "&&" is a plain ampersand
      continue;
    }
    // The rest is decoded from UTF-8 before its first character is taken, so a key outside ASCII
    // comes back as a whole code point and not as its first byte.
    const QString rest = QString::fromUtf8(caption.substr(i + 1));
    const QList<uint> cps = rest.toUcs4();
    return cps.isEmpty() ? 0 : QChar::toLower(static_cast<char32_t>(cps.front()));
  }
  return 0;
}

// ---- Registry ----

struct TCommandRegistry::TEntry {
  // Points into kCommands, or to the registry's own copy for a command made by Add; the entry does
  // not own it.
  const TCommandDef* Def = nullptr;
  // Owned by the registry as its QObject parent, not by the entry.
  QAction* Action = nullptr;
  // Empty until Bind is called. An empty handler keeps the command disabled wherever no branch
  // applies.
  TCommandHandler Handler;
  // Empty means no objection, not refusal.
  TCommandRule Enabled;
  // One BindWhen call. While When holds, this branch alone decides: its own Handler and Enabled
  // replace the plain ones.
  struct TBranch {
    TCommandRule When;
    TCommandHandler Handler;
    TCommandRule Enabled;
  };
  std::vector<TBranch> Branches;  // latest first
  TCommandRule Visible;
  TCommandRule Checked;
};

TCommandRegistry::TCommandRegistry(QObject* parent) : QObject(parent) {
  // Needed during construction only. The groups themselves are children of the registry and
  // outlive the map, whose keys compare the name's text.
  std::map<std::string, QActionGroup*> groups;
  for (const TCommandDef& d : kCommands) {
    auto e = std::make_unique<TEntry>();
    e->Def = &d;
    e->Action = new QAction(this);
    e->Action->setObjectName(QString::fromLatin1(d.Name));
    if (d.Shortcut) {
      e->Action->setShortcut(
          QKeySequence(QString::fromLatin1(d.Shortcut), QKeySequence::PortableText));
    }
    e->Action->setCheckable(d.Checkable);
    // Zero is a real value here (the Catalog tab), so only negative numbers mean "no data", and
    // data() then stays an invalid QVariant.
    if (d.Data >= 0) {
      e->Action->setData(d.Data);
    }
    if (d.Group) {
      // A reference into the map, so the group made for the first member is stored and found again
      // by the next one.
      QActionGroup*& g = groups[d.Group];
      if (!g) {
        g = new QActionGroup(this);
        g->setObjectName(QString::fromLatin1(d.Group));
        g->setExclusive(true);
      }
      g->addAction(e->Action);
    }
    // The lambda keeps a plain pointer. It stays good because the entry lives on the heap behind a
    // unique_ptr, so growth of m_entries moves the pointer and not the entry.
    TEntry* raw = e.get();
    connect(e->Action, &QAction::triggered, this, [this, raw] { Run(*raw); });
    m_entries.push_back(std::move(e));
  }
  Retranslate();
  // With no handlers bound yet, this first pass disables every action; each one can become
  // available once its subsystem binds it.
  Update();
}

// Defined here and not in the header, because destroying the unique_ptrs needs the complete
// TEntry.
TCommandRegistry::~TCommandRegistry() = default;

TCommandRegistry::TEntry* TCommandRegistry::Find(std::string_view name) const {
  // Covers table and added commands alike. The pointer returned stays valid while the registry
  // exists, as entries are not removed.
  for (const auto& e : m_entries) {
    if (name == e->Def->Name) {
      return e.get();
    }
  }
  return nullptr;
}

QAction* TCommandRegistry::Action(std::string_view name) const {
  TEntry* e = Find(name);
  return e ? e->Action : nullptr;
}

const TCommandDef* TCommandRegistry::Def(std::string_view name) const {
  // Knows the added commands too, unlike FindCommandDef.
  TEntry* e = Find(name);
  return e ? e->Def : nullptr;
}

std::vector<QAction*> TCommandRegistry::Actions() const {
  std::vector<QAction*> out;
  out.reserve(m_entries.size());
  for (const auto& e : m_entries) {
    out.push_back(e->Action);
  }
  return out;
}

bool TCommandRegistry::Bind(std::string_view name, TCommandHandler handler, TCommandRule enabled) {
  TEntry* e = Find(name);
  if (!e) {
    return false;
  }
  // Handler and rule are replaced together: binding again without a rule drops the earlier one,
  // and an empty handler disables the plain path. Branches from BindWhen stay.
  e->Handler = std::move(handler);
  e->Enabled = std::move(enabled);
  // Runs every rule at once, the new one included, so whatever the rule captures must be ready
  // before Bind is called.
  Update();
  return true;
}

bool TCommandRegistry::BindWhen(std::string_view name, TCommandRule when, TCommandHandler handler,
                                TCommandRule enabled) {
  TEntry* e = Find(name);
  // An empty `when` is refused here because EnabledNow and Run call it without a test, and calling
  // an empty std::function throws.
  if (!e || !when) {
    return false;
  }
  // Put in front so that a later, more special binding is asked before earlier ones. Branches add
  // up; a second call does not replace the first.
  e->Branches.insert(e->Branches.begin(),
                     TEntry::TBranch{std::move(when), std::move(handler), std::move(enabled)});
  Update();
  return true;
}

bool TCommandRegistry::SetVisibleRule(std::string_view name, TCommandRule visible) {
  TEntry* e = Find(name);
  if (!e) {
    return false;
  }
  // An empty rule takes the earlier one away and leaves visibility to the window's rule.
  e->Visible = std::move(visible);
  Update();
  return true;
}

bool TCommandRegistry::SetCheckedRule(std::string_view name, TCommandRule checked) {
  TEntry* e = Find(name);
  if (!e) {
    return false;
  }
  // Stored for any command, but Update uses it only on checkable ones.
  e->Checked = std::move(checked);
  Update();
  return true;
}

bool TCommandRegistry::IsBound(std::string_view name) const {
  TEntry* e = Find(name);
  // Tells whether anything is attached, not whether it could run now; no rule is called.
  return e && (e->Handler || !e->Branches.empty());
}

QAction* TCommandRegistry::Add(const TCommandDef& def, const std::string& caption) {
  // Refusing a taken name keeps lookup by name unambiguous and leaves the existing command
  // untouched.
  if (!def.Name || Find(def.Name)) {
    return nullptr;
  }
  m_addedNames.emplace_back(def.Name);
  // The caller's definition may be a temporary. The copy is shallow, though: ThemeIcon still
  // points to the caller's text, which SetIcons may hand out much later, so it has to live as long
  // as the registry.
  auto copy = std::make_unique<TCommandDef>(def);
  copy->Name = m_addedNames.back().c_str();
  auto e = std::make_unique<TEntry>();
  e->Def = copy.get();
  e->Action = new QAction(this);
  e->Action->setObjectName(QString::fromLatin1(copy->Name));
  if (copy->Shortcut) {
    e->Action->setShortcut(
        QKeySequence(QString::fromLatin1(copy->Shortcut), QKeySequence::PortableText));
  }
  e->Action->setCheckable(copy->Checkable);
  if (copy->Data >= 0) {
    e->Action->setData(copy->Data);
  }
  // With a positive number the text comes through DialogText, which is given the caption as well;
  // otherwise the caption is used as it stands.
  if (copy->Text > 0) {
    e->Action->setText(QString::fromStdString(DialogText(copy->Text, caption)));
  } else {
    e->Action->setText(QString::fromStdString(caption));
  }
  TEntry* raw = e.get();
  connect(e->Action, &QAction::triggered, this, [this, raw] { Run(*raw); });
  m_added.push_back(std::move(copy));
  m_entries.push_back(std::move(e));
  // The new action comes out disabled, since it has no handler until Bind or BindWhen is called
  // with its name.
  Update();
  return raw->Action;
}

void TCommandRegistry::SetContextProvider(std::function<TCommandContext()> provider) {
  m_context = std::move(provider);
  Update();
}

TCommandContext TCommandRegistry::Context() const {
  // Asks the provider anew on each call; nothing is cached. Without one, the defaults describe the
  // Catalog tab with no focus, no rows and no open folder.
  return m_context ? m_context() : TCommandContext{};
}

bool TCommandRegistry::EnabledNow(const TEntry& e, const TCommandContext& c) const {
  // The window's rule comes first and cannot be overruled; when it refuses, no subsystem rule is
  // called.
  if (!CommandEnabledByRules(e.Def->Name, c)) {
    return false;
  }
  for (const TEntry::TBranch& b : e.Branches) {
    if (b.When()) {
      // The first branch that applies gives the final answer. If its handler is empty or its rule
      // says no, the command is disabled here, even when an older branch or the plain handler
      // could run. Run walks the branches in the same order, and the two must stay alike.
      return b.Handler && (!b.Enabled || b.Enabled());
    }
  }
  return e.Handler && (!e.Enabled || e.Enabled());
}

bool TCommandRegistry::IsEnabled(std::string_view name) const {
  TEntry* e = Find(name);
  return e && EnabledNow(*e, Context());
}

void TCommandRegistry::Run(TEntry& e) {
  // Tested again because the action's enabled flag dates from the last Update and the state may
  // have changed since. It also guarantees that the handler chosen below is not empty.
  if (!EnabledNow(e, Context())) {
    return;
  }
  for (TEntry::TBranch& b : e.Branches) {
    if (b.When()) {
      // A copy: the handler may rebind the command.
      TCommandHandler h = b.Handler;
      // The branch must not be used after this call: a BindWhen made by the handler inserts into
      // the vector and can move its elements.
      h();
      return;
    }
  }
  // Copied for the same reason as above: a Bind from inside the handler overwrites e.Handler while
  // it would still be running.
  TCommandHandler h = e.Handler;
  h();
}

bool TCommandRegistry::Trigger(std::string_view name) {
  TEntry* e = Find(name);
  // Gives false for an unknown, disabled or unbound command, without side effects on the action.
  if (!e || !EnabledNow(*e, Context())) {
    return false;
  }
  // QAction::trigger emits triggered, which leads to Run, so the handler finds the new check state
  // when it reads the action. Other commands skip the signal and go to Run directly.
  if (e->Action->isCheckable()) {
    // As a click would: the check state flips (or a radio item is chosen) first.
    e->Action->trigger();
    return true;
  }
  Run(*e);
  return true;
}

void TCommandRegistry::Update() {
  // One snapshot serves the whole pass, so all actions are judged by the same state and the
  // provider is called once. Rules must not bind or add commands: that would start another Update
  // inside this loop.
  const TCommandContext c = Context();
  for (const auto& e : m_entries) {
    e->Action->setEnabled(EnabledNow(*e, c));
    e->Action->setVisible(CommandVisibleByRules(e->Def->Name, c) && (!e->Visible || e->Visible()));
    // Checkable commands without a rule keep the state the user's click left.
    if (e->Checked && e->Action->isCheckable()) {
      const bool on = e->Checked();
      // Setting the state in code does not emit triggered, so no handler runs because of this
      // synchronisation.
      if (e->Action->isChecked() != on) {
        const QSignalBlocker block(e->Action);
        e->Action->setChecked(on);
      }
    }
  }
  // Sent after the loop, when all actions agree with the snapshot. A slot that binds a command
  // would cause the next Update and so be called again.
  Q_EMIT Updated();
}

void TCommandRegistry::Retranslate() {
  for (const auto& e : m_entries) {
    // An action without a number, or whose number has no built-in text, keeps its present text, so
    // a caption given to Add survives a language change.
    if (e->Def->Text > 0 && !BuiltinText(TextSection::Dialogs, e->Def->Text).empty()) {
      e->Action->setText(QString::fromStdString(DialogText(e->Def->Text)));
    }
    // The shortcut in the tooltip, as the toolbar shows it.
    QString tip = e->Action->text();
    // The tooltip is built from the menu text, where '&' marks the access key. A caption "&Save"
    // with Ctrl+S becomes "Save (Ctrl+S)", the key being written the way the platform shows it.
    tip.remove(QLatin1Char('&'));
    if (!e->Action->shortcut().isEmpty()) {
      tip += QStringLiteral(" (%1)").arg(e->Action->shortcut().toString(QKeySequence::NativeText));
    }
    e->Action->setToolTip(tip);
  }
}

void TCommandRegistry::SetIcons(const std::function<QIcon(const TCommandDef&)>& icon) {
  // Sets icons on the commands present now. Add sets none, so this has to run again for commands
  // added afterwards, or after a change of theme.
  for (const auto& e : m_entries) {
    e->Action->setIcon(icon(*e->Def));
  }
}

}  // namespace tb

/*
 * Checks the command system from its static data up to live actions. The tables come first: names,
 * captions, shortcuts and menus. Next are the rules that enable or show a command from a
 * TCommandContext, a plain snapshot of tab, focus and selection. TCommandRegistry then joins
 * actions and handlers, and a command runs only if both the window's rule and the binding's own
 * check allow it. The last test covers the icons used when no theme supplies one.
 */
#include "app/commands.h"

#include <map>
#include <set>
#include <string>

#include <QAction>
#include <QIcon>
#include <QImage>
#include <gtest/gtest.h>

#include "app/mainhost.h"
#include "app/ui/commandmenus.h"
#include "browse/ui/filelistmodel.h"
#include "platform/texts.h"

namespace tb {
namespace {

TEST(CommandTable, EveryCommandHasATextAndAUniqueName) {
  std::set<std::string> names;
  for (const TCommandDef& d : CommandTable()) {
    // insert().second is false when the name is already in the set.
    EXPECT_TRUE(names.insert(d.Name).second) << d.Name;
    // Commands without a positive text number have no built-in caption to look up.
    if (d.Text > 0) {
      EXPECT_FALSE(BuiltinText(TextSection::Dialogs, d.Text).empty()) << d.Name;
    }
  }
  for (const char* n : {"aFileNew", "aEEUppercase", "aPlNew", "aWAStop", "aHelpAbout",
                        "aCmdMoveToShell", "aToolsSetup"}) {
    EXPECT_NE(FindCommandDef(n), nullptr) << n;
  }
}

// Every menu, toolbar and context menu names known commands and opens what it closes; no
// two items of one menu share an access key (toolbars have none).
TEST(CommandTable, MenusNameKnownCommandsWithoutAccessKeyClashes) {
  for (TMenuTable t :
       {TMenuTable::MenuBar, TMenuTable::MainToolbar, TMenuTable::EditingToolbar,
        TMenuTable::PlayerToolbar, TMenuTable::FileListContext, TMenuTable::FolderRootContext,
        TMenuTable::FolderContext, TMenuTable::GroupValueContext, TMenuTable::GroupKindContext,
        TMenuTable::PlaylistTreeContext}) {
    // A stack with one key map per open menu level, because access keys need to differ only within
    // one menu. The first map is for the table's top level.
    std::vector<std::map<char32_t, std::string>> keys(1);
    for (const TMenuItem& i : MenuTable(t)) {
      std::string caption;
      if (i.Kind == TMenuItemKind::Command) {
        const TCommandDef* d = FindCommandDef(i.Name);
        // Fatal, since d is dereferenced on the next line.
        ASSERT_NE(d, nullptr) << i.Name;
        caption = d->Text > 0 ? std::string(BuiltinText(TextSection::Dialogs, d->Text)) : "";
      } else if (i.Kind == TMenuItemKind::SubmenuBegin || i.Kind == TMenuItemKind::Placeholder) {
        caption = BuiltinText(TextSection::Dialogs, i.Text);
        EXPECT_FALSE(caption.empty()) << i.Name;
      } else if (i.Kind == TMenuItemKind::SubmenuEnd) {
        // The bottom map must stay: popping it would leave keys.back() without an element. A stray
        // SubmenuEnd therefore stops the test here.
        ASSERT_GT(keys.size(), 1u);
        keys.pop_back();
        continue;
      }
      const bool toolbar = t == TMenuTable::MainToolbar || t == TMenuTable::EditingToolbar ||
                           t == TMenuTable::PlayerToolbar;
      // AccessKey gives 0 for a caption without a key, so such items are never entered in the map.
      if (const char32_t k = AccessKey(caption); k && !toolbar) {
        auto [it, fresh] = keys.back().emplace(k, caption);
        EXPECT_TRUE(fresh) << "\"" << caption << "\" and \"" << it->second << "\"";
      }
      // The new map is pushed after the key check, because the submenu's own caption competes with
      // its siblings in the parent menu, not with the items inside it.
      if (i.Kind == TMenuItemKind::SubmenuBegin) {
        keys.emplace_back();
      }
    }
    // Back to one map means that each SubmenuBegin had its SubmenuEnd.
    EXPECT_EQ(keys.size(), 1u) << "unbalanced table " << static_cast<int>(t);
  }
}

TEST(CommandTable, ShortcutsAreUnique) {
  std::map<std::string, std::string> seen;
  for (const TCommandDef& d : CommandTable()) {
    if (d.Shortcut) {
      // The key is a std::string, so shortcuts are compared by their text and not by pointer.
      auto [it, fresh] = seen.emplace(d.Shortcut, d.Name);
      EXPECT_TRUE(fresh) << d.Name << " and " << it->second;
    }
  }
}

TEST(AccessKey, Captions) {
  EXPECT_EQ(AccessKey("Rena&me"), U'm');
  EXPECT_EQ(AccessKey("&UPPER CASE"), U'u');
  // "&&" is a literal ampersand and marks no key, so the search goes on to the P. Keys come back
  // in lower case, which lets captions of different case clash.
  EXPECT_EQ(AccessKey("Salt && &Pepper"), U'p');
  EXPECT_EQ(AccessKey("Play"), 0u);
  EXPECT_EQ(AccessKey("trailing&"), 0u);
}

// ---- The window's rules ----

TCommandContext OnTab(int tab) {
  TCommandContext c;
  c.Tab = tab;
  // One volume and one category (just None) form the baseline. Focus, rows and selection keep
  // their defaults, so a case has to set whatever it depends on.
  c.Volumes = 1;
  c.Categories = 1;
  return c;
}

struct TRuleCase {
  const char* What;
  const char* Command;
  // Held by value, so a case keeps its own copy of the context.
  TCommandContext Context;
  bool Enabled;
};

// Contexts are derived by copying one and altering a few fields, which ties a differing result to
// those fields. Add a variant the same way when a rule gains a condition.
TEST(CommandRules, Table) {
  TCommandContext rootFocused = OnTab(kTabCatalog);
  rootFocused.Focus = TFocusView::FolderTree;
  rootFocused.OpenFolder = rootFocused.OpenFolderIsRoot = true;
  // Rows are listed but none is selected. With the tree focused that is enough for Play, while
  // searchRows, focused on the list, needs a selection.
  rootFocused.ListRows = 3;
  TCommandContext subFocused = rootFocused;
  subFocused.OpenFolderIsRoot = false;
  subFocused.OpenFolderHasParent = true;

  TCommandContext searchRows = OnTab(kTabSearch);
  searchRows.Focus = TFocusView::FileList;
  searchRows.ListRows = 10;
  TCommandContext searchSel = searchRows;
  searchSel.ListSelected = 2;

  TCommandContext onBitrate = OnTab(kTabCatalog);
  onBitrate.Focus = TFocusView::FileList;
  // Two selected rows are the least that Mass Rename accepts; onArtistOne below drops to one.
  onBitrate.ListRows = onBitrate.ListSelected = 2;
  onBitrate.FocusedColumn = kColBitrate;
  TCommandContext onArtist = onBitrate;
  onArtist.FocusedColumn = kColArtist;
  TCommandContext onArtistOne = onArtist;
  onArtistOne.ListSelected = 1;
  TCommandContext folderRowOnTitle = onArtist;
  // A folder row refuses Rename on Title, though the same tree allows it when the folder tree has
  // the focus.
  folderRowOnTitle.FocusedRowIsFolder = true;
  folderRowOnTitle.FocusedColumn = kColTitle;
  TCommandContext onIndex = onArtistOne;
  onIndex.FocusedColumn = kColIndex;

  TCommandContext playlistTree = OnTab(kTabPlaylists);
  playlistTree.Focus = TFocusView::PlaylistTree;
  TCommandContext playlistFocused = playlistTree;
  // Separate from Focus: the tree can have the focus while no playlist in it is current, and
  // Delete needs both.
  playlistFocused.PlaylistFocused = true;

  TCommandContext modified = OnTab(kTabCatalog);
  modified.Modified = true;
  TCommandContext empty = OnTab(kTabCatalog);
  empty.Volumes = 0;
  TCommandContext twoCategories = OnTab(kTabCatalog);
  // With one category there is only None and nothing to export, so two is the smallest count that
  // enables the export.
  twoCategories.Categories = 2;

  // Copied from a context with rows selected, so that Delete is not refused merely for lack of a
  // selection. The tab is Search, which is why aViewSearch stays enabled while aViewCatalog does
  // not.
  TCommandContext busy = searchSel;
  busy.Busy = true;

  const TRuleCase cases[] = {
      {"volume root: Delete off", "aEditDelete", rootFocused, false},
      {"volume root: Delete Volume on", "aEditDeleteVolume", rootFocused, true},
      {"volume root: Update Volume on", "aEditUpdateVolume", rootFocused, true},
      {"subfolder: Delete on", "aEditDelete", subFocused, true},
      {"subfolder: Delete Volume off", "aEditDeleteVolume", subFocused, false},
      {"subfolder: Up on", "aCmdUpLevel", subFocused, true},
      {"volume root: Up off", "aCmdUpLevel", rootFocused, false},
      {"tree with rows: Play on", "aCmdOpenFile", rootFocused, true},
      {"search rows, no selection: Play off", "aCmdOpenFile", searchRows, false},
      {"search rows, no selection: Enqueue off", "aCmdEnqueueFile", searchRows, false},
      {"search rows, no selection: ID3 Editor off", "aEditIDEdit", searchRows, false},
      {"search rows, no selection: Renamer off", "aToolsRenamer", searchRows, false},
      {"search selection: Play on", "aCmdOpenFile", searchSel, true},
      {"search selection: Renamer on", "aToolsRenamer", searchSel, true},
      {"search: Tree off", "aViewShowFolders", searchSel, false},
      {"search: Up off", "aCmdUpLevel", searchSel, false},
      {"search: Locate on", "aCmdLocate", searchSel, true},
      {"catalog: Locate off", "aCmdLocate", onArtist, false},
      {"search without rows: Locate off", "aCmdLocate", OnTab(kTabSearch), false},
      {"Bitrate column: Rename off", "aEditRenameEdit", onBitrate, false},
      {"Artist column: Rename on", "aEditRenameEdit", onArtist, true},
      {"Index column: Rename on", "aEditRenameEdit", onIndex, true},
      {"folder row on Title: Rename off", "aEditRenameEdit", folderRowOnTitle, false},
      {"tree focused: Rename on", "aEditRenameEdit", rootFocused, true},
      {"two selected on Artist: Mass Rename on", "aEditMassRenameEdit", onArtist, true},
      {"one selected: Mass Rename off", "aEditMassRenameEdit", onArtistOne, false},
      {"Index column: Mass Rename off", "aEditMassRenameEdit", onIndex, false},
      {"Bitrate column: Mass Rename off", "aEditMassRenameEdit", onBitrate, false},
      {"list rows: extended edit on", "aEEUppercase", searchRows, true},
      {"no rows: extended edit off", "aEEUppercase", OnTab(kTabCatalog), false},
      {"unmodified: Save off", "aFileSave", OnTab(kTabCatalog), false},
      {"modified: Save on", "aFileSave", modified, true},
      {"no volume: Report off", "aToolsReport", empty, false},
      {"no volume: CSV export off", "aFileExportDatabase", empty, false},
      {"one volume: Report on", "aToolsReport", OnTab(kTabCatalog), true},
      {"only None: category export off", "aFileExportCategories", OnTab(kTabCatalog), false},
      {"two categories: category export on", "aFileExportCategories", twoCategories, true},
      {"playlist tree, none focused: Delete off", "aEditDelete", playlistTree, false},
      {"playlist tree, playlist focused: Delete on", "aEditDelete", playlistFocused, true},
      {"playlist focused: Save to file on", "aPlSaveToFile", playlistFocused, true},
      {"no playlist: Save to file off", "aPlSaveToFile", playlistTree, false},
      {"playlists: New Playlist on", "aPlNew", playlistTree, true},
      {"catalog: New Playlist off", "aPlNew", rootFocused, false},
      {"busy: Delete refused", "aEditDelete", busy, false},
      {"busy: another tab refused", "aViewCatalog", busy, false},
      {"busy: the shown tab stays", "aViewSearch", busy, true},
      {"busy: Play allowed", "aCmdOpenFile", busy, true},
  };
  for (const TRuleCase& c : cases) {
    EXPECT_EQ(CommandEnabledByRules(c.Command, c.Context), c.Enabled) << c.What;
  }
  // Visibility is a rule of its own, asked separately from whether the command is enabled.
  EXPECT_FALSE(CommandVisibleByRules("aCmdAddToPlaylist", OnTab(kTabPlaylists)));
  EXPECT_TRUE(CommandVisibleByRules("aCmdAddToPlaylist", OnTab(kTabGroups)));
}

// ---- The registry ----

TEST(CommandRegistry, UnboundCommandsAreDisabledAndBindingEnablesThem) {
  TCommandRegistry r;
  TCommandContext c = OnTab(kTabCatalog);
  c.ListRows = 4;
  // The provider returns a copy of c as it is at the time of the call, so later edits to c count
  // at the next evaluation.
  r.SetContextProvider([&c] { return c; });
  QAction* upper = r.Action("aEEUppercase");
  ASSERT_NE(upper, nullptr);
  EXPECT_EQ(upper->objectName(), QStringLiteral("aEEUppercase"));
  EXPECT_EQ(upper->text(), QStringLiteral("&UPPER CASE"));
  // Four rows already satisfy the window's rule, so the missing handler alone keeps the action
  // disabled.
  EXPECT_FALSE(upper->isEnabled());
  EXPECT_FALSE(r.Trigger("aEEUppercase"));

  int runs = 0;
  bool allowed = true;
  EXPECT_TRUE(r.Bind(
      "aEEUppercase", [&runs] { ++runs; }, [&allowed] { return allowed; }));
  // Bind refreshes the action itself; no Update() is needed here.
  EXPECT_TRUE(upper->isEnabled());
  upper->trigger();
  EXPECT_EQ(runs, 1);

  // Subsystem rule and window rule both count.
  allowed = false;
  // The registry cannot notice a change in a captured variable, so the action's state follows only
  // after Update().
  r.Update();
  EXPECT_FALSE(upper->isEnabled());
  EXPECT_FALSE(r.Trigger("aEEUppercase"));
  allowed = true;
  // Now the other way round: the binding's check passes, but without rows the window's rule fails.
  c.ListRows = 0;
  r.Update();
  EXPECT_FALSE(upper->isEnabled());
  upper->trigger();  // a stale enabled state never runs the handler
  EXPECT_EQ(runs, 1);

  // An unknown name is refused and does not create an action.
  EXPECT_FALSE(r.Bind("aNoSuchCommand", [] {}));
  EXPECT_EQ(r.Action("aNoSuchCommand"), nullptr);
}

TEST(CommandRegistry, BindWhenServesItsPlaceAndThePlainHandlerTheRest) {
  TCommandRegistry r;
  TCommandContext c = OnTab(kTabPlaylists);
  c.Focus = TFocusView::FileList;
  c.ListRows = c.ListSelected = 1;
  r.SetContextProvider([&c] { return c; });
  std::vector<std::string> ran;
  r.Bind("aEditDelete", [&ran] { ran.push_back("rows"); });
  // The condition picks the handler at the moment of the trigger: with the focus on the file list
  // "rows" runs, on the playlist tree "playlist" does, although the plain handler was bound first.
  r.BindWhen(
      "aEditDelete", [&c] { return c.Focus == TFocusView::PlaylistTree; },
      [&ran] { ran.push_back("playlist"); });
  EXPECT_TRUE(r.Trigger("aEditDelete"));
  c.Focus = TFocusView::PlaylistTree;
  // Without a focused playlist the window's rule would refuse Delete in the tree, and no handler
  // would run.
  c.PlaylistFocused = true;
  EXPECT_TRUE(r.Trigger("aEditDelete"));
  EXPECT_EQ(ran, (std::vector<std::string>{"rows", "playlist"}));
}

TEST(CommandRegistry, RadioGroupsCheckedRulesAndAddedCommands) {
  TCommandRegistry r;
  int shown = -1;
  for (const char* n :
       {"aViewCatalog", "aViewGroups", "aViewSearch", "aViewDuplicates", "aViewPlaylist"}) {
    QAction* a = r.Action(n);
    // Each view action carries its tab number in data(), so one handler body serves all of them.
    r.Bind(n, [a, &shown] { shown = a->data().toInt(); });
  }
  EXPECT_TRUE(r.Trigger("aViewDuplicates"));
  EXPECT_EQ(shown, kTabDuplicates);
  EXPECT_TRUE(r.Action("aViewDuplicates")->isChecked());
  EXPECT_TRUE(r.Trigger("aViewGroups"));
  EXPECT_TRUE(r.Action("aViewGroups")->isChecked());
  // The view actions exclude each other: checking Groups has to clear Duplicates.
  EXPECT_FALSE(r.Action("aViewDuplicates")->isChecked());

  bool barShown = true;
  r.Bind("aViewEditingBar", [] {});
  // The rule is applied as soon as it is set; later changes of its value wait for Update().
  r.SetCheckedRule("aViewEditingBar", [&barShown] { return barShown; });
  EXPECT_TRUE(r.Action("aViewEditingBar")->isChecked());
  barShown = false;
  r.Update();
  EXPECT_FALSE(r.Action("aViewEditingBar")->isChecked());

  // Text number 0 means no built-in caption, so Add is given one. The new command has no handler
  // yet and starts disabled.
  TCommandDef extra{"aTagsRevert", 0, "Ctrl+Shift+R", nullptr, TCommandCategory::Edit};
  QAction* added = r.Add(extra, "Revert tags");
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(r.Action("aTagsRevert"), added);
  EXPECT_EQ(added->text(), QStringLiteral("Revert tags"));
  EXPECT_FALSE(added->isEnabled());
  EXPECT_EQ(r.Add(extra), nullptr);  // the name is taken
  // Built-in names are taken from the start, just like names added later.
  EXPECT_EQ(r.Add(TCommandDef{"aFileNew", 0, nullptr, nullptr, TCommandCategory::File}), nullptr);
}

// Without a theme icon the toolbar's first buttons must not look disabled (grey).
TEST(CommandIcons, FallbacksOfNewAndAddVolumeHaveColour) {
  // The theme name is global to the application, so it is saved here and put back after the loop.
  const QString theme = QIcon::themeName();
  // A theme that does not exist forces CommandIcon to use its own drawing.
  QIcon::setThemeName(QStringLiteral("tb-no-such-theme"));
  for (const char* name : {"aFileNew", "aEditAddVolume"}) {
    const QImage image = CommandIcon(*FindCommandDef(name)).pixmap(24, 24).toImage();
    ASSERT_FALSE(image.isNull()) << name;
    int coloured = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) {
        const QColor c = image.pixelColor(x, y);
        // Counts pixels that are nearly opaque, strongly coloured and not dark. Pure red has
        // saturation 255 and value 255 and counts; any grey has saturation 0 and does not.
        coloured += c.alpha() > 200 && c.hsvSaturation() > 120 && c.value() > 100 ? 1 : 0;
      }
    }
    EXPECT_GT(coloured, 20) << name;
  }
  QIcon::setThemeName(theme);
}

}  // namespace
}  // namespace tb

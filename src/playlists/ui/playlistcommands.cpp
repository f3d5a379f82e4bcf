/*
 * Builds the playlist tab, basket, player client, player control and toolbar, then ties the
 * command registry to them. Commands run as small lambdas that call the tab or the player, and
 * view switches change the stored settings first and then the widgets. Creation follows the
 * dependencies: the basket needs the tab, the control needs the bus client, and the toolbar needs
 * the control. A shutdown listener cuts the links to the window and registry before the player is
 * shut down.
 */
#include "playlists/ui/playlistcommands.h"

#include <QAction>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMainWindow>
#include <QMenu>
#include <QProcess>
#include <QTreeView>
#include <QUrl>

#include "app/commands.h"
#include "app/mainhost.h"
#include "browse/viewtexts.h"
#include "platform/qt/mpris.h"
#include "playlists/tplayercontrol.h"
#include "playlists/tplayerlaunch.h"
#include "playlists/ui/playerbar.h"
#include "playlists/ui/playlistbasket.h"
#include "playlists/ui/playlisttab.h"
#include "settings/ttbnstorage.h"

namespace tb {
namespace {

// Files without a player setting open as the desktop opens them.
class TDesktopLauncher final : public IPlayerLauncher {
 public:
  bool StartDetached(const QString& program, const QStringList& args) override {
    return QProcess::startDetached(program, args);
  }
  bool OpenDefault(const QString& file) override {
    // fromLocalFile escapes characters that mean something in a URL, so a name such as "song
    // #1.mp3" is not cut at the number sign.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
  }
};

}  // namespace

TPlaylistUi InstallPlaylistCommands(IMainHost& host) {
  return InstallPlaylistCommands(host, QDBusConnection::sessionBus());
}

TPlaylistUi InstallPlaylistCommands(IMainHost& host, const QDBusConnection& bus) {
  // Static, because the launcher is registered by address and is used long after this function has
  // returned.
  static TDesktopLauncher desktop;
  SetPlayerLauncher(&desktop);
  TPlaylistUi ui;
  QMainWindow* window = host.Window();
  TtbnStorage& settings = host.Settings();
  TCommandRegistry& r = host.Commands();

  // The window is the Qt parent of the objects created here, so it deletes them; the returned
  // struct holds plain pointers without ownership.
  auto* tab = new TPlaylistTab(host, window);
  ui.Tab = tab;
  auto* basket = new TPlBasketForm(host, *tab, window);
  ui.Basket = basket;
  auto* mpris = new TMprisClient(bus, window);
  ui.Mpris = mpris;
  auto* player = new TPlayerControl(*mpris, window);
  ui.Player = player;
  player->SetPlayerSettings({settings.PlayerFilename(), settings.PlayerEnqueueArgument});
  auto* bar = new TPlayerBar(host, *player, window);
  ui.PlayerBar = bar;
  // A row of its own: the seek bar needs the room.
  window->addToolBarBreak(Qt::TopToolBarArea);
  window->addToolBar(Qt::TopToolBarArea, bar);

  const auto onPlaylists = [&host] { return host.ActiveTab() == kTabPlaylists; };
  // Delete and rename are keys other views use too, so the two bindings with this condition apply
  // just while the playlist tree has the focus.
  const auto treeFocused = [&host, tab, onPlaylists] {
    return onPlaylists() && host.ViewHasFocus(tab->Tree());
  };

  // ---- Playlists ----
  r.Bind("aPlNew", [tab] { tab->NewPlaylist(); });
  r.Bind("aPlRename", [tab] { tab->RenameFocused(); });
  r.Bind("aPlRemoveFrom", [tab] { tab->RemoveSelected(); });
  r.Bind("aPlSaveToFile", [tab] { tab->SaveToFile(); });
  r.Bind("aPlLoadPlaylist", [tab] { tab->LoadFromFile(); });
  r.BindWhen("aEditDelete", treeFocused, [tab] { tab->DeleteFocused(); });
  r.BindWhen("aEditRenameEdit", treeFocused, [tab] { tab->RenameFocused(); });
  r.Bind("aCmdAddToPlaylist", [tab] { tab->AddToPlaylist(); });
  // The player setting may have changed in the options since: the bus name follows it.
  const auto refreshPlayer = [player, &settings] {
    player->SetPlayerSettings({settings.PlayerFilename(), settings.PlayerEnqueueArgument});
  };
  r.Bind("aCmdOpenFile", [tab, refreshPlayer] {
    refreshPlayer();
    tab->PlaySelection(false);
  });
  r.Bind("aCmdEnqueueFile", [tab, refreshPlayer] {
    refreshPlayer();
    tab->PlaySelection(true);
  });

  // ---- The basket ----
  r.Bind("aViewShowPLB", [basket, &settings] {
    basket->setVisible(!basket->isVisible());
    // Stored here and not on hide events, since closing the main window hides the basket too and
    // would overwrite the user's choice.
    settings.PlaylistBasketVisible = basket->isVisible();
  });
  r.SetCheckedRule("aViewShowPLB", [basket] { return basket->isVisible(); });
  basket->setVisible(settings.PlaylistBasketVisible);

  // ---- The player toolbar and menu ----
  QMenu* menu = host.Menu(QStringLiteral("PlayerMenu"), UiDialog(2201));
  // Brings toolbar, menu and control in line with the two settings. The menu may be null. The
  // lambda is copied into the commands, so it captures the pointers by value; settings stay a
  // reference to the host's object.
  auto applyShown = [&settings, bar, menu, player] {
    bar->setVisible(settings.WinampShowToolbar);
    if (menu != nullptr) {
      menu->menuAction()->setVisible(settings.WinampShowMenu);
    }
    player->SetShown(settings.WinampShowToolbar, settings.WinampShowMenu);
  };
  r.Bind("aViewPlayerToolbar", [&settings, applyShown] {
    settings.WinampShowToolbar = !settings.WinampShowToolbar;
    applyShown();
  });
  r.SetCheckedRule("aViewPlayerToolbar", [&settings] { return settings.WinampShowToolbar; });
  r.Bind("aViewPlayerMenu", [&settings, applyShown] {
    settings.WinampShowMenu = !settings.WinampShowMenu;
    applyShown();
  });
  r.SetCheckedRule("aViewPlayerMenu", [&settings] { return settings.WinampShowMenu; });
  // Closed by its own button: as if hidden from the View menu.
  QObject::connect(bar, &QToolBar::visibilityChanged, bar, [&settings, player, window](bool v) {
    // The bar is also hidden along with its window and by applyShown. The first case is ruled out
    // by the window's visibility, the second because the setting is already false by then. What
    // remains is the user closing the bar.
    if (!v && window->isVisible() && settings.WinampShowToolbar) {
      settings.WinampShowToolbar = false;
      player->SetShown(false, settings.WinampShowMenu);
    }
  });
  applyShown();

  // The enabling condition for the transport commands below. Its answer changes without user
  // action, so FoundChanged makes the registry update.
  const auto found = [player] { return player->Found(); };
  r.Bind(
      "aWAPrevious", [player] { player->Previous(); }, found);
  r.Bind(
      "aWAPlay", [player] { player->Play(); }, found);
  r.Bind(
      "aWAPause", [player] { player->Pause(); }, found);
  r.Bind(
      "aWAStop", [player] { player->Stop(); }, found);
  r.Bind(
      "aWANext", [player] { player->Next(); }, found);
  r.Bind(
      "aWAVolumeUp", [player] { player->StepVolume(1); }, found);
  r.Bind(
      "aWAVolumeDown", [player] { player->StepVolume(-1); }, found);
  // In spite of its name, this command and the next one step the seek position, not the volume.
  r.Bind(
      "aWAVolumeRight", [player] { player->StepSeek(1); }, found);
  r.Bind(
      "aWAVolumeLeft", [player] { player->StepSeek(-1); }, found);
  // "Show player window": raises the player, or starts it when none is there.
  r.Bind("aWAShow", [player, &settings, refreshPlayer] {
    // The settings are handed over first, so that the player looked for or started is the one now
    // configured.
    refreshPlayer();
    settings.WinampShowWindow = !settings.WinampShowWindow;
    player->ShowWindow(settings.WinampShowWindow);
  });
  r.SetCheckedRule("aWAShow", [&settings] { return settings.WinampShowWindow; });
  r.Bind("aWACloseOnExit",
         [&settings] { settings.WinampCloseOnExit = !settings.WinampCloseOnExit; });
  r.SetCheckedRule("aWACloseOnExit", [&settings] { return settings.WinampCloseOnExit; });
  QObject::connect(player, &TPlayerControl::FoundChanged, window, [&r] { r.Update(); });

  // (The basket's visibility was stored when it was toggled: the closing window hides it.)
  host.AddShutdownListener([player, bar, mpris, window, &settings] {
    // The order matters: the bar lets go of the window, the control's link to the registry is cut,
    // and the client falls silent. Shutdown comes last, so state changes it causes no longer reach
    // the control through the client's signals.
    bar->Detach();
    // The registry and the window go before these objects do.
    player->disconnect(window);
    mpris->blockSignals(true);
    player->Shutdown(settings.WinampCloseOnExit);
  });
  return ui;
}

}  // namespace tb

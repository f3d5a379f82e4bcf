#pragma once
// The Playlists tab, the basket and the player toolbar and menu in the main window: builds
// them and binds the playlist, file and player commands of the registry.

#include <QDBusConnection>

namespace tb {

class IMainHost;
class TPlaylistTab;
class TPlBasketForm;
class TPlayerBar;
class TPlayerControl;
class TMprisClient;

struct TPlaylistUi {
  TPlaylistTab* Tab = nullptr;
  TPlBasketForm* Basket = nullptr;
  TPlayerBar* PlayerBar = nullptr;
  TPlayerControl* Player = nullptr;
  TMprisClient* Mpris = nullptr;
};

// `bus`: the session bus the player is looked for on (tests pass a private one).
TPlaylistUi InstallPlaylistCommands(IMainHost& host);
TPlaylistUi InstallPlaylistCommands(IMainHost& host, const QDBusConnection& bus);

}  // namespace tb

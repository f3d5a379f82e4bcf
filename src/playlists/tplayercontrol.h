#pragma once
// The remote control of the user's player over MPRIS: what the player toolbar and menu show
// (seek bar, time label, volume, the caption's track text, whether a player is there) and
// what their commands send. It follows the player's signals while the toolbar or the menu
// is shown and listens to nothing while both are hidden; the position is asked for only
// while a track plays and the toolbar is shown.

#include <QObject>
#include <QString>
#include <QTimer>

#include "playlists/tplayerlaunch.h"

namespace tb {

class TMprisClient;

// Whether a player can be reached now: an MPRIS player on the session bus, or a default
// application for MP3 files (what "a player was found at the previous run" remembers).
bool PlayerInstalledNow();

// Minutes ":" two-digit seconds: 225 -> "3:45", 3725 -> "62:05".
QString PlayerTimeText(qint64 seconds);
// The volume slider (0-63) and MPRIS Volume (0.0-1.0).
double SliderToVolume(int step);
int VolumeToSlider(double volume);

class TPlayerControl : public QObject {
  Q_OBJECT
 public:
  static constexpr int kVolumeSteps = 63;
  static constexpr int kPollMs = 250;

  explicit TPlayerControl(TMprisClient& client, QObject* parent = nullptr);

  TMprisClient& Client() const { return m_client; }
  // The program of PlayerFilename, the player to prefer and to start.
  void SetPlayerSettings(const TPlayerSettings& settings);
  // The toolbar and menu visibility: listening and polling follow.
  void SetShown(bool toolbar, bool menu);
  bool Listening() const;
  bool Polling() const { return m_poll.isActive(); }

  bool Found() const;
  bool Playing() const;
  bool Paused() const;
  // "  [artist - title]" while playing or paused, else empty.
  QString CaptionSuffix() const;
  int SeekMaximum() const;   // seconds
  int SeekPosition() const;  // seconds
  QString TimeText() const;
  int VolumeStep() const { return m_volumeStep; }
  bool ShowWindowTicked() const { return m_showTicked; }

  // Transport. "Play" restarts a playing track, resumes a paused one, else plays.
  void Previous();
  void Play();
  void Pause();
  void Stop();
  void Next();
  // Seek bar and volume slider moved by the user.
  void SeekTo(int seconds);
  void SetVolumeStep(int step);
  void StepVolume(int delta) { SetVolumeStep(m_volumeStep + delta); }
  void StepSeek(int deltaSeconds) { SeekTo(SeekPosition() + deltaSeconds); }
  // "Show player window": raises the player, or starts it when none is on the bus.
  // Returns false when there was nothing to start.
  bool ShowWindow(bool ticked);
  // At exit: Quit when a player is known and closeOnExit.
  void Shutdown(bool closeOnExit);

 Q_SIGNALS:
  void Changed();  // display values changed
  void FoundChanged(bool found);

 private:
  void Update();
  TMprisClient& m_client;
  TPlayerSettings m_settings;
  QTimer m_poll;
  bool m_toolbar = false;
  bool m_menu = false;
  bool m_found = false;
  bool m_showTicked = false;
  int m_volumeStep = 10;
};

}  // namespace tb

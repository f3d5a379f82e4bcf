/*
 * Turns the state a TMprisClient reports into values for the toolbar and menu, and user commands
 * into calls on that client. Most client signals run Update, which notices a player coming or
 * going, starts or stops the position poll and emits Changed; views then read the getters, which
 * mostly ask the client afresh. The volume step is kept here instead, so that repeated steps build
 * on each other. SetShown decides whether the client is active at all.
 */
#include "playlists/tplayercontrol.h"

#include <algorithm>
#include <cmath>

#include <QDBusConnection>
#include <QFileInfo>

#include "platform/qt/mpris.h"

namespace tb {

bool PlayerInstalledNow() {
  TMprisClient client(QDBusConnection::sessionBus());
  // The default application is looked up only when no player is on the bus. "a.mp3" need not
  // exist, because the lookup goes by the extension.
  return !client.PlayerNames().isEmpty() || DefaultAppForFile(QStringLiteral("a.mp3")).has_value();
}

QString PlayerTimeText(qint64 seconds) {
  seconds = std::max<qint64>(0, seconds);
  return QStringLiteral("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

double SliderToVolume(int step) {
  return std::clamp(step, 0, TPlayerControl::kVolumeSteps) /
         static_cast<double>(TPlayerControl::kVolumeSteps);
}

int VolumeToSlider(double volume) {
  // Rounding brings a step back unchanged where a plain cast could lose one: 10 / 63 is about
  // 0.1587, and a product of 9.999 still gives 10.
  return static_cast<int>(std::lround(std::clamp(volume, 0.0, 1.0) * TPlayerControl::kVolumeSteps));
}

TPlayerControl::TPlayerControl(TMprisClient& client, QObject* parent)
    : QObject(parent), m_client(client) {
  m_poll.setInterval(kPollMs);
  connect(&m_poll, &QTimer::timeout, &m_client, &TMprisClient::RequestPosition);
  connect(&m_client, &TMprisClient::PlayerChanged, this, &TPlayerControl::Update);
  connect(&m_client, &TMprisClient::StatusChanged, this, &TPlayerControl::Update);
  connect(&m_client, &TMprisClient::MetadataChanged, this, &TPlayerControl::Update);
  // A new position alters display values only, so it goes straight to Changed and skips the player
  // and poll checks in Update.
  connect(&m_client, &TMprisClient::PositionChanged, this, &TPlayerControl::Changed);
  connect(&m_client, &TMprisClient::VolumeChanged, this, [this] {
    m_volumeStep = VolumeToSlider(m_client.Volume());
    Q_EMIT Changed();
  });
}

void TPlayerControl::SetPlayerSettings(const TPlayerSettings& settings) {
  m_settings = settings;
  m_client.SetPreferred(settings.PlayerFilename.isEmpty()
                            ? QString()
                            : QFileInfo(settings.PlayerFilename).fileName());
  m_client.Rescan();
}

void TPlayerControl::SetShown(bool toolbar, bool menu) {
  m_toolbar = toolbar;
  m_menu = menu;
  m_client.SetActive(toolbar || menu);
  Update();
}

bool TPlayerControl::Listening() const {
  return m_client.Active();
}

bool TPlayerControl::Found() const {
  return m_client.HasPlayer();
}

bool TPlayerControl::Playing() const {
  return m_client.PlaybackStatus() == QLatin1String("Playing");
}

bool TPlayerControl::Paused() const {
  return m_client.PlaybackStatus() == QLatin1String("Paused");
}

QString TPlayerControl::CaptionSuffix() const {
  if (!Playing() && !Paused()) {
    return {};
  }
  QString text = m_client.Artist();
  if (!m_client.Title().isEmpty()) {
    // The separator needs both parts: artist A and title B give "  [A - B]", a title alone gives "
    // [B]", and neither gives an empty string without brackets.
    text += (text.isEmpty() ? QString() : QStringLiteral(" - ")) + m_client.Title();
  }
  return text.isEmpty() ? QString() : QStringLiteral("  [") + text + QLatin1Char(']');
}

int TPlayerControl::SeekMaximum() const {
  return Found() ? static_cast<int>(m_client.LengthUs() / 1000000) : 0;
}

int TPlayerControl::SeekPosition() const {
  return Found() ? static_cast<int>(m_client.PositionUs() / 1000000) : 0;
}

QString TPlayerControl::TimeText() const {
  return PlayerTimeText(SeekPosition());
}

void TPlayerControl::Update() {
  const bool found = Found();
  // m_found holds what listeners were last told, so FoundChanged fires only on a real change. The
  // volume step is read before the signal, so its slots already see the new player's value.
  if (found != m_found) {
    m_found = found;
    if (found) {
      m_volumeStep = VolumeToSlider(m_client.Volume());
    }
    Q_EMIT FoundChanged(found);
  }
  const bool poll = m_toolbar && found && Playing();
  // Starting a running QTimer would restart its interval, and frequent signals could keep pushing
  // the timeout back. The extra request spares the display the first 250 ms of waiting.
  if (poll && !m_poll.isActive()) {
    m_poll.start();
    m_client.RequestPosition();
  } else if (!poll && m_poll.isActive()) {
    m_poll.stop();
  }
  Q_EMIT Changed();
}

void TPlayerControl::Previous() {
  m_client.Previous();
}

void TPlayerControl::Play() {
  if (Playing()) {
    // MPRIS Play has no effect on a track that is already playing, so Stop goes first to make it
    // begin again.
    m_client.Stop();
    m_client.Play();
  } else {
    m_client.Play();  // resumes a paused track
  }
}

void TPlayerControl::Pause() {
  // Pauses, or resumes a paused track.
  if (Playing()) {
    m_client.Pause();
  } else if (Paused()) {
    m_client.Play();
  }
}

void TPlayerControl::Stop() {
  m_client.Stop();
}

void TPlayerControl::Next() {
  m_client.Next();
}

void TPlayerControl::SeekTo(int seconds) {
  if (!Found()) {
    return;
  }
  // std::clamp needs an upper bound not below the lower one, which the inner max ensures even for
  // a negative length. With a 225 second track, 300 becomes 225; with an unknown length of 0,
  // every target becomes 0.
  seconds = std::clamp(seconds, 0, std::max(0, SeekMaximum()));
  m_client.SetPosition(static_cast<qint64>(seconds) * 1000000);
  Q_EMIT Changed();
}

void TPlayerControl::SetVolumeStep(int step) {
  step = std::clamp(step, 0, kVolumeSteps);
  if (!Found()) {
    return;
  }
  // Stored at once instead of waiting for VolumeChanged, so a second StepVolume right after this
  // one builds on the new step.
  m_volumeStep = step;
  m_client.SetVolume(SliderToVolume(step));
  Q_EMIT Changed();
}

bool TPlayerControl::ShowWindow(bool ticked) {
  m_showTicked = ticked;
  if (Found()) {
    if (ticked) {
      m_client.Raise();
    }
    return true;
  }
  // No player on the bus: start the user's player, or the default one for MP3 files.
  if (PlayerProgramExists(m_settings.PlayerFilename)) {
    return PlayerLauncher().StartDetached(m_settings.PlayerFilename, {});
  }
  if (auto app = DefaultAppForFile(QStringLiteral("a.mp3"))) {
    QStringList args;
    for (const QString& a : app->Exec) {
      // No file is being opened here, so field codes standing for one are left out: "mpv --x %U"
      // starts as "mpv --x".
      if (!a.startsWith(QLatin1Char('%'))) {
        args << a;
      }
    }
    if (!args.isEmpty()) {
      return PlayerLauncher().StartDetached(args.front(), args.mid(1));
    }
  }
  return false;
}

void TPlayerControl::Shutdown(bool closeOnExit) {
  if (closeOnExit && Found()) {
    m_client.Quit();
  }
  m_poll.stop();
}

}  // namespace tb

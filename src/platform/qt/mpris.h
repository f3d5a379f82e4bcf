#pragma once
// A client of one MPRIS 2 media player on a D-Bus session bus: finds the player, follows its
// PropertiesChanged and Seeked signals and the bus's NameOwnerChanged, and sends the
// transport commands. Calls to the player are asynchronous, so a hung player never blocks
// the caller; only the list of bus names is asked synchronously (the bus daemon answers it).

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace tb {

class TMprisClient : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kPrefix = "org.mpris.MediaPlayer2.";

  explicit TMprisClient(const QDBusConnection& bus, QObject* parent = nullptr);
  ~TMprisClient() override;

  // The player's short bus name that wins when several are on the bus ("mpv" matches
  // "org.mpris.MediaPlayer2.mpv" and "org.mpris.MediaPlayer2.mpv.instance42").
  void SetPreferred(const QString& shortName);
  // On: follows the bus and the chosen player. Off: listens to nothing, forgets the player.
  void SetActive(bool on);
  bool Active() const { return m_active; }
  // Looks at the names on the bus now and chooses a player (the preferred one, else the
  // first in name order).
  void Rescan();
  // The names of all MPRIS players on the bus now.
  QStringList PlayerNames() const;

  bool HasPlayer() const { return !m_service.isEmpty(); }
  const QString& Service() const { return m_service; }
  // As last reported: "Playing", "Paused", "Stopped" (empty: unknown).
  const QString& PlaybackStatus() const { return m_status; }
  const QString& Artist() const { return m_artist; }
  const QString& Title() const { return m_title; }
  const QString& TrackId() const { return m_trackId; }
  qint64 LengthUs() const { return m_lengthUs; }
  qint64 PositionUs() const { return m_positionUs; }
  double Volume() const { return m_volume; }

  void Play();
  void Pause();
  void PlayPause();
  void Stop();
  void Next();
  void Previous();
  void Raise();
  void Quit();
  // Absolute position in the current track.
  void SetPosition(qint64 us);
  void SetVolume(double volume);
  // Asks for Position; PositionChanged follows.
  void RequestPosition();

 Q_SIGNALS:
  void PlayerChanged();  // another player (or none) was chosen
  void StatusChanged();
  void MetadataChanged();
  void VolumeChanged();
  void PositionChanged();

 private Q_SLOTS:
  void OnNameOwnerChanged(const QString& name, const QString& oldOwner, const QString& newOwner);
  void OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);
  void OnSeeked(qlonglong position);

 private:
  void Choose(const QString& service);
  void Disconnect();
  void CallPlayer(const QString& member, const QVariantList& args = {});
  void CallRoot(const QString& member);
  void FetchAll();
  void Apply(const QVariantMap& props, bool all);

  QDBusConnection m_bus;
  QString m_preferred;
  bool m_active = false;
  bool m_watchingBus = false;
  QString m_service;
  QString m_status;
  QString m_artist;
  QString m_title;
  QString m_trackId;
  qint64 m_lengthUs = 0;
  qint64 m_positionUs = 0;
  double m_volume = 0;
};

}  // namespace tb

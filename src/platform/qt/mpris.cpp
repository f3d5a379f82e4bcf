/*
 * Follows one media player over D-Bus and keeps a local copy of its state. Rescan picks a service
 * name; Choose then drops the old subscriptions, clears the copy, subscribes to the new player and
 * starts FetchAll. The GetAll reply and PropertiesChanged both end in Apply, which stores the
 * values it finds and emits the matching signals. Commands send nothing while m_service is empty.
 * Replies arrive later through the event loop, so their handlers compare the service they asked
 * with m_service before storing anything.
 */
#include "platform/qt/mpris.h"

#include <algorithm>

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace tb {
namespace {

const QString kPath = QStringLiteral("/org/mpris/MediaPlayer2");
const QString kRootIface = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayerIface = QStringLiteral("org.mpris.MediaPlayer2.Player");
const QString kPropsIface = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kDBus = QStringLiteral("org.freedesktop.DBus");

// Peels off one QDBusVariant layer, the wrapper D-Bus uses for a value of type "v". A plain value
// passes through unchanged, so callers need not know which form they got.
QVariant Unwrap(const QVariant& v) {
  if (v.canConvert<QDBusVariant>() && v.userType() == qMetaTypeId<QDBusVariant>()) {
    return v.value<QDBusVariant>().variant();
  }
  return v;
}

// A nested map can arrive still marshalled, as a QDBusArgument; toMap() would give an empty map
// for that, so qdbus_cast decodes it.
QVariantMap AsMap(const QVariant& v) {
  const QVariant u = Unwrap(v);
  if (u.userType() == qMetaTypeId<QDBusArgument>()) {
    return qdbus_cast<QVariantMap>(u.value<QDBusArgument>());
  }
  return u.toMap();
}

// Takes a marshalled list, a plain list or a lone string, so a player that sends "A" instead of
// ["A"] still yields one entry.
QStringList AsStrings(const QVariant& v) {
  const QVariant u = Unwrap(v);
  if (u.userType() == qMetaTypeId<QDBusArgument>()) {
    return qdbus_cast<QStringList>(u.value<QDBusArgument>());
  }
  if (u.userType() == QMetaType::QString) {
    return {u.toString()};
  }
  return u.toStringList();
}

// Accepts an id sent either as an object path or as a plain string.
QString AsPathText(const QVariant& v) {
  const QVariant u = Unwrap(v);
  if (u.userType() == qMetaTypeId<QDBusObjectPath>()) {
    return u.value<QDBusObjectPath>().path();
  }
  return u.toString();
}

}  // namespace

TMprisClient::TMprisClient(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), m_bus(bus) {}

TMprisClient::~TMprisClient() {
  blockSignals(true);  // nobody is told while this goes
  SetActive(false);
}

// Only stores the name; the choice itself changes at the next Rescan.
void TMprisClient::SetPreferred(const QString& shortName) {
  m_preferred = shortName;
}

void TMprisClient::SetActive(bool on) {
  if (on == m_active) {
    return;
  }
  // Set before Rescan runs, because Rescan returns at once while this is false.
  m_active = on;
  if (on) {
    // Subscribed before the scan, so a player that appears between the two steps is not missed.
    m_watchingBus = m_bus.connect(kDBus, QStringLiteral("/org/freedesktop/DBus"), kDBus,
                                  QStringLiteral("NameOwnerChanged"), this,
                                  SLOT(OnNameOwnerChanged(QString, QString, QString)));
    Rescan();
    return;
  }
  if (m_watchingBus) {
    m_bus.disconnect(kDBus, QStringLiteral("/org/freedesktop/DBus"), kDBus,
                     QStringLiteral("NameOwnerChanged"), this,
                     SLOT(OnNameOwnerChanged(QString, QString, QString)));
    m_watchingBus = false;
  }
  Choose({});
}

QStringList TMprisClient::PlayerNames() const {
  QStringList out;
  if (!m_bus.isConnected() || m_bus.interface() == nullptr) {
    return out;
  }
  const QDBusReply<QStringList> names = m_bus.interface()->registeredServiceNames();
  if (!names.isValid()) {
    return out;
  }
  for (const QString& n : names.value()) {
    if (n.startsWith(QLatin1String(kPrefix))) {
      out << n;
    }
  }
  // Sorting makes the fallback pick in Rescan independent of the order in which the bus lists its
  // names.
  out.sort();
  return out;
}

void TMprisClient::Rescan() {
  if (!m_active) {
    return;
  }
  const QStringList names = PlayerNames();
  QString pick;
  if (!m_preferred.isEmpty()) {
    const QString want = QLatin1String(kPrefix) + m_preferred;
    for (const QString& n : names) {
      // The dot keeps the match to a whole name part: with "vlc" preferred, "vlc.instance7"
      // matches and "vlcx" does not.
      if (n == want || n.startsWith(want + QLatin1Char('.'))) {
        pick = n;
        break;
      }
    }
  }
  if (pick.isEmpty() && !names.isEmpty()) {
    pick = names.front();
  }
  // Choosing the same service again would clear its state and fetch it anew, so an unchanged pick
  // is left alone.
  if (pick != m_service) {
    Choose(pick);
  }
}

void TMprisClient::OnNameOwnerChanged(const QString& name, const QString& /*oldOwner*/,
                                      const QString& newOwner) {
  if (!name.startsWith(QLatin1String(kPrefix))) {
    return;
  }
  // An empty new owner means the name has left the bus. Clearing first makes Rescan treat even the
  // same name, if it is already back, as a new player.
  if (name == m_service && newOwner.isEmpty()) {
    Choose({});  // gone; another one may be there
  }
  Rescan();
}

// Must run while m_service still holds the old name, because the subscriptions are matched by
// service.
void TMprisClient::Disconnect() {
  if (m_service.isEmpty()) {
    return;
  }
  m_bus.disconnect(m_service, kPath, kPropsIface, QStringLiteral("PropertiesChanged"), this,
                   SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
  m_bus.disconnect(m_service, kPath, kPlayerIface, QStringLiteral("Seeked"), this,
                   SLOT(OnSeeked(qlonglong)));
}

void TMprisClient::Choose(const QString& service) {
  Disconnect();
  const bool changed = service != m_service;
  m_service = service;
  m_status.clear();
  m_artist.clear();
  m_title.clear();
  m_trackId.clear();
  m_lengthUs = 0;
  m_positionUs = 0;
  if (!m_service.isEmpty()) {
    m_bus.connect(m_service, kPath, kPropsIface, QStringLiteral("PropertiesChanged"), this,
                  SLOT(OnPropertiesChanged(QString, QVariantMap, QStringList)));
    m_bus.connect(m_service, kPath, kPlayerIface, QStringLiteral("Seeked"), this,
                  SLOT(OnSeeked(qlonglong)));
    FetchAll();
  }
  // Emitted only after the fields are reset, so listeners see the new service with empty track
  // data; the real values follow when the FetchAll reply arrives.
  if (changed) {
    Q_EMIT PlayerChanged();
    Q_EMIT StatusChanged();
    Q_EMIT MetadataChanged();
    Q_EMIT PositionChanged();
  }
}

void TMprisClient::FetchAll() {
  QDBusMessage m =
      QDBusMessage::createMethodCall(m_service, kPath, kPropsIface, QStringLiteral("GetAll"));
  m << kPlayerIface;
  auto* w = new QDBusPendingCallWatcher(m_bus.asyncCall(m), this);
  // The name is copied for the handler: if another player is chosen before the reply comes, the
  // two names differ and the late reply is dropped.
  const QString service = m_service;
  connect(w, &QDBusPendingCallWatcher::finished, this, [this, w, service] {
    w->deleteLater();
    QDBusPendingReply<QVariantMap> reply = *w;
    if (service == m_service && reply.isValid()) {
      Apply(reply.value(), true);
    }
  });
}

void TMprisClient::OnPropertiesChanged(const QString& interface, const QVariantMap& changed,
                                       const QStringList& invalidated) {
  if (interface != kPlayerIface) {
    return;
  }
  Apply(changed, false);
  // Invalidated properties come by name only, without a value, so the new values have to be asked
  // for.
  if (invalidated.contains(QStringLiteral("Metadata")) ||
      invalidated.contains(QStringLiteral("PlaybackStatus"))) {
    FetchAll();
  }
}

void TMprisClient::OnSeeked(qlonglong position) {
  m_positionUs = position;
  Q_EMIT PositionChanged();
}

// Touches only the properties present in the map, since a change signal carries just a part of
// them. `all` marks a full GetAll reply, after which PositionChanged is emitted even if the player
// gave no Position.
void TMprisClient::Apply(const QVariantMap& props, bool all) {
  if (auto it = props.find(QStringLiteral("PlaybackStatus")); it != props.end()) {
    const QString s = Unwrap(*it).toString();
    if (s != m_status) {
      m_status = s;
      Q_EMIT StatusChanged();
    }
  }
  if (auto it = props.find(QStringLiteral("Metadata")); it != props.end()) {
    // The map replaces the previous track as a whole: a missing key gives an empty text or a
    // length of 0, never a leftover from the last track.
    const QVariantMap md = AsMap(*it);
    m_artist = AsStrings(md.value(QStringLiteral("xesam:artist"))).join(QStringLiteral(", "));
    m_title = Unwrap(md.value(QStringLiteral("xesam:title"))).toString();
    m_trackId = AsPathText(md.value(QStringLiteral("mpris:trackid")));
    m_lengthUs = Unwrap(md.value(QStringLiteral("mpris:length"))).toLongLong();
    Q_EMIT MetadataChanged();
  }
  if (auto it = props.find(QStringLiteral("Volume")); it != props.end()) {
    m_volume = Unwrap(*it).toDouble();
    Q_EMIT VolumeChanged();
  }
  if (auto it = props.find(QStringLiteral("Position")); it != props.end()) {
    m_positionUs = Unwrap(*it).toLongLong();
    Q_EMIT PositionChanged();
  } else if (all) {
    Q_EMIT PositionChanged();
  }
}

// The reply is not watched, so a refused command goes unreported; state changes show up through
// the player's own signals.
void TMprisClient::CallPlayer(const QString& member, const QVariantList& args) {
  if (m_service.isEmpty()) {
    return;
  }
  QDBusMessage m = QDBusMessage::createMethodCall(m_service, kPath, kPlayerIface, member);
  m.setArguments(args);
  m_bus.asyncCall(m);  // a player that went away meanwhile: no effect
}

void TMprisClient::CallRoot(const QString& member) {
  if (m_service.isEmpty()) {
    return;
  }
  m_bus.asyncCall(QDBusMessage::createMethodCall(m_service, kPath, kRootIface, member));
}

void TMprisClient::Play() {
  CallPlayer(QStringLiteral("Play"));
}
void TMprisClient::Pause() {
  CallPlayer(QStringLiteral("Pause"));
}
void TMprisClient::PlayPause() {
  CallPlayer(QStringLiteral("PlayPause"));
}
void TMprisClient::Stop() {
  CallPlayer(QStringLiteral("Stop"));
}
void TMprisClient::Next() {
  CallPlayer(QStringLiteral("Next"));
}
void TMprisClient::Previous() {
  CallPlayer(QStringLiteral("Previous"));
}
void TMprisClient::Raise() {
  CallRoot(QStringLiteral("Raise"));
}
void TMprisClient::Quit() {
  // At exit: waits (briefly) so the call is out before the program ends.
  if (!m_service.isEmpty()) {
    m_bus.call(QDBusMessage::createMethodCall(m_service, kPath, kRootIface, QStringLiteral("Quit")),
               QDBus::Block, 2000);
  }
}

// Negative targets become 0. Without a track id, which the SetPosition call requires, the move is
// sent as a relative Seek: from 60000000 to 90000000 sends 30000000, and going back sends a
// negative offset.
void TMprisClient::SetPosition(qint64 us) {
  us = std::max<qint64>(0, us);
  if (!m_trackId.isEmpty()) {
    CallPlayer(QStringLiteral("SetPosition"),
               {QVariant::fromValue(QDBusObjectPath(m_trackId)), QVariant::fromValue(us)});
  } else {
    CallPlayer(QStringLiteral("Seek"), {QVariant::fromValue(us - m_positionUs)});
  }
  // Stored after the Seek offset is computed, as that needs the old position. No signal is emitted
  // here.
  m_positionUs = us;
}

void TMprisClient::SetVolume(double volume) {
  if (m_service.isEmpty()) {
    return;
  }
  QDBusMessage m =
      QDBusMessage::createMethodCall(m_service, kPath, kPropsIface, QStringLiteral("Set"));
  // Set takes its value as a variant, hence the QDBusVariant wrapper. m_volume stays as it is
  // until the player reports the change.
  m << kPlayerIface << QStringLiteral("Volume")
    << QVariant::fromValue(QDBusVariant(std::clamp(volume, 0.0, 1.0)));
  m_bus.asyncCall(m);
}

// MPRIS players do not announce ordinary playback progress through PropertiesChanged, so a caller
// that shows a running position has to ask repeatedly. A failed call emits nothing.
void TMprisClient::RequestPosition() {
  if (m_service.isEmpty()) {
    return;
  }
  QDBusMessage m =
      QDBusMessage::createMethodCall(m_service, kPath, kPropsIface, QStringLiteral("Get"));
  m << kPlayerIface << QStringLiteral("Position");
  auto* w = new QDBusPendingCallWatcher(m_bus.asyncCall(m), this);
  const QString service = m_service;
  connect(w, &QDBusPendingCallWatcher::finished, this, [this, w, service] {
    w->deleteLater();
    QDBusPendingReply<QDBusVariant> reply = *w;
    if (service == m_service && reply.isValid()) {
      m_positionUs = reply.value().variant().toLongLong();
      Q_EMIT PositionChanged();
    }
  });
}

}  // namespace tb

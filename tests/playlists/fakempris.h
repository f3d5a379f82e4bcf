/*
 * Lets a test act as a media player on D-Bus from a second thread. TFakeService opens a connection
 * on its thread, registers a TFakePlayer there, claims the names and runs an event loop until
 * Stop. The test reaches the same player through the pointer from Start, so both threads share its
 * state under one mutex. A call changes the state under the lock; the reply and the change signal
 * go out after the lock is released. The pointer must not be used after Stop, because the player
 * lives on the thread's stack.
 */
#pragma once
// A small MPRIS player on a bus for tests: a status, two tracks ("ABBA - Waterloo", then
// "ABBA - SOS", 185 s each), a volume and a position; it records the calls it gets and
// tells of its changes with PropertiesChanged.

#include <atomic>
#include <mutex>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include "privatebus.h"

namespace tb::test {

inline const QString kMprisPath = QStringLiteral("/org/mpris/MediaPlayer2");
inline const QString kMprisPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");
inline const QString kMprisProps = QStringLiteral("org.freedesktop.DBus.Properties");

// A player that keeps a status, two tracks, a volume and a position, and tells of changes.
class TFakePlayer final : public QDBusVirtualObject {
 public:
  // Takes the connection's name, as the player is built before the connection is opened; Notify
  // looks it up when it sends.
  explicit TFakePlayer(QString connection) : m_connection(std::move(connection)) {}

  // Empties the list as it returns it, so a test that polls must add up the results of its takes.
  QStringList TakeCalls() {
    std::lock_guard lock(m_mutex);
    QStringList c = m_calls;
    m_calls.clear();
    return c;
  }
  // Changes made by "the user" at the player.
  void SetStatus(const QString& status) {
    {
      std::lock_guard lock(m_mutex);
      m_status = status;
    }
    // Sent even if the status is the same as before, unlike a status set by a call in
    // handleMessage.
    Notify({{QStringLiteral("PlaybackStatus"), status}});
  }
  void SetVolume(double v) {
    {
      std::lock_guard lock(m_mutex);
      m_volume = v;
    }
    Notify({{QStringLiteral("Volume"), v}});
  }

  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    const QString member = m.member();
    QVariantMap changed;
    QDBusMessage reply = m.createReply();
    {
      std::lock_guard lock(m_mutex);
      // Reads of properties are not recorded, so a client's polling does not disturb the calls a
      // test expects.
      if (m.interface() == kMprisProps) {
        // Get and Set carry the interface first and the property second. GetAll has no second
        // argument, and value(1) then gives an empty name.
        const QString prop = m.arguments().value(1).toString();
        if (member == QLatin1String("GetAll")) {
          reply = m.createReply(QVariant(PropsLocked()));
        } else if (member == QLatin1String("Get")) {
          reply = m.createReply(QVariant::fromValue(QDBusVariant(PropsLocked().value(prop))));
        } else if (member == QLatin1String("Set") && prop == QLatin1String("Volume")) {
          m_volume = m.arguments().value(2).value<QDBusVariant>().variant().toDouble();
          m_calls << QStringLiteral("Volume %1").arg(m_volume, 0, 'f', 2);
          changed[prop] = m_volume;
        }
      } else {
        QString call = member;
        for (const QVariant& a : m.arguments()) {
          // QVariant cannot turn an object path into text by itself, so the path is unpacked. A
          // seek is recorded as "SetPosition /track/1 30000000".
          call += QLatin1Char(' ') + (a.userType() == qMetaTypeId<QDBusObjectPath>()
                                          ? a.value<QDBusObjectPath>().path()
                                          : a.toString());
        }
        m_calls << call;
        const QString before = m_status;
        if (member == QLatin1String("Play")) {
          m_status = QStringLiteral("Playing");
        } else if (member == QLatin1String("Pause")) {
          m_status = QStringLiteral("Paused");
        } else if (member == QLatin1String("Stop")) {
          m_status = QStringLiteral("Stopped");
          // Not added to the changes: MPRIS does not announce Position through PropertiesChanged,
          // so a client has to ask for it.
          m_position = 0;
        } else if (member == QLatin1String("Next")) {
          m_track = 2;
          changed[QStringLiteral("Metadata")] = MetadataLocked();
        } else if (member == QLatin1String("SetPosition")) {
          m_position = m.arguments().value(1).toLongLong();
        }
        // Play while playing announces nothing. Members without a branch above, such as Previous
        // and Quit, are recorded and answered but change no state.
        if (m_status != before) {
          changed[QStringLiteral("PlaybackStatus")] = m_status;
        }
      }
    }
    c.send(reply);
    if (!changed.isEmpty()) {
      Notify(changed);
    }
    return true;
  }

 private:
  // The caller must hold m_mutex; it is not recursive, so it cannot be taken again here.
  QVariantMap MetadataLocked() const {
    QVariantMap md;
    md[QStringLiteral("mpris:trackid")] =
        QVariant::fromValue(QDBusObjectPath(QStringLiteral("/track/%1").arg(m_track)));
    md[QStringLiteral("xesam:artist")] = QStringList{QStringLiteral("ABBA")};
    md[QStringLiteral("xesam:title")] =
        m_track == 1 ? QStringLiteral("Waterloo") : QStringLiteral("SOS");
    // MPRIS counts time in microseconds, so 185 s is 185000000.
    md[QStringLiteral("mpris:length")] = qlonglong(185) * 1000000;
    return md;
  }
  QVariantMap PropsLocked() const {
    return {{QStringLiteral("PlaybackStatus"), m_status},
            {QStringLiteral("Metadata"), MetadataLocked()},
            {QStringLiteral("Volume"), m_volume},
            {QStringLiteral("Position"), m_position}};
  }
  void Notify(const QVariantMap& changed) {
    QDBusMessage s =
        QDBusMessage::createSignal(kMprisPath, kMprisProps, QStringLiteral("PropertiesChanged"));
    // The last argument lists properties that changed without a value being sent; there are none.
    s << kMprisPlayer << changed << QStringList();
    QDBusConnection(m_connection).send(s);
  }

  QString m_connection;
  std::mutex m_mutex;
  QStringList m_calls;
  QString m_status = QStringLiteral("Stopped");
  int m_track = 1;
  double m_volume = 0.5;
  qlonglong m_position = 42 * 1000000LL;
};

// The fake on a connection of its own, owning the given bus names, served by its thread.
class TFakeService final : public QThread {
 public:
  TFakeService(QString address, QStringList names)
      : m_address(std::move(address)), m_names(std::move(names)) {
    // Qt keeps connections by name for the whole process, so each service needs a name of its own.
    static std::atomic<int> counter{0};
    m_connection = QStringLiteral("fake%1").arg(++counter);
  }
  ~TFakeService() override { Stop(); }
  TFakePlayer* Start() {
    start();
    test::WaitFor([this] { return Fake.load() != nullptr; });
    return Fake;
  }
  void Stop() {
    // Makes a second Stop harmless, as when the destructor follows an explicit one.
    if (isRunning()) {
      quit();
      wait();
    }
  }
  void run() override {
    {
      TFakePlayer fake(m_connection);
      QDBusConnection bus = QDBusConnection::connectToBus(m_address, m_connection);
      bus.registerVirtualObject(kMprisPath, &fake, QDBusConnection::SubPath);
      for (const QString& n : m_names) {
        bus.registerService(n);
      }
      // Set only after the names are claimed, because Start takes a non-null pointer to mean
      // ready.
      Fake = &fake;
      exec();
      for (const QString& n : m_names) {
        bus.unregisterService(n);
      }
      bus.unregisterObject(kMprisPath, QDBusConnection::UnregisterTree);
      Fake = nullptr;
    }
    // Outside the block, so that the local connection object is gone and does not keep the
    // connection open.
    QDBusConnection::disconnectFromBus(m_connection);
  }
  std::atomic<TFakePlayer*> Fake{nullptr};

 private:
  QString m_address;
  QStringList m_names;
  QString m_connection;
};

}  // namespace tb::test

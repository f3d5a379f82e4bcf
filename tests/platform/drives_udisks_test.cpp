// Ejecting through UDisks2, against a fake UDisks2 service on a private bus.
#include <atomic>
#include <cstdio>
#include <mutex>
#include <signal.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QThread>
#include <gtest/gtest.h>

#include "platform/qt/udisks.h"

namespace tb {
namespace {

using TInterfaces = QMap<QString, QVariantMap>;
using TManagedObjects = QMap<QDBusObjectPath, TInterfaces>;

const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString kDvd = QStringLiteral("/org/freedesktop/UDisks2/drives/DVD");
const QString kDisk = QStringLiteral("/org/freedesktop/UDisks2/drives/Disk");

// Notes each call and answers it on the service thread, while the test reads Calls and sets
// EjectBusy from its own; hence the mutex and the atomic.
class TFakeUdisks final : public QDBusVirtualObject {
 public:
  std::mutex Mutex;
  QStringList Calls;  // "Member path"
  std::atomic<bool> EjectBusy{false};

  QString introspect(const QString&) const override { return {}; }
  // Apart from GetManagedObjects, and Eject while EjectBusy is set, a call gets an empty success
  // reply, so Unmount and PowerOff succeed. Returning true tells Qt that the message was handled.
  bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
    {
      std::lock_guard lock(Mutex);
      Calls << m.member() + QLatin1Char(' ') + m.path();
    }
    if (m.member() == QStringLiteral("GetManagedObjects")) {
      TManagedObjects objects;
      auto block = [&](const char* name, const char* dev, const QString& drive, bool fs) {
        TInterfaces i;
        // UDisks2 sends Device as bytes with a closing zero, so the fake adds one too.
        i[QStringLiteral("org.freedesktop.UDisks2.Block")] = {
            {QStringLiteral("Device"), QByteArray(dev) + '\0'},
            {QStringLiteral("Drive"), QVariant::fromValue(QDBusObjectPath(drive))}};
        // The interface needs no properties, as its presence marks a file system: sda, the whole
        // disk, has none and sda1 does.
        if (fs) {
          i[QStringLiteral("org.freedesktop.UDisks2.Filesystem")] = {};
        }
        objects[QDBusObjectPath(kRoot + QStringLiteral("/block_devices/") +
                                QString::fromLatin1(name))] = i;
      };
      block("sr0", "/dev/sr0", kDvd, true);
      block("sda", "/dev/sda", kDisk, false);
      block("sda1", "/dev/sda1", kDisk, true);
      TInterfaces dvd;
      dvd[QStringLiteral("org.freedesktop.UDisks2.Drive")] = {
          {QStringLiteral("Ejectable"), true},
          {QStringLiteral("CanPowerOff"), false},
          {QStringLiteral("ConnectionBus"), QString()}};
      objects[QDBusObjectPath(kDvd)] = dvd;
      TInterfaces disk;
      disk[QStringLiteral("org.freedesktop.UDisks2.Drive")] = {
          {QStringLiteral("Ejectable"), false},
          {QStringLiteral("CanPowerOff"), true},
          {QStringLiteral("ConnectionBus"), QStringLiteral("usb")}};
      objects[QDBusObjectPath(kDisk)] = disk;
      c.send(m.createReply(QVariant::fromValue(objects)));
    } else if (m.member() == QStringLiteral("Eject") && EjectBusy) {
      c.send(m.createErrorReply(QStringLiteral("org.freedesktop.UDisks2.Error.DeviceBusy"),
                                QStringLiteral("busy")));
    } else {
      c.send(m.createReply());
    }
    return true;
  }
};

// Gives the service its own event loop, so it can answer while the test thread waits inside
// UdisksEject.
class TServiceThread final : public QThread {
 public:
  explicit TServiceThread(QString address) : m_address(std::move(address)) {}
  void run() override {
    {
      TFakeUdisks fake;  // lives in this thread, where its calls are delivered
      QDBusConnection bus = QDBusConnection::connectToBus(m_address, QStringLiteral("service"));
      bus.registerService(QStringLiteral("org.freedesktop.UDisks2"));
      // SubPath also routes paths below the root to this object, such as the drive path that Eject
      // is sent to.
      bus.registerVirtualObject(kRoot, &fake, QDBusConnection::SubPath);
      Fake = &fake;
      exec();
      // Unregistered before fake is destroyed at the end of the block. The block ends bus as well,
      // so this handle is gone when the connection is closed by name.
      bus.unregisterObject(kRoot, QDBusConnection::UnregisterTree);
      Fake = nullptr;
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
  }
  // Non-null only while the service is registered; the test polls it to learn that the service is
  // up.
  std::atomic<TFakeUdisks*> Fake{nullptr};

 private:
  QString m_address;
};

// The fixture shares its name with the function under test, so the tests call that one as
// tb::UdisksEject.
class UdisksEject : public ::testing::Test {
 protected:
  void SetUp() override {
    // Static because QCoreApplication keeps using argc and argv for as long as it lives.
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
      m_app = new QCoreApplication(argc, argv);
    }
    // Qt can't put these nested maps into a D-Bus message until they are registered.
    qDBusRegisterMetaType<TInterfaces>();
    qDBusRegisterMetaType<TManagedObjects>();
    // The daemon prints its address on the first line and its process id on the second, then goes
    // on in the background, so pclose doesn't wait for it to end.
    FILE* p =
        ::popen("dbus-daemon --session --fork --print-address=1 --print-pid=1 2>/dev/null", "r");
    char line[512];
    if (p && std::fgets(line, sizeof line, p)) {
      m_address = QString::fromUtf8(line).trimmed();
      if (std::fgets(line, sizeof line, p)) {
        m_pid = std::atoi(line);
      }
    }
    if (p) {
      ::pclose(p);
    }
    if (m_address.isEmpty()) {
      GTEST_SKIP() << "no dbus-daemon";
    }
  }
  void TearDown() override {
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    // m_pid stays 0 if no id was read, and kill with 0 would signal the test's own process group.
    if (m_pid > 0) {
      ::kill(m_pid, SIGTERM);
    }
  }
  QString m_address;
  int m_pid = 0;
  QCoreApplication* m_app = nullptr;
};

TEST_F(UdisksEject, UnmountsTheDrivesFileSystemsThenEjects) {
  QDBusConnection client = QDBusConnection::connectToBus(m_address, QStringLiteral("client"));
  ASSERT_TRUE(client.isConnected());
  // No service yet: the caller falls back to the ioctl.
  EXPECT_FALSE(tb::UdisksEject("/dev/sr0", client).has_value());

  TServiceThread service(m_address);
  service.start();
  while (!service.Fake) {
    QThread::msleep(5);
  }
  QThread::msleep(50);
  TFakeUdisks& fake = *service.Fake;
  // The result has three states: no value without a service, true when the medium was ejected or
  // the drive powered off, false when the service refused or doesn't know the device.
  EXPECT_EQ(tb::UdisksEject("/dev/sr0", client), std::optional<bool>(true));
  {
    std::lock_guard lock(fake.Mutex);
    EXPECT_EQ(fake.Calls.join(QStringLiteral("; ")).toStdString(),
              "GetManagedObjects /org/freedesktop/UDisks2; "
              "Unmount /org/freedesktop/UDisks2/block_devices/sr0; "
              "Eject /org/freedesktop/UDisks2/drives/DVD");
    fake.Calls.clear();
  }
  // A USB disk that cannot be ejected is powered off after its partition is unmounted.
  EXPECT_EQ(tb::UdisksEject("/dev/sda1", client), std::optional<bool>(true));
  {
    std::lock_guard lock(fake.Mutex);
    EXPECT_TRUE(fake.Calls.contains(QStringLiteral("Unmount ") + kRoot +
                                    QStringLiteral("/block_devices/sda1")));
    EXPECT_TRUE(fake.Calls.contains(QStringLiteral("PowerOff ") + kDisk));
    EXPECT_FALSE(fake.Calls.contains(QStringLiteral("Eject ") + kDisk));
  }
  // Only Eject is refused; Unmount still succeeds, so the false comes from the last step.
  fake.EjectBusy = true;
  EXPECT_EQ(tb::UdisksEject("/dev/sr0", client), std::optional<bool>(false));
  EXPECT_EQ(tb::UdisksEject("/dev/sdz9", client), std::optional<bool>(false));  // unknown
  // The thread must have finished before its QThread object is destroyed, so quit ends exec() and
  // wait lets run() clean up.
  service.quit();
  service.wait();
}

}  // namespace
}  // namespace tb

/*
 * Ejects a drive by talking to the UDisks2 service with blocking D-Bus calls. UdisksEject fetches
 * all objects of the service in one call, finds the block device by its path and from it the
 * drive, then unmounts, ejects and possibly powers off, in that order. An empty result means the
 * service could not be used and another way may be tried; false means the device has no known
 * drive or a step failed. InstallUdisksEjector hooks this into the general eject code.
 */
#include "platform/qt/udisks.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QMap>
#include <QVariantMap>

#include "platform/drives.h"

namespace tb {
namespace {

using TInterfaces = QMap<QString, QVariantMap>;
using TManagedObjects = QMap<QDBusObjectPath, TInterfaces>;

const QString kService = QStringLiteral("org.freedesktop.UDisks2");
const QString kRoot = QStringLiteral("/org/freedesktop/UDisks2");
const QString kBlock = QStringLiteral("org.freedesktop.UDisks2.Block");
const QString kFilesystem = QStringLiteral("org.freedesktop.UDisks2.Filesystem");
const QString kDrive = QStringLiteral("org.freedesktop.UDisks2.Drive");

// The static initialiser runs once, on the first call, however often this is called.
void RegisterTypes() {
  static const bool once = [] {
    qDBusRegisterMetaType<TInterfaces>();
    qDBusRegisterMetaType<TManagedObjects>();
    return true;
  }();
  (void)once;
}

// Option passed with each action so that UDisks2 fails instead of opening a password dialog.
QVariantMap NoPrompt() {
  return {{QStringLiteral("auth.no_user_interaction"), true}};
}

// Unwraps variants by recursion until it reaches an object path; anything else gives an empty
// string.
QString ObjectPathOf(const QVariant& v) {
  if (v.canConvert<QDBusObjectPath>()) {
    return v.value<QDBusObjectPath>().path();
  }
  if (v.canConvert<QDBusVariant>()) {
    return ObjectPathOf(v.value<QDBusVariant>().variant());
  }
  return {};
}

QByteArray DeviceOf(const QVariant& v) {
  QByteArray bytes;
  if (v.userType() == qMetaTypeId<QDBusArgument>()) {
    v.value<QDBusArgument>() >> bytes;
  } else {
    bytes = v.toByteArray();
  }
  // UDisks2 sends device paths as byte arrays with a closing NUL, which would make the comparison
  // with "/dev/sdb1" fail.
  while (bytes.endsWith('\0')) {
    bytes.chop(1);
  }
  return bytes;
}

QDBusMessage Call(const QDBusConnection& bus, const QString& path, const QString& iface,
                  const QString& method, const QVariantList& args) {
  QDBusMessage m = QDBusMessage::createMethodCall(kService, path, iface, method);
  m.setArguments(args);
  // Waits up to 60 seconds, as an unmount may first have to write out cached data.
  return bus.call(m, QDBus::Block, 60000);
}

std::optional<bool> Eject(const TDriveFacts& d) {
  return UdisksEject(d.Device);
}

}  // namespace

std::optional<bool> UdisksEject(const std::string& device, const QDBusConnection& bus) {
  if (!bus.isConnected() || !bus.interface() ||
      !bus.interface()->isServiceRegistered(kService).value()) {
    return std::nullopt;
  }
  RegisterTypes();
  const QDBusMessage reply = Call(bus, kRoot, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                  QStringLiteral("GetManagedObjects"), {});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
    return std::nullopt;
  }
  const auto objects = qdbus_cast<TManagedObjects>(reply.arguments().at(0));
  const QByteArray wanted = QByteArray::fromStdString(device);
  QString drive;
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const auto block = it.value().find(kBlock);
    if (block != it.value().end() && DeviceOf(block->value(QStringLiteral("Device"))) == wanted) {
      drive = ObjectPathOf(block->value(QStringLiteral("Drive")));
    }
  }
  // UDisks2 uses the path "/" for "no drive", as with a loop device.
  if (drive.isEmpty() || drive == QStringLiteral("/")) {
    return false;
  }
  // Unmount every file system on that drive; one that is not mounted is fine.
  for (auto it = objects.begin(); it != objects.end(); ++it) {
    const auto block = it.value().find(kBlock);
    // Compares drives, not devices: asked to eject /dev/sdb1, it also unmounts /dev/sdb2, because
    // the whole drive goes away.
    if (block == it.value().end() || !it.value().contains(kFilesystem) ||
        ObjectPathOf(block->value(QStringLiteral("Drive"))) != drive) {
      continue;
    }
    const QDBusMessage r =
        Call(bus, it.key().path(), kFilesystem, QStringLiteral("Unmount"), {NoPrompt()});
    if (r.type() == QDBusMessage::ErrorMessage &&
        r.errorName() != QStringLiteral("org.freedesktop.UDisks2.Error.NotMounted")) {
      // Stops before the eject, so a drive with a busy file system stays attached. File systems
      // unmounted earlier in the loop are not mounted again.
      return false;
    }
  }
  const TInterfaces driveIfaces = objects.value(QDBusObjectPath(drive));
  const QVariantMap props = driveIfaces.value(kDrive);
  const bool powerOff =
      props.value(QStringLiteral("CanPowerOff")).toBool() &&
      props.value(QStringLiteral("ConnectionBus")).toString() == QStringLiteral("usb");
  // A missing Ejectable property counts as true, so the eject is at least attempted.
  if (props.value(QStringLiteral("Ejectable"), true).toBool()) {
    const QDBusMessage r = Call(bus, drive, kDrive, QStringLiteral("Eject"), {NoPrompt()});
    // A failed eject is tolerated when a power-off follows, as that step then decides the result.
    if (r.type() == QDBusMessage::ErrorMessage && !powerOff) {
      return false;
    }
  }
  if (powerOff) {
    const QDBusMessage r = Call(bus, drive, kDrive, QStringLiteral("PowerOff"), {NoPrompt()});
    if (r.type() == QDBusMessage::ErrorMessage) {
      return false;
    }
  }
  return true;
}

std::optional<bool> UdisksEject(const std::string& device) {
  return UdisksEject(device, QDBusConnection::systemBus());
}

void InstallUdisksEjector() {
  SetMediaEjector(&Eject);
}

}  // namespace tb

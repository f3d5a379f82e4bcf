#pragma once
// Ejecting through UDisks2 on the system bus: every mounted file system of the drive is
// unmounted, then the drive is ejected (a USB drive that can be powered off is).

#include <optional>
#include <string>

class QDBusConnection;

namespace tb {

// device: "/dev/sr0", "/dev/sdb1". nullopt when UDisks2 is not on the bus.
std::optional<bool> UdisksEject(const std::string& device, const QDBusConnection& bus);
// The same on the system bus.
std::optional<bool> UdisksEject(const std::string& device);

// Lets EjectMedia try UDisks2 before the ioctl.
void InstallUdisksEjector();

}  // namespace tb

#pragma once
// Drive facts as the catalog needs them: the mounted file system that holds a path, and
// the drives that hold a medium with a given type and serial number. The real
// implementation reads the mount table, sysfs and udev data; tests install a fake.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tb {

// Windows drive type numbers; they are stored in catalogs.
enum : uint32_t {
  kDriveUnknown = 0,
  kDriveNoRoot = 1,
  kDriveRemovable = 2,
  kDriveFixed = 3,
  kDriveRemote = 4,
  kDriveCdRom = 5,
  kDriveRamDisk = 6,
};

struct TDriveFacts {
  std::string Id;          // device name shown to the user ("sr0", "sdb1"), or the mount point
  std::string MountPoint;  // absolute, with a trailing "/"
  uint32_t DriveType = kDriveUnknown;
  uint32_t SerialNumber = 0;  // 0 when the medium reports none
  std::string Label;          // trailing blanks removed
  uint64_t Capacity = 0;
  uint64_t FreeSpace = 0;  // bytes available to the caller
};

class IDriveServices {
 public:
  virtual ~IDriveServices() = default;
  // The present drive whose file system holds `path` (the deepest mount point that is a
  // prefix of it), or nullopt when there is none or the medium is not ready.
  virtual std::optional<TDriveFacts> QueryDrive(const std::string& path) = 0;
  // Every present drive, in a stable order (mount table order).
  virtual std::vector<TDriveFacts> PresentDrives() = 0;
  // Whether `path` is an existing directory (bounded in time for network folders).
  virtual bool DirectoryExists(const std::string& path) = 0;
};

// The process-wide drive services: the real ones unless a test installed others.
IDriveServices& DriveServices();
// Installs `services` (not owned) for the process; nullptr restores the real ones.
void SetDriveServices(IDriveServices* services);

}  // namespace tb

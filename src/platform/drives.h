#pragma once
// Drive facts as the catalog needs them: the mounted file system that holds a path, and
// the drives that hold a medium with a given type and serial number. The real
// implementation reads the mount table, sysfs and udev data; tests install a fake.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  // Added for the drive table; older users may ignore them.
  bool Present = true;  // the drive holds a readable medium (mounted, or a disc in it)
  std::string Device;   // "/dev/sr0", "//server/share", "server:/export", "tmpfs"
  std::string FsType;   // "vfat", "iso9660", "nfs4", "tmpfs" ...
  std::string Uuid;     // the file system's own id, when known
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

  // Every drive, with media or not (an optical drive without a disc is listed with
  // Present false and an empty MountPoint). Defaults to the present ones.
  virtual std::vector<TDriveFacts> AllDrives() { return PresentDrives(); }
  // Whether the drive `drive` (an Id or a mount point) holds a readable medium now.
  virtual bool DriveReady(const std::string& drive);
  // The facts of the drive `drive` (an Id or a mount point), present or not.
  virtual std::optional<TDriveFacts> FindDrive(const std::string& drive);
  // Unmounts and ejects the medium of `drive`; false when that is not possible.
  virtual bool EjectMedia(const std::string& drive) { return false; }
};

// Drive operations over DriveServices(). A "drive" is its Id or its mount point.
bool DriveReady(const std::string& drive);
// The serial number of the medium holding `path` (0 when none or unreadable).
uint32_t VolumeSerial(const std::string& path);
// The drive type of the file system holding `path` (kDriveNoRoot when none).
uint32_t DriveTypeOf(const std::string& path);
bool EjectMedia(const std::string& drive);
// The first present drive, in table order, with that type and serial; its mount point.
std::optional<std::string> FindDriveBySerial(uint32_t serial, uint32_t driveType);
bool FolderExists(const std::string& path);
// Creates the missing folders of path; false when one cannot be made.
bool ForceFolders(const std::string& path);

// Windows catalogs' network roots ("\\server\share\dir\"): the local folders that may
// hold them, from the prefix map first (pairs of UNC prefix and local folder, compared
// ignoring letter case), then cifs/smb3 mounts of //server/share and gvfs shares of the same
// server and share. Each candidate has a trailing "/".
std::vector<std::string> UncCandidates(
    std::string_view uncPath, const std::vector<std::pair<std::string, std::string>>& prefixMap);

// The drive type for a mounted file system, from its type, source and block device
// facts (removable flag, bus).
uint32_t ClassifyDrive(const std::string& fsType, const std::string& source, bool opticalDevice,
                       bool removableDevice);
// The text shown for a drive type ("CD-ROM Disk" ...).
std::string DriveTypeText(uint32_t driveType);

// One line of /proc/self/mountinfo.
struct TMountEntry {
  unsigned Major = 0;
  unsigned Minor = 0;
  std::string Root;        // the path inside the file system that is mounted
  std::string MountPoint;  // unescaped, without trailing "/" (except "/")
  std::string FsType;
  std::string Source;
};
std::vector<TMountEntry> ParseMountInfo(std::string_view text);

// The drive services of this system: /proc/self/mountinfo, sysfs, udev data (libudev when
// built with it, else the udev database files), the devices themselves when readable, and
// statvfs. `root` prefixes every system path, so tests run on fixture copies.
struct TSystemDriveOptions {
  std::string Root;         // "" for the real system
  bool ReadDevices = true;  // open block and optical devices for serials and media state
  bool UseLibudev = true;   // only with the real root
  // Space of a mounted file system; by default statvfs (bounded in time for network file
  // systems). Returns false when it cannot be had.
  bool (*Space)(const std::string& mountPoint, uint64_t* capacity, uint64_t* free) = nullptr;
};
std::unique_ptr<IDriveServices> CreateSystemDriveServices(const TSystemDriveOptions& options);

// A way to eject that the system drive services try before the CDROMEJECT ioctl (the Qt
// layer installs UDisks2 here): true or false when it handled the drive, nullopt when it is
// not available.
using TMediaEjector = std::optional<bool> (*)(const TDriveFacts& drive);
void SetMediaEjector(TMediaEjector ejector);

// The process-wide drive services: the real ones unless a test installed others.
IDriveServices& DriveServices();
// Installs `services` (not owned) for the process; nullptr restores the real ones.
void SetDriveServices(IDriveServices* services);

}  // namespace tb

// Minimal POSIX drive services (statvfs and the mount table); the full drive table with
// types and serial numbers replaces this.
#include "platform/drives.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <fstream>
#include <sstream>

namespace tb {
namespace {

class TPosixDriveServices final : public IDriveServices {
 public:
  std::optional<TDriveFacts> QueryDrive(const std::string& path) override {
    std::optional<TDriveFacts> best;
    for (auto& d : PresentDrives()) {
      if (path.rfind(d.MountPoint, 0) == 0 || path + "/" == d.MountPoint) {
        if (!best || d.MountPoint.size() > best->MountPoint.size()) {
          best = d;
        }
      }
    }
    if (best) {
      struct statvfs s {};
      if (statvfs(best->MountPoint.c_str(), &s) == 0) {
        best->Capacity = uint64_t(s.f_blocks) * s.f_frsize;
        best->FreeSpace = uint64_t(s.f_bavail) * s.f_frsize;
        best->SerialNumber = static_cast<uint32_t>(s.f_fsid);
      }
    }
    return best;
  }
  std::vector<TDriveFacts> PresentDrives() override {
    std::vector<TDriveFacts> out;
    std::ifstream in("/proc/self/mounts");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream ls(line);
      std::string dev, mnt, fs;
      ls >> dev >> mnt >> fs;
      TDriveFacts d;
      d.Id = mnt;
      d.MountPoint = mnt.back() == '/' ? mnt : mnt + "/";
      d.DriveType = (fs == "tmpfs" || fs == "ramfs") ? kDriveRamDisk
                    : (fs == "nfs" || fs == "nfs4" || fs == "cifs") ? kDriveRemote
                                                                    : kDriveFixed;
      out.push_back(d);
    }
    return out;
  }
  bool DirectoryExists(const std::string& path) override {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
};

IDriveServices* g_override = nullptr;

}  // namespace

IDriveServices& DriveServices() {
  static TPosixDriveServices real;
  return g_override ? *g_override : real;
}

void SetDriveServices(IDriveServices* services) { g_override = services; }

}  // namespace tb

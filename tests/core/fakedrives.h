/*
 * Answers drive queries from two plain containers that a test fills. An instance registers itself
 * on construction and unregisters on destruction, so it must outlive the calls under test, and two
 * should not overlap.
 */
#pragma once
// A drive table for tests: drives by mount point, and the folders that exist.

#include <set>
#include <string>
#include <vector>

#include "platform/drives.h"

namespace tb::testing {

class TFakeDrives : public IDriveServices {
 public:
  std::vector<TDriveFacts> Drives;
  std::set<std::string> Folders;

  TFakeDrives() { SetDriveServices(this); }
  ~TFakeDrives() override { SetDriveServices(nullptr); }

  // The reference points into Drives and is good only until the next Add, which may reallocate.
  TDriveFacts& Add(std::string mount, uint32_t type, uint32_t serial, std::string label = "") {
    TDriveFacts d;
    d.Id = mount;
    d.MountPoint = mount;
    d.DriveType = type;
    d.SerialNumber = serial;
    d.Label = std::move(label);
    d.Capacity = 1000;
    d.FreeSpace = 400;
    Drives.push_back(d);
    return Drives.back();
  }
  // The longest matching mount point wins: with "/" and "/media/cd/" present, "/media/cd/x" gives
  // the latter.
  std::optional<TDriveFacts> QueryDrive(const std::string& path) override {
    const TDriveFacts* best = nullptr;
    for (const auto& d : Drives) {
      if ((path.rfind(d.MountPoint, 0) == 0 || path + "/" == d.MountPoint) &&
          (best == nullptr || d.MountPoint.size() > best->MountPoint.size())) {
        best = &d;
      }
    }
    return best ? std::optional<TDriveFacts>(*best) : std::nullopt;
  }
  std::vector<TDriveFacts> PresentDrives() override { return Drives; }
  bool DirectoryExists(const std::string& path) override { return Folders.count(path) != 0; }
};

}  // namespace tb::testing

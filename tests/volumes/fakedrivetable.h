/*
 * Stands in for the platform's drive services by answering from a list of drive records guarded by
 * one mutex. Constructing the table registers it through SetDriveServices and destroying it clears
 * the registration, so only one should exist at a time, and it must outlive the code that queries
 * drives. Tests add drives first; Insert and Eject then change records by id, and later queries
 * see the change.
 */
#pragma once
// A drive table for the volume tests: drives whose mount points are real temporary folders,
// discs "inserted" and "ejected" by the test, ejects recorded.

#include <mutex>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/drives.h"

namespace tb::vol::test {

class TFakeDriveTable final : public IDriveServices {
 public:
  TFakeDriveTable() { SetDriveServices(this); }
  ~TFakeDriveTable() override { SetDriveServices(nullptr); }

  void AddDrive(const std::string& id, const std::string& mount, uint32_t type, uint32_t serial = 0,
                bool present = true) {
    std::lock_guard lock(m_mutex);
    TDriveFacts d;
    d.Id = id;
    d.MountPoint = mount;
    d.DriveType = type;
    // A remote drive keeps its id as the device, while a local sda1 becomes /dev/sda1.
    d.Device = type == kDriveRemote ? id : "/dev/" + id;
    d.SerialNumber = present ? serial : 0;
    d.Present = present;
    d.Capacity = 10 << 20;
    d.FreeSpace = 4 << 20;
    m_drives.push_back(d);
  }
  void Insert(const std::string& id, uint32_t serial, const std::string& label = "") {
    std::lock_guard lock(m_mutex);
    for (auto& d : m_drives) {
      if (d.Id == id) {
        d.Present = true;
        d.SerialNumber = serial;
        d.Label = label;
      }
    }
  }
  void Eject(const std::string& id) {
    std::lock_guard lock(m_mutex);
    for (auto& d : m_drives) {
      if (d.Id == id) {
        d.Present = false;
        d.SerialNumber = 0;
        d.Label.clear();
      }
    }
  }
  std::vector<std::string> Ejected() const {
    std::lock_guard lock(m_mutex);
    return m_ejected;
  }

  std::optional<TDriveFacts> QueryDrive(const std::string& path) override {
    std::lock_guard lock(m_mutex);
    // The added slash lets /tmp/vol match the mount point /tmp/vol/. Of several matching mount
    // points the longest wins, so a drive mounted inside another one is preferred for paths below
    // it.
    const std::string p = path.empty() || path.back() == '/' ? path : path + "/";
    const TDriveFacts* best = nullptr;
    for (const auto& d : m_drives) {
      if (d.Present && !d.MountPoint.empty() && p.rfind(d.MountPoint, 0) == 0 &&
          (!best || d.MountPoint.size() > best->MountPoint.size())) {
        best = &d;
      }
    }
    return best ? std::optional(*best) : std::nullopt;
  }
  std::vector<TDriveFacts> PresentDrives() override {
    // No lock here: AllDrives() takes it, and the mutex is not recursive.
    auto all = AllDrives();
    std::erase_if(all, [](const TDriveFacts& d) { return !d.Present; });
    return all;
  }
  std::vector<TDriveFacts> AllDrives() override {
    std::lock_guard lock(m_mutex);
    return m_drives;
  }
  bool DirectoryExists(const std::string& path) override {
    // The folder stays on disk after an eject, so stat() alone would still find it.
    if (!QueryDrive(path)) {
      return false;
    }
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  }
  bool EjectMedia(const std::string& drive) override {
    // The id is carried out of the locked block because Eject() locks the same mutex and would
    // deadlock inside it. Fixed and remote drives are refused.
    std::string id;
    {
      std::lock_guard lock(m_mutex);
      for (const auto& d : m_drives) {
        if ((d.Id == drive || d.MountPoint == drive) && d.DriveType != kDriveRemote &&
            d.DriveType != kDriveFixed) {
          id = d.Id;
        }
      }
      if (id.empty()) {
        return false;
      }
      m_ejected.push_back(id);
    }
    Eject(id);
    return true;
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<TDriveFacts> m_drives;
  std::vector<std::string> m_ejected;
};

}  // namespace tb::vol::test

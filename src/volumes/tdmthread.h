#pragma once
// The drive monitor: one thread for the whole run that keeps a table of drives and their
// media up to date. It wakes on every mount and unmount (poll() on the mount table) and
// polls removable and optical drives once a second; changes of media are reported through
// a callback. It runs only while resumed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/drives.h"

namespace tb::vol {

struct TDriveRecord {
  std::string Id;          // device name, share, or mount point
  std::string MountPoint;  // "" while an optical disc is not mounted
  uint32_t Serial = 0;
  uint32_t DriveType = kDriveUnknown;
  bool Present = false;
};

struct TDriveChange {
  std::string Id;
  std::string MountPoint;
  bool Present = false;
  uint32_t Serial = 0;
  uint32_t DriveType = kDriveUnknown;
};

class TDMThread {
 public:
  using TNotify = std::function<void(const TDriveChange&)>;

  // services: the drive services to ask (not owned; nullptr: DriveServices() of the moment).
  // The thread is created suspended.
  explicit TDMThread(IDriveServices* services = nullptr, bool startThread = true);
  ~TDMThread();  // stops and joins
  TDMThread(const TDMThread&) = delete;
  TDMThread& operator=(const TDMThread&) = delete;

  // Called on the monitor's thread (or the caller's, for direct calls); the main window
  // forwards it to its own thread.
  void SetNotify(TNotify notify);

  void Suspend();
  void Resume();
  bool Suspended() const { return m_suspended.load(); }
  void Stop();

  // Rebuilds the table when the set of drives changed.
  void RefreshDrives();
  // Media state of removable and optical drives; with force, serials are read anew.
  void PollMedia(bool force);
  // The mount point of the last drive with that type and serial (any serial when 0) that
  // has a medium; remote drives must also have the given drive part (their mount point).
  std::optional<std::string> FindDriveFor(uint32_t serial, uint32_t driveType,
                                          const std::string& drivePart) const;
  std::vector<TDriveRecord> Drives() const;

  // File whose POLLPRI means "the mount table changed"; "" switches the wake-up off.
  void SetMountTable(const std::string& path);

 private:
  IDriveServices& Services() const { return m_services ? *m_services : DriveServices(); }
  void Run();
  void Notify(const TDriveRecord& r);
  static bool Polled(uint32_t type) { return type == kDriveCdRom || type == kDriveRemovable; }

  IDriveServices* m_services;
  mutable std::mutex m_mutex;  // the table
  std::vector<TDriveRecord> m_drives;
  std::vector<std::string> m_lastIds;
  bool m_haveTable = false;
  std::mutex m_notifyMutex;
  TNotify m_notify;

  std::mutex m_wakeMutex;
  std::condition_variable m_wake;
  std::atomic<bool> m_suspended{true};
  std::atomic<bool> m_stop{false};
  std::string m_mountTable = "/proc/self/mountinfo";
  int m_eventFd = -1;
  std::thread m_thread;
};

}  // namespace tb::vol

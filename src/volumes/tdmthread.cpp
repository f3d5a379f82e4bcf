/*
 * Keeps a table of drives and reports changes of their media. On the monitor's thread, Run
 * alternates RefreshDrives, which matches the table to the drive services' list, with up to ten
 * PollMedia passes, sleeping in poll() after each pass. Both collect changed records under m_mutex
 * and call Notify after releasing it, so a callback may query the table. m_wakeMutex guards the
 * wait of a suspended thread and the mount table path, while the event descriptor cuts poll()
 * short.
 */
#include "volumes/tdmthread.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace tb::vol {

TDMThread::TDMThread(IDriveServices* services, bool startThread) : m_services(services) {
  m_eventFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (startThread) {
    m_thread = std::thread([this] { Run(); });
  }
}

TDMThread::~TDMThread() {
  // The join must come before the close, because Run polls the descriptor until it ends.
  Stop();
  if (m_thread.joinable()) {
    m_thread.join();
  }
  if (m_eventFd >= 0) {
    ::close(m_eventFd);
  }
}

void TDMThread::SetNotify(TNotify notify) {
  std::lock_guard lock(m_notifyMutex);
  m_notify = std::move(notify);
}

void TDMThread::SetMountTable(const std::string& path) {
  std::lock_guard lock(m_wakeMutex);
  // Run compares this with the path it has open only between rounds of polls, so a new path waits
  // for the current round to end.
  m_mountTable = path;
}

namespace {
void Kick(int fd) {
  if (fd >= 0) {
    const uint64_t one = 1;
    // The count stays readable until Run reads it, so a kick sent before poll() begins still wakes
    // it.
    [[maybe_unused]] ssize_t n = ::write(fd, &one, sizeof one);
  }
}
}  // namespace

void TDMThread::Suspend() {
  // Nothing is woken here: Run sees the flag after its current pass, so a callback may still
  // arrive after this returns.
  m_suspended = true;
}

void TDMThread::Resume() {
  {
    // Without the lock the flag could change between Run's test and its sleep, and the wake-up
    // would be lost.
    std::lock_guard lock(m_wakeMutex);
    m_suspended = false;
  }
  m_wake.notify_all();
  Kick(m_eventFd);
}

void TDMThread::Stop() {
  {
    std::lock_guard lock(m_wakeMutex);
    m_stop = true;
  }
  m_wake.notify_all();
  Kick(m_eventFd);
}

void TDMThread::Notify(const TDriveRecord& r) {
  TNotify notify;
  {
    std::lock_guard lock(m_notifyMutex);
    notify = m_notify;
  }
  if (notify) {
    notify(TDriveChange{r.Id, r.MountPoint, r.Present, r.Serial, r.DriveType});
  }
}

void TDMThread::RefreshDrives() {
  const auto all = Services().AllDrives();
  std::vector<std::string> ids;
  for (const auto& d : all) {
    // The mount point is part of the key, so a disc mounted on a known drive also counts as a
    // change.
    ids.push_back(d.Id + '\n' + d.MountPoint);
  }
  std::vector<TDriveRecord> gone, added;
  {
    std::lock_guard lock(m_mutex);
    if (m_haveTable && ids == m_lastIds) {
      return;
    }
    m_haveTable = true;
    m_lastIds = ids;
    // Records of drives that left the table go first; a drive whose mount point moved (a
    // disc mounted or unmounted) keeps its record.
    for (auto it = m_drives.begin(); it != m_drives.end();) {
      const bool still =
          std::any_of(all.begin(), all.end(), [&](const TDriveFacts& d) { return d.Id == it->Id; });
      if (!still) {
        if (it->Present) {
          // The report says not present but keeps the last serial and mount point, which tell the
          // receiver what left.
          TDriveRecord r = *it;
          r.Present = false;
          gone.push_back(r);
        }
        it = m_drives.erase(it);
      } else {
        ++it;
      }
    }
    for (const auto& d : all) {
      auto it = std::find_if(m_drives.begin(), m_drives.end(),
                             [&](const TDriveRecord& r) { return r.Id == d.Id; });
      if (it != m_drives.end()) {
        // An unmount is reported here too: a change from "/mnt/cd" to "" sends the record with
        // whatever Present now is.
        if (it->MountPoint != d.MountPoint) {
          it->MountPoint = d.MountPoint;
          it->Serial = d.SerialNumber;
          it->Present = d.Present;
          added.push_back(*it);
        }
        continue;
      }
      TDriveRecord r{d.Id, d.MountPoint, d.SerialNumber, d.DriveType, d.Present};
      m_drives.push_back(r);
      // A drive without a medium enters the table silently; PollMedia reports it once one arrives.
      if (r.Present) {
        added.push_back(r);
      }
    }
  }
  for (const auto& r : gone) {
    Notify(r);
  }
  for (const auto& r : added) {
    Notify(r);
  }
}

void TDMThread::PollMedia(bool force) {
  const auto all = Services().AllDrives();
  std::vector<TDriveRecord> changes;
  {
    std::lock_guard lock(m_mutex);
    for (auto& r : m_drives) {
      auto it =
          std::find_if(all.begin(), all.end(), [&](const TDriveFacts& d) { return d.Id == r.Id; });
      if (!Polled(r.DriveType)) {
        // Other drive types count as present for as long as RefreshDrives keeps their record.
        r.Present = true;
        if (force && it != all.end()) {
          r.Serial = it->SerialNumber;
        }
        continue;
      }
      const bool ready = it != all.end() && it->Present;
      if (ready != r.Present) {
        r.Present = ready;
        if (ready) {
          r.Serial = it->SerialNumber;
          r.MountPoint = it->MountPoint;
          changes.push_back(r);
        } else {
          // Copied before the serial is cleared, so the callback still learns which disc went
          // away.
          changes.push_back(r);
          r.Serial = 0;
        }
      } else if (force && ready) {
        r.Serial = it->SerialNumber;
        r.MountPoint = it->MountPoint;
      }
    }
  }
  for (const auto& r : changes) {
    Notify(r);
  }
}

std::optional<std::string> TDMThread::FindDriveFor(uint32_t serial, uint32_t driveType,
                                                   const std::string& drivePart) const {
  std::lock_guard lock(m_mutex);
  for (auto it = m_drives.rbegin(); it != m_drives.rend(); ++it) {
    if (it->DriveType == driveType && (serial == 0 || it->Serial == serial) && it->Present &&
        !it->MountPoint.empty() && (driveType != kDriveRemote || it->MountPoint == drivePart)) {
      return it->MountPoint;
    }
  }
  return std::nullopt;
}

std::vector<TDriveRecord> TDMThread::Drives() const {
  std::lock_guard lock(m_mutex);
  return m_drives;
}

void TDMThread::Run() {
  int mountFd = -1;
  std::string watched;
  while (!m_stop) {
    {
      std::unique_lock lock(m_wakeMutex);
      m_wake.wait(lock, [&] { return m_stop || !m_suspended; });
      if (m_stop) {
        break;
      }
      if (watched != m_mountTable) {
        if (mountFd >= 0) {
          ::close(mountFd);
        }
        watched = m_mountTable;
        mountFd = watched.empty() ? -1 : ::open(watched.c_str(), O_RDONLY | O_CLOEXEC);
      }
    }
    RefreshDrives();
    // Ten media polls a second apart, or earlier when the mount table changes.
    for (int i = 0; i < 10 && !m_stop && !m_suspended; ++i) {
      PollMedia(false);
      if (mountFd >= 0) {
        char buf[4096];
        ::lseek(mountFd, 0, SEEK_SET);
        while (::read(mountFd, buf, sizeof buf) > 0) {
        }
      }
      pollfd fds[2] = {{m_eventFd, POLLIN, 0}, {mountFd, POLLPRI, 0}};
      const int n = ::poll(fds, mountFd >= 0 ? 2 : 1, 1000);
      if (n > 0 && (fds[0].revents & POLLIN)) {
        uint64_t v;
        // Reading resets the count to zero; otherwise every later poll() would return at once
        // instead of waiting its second.
        [[maybe_unused]] ssize_t r = ::read(m_eventFd, &v, sizeof v);
      }
      if (n > 0 && mountFd >= 0 && (fds[1].revents & (POLLPRI | POLLERR))) {
        break;  // mounts changed: rebuild the table at once
      }
    }
  }
  if (mountFd >= 0) {
    ::close(mountFd);
  }
}

}  // namespace tb::vol

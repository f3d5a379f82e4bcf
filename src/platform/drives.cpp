// The drive table of a Linux system: mounted file systems from the mount table, their block
// devices' facts from sysfs and udev, serial numbers as Windows reports them (see
// serials.h), and the optical drives, with or without a disc.
#include "platform/drives.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <linux/cdrom.h>
#include <linux/msdos_fs.h>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <thread>
#include <unistd.h>

#include "platform/serials.h"
#include "platform/textids.h"
#include "platform/texts.h"

#ifdef TB_HAVE_UDEV
#include <libudev.h>
#endif

namespace tb {
namespace {

constexpr auto kNetworkTimeout = std::chrono::seconds(3);
std::atomic<TMediaEjector> g_ejector{nullptr};

std::string ReadSmallFile(const std::string& path, size_t limit = 1 << 20) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return {};
  }
  std::string out;
  char buf[4096];
  while (out.size() < limit && in.read(buf, sizeof buf), in.gcount() > 0) {
    out.append(buf, size_t(in.gcount()));
  }
  return out;
}

std::string FirstLine(std::string s) {
  const auto nl = s.find('\n');
  if (nl != std::string::npos) {
    s.resize(nl);
  }
  return s;
}

std::string WithSlash(std::string p) {
  if (p.empty() || p.back() != '/') {
    p += '/';
  }
  return p;
}

std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' &&
        s[i + 2] <= '7' && s[i + 3] >= '0' && s[i + 3] <= '7') {
      out += char(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0'));
      i += 3;
    } else {
      out += s[i];
    }
  }
  return out;
}

bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// Runs fn on a helper thread and gives up after `timeout` (a dead network share blocks
// stat and statvfs for minutes). The helper finishes on its own if it ever returns.
template <class T, class Fn>
std::optional<T> RunBounded(Fn fn, std::chrono::milliseconds timeout) {
  struct TState {
    std::mutex m;
    std::condition_variable cv;
    std::optional<T> result;
    bool done = false;
  };
  auto state = std::make_shared<TState>();
  try {
    std::thread([state, fn]() mutable {
      T r = fn();
      std::lock_guard lock(state->m);
      state->result = std::move(r);
      state->done = true;
      state->cv.notify_all();
    }).detach();
  } catch (...) {
    return fn();
  }
  std::unique_lock lock(state->m);
  if (!state->cv.wait_for(lock, timeout, [&] { return state->done; })) {
    return std::nullopt;
  }
  return state->result;
}

bool IsNetworkFs(std::string fs) {
  if (StartsWith(fs, "fuse.")) {
    fs = fs.substr(5);
  }
  static const char* const kNetwork[] = {
      "afs",    "ceph",  "cifs",     "gfs",        "gfs2",   "ncp",      "ncpfs", "nfs",
      "nfs4",   "ocfs2", "orangefs", "pvfs2",      "smb3",   "smbfs",    "davfs", "glusterfs",
      "lustre", "sshfs", "9p",       "gvfsd-fuse", "rclone", "curlftpfs"};
  return std::find_if(std::begin(kNetwork), std::end(kNetwork),
                      [&](const char* n) { return fs == n; }) != std::end(kNetwork);
}

bool IsPseudoFs(const std::string& fs) {
  static const char* const kPseudo[] = {
      "proc",       "sysfs",      "devtmpfs",  "devpts",   "cgroup",        "cgroup2",
      "securityfs", "debugfs",    "tracefs",   "configfs", "fusectl",       "mqueue",
      "hugetlbfs",  "autofs",     "bpf",       "pstore",   "binfmt_misc",   "efivarfs",
      "nsfs",       "rpc_pipefs", "selinuxfs", "squashfs", "ramfs-internal"};
  return std::find_if(std::begin(kPseudo), std::end(kPseudo),
                      [&](const char* n) { return fs == n; }) != std::end(kPseudo);
}

// Mount points that hold system state, not user data.
bool IsSystemMountPoint(const std::string& mp) {
  for (const char* p : {"/proc", "/sys", "/dev", "/run", "/var/run", "/var/lock", "/boot/efi"}) {
    const size_t n = std::strlen(p);
    if (mp.compare(0, n, p) == 0 && (mp.size() == n || mp[n] == '/')) {
      // Removable media and desktop network shares live under /run.
      if (StartsWith(mp, "/run/media/") ||
          (StartsWith(mp, "/run/user/") && mp.find("/gvfs") != std::string::npos)) {
        return false;
      }
      return true;
    }
  }
  return false;
}

using TProps = std::map<std::string, std::string>;

class TSystemDriveServices final : public IDriveServices {
 public:
  explicit TSystemDriveServices(TSystemDriveOptions o) : m_opt(std::move(o)) {
#ifdef TB_HAVE_UDEV
    if (m_opt.Root.empty() && m_opt.UseLibudev) {
      m_udev = udev_new();
    }
#endif
  }
  ~TSystemDriveServices() override {
#ifdef TB_HAVE_UDEV
    if (m_udev) {
      udev_unref(m_udev);
    }
#endif
  }

  std::optional<TDriveFacts> QueryDrive(const std::string& path) override {
    std::optional<TDriveFacts> best;
    const std::string p = WithSlash(path);
    for (auto& d : PresentDrives()) {
      if (!d.MountPoint.empty() && StartsWith(p, d.MountPoint) &&
          (!best || d.MountPoint.size() > best->MountPoint.size())) {
        best = std::move(d);
      }
    }
    return best;
  }

  std::vector<TDriveFacts> PresentDrives() override {
    auto all = AllDrives();
    std::erase_if(all, [](const TDriveFacts& d) { return !d.Present; });
    return all;
  }

  // The table is built at most once a second while the mount table stays the same, so
  // lookups by path (playlists, availability checks) do not stat every mount each time.
  std::vector<TDriveFacts> AllDrives() override {
    const std::string table = ReadSmallFile(m_opt.Root + "/proc/self/mountinfo");
    const auto now = std::chrono::steady_clock::now();
    {
      std::lock_guard lock(m_tableMutex);
      if (m_haveTable && table == m_lastTable && now - m_tableTime < std::chrono::seconds(1)) {
        return m_lastDrives;
      }
    }
    auto out = BuildTable(table);
    std::lock_guard lock(m_tableMutex);
    m_haveTable = true;
    m_lastTable = table;
    m_tableTime = now;
    m_lastDrives = out;
    return out;
  }

  std::vector<TDriveFacts> BuildTable(const std::string& table) {
    std::vector<TDriveFacts> out;
    const auto mounts = ParseMountInfo(table);
    // The last mount on a mount point hides the earlier ones.
    std::map<std::string, size_t> byMountPoint;
    std::vector<const TMountEntry*> kept;
    for (const auto& m : mounts) {
      if (IsPseudoFs(m.FsType) || IsSystemMountPoint(m.MountPoint)) {
        continue;
      }
      auto it = byMountPoint.find(m.MountPoint);
      if (it != byMountPoint.end()) {
        kept[it->second] = &m;
      } else {
        byMountPoint[m.MountPoint] = kept.size();
        kept.push_back(&m);
      }
    }
    std::map<std::string, bool> opticalMounted;
    for (const TMountEntry* m : kept) {
      TDriveFacts d = FactsOfMount(*m);
      if (d.DriveType == kDriveCdRom) {
        opticalMounted[d.Id] = true;
      }
      if (d.Capacity == 0 && d.DriveType != kDriveRemote && d.FsType != "tmpfs") {
        // Like the file managers: nothing to store on.
        if (d.FsType != "iso9660" && d.FsType != "udf") {
          continue;
        }
      }
      out.push_back(std::move(d));
    }
    // Optical drives that are not mounted: a disc may still be in them.
    for (const std::string& name : OpticalDriveNames()) {
      if (opticalMounted.count(name)) {
        continue;
      }
      out.push_back(FactsOfIdleOptical(name));
    }
    return out;
  }

  bool DirectoryExists(const std::string& path) override {
    auto probe = [path] {
      struct stat st {};
      return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    if (OnNetworkFs(path)) {
      return RunBounded<bool>(probe, kNetworkTimeout).value_or(false);
    }
    return probe();
  }

  bool EjectMedia(const std::string& drive) override {
    auto d = FindDrive(drive);
    if (!d || d->DriveType == kDriveRemote || d->DriveType == kDriveFixed ||
        d->DriveType == kDriveRamDisk) {
      return false;
    }
    if (!StartsWith(d->Device, "/dev/")) {
      return false;
    }
    if (TMediaEjector ejector = g_ejector.load(); ejector && m_opt.Root.empty()) {
      if (std::optional<bool> done = ejector(*d)) {
        return *done;
      }
    }
    // Unmounting needs privileges or udisks (see the Qt eject); the ioctl works only on an
    // unmounted drive.
    const int fd = ::open((m_opt.Root + d->Device).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      return false;
    }
    const bool ok = ::ioctl(fd, CDROMEJECT, 0) == 0;
    ::close(fd);
    return ok;
  }

 private:
  bool OnNetworkFs(const std::string& path) {
    const std::string p = WithSlash(path);
    const auto mounts = ParseMountInfo(ReadSmallFile(m_opt.Root + "/proc/self/mountinfo"));
    const TMountEntry* best = nullptr;
    for (const auto& m : mounts) {
      if (StartsWith(p, WithSlash(m.MountPoint)) &&
          (!best || m.MountPoint.size() >= best->MountPoint.size())) {
        best = &m;
      }
    }
    return best && IsNetworkFs(best->FsType);
  }

  std::string SysPath(const std::string& p) const {
    return m_opt.Root + p;
  }

  // The sysfs directory of a block device, with symlinks resolved.
  std::string SysDeviceDir(unsigned major, unsigned minor) const {
    const std::string link =
        SysPath("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
    char buf[4096];
    if (::realpath(link.c_str(), buf) == nullptr) {
      return {};
    }
    return buf;
  }

  TProps UdevProps(unsigned major, unsigned minor) {
    TProps props;
#ifdef TB_HAVE_UDEV
    if (m_udev) {
      if (udev_device* dev = udev_device_new_from_devnum(m_udev, 'b', makedev(major, minor))) {
        for (udev_list_entry* e = udev_device_get_properties_list_entry(dev); e;
             e = udev_list_entry_get_next(e)) {
          props[udev_list_entry_get_name(e)] = udev_list_entry_get_value(e);
        }
        udev_device_unref(dev);
      }
      return props;
    }
#endif
    const std::string db = ReadSmallFile(
        SysPath("/run/udev/data/b" + std::to_string(major) + ":" + std::to_string(minor)));
    std::istringstream in(db);
    std::string line;
    while (std::getline(in, line)) {
      if (StartsWith(line, "E:")) {
        const auto eq = line.find('=');
        if (eq != std::string::npos) {
          props[line.substr(2, eq - 2)] = line.substr(eq + 1);
        }
      }
    }
    return props;
  }

  // /dev/disk/by-uuid and by-label: the links that lead to the device (udev makes them, so
  // they are a second way to the same facts when the database cannot be read).
  void AddDiskLinks(const std::string& name, TProps& props) const {
    for (const char* kind : {"uuid", "label"}) {
      const std::string key = kind[0] == 'u' ? "ID_FS_UUID" : "ID_FS_LABEL";
      if (props.count(key)) {
        continue;
      }
      const std::string dir = SysPath(std::string("/dev/disk/by-") + kind);
      DIR* d = ::opendir(dir.c_str());
      if (!d) {
        continue;
      }
      while (dirent* e = ::readdir(d)) {
        if (e->d_name[0] == '.') {
          continue;
        }
        char target[4096];
        const ssize_t n = ::readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) {
          continue;
        }
        target[n] = 0;
        const std::string t(target);
        if (t.substr(t.rfind('/') + 1) == name) {
          props[key] = UnescapeHex(e->d_name);
          break;
        }
      }
      ::closedir(d);
    }
  }

  // udev's "\x20" escapes in link names.
  static std::string UnescapeHex(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
      if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' &&
          std::isxdigit(static_cast<unsigned char>(s[i + 2])) &&
          std::isxdigit(static_cast<unsigned char>(s[i + 3]))) {
        out += char(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
        i += 3;
      } else {
        out += s[i];
      }
    }
    return out;
  }

  struct TBlockFacts {
    std::string Name;  // "sdb1"
    bool Optical = false;
    bool Removable = false;
    std::string BackingFile;  // loop devices
  };

  TBlockFacts BlockFacts(unsigned major, unsigned minor, const TProps& props) const {
    TBlockFacts b;
    const std::string dir = SysDeviceDir(major, minor);
    if (dir.empty()) {
      return b;
    }
    b.Name = dir.substr(dir.rfind('/') + 1);
    std::string disk = dir;
    struct stat st {};
    if (::stat((dir + "/partition").c_str(), &st) == 0) {
      disk = dir.substr(0, dir.rfind('/'));
    }
    const std::string diskName = disk.substr(disk.rfind('/') + 1);
    b.Optical = major == 11 || StartsWith(diskName, "sr") || props.count("ID_CDROM");
    b.Removable = FirstLine(ReadSmallFile(disk + "/removable")) == "1" ||
                  disk.find("/usb") != std::string::npos || StartsWith(diskName, "mmcblk") ||
                  (props.count("ID_BUS") && props.at("ID_BUS") == "usb");
    if (StartsWith(diskName, "loop")) {
      b.BackingFile = FirstLine(ReadSmallFile(disk + "/loop/backing_file"));
    }
    return b;
  }

  void FillSpace(TDriveFacts& d) {
    uint64_t cap = 0, free = 0;
    if (m_opt.Space) {
      if (m_opt.Space(d.MountPoint, &cap, &free)) {
        d.Capacity = cap;
        d.FreeSpace = free;
      }
      return;
    }
    const std::string mp = d.MountPoint;
    auto probe = [mp] {
      struct statvfs s {};
      std::pair<uint64_t, uint64_t> r{0, 0};
      if (::statvfs(mp.c_str(), &s) == 0) {
        r = {uint64_t(s.f_blocks) * s.f_frsize, uint64_t(s.f_bavail) * s.f_frsize};
      }
      return r;
    };
    auto r = d.DriveType == kDriveRemote
                 ? RunBounded<std::pair<uint64_t, uint64_t>>(probe, kNetworkTimeout)
                 : std::optional(probe());
    if (r) {
      d.Capacity = r->first;
      d.FreeSpace = r->second;
    }
  }

  // The serial of a mounted file system, from the cheapest source that has it.
  void FillSerial(TDriveFacts& d, const TMountEntry& m, const TProps& props, const TBlockFacts& b) {
    const bool optical = d.FsType == "iso9660" || d.FsType == "udf";
    if (m_opt.Root.empty() && d.FsType == "vfat") {
      const int fd = ::open(d.MountPoint.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd >= 0) {
        uint32_t id = 0;
        const bool ok = ::ioctl(fd, FAT_IOCTL_GET_VOLUME_ID, &id) == 0;
        ::close(fd);
        if (ok) {
          d.SerialNumber = id;
          return;
        }
      }
    }
    if (!optical && props.count("ID_FS_UUID")) {
      d.Uuid = props.at("ID_FS_UUID");
      d.SerialNumber = SerialFromUuid(d.FsType, d.Uuid);
      if (d.SerialNumber) {
        return;
      }
    }
    if (m_opt.ReadDevices && m.Major != 0) {
      std::string source = !b.BackingFile.empty() ? b.BackingFile
                           : !b.Name.empty()      ? "/dev/" + b.Name
                                                  : m.Source;
      if (StartsWith(source, "/")) {
        if (auto f = CachedMediumFacts(m_opt.Root + source, m.MountPoint)) {
          d.SerialNumber = f->Serial;
          if (d.Label.empty()) {
            d.Label = f->Label;
          }
          if (d.Uuid.empty()) {
            d.Uuid = f->Uuid;
          }
          return;
        }
      }
    }
    if (m_opt.Root.empty() && d.DriveType != kDriveRemote) {
      struct statfs s {};
      if (::statfs(d.MountPoint.c_str(), &s) == 0) {
        uint32_t v[2];
        static_assert(sizeof v == sizeof s.f_fsid);
        std::memcpy(v, &s.f_fsid, sizeof v);
        d.SerialNumber = v[0] ^ v[1];
      }
    }
  }

  // Device reads are remembered per mount, so polling does not touch the medium again.
  std::optional<TMediumFacts> CachedMediumFacts(const std::string& device, const std::string& key) {
    {
      std::lock_guard lock(m_cacheMutex);
      auto it = m_cache.find(device + "\n" + key);
      if (it != m_cache.end()) {
        return it->second;
      }
    }
    auto f = ReadMediumFactsFromPath(device);
    std::lock_guard lock(m_cacheMutex);
    if (m_cache.size() > 256) {
      m_cache.clear();
    }
    m_cache[device + "\n" + key] = f;
    return f;
  }

  TDriveFacts FactsOfMount(const TMountEntry& m) {
    TDriveFacts d;
    d.MountPoint = WithSlash(m.MountPoint);
    d.FsType = m.FsType;
    d.Device = m.Source;
    TProps props;
    TBlockFacts b;
    if (m.Major != 0) {
      props = UdevProps(m.Major, m.Minor);
      b = BlockFacts(m.Major, m.Minor, props);
      if (!b.Name.empty()) {
        AddDiskLinks(b.Name, props);
      }
    }
    const bool loopImage =
        StartsWith(b.Name, "loop") && (m.FsType == "iso9660" || m.FsType == "udf");
    d.DriveType = ClassifyDrive(m.FsType, m.Source, b.Optical || loopImage, b.Removable);
    if (!b.Name.empty()) {
      d.Id = b.Name;
      d.Device = "/dev/" + b.Name;
    } else if (d.DriveType == kDriveRemote) {
      d.Id = m.Source;
    } else {
      d.Id = d.MountPoint;
    }
    if (props.count("ID_FS_LABEL")) {
      d.Label = props.at("ID_FS_LABEL");
    }
    FillSpace(d);
    if (d.DriveType != kDriveRemote) {
      FillSerial(d, m, props, b);
    }
    while (!d.Label.empty() && d.Label.back() == ' ') {
      d.Label.pop_back();
    }
    return d;
  }

  std::vector<std::string> OpticalDriveNames() const {
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(SysPath("/sys/block").c_str())) {
      while (dirent* e = ::readdir(dir)) {
        if (StartsWith(e->d_name, "sr")) {
          names.emplace_back(e->d_name);
        }
      }
      ::closedir(dir);
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  TDriveFacts FactsOfIdleOptical(const std::string& name) {
    TDriveFacts d;
    d.Id = name;
    d.Device = "/dev/" + name;
    d.DriveType = kDriveCdRom;
    d.Present = false;
    if (!m_opt.ReadDevices) {
      return d;
    }
    const std::string dev = m_opt.Root + d.Device;
    const int fd = ::open(dev.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      return d;
    }
    const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    ::close(fd);
    if (status != CDS_DISC_OK) {
      std::lock_guard lock(m_cacheMutex);
      m_cache.erase(dev + "\n");
      return d;
    }
    d.Present = true;
    if (auto f = CachedMediumFacts(dev, "")) {
      d.SerialNumber = f->Serial;
      d.Label = f->Label;
      d.FsType = f->FsType;
      d.Uuid = f->Uuid;
    }
    return d;
  }

  TSystemDriveOptions m_opt;
  std::mutex m_tableMutex;
  bool m_haveTable = false;
  std::string m_lastTable;
  std::chrono::steady_clock::time_point m_tableTime;
  std::vector<TDriveFacts> m_lastDrives;
  std::mutex m_cacheMutex;
  std::map<std::string, std::optional<TMediumFacts>> m_cache;
#ifdef TB_HAVE_UDEV
  udev* m_udev = nullptr;
#endif
};

IDriveServices* g_override = nullptr;

bool SameDrive(const TDriveFacts& d, const std::string& drive) {
  return !drive.empty() &&
         (d.Id == drive || (!d.MountPoint.empty() && d.MountPoint == WithSlash(drive)));
}

}  // namespace

namespace {

std::string LowerAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') {
      c = char(c - 'A' + 'a');
    }
  }
  return s;
}

// "%2C" and friends in gvfs share directory names.
std::string PercentDecode(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
      out += char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> UncCandidates(
    std::string_view uncPath, const std::vector<std::pair<std::string, std::string>>& prefixMap) {
  std::vector<std::string> out;
  auto add = [&](std::string p) {
    p = WithSlash(std::move(p));
    if (std::find(out.begin(), out.end(), p) == out.end()) {
      out.push_back(std::move(p));
    }
  };
  std::string unc(uncPath);
  std::replace(unc.begin(), unc.end(), '/', '\\');
  const std::string lowerUnc = LowerAscii(unc);
  for (const auto& [prefix, local] : prefixMap) {
    std::string p = prefix;
    std::replace(p.begin(), p.end(), '/', '\\');
    while (!p.empty() && p.back() == '\\') {
      p.pop_back();
    }
    const std::string lp = LowerAscii(p);
    if (!lp.empty() && StartsWith(lowerUnc, lp) &&
        (lowerUnc.size() == lp.size() || lowerUnc[lp.size()] == '\\')) {
      std::string rest = unc.substr(std::min(unc.size(), p.size() + 1));
      std::replace(rest.begin(), rest.end(), '\\', '/');
      add(WithSlash(local) + rest);
    }
  }
  // \\server\share\rest
  if (!StartsWith(unc, "\\\\")) {
    return out;
  }
  const size_t serverEnd = unc.find('\\', 2);
  if (serverEnd == std::string::npos) {
    return out;
  }
  const size_t shareEnd = std::min(unc.find('\\', serverEnd + 1), unc.size());
  const std::string server = LowerAscii(unc.substr(2, serverEnd - 2));
  const std::string share = LowerAscii(unc.substr(serverEnd + 1, shareEnd - serverEnd - 1));
  std::string rest = shareEnd < unc.size() ? unc.substr(shareEnd + 1) : std::string();
  std::replace(rest.begin(), rest.end(), '\\', '/');
  for (const auto& d : DriveServices().PresentDrives()) {
    if (d.DriveType != kDriveRemote) {
      continue;
    }
    std::string wanted = "//";
    wanted.append(server).append("/").append(share);
    if (LowerAscii(d.Device) == wanted) {
      add(d.MountPoint + rest);
    }
    if (d.MountPoint.find("/gvfs/") != std::string::npos || d.FsType == "fuse.gvfsd-fuse") {
      if (DIR* dir = ::opendir(d.MountPoint.c_str())) {
        while (dirent* e = ::readdir(dir)) {
          const std::string name = LowerAscii(PercentDecode(e->d_name));
          if (StartsWith(name, "smb-share:") &&
              name.find("server=" + server) != std::string::npos &&
              (name.find("share=" + share + ",") != std::string::npos ||
               name.ends_with("share=" + share))) {
            add(WithSlash(d.MountPoint + e->d_name) + rest);
          }
        }
        ::closedir(dir);
      }
    }
  }
  return out;
}

std::vector<TMountEntry> ParseMountInfo(std::string_view text) {
  std::vector<TMountEntry> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) {
      end = text.size();
    }
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    std::vector<std::string_view> f;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && line[i] == ' ') {
        ++i;
      }
      const size_t j = std::min(line.find(' ', i), line.size());
      if (j > i) {
        f.push_back(line.substr(i, j - i));
      }
      i = j;
    }
    // id parent major:minor root mountpoint options [optional...] - fstype source superopts
    auto sep = std::find(f.begin(), f.end(), std::string_view("-"));
    if (f.size() < 7 || sep == f.end() || sep - f.begin() < 6 || f.end() - sep < 3) {
      continue;
    }
    TMountEntry m;
    const std::string devno(f[2]);
    if (std::sscanf(devno.c_str(), "%u:%u", &m.Major, &m.Minor) != 2) {
      continue;
    }
    m.Root = Unescape(f[3]);
    m.MountPoint = Unescape(f[4]);
    m.FsType = Unescape(sep[1]);
    m.Source = Unescape(sep[2]);
    if (m.MountPoint.empty() || m.MountPoint[0] != '/') {
      continue;
    }
    out.push_back(std::move(m));
  }
  return out;
}

uint32_t ClassifyDrive(const std::string& fsType, const std::string& source, bool opticalDevice,
                       bool removableDevice) {
  if (fsType == "tmpfs" || fsType == "ramfs" || StartsWith(source, "/dev/zram") ||
      StartsWith(source, "/dev/ram")) {
    return kDriveRamDisk;
  }
  if (IsNetworkFs(fsType)) {
    return kDriveRemote;
  }
  if (opticalDevice || StartsWith(source, "/dev/sr")) {
    return kDriveCdRom;
  }
  if (removableDevice) {
    return kDriveRemovable;
  }
  return kDriveFixed;
}

std::string DriveTypeText(uint32_t driveType) {
  switch (driveType) {
    case kDriveRemovable:
      return StringText(textid::kRemovableDisk, "Removable Disk");
    case kDriveFixed:
      return StringText(textid::kLocalDisk, "Local Disk");
    case kDriveRemote:
      return StringText(textid::kRemoteDisk, "Remote Disk");
    case kDriveCdRom:
      return StringText(textid::kCdRomDisk, "CD-ROM Disk");
    case kDriveRamDisk:
      return StringText(textid::kRamdisk, "Ramdisk");
    default:
      return {};
  }
}

bool IDriveServices::DriveReady(const std::string& drive) {
  auto d = FindDrive(drive);
  return d && d->Present;
}

std::optional<TDriveFacts> IDriveServices::FindDrive(const std::string& drive) {
  for (auto& d : AllDrives()) {
    if (SameDrive(d, drive)) {
      return d;
    }
  }
  return std::nullopt;
}

std::unique_ptr<IDriveServices> CreateSystemDriveServices(const TSystemDriveOptions& options) {
  return std::make_unique<TSystemDriveServices>(options);
}

IDriveServices& DriveServices() {
  static auto real = CreateSystemDriveServices({});
  return g_override ? *g_override : *real;
}

void SetDriveServices(IDriveServices* services) {
  g_override = services;
}

void SetMediaEjector(TMediaEjector ejector) {
  g_ejector = ejector;
}

bool DriveReady(const std::string& drive) {
  return DriveServices().DriveReady(drive);
}

uint32_t VolumeSerial(const std::string& path) {
  auto d = DriveServices().QueryDrive(path);
  return d ? d->SerialNumber : 0;
}

uint32_t DriveTypeOf(const std::string& path) {
  auto d = DriveServices().QueryDrive(path);
  return d ? d->DriveType : uint32_t(kDriveNoRoot);
}

bool EjectMedia(const std::string& drive) {
  return DriveServices().EjectMedia(drive);
}

std::optional<std::string> FindDriveBySerial(uint32_t serial, uint32_t driveType) {
  for (const auto& d : DriveServices().PresentDrives()) {
    if (d.DriveType == driveType && d.SerialNumber == serial) {
      return d.MountPoint;
    }
  }
  return std::nullopt;
}

bool FolderExists(const std::string& path) {
  return DriveServices().DirectoryExists(path);
}

bool ForceFolders(const std::string& path) {
  if (path.empty()) {
    return false;
  }
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') {
    p.pop_back();
  }
  struct stat st {};
  if (::stat(p.c_str(), &st) == 0) {
    return S_ISDIR(st.st_mode);
  }
  const auto slash = p.rfind('/');
  if (slash != std::string::npos && slash > 0 && !ForceFolders(p.substr(0, slash))) {
    return false;
  }
  return ::mkdir(p.c_str(), 0777) == 0 ||
         (errno == EEXIST && ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
}

}  // namespace tb

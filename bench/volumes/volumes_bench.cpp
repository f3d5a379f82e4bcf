// volumes_bench CORPUS [--drop-caches]: whole-volume scans with one reader and with the
// automatic reader count against the lean floor (the scanner's own walk and reads, replayed
// without parsing, on one thread), the old read pattern and a TagLib scanner; an unchanged
// FastUpdate update against a one-thread stat walk. Ratios measured in the same run; exits 1
// when a target is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "audio/bytesource.h"
#include "audio/fileinfo.h"
#include "core/tcatalog.h"
#include "platform/drives.h"
#include "platform/workers.h"
#include "volumes/tscandiskthread.h"

#ifdef TB_HAVE_TAGLIB
#include <taglib/fileref.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#endif

namespace {

using Clock = std::chrono::steady_clock;

bool IsMp3(const char* name) {
  const size_t n = std::strlen(name);
  return n > 4 && strcasecmp(name + n - 4, ".mp3") == 0;
}

bool IsAudio(const char* name) {
  const size_t n = std::strlen(name);
  return n > 4 && (strcasecmp(name + n - 4, ".mp3") == 0 || strcasecmp(name + n - 4, ".wav") == 0);
}

// Calls fn(dirfd, name, dir) for every regular file, stat-free where d_type says enough; dir
// ends in "/" (a caller that needs the path builds it).
void Walk(const std::string& dir,
          const std::function<void(int, const char*, const std::string&)>& fn, bool statEntries) {
  DIR* d = ::opendir(dir.c_str());
  if (!d) {
    return;
  }
  const int dfd = ::dirfd(d);
  while (dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') {
      continue;
    }
    if (statEntries) {
      struct stat st {};
      ::fstatat(dfd, e->d_name, &st, AT_SYMLINK_NOFOLLOW);
    }
    if (e->d_type == DT_DIR) {
      Walk(dir + e->d_name + "/", fn, statEntries);
    } else {
      fn(dfd, e->d_name, dir);
    }
  }
  ::closedir(d);
}

uint64_t g_sink = 0;

using TReads = std::vector<tb::audio::TFileSource::TReadRecord>;
struct TRecorded {
  std::string Path;
  TReads Reads;
};

// The read calls the scanner's file reader makes for every audio file, in walk order.
std::vector<TRecorded> RecordReads(const std::string& root) {
  std::vector<TRecorded> out;
  tb::audio::TFileInfoOptions options;
  Walk(
      root,
      [&](int, const char* name, const std::string& dir) {
        if (!IsAudio(name)) {
          return;
        }
        out.push_back({dir + name, {}});
        tb::audio::TFileSource::LogThreadReads(&out.back().Reads);
        (void)tb::audio::CreateItemFromFile(out.back().Path, nullptr, options);
        tb::audio::TFileSource::LogThreadReads(nullptr);
      },
      false);
  return out;
}

// The lean floor: the scanner's walk (a stat for other files) and, per audio file, what its
// reader does without the parsing: open, fstat, the same reads, close.
bool LeanFloor(const std::string& root, const std::vector<TRecorded>& recorded) {
  static std::vector<char> buf;
  size_t next = 0;
  bool same = true;
  Walk(
      root,
      [&](int dfd, const char* name, const std::string& dir) {
        struct stat st {};
        if (!IsAudio(name)) {
          ::fstatat(dfd, name, &st, AT_SYMLINK_NOFOLLOW);
          g_sink += uint64_t(st.st_size);
          return;
        }
        const std::string_view path =
            next < recorded.size() ? std::string_view(recorded[next].Path) : std::string_view();
        const size_t n = std::strlen(name);
        if (path.size() != dir.size() + n || !path.starts_with(dir) || !path.ends_with(name)) {
          same = false;  // the tree changed since the reads were noted
          return;
        }
        // Opened as the scanner opens it: by name in its open folder.
        const int fd = ::openat(dfd, name, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
          return;
        }
        ::fstat(fd, &st);
        for (const auto& r : recorded[next].Reads) {
          if (buf.size() < r.Length) {
            buf.resize(r.Length);
          }
          g_sink += uint64_t(::pread(fd, buf.data(), r.Length, off_t(r.Offset)));
        }
        ::close(fd);
        ++next;
      },
      false);
  return same && next == recorded.size();
}

// The old floor (three reads of about 34 KiB per file), kept as a second line: stat, open,
// the first 4 KiB, 32 KiB where the audio starts, the last 128 bytes. Other entries get a
// stat.
void Floor(const std::string& root) {
  static std::vector<char> buf(32768);
  Walk(
      root,
      [](int dfd, const char* name, const std::string& dir) {
        const std::string path = dir + name;
        struct stat st {};
        if (!IsMp3(name)) {
          ::fstatat(dfd, name, &st, 0);
          g_sink += uint64_t(st.st_size);
          return;
        }
        if (::stat(path.c_str(), &st) != 0) {
          return;
        }
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
          return;
        }
        unsigned char head[4096];
        const ssize_t n = ::pread(fd, head, sizeof head, 0);
        off_t tagEnd = 0;
        if (n >= 10 && std::memcmp(head, "ID3", 3) == 0) {
          tagEnd = off_t(10 + ((head[6] << 21) | (head[7] << 14) | (head[8] << 7) | head[9]));
        }
        g_sink += uint64_t(::pread(fd, buf.data(), buf.size(), tagEnd));
        g_sink += uint64_t(::pread(fd, head, 128, st.st_size - 128));
        ::close(fd);
      },
      false);
}

void StatWalk(const std::string& root) {
  Walk(
      root, [](int, const char*, const std::string&) { ++g_sink; }, true);
}

#ifdef TB_HAVE_TAGLIB
void TagLibScan(const std::string& root) {
  Walk(
      root,
      [](int dfd, const char* name, const std::string& dir) {
        const std::string path = dir + name;
        if (!IsMp3(name)) {
          struct stat st {};
          ::fstatat(dfd, name, &st, 0);
          return;
        }
        TagLib::MPEG::File f(path.c_str(), true, TagLib::AudioProperties::Average);
        if (f.isValid() && f.tag()) {
          g_sink += f.tag()->title().size() + f.tag()->artist().size() + f.tag()->track();
          if (f.audioProperties()) {
            g_sink += uint64_t(f.audioProperties()->lengthInSeconds());
          }
        }
      },
      false);
}
#endif

struct TScanned {
  std::unique_ptr<tb::TCatalog> Catalog = std::make_unique<tb::TCatalog>();
  std::unique_ptr<tb::TSubCatalog> Volume;
};

std::unique_ptr<tb::TSubCatalog> Scan(const std::string& root, tb::TCatalog& catalog,
                                      tb::TSubCatalog* old, int readers) {
  auto v = std::make_unique<tb::TSubCatalog>();
  v->SetRootPath(root);
  tb::vol::TScanRequest req;
  req.Mode = 1;
  req.NewVolume = v.get();
  req.OldVolume = old;
  req.Catalog = &catalog;
  req.FileOptions.FastUpdate = true;
  req.Readers = readers;  // 0: by the drive type, as in the program
  tb::vol::TScandiskThread t(req);
  t.Start();  // its own thread, as in the program
  t.Wait();
  return v;
}

void DropCaches() {
  ::sync();
  if (FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w")) {
    std::fputs("3\n", f);
    std::fclose(f);
  }
}

double Seconds(const std::function<void()>& fn, int runs, bool cold) {
  double best = 1e9;
  for (int i = 0; i < runs; ++i) {
    if (cold) {
      DropCaches();
    }
    const auto t0 = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
  }
  return best;
}

// Warm figures are the best of this many runs, floors and scans alike.
constexpr int kWarmRuns = 5;

struct TTargets {
  bool Ok = true;
  void Check(const char* what, double ratio, double target, bool atLeast) {
    const bool met = atLeast ? ratio >= target : ratio <= target;
    std::printf("  %-44s %6.2f (target %s %.1f) %s\n", what, ratio, atLeast ? ">=" : "<=", target,
                met ? "met" : "MISSED");
    Ok = Ok && met;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: volumes_bench CORPUS [--drop-caches]\n");
    return 2;
  }
  std::string root = argv[1];
  if (root.back() != '/') {
    root += '/';
  }
  const bool cold = argc > 2 && std::strcmp(argv[2], "--drop-caches") == 0;
  tb::TCatalog catalog;
  if (argc > 2 && std::strcmp(argv[2], "--scan-only") == 0) {  // for profiling
    for (int i = 0; i < 5; ++i) {
      Scan(root, catalog, nullptr,
           std::getenv("TB_READERS") ? std::atoi(std::getenv("TB_READERS")) : 0);
    }
    return 0;
  }
  if (argc > 3 && std::strcmp(argv[2], "--update-only") == 0) {  // for profiling
    auto first = Scan(root, catalog, nullptr, 1);
    for (int i = 0; i < 10; ++i) {
      Scan(root, catalog, first.get(), std::atoi(argv[3]));
    }
    return 0;
  }
  const auto drive = tb::DriveTypeOf(root);
  const int readers = tb::vol::ReadersForDriveType(drive);
  std::printf("cores: %u, readers by drive type %u: %d\n", std::thread::hardware_concurrency(),
              unsigned(drive), readers);
  const std::vector<TRecorded> recorded = RecordReads(root);
  size_t calls = 0;
  for (const auto& r : recorded) {
    calls += r.Reads.size();
  }
  std::printf("audio files: %zu, scanner reads per file: %.2f\n", recorded.size(),
              double(calls) / double(std::max<size_t>(recorded.size(), 1)));
  if (!LeanFloor(root, recorded)) {  // also warms the cache
    std::printf("the corpus changed while it was measured\n");
    return 1;
  }
  TTargets t;
  const double leanWarm = Seconds([&] { LeanFloor(root, recorded); }, kWarmRuns, false);
  const double oldWarm = Seconds([&] { Floor(root); }, kWarmRuns, false);
  // Results are kept until after the timing: freeing a tree is not part of a scan.
  std::vector<std::unique_ptr<tb::TSubCatalog>> keep;
  const double scan1 =
      Seconds([&] { keep.push_back(Scan(root, catalog, nullptr, 1)); }, kWarmRuns, false);
  keep.clear();
  const double scanN =
      Seconds([&] { keep.push_back(Scan(root, catalog, nullptr, readers)); }, kWarmRuns, false);
  std::unique_ptr<tb::TSubCatalog> scanned = std::move(keep.back());
  keep.clear();
  std::printf("files catalogued: %u in %u folders\n", scanned->FileCount(), scanned->FolderCount());
  std::printf(
      "warm: lean floor %.3f s, old floor %.3f s, scan 1 reader %.3f s, %d readers %.3f s\n",
      leanWarm, oldWarm, scan1, readers, scanN);
  t.Check("lean floor / scan with readers (warm)", leanWarm / scanN, 4.0, true);
  t.Check("scan 1 reader / lean floor (warm)", scan1 / leanWarm, 1.5, false);
  std::printf("  %-44s %6.2f\n", "scan 1 reader / old floor (warm)", scan1 / oldWarm);
#ifdef TB_HAVE_TAGLIB
  const double taglibWarm = Seconds([&] { TagLibScan(root); }, 3, false);
  std::printf("TagLib scan, warm: %.3f s\n", taglibWarm);
  t.Check("TagLib / scan 1 reader (warm)", taglibWarm / scan1, 3.0, true);
#else
  std::printf("TagLib scan: not built (libtag1-dev missing)\n");
#endif
  const double statWalk = Seconds([&] { StatWalk(root); }, kWarmRuns, false);
  const double update1 =
      Seconds([&] { keep.push_back(Scan(root, catalog, scanned.get(), 1)); }, kWarmRuns, false);
  keep.clear();
  const double updateN = Seconds(
      [&] { keep.push_back(Scan(root, catalog, scanned.get(), readers)); }, kWarmRuns, false);
  std::unique_ptr<tb::TSubCatalog> updated = std::move(keep.back());
  keep.clear();
  std::printf("unchanged update: stat walk %.3f s, 1 reader %.3f s, %d readers %.3f s\n", statWalk,
              update1, readers, updateN);
  t.Check("stat walk / update with readers", statWalk / updateN, 3.0, true);
  t.Check("update 1 reader / stat walk", update1 / statWalk, 1.5, false);
  if (updated->FileCount() != scanned->FileCount()) {
    std::printf("update lost files: %u of %u\n", updated->FileCount(), scanned->FileCount());
    return 1;
  }
  if (cold) {
    const double leanCold = Seconds([&] { LeanFloor(root, recorded); }, 1, true);
    const double scan1Cold =
        Seconds([&] { keep.push_back(Scan(root, catalog, nullptr, 1)); }, 1, true);
    keep.clear();
    const double scanNCold =
        Seconds([&] { keep.push_back(Scan(root, catalog, nullptr, readers)); }, 1, true);
    keep.clear();
    std::printf("cold: lean floor %.3f s, scan 1 reader %.3f s, %d readers %.3f s\n", leanCold,
                scan1Cold, readers, scanNCold);
    t.Check("lean floor / scan with readers (cold)", leanCold / scanNCold, 2.0, true);
    t.Check("scan 1 reader / lean floor (cold)", scan1Cold / leanCold, 1.1, false);
  } else {
    std::printf("cold-cache figures skipped (drop_caches not writable)\n");
  }
  std::printf("%s\n", t.Ok ? "targets met" : "TARGETS MISSED");
  return g_sink == 42 ? 3 : (t.Ok ? 0 : 1);
}

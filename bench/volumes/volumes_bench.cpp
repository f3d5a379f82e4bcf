// volumes_bench CORPUS [--drop-caches]: whole-volume scan against the I/O floor and a TagLib
// scanner, and an unchanged FastUpdate update against a stat-only walk, all on one thread
// each, as ratios measured in the same run.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/tcatalog.h"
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

// Calls fn(dirfd, name, path) for every regular file, stat-free where d_type says enough.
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
      fn(dfd, e->d_name, dir + e->d_name);
    }
  }
  ::closedir(d);
}

uint64_t g_sink = 0;

// The I/O floor of the audio benchmark, per audio file: stat, open, the first 4 KiB, 32 KiB
// where the audio starts (past the tag, so a picture is seeked over), the last 128 bytes.
// Other entries get a stat.
void Floor(const std::string& root) {
  static std::vector<char> buf(32768);
  Walk(
      root,
      [](int dfd, const char* name, const std::string& path) {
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
      [](int dfd, const char* name, const std::string& path) {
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
                                      tb::TSubCatalog* old) {
  auto v = std::make_unique<tb::TSubCatalog>();
  v->SetRootPath(root);
  tb::vol::TScanRequest req;
  req.Mode = 1;
  req.NewVolume = v.get();
  req.OldVolume = old;
  req.Catalog = &catalog;
  req.FileOptions.FastUpdate = true;
  tb::vol::TScandiskThread t(req);
  t.Start();  // one worker thread, as in the program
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
      Scan(root, catalog, nullptr);
    }
    return 0;
  }
  if (argc > 2 && std::strcmp(argv[2], "--update-only") == 0) {
    auto first = Scan(root, catalog, nullptr);
    for (int i = 0; i < 20; ++i) {
      Scan(root, catalog, first.get());
    }
    return 0;
  }
  std::unique_ptr<tb::TSubCatalog> scanned;
  Floor(root);  // warm the cache
  const double floorWarm = Seconds([&] { Floor(root); }, 3, false);
  // Results are kept until after the timing: freeing a tree is not part of a scan.
  std::vector<std::unique_ptr<tb::TSubCatalog>> keep;
  const double scanWarm = Seconds([&] { keep.push_back(Scan(root, catalog, nullptr)); }, 3, false);
  scanned = std::move(keep.back());
  keep.clear();
  std::printf("files catalogued: %u in %u folders\n", scanned->FileCount(), scanned->FolderCount());
  std::printf("full scan, warm:   %.3f s   floor %.3f s   ratio %.2f (target <= 1.5)\n", scanWarm,
              floorWarm, scanWarm / floorWarm);
#ifdef TB_HAVE_TAGLIB
  const double taglibWarm = Seconds([&] { TagLibScan(root); }, 3, false);
  std::printf("TagLib scan, warm: %.3f s   speed-up %.2f x (target >= 3)\n", taglibWarm,
              taglibWarm / scanWarm);
#else
  std::printf("TagLib scan: not built (libtag1-dev missing)\n");
#endif
  const double statWalk = Seconds([&] { StatWalk(root); }, 5, false);
  std::unique_ptr<tb::TSubCatalog> updated;
  const double update = Seconds([&] { updated = Scan(root, catalog, scanned.get()); }, 3, false);
  std::printf("unchanged update:  %.3f s   stat walk %.3f s   ratio %.2f (target <= 1.5)\n", update,
              statWalk, update / statWalk);
  if (updated->FileCount() != scanned->FileCount()) {
    std::printf("update lost files: %u of %u\n", updated->FileCount(), scanned->FileCount());
    return 1;
  }
  if (cold) {
    const double floorCold = Seconds([&] { Floor(root); }, 1, true);
    const double scanCold = Seconds([&] { keep.push_back(Scan(root, catalog, nullptr)); }, 1, true);
    keep.clear();
    std::printf("full scan, cold:   %.3f s   floor %.3f s   ratio %.2f (target <= 1.1)\n", scanCold,
                floorCold, scanCold / floorCold);
  } else {
    std::printf("cold-cache figures skipped (drop_caches not writable)\n");
  }
  return g_sink == 42 ? 3 : 0;
}

// Load, save and resident memory of a catalog file, each against its floor in the same
// run: the load against reading the file's bytes, the save against writing (and syncing)
// as many bytes, the memory against the bytes of the catalogued texts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/safefile.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"

namespace {

using Clock = std::chrono::steady_clock;

// Time from a to b, so the earlier moment goes first.
double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The second field of statm is the number of resident pages: 2,500 pages of 4,096 bytes are
// 10,240,000 bytes. Gives 0 when the file cannot be opened or parsed.
long ResidentBytes() {
  FILE* f = std::fopen("/proc/self/statm", "r");
  long pages = 0, resident = 0;
  if (f != nullptr) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) {
      resident = 0;
    }
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

// What `cat file > /dev/null` does: 128 KiB reads into one buffer.
double BareRead(const std::string& path) {
  // Allocated before the clock starts, so the floor holds the open, the reads and the close alone.
  std::vector<char> buf(128 * 1024);
  auto t0 = Clock::now();
  int fd = open(path.c_str(), O_RDONLY);
  while (read(fd, buf.data(), buf.size()) > 0) {
  }
  close(fd);
  return Seconds(t0, Clock::now());
}

// Writing as many bytes to a new file in the same folder, synced, as a save does.
double BareWrite(const std::string& path, const std::string& bytes) {
  auto t0 = Clock::now();
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  size_t done = 0;
  while (done < bytes.size()) {
    // write may take fewer bytes than offered, so the loop advances by what was taken. At most 1
    // MiB goes per call: 2.5 MiB need three calls or more.
    ssize_t n = write(fd, bytes.data() + done, std::min<size_t>(bytes.size() - done, 1 << 20));
    if (n <= 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  // Inside the timing, because without it the floor would stop at the page cache.
  fsync(fd);
  close(fd);
  // The clock stops before the file is removed, so the unlink is not charged to the write.
  double t = Seconds(t0, Clock::now());
  unlink(path.c_str());
  return t;
}

// Sums the lengths alone, with no terminators or spare capacity. The result is the part of memory
// the catalog's texts need in any form.
uint64_t StringBytes(const tb::TCatalog& c) {
  uint64_t n = 0;
  std::vector<tb::TcatItem*> files;
  c.AllFiles(files);
  for (const tb::TcatItem* i : files) {
    n += i->Title().size() + i->Artist().size() + i->Album().size() + i->Year().size() +
         i->GenreText().size() + i->Comment().size() + i->UserField().size() + i->FileName().size();
  }
  std::vector<tb::TcatNode*> folders;
  c.AllFolders(folders);
  for (const auto& v : c.Volumes) {
    // Root folders are added to the list here so that their names and user fields are counted
    // along with the others.
    folders.push_back(v->RootFolder);
    n += v->Name.size() + v->RootPath.size() + v->Label.size() + v->Comment.size();
  }
  for (const tb::TcatNode* f : folders) {
    n += f->Name().size() + f->UserField().size();
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CATALOG.tbn WORK_DIR [CAT_MICROSECONDS]\n", argv[0]);
    return 2;
  }
  std::string path = argv[1];
  std::string work = argv[2];
  // Given in microseconds: 45000 is printed as 45.0 ms. It is shown beside the bare read and has
  // no part in the verdict.
  double catSeconds = argc > 3 ? std::atof(argv[3]) / 1e6 : 0;
  const int rounds = 5;

  // Running this before the first load also brings the file into the page cache, so both sides are
  // normally measured warm.
  double bareRead = 1e9;
  for (int r = 0; r < rounds; ++r) {
    bareRead = std::min(bareRead, BareRead(path));
  }

  // The first load also measures the memory it keeps.
  long before = ResidentBytes();
  // Created after the first memory sample, so the catalog object itself is part of the growth.
  auto catalog = std::make_unique<tb::TCatalog>();
  auto t0 = Clock::now();
  if (!tb::OpenCatalog(*catalog, path).Ok()) {
    std::fprintf(stderr, "cannot load %s\n", path.c_str());
    return 1;
  }
  double load = Seconds(t0, Clock::now());
  // Sampled before StringBytes runs, whose lists of files and folders would otherwise be counted
  // as catalog memory.
  long after = ResidentBytes();
  uint32_t files = catalog->FileCount();
  uint64_t strings = StringBytes(*catalog);
  double rssPerFile = static_cast<double>(after - before) / files;
  double stringsPerFile = static_cast<double>(strings) / files;
  // Starts at 1 because the measured load above was the first round.
  for (int r = 1; r < rounds; ++r) {
    // The previous catalog is freed by this assignment, before the clock starts, so tearing it
    // down is not part of the load time.
    catalog = std::make_unique<tb::TCatalog>();
    t0 = Clock::now();
    tb::OpenCatalog(*catalog, path);
    load = std::min(load, Seconds(t0, Clock::now()));
  }

  std::string out = work + "/core-bench-save.tbn";
  // Serialised once up front to give the floor exactly as many bytes as the catalog takes.
  std::string probe = tb::WriteCatalog(*catalog);
  double save = 1e9, bareWrite = 1e9;
  // Floor and save alternate, so a slow spell of the disk is likely to touch both. The best of
  // each is kept.
  for (int r = 0; r < rounds; ++r) {
    bareWrite = std::min(bareWrite, BareWrite(work + "/core-bench-floor.bin", probe));
    t0 = Clock::now();
    if (!tb::SaveCatalog(*catalog, out).Ok()) {
      std::fprintf(stderr, "cannot save %s\n", out.c_str());
      return 1;
    }
    save = std::min(save, Seconds(t0, Clock::now()));
  }
  unlink(out.c_str());

  std::printf("catalog: %u volumes, %u folders, %u files, %zu bytes\n", catalog->VolumeCount(),
              catalog->FolderCount(), files, probe.size());
  std::printf("bare read:  %8.1f ms (cat: %.1f ms)\n", bareRead * 1e3, catSeconds * 1e3);
  std::printf("load:       %8.1f ms  = %.2f x bare read (target <= 4)\n", load * 1e3,
              load / bareRead);
  std::printf("bare write: %8.1f ms (write + fsync)\n", bareWrite * 1e3);
  std::printf("save:       %8.1f ms  = %.2f x bare write (target <= 4)\n", save * 1e3,
              save / bareWrite);
  std::printf(
      "memory:     %8.1f bytes resident per file; strings %.1f bytes per file;"
      " overhead %.1f (target <= 100)\n",
      rssPerFile, stringsPerFile, rssPerFile - stringsPerFile);
  // All three must hold. With 180 bytes of text per file, 260 resident bytes are an overhead of 80
  // and pass; 290 would not.
  bool ok = load <= 4 * bareRead && save <= 4 * bareWrite && rssPerFile <= stringsPerFile + 100;
  std::printf("%s\n", ok ? "core bench: targets met" : "core bench: TARGET MISSED");
  return ok ? 0 : 1;
}

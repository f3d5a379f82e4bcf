// The local freedb index on a generated dump: 11 category folders, most discs one file each,
// every tenth bundled with others in "#FILENAME=" files, the index check disc among them.
// Build: BuildIndex against the floor of reading every file of the dump once (open, read,
// close, same order), rounds interleaved, the median counts; target build <= 2x floor.
// Lookup: Search + Read of random present ids, median; target <= 10 ms and <= 4x the floor of
// opening and reading the one index file the id is in.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "renamer/discid.h"
#include "renamer/localfreedb.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;
using namespace tb::renamer;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

const char* const kCategories[] = {"blues", "classical", "country", "data",       "folk", "jazz",
                                   "misc",  "newage",    "reggae",  "soundtrack", "rock"};

std::string Entry(uint32_t id, uint32_t n) {
  std::string e = "# xmcd\n#\n# Track frame offsets:\n";
  uint32_t tracks = 8 + n % 10;
  for (uint32_t t = 0; t < tracks; ++t) {
    e += "#\t" + std::to_string(150 + t * 15000) + "\n";
  }
  e += "#\n# Disc length: " + std::to_string(tracks * 200 + 2) + " seconds\n#\n# Revision: 0\n";
  e += "DISCID=" + DiscIdText(id) + "\nDTITLE=Artist " + std::to_string(n) + " / Album " +
       std::to_string(n) + "\nDYEAR=1999\nDGENRE=Rock\n";
  for (uint32_t t = 0; t < tracks; ++t) {
    e += "TTITLE" + std::to_string(t) + "=Track " + std::to_string(t + 1) + "\n";
  }
  e += "EXTD=\nPLAYORDER=\n";
  return e;
}

// Writes the dump unless a complete one of that size is there; returns the ids.
std::vector<uint32_t> MakeDump(const std::string& dir, uint32_t discs) {
  std::vector<uint32_t> ids;
  std::mt19937 rng(42);
  for (uint32_t i = 0; i + 1 < discs; ++i) {
    ids.push_back(static_cast<uint32_t>(rng()));
  }
  ids.push_back(FreedbDiscId(IndexCheckDisc()));
  const std::string marker = dir + "/.complete-" + std::to_string(discs);
  if (fs::exists(marker)) {
    return ids;
  }
  fs::remove_all(dir);
  for (const char* c : kCategories) {
    fs::create_directories(dir + "/" + c);
  }
  std::vector<std::string> bundles(11 * 16);
  for (uint32_t i = 0; i < ids.size(); ++i) {
    const char* cat = kCategories[i % 11];
    if (i % 10 == 3) {
      bundles[(i % 11) * 16 + (ids[i] >> 28)] +=
          "#FILENAME=" + DiscIdText(ids[i]) + "\n" + Entry(ids[i], i);
    } else {
      std::ofstream(dir + "/" + cat + "/" + DiscIdText(ids[i])) << Entry(ids[i], i);
    }
  }
  for (size_t b = 0; b < bundles.size(); ++b) {
    if (!bundles[b].empty()) {
      char name[16];
      std::snprintf(name, sizeof name, "%xxtoxx", static_cast<unsigned>(b % 16));
      std::ofstream(dir + "/" + kCategories[b / 16] + "/" + name) << bundles[b];
    }
  }
  std::ofstream(marker) << "ok\n";
  return ids;
}

// Reads every file of the dump once, in the index build's order.
size_t ReadAll(const std::string& dir) {
  size_t bytes = 0;
  std::vector<char> buf(1 << 16);
  std::vector<std::string> cats;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_directory()) {
      cats.push_back(e.path().filename().string());
    }
  }
  std::sort(cats.begin(), cats.end());
  for (const auto& c : cats) {
    std::vector<std::string> names;
    DIR* d = ::opendir((dir + "/" + c).c_str());
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') {
        names.emplace_back(e->d_name);
      }
    }
    ::closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
      int fd = ::open((dir + "/" + c + "/" + n).c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      ::fstat(fd, &st);
      ssize_t r;
      while ((r = ::read(fd, buf.data(), buf.size())) > 0) {
        bytes += static_cast<size_t>(r);
      }
      ::close(fd);
    }
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: renamer_bench DUMP_DIR DISCS [ROUNDS]\n");
    return 2;
  }
  const std::string dir = argv[1];
  const auto discs = static_cast<uint32_t>(std::stoul(argv[2]));
  const int rounds = argc > 3 ? std::max(1, std::stoi(argv[3])) : 3;
  auto t0 = Clock::now();
  std::vector<uint32_t> ids = MakeDump(dir, discs);
  std::printf("freedb dump: %u discs (%.1f s to make or find)\n", discs, Seconds(t0, Clock::now()));

  TLocalFreedb db(dir);
  std::vector<double> floor, build;
  size_t bytes = ReadAll(dir);  // warms the cache for both
  for (int r = 0; r < rounds; ++r) {
    auto a = Clock::now();
    bytes = ReadAll(dir);
    auto b = Clock::now();
    std::string error;
    if (!db.BuildAndCheckIndex({}, nullptr, &error)) {
      std::fprintf(stderr, "index build failed: %s\n", error.c_str());
      return 1;
    }
    auto c = Clock::now();
    floor.push_back(Seconds(a, b));
    build.push_back(Seconds(b, c));
  }
  const double fl = Median(floor), bu = Median(build);
  std::printf(
      "index build: %.3f s; floor (read every file once, %zu MB): %.3f s; ratio %.2f "
      "(target <= 2.00)\n",
      bu, bytes >> 20, fl, bu / fl);

  std::mt19937 rng(7);
  std::vector<double> look, lookFloor;
  std::vector<TCddbMatch> m;
  std::vector<char> buf(1 << 20);
  size_t misses = 0;
  for (int i = 0; i < 2000; ++i) {
    uint32_t id = ids[rng() % ids.size()];
    // The floor: the I/O a lookup cannot avoid, reading its index file and one read of the
    // entry where the index says it is.
    (void)db.Search(id, &m);
    const std::string loc = m.empty() ? std::string() : m[0].Location;
    const std::string entryFile = db.Folder() + loc.substr(0, loc.rfind('#'));
    const off_t entryAt = loc.empty() ? 0 : std::stoll(loc.substr(loc.rfind('#') + 1));
    auto a = Clock::now();
    int fd = ::open((db.Folder() + TLocalFreedb::BucketFileName(id)).c_str(), O_RDONLY | O_CLOEXEC);
    while (::read(fd, buf.data(), 16384) > 0) {
    }
    ::close(fd);
    fd = ::open(entryFile.c_str(), O_RDONLY | O_CLOEXEC);
    (void)::pread(fd, buf.data(), 16384, entryAt);
    ::close(fd);
    auto b = Clock::now();
    int r = db.Search(id, &m);
    TCdInfo info;
    if (r < 0 || !db.Read(m[0], &info)) {
      ++misses;
    }
    auto c = Clock::now();
    lookFloor.push_back(Seconds(a, b));
    look.push_back(Seconds(b, c));
  }
  const double lk = Median(look) * 1000, lf = Median(lookFloor) * 1000;
  std::printf(
      "lookup by disc id (search + read): %.3f ms median; floor (read its index file, one read "
      "of the entry): %.3f ms; ratio %.2f (targets <= 10 ms, <= 4.00); %zu missed\n",
      lk, lf, lk / lf, misses);
  bool ok = bu <= 2.0 * fl && lk <= 10.0 && lk <= 4.0 * lf && misses == 0;
  std::printf("%s\n", ok ? "targets met" : "TARGET MISSED");
  return ok ? 0 : 1;
}

// fileops_bench WORK_DIR [RAM_DIR]: the copy engine against cp -r --preserve=timestamps (a
// copy keeps its modification time, which the catalog's dates and the fast update rely on,
// so the peer must keep it too), and the delete against rm -r, on the same files in the same
// run. TB_BENCH_VERBOSE prints every round. Exits non-zero when a target is missed.
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "core/tcatalog.h"
#include "fileops/fileio.h"
#include "fileops/runfileop.h"
#include "fileops/tcatfileop.h"
#include "volumes/tdmthread.h"

namespace fs = std::filesystem;
using namespace tb;
using namespace tb::fileops;

namespace {

double Seconds(const std::function<void()>& f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void Shell(const std::string& command) {
  if (std::system(command.c_str()) != 0) {
    std::fprintf(stderr, "failed: %s\n", command.c_str());
    std::exit(2);
  }
}

std::string Quoted(const std::string& s) {
  return "'" + s + "'";
}

// albums x tracks files of `bytes` each (MPEG frame headers, varied bytes).
void MakeCorpus(const std::string& dir, int albums, int tracks, size_t bytes) {
  fs::remove_all(dir);
  std::string body;
  body.reserve(bytes);
  for (size_t i = 0; body.size() < bytes; ++i) {
    body += "\xff\xfb\x90\x00";
    body.append(413, static_cast<char>(i * 7));
  }
  body.resize(bytes);
  for (int a = 0; a < albums; ++a) {
    const std::string album = dir + "/Album " + std::to_string(a);
    fs::create_directories(album);
    for (int t = 0; t < tracks; ++t) {
      body[100] = static_cast<char>(t);
      std::ofstream(album + "/" + std::to_string(t) + " Track.mp3", std::ios::binary) << body;
    }
  }
}

// A catalog volume over an existing tree (folders and files as a scan would list them).
TSubCatalog* Catalogue(TCatalog& catalog, const std::string& root) {
  auto v = std::make_unique<TSubCatalog>();
  v->Catalog = &catalog;
  v->SetRootPath(root + "/");
  v->Name = fs::path(root).filename().string();
  std::function<void(TcatNode*, const fs::path&)> walk = [&](TcatNode* node, const fs::path& p) {
    std::vector<fs::directory_entry> entries(fs::directory_iterator(p), {});
    std::sort(entries.begin(), entries.end());
    for (const auto& e : entries) {
      if (e.is_directory()) {
        auto n = std::make_unique<TcatNode>();
        n->SetNameText(e.path().filename().string());
        walk(node->AddFolder(std::move(n)), e.path());
      } else {
        auto i = std::make_unique<TcatItem>();
        i->SetFileName(e.path().filename().string());
        i->Size = static_cast<uint32_t>(e.file_size());
        node->AddFile(std::move(i));
      }
    }
  };
  walk(v->RootFolder, root);
  return catalog.AddVolume(std::move(v));
}

void Drop(const std::string& dir) {
  fs::remove_all(dir);
  Shell("sync");
}

struct TFigure {
  const char* Name;
  double Ours, Peer, Target;
  double Floor = 0;  // copies: the same guarantees in bare calls, shown without a target
};

// The files of a corpus, listed once: folder name and the file names in it.
using TListing = std::vector<std::pair<std::string, std::vector<std::string>>>;
TListing ListCorpus(const std::string& source) {
  TListing out;
  std::vector<fs::directory_entry> albums(fs::directory_iterator(source), {});
  std::sort(albums.begin(), albums.end());
  for (const auto& album : albums) {
    out.emplace_back(album.path().filename().string(), std::vector<std::string>());
    for (const auto& f : fs::directory_iterator(album.path())) {
      out.back().second.push_back(f.path().filename().string());
    }
    std::sort(out.back().second.begin(), out.back().second.end());
  }
  return out;
}

// The least a copy with the engine's guarantees needs: per file the source opened and asked
// for its length and times, an unnamed file in the target folder, the bytes (read and
// written across file systems), the times, and the name given only when complete (linkat
// fails on a taken name: nothing is replaced). Folders are made as the files need them.
// Exits on an error.
void FloorCopy(const std::string& source, const TListing& listing, const std::string& target) {
  static std::vector<char> buffer(1u << 20);
  for (const auto& [album, names] : listing) {
    const std::string from = source + "/" + album + "/", dir = target + "/" + album;
    const int dirFd = ::mkdir(dir.c_str(), 0777) == 0
                          ? ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)
                          : -1;
    bool ok = dirFd >= 0;
    for (size_t i = 0; ok && i < names.size(); ++i) {
      const int in = ::open((from + names[i]).c_str(), O_RDONLY | O_CLOEXEC);
      struct stat st {};
      ok = in >= 0 && ::fstat(in, &st) == 0;
      const int out =
          ok ? ::openat(dirFd, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, st.st_mode & 0777) : -1;
      ok = ok && out >= 0;
      bool range = true;
      for (off_t done = 0; ok && done < st.st_size;) {
        ssize_t n = -1;
        if (range) {
          n = ::copy_file_range(in, nullptr, out, nullptr, size_t(st.st_size - done), 0);
          if (n < 0 && errno == EXDEV && done == 0) {
            range = false;
            continue;
          }
        } else {
          n = ::read(in, buffer.data(), buffer.size());
          ok = n > 0 && ::write(out, buffer.data(), size_t(n)) == n;
        }
        ok = ok && n > 0;
        done += n;
      }
      const struct timespec times[2] = {st.st_atim, st.st_mtim};
      ok = ok && ::futimens(out, times) == 0;
      const std::string self = "/proc/self/fd/" + std::to_string(out);
      ok = ok && ::linkat(AT_FDCWD, self.c_str(), dirFd, names[i].c_str(), AT_SYMLINK_FOLLOW) == 0;
      if (in >= 0) {
        ::close(in);
      }
      if (out >= 0) {
        ::close(out);
      }
    }
    if (dirFd >= 0) {
      ::close(dirFd);
    }
    if (!ok) {
      std::fprintf(stderr, "floor copy failed in %s\n", dir.c_str());
      std::exit(2);
    }
  }
}

// Best of `rounds`, ours and the peer taking turns at going first.
TFigure CompareCopy(const char* name, const std::string& source, const std::string& destBase,
                    int rounds) {
  double ours = 1e9, peer = 1e9, floor = 1e9;
  vol::TDMThread monitor(nullptr, false);
  const TListing listing = ListCorpus(source);
  for (int r = 0; r < rounds; ++r) {
    const std::string a = destBase + "/ours", b = destBase + "/peer", c = destBase + "/floor";
    Drop(a);
    Drop(b);
    Drop(c);
    fs::create_directories(a);
    fs::create_directories(c);
    double lastFloor = 0;
    auto runFloor = [&] {
      lastFloor = Seconds([&] { FloorCopy(source, listing, c); });
      floor = std::min(floor, lastFloor);
    };
    if (r % 2 == 1) {
      runFloor();
    }
    double lastPeer = 0;
    auto runPeer = [&] {
      lastPeer = Seconds(
          [&] { Shell("cp -r --preserve=timestamps " + Quoted(source) + " " + Quoted(b)); });
      peer = std::min(peer, lastPeer);
    };
    if (r % 2 == 0) {
      runPeer();
    }
    TCatalog catalog;
    TSubCatalog* v = Catalogue(catalog, source);
    TcatFileOp op(&monitor);
    op.FoldersToDo = {v->RootFolder->Folders.begin(), v->RootFolder->Folders.end()};
    size_t asked = 0;
    op.OnAskError = [&](int, TFileOpObject, std::string&, int& answer) {
      ++asked;
      answer = kAbort;
    };
    const double mine = Seconds([&] { RunDiskWork(op, TFileOpKind::Copy, a); });
    ours = std::min(ours, mine);
    if (r % 2 == 1) {
      runPeer();
    } else {
      runFloor();
    }
    if (std::getenv("TB_BENCH_VERBOSE") != nullptr) {
      std::fprintf(stderr, "%s: round %d (%s): ours %.3f s, peer %.3f s, floor %.3f s\n", name, r,
                   r % 2 == 0 ? "peer, ours, floor" : "floor, ours, peer", mine, lastPeer,
                   lastFloor);
    }
    if (asked != 0 || op.DoneFiles.size() != catalog.FileCount()) {
      std::fprintf(stderr, "%s: the copy did not complete (%zu of %u)\n", name, op.DoneFiles.size(),
                   catalog.FileCount());
      std::exit(2);
    }
    Drop(a);
    Drop(b);
    Drop(c);
  }
  return {name, ours, peer, 1.1, floor};
}

TFigure CompareDelete(const std::string& base, int rounds) {
  double ours = 1e9, peer = 1e9;
  vol::TDMThread monitor(nullptr, false);
  for (int r = 0; r < rounds; ++r) {
    const std::string a = base + "/del-ours", b = base + "/del-peer";
    MakeCorpus(a, 500, 20, 4096);
    MakeCorpus(b, 500, 20, 4096);
    Shell("sync");
    peer = std::min(peer, Seconds([&] { Shell("rm -r " + Quoted(b)); }));
    TCatalog catalog;
    TSubCatalog* v = Catalogue(catalog, a);
    TcatFileOp op(&monitor);
    op.DeleteToRecycleBin = false;
    op.FoldersToDo = {v->RootFolder->Folders.begin(), v->RootFolder->Folders.end()};
    ours = std::min(ours, Seconds([&] {
                      RunFileOperation(catalog, op, {}, TFileOpKind::Delete, 2);
                      RemoveEmptyDirectory(a);  // the root itself, as rm -r does
                    }));
    if (catalog.FileCount() != 0 || fs::exists(a + "/Album 0")) {
      std::fprintf(stderr, "delete: not everything went\n");
      std::exit(2);
    }
    fs::remove_all(a);
  }
  return {"delete 10,000 catalogued files vs rm -r", ours, peer, 1.5};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: fileops_bench WORK_DIR [RAM_DIR]\n");
    return 2;
  }
  const std::string work = fs::absolute(argv[1]).string();
  const std::string ram = argc > 2 ? std::string(argv[2]) : std::string();
  const int files = std::getenv("TB_FILEOPS_BENCH_FILES")
                        ? std::atoi(std::getenv("TB_FILEOPS_BENCH_FILES"))
                        : 2000;
  const int albums = std::max(1, files / 20);
  std::vector<TFigure> figures;
  const std::string diskCorpus = work + "/corpus";
  MakeCorpus(diskCorpus, albums, 20, 125000);
  Shell("sync");
  figures.push_back(
      CompareCopy("copy 2,000 MP3s disk -> disk vs cp -r, times kept", diskCorpus, work, 6));
  if (!ram.empty()) {
    const std::string ramCorpus = ram + "/corpus";
    MakeCorpus(ramCorpus, albums, 20, 125000);
    figures.push_back(
        CompareCopy("copy 2,000 MP3s tmpfs -> disk vs cp -r, times kept", ramCorpus, work, 6));
    fs::remove_all(ramCorpus);
  }
  fs::remove_all(diskCorpus);
  figures.push_back(CompareDelete(work, 3));
  int status = 0;
  for (const auto& f : figures) {
    const double ratio = f.Ours / f.Peer;
    const bool met = ratio <= f.Target;
    std::printf("%-45s ours %.3f s, peer %.3f s, ratio %.2f (target <= %.1f) %s\n", f.Name, f.Ours,
                f.Peer, ratio, f.Target, met ? "met" : "MISSED");
    status |= met ? 0 : 1;
    if (f.Floor > 0) {
      std::printf("%-45s ours vs the same guarantees in bare calls (%.3f s): %.2f (no target)\n",
                  "", f.Floor, f.Ours / f.Floor);
    }
  }
  return status;
}

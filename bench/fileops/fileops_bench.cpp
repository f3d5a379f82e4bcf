// fileops_bench WORK_DIR [RAM_DIR]: the copy engine against cp -r --preserve=timestamps (a
// copy keeps its modification time, which the catalog's dates and the fast update rely on,
// so the peer must keep it too), and the delete against rm -r, on the same files in the same
// run. TB_BENCH_VERBOSE prints every round. Exits non-zero when a target is missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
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
};

// Best of `rounds`, ours and the peer taking turns at going first.
TFigure CompareCopy(const char* name, const std::string& source, const std::string& destBase,
                    int rounds) {
  double ours = 1e9, peer = 1e9;
  vol::TDMThread monitor(nullptr, false);
  for (int r = 0; r < rounds; ++r) {
    const std::string a = destBase + "/ours", b = destBase + "/peer";
    Drop(a);
    Drop(b);
    fs::create_directories(a);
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
    }
    if (std::getenv("TB_BENCH_VERBOSE") != nullptr) {
      std::fprintf(stderr, "%s: round %d (%s first): ours %.3f s, peer %.3f s\n", name, r,
                   r % 2 == 0 ? "peer" : "ours", mine, lastPeer);
    }
    if (asked != 0 || op.DoneFiles.size() != catalog.FileCount()) {
      std::fprintf(stderr, "%s: the copy did not complete (%zu of %u)\n", name, op.DoneFiles.size(),
                   catalog.FileCount());
      std::exit(2);
    }
    Drop(a);
    Drop(b);
  }
  return {name, ours, peer, 1.1};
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
  }
  return status;
}

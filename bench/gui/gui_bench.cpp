// Window timings on a catalog of a million files (made once and kept in the work folder),
// each against its floor: the same job done by the engine alone, without model or view:
//   open + first screen   against the engine's load of the same file
//   a folder of 50,000    against the engine's sort of its 50,000 rows by name
//   All Files by Artist   against the engine's sort of the group's rows by artist
//   expand Artists        against the engine's value list of the Artists group
// Prints milliseconds, best of a few rounds, and the ratios; exits 1 when a ratio misses its
// target.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHeaderView>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTreeView>

#include "app/ui/tmainwindow.h"
#include "browse/groups.h"
#include "browse/ui/filelistview.h"
#include "browse/ui/foldertreemodel.h"
#include "browse/ui/grouptreemodel.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "settings/ttbnstorage.h"

namespace {

using Clock = std::chrono::steady_clock;
double Ms(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double, std::milli>(b - a).count();
}

// 20 volumes; volume 0 holds the 50,000-file folder, the rest artists/albums of 12 tracks.
void MakeCatalog(const std::string& path, int files) {
  tb::TCatalog c;
  std::mt19937 rng(7);
  std::vector<std::string> artists;
  for (int i = 0; i < 20000; ++i) {
    artists.push_back("Artist " + std::to_string(rng() % 1000000));
  }
  auto addFile = [&](tb::TcatNode* f, int n, const std::string& artist, const std::string& album) {
    auto item = std::make_unique<tb::TcatItem>();
    std::string name = "Track " + std::to_string(n) + " " + std::to_string(rng() % 100000) + ".mp3";
    std::string title = "Title " + std::to_string(rng() % 500000);
    std::string year = std::to_string(1960 + rng() % 60);
    std::string_view texts[tb::kItemStrCount] = {title, artist, album, year, "", "", "", name};
    item->SetTexts(texts);
    item->HasTag = true;
    item->Size = 3000000 + rng() % 5000000;
    item->Duration = 120 + rng() % 300;
    item->Bitrate = 192;
    item->Track = static_cast<uint16_t>(n % 20 + 1);
    item->GenreIndex = static_cast<uint8_t>(rng() % 148);
    f->AddFile(std::move(item));
  };
  int made = 0;
  {
    auto v = std::make_unique<tb::TSubCatalog>();
    v->Name = "Big Folder";
    v->RootPath = "/bench/big/";
    v->DriveType = 3;
    v->RootFolder->SetNameText(v->Name);
    auto big = std::make_unique<tb::TcatNode>();
    big->SetNameText("Everything");
    tb::TcatNode* b = v->RootFolder->AddFolder(std::move(big));
    for (int i = 0; i < 50000 && made < files; ++i, ++made) {
      addFile(b, i, artists[rng() % artists.size()], "Mixed");
    }
    c.AddVolume(std::move(v));
  }
  for (int vol = 1; made < files; ++vol) {
    auto v = std::make_unique<tb::TSubCatalog>();
    v->Name = "Disc " + std::to_string(vol);
    v->RootPath = "/bench/disc" + std::to_string(vol) + "/";
    v->DriveType = vol % 3 == 0 ? 5 : 3;
    v->RootFolder->SetNameText(v->Name);
    for (int a = 0; a < 400 && made < files; ++a) {
      const std::string& artist = artists[rng() % artists.size()];
      auto af = std::make_unique<tb::TcatNode>();
      af->SetNameText(artist);
      tb::TcatNode* an = v->RootFolder->AddFolder(std::move(af));
      for (int al = 0; al < 10 && made < files; ++al) {
        std::string album = "Album " + std::to_string(rng() % 100000);
        auto f = std::make_unique<tb::TcatNode>();
        f->SetNameText(album);
        tb::TcatNode* n = an->AddFolder(std::move(f));
        for (int t = 0; t < 12 && made < files; ++t, ++made) {
          addFile(n, t, artist, album);
        }
      }
    }
    c.AddVolume(std::move(v));
  }
  tb::TCatalogFileResult r = tb::SaveCatalog(c, path);
  if (!r.Ok()) {
    std::fprintf(stderr, "cannot write %s: %s\n", path.c_str(), r.Message.c_str());
    std::exit(1);
  }
}

double ReadBytesMs(const std::string& path) {
  auto t0 = Clock::now();
  std::ifstream in(path, std::ios::binary);
  std::vector<char> buf(1 << 20);
  size_t total = 0;
  while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0) {
    total += static_cast<size_t>(in.gcount());
  }
  auto t1 = Clock::now();
  if (total == 0) {
    std::exit(1);
  }
  return Ms(t0, t1);
}

int g_missed = 0;

void Report(const char* what, double ms, double floorMs, double targetRatio) {
  const double ratio = floorMs > 0 ? ms / floorMs : 1e9;
  const bool ok = ratio <= targetRatio;
  g_missed += !ok;
  std::printf("%-34s %9.1f ms   floor %8.1f ms   ratio %6.2f   target <= %.1f: %s\n", what, ms,
              floorMs, ratio, targetRatio, ok ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  Q_INIT_RESOURCE(resources);
  std::string path = argc > 1 ? argv[1] : "/tmp/tunebinder-bench/gui-1m.tbn";
  int files = argc > 2 ? std::atoi(argv[2]) : 1000000;
  if (!QFileInfo::exists(QString::fromStdString(path))) {
    std::printf("making %s (%d files)...\n", path.c_str(), files);
    MakeCatalog(path, files);
  }
  const int rounds = 3;
  double open = 1e18, openFloor = 1e18, bytesFloor = 1e18, folder = 1e18, folderFloor = 1e18,
         sort = 1e18, sortFloor = 1e18, expand = 1e18, expandFloor = 1e18;
  for (int round = 0; round < rounds; ++round) {
    // Settings of its own for each round: the window starts empty, as it does the first
    // time, instead of opening the catalog the round before left as the last one.
    QTemporaryDir settingsDir;
    tb::TStorageLocation loc;
    loc.SettingsFile = settingsDir.filePath(QStringLiteral("bench.ini"));
    tb::TMainWindow w(loc);
    w.resize(1200, 800);
    w.show();
    QApplication::processEvents();
    bytesFloor = std::min(bytesFloor, ReadBytesMs(path));
    {
      tb::TCatalog alone;
      auto l0 = Clock::now();
      if (!tb::OpenCatalog(alone, path).Ok()) {
        std::fprintf(stderr, "cannot load %s\n", path.c_str());
        return 1;
      }
      openFloor = std::min(openFloor, Ms(l0, Clock::now()));
    }
    // Open and first screen: load, trees, the first volume open, painted.
    auto t0 = Clock::now();
    w.Document().OpenCatalogFile(QString::fromStdString(path));
    w.repaint();
    QApplication::processEvents();
    auto t1 = Clock::now();
    open = std::min(open, Ms(t0, t1));
    if (w.Catalog().FileCount() < static_cast<uint32_t>(files)) {
      std::fprintf(stderr, "catalog has %u files\n", w.Catalog().FileCount());
      return 1;
    }

    // The folder of 50,000 files, sorted by name as the list is by default.
    tb::TcatNode* big = w.Catalog().Volumes[0]->RootFolder->Folders[0];
    // Floor: the engine's sort of the same rows by name.
    {
      std::vector<tb::TRowRef> rows;
      for (tb::TcatItem* f : big->Files) {
        rows.emplace_back(f);
      }
      auto k0 = Clock::now();
      tb::SortRowRefs(rows, tb::kColName, Qt::AscendingOrder);
      folderFloor = std::min(folderFloor, Ms(k0, Clock::now()));
    }
    auto g0 = Clock::now();
    w.SelectFolder(big);
    w.FileList(tb::kTabCatalog)->repaint();
    QApplication::processEvents();
    auto g1 = Clock::now();
    folder = std::min(folder, Ms(g0, g1));
    if (w.ListModel(tb::kTabCatalog)->rowCount() != static_cast<int>(big->Files.size())) {
      std::fprintf(stderr, "folder rows: %d\n", w.ListModel(tb::kTabCatalog)->rowCount());
      return 1;
    }

    // All Files by Artist.
    w.ShowTab(tb::kTabGroups);
    w.GroupTree()->setCurrentIndex(w.GroupModel()->GroupIndex(tb::TGroup::AllFiles));
    QApplication::processEvents();
    tb::TFileListModel* groups = w.ListModel(tb::kTabGroups);
    {
      // Floor: the engine's sort of the group's rows by artist, from the order the list
      // shows them in (by name), as the header click starts from.
      std::vector<tb::TRowRef> rows = tb::GroupRows(w.Catalog(), tb::TGroup::AllFiles, nullptr);
      if (rows.size() != static_cast<size_t>(groups->rowCount())) {
        std::fprintf(stderr, "group rows: %zu, list rows %d\n", rows.size(), groups->rowCount());
        return 1;
      }
      rows = groups->Rows();
      auto s0 = Clock::now();
      tb::SortRowRefs(rows, tb::kColArtist, Qt::AscendingOrder);
      sortFloor = std::min(sortFloor, Ms(s0, Clock::now()));
    }
    // A header click, as the user sorts.
    auto h0 = Clock::now();
    w.FileList(tb::kTabGroups)->header()->sectionClicked(tb::kColArtist);
    w.FileList(tb::kTabGroups)->repaint();
    QApplication::processEvents();
    auto h1 = Clock::now();
    sort = std::min(sort, Ms(h0, h1));

    // Expanding Artists.
    // Floor: the engine's value list of the Artists group.
    auto e0 = Clock::now();
    const size_t artistCount = tb::BuildGroupValues(w.Catalog(), tb::TGroup::Artists).Count();
    expandFloor = std::min(expandFloor, Ms(e0, Clock::now()));
    QModelIndex artists = w.GroupModel()->GroupIndex(tb::TGroup::Artists);
    auto x0 = Clock::now();
    w.GroupTree()->expand(artists);
    w.GroupTree()->repaint();
    QApplication::processEvents();
    auto x1 = Clock::now();
    expand = std::min(expand, Ms(x0, x1));
    if (w.GroupModel()->rowCount(artists) == 0 || artistCount == 0) {
      std::fprintf(stderr, "no artists\n");
      return 1;
    }
    w.Settings().AutosaveCatalog = false;
    w.Catalog().Modified = false;
  }
  std::printf("catalog: %s, %d files, best of %d rounds\n", path.c_str(), files, rounds);
  std::printf("(reading the file's bytes alone: %.1f ms)\n", bytesFloor);
  // The window may cost as much again as the engine's own work, no more.
  Report("open + first screen", open, openFloor, 2);
  Report("open a folder of 50,000 files", folder, folderFloor, 2);
  Report("sort All Files by Artist", sort, sortFloor, 2);
  Report("expand Artists", expand, expandFloor, 2);
  std::printf("%s\n", g_missed ? "gui bench: TARGET MISSED" : "gui bench: targets met");
  return g_missed ? 1 : 0;
}

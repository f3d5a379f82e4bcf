// Writing tags that wait in the catalog, as "&Update changed ID3 Tags" does, on files whose
// new tags fit their old space: ours (UpdateChangedTags), TagLib's save() of the same change,
// and the I/O floor: the calls no such write can do without, given the tag's length in
// advance (see FloorWrite). One thread, warm cache, rounds interleaved, the median round
// counts. Then Capitalize over the Title and Artist of many rows, catalog only.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <unistd.h>
#include <vector>

#include "audio/fileinfo.h"
#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "tags/batchops.h"
#include "tags/updatetags.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

std::string BE32Syncsafe(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 3; i >= 0; --i) {
    s[static_cast<size_t>(i)] = static_cast<char>(v & 0x7F);
    v >>= 7;
  }
  return s;
}

std::string Frame3(const char* id, const std::string& text) {
  std::string body = std::string(1, '\0') + text;
  std::string f = id;
  const uint32_t n = static_cast<uint32_t>(body.size());
  f += static_cast<char>(n >> 24);
  f += static_cast<char>(n >> 16);
  f += static_cast<char>(n >> 8);
  f += static_cast<char>(n);
  f += std::string(2, '\0');
  return f + body;
}

// An ID3v2.3 tag with room to spare, 20 silent MPEG frames, an ID3v1 tag.
std::string MakeFile(int i) {
  char title[32];
  std::snprintf(title, sizeof title, "Title A%05d", i);
  std::string frames = Frame3("TIT2", title) + Frame3("TPE1", "Some Artist") +
                       Frame3("TALB", "Some Album") + Frame3("TRCK", "3");
  frames += std::string(1024, '\0');
  std::string out = "ID3";
  out += '\x03';
  out += '\0';
  out += '\0';
  out += BE32Syncsafe(static_cast<uint32_t>(frames.size()));
  out += frames;
  std::string mpeg(417, '\0');
  mpeg[0] = '\xFF';
  mpeg[1] = '\xFB';
  mpeg[2] = '\x90';
  for (int k = 0; k < 20; ++k) {
    out += mpeg;
  }
  std::string v1(128, '\0');
  v1.replace(0, 3, "TAG");
  v1.replace(3, std::strlen(title), title);
  v1[127] = '\xFF';
  return out + v1;
}

// The least a write of both tags in their old places needs: the file's length and last-write
// time (where the ID3v1 tag sits; whether the file is still the one catalogued), the old
// ID3v2 tag (whether the new one fits; the frames the catalog does not manage are kept) and
// the last 128 bytes (an ID3v1 tag to replace or not), the two tags written where they
// belong, and the times put back, as the catalog's dates rely on them. False on an error.
bool FloorWrite(const std::string& path, const std::string& v2, const std::string& v1,
                std::string& scratch) {
  // The read need not update the access time, which is put back.
  const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOATIME);
  if (fd < 0) {
    return false;
  }
  struct stat st {};
  bool ok = ::fstat(fd, &st) == 0 && st.st_size >= off_t(v2.size() + v1.size());
  const off_t end = ok ? st.st_size - off_t(v1.size()) : 0;
  scratch.resize(v2.size());
  ok = ok && ::pread(fd, scratch.data(), v2.size(), 0) == ssize_t(v2.size());
  ok = ok && ::pread(fd, scratch.data(), v1.size(), end) == ssize_t(v1.size());
  ok = ok && ::pwrite(fd, v2.data(), v2.size(), 0) == ssize_t(v2.size());
  ok = ok && ::pwrite(fd, v1.data(), v1.size(), end) == ssize_t(v1.size());
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  ok = ok && ::futimens(fd, times) == 0;
  return ::close(fd) == 0 && ok;
}

class TQuietPrompter final : public tb::IPrompter {
 public:
  void ShowMessage(std::string_view, std::string_view, tb::TPromptIcon) override {}
  tb::TPromptAnswer Ask(std::string_view, std::string_view, tb::TPromptIcon,
                        const std::vector<tb::TPromptAnswer>&, tb::TPromptAnswer d) override {
    return d;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR FILES [ROWS] [ROUNDS]\n", argv[0]);
    return 2;
  }
  const std::string dir = std::string(argv[1]) + "/";
  const int count = std::atoi(argv[2]);
  const int rowCount = argc > 3 ? std::atoi(argv[3]) : 100000;
  const int rounds = argc > 4 ? std::max(1, std::atoi(argv[4])) : 5;
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir + "ours");
  std::filesystem::create_directories(dir + "peer");
  std::filesystem::create_directories(dir + "floor");
  for (const char* kind : {"ours/", "peer/", "floor/"}) {
    for (int i = 0; i < count; ++i) {
      std::ofstream(dir + kind + std::to_string(i) + ".mp3", std::ios::binary) << MakeFile(i);
    }
  }
  TQuietPrompter quiet;
  tb::SetPrompter(&quiet);
  tb::audio::TFileInfoOptions options;
  tb::audio::InstallTagWriter(options);

  // Our catalog of the "ours" copy: a folder volume.
  tb::TCatalog catalog;
  auto v = std::make_unique<tb::TSubCatalog>();
  v->Name = "Bench";
  v->RootPath = dir + "ours/";
  v->DriveType = 3;
  v->MountPrefixLength = 1;
  tb::TSubCatalog* volume = catalog.AddVolume(std::move(v));
  std::vector<tb::TcatItem*> items;
  for (int i = 0; i < count; ++i) {
    auto item = tb::audio::CreateItemFromFile(dir + "ours/" + std::to_string(i) + ".mp3", nullptr,
                                              options, &catalog);
    if (!item) {
      std::fprintf(stderr, "file %d not catalogued\n", i);
      return 1;
    }
    items.push_back(volume->RootFolder->AddFile(std::move(item)));
  }
  std::vector<std::string> peerFiles, floorFiles;
  for (int i = 0; i < count; ++i) {
    peerFiles.push_back(dir + "peer/" + std::to_string(i) + ".mp3");
    floorFiles.push_back(dir + "floor/" + std::to_string(i) + ".mp3");
  }
  // Our writer rewrites the ID3v2 tag in its old space and the ID3v1 block.
  const size_t tagBytes = MakeFile(0).size() - 20 * 417;
  const std::string floorV2(tagBytes - 128, 'x'), floorV1(128, 'y');
  const std::string bareBlock(tagBytes, 'x');
  std::string scratch;

  std::vector<double> ours, peer, floor, bare;
  int updated = 0;
  for (int r = 0; r < rounds; ++r) {
    const char letter = static_cast<char>('B' + r % 20);
    for (int i = 0; i < count; ++i) {
      char title[32];
      std::snprintf(title, sizeof title, "Title %c%05d", letter, i);
      items[static_cast<size_t>(i)]->SetTitle(title);
      items[static_cast<size_t>(i)]->TagChanged = true;
    }
    tb::tags::TWriteDecisions decisions;
    auto t0 = Clock::now();
    const tb::tags::TUpdateTagsResult res =
        tb::tags::UpdateChangedTags(*volume, decisions, {}, false);
    auto t1 = Clock::now();
    ours.push_back(Seconds(t0, t1));
    updated = res.Updated;

    t0 = Clock::now();
    for (int i = 0; i < count; ++i) {
      TagLib::MPEG::File f(peerFiles[static_cast<size_t>(i)].c_str(), false);
      char title[32];
      std::snprintf(title, sizeof title, "Title %c%05d", letter, i);
      f.tag()->setTitle(title);
      f.save();
    }
    t1 = Clock::now();
    peer.push_back(Seconds(t0, t1));

    t0 = Clock::now();
    for (const std::string& p : floorFiles) {
      if (!FloorWrite(p, floorV2, floorV1, scratch)) {
        std::fprintf(stderr, "floor write failed\n");
        return 1;
      }
    }
    t1 = Clock::now();
    floor.push_back(Seconds(t0, t1));

    // For comparison only: as many bytes as both tags in one write at the start, nothing
    // read, the times not kept.
    t0 = Clock::now();
    for (const std::string& p : floorFiles) {
      const int fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
      if (fd < 0 || ::pwrite(fd, bareBlock.data(), bareBlock.size(), 0) != ssize_t(tagBytes)) {
        std::fprintf(stderr, "bare write failed\n");
        return 1;
      }
      ::close(fd);
    }
    t1 = Clock::now();
    bare.push_back(Seconds(t0, t1));
  }
  if (updated != count) {
    std::fprintf(stderr, "only %d of %d files updated\n", updated, count);
    return 1;
  }
  const double o = Median(ours), p = Median(peer), f = Median(floor), b = Median(bare), n = count;
  std::printf("update-tags: files: %d, tag bytes: %zu, rounds: %d (median)\n", count, tagBytes,
              rounds);
  std::printf("ours     %8.0f files/s  %7.2f us/file\n", n / o, o / n * 1e6);
  std::printf("taglib   %8.0f files/s  %7.2f us/file\n", n / p, p / n * 1e6);
  std::printf("io floor %8.0f files/s  %7.2f us/file\n", n / f, f / n * 1e6);
  std::printf("bare pwrite %5.0f files/s  %7.2f us/file (open, one pwrite, close: no target)\n",
              n / b, b / n * 1e6);
  const double speedup = p / o, overFloor = o / f;
  std::printf("ours vs taglib: %.2fx files/s (target >= 3)\n", speedup);
  std::printf("ours vs floor:  %.2fx time (target <= 2)\n", overFloor);
  bool ok = speedup >= 3 && overFloor <= 2;

  // Capitalize over Title and Artist of many rows, catalog only.
  tb::TCatalog big;
  auto bv = std::make_unique<tb::TSubCatalog>();
  bv->Name = "Rows";
  bv->RootPath = "/nonexistent-bench-volume/";
  tb::TSubCatalog* bigVolume = big.AddVolume(std::move(bv));
  std::vector<tb::browse::TBrowseRow> rows;
  rows.reserve(static_cast<size_t>(rowCount));
  for (int i = 0; i < rowCount; ++i) {
    auto item = std::make_unique<tb::TcatItem>();
    item->SetFileName("f" + std::to_string(i) + ".mp3");
    item->SetTitle("the LONG and winding road " + std::to_string(i));
    item->SetArtist(i % 7 == 0 ? "sigur rós" : "the beatles (remastered)");
    item->HasTag = true;
    rows.push_back(tb::browse::TBrowseRow::OfFile(bigVolume->RootFolder->AddFile(std::move(item))));
  }
  tb::tags::TFieldSet fields{};
  fields[tb::tags::kFieldTitle] = true;
  fields[tb::tags::kFieldArtist] = true;
  std::vector<double> caps;
  for (int r = 0; r < rounds; ++r) {
    for (int i = 0; i < rowCount; ++i) {  // the texts as they were, untimed
      tb::TcatItem* f = rows[static_cast<size_t>(i)].File;
      f->SetTitle("the LONG and winding road " + std::to_string(i));
      f->SetArtist(i % 7 == 0 ? "sigur rós" : "the beatles (remastered)");
    }
    tb::tags::TEditContext ctx;
    ctx.CatalogOnly = true;
    const auto t0 = Clock::now();
    const tb::tags::TBatchResult res =
        tb::tags::RunCaseOperation(rows, fields, tb::tags::TCaseOp::Capitalize, ctx);
    caps.push_back(Seconds(t0, Clock::now()));
    if (res.Changed != rowCount) {
      std::fprintf(stderr, "capitalize changed %d of %d rows\n", res.Changed, rowCount);
      return 1;
    }
  }
  const double c = Median(caps);
  std::printf("capitalize: %d rows, Title and Artist, catalog only: %.3f s (target <= 1 s)\n",
              rowCount, c);
  ok = ok && c <= 1.0;
  std::printf("%s\n", ok ? "targets met" : "TARGETS MISSED");
  std::filesystem::remove_all(dir);
  tb::SetPrompter(nullptr);
  return ok ? 0 : 1;
}

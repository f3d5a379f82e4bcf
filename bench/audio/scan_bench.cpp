// Reading every file of a corpus as the volume scanner does: our CreateItemFromFile, a TagLib
// peer doing the same job (tags and audio properties), and the lean floor: the reader's own
// system calls replayed without any parsing (open, fstat, the same reads, close). The old
// floor (stat, open, the head, 32 KiB after the tag, the last 128 bytes) is a second line.
// One thread, warm cache, rounds interleaved; the median round of each counts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <taglib/mpegfile.h>
#include <taglib/tag.h>
#include <unistd.h>
#include <vector>

#include "audio/bytesource.h"
#include "audio/fileinfo.h"
#include "core/tcatalog.h"

namespace {

using Clock = std::chrono::steady_clock;

// Every pass adds to this sum and main prints its last digit, so the parsed lengths and read
// counts stay observable.
size_t g_sink = 0;  // keeps the work from being optimised away

// One default options object serves the whole pass. A file that yields no item adds nothing to the
// sum, but the time spent on it still counts.
void Ours(const std::vector<std::string>& files) {
  tb::audio::TFileInfoOptions options;
  for (const auto& f : files) {
    auto item = tb::audio::CreateItemFromFile(f, nullptr, options);
    if (item) {
      g_sink += item->Duration + item->Title().size() + item->Artist().size();
    }
  }
}

void TagLibPeer(const std::vector<std::string>& files) {
  for (const auto& f : files) {
    // Passing true makes TagLib read the audio properties while it opens the file, so their cost
    // falls inside this pass.
    TagLib::MPEG::File file(f.c_str(), true, TagLib::AudioProperties::Average);
    if (!file.isValid()) {
      continue;
    }
    if (TagLib::Tag* t = file.tag()) {
      // to8Bit(true) converts to UTF-8, so the peer also pays for producing the strings, not
      // merely for finding the frames.
      g_sink += t->title().to8Bit(true).size() + t->artist().to8Bit(true).size() +
                t->album().to8Bit(true).size() + t->comment().to8Bit(true).size() +
                t->genre().to8Bit(true).size() + t->year() + t->track();
    }
    if (auto* p = file.audioProperties()) {
      g_sink += p->lengthInSeconds() + p->bitrate() + p->sampleRate() + p->channels();
    }
  }
}

using TReads = std::vector<tb::audio::TFileSource::TReadRecord>;
// Indexed like the file list: entry i belongs to files[i]. LeanFloor relies on that, so the list
// must keep its order and length once Record has run.
std::vector<TReads> g_reads;  // per file, the reads CreateItemFromFile made

void Record(const std::vector<std::string>& files) {
  tb::audio::TFileInfoOptions options;
  // Sized before the loop because the log is handed pointers to the elements; growing the outer
  // vector later would move them.
  g_reads.assign(files.size(), {});
  for (size_t i = 0; i < files.size(); ++i) {
    tb::audio::TFileSource::LogThreadReads(&g_reads[i]);
    (void)tb::audio::CreateItemFromFile(files[i], nullptr, options);
  }
  // Detaches the log from g_reads, so the timed rounds do not add to the records that LeanFloor
  // replays.
  tb::audio::TFileSource::LogThreadReads(nullptr);
}

// Needs a finished Record over the same list. The offsets and lengths come from that pass, so no
// byte is examined here to decide what to read next.
void LeanFloor(const std::vector<std::string>& files) {
  // Static, so the buffer grows to the largest recorded read once and later rounds pay nothing for
  // allocation.
  static std::vector<char> buf;
  for (size_t i = 0; i < files.size(); ++i) {
    int fd = ::open(files[i].c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
      continue;
    }
    struct stat st {};
    ::fstat(fd, &st);
    for (const auto& r : g_reads[i]) {
      if (buf.size() < r.Length) {
        buf.resize(r.Length);
      }
      // pread carries its own offset, so records that jump back and forth replay in their order
      // without a seek.
      g_sink += static_cast<size_t>(::pread(fd, buf.data(), r.Length, off_t(r.Offset)));
    }
    ::close(fd);
  }
}

void Floor(const std::vector<std::string>& files) {
  std::vector<char> buf(32768);
  for (const auto& f : files) {
    struct stat st {};
    if (::stat(f.c_str(), &st) != 0) {
      continue;
    }
    int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      continue;
    }
    unsigned char head[4096];
    ssize_t n = ::pread(fd, head, sizeof head, 0);
    off_t tagEnd = 0;
    if (n >= 10 && head[0] == 'I' && head[1] == 'D' && head[2] == '3') {
      // The ID3v2 length holds seven bits per byte and leaves out the ten header bytes. Length
      // bytes 0, 0, 2, 1 give 2 * 128 + 1 = 257, so the audio starts at 267. Without a tag, tagEnd
      // stays 0 and the large read starts at the top of the file.
      tagEnd = 10 + (head[6] << 21 | head[7] << 14 | head[8] << 7 | head[9]);
    }
    g_sink += static_cast<size_t>(::pread(fd, buf.data(), buf.size(), tagEnd));
    // An ID3v1 tag takes the last 128 bytes: a file of 5,000,000 bytes is read from 4,999,872.
    g_sink += static_cast<size_t>(::pread(fd, head, 128, st.st_size - 128));
    ::close(fd);
  }
}

// All four passes share this signature, so each is timed by the same code, including its walk over
// the list.
double Seconds(void (*run)(const std::vector<std::string>&),
               const std::vector<std::string>& files) {
  auto start = Clock::now();
  run(files);
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Takes a copy, so sorting leaves the caller's rounds in order. Needs at least one value. Five
// values give the third smallest; four give the upper of the two middle ones.
double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR [ROUNDS]\n", argv[0]);
    return 2;
  }
  int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(argv[1])) {
    if (e.is_regular_file() && e.path().extension() == ".mp3") {
      files.push_back(e.path().string());
    }
  }
  // Directory iteration has no defined order; sorting makes runs over the same corpus visit the
  // files alike.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    std::fprintf(stderr, "no .mp3 files in %s\n", argv[1]);
    return 2;
  }
  Floor(files);  // warm the cache
  // The warm-up passes are not timed. Record has to come before the first LeanFloor, which would
  // otherwise index an empty g_reads.
  TagLibPeer(files);
  Record(files);
  std::vector<double> ours, peer, floor, lean;
  // Running all four in every round spreads a slow spell of the machine over them instead of
  // charging it to one.
  for (int r = 0; r < rounds; ++r) {
    ours.push_back(Seconds(Ours, files));
    peer.push_back(Seconds(TagLibPeer, files));
    lean.push_back(Seconds(LeanFloor, files));
    floor.push_back(Seconds(Floor, files));
  }
  // Here f is the lean floor, the one with a target; old is the earlier floor, printed for
  // comparison without a say in the result.
  double o = Median(ours), p = Median(peer), f = Median(lean), old = Median(floor);
  double n = static_cast<double>(files.size());
  std::printf("files: %zu, rounds: %d (median)\n", files.size(), rounds);
  // 2,000 files in 0.1 s print as 20000 files/s and 50.00 us/file.
  std::printf("ours     %8.0f files/s  %6.2f us/file\n", n / o, o / n * 1e6);
  std::printf("taglib   %8.0f files/s  %6.2f us/file\n", n / p, p / n * 1e6);
  std::printf("lean floor %6.0f files/s  %6.2f us/file\n", n / f, f / n * 1e6);
  std::printf("old floor %7.0f files/s  %6.2f us/file\n", n / old, old / n * 1e6);
  // Both ratios are made so that ours is judged directly: 0.30 s for the peer against 0.10 s gives
  // 3.0 and just passes, as does 0.15 s against a lean floor of 0.10 s.
  double speedup = p / o, overFloor = o / f;
  bool ok = speedup >= 3.0 && overFloor <= 1.5;
  std::printf("ours vs taglib:     %.2fx files/s (target >= 3)\n", speedup);
  std::printf("ours vs lean floor: %.2fx time (target <= 1.5)\n", overFloor);
  std::printf("ours vs old floor:  %.2fx time\n", o / old);
  std::printf("%s (%zu)\n", ok ? "targets met" : "TARGETS MISSED", g_sink % 10);
  return ok ? 0 : 1;
}

// Timings of the finders on a generated catalog (default one million files):
// searches (on the worker's threads, and on one thread against a plain memchr-style scan
// of the same strings on one thread: the floor), the
// duplicate finder, and the quick filter over a 200,000-row list.
// Usage: browse_bench [FILES|--catalog FILE.tbn [search|dups|filter]]

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "browse/tdupfinder.h"
#include "browse/tquickfilter.h"
#include "browse/tsearch.h"
#include "core/tcatalogfile.h"

namespace {

using namespace tb;
using namespace tb::browse;
using Clock = std::chrono::steady_clock;

// UTF-8 words, several of them starting with a letter outside ASCII, so the finders' case folding
// has to deal with multi-byte characters too.
const char* const kWords[] = {
    "love",   "heart",  "night",   "dream",   "fire",   "rain",  "blue",  "girl",  "time",
    "life",   "baby",   "dance",   "world",   "light",  "sun",   "moon",  "river", "road",
    "home",   "summer", "winter",  "star",    "song",   "way",   "my",    "your",  "the",
    "of",     "in",     "on",      "and",     "me",     "blues", "rock",  "soul",  "city",
    "street", "angel",  "devil",   "money",   "king",   "queen", "black", "white", "red",
    "gold",   "silver", "wild",    "heaven",  "hell",   "blood", "tears", "kiss",  "forever",
    "never",  "again",  "tonight", "morning", "shadow", "ocean", "wind",  "storm", "thunder",
    "magic",  "Café",   "Über",    "Straße",  "Ñandú",  "Ærø",   "Łódź",  "Señor", "Noël"};
constexpr size_t kWordCount = std::size(kWords);

// Files holds plain pointers to items handed over to Cat's folders, so they are usable only while
// Cat keeps those items.
struct TGenerated {
  TCatalog Cat;
  std::vector<TcatItem*> Files;
};

// Draws two numbers per word, one for the word and one for its capital, so the count passed in
// also decides where the generator stands afterwards.
std::string Words(std::mt19937& rng, int count, char sep = ' ') {
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i) {
      out += sep;
    }
    std::string w = kWords[rng() % kWordCount];
    if (rng() % 2) {
      // The program sets no locale, so toupper changes ASCII letters alone and the first byte of a
      // word like "Über" stays as it is, which keeps the UTF-8 valid. The cast is needed because
      // toupper is undefined for negative char values.
      w[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(w[0])));
    }
    out += w;
  }
  return out;
}

// Volumes of artist folders with album folders with about ten tracks each.
void Generate(TGenerated& g, size_t files) {
  // A fixed seed, and remainders instead of library distributions, give the same catalog for the
  // same file count everywhere. Adding or removing one draw shifts all the values after it.
  std::mt19937 rng(12345);
  g.Cat.Categories = {"None", "Rock", "Jazz", "Pop"};
  // Folders pick from this pool with repetition, so one artist can turn up in several folders and
  // volumes.
  std::vector<std::string> artists(40000);
  for (auto& a : artists) {
    a = Words(rng, 1 + static_cast<int>(rng() % 3));
  }
  const uint16_t bitrates[] = {128, 160, 192, 256, 320};
  const size_t perVolume = 10000;
  size_t made = 0;
  // Volumes are added until the count is reached: 25,000 files make two full volumes and one of
  // 5,000, and a count of 0 makes none.
  for (int v = 0; made < files; ++v) {
    auto vol = std::make_unique<TSubCatalog>();
    vol->Name = "Disc " + std::to_string(v + 1);
    vol->RootPath = "/media/disc" + std::to_string(v + 1) + "/";
    vol->SerialNumber = 1000 + static_cast<uint32_t>(v);
    vol->DriveType = 5;
    if (!vol->RootFolder) {
      vol->SetRootFolder(std::make_unique<TcatNode>());
    }
    vol->RootFolder->SetNameText(vol->Name);
    // The unique_ptr is empty after the move, so the tree is built further through the returned
    // pointer.
    TSubCatalog* volume = g.Cat.AddVolume(std::move(vol));
    size_t inVolume = 0;
    while (inVolume < perVolume && made < files) {
      const std::string& artist = artists[rng() % artists.size()];
      auto af = std::make_unique<TcatNode>();
      af->SetNameText(artist);
      TcatNode* artistFolder = volume->RootFolder->AddFolder(std::move(af));
      // Both limits are tested again at each level, so the total comes out exact; the price is
      // that the last album of a volume may be short.
      for (int al = 0; al < 2 && inVolume < perVolume && made < files; ++al) {
        const std::string album = Words(rng, 1 + static_cast<int>(rng() % 3));
        auto alf = std::make_unique<TcatNode>();
        alf->SetNameText(album);
        TcatNode* albumFolder = artistFolder->AddFolder(std::move(alf));
        // 8 to 13 tracks, 10.5 on average.
        const int tracks = 8 + static_cast<int>(rng() % 6);
        for (int t = 1; t <= tracks && inVolume < perVolume && made < files; ++t) {
          std::string title = Words(rng, 1 + static_cast<int>(rng() % 4));
          std::string fileArtist = artist;
          // The empty check comes first because the remainder by Files.size() would divide by zero
          // for the first file. A copy shares title and artist but keeps its own album, size and
          // date, so it is a duplicate by title and artist and not by size.
          if (!g.Files.empty() && rng() % 100 < 3) {  // a copy of an earlier track
            const TcatItem* other = g.Files[rng() % g.Files.size()];
            title = other->Title();
            fileArtist = other->Artist();
          }
          char num[8];
          std::snprintf(num, sizeof num, "%02d", t);
          // Two names in three look like "07 - Title.mp3", the rest like "Artist_-_Title.mp3".
          std::string name = rng() % 3 ? std::string(num) + " - " + title + ".mp3"
                                       : fileArtist + "_-_" + title + ".mp3";
          // Underscores replace spaces in the second half alone, mixing both separators in one
          // name: "01 - love my heart.mp3" has 22 bytes, so from byte 11 on it becomes "01 - love
          // my_heart.mp3".
          std::replace(name.begin() + static_cast<long>(name.size() / 2), name.end(), ' ', '_');
          const std::string comment = rng() % 5 == 0 ? Words(rng, 2) : std::string();
          const std::string user = rng() % 50 == 0 ? Words(rng, 3) : std::string();
          const std::string year = std::to_string(1960 + rng() % 60);
          // The position decides the field: title, artist, album, year, one left empty, comment,
          // user field, file name. The views point at locals of this pass of the loop.
          const std::string_view texts[kItemStrCount] = {title, fileArtist, album, year,
                                                         "",    comment,    user,  name};
          auto f = std::make_unique<TcatItem>();
          f->SetTexts(texts);
          f->HasTag = true;
          // Ten million possible sizes for a million files make equal sizes turn up by chance,
          // which gives the size search its groups.
          f->Size = 2000000 + static_cast<uint32_t>(rng() % 10000000);
          f->Bitrate = bitrates[rng() % std::size(bitrates)];
          f->SampleRate = rng() % 10 ? 44100 : 48000;
          f->Channels = rng() % 20 ? 2 : 1;
          f->Duration = 120 + rng() % 300;
          // 40000.00 to 59999.99 in steps of a hundredth.
          f->DateModified = 40000 + static_cast<double>(rng() % 2000000) / 100.0;
          f->Category = static_cast<uint32_t>(rng() % 4);
          g.Files.push_back(albumFolder->AddFile(std::move(f)));
          ++inVolume;
          ++made;
        }
      }
    }
  }
}

// Best of `runs` wall times in milliseconds.
double Time(int runs, const std::function<void()>& fn) {
  // Starts above any real time so the first run replaces it. The smallest time is kept because
  // interruptions can only lengthen a run.
  double best = 1e300;
  for (int i = 0; i < runs; ++i) {
    const auto t0 = Clock::now();
    fn();
    best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  }
  return best;
}

// The floor: the same walk and the same six strings, each searched for the upper-cased
// words with string_view::find (memchr for the first byte, then memcmp), no case folding.
size_t FloorScan(const TCatalog& cat, const std::vector<std::string>& words) {
  // Counts word and text matches, not files, so it is not comparable with the number of rows a
  // search finds. Returning it gives the scan a visible result.
  size_t hits = 0;
  std::vector<const TcatNode*> stack;
  for (const auto& v : cat.Volumes) {
    stack.push_back(v->RootFolder);
    // An explicit stack instead of recursion; it is empty again after each volume, so one vector
    // serves them all.
    while (!stack.empty()) {
      const TcatNode* n = stack.back();
      stack.pop_back();
      for (const TcatNode* c : n->Folders) {
        // Folder names are tested for the first word alone, and a volume's root folder has its
        // files scanned but not its own name.
        hits += c->Name().find(words[0]) != std::string_view::npos;
        stack.push_back(c);
      }
      for (const TcatItem* f : n->Files) {
        const std::string_view texts[] = {f->FileName(), f->Title(),   f->Artist(),
                                          f->Album(),    f->Comment(), f->UserField()};
        // No early exit: three words over six texts cost 18 finds per file even when the first
        // already misses. Generated texts have at most a capital first letter, so "HEART" matches
        // none of them and each of its finds runs through the whole string.
        for (const auto& w : words) {
          for (const auto& t : texts) {
            hits += t.find(w) != std::string_view::npos;
          }
        }
      }
    }
  }
  return hits;
}

// The filter's list kept in two parallel vectors. A non-zero Hidden[r] hides row r. Hidden must be
// as long as Rows, since the lookups do not check the index.
struct TListOf : IFilterList {
  std::vector<TBrowseRow> Rows;
  std::vector<uint8_t> Hidden;
  size_t RowCount() const override { return Rows.size(); }
  TBrowseRow RowAt(size_t r) const override { return Rows[r]; }
  bool IsRowHidden(size_t r) const override { return Hidden[r]; }
  void SetHiddenRows(const std::vector<uint8_t>& h) override { Hidden = h; }
  void ShowAllRows() override { std::fill(Hidden.begin(), Hidden.end(), 0); }
  void RecomputeSelectionStatistics() override {}
  size_t Visible() const {
    return static_cast<size_t>(std::count(Hidden.begin(), Hidden.end(), 0));
  }
};

// The timer calls do nothing because main calls TimerFired itself, which puts the filter pass
// inside the measured span. ActiveTab must agree with the list main fills, number 0.
struct THost : IFilterHost {
  TListOf Lists[kFilterTabCount];
  IFilterList* FileList(int tab) override { return &Lists[tab]; }
  int ActiveTab() const override { return 0; }
  bool IsVolumePresent(const TSubCatalog&) override { return true; }
  void StartFilterTimer() override {}
  void StopFilterTimer() override {}
};

// Counts missed targets over all parts; main turns any miss into exit code 1.
int g_failures = 0;

// A time against its floor, measured in the same run: the ratio must stay within the target.
void Report(const char* what, double ms, double floorMs, double targetRatio,
            const char* extra = "") {
  // A floor of zero gives a huge ratio and so a miss, instead of a division by zero. Otherwise 30
  // ms against a floor of 12 ms is 2.5 and passes a target of 3.0.
  const double ratio = floorMs > 0 ? ms / floorMs : 1e9;
  const bool ok = ratio <= targetRatio;
  g_failures += !ok;
  std::printf("%-44s %9.1f ms   floor %8.1f ms   ratio %5.2f (target <= %.1f)  %s%s\n", what, ms,
              floorMs, ratio, targetRatio, ok ? "ok" : "MISSED", extra);
}

// Floor of a duplicate search: the files' keys gathered and sorted, the groups counted.
size_t FloorDuplicates(const std::vector<TcatItem*>& files, bool bySize) {
  // A group is counted once, when its second member is met in sorted order, so single files and
  // further members add nothing.
  size_t groups = 0;
  if (bySize) {
    std::vector<uint64_t> keys;
    keys.reserve(files.size());
    for (const TcatItem* f : files) {
      keys.push_back(f->Size);
    }
    std::sort(keys.begin(), keys.end());
    for (size_t i = 1; i < keys.size(); ++i) {
      // Sorted sizes 5, 5, 5, 7, 7 count at the second 5 and the second 7, giving 2: the third 5
      // fails because the two before it are equal. The i < 2 test keeps keys[i - 2] within the
      // vector.
      groups += keys[i] == keys[i - 1] && (i < 2 || keys[i - 1] != keys[i - 2]);
    }
    return groups;
  }
  // Pairs of views into the items' own texts, so no string is copied. They compare by title and
  // then artist, byte for byte.
  std::vector<std::pair<std::string_view, std::string_view>> keys;
  keys.reserve(files.size());
  for (const TcatItem* f : files) {
    keys.emplace_back(f->Title(), f->Artist());
  }
  std::sort(keys.begin(), keys.end());
  for (size_t i = 1; i < keys.size(); ++i) {
    groups += keys[i] == keys[i - 1] && (i < 2 || keys[i - 1] != keys[i - 2]);
  }
  return groups;
}

// Floor of the quick filter: the rows' six texts searched for the text as typed, no folding.
size_t FloorFilter(const std::vector<TBrowseRow>& rows, std::string_view upper) {
  size_t visible = 0;
  for (const TBrowseRow& r : rows) {
    const TcatItem* f = r.File;
    // A row without a file cannot match and is left out of the count.
    if (f == nullptr) {
      continue;
    }
    const std::string_view texts[] = {f->FileName(), f->Title(),   f->Artist(),
                                      f->Album(),    f->Comment(), f->UserField()};
    for (const auto& t : texts) {
      if (t.find(upper) != std::string_view::npos) {
        ++visible;
        // One matching text is enough; going on would count the row again.
        break;
      }
    }
  }
  return visible;
}

}  // namespace

int main(int argc, char** argv) {
  // The program name is dropped, so args[0] is the first real argument.
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string catalogFile;
  if (args.size() >= 2 && args[0] == "--catalog") {
    catalogFile = args[1];
    // Removing the option and its file leaves an optional part name in front, the same state the
    // count branch reaches below.
    args.erase(args.begin(), args.begin() + 2);
  }
  // Without a catalog file the first argument is read as a count, so a part name has to follow it:
  // "200000 dups" makes 200,000 files and leaves "dups" in args.
  const size_t files =
      !catalogFile.empty() || args.empty() ? 1000000 : std::strtoul(args[0].c_str(), nullptr, 10);
  if (catalogFile.empty() && !args.empty()) {
    args.erase(args.begin());
  }
  const std::string only = args.empty() ? "" : args[0];
  // An empty name selects all parts; a name that matches none of them runs none.
  auto runs = [&](const char* part) { return only.empty() || only == part; };
  TGenerated g;
  const auto t0 = Clock::now();
  if (!catalogFile.empty()) {
    if (!OpenCatalog(g.Cat, catalogFile).Ok()) {
      std::fprintf(stderr, "browse_bench: cannot open %s\n", catalogFile.c_str());
      return 2;
    }
    // Fills the same list Generate would, because the duplicate floor and the filter rows are
    // built from g.Files.
    g.Cat.AllFiles(g.Files);
    std::printf("catalog file %s\n", catalogFile.c_str());
  } else {
    Generate(g, files);
  }
  std::printf("catalog: %zu files in %u volumes, %u folders (%s in %.0f ms)\n", g.Files.size(),
              g.Cat.VolumeCount(), g.Cat.FolderCount(), catalogFile.empty() ? "generated" : "read",
              std::chrono::duration<double, std::milli>(Clock::now() - t0).count());

  // FloorWords repeats Text split into words and upper-cased by hand; a change to one needs the
  // same change to the other.
  struct TSearchCase {
    const char* Name;
    const char* Text;
    TSearchOptions Options;
    std::vector<std::string> FloorWords;
  };
  TSearchOptions oneWord;
  TSearchOptions andWhole;
  andWhole.Type = TSearchType::And;
  andWhole.WholeWords = true;
  TSearchOptions bitrate;
  bitrate.Scope = {true, false, false, false, false, false};
  // Every generated name ends in ".mp3", so the bitrate does the selecting: 256 and 320 pass, two
  // of the five generated values, or about two files in five.
  bitrate.Bitrate = {true, TCompareOp::GreaterEqual, 256};
  const TSearchCase searches[] = {
      {"search: one word, six scopes", "heart", oneWord, {"HEART"}},
      {"search: AND of three words, whole words",
       "love my heart",
       andWhole,
       {"LOVE", "MY", "HEART"}},
      {"search: bitrate >= 256 (filename .mp3)", ".mp3", bitrate, {".MP3"}},
  };
  for (const auto& s : searches) {
    if (!runs("search")) {
      break;
    }
    // The criteria are captured once outside the timing, so preparing the text is not part of the
    // measured search.
    const auto criteria = TSearchCriteria::Capture(s.Text, s.Options);
    size_t found = 0;
    const double ms = Time(5, [&] {
      // A fresh vector per run, so growing the result is paid for in each measurement and no run
      // profits from earlier capacity.
      std::vector<TBrowseRow> rows;
      RunSearch(g.Cat, criteria, rows);
      found = rows.size();
    });
    // The last argument limits the search to one thread. This is the time that is judged; the one
    // on all threads is printed for information.
    const double oneThread = Time(3, [&] {
      std::vector<TBrowseRow> rows;
      RunSearch(g.Cat, criteria, rows, nullptr, 1);
    });
    size_t floorHits = 0;
    const double floorMs = Time(5, [&] { floorHits = FloorScan(g.Cat, s.FloorWords); });
    char extra[200];
    std::snprintf(extra, sizeof extra, "   (%zu found; on all threads %.1f ms)", found, ms);
    // The same work on one thread against the floor's one thread.
    Report(s.Name, oneThread, floorMs, 3.0, extra);
    if (floorHits == static_cast<size_t>(-1)) {
      std::printf("\n");  // keeps the floor's work alive
    }
  }

  // The second member lists the criteria ticked together, so the first case needs title and artist
  // both to agree.
  const std::pair<const char*, std::vector<TDupCriterion>> dups[] = {
      {"duplicates: Title + Artist", {kDupTitle, kDupArtist}},
      {"duplicates: Size", {kDupSize}},
  };
  for (const auto& [name, ticked] : dups) {
    if (!runs("dups")) {
      break;
    }
    TDupCriteria c;
    for (auto t : ticked) {
      c.Ticked[t] = true;
    }
    size_t found = 0, groups = 0;
    const double ms = Time(3, [&] {
      const TDupResult r = FindDuplicates(g.Cat, c);
      found = r.Files.size();
      groups = r.GroupStarts.size();
    });
    size_t floorGroups = 0;
    const double floorMs =
        Time(3, [&] { floorGroups = FloorDuplicates(g.Files, ticked[0] == kDupSize); });
    char extra[96];
    // The two group counts are printed side by side for the reader; a difference does not affect
    // the result.
    std::snprintf(extra, sizeof extra, "   (%zu files in %zu groups; floor %zu groups)", found,
                  groups, floorGroups);
    Report(name, ms, floorMs, 4.0, extra);
  }

  // Leaves before the rows are built, with the verdict of the parts that did run.
  if (!runs("filter")) {
    return g_failures ? 1 : 0;
  }
  THost host;
  TListOf& list = host.Lists[0];
  // A smaller catalog is filtered whole.
  const size_t rows = std::min<size_t>(200000, g.Files.size());
  for (size_t i = 0; i < rows; ++i) {
    list.Rows.push_back(TBrowseRow::OfFile(g.Files[i]));
  }
  // One entry per row, all shown; this has to precede the filter, which reads the flags by row
  // number.
  list.Hidden.assign(rows, 0);
  TQuickFilter filter(host);
  double first = 1e300, narrow = 1e300;
  size_t firstVisible = 0, narrowVisible = 0;
  // Each run goes from no text to "he" to "hea". The empty text brings all rows back, so "he" is
  // timed on the full list and not on what the previous "hea" left.
  for (int run = 0; run < 5; ++run) {
    filter.TextChanged("");
    filter.TimerFired();  // show all
    filter.TextChanged("he");
    // One call per measurement, since a repeat would work on a list already filtered. The best is
    // taken over the five outer runs.
    first = std::min(first, Time(1, [&] { filter.TimerFired(); }));
    firstVisible = list.Visible();
    filter.TextChanged("hea");
    narrow = std::min(narrow, Time(1, [&] { filter.TimerFired(); }));
    narrowVisible = list.Visible();
  }
  size_t floorVisible = 0;
  // Matches bytes as they stand: "he" finds "heart" but not "Heart", so this count can differ from
  // the filter's.
  const double floorMs = Time(5, [&] { floorVisible = FloorFilter(list.Rows, "he"); });
  char extra[128];
  std::snprintf(extra, sizeof extra, "   (%zu of %zu rows visible; floor %zu)", firstVisible, rows,
                floorVisible);
  Report("quick filter: \"he\" over 200,000 rows", first, floorMs, 4.0, extra);
  // The buffer can be reused because the report above has already printed it.
  std::snprintf(extra, sizeof extra, "   (%zu visible)", narrowVisible);
  // Narrowing looks only at the rows still shown: no slower than the first pass.
  Report("quick filter: narrowed to \"hea\"", narrow, first, 1.0, extra);
  return g_failures ? 1 : 0;
}

// Writes a catalog that reads like a real collection: VOLUMES discs of ARTISTS artist
// folders, each with ALBUMS album folders of TRACKS tracks; artists, albums and titles are
// made of words, so printed layouts can be judged by eye.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "core/safefile.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"

namespace {

// Builds a catalog tree in memory from the top down, volume, artist folder, album folder, track,
// then turns the whole tree into bytes and writes them out in one call. Names, years, sizes and
// dates are drawn from this one generator with a fixed seed, so the same arguments give the same
// values. The draws depend on their order: adding, removing or moving one changes what follows it.
std::mt19937 g_rng(2026);

const char* const kWords[] = {
    "Blue",   "Harbor", "Night", "River",  "Silver", "Morning", "Echo",  "Stone",   "Golden",
    "Wild",   "Quiet",  "Rain",  "Summer", "Paper",  "Glass",   "North", "Ocean",   "Velvet",
    "Empire", "Little", "Dream", "Fire",   "Winter", "Shadow",  "Light", "Garden",  "Road",
    "Heart",  "City",   "Moon",  "Dancer", "Letter", "Window",  "Spark", "Horizon", "Lullaby"};
constexpr size_t kWordCount = sizeof kWords / sizeof kWords[0];

// Draws one word per step and puts a space before all but the first. Words may repeat, and n of 0
// gives an empty string without a draw.
std::string Words(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    if (i > 0) {
      s += ' ';
    }
    s += kWords[g_rng() % kWordCount];
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s OUT.tbn VOLUMES ARTISTS ALBUMS TRACKS\n", argv[0]);
    return 2;
  }
  // atoi turns text that is not a number into 0, which leaves that level of the tree empty.
  const int volumes = std::atoi(argv[2]), artists = std::atoi(argv[3]), albums = std::atoi(argv[4]),
            tracks = std::atoi(argv[5]);
  tb::TCatalog catalog;
  catalog.Title = "Music Collection";
  catalog.Categories = {"None", "Rock", "Pop", "Jazz", "Classical"};
  uint32_t index = 1;
  const char* const genres[] = {"Rock", "Pop", "Jazz", "Blues", "Ambient"};
  for (int v = 0; v < volumes; ++v) {
    auto vol = std::make_unique<tb::TSubCatalog>();
    vol->RootPath = "/media/cdrom" + std::to_string(v) + "/";
    vol->MountPrefixLength = static_cast<uint32_t>(vol->RootPath.size());
    vol->DriveType = 5;
    vol->SerialNumber = 0x5100 + static_cast<uint32_t>(v);
    vol->Label = "MUSIC_" + std::to_string(v + 1);
    vol->Capacity = 4700ull * 1000 * 1000;
    // Every third disc starts a shelf: v = 0 gives "Shelf 1", v = 3 gives "Shelf 2", and v = 1 or
    // 2 gives no comment.
    vol->Comment = v % 3 == 0 ? "Shelf " + std::to_string(v / 3 + 1) : "";
    // The move empties vol, so the code below works through the returned pointer.
    tb::TSubCatalog* volume = catalog.AddVolume(std::move(vol));
    volume->SetName("Disc " + std::to_string(v + 1));
    for (int a = 0; a < artists; ++a) {
      const std::string artistName = Words(2);
      auto af = std::make_unique<tb::TcatNode>();
      af->SetNameText(artistName);
      tb::TcatNode* artist = volume->RootFolder->AddFolder(std::move(af));
      for (int b = 0; b < albums; ++b) {
        const std::string albumName = Words(1 + static_cast<int>(g_rng() % 3));
        const std::string year = std::to_string(1965 + g_rng() % 60);
        auto bf = std::make_unique<tb::TcatNode>();
        bf->SetNameText(year + " - " + albumName);
        tb::TcatNode* folder = artist->AddFolder(std::move(bf));
        const char* genre = genres[g_rng() % 5];
        for (int t = 0; t < tracks; ++t) {
          auto item = std::make_unique<tb::TcatItem>();
          const std::string title = Words(1 + static_cast<int>(g_rng() % 4));
          // Pads to two digits: t = 8 gives "09", t = 9 gives "10".
          const std::string name =
              (t < 9 ? "0" : "") + std::to_string(t + 1) + " - " + title + ".mp3";
          // The views point into this iteration's strings, which must live until SetTexts has run;
          // the position in the array decides which text is which.
          const std::string_view texts[tb::kItemStrCount] = {title, artistName, albumName, year,
                                                             genre, "",         "",        name};
          item->SetTexts(texts);
          item->FileType = 1;
          item->Size = 2500000 + static_cast<uint32_t>(g_rng() % 7000000);
          item->DateModified = 44000 + (g_rng() % 8000) / 7.0;
          item->Channels = 2;
          item->Bitrate = 192;
          item->SampleRate = 44100;
          item->Duration = 150 + g_rng() % 240;
          item->HasTag = true;
          item->Track = static_cast<uint16_t>(t + 1);
          // Runs on across albums and volumes, so no two files share an index; the value left over
          // becomes NextIndex.
          item->Index = index++;
          item->Category = g_rng() % 5;
          folder->AddFile(std::move(item));
        }
      }
    }
    // Needs the finished volume, as TotalSize depends on its files. Files adding up to
    // 6,000,000,000 bytes exceed the 4,700,000,000 capacity, and free space becomes 0 instead of
    // wrapping round.
    volume->FreeSpace =
        volume->Capacity > volume->TotalSize() ? volume->Capacity - volume->TotalSize() : 0;
  }
  catalog.NextIndex = index;
  const std::string bytes = tb::WriteCatalog(catalog);
  std::string error;
  if (!tb::WriteFileAtomically(argv[1], bytes, "", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("catalog: %u volumes, %u folders, %u files\n", catalog.VolumeCount(),
              catalog.FolderCount(), catalog.FileCount());
  return 0;
}

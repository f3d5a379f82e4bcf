// Writes a synthetic catalog: VOLUMES volumes of FOLDERS folders (a two-level tree) with
// FILES files each; names and tag texts of 10 to 60 bytes.
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "core/safefile.h"
#include "core/tcatalog.h"
#include "core/tcatalogfile.h"

namespace {

// Every random value comes from this one generator with its fixed seed, so equal arguments give an
// equal catalog with the same standard library. The order of the draws is part of the result.
std::mt19937 g_rng(12345);

std::string Text(size_t minLen = 10, size_t maxLen = 60) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  std::uniform_int_distribution<size_t> len(minLen, maxLen);
  // The range includes its upper end, and sizeof counts the closing zero byte: 63 characters make
  // a size of 64, so the last index is 62.
  std::uniform_int_distribution<size_t> ch(0, sizeof kChars - 2);
  std::string s(len(g_rng), ' ');
  for (char& c : s) {
    c = kChars[ch(g_rng)];
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s OUT.tbn VOLUMES FOLDERS-PER-VOLUME FILES-PER-FOLDER\n",
                 argv[0]);
    return 2;
  }
  int volumes = std::atoi(argv[2]), folders = std::atoi(argv[3]), files = std::atoi(argv[4]);
  tb::TCatalog catalog;
  catalog.Title = "Synthetic";
  catalog.Categories = {"None", "Rock", "Pop", "Jazz"};
  // One running number for album folders and files across all volumes, starting at 1. Artist
  // folders are not given one.
  uint32_t index = 1;
  for (int v = 0; v < volumes; ++v) {
    auto vol = std::make_unique<tb::TSubCatalog>();
    vol->RootPath = "/media/disc" + std::to_string(v) + "/";
    // Covers the whole root path, 13 characters for "/media/disc0/".
    vol->MountPrefixLength = static_cast<uint32_t>(vol->RootPath.size());
    vol->DriveType = 5;
    vol->SerialNumber = 0x10000 + static_cast<uint32_t>(v);
    vol->Label = Text(5, 16);
    tb::TSubCatalog* volume = catalog.AddVolume(std::move(vol));
    volume->SetName(Text(10, 30));
    // Set before its first use because folder 0 of each volume takes the artist branch.
    tb::TcatNode* artist = nullptr;
    for (int f = 0; f < folders; ++f) {
      // Artist folders holding album folders, ten albums each.
      if (f % 10 == 0) {
        auto a = std::make_unique<tb::TcatNode>();
        a->SetNameText(Text());
        artist = volume->RootFolder->AddFolder(std::move(a));
        continue;
      }
      auto album = std::make_unique<tb::TcatNode>();
      album->SetNameText(Text());
      album->Index = index++;
      tb::TcatNode* folder = artist->AddFolder(std::move(album));
      // The ninth album takes twice the files to make up for the artist folder, which has none.
      // With 12 files per folder that is 8 * 12 + 24 = 120, the same as 10 * 12. The total comes
      // out as asked when the folder count is a multiple of ten.
      int count = files + (f % 10 == 9 ? files : 0);  // the artist folder's share
      for (int i = 0; i < count; ++i) {
        auto item = std::make_unique<tb::TcatItem>();
        // 6 to 56 characters plus the extension keep names within 10 to 60 bytes.
        std::string name = Text(6, 56) + ".mp3";
        std::string title = Text(), artistName = Text(), albumName = Text(), comment = Text();
        // The position decides the field, so the empty entries must stay in place.
        const std::string_view texts[tb::kItemStrCount] = {title, artistName, albumName, "1999",
                                                           "",    comment,    "",        name};
        item->SetTexts(texts);
        item->FileType = 1;
        item->Size = 3000000 + static_cast<uint32_t>(g_rng() % 5000000);
        // Dividing by 7 gives most dates a fraction that does not end, from 40000 up to about
        // 41142.7.
        item->DateModified = 40000 + (g_rng() % 8000) / 7.0;
        item->Channels = 2;
        item->Bitrate = 192;
        item->SampleRate = 44100;
        item->Duration = 120 + g_rng() % 300;
        item->HasTag = true;
        item->GenreIndex = static_cast<uint8_t>(g_rng() % 148);
        item->Track = static_cast<uint16_t>(i + 1);
        item->Index = index++;
        item->Category = g_rng() % 4;
        folder->AddFile(std::move(item));
      }
    }
  }
  // The first number not handed out: one album with two files uses 1, 2 and 3 and leaves 4 here.
  catalog.NextIndex = index;
  std::string bytes = tb::WriteCatalog(catalog);
  std::string error;
  // On failure the reason comes back in error and the exit code is 1; wrong usage gives 2.
  if (!tb::WriteFileAtomically(argv[1], bytes, "", &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  std::printf("catalog: %u volumes, %u folders, %u files, %zu bytes\n", catalog.VolumeCount(),
              catalog.FolderCount(), catalog.FileCount(), bytes.size());
  return 0;
}

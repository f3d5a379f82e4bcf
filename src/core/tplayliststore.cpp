/*
 * Stores a catalog's playlists in a separate ".plg" file next to it. An entry is saved not as a
 * file name but as positions: the volume, the folders on the way and the file within its folder,
 * so the file only fits the catalog tree it was written for. That is why the playlists have to be
 * written again after the catalog is saved. Loading resolves the positions back into item pointers
 * and resets the observer's view; saving first takes over the rows of the playlist on display.
 */
#include "core/tplayliststore.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>
#include <unordered_map>

#include "core/safefile.h"
#include "core/tcatalog.h"
#include "platform/posixio.h"
#include "platform/prompter.h"
#include "platform/text.h"
#include "platform/textids.h"
#include "platform/texts.h"

namespace tb {
namespace {

uint16_t Le16(const char* p) {
  // The bytes go through uint8_t first, because a signed char of 0x80 or more would set the upper
  // bits. The file is little-endian on any machine.
  return static_cast<uint16_t>(static_cast<uint8_t>(p[0]) | (static_cast<uint8_t>(p[1]) << 8));
}
uint32_t Le32(const char* p) {
  return static_cast<uint32_t>(static_cast<uint8_t>(p[0])) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[1])) << 8) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[2])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(p[3])) << 24);
}

void Put16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  }
}

// Reads forward through bytes it does not own. A failure is permanent: every later Take returns
// null, so callers may read several fields and check once.
class TCursor {
 public:
  explicit TCursor(std::string_view b) : m_b(b) {}
  bool Ok() const { return m_ok; }
  const char* Take(size_t n) {
    // Compares with the bytes left instead of adding n to the position, which could overflow for a
    // huge n.
    if (!m_ok || n > m_b.size() - m_pos) {
      m_ok = false;
      return nullptr;
    }
    const char* p = m_b.data() + m_pos;
    m_pos += n;
    return p;
  }
  uint32_t U32() {
    const char* p = Take(4);
    // A failed read gives 0, which looks like a valid value, so Ok must be checked before the
    // result is trusted.
    return p ? Le32(p) : 0;
  }

 private:
  std::string_view m_b;
  size_t m_pos = 0;
  bool m_ok = true;
};

void NotifyReset(TCatalog& catalog, int shown) {
  if (catalog.Observer != nullptr) {
    catalog.Observer->PlaylistsReset(shown);
  }
}

// The shown playlist's rows are the truth while it is shown.
void TakeShownRows(TCatalog& catalog) {
  if (catalog.Observer == nullptr) {
    return;
  }
  int shown = catalog.Observer->ShownPlaylist();
  // With nothing shown, or an index outside the list, the stored items stay as they are.
  if (shown < 0 || static_cast<size_t>(shown) >= catalog.Playlists.size()) {
    return;
  }
  size_t count = 0;
  TcatItem* const* rows = catalog.Observer->ShownPlaylistRows(&count);
  auto& items = catalog.Playlists[static_cast<size_t>(shown)]->Items;
  items.clear();
  for (size_t i = 0; i < count; ++i) {
    // Rows without an item are dropped, so the stored list can be shorter than the view.
    if (rows[i] != nullptr) {
      items.push_back(rows[i]);
    }
  }
}

}  // namespace

std::string PlaylistFilePath(const std::string& catalogPath) {
  return ReplaceExtension(catalogPath, ".plg");
}

bool ReadPlaylists(TCatalog& catalog, std::string_view bytes, int* shown) {
  // The old playlists go before anything is checked, so a false result leaves the catalog without
  // any.
  catalog.ClearPlaylists();
  *shown = -1;
  TCursor r(bytes);
  // Nine bytes: the magic at 0, the version at 3, the number of playlists at 5 and the shown one
  // at 7. The number is not used here; the names decide how many lists there are.
  const char* h = r.Take(9);
  if (h == nullptr || std::memcmp(h, "PTG", 3) != 0) {
    return false;
  }
  uint16_t version = Le16(h + 3);
  if (version > 1) {
    return false;
  }
  uint16_t storedShown = Le16(h + 7);
  uint32_t namesLen = r.U32();
  const char* names = r.Take(namesLen);
  // Also catches a missing length field, because the failure of U32 carries over into Take.
  if (names == nullptr) {
    return false;
  }
  std::string_view text(names, namesLen);
  size_t start = 0;
  // A final line break adds no extra list: "a\r\nb\r\n" gives two. An empty line does become a
  // playlist, which keeps the names in step with the entry blocks that follow.
  while (start < text.size()) {
    size_t p = text.find_first_of("\r\n", start);
    std::string_view line =
        text.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start);
    catalog.AddPlaylist(text::Utf8OrLegacy(line, catalog.Options.LegacyCodePage));
    if (p == std::string_view::npos) {
      break;
    }
    start = p + 1;
    if (text[p] == '\r' && start < text.size() && text[start] == '\n') {
      ++start;
    }
  }
  for (auto& list : catalog.Playlists) {
    uint32_t entries = r.U32();
    // Checking Ok on each round ends the loop at the end of the data, even if a damaged count
    // claims billions of entries.
    for (uint32_t e = 0; e < entries && r.Ok(); ++e) {
      uint32_t volume = r.U32();
      uint32_t pathLen = r.U32();
      if (pathLen % 4 != 0) {
        // No buffer has this many bytes left, so the cursor fails and the whole read is rejected
        // below.
        r.Take(static_cast<size_t>(-1));  // damage: fails the cursor
        break;
      }
      const char* path = r.Take(pathLen);
      uint32_t filePos = r.U32();
      if (!r.Ok()) {
        break;
      }
      // Skipped only after all fields of the entry were read, so the cursor already stands at the
      // next one.
      if (volume >= catalog.Volumes.size()) {
        continue;
      }
      TcatNode* folder = catalog.Volumes[volume]->RootFolder;
      bool fits = true;
      // The path is stored from the deepest folder up, so it is walked from its end. The stored
      // values 2, 0 mean folder 0 of the root, then folder 2 inside it.
      for (size_t k = pathLen / 4; k-- > 0;) {
        uint32_t pos = Le32(path + 4 * k);
        if (pos >= folder->Folders.size()) {
          fits = false;
          break;
        }
        folder = folder->Folders[pos];
      }
      if (fits && filePos < folder->Files.size()) {
        list->Items.push_back(folder->Files[filePos]);
      }
    }
    if (!r.Ok()) {
      break;
    }
  }
  // A file that ends too early is rejected whole, unlike single entries that no longer fit the
  // tree, which are just left out.
  if (!r.Ok()) {
    catalog.ClearPlaylists();
    return false;
  }
  // A stored index past the end falls back to the first list; without any lists it stays -1.
  if (!catalog.Playlists.empty()) {
    *shown = storedShown < catalog.Playlists.size() ? storedShown : 0;
  }
  return true;
}

bool LoadPlaylists(TCatalog& catalog, const std::string& catalogPath) {
  std::string bytes, error;
  int shown = -1;
  bool loaded = false;
  if (ReadWholeFile(PlaylistFilePath(catalogPath), bytes, &error)) {
    loaded = ReadPlaylists(catalog, bytes, &shown);
  } else {
    catalog.ClearPlaylists();
  }
  // Sent after a failed load too, because the old playlists are gone and the view must let go of
  // them.
  NotifyReset(catalog, loaded ? shown : -1);
  catalog.PlaylistsModified = false;
  return loaded;
}

std::string WritePlaylists(const TCatalog& catalog, int shown) {
  std::unordered_map<const TSubCatalog*, uint32_t> volumePos;
  for (size_t i = 0; i < catalog.Volumes.size(); ++i) {
    volumePos[catalog.Volumes[i].get()] = static_cast<uint32_t>(i);
  }
  std::unordered_map<const TcatNode*, uint32_t> folderPos;
  // The first question about a folder records the positions of all its siblings, so later ones
  // need no search. The folder must have a parent. -1 means the parent does not list it.
  auto positionOf = [&](const TcatNode* f) -> int64_t {
    auto it = folderPos.find(f);
    if (it != folderPos.end()) {
      return it->second;
    }
    const auto& siblings = f->Parent->Folders;
    for (size_t i = 0; i < siblings.size(); ++i) {
      folderPos[siblings[i]] = static_cast<uint32_t>(i);
    }
    it = folderPos.find(f);
    return it != folderPos.end() ? static_cast<int64_t>(it->second) : -1;
  };
  std::string names;
  for (const auto& list : catalog.Playlists) {
    std::string n = list->Name;
    // A line break inside a name would be read back as two playlists and shift all entry blocks
    // after it.
    std::replace(n.begin(), n.end(), '\r', ' ');
    std::replace(n.begin(), n.end(), '\n', ' ');
    names += n;
    names += "\r\n";
  }
  std::string out;
  out.append("PTG", 3);
  Put16(out, 1);
  Put16(out, static_cast<uint16_t>(std::min<size_t>(catalog.Playlists.size(), 0xFFFF)));
  // A shown index of -1, meaning none, is stored as 0, so the first list is shown after loading.
  Put16(out, static_cast<uint16_t>(shown > 0 && shown <= 0xFFFF ? shown : 0));
  Put32(out, static_cast<uint32_t>(names.size()));
  out += names;
  std::string entries;
  std::vector<uint32_t> path;
  for (const auto& list : catalog.Playlists) {
    // Entries are collected separately because the count comes first in the file and is known only
    // once unsaveable items are skipped.
    entries.clear();
    uint32_t count = 0;
    for (const TcatItem* item : list->Items) {
      const TcatNode* folder = item->Folder;
      if (folder == nullptr) {
        continue;
      }
      auto vol = volumePos.find(folder->Volume);
      if (vol == volumePos.end()) {
        continue;
      }
      path.clear();
      bool fits = true;
      for (const TcatNode* f = folder; f->Parent != nullptr; f = f->Parent) {
        int64_t p = positionOf(f);
        if (p < 0) {
          fits = false;
          break;
        }
        path.push_back(static_cast<uint32_t>(p));
      }
      auto filePos = std::find(folder->Files.begin(), folder->Files.end(), item);
      // The topmost folder must be the volume's own root. A branch cut off from the tree would
      // otherwise be saved with positions that lead to some other file.
      if (!fits || filePos == folder->Files.end() || folder->Volume->RootFolder != [&] {
            const TcatNode* top = folder;
            while (top->Parent != nullptr) {
              top = top->Parent;
            }
            return top;
          }()) {
        continue;
      }
      Put32(entries, vol->second);
      Put32(entries, static_cast<uint32_t>(path.size() * 4));
      for (uint32_t p : path) {
        Put32(entries, p);
      }
      Put32(entries, static_cast<uint32_t>(filePos - folder->Files.begin()));
      ++count;
    }
    Put32(out, count);
    out += entries;
  }
  return out;
}

bool SavePlaylists(TCatalog& catalog, const std::string& catalogPath) {
  // Must come before the emptiness check and the writing, or the order on display would be lost.
  TakeShownRows(catalog);
  std::string plg = PlaylistFilePath(catalogPath);
  bool exists = FileExists(plg);
  // If a file exists, an empty set is still written over it, so the old lists do not return with
  // the next load.
  if (catalog.Playlists.empty() && !exists) {
    catalog.PlaylistsModified = false;
    return true;
  }
  int shown = catalog.Observer != nullptr ? catalog.Observer->ShownPlaylist() : -1;
  std::string bytes = WritePlaylists(catalog, shown);
  std::string error;
  // The suffix is added to the full name, giving "music.plg.bak", which cannot collide with the
  // catalog's own "music.bak".
  std::string backup = catalog.Options.CreateCatalogBackup ? plg + ".bak" : std::string();
  if (!WriteFileAtomically(plg, bytes, backup, &error)) {
    Prompter().ShowMessage(MessageText(textid::kError),
                           MessageText(textid::kCannotSavePlaylists) + "\n" + error,
                           TPromptIcon::Warning);
    // Keeps the playlists marked, so the next SavePlaylistsIfNeeded tries again.
    catalog.PlaylistsModified = true;
    return false;
  }
  catalog.PlaylistsModified = false;
  return true;
}

bool SavePlaylistsIfNeeded(TCatalog& catalog) {
  // An untitled catalog has no path to derive the playlist file from; this counts as success and
  // leaves PlaylistsModified untouched.
  if (catalog.IsUntitled()) {
    return true;
  }
  if (catalog.Playlists.empty()) {
    ::unlink(PlaylistFilePath(catalog.FileName).c_str());
    catalog.PlaylistsModified = false;
    return true;
  }
  if (catalog.PlaylistsModified) {
    return SavePlaylists(catalog, catalog.FileName);
  }
  return true;
}

}  // namespace tb

/*
 * Turns a list of catalog files into the groups a report prints, and resolves the field and
 * variable names of a layout to text. Files are gathered from the folder trees, given a group key
 * according to the grouping mode, sorted by that key and cut into runs of equal keys, which become
 * the groups. Range totals are summed before any filtering, group totals after it, so the two can
 * differ. The name lookup then reads a context holding the catalog, the groups, the current group
 * and the current file, whose pointers may be null, and also reports whether the name is known.
 */
#include "reports/treportdata.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include <QLocale>
#include <QString>

#include "core/tcatalog.h"
#include "platform/text.h"
#include "platform/texts.h"

namespace tb::reports {
namespace {

// The index of a name is the mode number GroupModeByName returns, so the order must match the
// kGroup constants. The names stay in lower case because the input is lowered before comparing.
constexpr std::array<std::string_view, kGroupModeCount> kModeNames = {
    "none", "artists", "albums", "years", "genres", "volumes", "folders"};

// Strips spaces, tabs, CR and LF from both ends. The second loop stops at b, so a blank text gives
// an empty string. The result is a copy, which lets callers pass a temporary.
std::string Trimmed(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) {
    ++b;
  }
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n')) {
    --e;
  }
  return std::string(s.substr(b, e - b));
}

// Formats with the default QLocale, so the decimal sign follows the user's language settings.
std::string Decimals2(double v) {
  return QLocale().toString(v, 'f', 2).toStdString();
}

// The category is an index into the catalog's list; a file without a catalog or with an index past
// the end gives an empty name.
std::string CategoryName(const TcatItem& f) {
  const TCatalog* cat = f.Catalog();
  if (cat == nullptr || f.Category >= cat->Categories.size()) {
    return {};
  }
  return cat->Categories[f.Category];
}

// The view points into the volume's own Name, so it must not outlive the volume. A file without a
// volume gives an empty view.
std::string_view VolumeName(const TcatItem& f) {
  const TSubCatalog* v = f.Volume();
  return v != nullptr ? std::string_view(v->Name) : std::string_view();
}

// A missing folder is treated like the top of the volume.
std::string FolderPathInVolume(const TcatNode* folder) {
  return folder != nullptr ? folder->Location() : std::string("/");
}

// Compares instead of subtracting, because an unsigned difference would wrap round when a is
// smaller than b.
int CompareNumbers(uint64_t a, uint64_t b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

// Compares bytes, so upper-case ASCII letters sort before lower-case ones: "Zoo" comes before
// "abc".
int CompareText(std::string_view a, std::string_view b) {
  int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

// Ignores case and gives -1 for an unknown name; "Albums" gives 2.
int GroupModeByName(std::string_view name) {
  const std::string lower = text::LowerCase(name);
  for (size_t i = 0; i < kModeNames.size(); ++i) {
    if (lower == kModeNames[i]) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

// Depth first: the files of the subfolders are appended before the folder's own. This order
// matters later, since the stable sorts keep it between equal items. out is appended to, not
// cleared, which lets CatalogFiles collect several volumes in one list.
void CollectFolderFiles(const TcatNode* folder, std::vector<TcatItem*>& out) {
  if (folder == nullptr) {
    return;
  }
  for (const TcatNode* sub : folder->Folders) {
    CollectFolderFiles(sub, out);
  }
  out.insert(out.end(), folder->Files.begin(), folder->Files.end());
}

std::vector<TcatItem*> VolumeFiles(const TSubCatalog& volume) {
  std::vector<TcatItem*> out;
  CollectFolderFiles(volume.RootFolder, out);
  return out;
}

std::vector<TcatItem*> CatalogFiles(const TCatalog& catalog) {
  std::vector<TcatItem*> out;
  for (const auto& v : catalog.Volumes) {
    CollectFolderFiles(v->RootFolder, out);
  }
  return out;
}

// Keys are trimmed and in upper case, so "Abba " and "ABBA" fall into one group. Files lacking the
// value share the empty key, and a mode without a case here gives the empty key to all files,
// hence a single group.
std::string GroupKey(const TcatItem& f, int mode) {
  switch (mode) {
    case kGroupArtists:
      return text::UpperCase(Trimmed(f.Artist()));
    case kGroupAlbums:
      return text::UpperCase(Trimmed(f.Album()));
    case kGroupYears:
      return text::UpperCase(Trimmed(f.Year()));
    case kGroupGenres:
      return text::UpperCase(Trimmed(f.GenreName()));
    case kGroupVolumes:
      return text::UpperCase(Trimmed(VolumeName(f)));
    case kGroupFolders:
      // The volume name goes in front so that equal paths on two volumes stay separate groups.
      return text::UpperCase(Trimmed(std::string(VolumeName(f)) + FolderPathInVolume(f.Folder)));
    default:
      return {};
  }
}

// Returns -1, 0 or 1. An unknown column makes all files equal, so a stable sort leaves their order
// alone.
int CompareForReport(const TcatItem& a, const TcatItem& b, int column) {
  switch (column) {
    case kListName:
      return CompareText(a.FileName(), b.FileName());
    case kListVolume:
      return CompareText(VolumeName(a), VolumeName(b));
    case kListLocation:
      return CompareText(FolderPathInVolume(a.Folder), FolderPathInVolume(b.Folder));
    case kListCategory:
      return CompareText(CategoryName(a), CategoryName(b));
    case kListTitle:
      return CompareText(a.Title(), b.Title());
    case kListArtist:
      return CompareText(a.Artist(), b.Artist());
    case kListAlbum:
      return CompareText(a.Album(), b.Album());
    case kListYear:
      return CompareText(a.Year(), b.Year());
    case kListComment:
      return CompareText(a.Comment(), b.Comment());
    case kListUserField:
      return CompareText(a.UserField(), b.UserField());
    case kListGenre:
      // Only the free genre text; a standard genre compares as empty.
      return CompareText(a.GenreIndex == kNoGenre ? a.GenreText() : std::string_view(),
                         b.GenreIndex == kNoGenre ? b.GenreText() : std::string_view());
    case kListTime:
      return CompareNumbers(a.Duration, b.Duration);
    case kListBitrate:
      return CompareNumbers(a.Bitrate, b.Bitrate);
    case kListSize:
      return CompareNumbers(a.Size, b.Size);
    // Files without a track number go after the numbered ones, and two such files are equal. The
    // test comes first so that the marker value is never compared as a number.
    case kListTrack: {
      const bool na = a.Track == kNoTrack, nb = b.Track == kNoTrack;
      if (na || nb) {
        return na == nb ? 0 : (na ? 1 : -1);
      }
      return CompareNumbers(a.Track, b.Track);
    }
    default:
      return 0;
  }
}

// Builds the groups in key order. A null stop means the run can't be interrupted; otherwise it is
// checked before each group, and a stopped run returns the groups finished so far along with
// complete range totals.
TReportGroups BuildReportGroups(const std::vector<TcatItem*>& files, int mode, bool albumMode,
                                int sortColumn, const std::atomic<bool>* stop) {
  TReportGroups out;
  auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
  std::vector<std::pair<std::string, TcatItem*>> pairs;
  pairs.reserve(files.size());
  for (TcatItem* f : files) {
    out.RangeFiles += 1;
    out.RangeSize += f->Size;
    out.RangeDuration += f->Duration;
    pairs.emplace_back(GroupKey(*f, mode), f);
  }
  // Compares the keys alone, so files of one group keep their incoming order. The empty key sorts
  // first, which puts the untitled group at the front.
  std::stable_sort(pairs.begin(), pairs.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  const std::string untitled = text::UpperCase(DialogText(1058));
  // Each pass consumes one run of equal keys and moves i to its end. With the keys "", "A", "A",
  // "B" the groups start at 0, 1 and 3. The inner loop takes at least the entry at i, so the loop
  // always advances.
  for (size_t i = 0; i < pairs.size() && !stopped();) {
    TReportGroup g;
    g.Key = pairs[i].first;
    size_t j = i;
    while (j < pairs.size() && pairs[j].first == g.Key) {
      g.Entries.push_back(pairs[j].second);
      ++j;
    }
    i = j;
    if (g.Key.empty()) {
      g.Title = untitled;
    } else if (mode == kGroupFolders) {
      // The key is in upper case and holds the path, so the title comes from the first entry's
      // folder instead, or from the volume for a top folder. This must run before the album filter
      // below, which can leave the group without entries.
      const TcatNode* folder = g.Entries.front()->Folder;
      g.Title = folder == nullptr || folder->Parent == nullptr
                    ? std::string(VolumeName(*g.Entries.front()))
                    : std::string(folder->Name());
    } else {
      g.Title = g.Key;
    }
    // Album mode reduces the group to one file per album, sorted by album name, and ignores
    // sortColumn. Files without an album are dropped, so a group can end up empty and is still
    // added.
    if (albumMode) {
      auto& e = g.Entries;
      std::erase_if(e, [](const TcatItem* f) { return f->Album().empty(); });
      std::vector<std::string> keys;
      // Indexes are sorted rather than the entries, so each collation key is computed once and
      // stays paired with its entry.
      std::vector<size_t> order(e.size());
      keys.reserve(e.size());
      for (size_t k = 0; k < e.size(); ++k) {
        keys.push_back(text::CollationKey(e[k]->Album(), true));
        order[k] = k;
      }
      std::stable_sort(order.begin(), order.end(),
                       [&](size_t x, size_t y) { return keys[x] < keys[y]; });
      std::vector<TcatItem*> kept;
      for (size_t k = 0; k < order.size(); ++k) {
        // Looks at the last kept album alone, which relies on the sort having put equal names side
        // by side. The stable sort makes the first file of an album in incoming order the one that
        // stays.
        if (!kept.empty() && text::EqualsIgnoreCase(kept.back()->Album(), e[order[k]]->Album())) {
          continue;
        }
        kept.push_back(e[order[k]]);
      }
      e = std::move(kept);
    } else if (sortColumn >= 0) {
      std::stable_sort(g.Entries.begin(), g.Entries.end(), [sortColumn](TcatItem* x, TcatItem* y) {
        return CompareForReport(*x, *y, sortColumn) < 0;
      });
    }
    // Summed after the filter: if twelve files of one album shrink to one entry, the group's size
    // and time are those of that single file, while the range totals still count twelve.
    for (const TcatItem* f : g.Entries) {
      g.Size += f->Size;
      g.Duration += f->Duration;
    }
    out.Groups.push_back(std::move(g));
  }
  return out;
}

// Divides by 1024 * 1024, so 1572864 bytes give 1.5, shown with two decimals.
std::string SizeMBText(uint64_t bytes) {
  return Decimals2(static_cast<double>(bytes) / 1048576.0);
}

bool IsAlbumModeName(std::string_view name) {
  return text::EqualsIgnoreCase(name, "SecondaryIsAlbumMode");
}

// Names are matched in any case. An empty result with known set means the field exists but has no
// value here; known becomes false only at the end, when nothing recognised the name.
std::string ReportValue(const TReportContext& c, std::string_view name, bool* known) {
  *known = true;
  const std::string n = text::UpperCase(name);
  const TcatItem* f = c.File;
  // Bands printed without a current file, such as a group heading, take file, volume and folder
  // fields from the group's first entry. A group emptied by album mode has none, so f stays null.
  if (f == nullptr && c.Group != nullptr && !c.Group->Entries.empty()) {
    f = c.Group->Entries.front();
  }
  const TSubCatalog* vol = f != nullptr ? f->Volume() : nullptr;
  const TcatNode* dir = f != nullptr ? f->Folder : nullptr;
  auto flag = [](bool b) { return std::string(b ? "1" : "0"); };
  // Variables.
  if (n == "PRINTHEADER") {
    return flag(c.PrintHeader);
  }
  if (n == "PRINTFOOTER") {
    return flag(c.PrintFooter);
  }
  if (n == "PRINTONLYGROUPTITLES") {
    // Without grouping there are no titles to print alone, so the option then counts as off.
    return flag(c.OnlyGroups && c.GroupMode != kGroupNone);
  }
  // These names are known but have no text, so a condition on them sees them as not set.
  if (n == "SECONDARYISALBUMMODE" || n == "EMPTYVAR") {
    return {};
  }
  // "Group" fields.
  if (n == "GROUPMODE") {
    return std::to_string(c.GroupMode);
  }
  if (n == "GROUPTITLE") {
    // An ungrouped run still has one group, titled as untitled; that title is held back here.
    if (c.Group == nullptr || c.GroupMode == kGroupNone) {
      return {};
    }
    // A blank title becomes empty so that conditions see it as not set; otherwise the title is
    // returned untrimmed.
    return Trimmed(c.Group->Title).empty() ? std::string() : c.Group->Title;
  }
  const uint64_t rangeFiles = c.Groups != nullptr ? c.Groups->RangeFiles : 0;
  if (n == "GROUPFILES") {
    return std::to_string(rangeFiles);
  }
  if (n == "GROUPSIZE") {
    return SizeString(c.Groups != nullptr ? c.Groups->RangeSize : 0);
  }
  if (n == "GROUPTIME") {
    return TimeString(c.Groups != nullptr ? c.Groups->RangeDuration : 0);
  }
  if (n == "SUBGROUPFILES") {
    // Counts the entries left after filtering, so in album mode this is the number of albums.
    return std::to_string(c.Group != nullptr ? c.Group->Entries.size() : 0);
  }
  const uint64_t gSize = c.Group != nullptr ? c.Group->Size : 0;
  const uint64_t gTime = c.Group != nullptr ? c.Group->Duration : 0;
  if (n == "SUBGROUPSIZE") {
    return SizeString(gSize);
  }
  if (n == "SUBGROUPSIZEMB") {
    return SizeMBText(gSize);
  }
  if (n == "SUBGROUPTIME") {
    return TimeString(gTime);
  }
  if (n == "SUBGROUPTIMEMIN") {
    return TotalsString(gTime);
  }
  if (n == "CATALOGTITLE") {
    if (c.Catalog == nullptr) {
      return {};
    }
    if (!Trimmed(c.Catalog->Title).empty()) {
      return c.Catalog->Title;
    }
    // An untitled catalog shows its file name without folder and extension.
    return std::filesystem::path(c.Catalog->FileName).stem().string();
  }
  if (n == "CATALOGTOTALVOLUMES") {
    return std::to_string(c.Catalog != nullptr ? c.Catalog->VolumeCount() : 0);
  }
  if (n == "CATALOGTOTALTIME") {
    return TimeString(c.Catalog != nullptr ? c.Catalog->TotalDuration() : 0);
  }
  // A name with this prefix that matches no branch falls through to the end, where the prefix
  // alone makes it known.
  if (n.starts_with("VOLUME")) {
    if (n == "VOLUMENAMEINCATALOG") {
      return vol != nullptr ? vol->Name : std::string();
    }
    if (n == "VOLUMENAME") {
      return vol != nullptr ? vol->Label : std::string();
    }
    if (n == "VOLUMEMEDIATYPE") {
      return vol != nullptr ? std::to_string(vol->DriveType) : std::string();
    }
    if (n == "VOLUMEFILES") {
      return vol != nullptr ? std::to_string(vol->FileCount()) : std::string();
    }
    if (n == "VOLUMEFOLDERS") {
      return vol != nullptr ? std::to_string(vol->FolderCount()) : std::string();
    }
    if (n == "VOLUMEUSEDBY") {
      return vol != nullptr ? SizeString(vol->TotalSize()) : std::string();
    }
    if (n == "VOLUMECAPACITY") {
      return vol != nullptr ? SizeString(vol->Capacity) : std::string();
    }
    if (n == "VOLUMEFREESPACE") {
      return vol != nullptr ? SizeString(vol->FreeSpace) : std::string();
    }
    if (n == "VOLUMETIME") {
      return vol != nullptr ? TimeString(vol->TotalDuration()) : std::string();
    }
    if (n == "VOLUMECOMMENT") {
      return vol != nullptr ? vol->Comment : std::string();
    }
  }
  if (n.starts_with("DIRECTORY")) {
    if (dir == nullptr) {
      return {};
    }
    if (n == "DIRECTORYFULLPATH") {
      return dir->FullPath();
    }
    if (n == "DIRECTORYPATH") {
      return dir->RelativePath();
    }
    if (n == "DIRECTORYNAME") {
      // The top folder has no parent and gives an empty name.
      return dir->Parent == nullptr ? std::string() : std::string(dir->Name());
    }
    if (n == "DIRECTORYTIME") {
      return std::to_string(dir->FilesDuration());
    }
    if (n == "DIRECTORYSIZE") {
      return std::to_string(dir->FilesSize());
    }
    if (n == "DIRECTORYTOTALSIZE") {
      return std::to_string(dir->TotalSize());
    }
    if (n == "DIRECTORYFILES") {
      return std::to_string(dir->Files.size());
    }
  }
  // "GroupItems" fields.
  if (f != nullptr) {
    if (n == "FILEDISKNAME" || n == "DISKNAME") {
      return std::string(VolumeName(*f));
    }
    if (n == "FILENAME") {
      return std::string(f->FileName());
    }
    if (n == "FILENAMEWOEXT") {
      std::string_view fileName = f->FileName();
      // Cuts at the last dot: "a.b.mp3" gives "a.b", and a name without a dot is kept whole.
      size_t dot = fileName.rfind('.');
      return std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
    }
    if (n == "FULLFILENAME") {
      return f->FullPath();
    }
    if (n == "FILECOMMENT") {
      return std::string(f->UserField());
    }
    if (n == "FILECATEGORY") {
      return CategoryName(*f);
    }
    if (n == "ISIDPRESENT") {
      return flag(f->HasTag);
    }
    if (n == "FILETIME") {
      return TimeString(f->Duration);
    }
    if (n == "FILETIMEFORMATED") {
      return TotalsString(f->Duration);
    }
    if (n == "FILEBITRATE") {
      return std::to_string(f->Bitrate);
    }
    if (n == "FILESIZE") {
      return SizeString(f->Size);
    }
    if (n == "FILESIZEMB") {
      return SizeMBText(f->Size);
    }
    if (n == "IDTITLE") {
      return std::string(f->Title());
    }
    if (n == "IDARTIST") {
      return std::string(f->Artist());
    }
    if (n == "IDALBUM") {
      return std::string(f->Album());
    }
    if (n == "IDYEAR") {
      return std::string(f->Year());
    }
    if (n == "IDCOMMENT") {
      return std::string(f->Comment());
    }
    if (n == "IDGENRE") {
      return f->GenreName();
    }
    if (n == "IDTRACKN") {
      return f->TrackText();
    }
    if (n == "SMARTCDCOVERSTRING") {
      std::string s(f->Title());
      if (s.empty()) {
        std::string_view fileName = f->FileName();
        size_t dot = fileName.rfind('.');
        s = std::string(dot == std::string_view::npos ? fileName : fileName.substr(0, dot));
      }
      // The artist is left out when the groups are artists, as the group title already shows it.
      // Otherwise artist "X" and title "Y" give "X - Y".
      if (c.GroupMode != kGroupArtists && !f->Artist().empty()) {
        s = std::string(f->Artist()) + " - " + s;
      }
      return s;
    }
  }
  // Reached with a file field when there is no file: the name must still count as known. A field
  // added to the block above has to be added here too, or it would be reported as unknown whenever
  // no file is at hand.
  static constexpr std::array<std::string_view, 20> kItemFields = {
      "FILEDISKNAME", "DISKNAME",     "FILENAME",    "FILENAMEWOEXT", "FULLFILENAME",
      "FILECOMMENT",  "FILECATEGORY", "ISIDPRESENT", "FILETIME",      "FILETIMEFORMATED",
      "FILEBITRATE",  "FILESIZE",     "FILESIZEMB",  "IDTITLE",       "IDARTIST",
      "IDALBUM",      "IDYEAR",       "IDCOMMENT",   "IDGENRE",       "SMARTCDCOVERSTRING"};
  const bool volumeOrDir = n.starts_with("VOLUME") || n.starts_with("DIRECTORY");
  *known = volumeOrDir || n == "IDTRACKN" ||
           std::find(kItemFields.begin(), kItemFields.end(), n) != kItemFields.end();
  return {};
}

}  // namespace tb::reports

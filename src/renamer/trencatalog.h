#pragma once
// Between the renamer items and the catalog: filling items from file records, and carrying
// applied renames and extracted tags back into the catalog (and the tags into the files).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "renamer/trenitem.h"

namespace tb {
class TCatalog;
class TcatNode;
class TSubCatalog;
}  // namespace tb

namespace tb::renamer {

// Called before each file with (number, count); false stops the run between files.
using TRenProgress = std::function<bool(size_t done, size_t count)>;

// A number in decimal with a leading "0" when it has one digit; anything else empty.
std::string NormalizeTrackText(std::string_view text);

// The files of a folder, depth first: its sub-folders' files (each in order) before its own.
void CollectFolderFiles(const TcatNode* folder, std::vector<TcatItem*>& out);
// Every file of the volume, or of the whole catalog when volume is null, in that order.
std::vector<TcatItem*> RenamerFiles(const TCatalog& catalog, const TSubCatalog* volume);

// An item for the record: its full path, the record linked, its tag texts.
std::unique_ptr<TRenItem> MakeRenItem(TcatItem& record);
// The record's current tag texts into the item.
void LoadItemTags(TRenItem& item, const TcatItem& record);

struct TRenameApplyResult {
  size_t Renamed = 0;
  size_t Failed = 0;
  size_t RecordsRemoved = 0;  // renamed outside every catalogued volume, or replaced
  size_t FoldersRemoved = 0;
  bool Stopped = false;
};

// Renames every item at status 59 in list order and moves its record to the new path. A
// record whose new path lies in no catalogued volume leaves the catalog, and so does a
// record that stood at a new path under the new name. Folders left empty by a move leave
// the catalog and the disk (up to the volume's root folder).
// Told before a record or folder leaves the catalog (so views drop their rows first) and
// after a record moved.
struct TRenameHooks {
  std::function<void(TcatItem*)> BeforeFileRemoved;
  std::function<void(TcatNode*)> BeforeFolderRemoved;
  std::function<void(TcatItem*)> Relocated;
};
TRenameApplyResult ApplyRenames(TCatalog& catalog, TRenList& list, const TRenProgress& progress,
                                const TRenameHooks& hooks = {});

struct TExtractApplyResult {
  size_t Written = 0;      // tags written to the file
  size_t CatalogOnly = 0;  // stored in the catalog only (volume away, CD-ROM, write failed)
  bool Stopped = false;
};

// Sets every item's tag texts on its record (genre by name, track from text), then writes
// the tags into the file where the volume allows it.
TExtractApplyResult ApplyExtracted(TCatalog& catalog, TRenList& list, const TRenProgress& progress,
                                   std::vector<bool>* writtenPerItem = nullptr);

}  // namespace tb::renamer

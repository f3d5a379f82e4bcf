/*
 * Builds renamer items from catalog records and carries their results back. Items hold a plain
 * pointer to their record, so a record must be unlinked from the list before it is deleted.
 * Renaming works on the disk first and on the catalog afterwards, while extracted tags go to the
 * record first and then, where possible, into the file. Both runs ask the progress callback before
 * each item and keep what was done before a stop.
 */
#include "renamer/trencatalog.h"

#include <algorithm>
#include <unistd.h>
#include <unordered_set>

#include "core/relocate.h"
#include "core/tcatalog.h"
#include "platform/text.h"
#include "renamer/renpaths.h"

namespace tb::renamer {
namespace {

// Removes `folder` and its parents while they hold nothing, up to the volume's root, from
// the catalog and from the disk (a folder that is not empty on disk stays there).
size_t RemoveEmptiedFolders(TCatalog& catalog, TcatNode* folder, const TRenameHooks& hooks) {
  size_t removed = 0;
  while (folder != nullptr && folder->Parent != nullptr && folder->Files.empty() &&
         folder->Folders.empty()) {
    // Parent and path are read before DeleteFolder, because the folder is not touched again after
    // it. The parent then becomes the next candidate, so a chain of emptied folders goes from the
    // inside out; the root has no parent and ends the loop.
    TcatNode* parent = folder->Parent;
    const bool posix = folder->Volume != nullptr && !folder->Volume->IsWindowsPath();
    const std::string path = folder->FullPath();
    if (hooks.BeforeFolderRemoved) {
      hooks.BeforeFolderRemoved(folder);
    }
    catalog.DeleteFolder(folder);
    if (posix) {
      (void)::rmdir(path.c_str());
    }
    ++removed;
    folder = parent;
  }
  return removed;
}

}  // namespace

std::string NormalizeTrackText(std::string_view text) {
  std::string_view t = TrimSpaces(text);
  // Nine digits at most keep the value within a 32-bit unsigned long, so std::stoul cannot throw.
  // "7" and "007" both give "07", "12" stays "12", and "3/12" gives an empty string.
  if (t.empty() || t.size() > 9 || t.find_first_not_of("0123456789") != std::string_view::npos) {
    return {};
  }
  unsigned long n = std::stoul(std::string(t));
  std::string s = std::to_string(n);
  return s.size() == 1 ? "0" + s : s;
}

void CollectFolderFiles(const TcatNode* folder, std::vector<TcatItem*>& out) {
  if (folder == nullptr) {
    return;
  }
  for (const TcatNode* sub : folder->Folders) {
    CollectFolderFiles(sub, out);
  }
  out.insert(out.end(), folder->Files.begin(), folder->Files.end());
}

std::vector<TcatItem*> RenamerFiles(const TCatalog& catalog, const TSubCatalog* volume) {
  std::vector<TcatItem*> out;
  for (const auto& v : catalog.Volumes) {
    if (volume == nullptr || v.get() == volume) {
      CollectFolderFiles(v->RootFolder, out);
    }
  }
  return out;
}

void LoadItemTags(TRenItem& item, const TcatItem& record) {
  item.Title = record.Title();
  item.Artist = record.Artist();
  item.Album = record.Album();
  item.Year = record.Year();
  item.Genre = record.GenreName();
  item.Comment = record.Comment();
  // The kNoTrack mark is tested on the number itself, so a record without a track gives an empty
  // text.
  item.Track = record.Track == kNoTrack ? std::string() : NormalizeTrackText(record.TrackText());
}

std::unique_ptr<TRenItem> MakeRenItem(TcatItem& record) {
  auto item = std::make_unique<TRenItem>(record.FullPath());
  item->Item = &record;
  LoadItemTags(*item, record);
  return item;
}

// Runs in three passes: rename the files, relocate the records of those that succeeded, then
// delete the records that no longer apply. A stop ends only the first pass; the other two still
// run, so the catalog matches the files already renamed.
TRenameApplyResult ApplyRenames(TCatalog& catalog, TRenList& list, const TRenProgress& progress,
                                const TRenameHooks& hooks) {
  TRenameApplyResult result;
  std::vector<TRenItem*> renamed;
  for (size_t i = 0; i < list.Count(); ++i) {
    if (progress && !progress(i, list.Count())) {
      result.Stopped = true;
      break;
    }
    TRenItem& item = list.Items(i);
    if (item.Status != kRenReady) {
      continue;
    }
    item.Apply();
    if (item.Status == kRenRenamed) {
      ++result.Renamed;
      if (item.Item != nullptr) {
        renamed.push_back(&item);
      }
    } else {
      ++result.Failed;
    }
  }
  // Records follow their files. A file renamed outside the catalogued volumes can no longer
  // be described, so its record goes; so does a record that stood at the new place.
  std::vector<TcatItem*> removal, replaced;
  for (TRenItem* item : renamed) {
    TcatItem* record = item->Item;
    // The old folder is remembered before RelocateFile, since the clean-up below must start from
    // where the record was, not from where it is now.
    TcatNode* oldFolder = record->Folder;
    TRelocation moved = RelocateFile(catalog, record, item->SourcePath);
    if (!moved.Moved) {
      removal.push_back(record);
    } else {
      if (moved.Replaced != nullptr) {
        replaced.push_back(moved.Replaced);
      }
      if (hooks.Relocated) {
        hooks.Relocated(record);
      }
    }
    result.FoldersRemoved += RemoveEmptiedFolders(catalog, oldFolder, hooks);
  }
  std::unordered_set<const TcatItem*> renamedRecords;
  for (TRenItem* item : renamed) {
    renamedRecords.insert(item->Item);
  }
  for (TcatItem* r : replaced) {
    // A displaced record that belongs to a renamed item is kept, and the search in removal stops a
    // record from being queued, and so deleted, twice.
    if (renamedRecords.count(r) == 0 &&
        std::find(removal.begin(), removal.end(), r) == removal.end()) {
      removal.push_back(r);
    }
  }
  for (TcatItem* record : removal) {
    // Clear each list link to the record before it is deleted, or the items would keep dangling
    // pointers.
    for (size_t i = 0; i < list.Count(); ++i) {
      if (list.Items(i).Item == record) {
        list.Items(i).Item = nullptr;
      }
    }
    TcatNode* folder = record->Folder;
    if (hooks.BeforeFileRemoved) {
      hooks.BeforeFileRemoved(record);
    }
    catalog.DeleteFile(record);
    ++result.RecordsRemoved;
    result.FoldersRemoved += RemoveEmptiedFolders(catalog, folder, hooks);
  }
  if (result.Renamed > 0) {
    catalog.Modified = true;
  }
  return result;
}

TExtractApplyResult ApplyExtracted(TCatalog& catalog, TRenList& list, const TRenProgress& progress,
                                   std::vector<bool>* writtenPerItem) {
  TExtractApplyResult result;
  if (writtenPerItem) {
    // Entries match list positions; those of items skipped, not written or not reached after a
    // stop stay false.
    writtenPerItem->assign(list.Count(), false);
  }
  for (size_t i = 0; i < list.Count(); ++i) {
    if (progress && !progress(i, list.Count())) {
      result.Stopped = true;
      break;
    }
    TRenItem& item = list.Items(i);
    TcatItem* record = item.Item;
    if (record == nullptr) {
      continue;
    }
    // The record is filled completely before UpdateHasTag and WriteBackTag, which work from the
    // record and not from the item. Empty item texts are passed on too.
    record->SetTitle(item.Title);
    record->SetArtist(item.Artist);
    record->SetAlbum(item.Album);
    record->SetYear(item.Year);
    record->SetGenreName(item.Genre);
    record->SetComment(item.Comment);
    record->SetTrackText(item.Track);
    record->UpdateHasTag();
    catalog.Modified = true;
    // Wave audio keeps its tags in the catalog only: its file is never written.
    if (record->FileType == 1 && record->WriteBackTag()) {
      ++result.Written;
      if (writtenPerItem) {
        (*writtenPerItem)[i] = true;
      }
    } else {
      ++result.CatalogOnly;
    }
  }
  return result;
}

}  // namespace tb::renamer

/*
 * Writes the pending tag changes of a folder tree or a whole volume to the files. The changed
 * files are gathered first, the disc is asked for if needed, and then each file is written in
 * turn, with progress, cancelling and a closing message.
 */
#include "tags/updatetags.h"

#include <string>

#include "platform/prompter.h"
#include "platform/texts.h"
#include "volumes/twaitclass.h"

namespace tb::tags {
namespace {

// Depth first: files of subfolders come before the folder's own. The pointers still belong to the
// tree.
void Collect(const TcatNode& folder, std::vector<TcatItem*>& out) {
  for (const TcatNode* sub : folder.Folders) {
    Collect(*sub, out);
  }
  for (TcatItem* f : folder.Files) {
    if (f->TagChanged) {
      out.push_back(f);
    }
  }
}

// Fills the placeholders in order: with 12 and 10 the first %d becomes 12 and the second 10.
// Surplus values are dropped.
std::string FinishedText(int processed, int updated) {
  std::string text = MessageText(1412);
  for (int value : {processed, updated}) {
    const size_t at = text.find("%d");
    if (at == std::string::npos) {
      break;
    }
    text.replace(at, 2, std::to_string(value));
  }
  return text;
}

}  // namespace

std::vector<TcatItem*> ChangedFiles(const TcatNode& folder) {
  std::vector<TcatItem*> out;
  Collect(folder, out);
  return out;
}

TUpdateTagsResult UpdateChangedTags(TcatNode& folder, TWriteDecisions& decisions,
                                    const TBatchProgress& progress, bool showMessages) {
  TUpdateTagsResult result;
  if (!folder.HasChangedTags()) {
    result.Status = TUpdateTagsResult::TStatus::NothingChanged;
    if (showMessages) {
      Prompter().ShowMessage(MessageText(10), MessageText(1411), TPromptIcon::Information);
    }
    return result;
  }
  TSubCatalog* volume = folder.Volume;
  // The prompt appears only if the disc is unavailable, and availability is tested again after it.
  if (volume == nullptr ||
      !(volume->IsAvailable() || (vol::InsertDisk(volume) && volume->IsAvailable()))) {
    result.Status = TUpdateTagsResult::TStatus::DiscMissing;
    return result;
  }
  // Collected before any write, so the total stays fixed during the run.
  const std::vector<TcatItem*> files = ChangedFiles(folder);
  const int total = static_cast<int>(files.size());
  // Stopping before the fourth of 5 files leaves Processed at 3; Updated counts just the
  // successful writes.
  for (int i = 0; i < total; ++i) {
    if (progress.Cancelled()) {
      result.Stopped = true;
      break;
    }
    if (progress.Report) {
      progress.Report(i + 1, total);
    }
    // The disc was there a moment ago: one test for the whole run.
    if (WriteItemCheckedReachable(*files[static_cast<size_t>(i)], decisions)) {
      ++result.Updated;
    }
    ++result.Processed;
  }
  if (result.Updated > 0 && volume->Catalog != nullptr) {
    volume->Catalog->Modified = true;
  }
  if (showMessages) {
    // Files gone through: fewer than found when the user stopped the run.
    Prompter().ShowMessage(MessageText(10), FinishedText(result.Processed, result.Updated),
                           TPromptIcon::Information);
  }
  return result;
}

// RootFolder must not be null here.
TUpdateTagsResult UpdateChangedTags(TSubCatalog& volume, TWriteDecisions& decisions,
                                    const TBatchProgress& progress, bool showMessages) {
  return UpdateChangedTags(*volume.RootFolder, decisions, progress, showMessages);
}

}  // namespace tb::tags

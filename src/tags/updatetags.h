#pragma once
// "&Update changed ID3 Tags": writes the tags that wait in the catalog (TagChanged) into the
// files of one volume when its disc is there.

#include "core/tcatalog.h"
#include "tags/batchops.h"

namespace tb::tags {

struct TUpdateTagsResult {
  enum class TStatus { Done, NothingChanged, DiscMissing };
  TStatus Status = TStatus::Done;
  int Processed = 0;  // files gone through
  int Updated = 0;    // files written
  bool Stopped = false;
};

// The files at or below the folder with TagChanged, in catalog order (subfolders first).
std::vector<TcatItem*> ChangedFiles(const TcatNode& folder);

// The whole command: "No changed tags. Nothing to update." when there is nothing to write,
// the disc prompt, the writes (with the changed-outside question), Modified when something
// was written, and "Update finished:..." at the end (showMessages: the two messages are
// shown through the prompter).
TUpdateTagsResult UpdateChangedTags(TSubCatalog& volume, TWriteDecisions& decisions,
                                    const TBatchProgress& progress = {}, bool showMessages = true);
// The same for the files at or below one folder (before a folder is updated).
TUpdateTagsResult UpdateChangedTags(TcatNode& folder, TWriteDecisions& decisions,
                                    const TBatchProgress& progress = {}, bool showMessages = true);

}  // namespace tb::tags

/*
 * Carries one file operation from the delete question through the disk work to the updated
 * catalog. The engine object brings the selection in and takes the lists of finished entries out,
 * while the work runs on a thread that the caller waits for. UpdateCatalog uses those lists
 * without a lock, so it may start only after the worker has ended. Both a finished and a cancelled
 * run leave the engine's lists empty.
 */
#include "fileops/runfileop.h"

#include <algorithm>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_set>

#include "core/tcatalog.h"
#include "fileops/fileio.h"
#include "platform/prompter.h"
#include "platform/texts.h"

namespace tb::fileops {

TFileOpThread::~TFileOpThread() {
  Join();
}

void TFileOpThread::Start(TcatFileOp& op, TFileOpKind kind, const std::string& destination,
                          std::function<void()> onFinished) {
  // Assigning to a std::thread that is still joinable would terminate the program, so Start first
  // waits for the previous run.
  Join();
  m_running = true;
  // The engine is captured by reference and must outlive the worker; the destination and the
  // callback are held by the thread itself.
  m_thread = std::thread([this, &op, kind, destination, onFinished = std::move(onFinished)] {
    m_tid = static_cast<int>(::syscall(SYS_gettid));
    // A flag left from an earlier cancelled run would end this one before its first volume.
    op.Cancel(false);
    if (kind == TFileOpKind::Delete) {
      op.DeleteFiles();
    } else if (kind == TFileOpKind::Copy || kind == TFileOpKind::Move) {
      op.CopyMoveFiles(destination, kind == TFileOpKind::Move);
    }
    // Cleared before the callback, which therefore sees Running() as false. The thread is still
    // joinable at that point, and the callback must not join it from within.
    m_running = false;
    if (onFinished) {
      onFinished();
    }
  });
}

void TFileOpThread::Join() {
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

void TFileOpThread::SetLowPriority() {
  // The id is 0 until the worker has stored it; a call before that changes nothing.
  if (const int tid = m_tid.load(); tid != 0) {
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(tid), 19);  // per thread on Linux
  }
}

void RunDiskWork(TcatFileOp& op, TFileOpKind kind, const std::string& destination) {
  TFileOpThread worker;
  worker.Start(op, kind, destination);
  worker.Join();
}

TRunResult RunFileOperation(TCatalog& catalog, TcatFileOp& op, const std::string& destination,
                            TFileOpKind kind, int deleteMode, const TFileOpRunHooks& hooks) {
  const std::string dest =
      kind == TFileOpKind::Copy || kind == TFileOpKind::Move ? WithSlash(destination) : destination;
  auto diskWork = [&] {
    if (hooks.DiskWork) {
      hooks.DiskWork(op, kind, dest);
    } else {
      RunDiskWork(op, kind, dest);
    }
  };
  switch (kind) {
    case TFileOpKind::Delete: {
      bool fromDisk = deleteMode == 2;
      if (deleteMode == 1) {
        const TPromptAnswer a = Prompter().Ask(
            DialogText(1202), MessageText(21), TPromptIcon::Question,
            {TPromptAnswer::Yes, TPromptAnswer::No, TPromptAnswer::Cancel}, TPromptAnswer::Cancel);
        if (a == TPromptAnswer::Cancel) {
          // Drops the selection and leaves before UpdateCatalog, so the catalog is neither changed
          // nor marked as modified.
          op.Clear();
          return TRunResult::Cancelled;
        }
        fromDisk = a == TPromptAnswer::Yes;
      }
      if (fromDisk) {
        op.PrepareDelete();
        diskWork();
      } else {
        // From the catalog only: the selection is expanded as for a disk delete, then all of it
        // counts as done without touching a file.
        op.PrepareDelete();
        op.DoneFiles = op.FilesToDo;
        op.DoneFolders = op.FoldersToDo;
      }
      break;
    }
    case TFileOpKind::Reconcile:
      op.PrepareDelete();
      // Nothing is deleted from disk here. Only entries whose path is gone count as done, so only
      // their records are removed.
      op.DoneFiles.clear();
      for (TcatItem* f : op.FilesToDo) {
        if (!PathExists(f->FullPath())) {
          op.DoneFiles.push_back(f);
        }
      }
      op.DoneFolders.clear();
      for (TcatNode* n : op.FoldersToDo) {
        if (!PathExists(n->FullPath())) {
          op.DoneFolders.push_back(n);
        }
      }
      break;
    case TFileOpKind::Copy:
    case TFileOpKind::Move:
      diskWork();
      break;
  }
  UpdateCatalog(catalog, op, dest, kind, hooks);
  return TRunResult::Done;
}

void UpdateCatalog(TCatalog& catalog, TcatFileOp& op, const std::string& destination,
                   TFileOpKind kind, const TFileOpRunHooks& hooks) {
  const bool copy = kind == TFileOpKind::Copy;
  const bool move = kind == TFileOpKind::Move;
  // Runs while the records are still alive; the rows must go before anything below changes or
  // frees them.
  if (move && hooks.RemoveFromCatalogFileList && !op.DoneFiles.empty()) {
    hooks.RemoveFromCatalogFileList(op.DoneFiles);
  }
  std::vector<TcatItem*> replaced;
  if (copy || move) {
    const std::string dest = WithSlash(destination);
    const std::unordered_set<TcatItem*> inPlace(op.InPlaceFiles.begin(), op.InPlaceFiles.end());
    std::unordered_set<TcatItem*> placed;
    std::vector<TcatItem*> stillDone;
    for (size_t i = 0; i < op.DoneFiles.size(); ++i) {
      TcatItem* file = op.DoneFiles[i];
      if (inPlace.count(file) != 0) {
        continue;  // nothing moved; a copy onto itself adds no second record
      }
      // DoneNames runs parallel to DoneFiles and holds paths relative to the destination, such as
      // "pics/a.jpg".
      auto [item, before] = catalog.PlaceItemByPath(file, dest + op.DoneNames[i], copy, nullptr);
      // Only collected for now: the same record may still come up later in DoneFiles, and freeing
      // it here would leave a dangling pointer there.
      if (before != nullptr && before != item && before != file) {
        replaced.push_back(before);
      }
      if (item == nullptr) {
        stillDone.push_back(file);  // a move out of every catalogued volume
        continue;
      }
      placed.insert(item);
      if (item->Folder != nullptr && item->Folder->Parent != nullptr) {
        const std::string folderPath = WithoutSlash(item->Folder->FullPath());
        for (const auto& [path, source] : op.CreatedFolders) {
          // Both paths are without a trailing slash. A folder made by this operation takes over
          // the user field and category of the folder it came from.
          if (path == folderPath && source != nullptr) {
            item->Folder->SetUserField(source->UserField());
            item->Folder->SetCategory(source->Category);
          }
        }
      }
    }
    // Only the records that left the catalogued volumes are still to free (a move).
    op.DoneFiles = move ? stillDone : std::vector<TcatItem*>();
    op.DoneNames.clear();
    // An overwritten file's old record gives way, never one of this operation's own.
    std::unordered_set<TcatItem*> own(op.FilesToDo.begin(), op.FilesToDo.end());
    own.insert(op.DoneFiles.begin(), op.DoneFiles.end());
    own.insert(placed.begin(), placed.end());
    own.insert(op.InPlaceFiles.begin(), op.InPlaceFiles.end());
    std::sort(replaced.begin(), replaced.end());
    // Two files may have displaced the same record, which must be freed only once.
    replaced.erase(std::unique(replaced.begin(), replaced.end()), replaced.end());
    for (TcatItem* r : replaced) {
      if (own.count(r) == 0) {
        catalog.DeleteFile(r);
      }
    }
  }
  if (!copy) {
    for (TcatItem* f : op.DoneFiles) {
      catalog.DeleteFile(f);
    }
    std::vector<TcatNode*> folders = op.DoneFolders;
    std::stable_sort(folders.begin(), folders.end(), [](TcatNode* a, TcatNode* b) {
      return CompareFoldersDescendantsFirst(a, b) < 0;
    });
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    // Deepest first, so a folder is always freed before the folder that holds it.
    for (TcatNode* n : folders) {
      // A folder that still counts files, for instance because one could not be deleted, keeps its
      // record, and so does one without a parent.
      if (n->Parent != nullptr && n->FileCount() == 0) {
        catalog.DeleteFolder(n);
      }
    }
  }
  // The lists may now point to freed records, so none of them is kept.
  op.Clear();
  op.FilesToDo.clear();
  op.FoldersToDo.clear();
  catalog.Modified = true;
}

}  // namespace tb::fileops

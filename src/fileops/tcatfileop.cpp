/*
 * Works through a selection of catalogued files and folders volume by volume, deleting, copying or
 * moving them on disk. ForEachVolume looks for a volume that is present, waiting if need be, takes
 * its entries out of the pending lists and hands them to the delete or the copy code. Failures go
 * through Ask, whose answer decides whether to retry, give up on the entry or abort, and finished
 * entries collect in the Done lists for the later catalog update. Waiting blocks the calling
 * thread, so Cancel has to come from another one.
 */
#include "fileops/tcatfileop.h"

#include <algorithm>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#include <unordered_set>

#include "core/tcatalog.h"
#include "fileops/fileio.h"
#include "platform/drives.h"
#include "platform/text.h"
#include "volumes/twaitclass.h"

namespace tb::fileops {
namespace {

TSubCatalog* VolumeOfFile(const TcatItem* f) {
  // A file without a folder has no volume and is grouped under null.
  return f->Folder != nullptr ? f->Folder->Volume : nullptr;
}

bool StartsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// Keeps the first of each entry; then groups by volume in the order volumes first appear.
template <class T, class VolumeOf>
void GroupByVolume(std::vector<T*>& list, VolumeOf volumeOf) {
  std::unordered_set<T*> seen;
  std::vector<T*> unique;
  for (T* x : list) {
    if (seen.insert(x).second) {
      unique.push_back(x);
    }
  }
  // Files from volumes A, B, A, C give the order A, B, C. The stable sort then puts both A files
  // first and keeps their given sequence.
  std::vector<TSubCatalog*> order;
  for (T* x : unique) {
    if (std::find(order.begin(), order.end(), volumeOf(x)) == order.end()) {
      order.push_back(volumeOf(x));
    }
  }
  std::stable_sort(unique.begin(), unique.end(), [&](T* a, T* b) {
    return std::find(order.begin(), order.end(), volumeOf(a)) <
           std::find(order.begin(), order.end(), volumeOf(b));
  });
  list.swap(unique);
}

void CollectFolders(TcatNode* n, std::vector<TcatNode*>& out) {
  for (TcatNode* c : n->Folders) {
    out.push_back(c);
    CollectFolders(c, out);
  }
}

}  // namespace

std::string FileNamePart(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TcatFileOp::TcatFileOp(vol::TDMThread* monitor)
    : m_wait(std::make_unique<vol::TWaitClass>(monitor ? *monitor : vol::DriveMonitor())) {}

TcatFileOp::~TcatFileOp() {
  ForgetDir();
  // The wait's callback refers to this object, so waiting is cancelled before the members go away.
  std::lock_guard lock(m_waitMutex);
  m_wait->CancelWaiting();
}

void TcatFileOp::KnowDir(const std::string& dir) {
  ForgetDir();
  m_knownDir = dir;
  // O_PATH gives a mere anchor for the *at calls and needs no read permission on the folder. If it
  // fails, the descriptor is -1 and the file helpers work by path.
  m_knownDirFd = ::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

void TcatFileOp::ForgetDir() {
  if (m_knownDirFd >= 0) {
    ::close(m_knownDirFd);
  }
  m_knownDirFd = -1;
  m_knownDir.clear();
}

// Empties the lists and the abort mark. Cancelled is left alone; only Cancel changes it.
void TcatFileOp::Clear() {
  FilesToDo.clear();
  DoneFiles.clear();
  DoneNames.clear();
  CreatedFolders.clear();
  FoldersToDo.clear();
  DoneFolders.clear();
  InPlaceFiles.clear();
  m_aborted = false;
}

void TcatFileOp::Cancel(bool flag) {
  // The flag is set before the lock is taken. FindVolume tests it under the same lock, so it
  // either sees the flag or has already started the wait that is cancelled here.
  Cancelled = flag;
  if (flag) {
    std::lock_guard lock(m_waitMutex);
    m_wait->CancelWaiting();
  }
}

void TcatFileOp::PrepareDelete() {
  // Every folder below a listed one is listed too.
  const size_t given = FoldersToDo.size();
  for (size_t i = 0; i < given; ++i) {
    CollectFolders(FoldersToDo[i], FoldersToDo);
  }
  std::stable_sort(FoldersToDo.begin(), FoldersToDo.end(), [](TcatNode* a, TcatNode* b) {
    return CompareFoldersDescendantsFirst(a, b) < 0;
  });
  FoldersToDo.erase(std::unique(FoldersToDo.begin(), FoldersToDo.end()), FoldersToDo.end());
  // Descendants come first, so each folder's own files cover the files below it.
  for (TcatNode* n : FoldersToDo) {
    FilesToDo.insert(FilesToDo.end(), n->Files.begin(), n->Files.end());
  }
  // Also removes files that come up twice, once selected on their own and once through their
  // folder.
  GroupByVolume(FilesToDo, VolumeOfFile);
}

TSubCatalog* TcatFileOp::FindVolume() {
  if (TSubCatalog* v = m_wait->CheckNow()) {
    return v;
  }
  // Nothing is awaited, so waiting would have no end.
  if (m_wait->Volumes.empty()) {
    return nullptr;
  }
  if (OnNeedDisks) {
    OnNeedDisks(m_wait->DriveLettersText(), m_wait->VolumeNamesText());
  }
  {
    std::lock_guard lock(m_waitMutex);
    // Tested under the lock that Cancel also takes; without it a cancel just before StartWaiting
    // would go unnoticed.
    if (Cancelled) {
      return nullptr;
    }
    {
      // The old result is reset before the wait starts, so a callback that comes at once is not
      // overwritten.
      std::lock_guard done(m_doneMutex);
      m_waitDone = false;
      m_waitFound = nullptr;
    }
    // Runs on the main thread after the found disc was re-rooted.
    m_wait->OnDone = [this](TSubCatalog* found) {
      std::lock_guard done(m_doneMutex);
      m_waitDone = true;
      m_waitFound = found;
      m_doneCv.notify_all();
    };
    m_wait->StartWaiting();
  }
  // m_waitMutex is released by now, so Cancel can reach the wait while this thread sleeps. The
  // condition also covers a callback that came before the sleep.
  std::unique_lock done(m_doneMutex);
  m_doneCv.wait(done, [this] { return m_waitDone; });
  return m_waitFound;
}

void TcatFileOp::ForEachVolume(bool deleting, const THandler& handle) {
  // The first pass goes by the volumes of the files and takes their folders along. The second is
  // left with volumes from which only folders were selected.
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 0) {
      m_wait->SetVolumesFrom(FilesToDo, {}, {});
    } else {
      m_wait->SetVolumesFrom({}, FoldersToDo, {});
    }
    auto pending = [&] { return pass == 0 ? !FilesToDo.empty() : !FoldersToDo.empty(); };
    while (pending() && !Cancelled && !m_aborted) {
      TSubCatalog* v = FindVolume();
      if (v == nullptr) {
        // Not found (the wait was cancelled): the awaited volumes' entries stay untouched.
        std::vector<TcatItem*> files;
        std::vector<TcatNode*> folders;
        // The search covered all awaited volumes at once, so the entries of each of them are given
        // up together.
        for (TSubCatalog* w : m_wait->Volumes) {
          for (TcatItem* f : FilesToDo) {
            if (VolumeOfFile(f) == w) {
              files.push_back(f);
            }
          }
          for (TcatNode* n : FoldersToDo) {
            if (n->Volume == w) {
              folders.push_back(n);
            }
          }
        }
        std::erase_if(FilesToDo, [&](TcatItem* f) {
          return std::find(files.begin(), files.end(), f) != files.end();
        });
        std::erase_if(FoldersToDo, [&](TcatNode* n) {
          return std::find(folders.begin(), folders.end(), n) != folders.end();
        });
        for (TcatItem* f : files) {
          Report(f, {}, TFileResult::Skipped, "volume not available");
        }
        if (deleting && pass == 0) {
          DropWithProgress(files, folders);
        }
        break;
      }
      // Without this the next FindVolume could return the same volume again.
      m_wait->RemoveVolume(v);
      std::vector<TcatItem*> files;
      std::vector<TcatNode*> folders;
      // The test also moves each match into `files`, so the pending list and the handler never
      // hold the same entry.
      std::erase_if(FilesToDo, [&](TcatItem* f) {
        if (VolumeOfFile(f) == v) {
          files.push_back(f);
          return true;
        }
        return false;
      });
      std::erase_if(FoldersToDo, [&](TcatNode* n) {
        if (n->Volume == v) {
          folders.push_back(n);
          return true;
        }
        return false;
      });
      handle(v, files, folders);
      // When deleting, a volume from which only folders were selected is not ejected.
      const bool eject = !deleting || pass == 0;
      if (eject && EjectWhenDone && v->RootKind() != 2 && !Cancelled && !(deleting && m_aborted)) {
        EjectMedia(v->DrivePart());
      }
    }
  }
}

int TcatFileOp::Ask(int kind, TFileOpObject object, std::string& text) {
  // Both "all" answers hold for the rest of the run and for every kind of question. After
  // kOverwriteAll, a failed copy or delete therefore gives up on that entry without asking again.
  if (m_answer == kSkipAll || m_answer == kOverwriteAll) {
    return m_answer;
  }
  // Without a handler, or when the handler sets no answer, a failure aborts. `text` can come back
  // changed, which is how a new target name arrives.
  int answer = kAbort;
  if (OnAskError) {
    OnAskError(kind, object, text, answer);
  }
  m_answer = answer;
  return answer;
}

void TcatFileOp::Progress(int phase, TFileOpObject object, const std::string& text) {
  if (OnProgress) {
    OnProgress(m_operation, object, phase, text);
  }
}

void TcatFileOp::Report(TcatItem* file, const std::string& target, TFileResult r,
                        const std::string& reason) {
  if (OnFileDone && file != nullptr) {
    OnFileDone(file, target, r, reason);
  }
}

void TcatFileOp::AbortAll() {
  m_aborted = true;
  // Only volumes not yet reached are still listed; ForEachVolume has already taken out the entries
  // of the current one. Emptying the lists also ends its loop.
  for (TcatItem* f : FilesToDo) {
    Report(f, {}, TFileResult::Skipped, "aborted");
  }
  FilesToDo.clear();
  FoldersToDo.clear();
}

void TcatFileOp::DropWithProgress(std::vector<TcatItem*>& files, std::vector<TcatNode*>& folders) {
  // Entries that are given up still send their closing step, so the progress display can count
  // them off.
  for (TcatItem* f : files) {
    Progress(1, {f, nullptr}, {});
  }
  for (TcatNode* n : folders) {
    Progress(1, {nullptr, n}, {});
  }
  files.clear();
  folders.clear();
}

// ---------------------------------------------------------------------------------------
// Deleting

void TcatFileOp::DeleteFiles() {
  m_operation = 0;
  m_answer = kNoAnswer;
  m_aborted = false;
  const bool trash = DeleteToRecycleBin;
  ForEachVolume(
      true, [&](TSubCatalog*, std::vector<TcatItem*>& files, std::vector<TcatNode*>& folders) {
        size_t i = 0;
        for (; i < files.size() && !Cancelled; ++i) {
          TcatItem* f = files[i];
          Progress(0, {f, nullptr}, {});
          const std::string path = f->FullPath();
          bool stop = false;
          // Each turn is one attempt, and only kRetry leads to another.
          for (;;) {
            std::string reason;
            // A file that is already gone skips the deleting and counts as done below.
            if (PathExists(path)) {
              if (trash) {
                if (!MoveToTrash(path)) {
                  reason = "no usable trash on this volume";
                }
              } else if (TIoResult r = RemoveFile(path); !r) {
                reason = r.Reason();
              }
            }
            // The disk decides, not the result of the call: whatever was reported, the file is
            // deleted once its path no longer exists.
            if (!PathExists(path)) {
              DoneFiles.push_back(f);
              Report(f, {}, TFileResult::Done);
              break;
            }
            std::string text = path;
            const int a = Ask(kAskDeleteFailed, {f, nullptr}, text);
            if (a == kRetry) {
              continue;
            }
            if (a == kAbort) {
              Report(f, {}, TFileResult::Failed, reason);
              // The rest of this volume has to be reported here, since AbortAll knows only the
              // files still pending.
              for (size_t k = i + 1; k < files.size(); ++k) {
                Report(files[k], {}, TFileResult::Skipped, "aborted");
              }
              AbortAll();
              stop = true;
            } else {
              Report(f, {}, TFileResult::Failed, reason.empty() ? "still exists" : reason);
            }
            break;
          }
          if (stop) {
            return;  // no folders removed
          }
          Progress(1, {f, nullptr}, {});
        }
        if (Cancelled) {
          // i stands at the first file that was not tried, so no file is reported twice.
          for (size_t k = i; k < files.size(); ++k) {
            Report(files[k], {}, TFileResult::Skipped, "cancelled");
            Progress(1, {files[k], nullptr}, {});
          }
        }
        // Subfolders go first, so a parent can be empty by the time its turn comes.
        std::stable_sort(folders.begin(), folders.end(), [](TcatNode* a, TcatNode* b) {
          return CompareFoldersDescendantsFirst(a, b) < 0;
        });
        for (TcatNode* n : folders) {
          Progress(0, {nullptr, n}, {});
          sched_yield();
          const std::string path = n->FullPath();
          if (IsDirectory(path)) {
            RemoveEmptyDirectory(path);  // fails, as it should, on a folder that is not empty
          }
          // Listed even if the folder stays on disk; UpdateCatalog looks at the catalogued files
          // left in it before dropping the record.
          DoneFolders.push_back(n);
          Progress(1, {nullptr, n}, {});
        }
      });
}

// ---------------------------------------------------------------------------------------
// Copying and moving

TFileResult TcatFileOp::Transfer(TFileOpObject object, const std::string& source,
                                 const std::string& dir, std::string& name, std::string* reason,
                                 bool* inPlace) {
  // A retry starts over at the folder check but keeps a name the user has already changed.
  for (;;) {
    bool created = false;
    // The folder of the previous file is known to exist (a failure below forgets it).
    const bool known = dir == m_knownDir;
    if (!known && !IsDirectory(dir)) {
      ForceDirectories(dir);
      created = true;
    }
    if (!known && !IsDirectory(dir)) {
      // CopyOrMoveFile noted this folder as created before the attempt; as it could not be made,
      // the note is withdrawn.
      if (created && object.File != nullptr && !CreatedFolders.empty() &&
          CreatedFolders.back().first == WithoutSlash(dir)) {
        CreatedFolders.pop_back();
      }
      std::string text = WithoutSlash(dir);
      const int a = Ask(kAskCreateFolder, object, text);
      if (a == kRetry) {
        continue;
      }
      *reason = "cannot create folder " + WithoutSlash(dir);
      if (a == kAbort) {
        AbortAll();
      }
      return TFileResult::Failed;
    }
    if (!known) {
      KnowDir(dir);
    }
    bool replace = false;
    // A loop, because the new name the user enters may be taken as well.
    while (PathExistsIn(m_knownDirFd, dir, name)) {
      if (SameFile(source, dir + name)) {
        // The same file under another path (a link, a bind mount, letter case on a file
        // system that ignores it): already there, and never deleted.
        if (inPlace != nullptr) {
          *inPlace = true;
        }
        return TFileResult::Done;
      }
      std::string text = dir + name;
      const int a = Ask(kAskTargetExists, object, text);
      // Only the last part counts, so the file stays in `dir`: "/d/a.txt" edited to "/x/b.txt"
      // gives "/d/b.txt". An empty name, "." or ".." keeps the old one.
      const std::string renamed = FileNamePart(text);
      if (!renamed.empty() && renamed != "." && renamed != "..") {
        name = renamed;
      }
      if (a == kSkip || a == kSkipAll) {
        *reason = "target exists";
        return TFileResult::Skipped;
      }
      if (a == kAbort) {
        *reason = "aborted";
        AbortAll();
        return TFileResult::Skipped;
      }
      if (a == kOverwrite || a == kOverwriteAll) {
        replace = true;
        break;
      }
    }
    if (object.File != nullptr) {
      Progress(0, object, dir + name);
    }
    TTransferOptions o;
    // False when the name was free. A file that appears there in the meantime then makes the
    // transfer fail instead of being overwritten.
    o.Replace = replace;
    o.Cancel = &Cancelled;
    o.TargetDir = m_knownDirFd;
    const TIoResult r =
        m_move ? MoveFileSafe(source, dir + name, o) : CopyFileSafe(source, dir + name, o);
    if (r) {
      return TFileResult::Done;
    }
    // The failure may come from the folder itself, for instance a removed disc, so the next
    // attempt checks it afresh.
    ForgetDir();
    // The user's own cancel raises no question; the file only counts as skipped.
    if (r.Error == ECANCELED && Cancelled) {
      *reason = "cancelled";
      return TFileResult::Skipped;
    }
    std::string text = source;
    const int a = Ask(kAskCopyFailed, object, text);
    if (a == kRetry) {
      continue;
    }
    *reason = r.Reason();
    if (a == kAbort) {
      AbortAll();
    }
    return TFileResult::Failed;
  }
}

void TcatFileOp::CopyOrMoveFile(TcatItem* file, const std::string& subPath) {
  std::string name(file->FileName());
  const std::string dir = m_dest + subPath;
  Progress(0, {file, nullptr}, dir + name);
  const std::string source = file->FullPath();
  const std::string folder = file->Folder->FullPath();
  // Compares the text of the two paths only. The same place reached under another name is found by
  // SameFile in Transfer.
  bool inPlace = folder == dir;
  if (inPlace) {
    // Already there: nothing to do on disk.
    DoneFiles.push_back(file);
    // The two lists grow together, and UpdateCatalog pairs them by index.
    DoneNames.push_back(subPath + name);
    InPlaceFiles.push_back(file);
    Report(file, dir + name, TFileResult::Done, "already there");
    Progress(1, {file, nullptr}, dir + name);
    return;
  }
  // Noted before Transfer, which creates the folder. The destination itself, with an empty
  // subPath, is left out because no source folder stands for it.
  if (!subPath.empty() && dir != m_knownDir && !IsDirectory(dir)) {
    CreatedFolders.emplace_back(WithoutSlash(dir), file->Folder);
  }
  std::string reason;
  const TFileResult r = Transfer({file, nullptr}, source, dir, name, &reason, &inPlace);
  if (r == TFileResult::Done) {
    DoneFiles.push_back(file);
    // Transfer may have changed `name`, so the name actually used on disk is recorded.
    DoneNames.push_back(subPath + name);
    if (inPlace) {
      InPlaceFiles.push_back(file);
      reason = "already there";
    }
  }
  Report(file, dir + name, r, reason);
  if (m_aborted) {
    return;
  }
  Progress(1, {file, nullptr}, dir + name);
}

void TcatFileOp::TakeAssociates(TcatNode* folder, const std::string& target) {
  const std::string source = folder->FullPath();
  const std::string dir = WithSlash(target);
  for (const std::string& entry : ListFiles(source)) {
    if (Stopped()) {
      return;
    }
    // Catalogued files have already had their turn in CopyOrMoveFile, including those the user
    // skipped, and must not be taken again here.
    const bool catalogued = std::any_of(folder->Files.begin(), folder->Files.end(),
                                        [&](const TcatItem* f) { return f->FileName() == entry; });
    if (catalogued || (!CopyMoveFolderContent && !MatchesMasks(entry, CopyMoveAssociatesMask))) {
      continue;
    }
    // A separate copy, since Transfer may rename the target while `entry` must go on naming the
    // source. These files have no record, so no result is reported for them.
    std::string name = entry;
    std::string reason;
    (void)Transfer({nullptr, folder}, source + entry, dir, name, &reason, nullptr);
  }
}

void TcatFileOp::CopyOrMoveFolder(TcatNode* folder, const std::string& subPath) {
  const std::string name(folder->Name());
  const std::string dir = m_dest + subPath;
  const std::string target = dir + name;
  Progress(0, {nullptr, folder}, target);
  const std::string source = folder->FullPath();
  // Copying /d/a into /d/a/b would keep finding its own output. The text test ignores letter case,
  // and the second one sees through links and bind mounts.
  const bool intoItself =
      StartsWith(text::UpperCase(dir), text::UpperCase(source)) || IsSameOrBelow(dir, source);
  const bool alreadyThere = folder->Parent != nullptr &&
                            (folder->Parent->FullPath() == dir ||
                             (IsDirectory(dir) && SameFile(folder->Parent->FullPath(), dir)));
  if (intoItself || alreadyThere) {
    DoneFolders.push_back(folder);
    Progress(1, {nullptr, folder}, target);
    return;
  }
  for (;;) {
    bool pushed = false;
    if (!IsDirectory(target)) {
      ForceDirectories(target);
      // Noted with its source folder, so UpdateCatalog can carry over the user field and category.
      // It is withdrawn below if the folder could not be made.
      CreatedFolders.emplace_back(target, folder);
      pushed = true;
    }
    if (IsDirectory(target)) {
      // Grows with each level: folder a gives "a/", and b inside it gives "a/b/".
      const std::string inner = subPath + name + "/";
      // Declared outside the loop so that, after a cancel, the remaining files are known. The
      // folder index works the same way.
      size_t fi = 0;
      for (; fi < folder->Files.size() && !Stopped(); ++fi) {
        CopyOrMoveFile(folder->Files[fi], inner);
      }
      if (!Stopped()) {
        TakeAssociates(folder, target);
      }
      size_t di = 0;
      for (; di < folder->Folders.size() && !Stopped(); ++di) {
        CopyOrMoveFolder(folder->Folders[di], inner);
      }
      if (Cancelled) {
        for (; fi < folder->Files.size(); ++fi) {
          Report(folder->Files[fi], {}, TFileResult::Skipped, "cancelled");
          Progress(1, {folder->Files[fi], nullptr}, {});
        }
        for (; di < folder->Folders.size(); ++di) {
          Progress(1, {nullptr, folder->Folders[di]}, {});
        }
      }
      sched_yield();
      // Everything below has been moved by now. If a file was skipped or left behind, the removal
      // fails and the source folder stays.
      if (m_move && IsDirectory(source)) {
        RemoveEmptyDirectory(source);
      }
      DoneFolders.push_back(folder);
      break;
    }
    if (pushed && !CreatedFolders.empty()) {
      CreatedFolders.pop_back();
    }
    std::string text = target;
    const int a = Ask(kAskCreateFolder, {nullptr, folder}, text);
    if (a == kRetry) {
      continue;
    }
    if (a == kAbort) {
      AbortAll();
      return;
    }
    break;
  }
  // After an abort each level returns without its closing progress step.
  if (m_aborted) {
    return;
  }
  Progress(1, {nullptr, folder}, target);
}

void TcatFileOp::CopyMoveFiles(const std::string& destination, bool move) {
  m_operation = 1;
  m_answer = kNoAnswer;
  m_aborted = false;
  m_move = move;
  m_dest = WithSlash(destination);
  ForgetDir();
  // A folder or file inside another listed folder goes with that folder, once.
  const std::unordered_set<const TcatNode*> listed(FoldersToDo.begin(), FoldersToDo.end());
  auto listedAbove = [&](const TcatNode* n) {
    for (; n != nullptr; n = n->Parent) {
      if (listed.count(n) != 0) {
        return true;
      }
    }
    return false;
  };
  std::vector<TcatNode*> topFolders;
  for (TcatNode* n : FoldersToDo) {
    // The search starts at the parent, or each folder would drop out for being listed itself. With
    // /a, /a/b and /a/b/x.jpg selected, only /a remains and brings the others along.
    if (!listedAbove(n->Parent) &&
        std::find(topFolders.begin(), topFolders.end(), n) == topFolders.end()) {
      topFolders.push_back(n);
    }
  }
  std::vector<TcatItem*> topFiles;
  std::unordered_set<TcatItem*> seenFiles;
  for (TcatItem* f : FilesToDo) {
    if (!listedAbove(f->Folder) && seenFiles.insert(f).second) {
      topFiles.push_back(f);
    }
  }
  FoldersToDo.swap(topFolders);
  FilesToDo.swap(topFiles);
  ForEachVolume(false, [&](TSubCatalog*, std::vector<TcatItem*>& files,
                           std::vector<TcatNode*>& folders) {
    size_t fi = 0;
    for (; fi < files.size() && !Stopped(); ++fi) {
      CopyOrMoveFile(files[fi], {});
    }
    size_t di = 0;
    for (; di < folders.size() && !Stopped(); ++di) {
      CopyOrMoveFolder(folders[di], {});
    }
    if (Cancelled) {
      // Starts at the first file not begun; one that was interrupted has already reported itself.
      std::vector<TcatItem*> restFiles(files.begin() + static_cast<long>(fi), files.end());
      std::vector<TcatNode*> restFolders(folders.begin() + static_cast<long>(di), folders.end());
      for (TcatItem* f : restFiles) {
        Report(f, {}, TFileResult::Skipped, "cancelled");
      }
      DropWithProgress(restFiles, restFolders);
    }
  });
  // ForEachVolume stops on a cancel with entries still pending; the files among them are reported
  // here.
  if (Cancelled) {
    for (TcatItem* f : FilesToDo) {
      Report(f, {}, TFileResult::Skipped, "cancelled");
    }
    DropWithProgress(FilesToDo, FoldersToDo);
  }
}

}  // namespace tb::fileops

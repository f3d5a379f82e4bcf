#pragma once
// The file operation engine: what is to be deleted, copied or moved and what was done, and
// the disk work itself, volume by volume, asking for each disc once. The disk work runs on
// a worker thread; questions and progress go out through the notifications, which the
// progress window forwards to the main thread. The catalog is not changed here (except the
// re-rooting of a disc found in another drive).

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace tb {
class TSubCatalog;
class TcatNode;
class TcatItem;
namespace vol {
class TWaitClass;
class TDMThread;
}  // namespace vol
}  // namespace tb

namespace tb::fileops {

enum class TFileOpKind { Delete = 0, Copy = 1, Move = 2, Reconcile = 3 };

// Question kinds of OnAskError.
enum TAskKind : int {
  kAskDeleteFailed = 0,
  kAskCopyFailed = 2,
  kAskCreateFolder = 3,
  kAskTargetExists = 4,
};

// Answers; one answer variable serves a whole operation.
enum TAnswer : int {
  kNoAnswer = 0,
  kSkip = 1,
  kSkipAll = 2,
  kRetry = 3,
  kAbort = 4,
  kOverwrite = 5,
  kOverwriteAll = 6,
  kRename = 7,
};

// The object a notification is about: a file or a folder (null for a file that goes along
// with its folder without a record).
struct TFileOpObject {
  TcatItem* File = nullptr;
  TcatNode* Folder = nullptr;
};

enum class TFileResult { Done, Skipped, Failed };

class TcatFileOp {
 public:
  // question kind, object, in/out text (the path; for kind 4 the new name comes back in
  // it), in/out answer.
  using TAskError =
      std::function<void(int kind, TFileOpObject object, std::string& text, int& answer)>;
  // operation 0 delete / 1 copy or move, object, phase 0 started / 1 finished, text (the
  // target path for copy and move).
  using TProgress =
      std::function<void(int operation, TFileOpObject object, int phase, const std::string& text)>;
  // drive identifiers and volume names, one per line.
  using TNeedDisks = std::function<void(const std::string& drives, const std::string& names)>;
  // How each file of the selection ended (for reports), with the target and the reason of
  // a failure.
  using TFileDone = std::function<void(TcatItem* file, const std::string& target,
                                       TFileResult result, const std::string& reason)>;

  // monitor: the drive monitor the waits use (nullptr: the process-wide one).
  explicit TcatFileOp(vol::TDMThread* monitor = nullptr);
  ~TcatFileOp();
  TcatFileOp(const TcatFileOp&) = delete;
  TcatFileOp& operator=(const TcatFileOp&) = delete;

  TAskError OnAskError;
  TProgress OnProgress;
  TNeedDisks OnNeedDisks;
  TFileDone OnFileDone;
  std::atomic<bool> Cancelled{false};
  std::vector<TcatItem*> FilesToDo;
  std::vector<TcatItem*> DoneFiles;
  std::vector<std::string> DoneNames;  // parallel to DoneFiles: the path below the destination
  // Folders a copy or move made on disk (path without trailing "/") and the source folder
  // each was made for.
  std::vector<std::pair<std::string, TcatNode*>> CreatedFolders;
  std::vector<TcatNode*> FoldersToDo;
  std::vector<TcatNode*> DoneFolders;
  std::atomic<bool> EjectWhenDone{false};

  // Options read once per operation from the settings by whoever fills the engine.
  bool DeleteToRecycleBin = true;
  bool CopyMoveFolderContent = true;
  std::string CopyMoveAssociatesMask;

  // Files that were already at their destination (same file): no disk work was done.
  std::vector<TcatItem*> InPlaceFiles;

  void Clear();
  // true: stop at the next check, and end a running disc wait.
  void Cancel(bool flag);
  bool Aborted() const { return m_aborted; }

  void PrepareDelete();
  void DeleteFiles();
  // destination: a folder path (a trailing "/" is added when missing).
  void CopyMoveFiles(const std::string& destination, bool move);

  // Operation steps, public for the tests.
  void CopyOrMoveFile(TcatItem* file, const std::string& subPath);
  void CopyOrMoveFolder(TcatNode* folder, const std::string& subPath);

 private:
  using THandler =
      std::function<void(TSubCatalog*, std::vector<TcatItem*>&, std::vector<TcatNode*>&)>;
  void ForEachVolume(bool deleting, const THandler& handle);
  TSubCatalog* FindVolume();
  int Ask(int kind, TFileOpObject object, std::string& text);
  void Progress(int phase, TFileOpObject object, const std::string& text);
  void Report(TcatItem* file, const std::string& target, TFileResult r,
              const std::string& reason = {});
  void AbortAll();
  void DropWithProgress(std::vector<TcatItem*>& files, std::vector<TcatNode*>& folders);
  bool Stopped() const { return Cancelled.load() || m_aborted; }
  // Moves or copies one file; name may change through "Rename". Returns the result.
  TFileResult Transfer(TFileOpObject object, const std::string& source, const std::string& dir,
                       std::string& name, std::string* reason, bool* inPlace);
  void TakeAssociates(TcatNode* folder, const std::string& target);

  std::unique_ptr<vol::TWaitClass> m_wait;
  std::mutex m_waitMutex;  // StartWaiting on the worker against CancelWaiting on the main thread
  std::mutex m_doneMutex;
  std::condition_variable m_doneCv;
  bool m_waitDone = false;
  TSubCatalog* m_waitFound = nullptr;
  int m_answer = kNoAnswer;
  bool m_aborted = false;
  bool m_move = false;
  int m_operation = 0;
  std::string m_dest;
  // The target folder of the last file, known to exist, and open (-1 when it could not be).
  std::string m_knownDir;
  int m_knownDirFd = -1;
  void KnowDir(const std::string& dir);
  void ForgetDir();
};

// The file-name part of a path.
std::string FileNamePart(const std::string& path);

}  // namespace tb::fileops

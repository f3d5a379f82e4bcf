/*
 * Connects the delete, copy or move, reconcile and new folder commands, and drag and drop, to the
 * file operation code. Apart from creating a folder, they share one engine: its work lists are
 * filled first, then Run copies the settings into it, carries out the operation and refreshes the
 * views. Because the lists are engine state, each operation clears them before adding its own
 * records. The engine goes away at shutdown while the bound handlers may remain, so these handlers
 * test for it before use.
 */
#include "fileops/ui/fileopcommands.h"

#include <memory>

#include <QTreeView>

#include "app/commands.h"
#include "app/mainhost.h"
#include "browse/ui/filelistmodel.h"
#include "browse/ui/filelistview.h"
#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "fileops/destination.h"
#include "fileops/runfileop.h"
#include "fileops/tcatfileop.h"
#include "fileops/ui/dragdrop.h"
#include "fileops/ui/tcopymoveform.h"
#include "fileops/ui/tfileopform.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "settings/ttbnstorage.h"

namespace tb::fileops {
namespace {

// The one engine of the run; freed before the catalog.
struct TFileOps {
  std::unique_ptr<TcatFileOp> Engine;
};

// Fill and CopyMoveTo both decide by this, so the source shown in the dialog matches the records
// taken.
bool FolderTreeFocused(IMainHost& host) {
  return host.OpenFolder() != nullptr && host.ViewHasFocus(host.FolderTree());
}

// The selection, as the commands take it: the list's rows from the bottom up, or the open
// folder (a volume's root gives its contents).
void Fill(IMainHost& host, TcatFileOp& op) {
  op.Clear();
  const TSelectedRecords sel = host.SelectedRecords();
  if (FolderTreeFocused(host)) {
    TcatNode* open = host.OpenFolder();
    // Only a volume's root has no parent. It is never queued itself; its direct folders and files
    // stand in for it.
    if (open->Parent != nullptr) {
      op.FoldersToDo.push_back(open);
    } else {
      op.FoldersToDo = open->Folders;
      op.FilesToDo = open->Files;
    }
    return;
  }
  // Files and folders are reversed separately: files selected as A, B, C are queued as C, B, A.
  op.FilesToDo.assign(sel.Files.rbegin(), sel.Files.rend());
  op.FoldersToDo.assign(sel.Folders.rbegin(), sel.Folders.rend());
}

// Expects the work lists to be filled already; it sets only the options.
void Run(IMainHost& host, TcatFileOp& op, TFileOpKind kind, const std::string& dest) {
  TtbnStorage& settings = host.Settings();
  // Copied for each operation, so a changed setting takes effect with the next one.
  op.DeleteToRecycleBin = settings.DeleteToRecycleBin;
  op.CopyMoveFolderContent = settings.CopyMoveFolderContent;
  op.CopyMoveAssociatesMask = settings.CopyMoveAssociatesMask.trimmed().toStdString();
  TFileOpRunHooks hooks;
  // The hooks capture locals by reference and must not be kept beyond this call.
  hooks.DiskWork = [&](TcatFileOp& engine, TFileOpKind k, const std::string& d) {
    RunInProgressWindow(engine, k, d, settings.EjectAfterCopy, host.DialogParent());
  };
  hooks.RemoveFromCatalogFileList = [&](std::span<TcatItem* const> files) {
    if (TFileListModel* m = host.ListModel(kTabCatalog)) {
      m->RemoveRows({}, files);
    }
  };
  // A cancelled run leaves the views as they are, without reloading or refreshing.
  if (RunFileOperation(host.Catalog(), op, dest, kind, settings.DeleteMode, hooks) ==
      TRunResult::Cancelled) {
    return;
  }
  if (TcatNode* open = host.OpenFolder()) {
    host.OpenFolderNode(open);  // the Catalog File List again
  }
  host.RefreshViews();
  host.RefreshGroupTree();
  host.RefreshStatus();
}

void CopyMoveTo(IMainHost& host, TcatFileOp& op) {
  // The selection is taken before the dialog takes the focus.
  const bool treeFocused = FolderTreeFocused(host);
  Fill(host, op);
  if (op.FilesToDo.empty() && op.FoldersToDo.empty()) {
    return;
  }
  QString source;
  if (treeFocused) {
    source = Utf8(host.OpenFolder()->FullPath());
  } else {
    // Records without a common folder get a general text in place of a path.
    const std::string common = CommonLocation(op.FilesToDo, op.FoldersToDo);
    source = common.empty() ? UiString(81) : Utf8(common);
  }
  TtbnStorage& settings = host.Settings();
  TCopyMoveForm form(host.Catalog(), source, settings.CopyToHistory, settings.CopyToDirectory(),
                     host.OpenFolder(), host.DialogParent());
  // Kind 0 counts as backing out even when the dialog was accepted. Clearing the engine drops the
  // record pointers it would otherwise hold until the next operation.
  if (form.exec() != QDialog::Accepted || form.Kind() == 0) {
    op.Clear();
    return;
  }
  // Stored before the run, so the history and destination are kept even if the operation is then
  // cancelled.
  settings.CopyToHistory = form.History();
  settings.SetCopyToDirectory(Utf8(form.Destination()));
  Run(host, op, form.Kind() == 2 ? TFileOpKind::Move : TFileOpKind::Copy, form.Destination());
}

void NewFolder(IMainHost& host) {
  TcatNode* open = host.OpenFolder();
  // Creating the folder needs the disc of the open folder; if it is not made available, nothing
  // happens.
  if (open == nullptr || !host.InsertDisk(open->Volume)) {
    return;
  }
  TcatNode* made = CreateNewFolder(host.Catalog(), open);
  if (made == nullptr) {
    host.Prompter().ShowMessage(MessageText(13), MessageText(32), TPromptIcon::Error);
    return;
  }
  // Read before the views change, since it decides whether the name is edited in the tree or in
  // the list.
  const bool treeFocused = host.ViewHasFocus(host.FolderTree());
  if (treeFocused) {
    host.SelectFolder(made);
    if (QTreeView* tree = host.FolderTree()) {
      tree->edit(tree->currentIndex());
    }
    // Selecting the new folder may change what is open, so the parent is opened again.
    host.OpenFolderNode(open);
    return;
  }
  host.OpenFolderNode(open);
  TFileListView* list = host.FileList(kTabCatalog);
  TFileListModel* model = host.ListModel(kTabCatalog);
  if (list == nullptr || model == nullptr) {
    return;
  }
  int row = model->FindRow(TRowRef(made));
  // A negative row means the reopened list does not show the new folder. It is then added by hand
  // and looked up again, because its position is needed for editing.
  if (row < 0) {
    const TRowRef ref(made);
    model->AddRows(std::span<const TRowRef>(&ref, 1));
    row = model->FindRow(ref);
  }
  if (row >= 0) {
    list->FocusRow(row);
    list->edit(model->index(row, 0));
  }
  host.RefreshStatus();
}

}  // namespace

void InstallFileOpCommands(IMainHost& host) {
  // The handlers share this holder, so it outlives the function; the shutdown listener frees only
  // the engine inside it.
  auto ops = std::make_shared<TFileOps>();
  ops->Engine = std::make_unique<TcatFileOp>(&host.DriveMonitor());
  host.AddShutdownListener([ops] { ops->Engine.reset(); });
  TCommandRegistry& r = host.Commands();
  auto haveEngine = [ops] { return ops->Engine != nullptr; };
  r.Bind(
      "aEditDelete",
      [&host, ops] {
        if (!ops->Engine) {
          return;
        }
        Fill(host, *ops->Engine);
        if (ops->Engine->FilesToDo.empty() && ops->Engine->FoldersToDo.empty()) {
          return;
        }
        Run(host, *ops->Engine, TFileOpKind::Delete, {});
      },
      haveEngine);
  r.Bind(
      "aEditCopyMoveTo",
      [&host, ops] {
        if (ops->Engine) {
          CopyMoveTo(host, *ops->Engine);
        }
      },
      haveEngine);
  // Needs no engine, so it depends only on the catalog tab being active with a folder open.
  r.Bind(
      "aEditNewFolder", [&host] { NewFolder(host); },
      [&host] { return host.ActiveTab() == kTabCatalog && host.OpenFolder() != nullptr; });
  r.Bind(
      "aCmdMoveToShell",
      [&host, ops] {
        if (ops->Engine) {
          Fill(host, *ops->Engine);
          Run(host, *ops->Engine, TFileOpKind::Reconcile, {});
        }
      },
      haveEngine);
  InstallDragDrop(host, [&host, ops](int kind, const std::vector<TDragRow>& rows,
                                     const std::string& dest) {
    if (!ops->Engine) {
      return;
    }
    TcatFileOp& op = *ops->Engine;
    // A drop brings its own rows, so the current selection is not consulted and Fill is not used.
    op.Clear();
    for (auto it = rows.rbegin(); it != rows.rend(); ++it) {  // from the bottom up
      if (it->File != nullptr) {
        op.FilesToDo.push_back(it->File);
      } else if (it->Folder != nullptr && it->Folder->Parent != nullptr) {
        // A folder with a parent is queued whole, while a root is replaced by its contents as in
        // Fill. Dropping a root that holds two folders and three files therefore queues five
        // records.
        op.FoldersToDo.push_back(it->Folder);
      } else if (it->Folder != nullptr) {
        // A volume's root: its contents.
        op.FoldersToDo.insert(op.FoldersToDo.end(), it->Folder->Folders.begin(),
                              it->Folder->Folders.end());
        op.FilesToDo.insert(op.FilesToDo.end(), it->Folder->Files.begin(), it->Folder->Files.end());
      }
    }
    // Kind 3 reconciles and 2 moves; any other value copies.
    const TFileOpKind k = kind == 3   ? TFileOpKind::Reconcile
                          : kind == 2 ? TFileOpKind::Move
                                      : TFileOpKind::Copy;
    Run(host, op, k, dest);
  });
}

}  // namespace tb::fileops

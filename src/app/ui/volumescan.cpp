// Adding and updating volumes from the main window: the add-volume dialog, then the volume
// workflows with the windows they ask for (scanning, "Select volume to update", volume
// properties) and the views they refresh.

#include <algorithm>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/ui/addvolumedialog.h"
#include "app/ui/scandiskform.h"
#include "app/ui/tmainwindow.h"
#include "browse/ui/foldertreemodel.h"
#include "browse/viewtexts.h"
#include "platform/drives.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "settings/enginesettings.h"
#include "settings/ttbnstorage.h"
#include "tags/updatetags.h"
#include "volumes/volumeworkflows.h"

namespace tb {

namespace {

// The folders of a volume that are expanded in the folder tree, kept over an update (which
// replaces the folder objects) by their names from the volume's root.
class TKeepExpanded {
 public:
  // Works by its lifetime: the constructor notes the expanded folders and the destructor expands
  // them again. It must therefore be created before the rescan starts and go out of scope after it
  // has ended.
  TKeepExpanded(QTreeView* tree, TFolderTreeModel* model, TCatalog& catalog, TSubCatalog* volume)
      : m_tree(tree), m_model(model), m_catalog(catalog), m_volume(volume) {
    if (volume && volume->RootFolder) {
      std::vector<std::string> path;
      Collect(volume->RootFolder, path);
    }
  }
  ~TKeepExpanded() {
    // The update may have removed the volume, so its address is looked for among the catalog's
    // volumes before anything is read through it. A null volume is not found there either and ends
    // here.
    const bool still = std::any_of(m_catalog.Volumes.begin(), m_catalog.Volumes.end(),
                                   [&](const auto& v) { return v.get() == m_volume; });
    if (!still) {
      return;  // removed
    }
    for (const auto& path : m_expanded) {
      TcatNode* f = m_volume->RootFolder;
      // Walks down from the new root one name at a time: for the path "Rock", "Live" it finds Rock
      // in the root and then Live in Rock. A folder that no longer exists ends the walk with null
      // and is skipped. The empty path stands for the root itself.
      for (size_t i = 0; f && i < path.size(); ++i) {
        f = f->FindFolder(path[i]);
      }
      const QModelIndex idx = f ? m_model->IndexOf(f) : QModelIndex();
      if (idx.isValid()) {
        m_tree->expand(idx);
      }
    }
  }
  TKeepExpanded(const TKeepExpanded&) = delete;
  TKeepExpanded& operator=(const TKeepExpanded&) = delete;

 private:
  // `path` is shared by the whole recursion, and each name pushed is popped again after its
  // subtree. A folder is recorded before its subfolders, so the destructor expands parents first.
  void Collect(const TcatNode* f, std::vector<std::string>& path) {
    const QModelIndex idx = m_model->IndexOf(f);
    if (!idx.isValid() || !m_tree->isExpanded(idx)) {
      return;  // what lies below a collapsed folder is not shown anyway
    }
    m_expanded.push_back(path);
    for (const TcatNode* sub : f->Folders) {
      path.emplace_back(sub->Name());
      Collect(sub, path);
      path.pop_back();
    }
  }

  QTreeView* m_tree;
  TFolderTreeModel* m_model;
  TCatalog& m_catalog;
  TSubCatalog* m_volume;
  std::vector<std::vector<std::string>> m_expanded;
};

// "Select volume to update": the matching volumes, sortable by their columns; the index of
// the choice, -1 for Cancel.
int ChooseVolume(const std::vector<TSubCatalog*>& matches, QWidget* parent) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("SelectVolumeForm"));
  dialog.setWindowTitle(UiDialog(1280));
  auto* layout = new QVBoxLayout(&dialog);
  auto* list = new QTreeWidget;
  list->setRootIsDecorated(false);
  list->setHeaderLabels({UiString(1), UiDialog(1281), UiDialog(1282)});
  list->setSortingEnabled(true);
  for (size_t i = 0; i < matches.size(); ++i) {
    auto* item = new QTreeWidgetItem(list);
    item->setText(0, Utf8(matches[i]->Name));
    item->setText(1, Utf8(matches[i]->RootPath));
    item->setText(2, DateTimeText(matches[i]->LastScan));
    // Sorting moves the rows, so the position in `matches` is stored with the item. If the third
    // match is sorted to the top, choosing it still returns 2.
    item->setData(0, Qt::UserRole, static_cast<int>(i));
    if (i + 1 == matches.size()) {
      list->setCurrentItem(item);  // the last match, as without the dialog
    }
  }
  list->header()->resizeSections(QHeaderView::ResizeToContents);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  dialog.resize(480, 260);
  // OK without a current row, as with an empty list, counts as Cancel.
  if (dialog.exec() != QDialog::Accepted || !list->currentItem()) {
    return -1;
  }
  return list->currentItem()->data(0, Qt::UserRole).toInt();
}

}  // namespace

// The settings are copied at the time of the call, so each command makes new workflows instead of
// keeping old ones. The hooks hold `this`, and the result must not outlive the window.
std::unique_ptr<vol::TVolumeWorkflows> TMainWindow::MakeWorkflows() {
  vol::TVolumeSettings s = VolumeSettings(*m_storage);
  // Automatic naming is kept in the window and not in the storage, so it is added to the settings
  // here.
  s.AutoName = m_autoNameVolumes;
  vol::TWorkflowHooks h;
  h.RunScan = [this](vol::TScandiskThread& scan) {
    TScandiskForm form(scan, this);
    // Blocks until the scan window closes; the outcome is read while the form still exists.
    form.exec();
    return form.Outcome();
  };
  // An untitled catalog gets its default name first.
  h.SaveCatalog = [this](TCatalog&) {
    m_document->SaveAfterScan();
    // The save is judged by its effect: a catalog still marked as modified counts as not saved.
    return !m_catalog->Modified;
  };
  h.ShowVolumeProperties = [this](TSubCatalog& v) { ShowVolumeProperties(&v); };
  h.SelectVolumeToUpdate = [this](const std::vector<TSubCatalog*>& matches) {
    return ChooseVolume(matches, this);
  };
  h.ShowFolder = [this](TcatNode* folder) {
    if (folder) {
      SelectFolder(folder);
    } else {
      OpenFolderNode(nullptr);
    }
  };
  h.RefreshGroups = [this] { RefreshGroupTree(); };
  // "Changed tags first?" answered Yes: the tag editing's update of changed tags.
  h.UpdateChangedTags = [](TcatNode& folder) {
    tags::TWriteDecisions decisions;
    tags::UpdateChangedTags(folder, decisions);
  };
  h.RestoreApplication = [this] {
    if (isMinimized()) {
      showNormal();
    }
  };
  return std::make_unique<vol::TVolumeWorkflows>(*m_catalog, s, std::move(h));
}

void TMainWindow::AddVolume() {
  if (Busy()) {
    return;
  }
  TAddVolumeResult result;
  if (AddVolumePathsOverride) {
    std::optional<QStringList> paths = AddVolumePathsOverride();
    if (!paths || paths->isEmpty()) {
      return;
    }
    result.Paths = *paths;
    result.Batch = paths->size() > 1;
  } else {
    TAddVolumeDialog dialog(m_storage->AddFolderPath, m_autoNameVolumes, m_storage->AutoBatchText(),
                            m_storage->AutoBatchIncrementStart, this);
    // The same dialog object is shown again after an error, so the entries made in it are still
    // there. Cancel leaves the command before any of the settings below are changed.
    for (;;) {
      if (dialog.exec() != QDialog::Accepted) {
        return;
      }
      result = dialog.Result();
      if (result.Batch || result.Paths.size() != 1) {
        break;
      }
      // A single folder must be readable now; the dialog stays open otherwise.
      std::string p = result.Paths.first().toStdString();
      // A path on a remote drive is accepted without asking whether the directory exists.
      if (DriveTypeOf(p) == kDriveRemote || DriveServices().DirectoryExists(p)) {
        break;
      }
      Prompter().ShowMessage(MessageText(13), MessageText(40), TPromptIcon::Error);
    }
    // The drive of a disc batch is not remembered as the folder to start from next time.
    if (!result.DiscBatch && !result.Paths.isEmpty()) {
      m_storage->AddFolderPath = result.Paths.first();
    }
    // Stored before the scan starts, so the choices are kept even if the scan is then cancelled.
    m_autoNameVolumes = result.AutoName;
    m_storage->SetAutoBatchText(result.Template);
    m_storage->AutoBatchIncrementStart = result.StartNumber;
  }
  // Must come after the assignments above, because MakeWorkflows copies the settings and the
  // automatic naming from where they have just been stored.
  std::unique_ptr<vol::TVolumeWorkflows> wf = MakeWorkflows();
  if (result.Batch) {
    std::vector<std::string> paths;
    for (const QString& p : result.Paths) {
      // Only absolute paths are normalised; other entries go to the batch as they were given.
      paths.push_back(p.startsWith(QLatin1Char('/')) ? NormaliseFolderPath(p).toStdString()
                                                     : p.toStdString());
    }
    // The batch and its form refer to *wf, which is declared before them and so is destroyed after
    // them.
    vol::TBatchScan batch(*wf, std::move(paths), result.DiscBatch);
    TScandiskForm form(batch, *wf, this);
    form.exec();
    // The batch form is run here directly and not through the RunScan hook, so a minimized window
    // is brought back here as well.
    if (isMinimized()) {
      showNormal();
    }
  } else {
    wf->AddVolume(NormaliseFolderPath(result.Paths.first()).toStdString());
  }
  UpdateActions();
}

void TMainWindow::UpdateVolume() {
  if (Busy() || !m_openFolder || !m_openFolder->Volume) {
    return;
  }
  // Taken before the rescan, which can replace the folder objects, the open folder among them.
  TSubCatalog* volume = m_openFolder->Volume;
  // Stays alive to the end of the method, so the folders are expanded again only after the rescan.
  TKeepExpanded keep(m_folderTree, m_folderModel, *m_catalog, volume);
  MakeWorkflows()->RescanVolume(volume);
  UpdateActions();
}

void TMainWindow::UpdateFolder() {
  // The command applies to the folder tree only. ViewHasFocus also accepts the focus the tree had
  // before the menu bar took it, so the command works from the menu too.
  if (Busy() || !m_openFolder || !ViewHasFocus(m_folderTree)) {
    return;
  }
  std::unique_ptr<vol::TVolumeWorkflows> wf = MakeWorkflows();
  TKeepExpanded keep(m_folderTree, m_folderModel, *m_catalog, m_openFolder->Volume);
  // A folder without a parent is the root of its volume, so the whole volume is scanned again;
  // otherwise only the open folder is. The expanded folders are kept for the whole volume in both
  // cases.
  if (!m_openFolder->Parent) {
    wf->RescanVolume(m_openFolder->Volume);
  } else {
    wf->RescanFolder(m_openFolder);
  }
  UpdateActions();
}

}  // namespace tb

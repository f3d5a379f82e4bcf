// The volume commands of the main window: removing a volume and its properties.

#include <QApplication>

#include "app/ui/tmainwindow.h"
#include "app/ui/volumepropsdialog.h"
#include "browse/ui/filelistview.h"
#include "browse/ui/foldertreemodel.h"
#include "browse/viewtexts.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "settings/ttbnstorage.h"

namespace tb {

void TMainWindow::DeleteVolume() {
  if (Busy() || !m_openFolder || !m_openFolder->Volume) {
    return;
  }
  TSubCatalog* v = m_openFolder->Volume;
  QString text = FillPattern(UiMessage(28), {Utf8(v->Name)});
  if (Prompter().Ask(MessageText(11), text.toStdString(), TPromptIcon::Question,
                     {TPromptAnswer::Yes, TPromptAnswer::No},
                     TPromptAnswer::No) == TPromptAnswer::No) {
    return;
  }
  RefreshGroupTree();
  // The tree's focus leaves the volume: to the next volume, else the previous one.
  QModelIndex root = m_folderModel->IndexOf(v->RootFolder);
  // The neighbour is looked up while the volume still has its row. With volumes in rows 0 to 2 and
  // row 2 to be deleted, row 3 is invalid and row 1 is taken.
  QModelIndex next = root.sibling(root.row() + 1, 0);
  if (!next.isValid()) {
    next = root.sibling(root.row() - 1, 0);
  }
  // The node is kept instead of the index, because an index does not stay valid once rows leave
  // the model.
  TcatNode* focus = TFolderTreeModel::NodeAt(next);
  m_catalog->DeleteVolume(v);
  if (focus) {
    SelectFolder(focus);
  } else {
    OpenFolderNode(nullptr);
  }
  UpdateActions();
}

void TMainWindow::ShowVolumeProperties(TSubCatalog* volume) {
  if (!volume) {
    return;
  }
  TVolumePropsDialog dialog(*m_catalog, *volume, this);
  if (dialog.exec() == QDialog::Accepted) {
    // The dialog's accept() has already written to the volume, so only the views are left to tell.
    // The lists of all tabs are told, not just the active one, as each may hold rows of this
    // volume.
    m_folderModel->FolderRenamed(volume->RootFolder);
    for (TFileListModel* m : m_models) {
      m->AllRowsChanged();
    }
  }
  UpdateActions();
}

}  // namespace tb

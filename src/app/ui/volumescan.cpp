// Adding and updating volumes from the main window.

#include "app/ttbnstorage.h"
#include "app/ui/addvolumedialog.h"
#include "app/ui/tmainwindow.h"

namespace tb {

void TMainWindow::AddVolume() {
  if (Busy()) {
    return;
  }
  TAddVolumeDialog dialog(m_storage->AddFolderPath, false, m_storage->AutoBatchText(),
                          m_storage->AutoBatchIncrementStart, this);
  dialog.exec();
}
void TMainWindow::UpdateVolume() {}
void TMainWindow::UpdateFolder() {}
void TMainWindow::AddScannedVolume(std::unique_ptr<TSubCatalog>) {}

}  // namespace tb

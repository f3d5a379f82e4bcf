// Adding and updating volumes from the main window: the add-volume dialog, the update
// offer, scanning behind the "Scanning" window, and putting the result into the catalog.

#include <QDialogButtonBox>
#include <QDir>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/ttbnstorage.h"
#include "app/ui/addvolumedialog.h"
#include "app/ui/scandiskform.h"
#include "app/ui/tmainwindow.h"
#include "audio/fileinfo.h"
#include "browse/ui/filelistview.h"
#include "browse/ui/foldertreemodel.h"
#include "browse/ui/viewtexts.h"
#include "platform/drives.h"
#include "platform/prompter.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "volumes/twaitclass.h"

namespace tb {

namespace {

TPromptAnswer Ask(const QString& caption, const QString& text, TPromptIcon icon,
                  std::vector<TPromptAnswer> buttons, TPromptAnswer def) {
  return Prompter().Ask(caption.toStdString(), text.toStdString(), icon, buttons, def);
}

void Tell(const QString& caption, const QString& text, TPromptIcon icon) {
  Prompter().ShowMessage(caption.toStdString(), text.toStdString(), icon);
}

vol::TScanRequest BaseRequest(TtbnStorage& s, TCatalog& catalog) {
  vol::TScanRequest r;
  r.Catalog = &catalog;
  r.FileOptions.IDMode = s.IDMode;
  r.FileOptions.DontScanShortFiles = s.DontScanShortFiles;
  r.FileOptions.FastUpdate = s.FastUpdate;
  return r;
}

bool PathPrefix(std::string_view root, std::string_view path) {
  std::string r = text::UpperCase(root), p = text::UpperCase(path);
  return p.starts_with(r);
}

// Runs the scan window; true when the scan ended well.
bool RunScan(vol::TScanRequest& request, QWidget* parent) {
  TScandiskForm form(request, parent);
  return form.exec() == QDialog::Accepted;
}

bool WriteChangedTags(TcatNode* folder) {
  bool ok = true;
  for (TcatNode* sub : folder->Folders) {
    ok = WriteChangedTags(sub) && ok;
  }
  for (TcatItem* f : folder->Files) {
    if (f->TagChanged) {
      ok = f->WriteBackTag() && ok;
    }
  }
  return ok;
}

// The changed-tags question before an update: false when the user cancelled.
bool OfferTagSave(TcatNode* folder, int firstLine) {
  bool changed = folder->Volume && !folder->Parent ? folder->Volume->HasChangedTags()
                                                   : folder->HasChangedTags();
  if (!changed) {
    return true;
  }
  TPromptAnswer a =
      Ask(UiMessage(11), UiMessage(firstLine) + QLatin1Char('\n') + UiMessage(55),
          TPromptIcon::Question, {TPromptAnswer::Yes, TPromptAnswer::No, TPromptAnswer::Cancel},
          TPromptAnswer::Cancel);
  if (a == TPromptAnswer::Cancel) {
    return false;
  }
  if (a == TPromptAnswer::Yes) {
    WriteChangedTags(folder);
  }
  return true;
}

// "Select volume to update": the matching volumes, sortable by their columns.
TSubCatalog* ChooseVolume(const std::vector<TSubCatalog*>& matches, QWidget* parent) {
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
    item->setData(0, Qt::UserRole, static_cast<int>(i));
  }
  list->setCurrentItem(list->topLevelItem(static_cast<int>(matches.size()) - 1));
  list->header()->resizeSections(QHeaderView::ResizeToContents);
  layout->addWidget(list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
  dialog.resize(480, 260);
  if (dialog.exec() != QDialog::Accepted || !list->currentItem()) {
    return nullptr;
  }
  return matches[static_cast<size_t>(list->currentItem()->data(0, Qt::UserRole).toInt())];
}

}  // namespace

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
      if (DriveTypeOf(p) == kDriveRemote || DriveServices().DirectoryExists(p)) {
        break;
      }
      Tell(UiMessage(13), UiMessage(40), TPromptIcon::Error);
    }
    if (!result.DiscBatch && !result.Paths.isEmpty()) {
      m_storage->AddFolderPath = result.Paths.first();
    }
    m_autoNameVolumes = result.AutoName;
    m_storage->SetAutoBatchText(result.Template);
    m_storage->AutoBatchIncrementStart = result.StartNumber;
  }
  for (QString& p : result.Paths) {
    if (p.startsWith(QLatin1Char('/'))) {
      p = NormaliseFolderPath(p);
    }
  }
  if (result.Batch) {
    TScandiskForm::TBatch batch;
    batch.Paths = result.Paths;
    batch.DiscBatch = result.DiscBatch;
    batch.AutoName = result.AutoName;
    batch.Template = m_storage->AutoBatchText();
    batch.AutoNumber = m_storage->AutoBatchIncrementStart;
    batch.EjectAfterScan = m_storage->EjectMediaAfterScan;
    batch.Catalog = m_catalog.get();
    batch.Base = BaseRequest(*m_storage, *m_catalog);
    batch.OnVolume = [this](std::unique_ptr<TSubCatalog> v) {
      RefreshGroupTree();
      TSubCatalog* added = m_catalog->AddVolume(std::move(v));
      SelectFolder(added->RootFolder);
      m_document->SaveAfterScan();
    };
    TScandiskForm form(std::move(batch), this);
    form.exec();
    if (isMinimized()) {
      showNormal();
    }
    UpdateActions();
    return;
  }
  AddPath(result.Paths.first());
}

std::vector<TSubCatalog*> TMainWindow::MatchingVolumes(const TSubCatalog& candidate) const {
  std::vector<TSubCatalog*> out;
  int kind = candidate.RootKind();
  for (const auto& v : m_catalog->Volumes) {
    bool match = false;
    if (kind == 0) {
      match = v->RootKind() == 0 && v->DriveType == candidate.DriveType &&
              v->SerialNumber == candidate.SerialNumber &&
              (candidate.DriveType != kDriveRemote || v->DrivePart() == candidate.DrivePart());
    } else if (kind == 1) {
      match = v->RootKind() != 2 && v->DriveType == candidate.DriveType &&
              v->SerialNumber == candidate.SerialNumber &&
              PathPrefix(v->RootPath, candidate.RootPath);
    } else {
      match = PathPrefix(v->RootPath, candidate.RootPath);
    }
    if (match) {
      out.push_back(v.get());
    }
  }
  return out;
}

void TMainWindow::AddPath(const QString& path) {
  auto probe = std::make_unique<TSubCatalog>();
  probe->SetRootPath(path.toStdString());
  std::vector<TSubCatalog*> matches = MatchingVolumes(*probe);
  if (matches.empty()) {
    AddNewVolume(path);
    return;
  }
  TPromptAnswer a =
      Ask(UiMessage(11), UiMessage(49), TPromptIcon::Question,
          {TPromptAnswer::Yes, TPromptAnswer::No, TPromptAnswer::Cancel}, TPromptAnswer::Cancel);
  if (a == TPromptAnswer::Cancel) {
    return;
  }
  if (a == TPromptAnswer::No) {
    AddNewVolume(path);
    return;
  }
  TSubCatalog* v = matches.size() > 1 ? ChooseVolume(matches, this) : matches.front();
  if (!v) {
    return;
  }
  // The deepest catalogued folder on the path; the rest becomes new folders.
  std::string p = path.toStdString();
  std::string rest = p.size() > v->RootPath.size() ? p.substr(v->RootPath.size()) : std::string();
  TcatNode* folder = v->RootFolder;
  QStringList parts = QString::fromStdString(rest).split(QLatin1Char('/'), Qt::SkipEmptyParts);
  int i = 0;
  for (; i < parts.size(); ++i) {
    TcatNode* next = folder->FindFolder(parts[i].toStdString());
    if (!next) {
      break;
    }
    folder = next;
  }
  if (folder == v->RootFolder && i == parts.size()) {
    RescanVolume(v);
    return;
  }
  for (; i < parts.size(); ++i) {
    auto created = std::make_unique<TcatNode>();
    created->SetNameText(parts[i].toStdString());
    TcatNode* f = folder->AddFolder(std::move(created));
    m_catalog->AssignIndex(f);
    FolderCreated(f);
    folder = f;
  }
  RescanFolder(folder);
}

void TMainWindow::AddNewVolume(const QString& path) {
  std::string p = path.toStdString();
  bool network = DriveTypeOf(p) == kDriveRemote;
  if (!network && !DriveServices().DirectoryExists(p)) {
    Tell(UiMessage(13), UiMessage(40), TPromptIcon::Error);
    return;
  }
  auto volume = std::make_unique<TSubCatalog>();
  volume->SetRootPath(p);
  vol::TScanRequest request = BaseRequest(*m_storage, *m_catalog);
  request.Mode = 1;
  request.NewVolume = volume.get();
  if (!RunScan(request, this)) {
    return;
  }
  if (m_storage->EjectMediaAfterScan && !network) {
    EjectMedia(p);
  }
  if (volume->FileCount() == 0) {
    Tell(UiString(95), FillPattern(UiMessage(41), {path}), TPromptIcon::Information);
    return;
  }
  std::string base = volume->Name;
  for (int n = 2; m_catalog->VolumeNameExists(volume->Name, nullptr); ++n) {
    volume->SetName(base + " " + std::to_string(n));
  }
  if (volume->RootFolder) {
    volume->RootFolder->SetNameText(volume->Name);
  }
  RefreshGroupTree();
  TSubCatalog* added = m_catalog->AddVolume(std::move(volume));
  SelectFolder(added->RootFolder);
  m_folderTree->setFocus();
  if (!m_storage->DontShowPropsAfterScan) {
    ShowVolumeProperties(added);
  }
  m_document->SaveAfterScan();
  if (isMinimized()) {
    showNormal();
  }
  UpdateActions();
}

void TMainWindow::RescanVolume(TSubCatalog* v) {
  bool network = v->RootKind() == 2;
  if (!network && !vol::InsertDisk(v->RootFolder)) {
    if (!m_storage->ChangeSNIfNeeded || Ask(UiMessage(11), UiMessage(20), TPromptIcon::Question,
                                            {TPromptAnswer::Ok, TPromptAnswer::Cancel},
                                            TPromptAnswer::Cancel) != TPromptAnswer::Ok) {
      return;
    }
  }
  if (!network && !DriveServices().DirectoryExists(v->RootPath)) {
    Tell(UiMessage(13), UiMessage(40), TPromptIcon::Error);
    return;
  }
  if (!OfferTagSave(v->RootFolder, 53)) {
    return;
  }
  auto fresh = std::make_unique<TSubCatalog>();
  fresh->SetRootPath(v->RootPath);
  fresh->SetName(v->Name);
  vol::TScanRequest request = BaseRequest(*m_storage, *m_catalog);
  request.Mode = 1;
  request.NewVolume = fresh.get();
  request.OldVolume = v;
  if (!RunScan(request, this)) {
    return;
  }
  fresh->Name = v->Name;
  if (fresh->FileCount() == 0) {
    QString text = FillPattern(UiMessage(41), {Utf8(v->RootPath)}) + QLatin1Char('\n') +
                   FillPattern(UiMessage(28), {Utf8(v->Name)});
    if (Ask(UiString(95), text, TPromptIcon::Question, {TPromptAnswer::Yes, TPromptAnswer::No},
            TPromptAnswer::No) == TPromptAnswer::Yes) {
      RefreshGroupTree();
      m_catalog->DeleteVolume(v);
      OpenFolderNode(nullptr);
      UpdateActions();
      return;
    }
  }
  if (m_storage->EjectMediaAfterScan && !network) {
    EjectMedia(v->RootPath);
  }
  RefreshGroupTree();
  m_catalog->UpdateVolume(v, std::move(fresh));
  if (!m_openFolder) {
    SelectFolder(v->RootFolder);
  }
  m_document->SaveAfterScan();
  UpdateActions();
}

void TMainWindow::RescanFolder(TcatNode* f) {
  TSubCatalog* v = f->Volume;
  bool network = v && v->RootKind() == 2;
  if (!network) {
    if (!vol::InsertDisk(f)) {
      return;
    }
    if (!DriveServices().DirectoryExists(v->RootPath)) {
      Tell(UiMessage(13), UiMessage(40), TPromptIcon::Error);
      return;
    }
  }
  if (!OfferTagSave(f, 54)) {
    return;
  }
  TcatNode* const one[] = {f};
  for (int t : {kTabGroups, kTabSearch, kTabDuplicates}) {
    m_models[static_cast<size_t>(t)]->RemoveRows(one, {});
  }
  auto fresh = std::make_unique<TcatNode>();
  fresh->Volume = v;
  fresh->Parent = f->Parent;
  m_catalog->AssignIndex(fresh.get());
  vol::TScanRequest request = BaseRequest(*m_storage, *m_catalog);
  request.Mode = 2;
  request.NewFolder = fresh.get();
  request.OldFolder = f;
  request.FolderPath = f->FullPath();
  if (!RunScan(request, this)) {
    return;
  }
  m_catalog->Modified = true;
  if (fresh->FileCount() == 0 && f->Parent) {
    QString text =
        FillPattern(UiMessage(42), {Utf8(f->FullPath())}) + QLatin1Char('\n') +
        FillPattern(UiMessage(29), {m_openFolder ? Utf8(m_openFolder->Name()) : Utf8(f->Name())});
    if (Ask(UiString(95), text, TPromptIcon::Question, {TPromptAnswer::Yes, TPromptAnswer::No},
            TPromptAnswer::No) == TPromptAnswer::Yes) {
      TcatNode* parent = f->Parent;
      m_catalog->DeleteFolder(f);
      SelectFolder(parent);
      UpdateActions();
      return;
    }
  }
  fresh->Parent = nullptr;  // linked by ReplaceFolder
  v->ReplaceFolder(f, std::move(fresh));
  m_document->SaveAfterScan();
  UpdateActions();
}

void TMainWindow::UpdateVolume() {
  if (Busy() || !m_openFolder || !m_openFolder->Volume) {
    return;
  }
  RescanVolume(m_openFolder->Volume);
}

void TMainWindow::UpdateFolder() {
  if (Busy() || !m_openFolder || !m_folderTree->hasFocus()) {
    return;
  }
  TcatNode* f = m_openFolder;
  if (!f->Parent) {
    RescanVolume(f->Volume);
  } else {
    RescanFolder(f);
  }
}

}  // namespace tb

/*
 * Shows one volume on three pages: its name and facts, its comment, and a folder tree for choosing
 * a new root path. Name and comment stay in their edits until accept() has checked the name, and
 * only then go to the volume. The root path takes a separate way: the Apply button changes the
 * volume at once through ApplyRootPath, which fills the facts again, and Cancel does not take that
 * back. The dialog keeps references to the catalog and the volume, so both must outlive it.
 */
#include "app/ui/volumepropsdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QVBoxLayout>

#include "app/ui/addvolumedialog.h"
#include "app/ui/icons.h"
#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/drives.h"
#include "platform/prompter.h"
#include "platform/texts.h"

namespace tb {

namespace {
// The order is tied to the text numbers: the label of fact i is UiDialog(1261 + i), so kType takes
// 1261 and kFolders, with the value 8, takes 1269. The next number, 1270, is already the title of
// the first page. Another fact also needs a larger loop bound and larger label arrays.
enum Fact { kType, kLabel, kRoot, kSerial, kLastScan, kCapacity, kUsed, kFiles, kFolders };
}

TVolumePropsDialog::TVolumePropsDialog(TCatalog& catalog, TSubCatalog& volume, QWidget* parent)
    : QDialog(parent), m_catalog(catalog), m_volume(volume) {
  setObjectName(QStringLiteral("VolumePropsForm"));
  setWindowTitle(UiDialog(1260));
  resize(480, 460);
  auto* layout = new QVBoxLayout(this);
  m_pages = new QTabWidget;
  layout->addWidget(m_pages);

  auto* general = new QWidget;
  auto* form = new QFormLayout(general);
  auto* icon = new QLabel;
  // The root kind is tested before the drive type, so a volume of kind 2 gets the network icon
  // whatever its drive type says. Drive types not named here fall to the hard disk icon.
  QIcon kind =
      volume.RootKind() == 2             ? ThemeIcon("folder-remote", QStyle::SP_DriveNetIcon)
      : volume.DriveType == kDriveCdRom  ? ThemeIcon("drive-optical", QStyle::SP_DriveCDIcon)
      : volume.DriveType == kDriveRemote ? ThemeIcon("network-server", QStyle::SP_DriveNetIcon)
      : volume.DriveType == kDriveRemovable
          ? ThemeIcon("drive-removable-media", QStyle::SP_DriveFDIcon)
          : ThemeIcon("drive-harddisk", QStyle::SP_DriveHDIcon);
  icon->setPixmap(kind.pixmap(32, 32));
  m_name = new QLineEdit(Utf8(volume.Name));
  m_name->setObjectName(QStringLiteral("EdtName"));
  form->addRow(icon, m_name);
  for (int i = 0; i < 9; ++i) {
    m_factLabels[i] = new QLabel(UiDialog(1261 + i));
    m_facts[i] = new QLabel;
    m_facts[i]->setTextInteractionFlags(Qt::TextSelectableByMouse);
    form->addRow(m_factLabels[i], m_facts[i]);
  }
  m_pages->addTab(general, UiDialog(1270));

  auto* comments = new QWidget;
  auto* cl = new QVBoxLayout(comments);
  m_comment = new QPlainTextEdit(Utf8(volume.Comment));
  m_comment->setObjectName(QStringLiteral("MemoComment"));
  cl->addWidget(m_comment);
  m_pages->addTab(comments, UiDialog(1271));

  auto* root = new QWidget;
  auto* rl = new QVBoxLayout(root);
  m_changeType = new QCheckBox(UiDialog(1273));
  m_fs = new QFileSystemModel(this);
  m_fs->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  // The tree only serves to pick a folder, so nothing on the disk may be renamed or moved through
  // it.
  m_fs->setReadOnly(true);
  m_fs->setRootPath(QStringLiteral("/"));
  m_folders = new TNoSystemFolders(this);
  m_folders->setSourceModel(m_fs);
  m_rootTree = new QTreeView;
  m_rootTree->setObjectName(QStringLiteral("RootTree"));
  m_rootTree->setModel(m_folders);
  m_rootTree->setHeaderHidden(true);
  // Column 0 holds the folder name; the model's other columns, such as size and date, are of no
  // use for picking.
  for (int c = 1; c < m_fs->columnCount(); ++c) {
    m_rootTree->hideColumn(c);
  }
  // The tree shows the proxy, so the model's index must be mapped first. It is invalid when the
  // root path cannot be found now, and the tree then starts without a chosen folder.
  QModelIndex start = m_folders->mapFromSource(m_fs->index(Utf8(volume.RootPath)));
  if (start.isValid()) {
    m_rootTree->setCurrentIndex(start);
    m_rootTree->scrollTo(start);
  }
  m_apply = new QPushButton(UiDialog(1274));
  rl->addWidget(m_changeType);
  rl->addWidget(m_rootTree);
  auto* applyRow = new QHBoxLayout;
  applyRow->addStretch();
  applyRow->addWidget(m_apply);
  rl->addLayout(applyRow);
  m_pages->addTab(root, UiDialog(1272));
  // Apply needs an existing folder on the same type of drive as the volume has. For a volume from
  // a CD-ROM drive, a folder on a hard disk enables the button only once the check box is ticked.
  auto canApply = [this] {
    QString p = RootTreeFolder();
    bool ok = !p.isEmpty() && QFileInfo(p).isDir();
    if (ok && !m_changeType->isChecked()) {
      ok = DriveTypeOf(NormaliseFolderPath(p).toStdString()) == m_volume.DriveType;
    }
    m_apply->setEnabled(ok);
  };
  connect(m_rootTree->selectionModel(), &QItemSelectionModel::currentChanged, this, canApply);
  connect(m_changeType, &QCheckBox::toggled, this, canApply);
  connect(m_apply, &QPushButton::clicked, this, [this] { ApplyRootPath(RootTreeFolder()); });
  // The tree's current folder was set before the signals were connected, so the first state of the
  // button has to be worked out by hand.
  canApply();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(buttons);
  // accept is virtual, so this reaches the override below, which can keep the dialog open.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  ShowFacts();
  m_name->setFocus();  // the one field a user comes to change
}

QString TVolumePropsDialog::RootTreeFolder() const {
  // The view's index belongs to the proxy, while filePath needs one of the file system model.
  const QModelIndex current = m_folders->mapToSource(m_rootTree->currentIndex());
  return current.isValid() ? m_fs->filePath(current) : QString();
}

void TVolumePropsDialog::ShowFacts() {
  bool network = m_volume.RootKind() == 2;
  m_facts[kType]->setText(Utf8(m_volume.MediaTypeText()));
  m_facts[kLabel]->setText(Utf8(m_volume.Label));
  m_facts[kRoot]->setText(Utf8(m_volume.RootPath));
  // Hexadecimal in capitals without leading zeros: 2748 shows as ABC.
  m_facts[kSerial]->setText(QString::number(m_volume.SerialNumber, 16).toUpper());
  m_facts[kLastScan]->setText(DateTimeText(m_volume.LastScan));
  m_facts[kCapacity]->setText(SizeText(m_volume.Capacity));
  m_facts[kUsed]->setText(SizeText(m_volume.RootFolder ? m_volume.RootFolder->TotalSize() : 0));
  m_facts[kFiles]->setText(QString::number(m_volume.FileCount()));
  m_facts[kFolders]->setText(QString::number(m_volume.FolderCount()));
  for (int i : {kLabel, kSerial}) {
    // Visibility is set in both directions because this runs again after a new root path, when a
    // row hidden before may have to come back.
    m_facts[i]->setVisible(!network);
    m_factLabels[i]->setVisible(!network);
  }
  m_facts[kCapacity]->setVisible(m_volume.Capacity != 0);
  m_factLabels[kCapacity]->setVisible(m_volume.Capacity != 0);
}

void TVolumePropsDialog::ApplyRootPath(const QString& folder) {
  // Checked again although the button has its own test: the method can be called directly, and the
  // folder may have gone since the button was enabled.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
    return;
  }
  m_volume.SetRootPath(NormaliseFolderPath(folder).toStdString());
  ShowFacts();
}

void TVolumePropsDialog::accept() {
  // Trimmed first, so a name of nothing but spaces counts as empty.
  QString name = m_name->text().trimmed();
  QString problem;
  if (name.isEmpty()) {
    problem = UiDialog(1275);
  } else if (m_catalog.VolumeNameExists(name.toStdString(), &m_volume)) {
    problem = UiDialog(1276);
  }
  if (!problem.isEmpty()) {
    Prompter().ShowMessage(MessageText(13), problem.toStdString(), TPromptIcon::Error);
    // Nothing has been written yet, and returning without QDialog::accept keeps the dialog open.
    // The first page comes to the front before the focus is set, since the name edit may be hidden
    // behind another page.
    m_pages->setCurrentIndex(0);
    m_name->setFocus();
    return;
  }
  // SetName is called only for a real change, while the comment is written each time.
  if (name.toStdString() != m_volume.Name) {
    m_volume.SetName(name.toStdString());
  }
  m_volume.SetComment(m_comment->toPlainText().toStdString());
  QDialog::accept();
}

}  // namespace tb

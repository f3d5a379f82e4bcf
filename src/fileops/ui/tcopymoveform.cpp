#include "fileops/ui/tcopymoveform.h"

#include <QComboBox>
#include <QDir>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "fileops/destination.h"
#include "fileops/fileio.h"
#include "platform/drives.h"
#include "platform/prompter.h"
#include "platform/texts.h"

namespace tb::fileops {
namespace {

constexpr int kPathRole = Qt::UserRole + 1;

void AddFolderRows(QTreeWidgetItem* parent, const TcatNode* node, const TcatNode* open,
                   QTreeWidgetItem** openRow) {
  for (const TcatNode* child : node->Folders) {
    auto* row = new QTreeWidgetItem(parent, {Utf8(child->Name())});
    row->setData(0, kPathRole, Utf8(child->FullPath()));
    if (child == open) {
      *openRow = row;
    }
    AddFolderRows(row, child, open, openRow);
  }
}

}  // namespace

TCopyMoveForm::TCopyMoveForm(const TCatalog& catalog, const QString& source,
                             const QStringList& history, const QString& start, const TcatNode* open,
                             QWidget* parent)
    : QDialog(parent), m_history(history) {
  setObjectName(QStringLiteral("TCopyMoveForm"));
  setWindowTitle(UiDialog(600));
  auto* layout = new QVBoxLayout(this);
  auto* form = new QFormLayout;
  auto* sourceLine = new QLineEdit(source);
  sourceLine->setObjectName(QStringLiteral("EdtSource"));
  sourceLine->setReadOnly(true);
  form->addRow(UiDialog(601), sourceLine);
  m_box = new QComboBox;
  m_box->setObjectName(QStringLiteral("CbxDestination"));
  m_box->setEditable(true);
  m_box->setInsertPolicy(QComboBox::NoInsert);
  m_box->addItems(history);
  m_box->setCurrentText(QString());
  m_box->setMinimumWidth(420);
  form->addRow(UiDialog(602), m_box);
  layout->addLayout(form);

  m_pages = new QTabWidget;
  m_pages->setObjectName(QStringLiteral("PageControl"));
  // "Folders": this computer's folders; the places row leads to home and the drives.
  auto* foldersPage = new QWidget;
  auto* foldersLayout = new QVBoxLayout(foldersPage);
  auto* places = new QComboBox;
  places->setObjectName(QStringLiteral("CbxPlaces"));
  places->addItem(QDir::homePath(), QDir::homePath());
  for (const TDriveFacts& d : DriveServices().PresentDrives()) {
    if (!d.MountPoint.empty()) {
      places->addItem(Utf8(d.MountPoint) + QStringLiteral("  (") + Utf8(d.Id) + QStringLiteral(")"),
                      Utf8(d.MountPoint));
    }
  }
  foldersLayout->addWidget(places);
  m_fsModel = new QFileSystemModel(this);
  m_fsModel->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
  m_fsModel->setRootPath(QStringLiteral("/"));
  m_folders = new QTreeView;
  m_folders->setObjectName(QStringLiteral("FolderTree"));
  m_folders->setModel(m_fsModel);
  for (int c = 1; c < m_fsModel->columnCount(); ++c) {
    m_folders->hideColumn(c);
  }
  m_folders->header()->hide();
  foldersLayout->addWidget(m_folders);
  m_pages->addTab(foldersPage, UiDialog(605));
  connect(places, &QComboBox::activated, this,
          [this, places](int i) { ShowInFolderTree(places->itemData(i).toString()); });
  connect(m_folders->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) {
            const QString path = m_fsModel->filePath(current);
            m_box->setCurrentText(m_fsModel->isDir(current) ? path : QString());
          });

  // "Volumes": the catalog's folders.
  m_volumes = new QTreeWidget;
  m_volumes->setObjectName(QStringLiteral("VolumeTree"));
  m_volumes->setHeaderHidden(true);
  FillVolumes(catalog, open);
  m_pages->addTab(m_volumes, UiDialog(90));
  connect(m_volumes, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (item != nullptr) {
      m_box->setCurrentText(item->data(0, kPathRole).toString());
    }
  });
  layout->addWidget(m_pages, 1);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  auto* copy = new QPushButton(UiDialog(603));
  copy->setObjectName(QStringLiteral("BtnCopy"));
  copy->setDefault(true);
  auto* move = new QPushButton(UiDialog(604));
  move->setObjectName(QStringLiteral("BtnMove"));
  auto* cancel = new QPushButton(UiDialog(563));
  cancel->setObjectName(QStringLiteral("BtnCancel"));
  buttons->addWidget(copy);
  buttons->addWidget(move);
  buttons->addWidget(cancel);
  layout->addLayout(buttons);
  connect(copy, &QPushButton::clicked, this, [this] { Choose(1); });
  connect(move, &QPushButton::clicked, this, [this] { Choose(2); });
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  // Enter in the destination box copies, as the default button would.
  connect(m_box->lineEdit(), &QLineEdit::returnPressed, this, [this] { Choose(1); });
  resize(560, 520);

  m_pages->setCurrentIndex(0);
  if (!start.isEmpty() && IsDirectory(start.toStdString())) {
    ShowInFolderTree(start);
    m_box->setCurrentText(start);
  } else {
    ShowInFolderTree(QDir::homePath());
    m_box->setCurrentText(QString());
  }
  m_box->setFocus();
}

void TCopyMoveForm::ShowInFolderTree(const QString& path) {
  const QModelIndex index = m_fsModel->index(path);
  if (index.isValid()) {
    m_folders->setCurrentIndex(index);
    m_folders->scrollTo(index);
  }
}

void TCopyMoveForm::FillVolumes(const TCatalog& catalog, const TcatNode* open) {
  QTreeWidgetItem* openRow = nullptr;
  for (const auto& v : catalog.Volumes) {
    auto* row = new QTreeWidgetItem(m_volumes, {Utf8(v->Name)});
    row->setData(0, kPathRole, Utf8(v->RootFolder->FullPath()));
    if (v->RootFolder == open) {
      openRow = row;
    }
    AddFolderRows(row, v->RootFolder, open, &openRow);
  }
  if (openRow != nullptr) {
    const QSignalBlocker quiet(m_volumes);
    m_volumes->setCurrentItem(openRow);
    m_volumes->scrollToItem(openRow);
  }
}

void TCopyMoveForm::Choose(int kind) {
  QString text = m_box->currentText().trimmed();
  if (text.startsWith(QStringLiteral("~/")) || text == QStringLiteral("~")) {
    text = QDir::homePath() + text.mid(1);
  }
  const std::string path = NormalizeDestination(text.toStdString());
  if (!IsDirectory(path)) {
    const TPromptAnswer a =
        Prompter().Ask(MessageText(11), MessageText(27), TPromptIcon::Question,
                       {TPromptAnswer::Yes, TPromptAnswer::No}, TPromptAnswer::No);
    if (a != TPromptAnswer::Yes) {
      return;
    }
    if (!DestinationSyntaxValid(path)) {
      Prompter().ShowMessage(MessageText(13), MessageText(25), TPromptIcon::Error);
      return;
    }
    if (!ForceDirectories(path)) {
      Prompter().ShowMessage(MessageText(13), MessageText(32), TPromptIcon::Error);
      return;
    }
  }
  std::vector<std::string> history;
  for (const QString& h : m_history) {
    history.push_back(h.toStdString());
  }
  AddToHistory(history, text.toStdString());
  m_history.clear();
  for (const auto& h : history) {
    m_history.push_back(Utf8(h));
  }
  m_destination = path;
  m_kind = kind;
  accept();
}

}  // namespace tb::fileops

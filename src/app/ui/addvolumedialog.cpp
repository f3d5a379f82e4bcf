/*
 * Lets the user choose what to scan: folders from a filtered file system tree, or drives for a
 * batch with numbered names. The tree shows a proxy over the folder model, so indexes are mapped
 * between the two whenever a path is selected or read. Ticks live in the folder model by
 * normalised path, apart from the current row. Selection and page changes run UpdateState, which
 * enables Ok, and Result reads the widgets afterwards. Scrolling to the current folder is repeated
 * while folders load, until the event filter records that the user has moved.
 */
#include "app/ui/addvolumedialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/ui/icons.h"
#include "browse/viewtexts.h"
#include "platform/drives.h"
#include "platform/prompter.h"
#include "platform/texts.h"

namespace tb {

// The file system model with a check box per folder; ticked folders are kept by path.
class TCheckableFolderModel : public QFileSystemModel {
 public:
  using QFileSystemModel::QFileSystemModel;

  // Without the checkable flag the view would draw the boxes but not let the user toggle them.
  // Only column 0 carries one.
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    Qt::ItemFlags f = QFileSystemModel::flags(index);
    if (index.column() == 0) {
      f |= Qt::ItemIsUserCheckable;
    }
    return f;
  }
  // The tick is looked up by path at each request, so it does not depend on an index staying
  // valid. The path has to be normalised here exactly as in setData, or the lookup would miss.
  QVariant data(const QModelIndex& index, int role) const override {
    if (role == Qt::CheckStateRole && index.column() == 0) {
      return m_checked.contains(NormaliseFolderPath(filePath(index))) ? Qt::Checked : Qt::Unchecked;
    }
    return QFileSystemModel::data(index, role);
  }
  // Any state other than Checked removes the tick. The signal makes attached views redraw the box;
  // the check role is handled before the base class, so the model being read-only does not block
  // it.
  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    if (role == Qt::CheckStateRole && index.column() == 0) {
      SetChecked(NormaliseFolderPath(filePath(index)),
                 value.toInt() == static_cast<int>(Qt::Checked));
      Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
      return true;
    }
    return QFileSystemModel::setData(index, value, role);
  }
  // Expects a normalised path and emits no signal, so callers have to get the view redrawn.
  // Ticking a folder twice leaves one entry at its first position; unticking and ticking again
  // moves it to the end.
  void SetChecked(const QString& path, bool on) {
    if (on) {
      if (!m_checked.contains(path)) {
        m_checked.insert(path);
        m_order << path;
      }
    } else {
      m_checked.remove(path);
      m_order.removeAll(path);
    }
  }
  const QStringList& Checked() const { return m_order; }

 private:
  // Holds the same paths as m_order, for quick lookup while painting. SetChecked changes both
  // together.
  QSet<QString> m_checked;
  QStringList m_order;  // in the order they were ticked
};

namespace {

// Folder icons from the theme, with the style's folder as the fallback.
class TFolderIcons : public QFileIconProvider {
 public:
  QIcon icon(IconType type) const override {
    return type == Drive ? ThemeIcon("drive-harddisk", QStyle::SP_DriveHDIcon)
                         : ThemeIcon("folder", QStyle::SP_DirIcon);
  }
  // The model lists folders only, so whatever is not a root can take the folder icon without
  // further tests.
  QIcon icon(const QFileInfo& info) const override {
    return info.isRoot() ? icon(Drive) : icon(Folder);
  }
};

}  // namespace

// The listed folders match by exact path, so /boot is hidden but /home/boot is not. Below /run the
// test goes by prefix: /run/user is hidden, /run/media/disc stays, and /run itself has to stay
// because the media are reached through it.
bool IsSystemFolder(const QString& path) {
  static const QStringList kHidden = {QStringLiteral("/proc"),      QStringLiteral("/sys"),
                                      QStringLiteral("/dev"),       QStringLiteral("/snap"),
                                      QStringLiteral("/boot"),      QStringLiteral("/efi"),
                                      QStringLiteral("/lost+found")};
  // /run holds the system's run-time state; only the media mounted below it are places.
  if (path.startsWith(QStringLiteral("/run/"))) {
    return path != QStringLiteral("/run/media") && !path.startsWith(QStringLiteral("/run/media/"));
  }
  return kHidden.contains(path);
}

// Rejecting a folder also takes everything below it out of the tree, so the children of /proc need
// no test of their own. The cast relies on the source model being a QFileSystemModel.
bool TNoSystemFolders::filterAcceptsRow(int row, const QModelIndex& parent) const {
  auto* fs = static_cast<QFileSystemModel*>(sourceModel());
  return !IsSystemFolder(fs->filePath(fs->index(row, 0, parent)));
}

// Gives equal folders equal strings, which the ticks and the places list compare: /mnt/a/../b
// becomes /mnt/b/. The root stays a single slash, and an empty path stays empty instead of turning
// into the root.
QString NormaliseFolderPath(const QString& path) {
  if (path.isEmpty()) {
    return path;
  }
  QString p = QDir::cleanPath(path);
  if (!p.endsWith(QLatin1Char('/'))) {
    p += QLatin1Char('/');
  }
  return p;
}

// Ensures a place for the number: "Disk" becomes "Disk ###", while "CD #" is kept.
QString BatchTemplate(const QString& text) {
  QString t = text.trimmed();
  if (!t.contains(QLatin1Char('#'))) {
    t += QStringLiteral(" ###");
  }
  return t;
}

TAddVolumeDialog::TAddVolumeDialog(const QString& startFolder, bool autoName,
                                   const QString& nameTemplate, int start, QWidget* parent)
    : QDialog(parent) {
  setObjectName(QStringLiteral("AddVolumeForm"));
  setWindowTitle(UiDialog(590));
  resize(560, 520);
  auto* layout = new QVBoxLayout(this);
  m_pages = new QTabWidget;
  layout->addWidget(m_pages);

  // Scan location
  m_model = new TCheckableFolderModel(this);
  m_model->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  m_model->setReadOnly(true);
  // The model does not own its icon provider, so this one is static and outlives each dialog.
  static TFolderIcons icons;
  m_model->setIconProvider(&icons);
  m_model->setRootPath(QStringLiteral("/"));
  auto* proxy = new TNoSystemFolders(this);
  proxy->setSourceModel(m_model);
  m_folders = new QTreeView;
  m_folders->setObjectName(QStringLiteral("FolderTree"));
  m_folders->setModel(proxy);
  m_folders->setHeaderHidden(true);
  for (int c = 1; c < m_model->columnCount(); ++c) {
    m_folders->hideColumn(c);
  }
  // The parent of the "/" row is the proxy's invisible root, so "/" itself appears as the top row.
  // Using the row's own index would show only its children.
  m_folders->setRootIndex(proxy->mapFromSource(m_model->index(QStringLiteral("/"))).parent());
  auto* scanPage = new QWidget;
  auto* scanLayout = new QVBoxLayout(scanPage);
  // Places: home, Music and the mounted media, one click from the tree.
  m_places = new QListWidget;
  m_places->setObjectName(QStringLiteral("LbPlaces"));
  m_places->setFlow(QListView::LeftToRight);
  m_places->setWrapping(true);
  m_places->setMaximumHeight(m_places->fontMetrics().height() * 4 + 8);
  // Skips paths that are not folders and those already listed, comparing normalised forms. If the
  // Music location is the home folder itself, only the home entry remains.
  auto addPlace = [this](const QIcon& icon, const QString& text, const QString& path) {
    if (!QFileInfo(path).isDir()) {
      return;
    }
    for (int i = 0; i < m_places->count(); ++i) {
      if (m_places->item(i)->data(Qt::UserRole).toString() == NormaliseFolderPath(path)) {
        return;
      }
    }
    auto* item = new QListWidgetItem(icon, text, m_places);
    item->setData(Qt::UserRole, NormaliseFolderPath(path));
    item->setToolTip(path);
  };
  addPlace(ThemeIcon("user-home", QStyle::SP_DirHomeIcon), UiDialog(2370), QDir::homePath());
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  addPlace(ThemeIcon("folder-music", QStyle::SP_DirIcon), UiDialog(2371), music);
  // A mounted drive qualifies by its type or by its mount point: a fixed disk at /mnt/music is
  // offered, one at /home is not.
  for (const TDriveFacts& d : DriveServices().AllDrives()) {
    // Media the user mounted (not the system's own file systems).
    if (!d.Present || d.MountPoint.empty() || d.MountPoint == "/" ||
        (d.DriveType != kDriveRemovable && d.DriveType != kDriveCdRom &&
         d.MountPoint.rfind("/media/", 0) != 0 && d.MountPoint.rfind("/run/media/", 0) != 0 &&
         d.MountPoint.rfind("/mnt/", 0) != 0)) {
      continue;
    }
    QString label = d.Label.empty() ? Utf8(d.Id) : Utf8(d.Label);
    addPlace(d.DriveType == kDriveCdRom
                 ? ThemeIcon("drive-optical", QStyle::SP_DriveCDIcon)
                 : ThemeIcon("drive-removable-media", QStyle::SP_DriveFDIcon),
             label, Utf8(d.MountPoint));
  }
  // Choosing a place is a new target, so the flag set by earlier movement in the tree is cleared
  // first; otherwise ScrollToCurrent would do nothing. Activation covers the keyboard, and the
  // click handler below does the same for the mouse.
  connect(m_places, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
    m_userMoved = false;
    SelectFolder(item->data(Qt::UserRole).toString());
    ScrollToCurrent();
  });
  connect(m_places, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) {
    m_userMoved = false;
    SelectFolder(item->data(Qt::UserRole).toString());
    ScrollToCurrent();
  });
  scanLayout->addWidget(m_places);
  scanLayout->addWidget(m_folders);
  // A path typed or pasted: Enter shows it in the tree.
  auto* pathRow = new QHBoxLayout;
  m_path = new QLineEdit;
  m_path->setObjectName(QStringLiteral("EdtPath"));
  m_path->setClearButtonEnabled(true);
  auto* pathLabel = new QLabel(UiDialog(2372));
  pathLabel->setBuddy(m_path);
  pathRow->addWidget(pathLabel);
  pathRow->addWidget(m_path, 1);
  scanLayout->addLayout(pathRow);
  connect(m_path, &QLineEdit::returnPressed, this, [this] {
    const QString typed = QDir::cleanPath(QDir::fromNativeSeparators(m_path->text().trimmed()));
    if (typed.isEmpty()) {
      return;
    }
    // Qt does not expand the tilde, so ~/Music is turned into the home path followed by /Music.
    const QString path =
        typed.startsWith(QLatin1Char('~')) ? QDir::homePath() + typed.mid(1) : typed;
    if (!QFileInfo(path).isDir()) {
      Prompter().ShowMessage(MessageText(13),
                             UiDialog(2373).toStdString() + "\n" + path.toStdString(),
                             TPromptIcon::Error);
      return;
    }
    m_userMoved = false;
    SelectFolder(path);
    ScrollToCurrent();
    m_folders->setFocus();
  });
  m_pages->addTab(scanPage, UiDialog(592));

  // Batch discs
  auto* batchPage = new QWidget;
  auto* batchLayout = new QVBoxLayout(batchPage);
  m_drives = new QTreeWidget;
  m_drives->setObjectName(QStringLiteral("DriveTree"));
  m_drives->setHeaderHidden(true);
  m_drives->setRootIsDecorated(false);
  // Unlike the places above, drives are listed here whether or not something is mounted, and are
  // identified by Id rather than by a path.
  for (const TDriveFacts& d : DriveServices().AllDrives()) {
    if (d.DriveType != kDriveRemovable && d.DriveType != kDriveCdRom) {
      continue;
    }
    auto* item = new QTreeWidgetItem(m_drives);
    QString label = Utf8(d.Id);
    if (!d.Label.empty()) {
      label += QStringLiteral(" (") + Utf8(d.Label) + QLatin1Char(')');
    }
    item->setText(0, label);
    item->setData(0, Qt::UserRole, Utf8(d.Id));
    item->setIcon(0, d.DriveType == kDriveCdRom
                         ? ThemeIcon("drive-optical", QStyle::SP_DriveCDIcon)
                         : ThemeIcon("drive-removable-media", QStyle::SP_DriveFDIcon));
    item->setCheckState(0, Qt::Unchecked);
  }
  // A current row gives Result a drive to fall back on when none is ticked.
  if (m_drives->topLevelItemCount() > 0) {
    m_drives->setCurrentItem(m_drives->topLevelItem(0));
  } else {
    // Say why the list is empty rather than show a blank box.
    auto* none = new QTreeWidgetItem(m_drives, {UiDialog(1284)});
    none->setFlags(Qt::NoItemFlags);
  }
  // The explanatory row is told apart by its missing flags and counts as zero drives. UpdateState
  // and Result rely on this count, so that row can neither enable Ok nor be returned as a drive.
  m_driveCount =
      m_drives->topLevelItemCount() > 0 && m_drives->topLevelItem(0)->flags() != Qt::NoItemFlags
          ? m_drives->topLevelItemCount()
          : 0;
  batchLayout->addWidget(m_drives);
  m_autoName = new QCheckBox(UiDialog(594));
  m_autoName->setObjectName(QStringLiteral("ChbAutoname"));
  m_autoName->setChecked(autoName);
  m_template = new QLineEdit(nameTemplate.isEmpty() ? QStringLiteral("Disk ###") : nameTemplate);
  m_template->setObjectName(QStringLiteral("EdtTemplate"));
  m_start = new QSpinBox;
  m_start->setObjectName(QStringLiteral("EdtStart"));
  m_start->setRange(1, 999999);
  // A start of 0 or less becomes 1, and the spin box limits values above 999999.
  m_start->setValue(std::max(1, start));
  auto* form = new QFormLayout;
  form->addRow(m_autoName);
  auto* templateLabel = new QLabel(UiDialog(595));
  templateLabel->setBuddy(m_template);
  form->addRow(templateLabel, m_template);
  auto* startLabel = new QLabel(UiDialog(596));
  startLabel->setBuddy(m_start);
  form->addRow(startLabel, m_start);
  batchLayout->addLayout(form);
  m_pages->addTab(batchPage, UiDialog(593));

  m_buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  layout->addWidget(m_buttons);
  connect(m_buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(m_buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_autoName, &QCheckBox::toggled, this, &TAddVolumeDialog::UpdateState);
  connect(m_pages, &QTabWidget::currentChanged, this, &TAddVolumeDialog::UpdateState);
  connect(m_folders->selectionModel(), &QItemSelectionModel::currentChanged, this,
          &TAddVolumeDialog::UpdateState);
  // The path field follows the tree except while it has the focus, so a selection change does not
  // overwrite what the user is typing.
  connect(m_folders->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!m_path->hasFocus()) {
      m_path->setText(CurrentFolder());
    }
  });

  // The user's Music folder unless another folder was chosen last time.
  QString first = startFolder;
  // A start folder equal to home counts as no choice and gives way to Music, as does one that no
  // longer exists. Home is used only when there is no Music folder.
  if (first.isEmpty() || NormaliseFolderPath(first) == NormaliseFolderPath(QDir::homePath()) ||
      !QFileInfo(first).isDir()) {
    first = QFileInfo(music).isDir() ? music : QDir::homePath();
  }
  SelectFolder(first);
  // Called directly too, because selecting the folder may not have changed the current row.
  UpdateState();
  // The keyboard starts in the folder tree; the start folder comes into view as soon as its
  // parents are read (the model reads folders in the background), until the user moves.
  m_folders->setFocus();
  // Keys arrive at the view but mouse and wheel events at its viewport, so both are watched.
  m_folders->installEventFilter(this);
  m_folders->viewport()->installEventFilter(this);
  connect(m_model, &QFileSystemModel::directoryLoaded, this, [this] {
    // Rows are sorted a moment after they were read.
    QTimer::singleShot(100, this, &TAddVolumeDialog::ScrollToCurrent);
  });
}

void TAddVolumeDialog::ScrollToCurrent() {
  if (!m_userMoved) {
    m_folders->scrollTo(m_folders->currentIndex(), QAbstractItemView::PositionAtCenter);
  }
}

void TAddVolumeDialog::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The zero delay lets pending layout work finish, so that centring uses the tree's real size.
  QTimer::singleShot(0, this, &TAddVolumeDialog::ScrollToCurrent);
}

// Only records that the user took over; the event itself still goes on to the tree.
bool TAddVolumeDialog::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::Wheel:
      m_userMoved = true;
      break;
    default:
      break;
  }
  return QDialog::eventFilter(watched, event);
}

TAddVolumeDialog::~TAddVolumeDialog() = default;

// Asks the source model for the path and maps the result to the proxy, whose indexes the view
// needs. A path the model cannot resolve leaves the selection unchanged. Ticks are not touched.
void TAddVolumeDialog::SelectFolder(const QString& path) {
  auto* proxy = static_cast<QSortFilterProxyModel*>(m_folders->model());
  QModelIndex src = m_model->index(QDir::cleanPath(path));
  if (!src.isValid()) {
    return;
  }
  QModelIndex idx = proxy->mapFromSource(src);
  m_folders->setCurrentIndex(idx);
  m_folders->scrollTo(idx, QAbstractItemView::PositionAtCenter);
  m_folders->expand(idx);
}

// The model sends no signal on this route, so the visible part of the tree is repainted here.
void TAddVolumeDialog::SetChecked(const QString& path, bool on) {
  m_model->SetChecked(NormaliseFolderPath(path), on);
  m_folders->viewport()->update();
}

// Returns an empty string when the tree has no current row.
QString TAddVolumeDialog::CurrentFolder() const {
  auto* proxy = static_cast<QSortFilterProxyModel*>(m_folders->model());
  QModelIndex src = proxy->mapToSource(m_folders->currentIndex());
  return src.isValid() ? NormaliseFolderPath(m_model->filePath(src)) : QString();
}

// Page 1 is the batch page, as it was added second. It needs at least one drive, while the scan
// page needs a current folder that exists; an empty path fails that test.
void TAddVolumeDialog::UpdateState() {
  bool on = m_autoName->isChecked();
  m_template->setEnabled(on);
  m_start->setEnabled(on);
  bool ok = m_pages->currentIndex() == 1 ? m_driveCount > 0 : QFileInfo(CurrentFolder()).isDir();
  m_buttons->button(QDialogButtonBox::Ok)->setEnabled(ok);
}

// On the batch page Paths holds drive ids, and both batch flags are set even for a single drive.
// On the scan page it holds the ticked folders in the order they were ticked, or the current
// folder when none is ticked. The naming fields are filled in for both pages.
TAddVolumeResult TAddVolumeDialog::Result() const {
  TAddVolumeResult r;
  r.AutoName = m_autoName->isChecked();
  r.Template = BatchTemplate(m_template->text());
  r.StartNumber = m_start->value();
  if (m_pages->currentIndex() == 1) {
    r.DiscBatch = true;
    r.Batch = true;
    for (int i = 0; i < m_driveCount; ++i) {
      QTreeWidgetItem* item = m_drives->topLevelItem(i);
      if (item->checkState(0) == Qt::Checked) {
        r.Paths << item->data(0, Qt::UserRole).toString();
      }
    }
    // With no drive ticked, the highlighted one is taken.
    if (r.Paths.isEmpty() && m_driveCount > 0 && m_drives->currentItem()) {
      r.Paths << m_drives->currentItem()->data(0, Qt::UserRole).toString();
    }
    return r;
  }
  r.Paths = m_model->Checked();
  if (r.Paths.isEmpty()) {
    r.Paths << CurrentFolder();
  }
  // Two ticked folders make a batch; one ticked folder, or the current folder alone, does not.
  r.Batch = r.Paths.size() > 1;
  return r;
}

void TAddVolumeDialog::accept() {
  if (m_pages->currentIndex() == 0 && Result().Paths.isEmpty()) {
    return;
  }
  QDialog::accept();
}

}  // namespace tb

#include "app/ui/scandiskform.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "browse/ui/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/drives.h"
#include "platform/prompter.h"
#include "platform/texts.h"

namespace tb {

namespace {

bool IsNetworkPath(const QString& path) {
  return DriveTypeOf(path.toStdString()) == kDriveRemote;
}

// The mount point of a batch entry: a drive id gives its current mount point.
std::string MountOf(const QString& entry) {
  std::string e = entry.toStdString();
  if (e.starts_with('/')) {
    return e;
  }
  if (auto d = DriveServices().FindDrive(e)) {
    return d->MountPoint;
  }
  return {};
}

// A drive entry is ready when it holds a medium, a folder entry when the folder is there.
bool EntryReady(const QString& entry) {
  if (entry.startsWith(QLatin1Char('/'))) {
    return DriveServices().DirectoryExists(entry.toStdString());
  }
  return DriveReady(entry.toStdString());
}

// Whether the drive of an entry holds a disc that is catalogued as a whole. Only discs and
// removable media are recognised so; a folder of a fixed drive is never "in the catalog".
bool EntryCatalogued(const TCatalog* catalog, const QString& entry) {
  if (!catalog) {
    return false;
  }
  std::string mount = MountOf(entry);
  uint32_t type = DriveTypeOf(mount);
  if (type != kDriveCdRom && type != kDriveRemovable) {
    return false;
  }
  return catalog->IsDriveCatalogued(mount);
}

}  // namespace

TScandiskForm::TScandiskForm(vol::TScanRequest& request, QWidget* parent)
    : QDialog(parent), m_request(&request) {
  Build();
}

TScandiskForm::TScandiskForm(TBatch batch, QWidget* parent)
    : QDialog(parent), m_batch(std::make_unique<TBatch>(std::move(batch))) {
  Build();
}

TScandiskForm::~TScandiskForm() {
  m_tick.stop();
  m_waitTick.stop();
  if (m_thread) {
    m_thread->Cancel();
    m_thread->Wait();
  }
}

void TScandiskForm::Build() {
  setObjectName(QStringLiteral("ScandiskForm"));
  setWindowTitle(UiDialog(780));
  setModal(true);
  setMinimumWidth(460);
  auto* layout = new QVBoxLayout(this);
  m_upper = new QLabel(UiDialog(781));
  m_current = new QLabel(QStringLiteral("..."));
  m_current->setObjectName(QStringLiteral("LblCurrent"));
  m_current->setMinimumWidth(420);
  m_bar = new QProgressBar;
  m_bar->setTextVisible(false);
  m_cancel = new QPushButton(UiDialog(563));
  m_cancel->setObjectName(QStringLiteral("BtnCancel"));
  m_background = new QPushButton(UiDialog(782));
  m_background->setObjectName(QStringLiteral("BtnBackground"));
  layout->addWidget(m_upper);
  layout->addWidget(m_current);
  layout->addWidget(m_bar);
  auto* row = new QHBoxLayout;
  row->addStretch();
  row->addWidget(m_background);
  row->addWidget(m_cancel);
  layout->addLayout(row);
  connect(m_cancel, &QPushButton::clicked, this, &TScandiskForm::Cancel);
  connect(m_background, &QPushButton::clicked, this, [this] {
    if (m_thread) {
      m_thread->SetBackground(true);
    }
    if (QWidget* w = parentWidget() ? parentWidget()->window() : nullptr) {
      w->showMinimized();
    }
    showMinimized();
  });
  m_tick.setInterval(100);
  connect(&m_tick, &QTimer::timeout, this, &TScandiskForm::OnTick);
  m_waitTick.setInterval(100);
  connect(&m_waitTick, &QTimer::timeout, this, &TScandiskForm::OnWaitTick);
}

QString TScandiskForm::CurrentText() const {
  return m_current->text();
}
QString TScandiskForm::ButtonText() const {
  return m_cancel->text();
}

void TScandiskForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (m_started) {
    return;
  }
  m_started = true;
  QTimer::singleShot(0, this, [this] {
    if (m_batch) {
      NextBatchStep();
    } else {
      StartScan(*m_request);
    }
  });
}

void TScandiskForm::StartScan(vol::TScanRequest& request) {
  m_thread = std::make_unique<vol::TScandiskThread>(request);
  m_thread->OnFinished = [this] {
    QMetaObject::invokeMethod(this, &TScandiskForm::OnScanFinished, Qt::QueuedConnection);
  };
  m_running = true;
  m_upper->setText(UiDialog(781));
  m_cancel->setText(UiDialog(563));
  m_bar->setVisible(true);
  m_bar->setValue(0);
  m_tick.start();
  m_thread->Start();
}

void TScandiskForm::OnTick() {
  if (!m_thread) {
    return;
  }
  QString dir = QString::fromStdString(m_thread->CurrentDirectory());
  if (!dir.isEmpty()) {
    m_current->setText(
        m_current->fontMetrics().elidedText(dir, Qt::ElideRight, m_current->width()));
    m_current->setToolTip(dir);
  }
  m_bar->setVisible(m_thread->BarVisible());
  uint64_t max = std::max<uint64_t>(1, m_thread->Maximum());
  // The bar counts in thousandths so that any size fits its int range.
  m_bar->setRange(0, 1000);
  m_bar->setValue(static_cast<int>(std::min<uint64_t>(1000, m_thread->Position() * 1000 / max)));
}

void TScandiskForm::OnScanFinished() {
  if (!m_thread) {
    return;
  }
  m_thread->Wait();
  m_tick.stop();
  m_running = false;
  m_outcome = m_thread->Outcome();
  QApplication::setApplicationDisplayName(UiDialog(1202));
  if (m_batch) {
    FinishBatchScan();
    return;
  }
  if (m_outcome == vol::TScanOutcome::Failed) {
    Prompter().ShowMessage(MessageText(13), MessageText(40), TPromptIcon::Error);
  }
  Done(m_outcome == vol::TScanOutcome::Ok ? QDialog::Accepted : QDialog::Rejected);
}

void TScandiskForm::Cancel() {
  if (m_running && m_thread) {
    m_thread->Cancel();
    return;
  }
  if (m_waiting) {
    m_stopRequested = true;
    m_waitTick.stop();
    m_waiting = false;
    Done(QDialog::Rejected);
  }
}

void TScandiskForm::Done(int result) {
  m_tick.stop();
  m_waitTick.stop();
  QDialog::done(result);
}

void TScandiskForm::closeEvent(QCloseEvent* event) {
  // Never closed under a running worker.
  if (m_running) {
    event->ignore();
    return;
  }
  if (m_waiting) {
    Cancel();
  }
  QDialog::closeEvent(event);
}

void TScandiskForm::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    Cancel();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---- Batches ----

void TScandiskForm::NextBatchStep() {
  if (m_batch->Paths.isEmpty()) {
    m_outcome = vol::TScanOutcome::Ok;
    Done(QDialog::Accepted);
    return;
  }
  QString first = m_batch->Paths.first();
  bool network = first.startsWith(QLatin1Char('/')) && IsNetworkPath(first);
  if (!network && (!EntryReady(first) || EntryCatalogued(m_batch->Catalog, first))) {
    WaitForDisc();
    return;
  }
  std::string root = vol::NormalizePath(MountOf(first));
  m_batchVolume = std::make_unique<TSubCatalog>();
  m_batchVolume->SetRootPath(root);
  if (!m_batch->DiscBatch) {
    m_batch->Paths.removeFirst();
  }
  m_batchRequest = m_batch->Base;
  m_batchRequest.Mode = 1;
  m_batchRequest.NewVolume = m_batchVolume.get();
  m_batchRequest.OldVolume = nullptr;
  m_batchRequest.Catalog = m_batch->Catalog;
  m_batchRequest.Batch = true;
  m_batchRequest.AutoName = m_batch->DiscBatch && m_batch->AutoName;
  m_batchRequest.AutoBatchText = m_batch->Template.toStdString();
  m_batchRequest.AutoNumber = m_batch->AutoNumber;
  StartScan(m_batchRequest);
}

void TScandiskForm::WaitForDisc() {
  m_bar->setVisible(false);
  m_current->setText(UiMessage(74));
  QStringList ids;
  for (const QString& p : m_batch->Paths) {
    ids << p;
  }
  m_cancel->setText(UiDialog(783));
  m_upper->setText(FillPattern(UiMessage(76), {ids.join(QStringLiteral(", "))}));
  m_watchIndex = 0;
  m_waiting = true;
  m_ejectedNotice = false;
  m_waitTick.start();
}

void TScandiskForm::OnWaitTick() {
  if (!m_waiting || m_batch->Paths.isEmpty()) {
    return;
  }
  // One ticked drive per tick, in turn.
  int i = m_watchIndex % static_cast<int>(m_batch->Paths.size());
  QString entry = m_batch->Paths[i];
  m_watchIndex = (i + 1) % static_cast<int>(m_batch->Paths.size());
  if (!EntryReady(entry)) {
    return;
  }
  if (EntryCatalogued(m_batch->Catalog, entry)) {
    m_upper->setText(UiMessage(75));
    m_upper->repaint();
    EjectMedia(entry.toStdString());
    m_waitTick.stop();
    QTimer::singleShot(1500, this, [this] {
      if (!m_waiting) {
        return;
      }
      QStringList ids = m_batch->Paths;
      m_upper->setText(FillPattern(UiMessage(76), {ids.join(QStringLiteral(", "))}));
      m_waitTick.start();
    });
    return;
  }
  m_batch->Paths.swapItemsAt(0, i);
  m_waitTick.stop();
  m_waiting = false;
  m_upper->setText(UiDialog(781));
  m_cancel->setText(UiDialog(563));
  m_bar->setVisible(true);
  NextBatchStep();
}

void TScandiskForm::FinishBatchScan() {
  std::unique_ptr<TSubCatalog> volume = std::move(m_batchVolume);
  m_thread.reset();
  if (m_outcome == vol::TScanOutcome::Failed) {
    Prompter().ShowMessage(MessageText(13), MessageText(40), TPromptIcon::Error);
  } else if (m_outcome == vol::TScanOutcome::Cancelled) {
    m_batch->Paths.clear();
  } else if (volume) {
    bool network = volume->RootKind() == 2;
    if (!network && (m_batch->DiscBatch || m_batch->EjectAfterScan)) {
      EjectMedia(volume->RootPath);
    }
    if (volume->FileCount() > 0 && m_batch->OnVolume) {
      m_batch->OnVolume(std::move(volume));
    }
  }
  ++m_batch->AutoNumber;
  NextBatchStep();
}

}  // namespace tb

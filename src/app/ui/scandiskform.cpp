/*
 * Runs a disc scan, or a batch of scans with waits for discs between them, behind a modal progress
 * window. The first show starts the work; the worker threads report by posting to the window's
 * thread, and a timer polls the scan's progress meanwhile. Cancelling only asks the worker to
 * stop, and the window closes once the worker has reported its end. In a batch, each finished scan
 * or wait leads back to NextBatchStep until the batch has no more steps.
 */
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

#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "platform/texts.h"

namespace tb {

// The scan belongs to the caller and must outlive the window; m_ownScan is used for batches only.
TScandiskForm::TScandiskForm(vol::TScandiskThread& scan, QWidget* parent)
    : QDialog(parent), m_scan(&scan) {
  Build();
}

TScandiskForm::TScandiskForm(vol::TBatchScan& batch, vol::TVolumeWorkflows& workflows,
                             QWidget* parent)
    : QDialog(parent), m_batch(&batch), m_workflows(&workflows) {
  Build();
}

// The workers' callbacks capture this, so the window must not go away while one still runs. Stop
// and Cancel are requests; the Wait after each holds the destructor until the thread has ended.
TScandiskForm::~TScandiskForm() {
  m_tick.stop();
  if (m_watcher) {
    m_watcher->OnText = nullptr;
    m_watcher->OnFinished = nullptr;
    m_watcher->Stop();
    m_watcher->Wait();
  }
  if (m_scan && m_running) {
    m_scan->Cancel();
    m_scan->Wait();
  }
}

void TScandiskForm::Build() {
  setObjectName(QStringLiteral("ScandiskForm"));
  setWindowTitle(UiDialog(780));
  setModal(true);
  setMinimumWidth(460);
  auto* layout = new QVBoxLayout(this);
  m_upper = new QLabel(UiDialog(781));
  m_upper->setObjectName(QStringLiteral("LblUpper"));
  m_current = new QLabel(QStringLiteral("..."));
  m_current->setObjectName(QStringLiteral("LblCurrent"));
  m_current->setMinimumWidth(420);
  m_bar = new QProgressBar;
  m_bar->setTextVisible(false);
  m_bar->setRange(0, 1000);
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
    if (m_scan && m_running) {
      m_scan->SetBackground(true);
    }
    // Minimizes the main window rather than this dialog; without a parent, only the scan's
    // priority changes.
    if (QWidget* w = parentWidget() ? parentWidget()->window() : nullptr) {
      w->showMinimized();
    }
  });
  // Back on the screen, the worker gets its normal priority again.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState st) {
    if (st == Qt::ApplicationActive && m_scan && m_running) {
      m_scan->SetBackground(false);
    }
  });
  m_tick.setInterval(100);
  connect(&m_tick, &QTimer::timeout, this, &TScandiskForm::OnTick);
}

QString TScandiskForm::CurrentText() const {
  return m_current->text();
}
QString TScandiskForm::UpperText() const {
  return m_upper->text();
}
QString TScandiskForm::ButtonText() const {
  return m_cancel->text();
}

void TScandiskForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // A window hidden and shown again must not start the work a second time.
  if (m_started) {
    return;
  }
  m_started = true;
  // Deferred to the event loop, because a batch with nothing to do calls Done at once and would
  // close the window inside its own show event.
  QTimer::singleShot(0, this, [this] {
    if (m_batch) {
      NextBatchStep();
    } else {
      Start(*m_scan);
    }
  });
}

// Undoes what StartWaiting changed, so a scan that follows a wait has its own button text and a
// visible bar.
void TScandiskForm::ShowScanTexts() {
  m_upper->setText(UiDialog(781));
  m_cancel->setText(UiDialog(563));
  m_bar->setVisible(true);
  m_bar->setValue(0);
}

// The callback and m_running are set before the thread starts, or a very short scan could end
// without being noticed.
void TScandiskForm::Start(vol::TScandiskThread& scan) {
  m_scan = &scan;
  // The worker only posts; the window reads the published progress on its own timer.
  scan.OnFinished = [this] {
    QMetaObject::invokeMethod(this, &TScandiskForm::OnScanFinished, Qt::QueuedConnection);
  };
  m_running = true;
  ShowScanTexts();
  m_tick.start();
  scan.Start();
}

void TScandiskForm::OnTick() {
  if (!m_scan || !m_running) {
    return;
  }
  QString dir = QString::fromStdString(m_scan->CurrentDirectory());
  // While no directory has been published, the last text stays in place.
  if (!dir.isEmpty()) {
    m_current->setText(
        m_current->fontMetrics().elidedText(dir, Qt::ElideRight, m_current->width()));
    // The label may cut off the end of a long path, so the tooltip gives it in full.
    m_current->setToolTip(dir);
  }
  m_bar->setVisible(m_scan->BarVisible());
  const uint64_t max = m_scan->Maximum();
  if (max == 0) {
    m_bar->setRange(0, 0);  // still being counted: a busy bar
    return;
  }
  // Thousandths, so that any size fits the bar's int range.
  m_bar->setRange(0, 1000);
  // At 3000 of 12000 the bar stands at 250. The limit of 1000 covers a position that runs past the
  // maximum.
  m_bar->setValue(static_cast<int>(std::min<uint64_t>(1000, m_scan->Position() * 1000 / max)));
}

void TScandiskForm::OnScanFinished() {
  if (!m_scan || !m_running) {
    return;
  }
  // The thread has to be over before its outcome is read and, in a batch, before m_ownScan is
  // destroyed.
  m_scan->Wait();
  m_tick.stop();
  m_running = false;
  m_outcome = m_scan->Outcome();
  if (m_batch) {
    m_batch->FinishScan(m_outcome);
    // Cleared first, as it points to the object that the next line destroys.
    m_scan = nullptr;
    m_ownScan.reset();
    NextBatchStep();
    return;
  }
  // A failure is reported once, by the workflow that asked for the scan.
  Done(m_outcome == vol::TScanOutcome::Ok ? QDialog::Accepted : QDialog::Rejected);
}

// Leaves the window open: OnScanFinished or OnWaitFinished closes it or moves on after the worker
// has stopped. With no worker running it does nothing.
void TScandiskForm::Cancel() {
  if (m_running && m_scan) {
    m_scan->Cancel();
    return;
  }
  if (m_watcher) {
    m_watcher->Stop();  // the watcher ends and reports; the window closes then
  }
}

void TScandiskForm::Done(int result) {
  m_tick.stop();
  QDialog::done(result);
}

void TScandiskForm::closeEvent(QCloseEvent* event) {
  // Never closed under a running worker: the close asks it to stop.
  if (m_running || m_watcher) {
    Cancel();
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

void TScandiskForm::keyPressEvent(QKeyEvent* event) {
  // QDialog would reject on Escape and close the window while the worker is still running.
  if (event->key() == Qt::Key_Escape) {
    Cancel();
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---- Batches ----

void TScandiskForm::NextBatchStep() {
  switch (m_batch->NextStep()) {
    case vol::TBatchScan::TStep::Done:
      // Reaching the end of the batch counts as Ok here; the outcome of each scan has already gone
      // to FinishScan.
      m_outcome = vol::TScanOutcome::Ok;
      Done(QDialog::Accepted);
      return;
    case vol::TBatchScan::TStep::Scan: {
      // The request is completed before the thread is built from it, with the settings as they
      // stand at this step.
      vol::TScanRequest& request = m_batch->Request();
      request.Catalog = &m_workflows->Catalog();
      request.FileOptions = m_workflows->Settings().FileOptions;
      request.Readers = m_workflows->Settings().ScanThreads;
      m_ownScan = std::make_unique<vol::TScandiskThread>(request);
      Start(*m_ownScan);
      return;
    }
    case vol::TBatchScan::TStep::Wait:
      StartWaiting();
      return;
  }
}

void TScandiskForm::StartWaiting() {
  m_bar->setVisible(false);
  m_current->setText(UiMessage(74));
  m_cancel->setText(UiDialog(783));
  m_watcher = std::make_unique<vol::DiscWatchThread>(m_batch->Paths(), m_workflows->Catalog());
  m_watcher->OnText = [this](const std::string& text) {
    // Converted to a string of its own, which the posted call holds by value, since it runs later
    // on the window's thread when the worker's text may be gone.
    QString t = QString::fromStdString(text);
    QMetaObject::invokeMethod(
        this, [this, t] { m_upper->setText(t); }, Qt::QueuedConnection);
  };
  m_watcher->OnFinished = [this] {
    QMetaObject::invokeMethod(this, &TScandiskForm::OnWaitFinished, Qt::QueuedConnection);
  };
  m_watcher->Start();
}

void TScandiskForm::OnWaitFinished() {
  if (!m_watcher) {
    return;
  }
  m_watcher->Wait();
  // Read before the reset destroys the watcher. It separates a wait ended by the user, which
  // rejects the window, from one that ended by itself, after which the batch goes on.
  bool stopped = m_watcher->Stopped();
  m_watcher.reset();
  if (stopped) {
    m_outcome = vol::TScanOutcome::Cancelled;
    Done(QDialog::Rejected);
    return;
  }
  ShowScanTexts();
  NextBatchStep();
}

}  // namespace tb

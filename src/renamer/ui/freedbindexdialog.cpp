/*
 * Builds a local index on a worker thread while a modal window shows the progress. The worker
 * touches no widget itself: progress and the end of the work are posted to the window's thread as
 * queued calls, which arrive in the order they were sent. Until the last of them sets m_done,
 * closeEvent refuses to close, so the window outlives the worker's use of it.
 */
#include "renamer/ui/freedbindexdialog.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QThread>
#include <QVBoxLayout>

#include "renamer/localfreedb.h"

namespace tb {

TFreedbIndexDialog::TFreedbIndexDialog(const QString& folder, QWidget* parent)
    : QDialog(parent), m_folder(folder) {
  setWindowTitle(tr("Indexing Freedb Database"));
  setWindowFlags(windowFlags() & ~Qt::WindowCloseButtonHint);
  setModal(true);
  auto* v = new QVBoxLayout(this);
  auto* label = new QLabel(folder);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  v->addWidget(label);
  m_bar = new QProgressBar;
  m_bar->setMinimumWidth(420);
  m_bar->setRange(0, 1);
  v->addWidget(m_bar);
}

TFreedbIndexDialog::~TFreedbIndexDialog() {
  if (m_thread != nullptr) {
    m_thread->wait();
  }
}

void TFreedbIndexDialog::closeEvent(QCloseEvent* event) {
  if (!m_done) {
    event->ignore();
    return;
  }
  QDialog::closeEvent(event);
}

int TFreedbIndexDialog::exec() {
  const std::string folder = m_folder.toStdString();
  m_thread = QThread::create([this, folder] {
    renamer::TLocalFreedb db(folder);
    std::string error;
    auto progress = [this](size_t current, size_t total) {
      QMetaObject::invokeMethod(
          this,
          [this, current, total] {
            // The bar counts in int, hence the cap. The extra step keeps it short of full when
            // current reaches total.
            m_bar->setMaximum(static_cast<int>(std::min<size_t>(total + 1, 1u << 30)));
            m_bar->setValue(static_cast<int>(std::min<size_t>(current, 1u << 30)));
          },
          Qt::QueuedConnection);
      return true;
    };
    const bool ok = db.BuildAndCheckIndex(progress, nullptr, &error);
    QMetaObject::invokeMethod(
        this,
        [this, ok, e = QString::fromStdString(error)] {
          m_done = true;
          m_error = e;
          // The thread must have ended before it is deleted; clearing m_thread leaves the
          // destructor nothing to wait for.
          m_thread->wait();
          delete m_thread;
          m_thread = nullptr;
          done(ok ? QDialog::Accepted : QDialog::Rejected);
        },
        Qt::QueuedConnection);
  });
  m_thread->start();
  return QDialog::exec();
}

bool IndexLocalFreedb(const QString& folder, QWidget* parent, QString* error) {
  TFreedbIndexDialog dialog(folder, parent);
  const bool ok = dialog.exec() == QDialog::Accepted;
  if (!ok && error != nullptr) {
    *error = dialog.Error();
  }
  return ok;
}

}  // namespace tb

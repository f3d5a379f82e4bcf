#pragma once
// "Scanning": runs the volume scanner's worker behind a small modal window with the
// directory being read, a progress bar, Cancel and "&Background". For a batch it drives the
// batch scan's steps and shows its waiting for the next disc ("Stop").

#include <memory>

#include <QDialog>
#include <QTimer>

#include "volumes/tscandiskthread.h"
#include "volumes/volumeworkflows.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tb {

class TScandiskForm : public QDialog {
  Q_OBJECT
 public:
  // One scan: `scan` is started when the window shows and has ended when exec returns.
  TScandiskForm(vol::TScandiskThread& scan, QWidget* parent = nullptr);
  // A batch run with its workflows (scans, waits for discs, finishes each scan).
  TScandiskForm(vol::TBatchScan& batch, vol::TVolumeWorkflows& workflows,
                QWidget* parent = nullptr);
  ~TScandiskForm() override;

  vol::TScanOutcome Outcome() const { return m_outcome; }
  QString CurrentText() const;
  QString UpperText() const;
  QString ButtonText() const;
  void Cancel();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Build();
  void Start(vol::TScandiskThread& scan);
  void OnTick();
  void OnScanFinished();
  void NextBatchStep();
  void StartWaiting();
  void OnWaitFinished();
  void ShowScanTexts();
  void Done(int result);

  vol::TScandiskThread* m_scan = nullptr;  // the running scan
  std::unique_ptr<vol::TScandiskThread> m_ownScan;
  vol::TScanOutcome m_outcome = vol::TScanOutcome::Cancelled;
  bool m_started = false;
  bool m_running = false;

  vol::TBatchScan* m_batch = nullptr;
  vol::TVolumeWorkflows* m_workflows = nullptr;
  std::unique_ptr<vol::DiscWatchThread> m_watcher;

  QLabel* m_upper = nullptr;
  QLabel* m_current = nullptr;
  QProgressBar* m_bar = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_background = nullptr;
  QTimer m_tick;
};

}  // namespace tb

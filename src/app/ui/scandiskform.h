#pragma once
// "Scanning": runs the volume scanner on its worker behind a small modal window with the
// directory being read, a progress bar, Cancel and "&Background". In a batch it also waits
// for the next disc between scans and hands every scanned volume to its owner.

#include <functional>
#include <memory>

#include <QDialog>
#include <QStringList>
#include <QTimer>

#include "volumes/tscandiskthread.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace tb {

class TCatalog;
class TSubCatalog;

class TScandiskForm : public QDialog {
  Q_OBJECT
 public:
  // A single scan of `request` (its new volume or new folder stays the caller's).
  TScandiskForm(vol::TScanRequest& request, QWidget* parent = nullptr);
  // A batch over `paths`: discs (disc batch) or folders, each scanned as a new volume.
  struct TBatch {
    QStringList Paths;
    bool DiscBatch = false;
    bool AutoName = false;
    bool EjectAfterScan = false;
    QString Template;
    int AutoNumber = 1;
    TCatalog* Catalog = nullptr;
    vol::TScanRequest Base;  // options for every scan
    // A scanned volume with at least one file (the owner adds it to the catalog).
    std::function<void(std::unique_ptr<TSubCatalog>)> OnVolume;
  };
  TScandiskForm(TBatch batch, QWidget* parent = nullptr);
  ~TScandiskForm() override;

  vol::TScanOutcome Outcome() const { return m_outcome; }
  // Texts shown now (for tests).
  QString CurrentText() const;
  QString ButtonText() const;
  void Cancel();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void Build();
  void StartScan(vol::TScanRequest& request);
  void OnTick();
  void OnScanFinished();
  void NextBatchStep();
  void WaitForDisc();
  void OnWaitTick();
  void FinishBatchScan();
  void Done(int result);

  vol::TScanRequest* m_request = nullptr;
  std::unique_ptr<vol::TScandiskThread> m_thread;
  vol::TScanOutcome m_outcome = vol::TScanOutcome::Cancelled;
  bool m_started = false;
  bool m_running = false;

  std::unique_ptr<TBatch> m_batch;
  std::unique_ptr<TSubCatalog> m_batchVolume;
  vol::TScanRequest m_batchRequest;
  bool m_waiting = false;
  bool m_ejectedNotice = false;
  int m_watchIndex = 0;
  bool m_stopRequested = false;

  QLabel* m_upper = nullptr;
  QLabel* m_current = nullptr;
  QProgressBar* m_bar = nullptr;
  QPushButton* m_cancel = nullptr;
  QPushButton* m_background = nullptr;
  QTimer m_tick;
  QTimer m_waitTick;
};

}  // namespace tb

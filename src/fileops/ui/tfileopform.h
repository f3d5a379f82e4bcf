#pragma once
// The modal progress window of a copy, move or delete: the engine's disk work runs on a
// worker while the window shows where it is, asks its questions, and shows which discs to
// insert. It cannot be closed while the worker runs.

#include <string>

#include <QDialog>

#include "fileops/runfileop.h"
#include "fileops/tcatfileop.h"

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace tb::fileops {

class TFileOpForm : public QDialog {
  Q_OBJECT
 public:
  TFileOpForm(TcatFileOp& op, TFileOpKind kind, std::string destination, bool ejectAfterCopy,
              QWidget* parent = nullptr);
  ~TFileOpForm() override;  // takes its handlers back from the engine

  bool EjectChecked() const;
  bool Running() const { return m_worker.Running(); }
  // How a question is answered (the question window by default); tests replace it.
  std::function<int(int kind, std::string& text)> AskQuestion;

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void Start();
  void Progress(TFileOpObject object, int phase, const QString& text);
  void NeedDisks(const QString& drives, const QString& names);
  void Finished();

  TcatFileOp& m_op;
  TFileOpKind m_kind;
  std::string m_destination;
  TFileOpThread m_worker;
  bool m_started = false;
  bool m_stopAsked = false;
  bool m_finished = false;
  QLabel* m_upper;
  QLabel* m_lower;
  QProgressBar* m_bar;
  QCheckBox* m_eject;
  QPushButton* m_cancel;
  QPushButton* m_background;
};

// The disk work of an operation in the progress window (RunFileOperation's DiskWork);
// EjectAfterCopy in `ejectSetting` takes the check box's state afterwards.
void RunInProgressWindow(TcatFileOp& op, TFileOpKind kind, const std::string& destination,
                         bool& ejectSetting, QWidget* parent);

}  // namespace tb::fileops

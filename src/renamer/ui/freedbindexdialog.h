#pragma once
// "Indexing Freedb Database": builds and checks the index of a local freedb copy on a worker
// behind a modal window that cannot be closed, with a progress bar.

#include <atomic>

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QThread;

namespace tb {

class TFreedbIndexDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TFreedbIndexDialog(const QString& folder, QWidget* parent = nullptr);
  ~TFreedbIndexDialog() override;
  // Runs the build; accepted when the index was built and found the check disc.
  int exec() override;
  QString Error() const { return m_error; }
  QProgressBar* Progress() const { return m_bar; }

 protected:
  void reject() override {}  // the window cannot be closed while it works
  void closeEvent(QCloseEvent* event) override;

 private:
  QString m_folder;
  QString m_error;
  QProgressBar* m_bar = nullptr;
  QThread* m_thread = nullptr;
  bool m_done = false;
};

// The options dialog's entry: true when `folder` was indexed and checked (*error says why
// not otherwise).
bool IndexLocalFreedb(const QString& folder, QWidget* parent, QString* error);

}  // namespace tb

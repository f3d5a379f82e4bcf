#pragma once
// "Add new volume(s) to database": a tree of the machine's folders with check boxes, and a
// page of removable and optical drives for batch scanning with automatic names.

#include <QDialog>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QStringList>

class QCheckBox;
class QDialogButtonBox;
class QFileSystemModel;
class QLineEdit;
class QListWidget;
class QSpinBox;
class QTabWidget;
class QTreeView;
class QTreeWidget;

namespace tb {

class TCheckableFolderModel;

// Kernel, device and run-time folders are no places for music (/proc, /sys, /dev, /run ...).
bool IsSystemFolder(const QString& path);
// A QFileSystemModel's rows without the system folders.
class TNoSystemFolders : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
};

struct TAddVolumeResult {
  QStringList Paths;  // normalised, each with a trailing "/"
  bool Batch = false;
  bool DiscBatch = false;
  bool AutoName = false;
  QString Template;
  int StartNumber = 1;
};

class TAddVolumeDialog : public QDialog {
  Q_OBJECT
 public:
  // `startFolder`: AddFolderPath; `autoName`, `nameTemplate`, `start`: the batch fields.
  TAddVolumeDialog(const QString& startFolder, bool autoName, const QString& nameTemplate,
                   int start, QWidget* parent = nullptr);
  ~TAddVolumeDialog() override;

  TAddVolumeResult Result() const;
  // The folder selected on the "Scan location" page.
  QString CurrentFolder() const;
  void SelectFolder(const QString& path);
  void SetChecked(const QString& path, bool on);
  QTabWidget* Pages() const { return m_pages; }
  QTreeView* FolderView() const { return m_folders; }

  void accept() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateState();
  void ScrollToCurrent();

  QTabWidget* m_pages = nullptr;
  QTreeView* m_folders = nullptr;
  QListWidget* m_places = nullptr;
  QLineEdit* m_path = nullptr;
  bool m_userMoved = false;
  TCheckableFolderModel* m_model = nullptr;
  QTreeWidget* m_drives = nullptr;
  int m_driveCount = 0;
  QCheckBox* m_autoName = nullptr;
  QLineEdit* m_template = nullptr;
  QSpinBox* m_start = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
};

// A path as a folder path with one trailing "/".
QString NormaliseFolderPath(const QString& path);
// The template with " ###" appended when it holds no "#", trimmed.
QString BatchTemplate(const QString& text);

}  // namespace tb

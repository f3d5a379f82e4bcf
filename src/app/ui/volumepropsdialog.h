#pragma once
// "Volume properties": the facts of one volume, its editable name and comment, and a new
// root path for a volume that moved.

#include <QDialog>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QTreeView;
class QCheckBox;
class QFileSystemModel;
class QSortFilterProxyModel;

namespace tb {

class TCatalog;
class TSubCatalog;

class TVolumePropsDialog : public QDialog {
  Q_OBJECT
 public:
  TVolumePropsDialog(TCatalog& catalog, TSubCatalog& volume, QWidget* parent = nullptr);

  QLineEdit* NameEdit() const { return m_name; }
  QPlainTextEdit* CommentEdit() const { return m_comment; }
  QTabWidget* Pages() const { return m_pages; }
  // Applies a new root path as the "Apply" button does.
  void ApplyRootPath(const QString& folder);
  void accept() override;
  QTreeView* RootTree() const { return m_rootTree; }
  // The folder chosen in the "Change root path" tree; empty when none.
  QString RootTreeFolder() const;

 private:
  void ShowFacts();

  TCatalog& m_catalog;
  TSubCatalog& m_volume;
  QTabWidget* m_pages = nullptr;
  QLineEdit* m_name = nullptr;
  QPlainTextEdit* m_comment = nullptr;
  QLabel* m_facts[9] = {};
  QLabel* m_factLabels[9] = {};
  QTreeView* m_rootTree = nullptr;
  QFileSystemModel* m_fs = nullptr;
  QSortFilterProxyModel* m_folders = nullptr;
  QCheckBox* m_changeType = nullptr;
  QPushButton* m_apply = nullptr;
};

}  // namespace tb

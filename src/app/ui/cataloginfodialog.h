#pragma once
// "Catalog information": the catalog's title, comments, counts and totals, and its volumes
// with in-place rename and delete.

#include <QDialog>

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tb {

class TCatalog;
class TSubCatalog;

class TCatalogInfoDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TCatalogInfoDialog(TCatalog& catalog, QWidget* parent = nullptr);
  QTreeWidget* Volumes() const { return m_volumes; }
  // Renames the row's volume after the checks; false when refused (the old name stays).
  bool RenameRow(QTreeWidgetItem* item, const QString& name);
  void DeleteSelected();
  void accept() override;

 private:
  void FillVolumes();
  void UpdateButtons();

  TCatalog& m_catalog;
  QLineEdit* m_title;
  QPlainTextEdit* m_comments;
  QTreeWidget* m_volumes;
  QPushButton* m_rename;
  QPushButton* m_delete;
  bool m_filling = false;
};

}  // namespace tb

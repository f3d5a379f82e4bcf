#pragma once
// "Categories": the category editor over a copy of the catalog's list.

#include <QDialog>

#include "app/categoryedit.h"

class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace tb {

class TCatalog;

class TCategoryEditor : public QDialog {
  Q_OBJECT
 public:
  // `focusId`: the category whose row is focused (0: none).
  TCategoryEditor(TCatalog& catalog, uint32_t focusId, QWidget* parent = nullptr);
  void AddCategory();
  void EditFocused();
  void DeleteFocused();
  const TCategoryEditList& Edits() const { return m_edits; }
  QListWidget* List() const { return m_list; }
  // Applies the edits (OK).
  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refill(int focusRow);
  void OnItemChanged(QListWidgetItem* item);
  void UpdateButtons();

  TCatalog& m_catalog;
  TCategoryEditList m_edits;
  QListWidget* m_list;
  QPushButton* m_edit;
  QPushButton* m_delete;
  bool m_filling = false;
};

// Opens the editor; true when the catalog's categories changed.
bool EditCategories(TCatalog& catalog, uint32_t focusId, QWidget* parent);

}  // namespace tb

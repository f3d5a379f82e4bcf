/*
 * Lets the user add, rename and delete categories in m_edits, a working list made from the
 * catalog's categories. Each action changes m_edits first and then calls Refill(), which rebuilds
 * the visible list, so a row number is also the index of its entry in m_edits. Only accept()
 * writes to the catalog; Cancel simply drops the working list.
 */
#include "app/ui/categoryeditor.h"

#include <algorithm>

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "platform/texts.h"

namespace tb {

namespace {}  // namespace

TCategoryEditor::TCategoryEditor(TCatalog& catalog, uint32_t focusId, QWidget* parent)
    : QDialog(parent), m_catalog(catalog), m_edits(catalog.Categories) {
  setObjectName(QStringLiteral("CategoryEditor"));
  setWindowTitle(UiDialog(2340));
  auto* layout = new QHBoxLayout(this);
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("LbCategories"));
  m_list->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);
  // The filter sees the list's keys before the list does, which lets eventFilter() give Insert,
  // Delete and Return their own meaning.
  m_list->installEventFilter(this);
  layout->addWidget(m_list, 1);
  auto* side = new QVBoxLayout;
  auto* add = new QPushButton(UiDialog(2341), this);
  add->setObjectName(QStringLiteral("BtnAdd"));
  m_edit = new QPushButton(UiDialog(2342), this);
  m_edit->setObjectName(QStringLiteral("BtnEdit"));
  m_delete = new QPushButton(UiDialog(2343), this);
  m_delete->setObjectName(QStringLiteral("BtnDelete"));
  for (QPushButton* b : {add, m_edit, m_delete}) {
    // Otherwise these buttons would become the dialog's default when focused, and Return would
    // press them.
    b->setAutoDefault(false);
    side->addWidget(b);
  }
  side->addStretch(1);
  auto* buttons =
      new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, Qt::Vertical, this);
  buttons->button(QDialogButtonBox::Ok)->setText(UiDialog(562));
  buttons->button(QDialogButtonBox::Cancel)->setText(UiDialog(563));
  side->addWidget(buttons);
  layout->addLayout(side);
  connect(add, &QPushButton::clicked, this, &TCategoryEditor::AddCategory);
  connect(m_edit, &QPushButton::clicked, this, &TCategoryEditor::EditFocused);
  connect(m_delete, &QPushButton::clicked, this, &TCategoryEditor::DeleteFocused);
  connect(buttons, &QDialogButtonBox::accepted, this, &TCategoryEditor::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(m_list, &QListWidget::itemChanged, this, &TCategoryEditor::OnItemChanged);
  connect(m_list, &QListWidget::currentRowChanged, this, &TCategoryEditor::UpdateButtons);
  // Ids count from 1 and rows from 0: id 5 asks for row 4, which Refill() lowers to 2 if there are
  // only three rows. Id 0 falls back to the first row.
  Refill(focusId > 0 ? static_cast<int>(focusId) - 1 : 0);
  resize(380, 320);
}

// m_filling must cover the whole loop, because setFlags() on an item already in the list emits
// itemChanged and would look like a rename.
void TCategoryEditor::Refill(int focusRow) {
  m_filling = true;
  m_list->clear();
  for (const std::string& n : m_edits.Names()) {
    auto* item = new QListWidgetItem(QString::fromStdString(n), m_list);
    item->setFlags(item->flags() | Qt::ItemIsEditable);
  }
  m_filling = false;
  // An empty list has no row to select, and std::clamp needs an upper bound that is not below the
  // lower one.
  if (m_list->count() > 0) {
    m_list->setCurrentRow(std::clamp(focusRow, 0, m_list->count() - 1));
  }
  UpdateButtons();
}

void TCategoryEditor::UpdateButtons() {
  const bool focused = m_list->currentRow() >= 0;
  m_edit->setEnabled(focused);
  m_delete->setEnabled(focused);
}

// Refill() has to run before item(row), since it creates the item to be edited. The entry exists
// under the default text from the start; typing a name then goes through OnItemChanged() as a
// rename.
void TCategoryEditor::AddCategory() {
  const int row = m_edits.Add(UiDialog(2344).toStdString());
  Refill(row);
  m_list->setFocus();
  m_list->editItem(m_list->item(row));
}

void TCategoryEditor::EditFocused() {
  if (QListWidgetItem* item = m_list->currentItem()) {
    m_list->setFocus();
    m_list->editItem(item);
  }
}

void TCategoryEditor::DeleteFocused() {
  const int row = m_list->currentRow();
  if (row < 0) {
    return;
  }
  m_edits.Delete(row);
  // The same row number now points at the entry that moved up. After deleting row 2 of three rows,
  // the clamp selects row 1.
  Refill(row);
}

// The refill waits for the event loop because it clears the list, which would destroy the item
// while its own change signal is still being delivered. Only a Taken result brings a message, but
// the list is refilled after every result.
void TCategoryEditor::OnItemChanged(QListWidgetItem* item) {
  if (m_filling) {
    return;
  }
  const int row = m_list->row(item);
  const std::string text = item->text().toStdString();
  if (m_edits.Rename(row, text) == TCategoryEditList::TRename::Taken) {
    QString message = UiDialog(2345);
    message.replace(QStringLiteral("%s"), item->text());
    Prompter().ShowMessage(MessageText(13), message.toStdString(), TPromptIcon::Error);
  }
  // The list shows what the edit list holds (the old name after a refusal).
  QTimer::singleShot(0, this, [this, row] { Refill(row); });
}

bool TCategoryEditor::eventFilter(QObject* watched, QEvent* event) {
  // While a row is edited the keys go to its editor, not to the list.
  if (watched == m_list && event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Combinations such as Shift+Delete are not taken here and go on to the list.
    if (k->modifiers() == Qt::NoModifier) {
      switch (k->key()) {
        case Qt::Key_Insert:
          AddCategory();
          return true;
        case Qt::Key_Delete:
          DeleteFocused();
          return true;
        // Returning true keeps the key from travelling on to the dialog, where it would press the
        // default button.
        case Qt::Key_Return:
        case Qt::Key_Enter:
          EditFocused();
          return true;
        default:
          break;
      }
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TCategoryEditor::accept() {
  m_edits.ApplyTo(m_catalog);
  QDialog::accept();
}

// Changed() is read while the editor still exists, after exec() has returned. Edits followed by
// Cancel give false, as they never reached the catalog.
bool EditCategories(TCatalog& catalog, uint32_t focusId, QWidget* parent) {
  TCategoryEditor editor(catalog, focusId, parent);
  return editor.exec() == QDialog::Accepted && editor.Edits().Changed();
}

}  // namespace tb

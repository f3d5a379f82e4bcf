/*
 * Translates between a header's columns and a plain list of choices, and offers two ways to change
 * them. The context menu shows or hides a column as soon as its item is toggled, while the dialog
 * gathers order and visibility in its own list and applies both on OK. Columns are identified by
 * logical index throughout, since that stays the same when sections are moved.
 */
#include "app/ui/columnsdialog.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "browse/viewtexts.h"
#include "platform/texts.h"

namespace tb {

namespace {}  // namespace

// Walks the display positions and looks up the column at each, so columns shown in the order 2, 0,
// 1 come back in that order. Hidden columns are included, and a column beyond the end of `titles`
// gets an empty title.
std::vector<TColumnChoice> ColumnChoices(const QHeaderView* header, const QStringList& titles) {
  std::vector<TColumnChoice> out;
  for (int v = 0; v < header->count(); ++v) {
    const int c = header->logicalIndex(v);
    out.push_back({c, titles.value(c), !header->isSectionHidden(c)});
  }
  return out;
}

// Places columns from left to right, each move shifting the ones in between. From 0, 1, 2 to 2, 0,
// 1: the first row moves column 2 from position 2 to 0, after which the other two already stand
// right and are not moved.
void ApplyColumnChoices(QHeaderView* header, const std::vector<TColumnChoice>& rows) {
  for (int i = 0; i < static_cast<int>(rows.size()); ++i) {
    const TColumnChoice& r = rows[static_cast<size_t>(i)];
    if (r.Column < 0 || r.Column >= header->count()) {
      continue;
    }
    const int from = header->visualIndex(r.Column);
    if (from != i) {
      header->moveSection(from, i);
    }
    header->setSectionHidden(r.Column, !r.Shown);
    // The size is read after the section is shown, because a hidden section reports 0. One that
    // comes back narrower than the minimum would be hard to see or grab, so it gets the default
    // width.
    if (r.Shown && header->sectionSize(r.Column) < header->minimumSectionSize()) {
      header->resizeSection(r.Column, header->defaultSectionSize());
    }
  }
}

void FillHeaderMenu(QMenu* menu, QHeaderView* header, const QStringList& titles) {
  for (const TColumnChoice& c : ColumnChoices(header, titles)) {
    // The "#" gives an untitled column something to click on.
    QAction* a = menu->addAction(c.Title.isEmpty() ? QStringLiteral("#") : c.Title);
    a->setCheckable(true);
    a->setChecked(c.Shown);
    // The name column is always there: a list without it cannot be read.
    a->setEnabled(c.Column != 0);
    const int column = c.Column;
    // Connected after setChecked(), so setting the initial state does not touch the header. With
    // the header as context object, the connection ends when the header is destroyed.
    QObject::connect(a, &QAction::toggled, header, [header, column](bool on) {
      header->setSectionHidden(column, !on);
      if (on && header->sectionSize(column) < header->minimumSectionSize()) {
        header->resizeSection(column, header->defaultSectionSize());
      }
    });
  }
}

TShowColumnsDialog::TShowColumnsDialog(QHeaderView* header, const QStringList& titles,
                                       QWidget* parent)
    : QDialog(parent), m_header(header) {
  setObjectName(QStringLiteral("ShowColumnsDialog"));
  setWindowTitle(UiDialog(680));
  auto* layout = new QVBoxLayout(this);
  auto* label = new QLabel(UiDialog(681), this);
  layout->addWidget(label);
  auto* row = new QHBoxLayout;
  m_list = new QListWidget(this);
  m_list->setObjectName(QStringLiteral("LbColumns"));
  label->setBuddy(m_list);
  for (const TColumnChoice& c : ColumnChoices(header, titles)) {
    auto* item = new QListWidgetItem(c.Title.isEmpty() ? QStringLiteral("#") : c.Title, m_list);
    // The logical index travels with the item, so moving rows does not lose track of which column
    // each one means.
    item->setData(Qt::UserRole, c.Column);
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(c.Shown ? Qt::Checked : Qt::Unchecked);
  }
  m_list->setCurrentRow(0);
  row->addWidget(m_list, 1);
  auto* arrows = new QVBoxLayout;
  auto* up = new QPushButton(style()->standardIcon(QStyle::SP_ArrowUp), QString(), this);
  up->setObjectName(QStringLiteral("BtnUp"));
  up->setToolTip(UiDialog(2330));
  up->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Up));
  auto* down = new QPushButton(style()->standardIcon(QStyle::SP_ArrowDown), QString(), this);
  down->setObjectName(QStringLiteral("BtnDown"));
  down->setToolTip(UiDialog(2331));
  down->setShortcut(QKeySequence(Qt::ALT | Qt::Key_Down));
  arrows->addWidget(up);
  arrows->addWidget(down);
  arrows->addStretch(1);
  row->addLayout(arrows);
  layout->addLayout(row);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(UiDialog(562));
  buttons->button(QDialogButtonBox::Cancel)->setText(UiDialog(563));
  layout->addWidget(buttons);
  connect(up, &QPushButton::clicked, this, [this] { MoveSelected(-1); });
  connect(down, &QPushButton::clicked, this, [this] { MoveSelected(1); });
  // accept() is virtual, so this connection still runs the override below, which applies the
  // choices.
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(320, 420);
}

// Without a current row `from` is -1, and a step of +1 would give a valid-looking target of 0;
// hence the separate test. At either end of the list the call does nothing.
void TShowColumnsDialog::MoveSelected(int step) {
  const int from = m_list->currentRow();
  const int to = from + step;
  if (from < 0 || to < 0 || to >= m_list->count()) {
    return;
  }
  // takeItem() hands the item over without deleting it, so it must be inserted again. `to` fits in
  // both directions: taking A from A, B, C leaves B, C, and inserting at 1 gives B, A, C.
  QListWidgetItem* item = m_list->takeItem(from);
  m_list->insertItem(to, item);
  // Keeps the moved row current, so pressing the arrow again carries it further.
  m_list->setCurrentRow(to);
}

// Row order is the wanted display order. An untitled column returns with "#" as its title, which
// is harmless because ApplyColumnChoices() does not read titles.
std::vector<TColumnChoice> TShowColumnsDialog::Rows() const {
  std::vector<TColumnChoice> out;
  for (int i = 0; i < m_list->count(); ++i) {
    const QListWidgetItem* item = m_list->item(i);
    out.push_back(
        {item->data(Qt::UserRole).toInt(), item->text(), item->checkState() == Qt::Checked});
  }
  return out;
}

void TShowColumnsDialog::accept() {
  ApplyColumnChoices(m_header, Rows());
  QDialog::accept();
}

}  // namespace tb

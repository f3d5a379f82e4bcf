/*
 * Builds the modal dialogs that collect the parameters of tag editing over many rows. The caller
 * constructs a dialog, runs it and reads the answer through its const getters; no catalog data or
 * setting is changed here. The Replace and Swap lists are filled from two column arrays in array
 * order, so a list position is an index into its array and leads back to a column number. Where an
 * input can be unusable, as with no field ticked, an empty search text or two equal fields, the
 * dialog keeps OK disabled instead of reporting an error afterwards.
 */
#include "tags/ui/batchdialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include "browse/viewtexts.h"
#include "platform/texts.h"

namespace tb {
namespace {

// Callers that switch OK on and off fetch it as buttons().first(), so the accept button has to
// stay first in the box. The box has no parent until the caller adds it to the dialog's layout.
QDialogButtonBox* OkCancel(QDialog* d, int okText = 1442) {
  auto* b = new QDialogButtonBox;
  b->addButton(UiDialog(okText), QDialogButtonBox::AcceptRole)->setObjectName("BtnOK");
  b->addButton(UiDialog(1443), QDialogButtonBox::RejectRole)->setObjectName("BtnCancel");
  QObject::connect(b, &QDialogButtonBox::accepted, d, &QDialog::accept);
  QObject::connect(b, &QDialogButtonBox::rejected, d, &QDialog::reject);
  return b;
}

// Titles of the field lists: Name, Title ... "#" (Dialogs 1451-1458).
QString FieldTitle(int field) {
  // Takes a batch field number, not a column number; callers that hold a column convert it with
  // tags::FieldOfColumn first.
  return UiDialog(1451 + field);
}

// The columns of the Replace list (Name ... Comment) and the Swap lists (Title ... "#").
constexpr int kReplaceColumns[] = {tags::kColumnName,   tags::kColumnTitle, tags::kColumnArtist,
                                   tags::kColumnAlbum,  tags::kColumnYear,  tags::kColumnGenre,
                                   tags::kColumnComment};
// The order matters beyond the screen: the settings SwapFrom and SwapTo store positions in this
// array, so reordering it changes what stored values mean.
constexpr int kSwapColumns[] = {tags::kColumnTitle, tags::kColumnArtist, tags::kColumnAlbum,
                                tags::kColumnYear,  tags::kColumnGenre,  tags::kColumnComment,
                                tags::kColumnTrack};

}  // namespace

// --- Editing value ---------------------------------------------------------------------

TEditValueDialog::TEditValueDialog(const QString& columnTitle, const QString& value, bool multiLine,
                                   QWidget* parent)
    : QDialog(parent) {
  setObjectName("TEditValueForm");
  setWindowTitle(UiDialog(1440));
  auto* layout = new QVBoxLayout(this);
  QString prompt = UiDialog(1441);
  // The "&" of a column title marks a shortcut letter. The label has a buddy and would read it as
  // its own shortcut, so it is taken out of a copy of the title.
  prompt.replace(QStringLiteral("%s"), QString(columnTitle).remove(QLatin1Char('&')));
  auto* label = new QLabel(prompt);
  layout->addWidget(label);
  // Exactly one of the two editors is created; the other pointer stays null, and Value() tells the
  // cases apart by that.
  if (multiLine) {
    m_text = new QPlainTextEdit(value);
    m_text->setObjectName("MemValue");
    // Tab moves on to the buttons instead of putting a tab character into the value.
    m_text->setTabChangesFocus(true);
    label->setBuddy(m_text);
    layout->addWidget(m_text);
  } else {
    m_line = new QLineEdit(value);
    m_line->setObjectName("EdtValue");
    m_line->selectAll();
    label->setBuddy(m_line);
    layout->addWidget(m_line);
  }
  layout->addWidget(OkCancel(this));
  setMinimumWidth(380);
}

QString TEditValueDialog::Value() const {
  return m_line ? m_line->text() : m_text->toPlainText();
}

// --- Fields ----------------------------------------------------------------------------

TFieldsDialog::TFieldsDialog(const tags::TFieldSet& fields, bool hasSelection, QWidget* parent)
    : QDialog(parent) {
  setObjectName("TFieldsForm");
  setWindowTitle(UiDialog(1450));
  auto* layout = new QVBoxLayout(this);
  m_list = new QListWidget;
  m_list->setObjectName("LstFields");
  // Runs one step past the field count: the extra last row is "Index", which starts unticked and
  // is not read by Fields(). The range test comes before the array access, so the set is not read
  // past its end.
  for (int f = 0; f <= tags::kBatchFieldCount; ++f) {
    auto* item = new QListWidgetItem(f < tags::kBatchFieldCount ? FieldTitle(f) : UiDialog(1459));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    item->setCheckState(
        f < tags::kBatchFieldCount && fields[static_cast<size_t>(f)] ? Qt::Checked : Qt::Unchecked);
    m_list->addItem(item);
  }
  m_list->setCurrentRow(0);
  m_list->installEventFilter(this);
  // UpdateOk needs m_buttons, which is created further down, so no tick may change between this
  // connection and that point.
  connect(m_list, &QListWidget::itemChanged, this, [this] { UpdateOk(); });
  connect(m_list, &QListWidget::itemDoubleClicked, this, [](QListWidgetItem* item) {
    item->setCheckState(item->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
  });
  layout->addWidget(m_list);
  m_selectionOnly = new QCheckBox(UiDialog(1460));
  m_selectionOnly->setObjectName("ChbSelectionOnly");
  // Without a selection the box is both disabled and unticked, and the operation then covers the
  // whole list.
  m_selectionOnly->setEnabled(hasSelection);
  m_selectionOnly->setChecked(hasSelection);
  layout->addWidget(m_selectionOnly);
  m_buttons = OkCancel(this);
  layout->addWidget(m_buttons);
  // The height is measured from the first row, so the list must be filled before this.
  m_list->setMinimumHeight(m_list->sizeHintForRow(0) * 10);
  UpdateOk();
}

void TFieldsDialog::UpdateOk() {
  bool any = false;
  for (int f = 0; f < m_list->count(); ++f) {
    any = any || m_list->item(f)->checkState() == Qt::Checked;
  }
  m_buttons->buttons().first()->setEnabled(any);
}

bool TFieldsDialog::eventFilter(QObject* watched, QEvent* event) {
  // Ctrl+A ticks every row (the list would only select them).
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    // ShortcutOverride is accepted so that no shortcut elsewhere takes Ctrl+A and the key arrives
    // here as a KeyPress. Only the KeyPress ticks the rows, and returning true keeps the list from
    // selecting them.
    if (static_cast<QKeyEvent*>(event)->matches(QKeySequence::SelectAll)) {
      event->accept();
      if (event->type() == QEvent::KeyPress) {
        for (int f = 0; f < m_list->count(); ++f) {
          m_list->item(f)->setCheckState(Qt::Checked);
        }
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

tags::TFieldSet TFieldsDialog::Fields() const {
  tags::TFieldSet set{};
  for (int f = 0; f < tags::kBatchFieldCount; ++f) {
    set[static_cast<size_t>(f)] = m_list->item(f)->checkState() == Qt::Checked;
  }
  return set;
}

bool TFieldsDialog::SelectionOnly() const {
  return m_selectionOnly->isEnabled() && m_selectionOnly->isChecked();
}

// --- Add Numbers -----------------------------------------------------------------------

TAddNumbersDialog::TAddNumbersDialog(const tags::TNumberOptions& options, bool trackColumn,
                                     QWidget* parent)
    : QDialog(parent), m_track(trackColumn) {
  setObjectName("TAddNumbersForm");
  setWindowTitle(UiDialog(1461));
  auto* form = new QFormLayout;
  m_start = new QSpinBox;
  m_start->setObjectName("EdtStart");
  // The range is set before the value because a spin box starts with 0 to 99 and would cut a start
  // of 150 to 99.
  m_start->setRange(0, 9999);
  m_start->setValue(static_cast<int>(options.Start));
  form->addRow(UiDialog(1462), m_start);
  // These widgets get the dialog as parent at once, since on the "#" column no layout takes them
  // over.
  m_length = new QSpinBox(this);
  m_length->setObjectName("EdtLength");
  m_length->setRange(1, 10);
  // Clamped while still unsigned, so a huge value cannot turn negative in the cast: 0 becomes 1
  // and 25 becomes 10.
  m_length->setValue(static_cast<int>(std::clamp<uint32_t>(options.Length, 1, 10)));
  m_separator = new QLineEdit(QString::fromStdString(options.Separator), this);
  m_separator->setObjectName("EdtSeparator");
  m_preview = new QLabel(this);
  m_preview->setObjectName("LblPreview");
  if (!trackColumn) {
    form->addRow(UiDialog(1463), m_length);
    form->addRow(UiDialog(1464), m_separator);
    form->addRow(UiDialog(1465), m_preview);
  } else {
    m_length->hide();
    m_separator->hide();
    m_preview->hide();
  }
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(OkCancel(this));
  connect(m_start, &QSpinBox::valueChanged, this, [this] { UpdatePreview(); });
  connect(m_length, &QSpinBox::valueChanged, this, [this] { UpdatePreview(); });
  connect(m_separator, &QLineEdit::textChanged, this, [this] { UpdatePreview(); });
  // The values were set before the signals were connected, so the first preview needs its own
  // call.
  UpdatePreview();
  m_start->setFocus();
  m_start->selectAll();
}

tags::TNumberOptions TAddNumbersDialog::Options() const {
  tags::TNumberOptions o;
  o.Start = static_cast<uint32_t>(m_start->value());
  o.Length = static_cast<uint32_t>(m_length->value());
  // On the "#" column the hidden separator is reported as empty whatever it holds; the length
  // still comes from its hidden box.
  o.Separator = m_track ? std::string() : m_separator->text().toStdString();
  return o;
}

QString TAddNumbersDialog::Preview() const {
  return m_preview->text();
}

void TAddNumbersDialog::UpdatePreview() {
  const tags::TNumberOptions o = Options();
  m_preview->setText(
      QString::fromStdString(tags::NumberedText("text", o.Start, 0, o.Length, o.Separator)));
}

// --- Replace Text ----------------------------------------------------------------------

TReplaceDialog::TReplaceDialog(int presetColumn, QWidget* parent) : QDialog(parent) {
  setObjectName("TReplaceForm");
  setWindowTitle(UiDialog(1466));
  m_field = new QComboBox;
  m_field->setObjectName("CbField");
  // A preset column that is not in the list, such as the track, leaves the first entry, Name,
  // chosen.
  int preset = 0;
  for (size_t i = 0; i < std::size(kReplaceColumns); ++i) {
    m_field->addItem(FieldTitle(tags::FieldOfColumn(kReplaceColumns[i])));
    if (kReplaceColumns[i] == presetColumn) {
      preset = static_cast<int>(i);
    }
  }
  m_field->setCurrentIndex(preset);
  m_find = new QLineEdit;
  m_find->setObjectName("EdtFind");
  m_replace = new QLineEdit;
  m_replace->setObjectName("EdtReplace");
  m_case = new QCheckBox(UiDialog(1470));
  m_case->setObjectName("ChbCaseSensitive");
  m_whole = new QCheckBox(UiDialog(1471));
  m_whole->setObjectName("ChbWholeWords");
  auto* form = new QFormLayout;
  form->addRow(UiDialog(1467), m_field);
  form->addRow(UiDialog(1468), m_find);
  form->addRow(UiDialog(1469), m_replace);
  form->addRow(QString(), m_case);
  form->addRow(QString(), m_whole);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  QDialogButtonBox* buttons = OkCancel(this, 1469);
  layout->addWidget(buttons);
  QAbstractButton* ok = buttons->buttons().first();
  // Find starts empty, so OK starts disabled. Only Find is checked; an empty replacement is
  // accepted.
  ok->setEnabled(false);
  connect(m_find, &QLineEdit::textChanged, this,
          [ok](const QString& t) { ok->setEnabled(!t.isEmpty()); });
  m_find->setFocus();
  setMinimumWidth(360);
}

int TReplaceDialog::Column() const {
  // The upper bound 6 is the last index of the seven entries in kReplaceColumns and has to follow
  // that array.
  return kReplaceColumns[std::clamp(m_field->currentIndex(), 0, 6)];
}

tags::TReplaceOptions TReplaceDialog::Options() const {
  // Positional initialisation: the order must match the members of tags::TReplaceOptions, above
  // all for the two neighbouring flags.
  return {m_find->text().toStdString(), m_replace->text().toStdString(), m_case->isChecked(),
          m_whole->isChecked()};
}

// --- Swap fields -----------------------------------------------------------------------

TSwapDialog::TSwapDialog(int focusedColumn, int from, int to, QWidget* parent) : QDialog(parent) {
  setObjectName("TSwapForm");
  setWindowTitle(UiDialog(1472));
  m_from = new QComboBox;
  m_from->setObjectName("CbFrom");
  m_to = new QComboBox;
  m_to->setObjectName("CbTo");
  const int n = static_cast<int>(std::size(kSwapColumns));
  for (int i = 0; i < n; ++i) {
    const QString t = FieldTitle(tags::FieldOfColumn(kSwapColumns[i]));
    m_from->addItem(t);
    m_to->addItem(t);
  }
  int first = 0;
  for (int i = 0; i < n; ++i) {
    if (kSwapColumns[i] == focusedColumn) {
      first = i;
    }
  }
  // Wraps at the end: with the comment focused (position 5) the partner is 6, the track; with the
  // track focused (6) it is 7 % 7 = 0, the title.
  int second = (first + 1) % n;
  // The stored pair wins over the focused column, but only as a whole: one position out of range
  // discards both.
  if (from >= 0 && from < n && to >= 0 && to < n) {
    first = from;
    second = to;
  }
  m_from->setCurrentIndex(first);
  m_to->setCurrentIndex(second);
  auto* row = new QHBoxLayout;
  row->addWidget(m_from, 1);
  row->addWidget(new QLabel(UiDialog(1473)));
  row->addWidget(m_to, 1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(row);
  QDialogButtonBox* buttons = OkCancel(this);
  layout->addWidget(buttons);
  QAbstractButton* ok = buttons->buttons().first();
  const auto check = [this, ok] { ok->setEnabled(m_from->currentIndex() != m_to->currentIndex()); };
  connect(m_from, &QComboBox::currentIndexChanged, this, check);
  connect(m_to, &QComboBox::currentIndexChanged, this, check);
  // Needed once by hand, as the indexes were set before the connections and a stored pair may name
  // the same field twice.
  check();
  setMinimumWidth(360);
}

int TSwapDialog::From() const {
  return m_from->currentIndex();
}
int TSwapDialog::To() const {
  return m_to->currentIndex();
}
int TSwapDialog::ColumnOfPosition(int position) {
  // Gives -1 for a position outside the list, which includes the -1 of a combo box with no choice.
  return position >= 0 && position < static_cast<int>(std::size(kSwapColumns))
             ? kSwapColumns[position]
             : -1;
}

}  // namespace tb

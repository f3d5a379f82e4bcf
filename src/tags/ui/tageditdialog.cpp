/*
 * Builds the tag editing window and keeps its widgets in step with a TTagEditorState, which holds
 * the texts, the position and the mode. A user edit goes through FieldEdited into the state, and
 * ShowState carries the state back into the widgets after a move, a save, a tag removal or a mode
 * switch. UpdateFlags then derives the buttons, the counter and the markers. Two flags guard this
 * loop: m_showing silences handlers while code fills widgets, and m_saving blocks a second save
 * and turns Esc into a stop request.
 */
#include "tags/ui/tageditdialog.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "browse/viewtexts.h"
#include "core/genres.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "settings/ttbnstorage.h"
#include "volumes/twaitclass.h"

namespace tb {
namespace {

using S = tags::TTagEditorState;

}  // namespace

TTagEditDialog::TTagEditDialog(std::vector<TcatItem*> files, TtbnStorage* settings,
                               std::function<bool(TSubCatalog*)> askDisc, QWidget* parent)
    : QDialog(parent),
      m_state(std::move(files)),
      m_settings(settings),
      m_askDisc(askDisc ? std::move(askDisc) : [](TSubCatalog* v) { return vol::InsertDisk(v); }) {
  setObjectName("TIDEditForm");
  setWindowTitle(UiDialog(1401));
  auto* grid = new QGridLayout;
  m_fileName = new QLineEdit;
  m_fileName->setObjectName("EdtFileName");
  m_fileName->setReadOnly(true);
  auto* fileLabel = new QLabel(UiDialog(1402));
  fileLabel->setBuddy(m_fileName);
  grid->addWidget(fileLabel, 0, 0);
  grid->addWidget(m_fileName, 0, 1, 1, 3);

  // Both arrays are indexed by the field numbers of S, as are m_edits and m_markers, so a
  // reordered field needs its entries moved here too.
  static constexpr int kLabels[S::kFieldCount] = {1403, 1404, 1405, 1406, 1407, 1408, 1409};
  static constexpr const char* kNames[S::kFieldCount] = {
      "EdtTitle", "EdtArtist", "EdtAlbum", "EdtYear", "CbGenre", "EdtTrack", "MemComment"};
  for (int f = 0; f < S::kFieldCount; ++f) {
    QWidget* edit = nullptr;
    if (f == S::kGenre) {
      m_genre = new QComboBox;
      m_genre->setEditable(true);
      m_genre->setInsertPolicy(QComboBox::NoInsert);
      QStringList names;
      for (std::string_view g : kGenreNames) {
        names << QString::fromUtf8(g.data(), static_cast<qsizetype>(g.size()));
      }
      names.sort(Qt::CaseInsensitive);
      // Added after the sort, so the blank entry stays on top and the user can pick no genre.
      m_genre->addItem(QString());
      m_genre->addItems(names);
      m_genre->lineEdit()->setMaxLength(255);
      // currentTextChanged also fires when ShowState sets the text, as does textChanged of the
      // comment box; m_showing keeps those from coming back as edits.
      connect(m_genre, &QComboBox::currentTextChanged, this, [this] { FieldEdited(S::kGenre); });
      edit = m_genre;
    } else if (f == S::kComment) {
      m_comment = new QPlainTextEdit;
      m_comment->setTabChangesFocus(true);
      m_comment->setFixedHeight(m_comment->fontMetrics().lineSpacing() * 5 +
                                2 * m_comment->frameWidth() + 8);
      connect(m_comment, &QPlainTextEdit::textChanged, this, [this] { FieldEdited(S::kComment); });
      edit = m_comment;
    } else {
      auto* line = new QLineEdit;
      if (f == S::kYear || f == S::kTrack) {
        line->setMaxLength(f == S::kYear ? 4 : 3);
        line->setFixedWidth(line->fontMetrics().horizontalAdvance(QStringLiteral("00000000")));
      }
      // textEdited fires for typing but not for setText, so filling the line from the state raises
      // no edit.
      connect(line, &QLineEdit::textEdited, this, [this, f] { FieldEdited(f); });
      edit = line;
    }
    edit->setObjectName(kNames[f]);
    m_edits[static_cast<size_t>(f)] = edit;
    auto* label = new QLabel(UiDialog(kLabels[f]));
    label->setBuddy(edit);
    auto* marker = new QLabel(QStringLiteral("*"));
    marker->setObjectName(QStringLiteral("Mark%1").arg(f));
    marker->setFixedWidth(marker->fontMetrics().horizontalAdvance(QLatin1Char('*')) + 4);
    QSizePolicy keep = marker->sizePolicy();
    keep.setRetainSizeWhenHidden(true);  // the fields keep their width in both modes
    marker->setSizePolicy(keep);
    m_markers[static_cast<size_t>(f)] = marker;
    grid->addWidget(label, f + 1, 0, f == S::kComment ? Qt::AlignTop : Qt::Alignment());
    if (f == S::kYear || f == S::kTrack) {
      grid->addWidget(edit, f + 1, 1, Qt::AlignLeft);
    } else {
      grid->addWidget(edit, f + 1, 1, 1, 3);
    }
    grid->addWidget(marker, f + 1, 4);
  }
  grid->setColumnStretch(1, 1);

  m_first = new QPushButton(UiDialog(1410));
  m_previous = new QPushButton(UiDialog(1411));
  m_next = new QPushButton(UiDialog(1412));
  m_last = new QPushButton(UiDialog(1413));
  m_first->setObjectName("BtnFirst");
  m_previous->setObjectName("BtnPrevious");
  m_next->setObjectName("BtnNext");
  m_last->setObjectName("BtnLast");
  m_counter = new QLabel;
  m_counter->setObjectName("LblCounter");
  m_counter->setAlignment(Qt::AlignCenter);
  m_counter->setMinimumWidth(
      m_counter->fontMetrics().horizontalAdvance(QStringLiteral("8888 / 8888")));
  auto* nav = new QHBoxLayout;
  nav->addWidget(m_first);
  nav->addWidget(m_previous);
  nav->addWidget(m_counter, 1);
  nav->addWidget(m_next);
  nav->addWidget(m_last);

  m_applyAll = new QCheckBox(UiDialog(1417));
  m_applyAll->setObjectName("ChbApplyAll");
  m_autosave = new QCheckBox(UiDialog(1418));
  m_autosave->setObjectName("ChbAutosave");
  m_saveToDisk = new QCheckBox(UiDialog(1419));
  m_saveToDisk->setObjectName("ChbSaveImmediately");

  m_removeTag = new QPushButton(UiDialog(1414));
  m_removeTag->setObjectName("BtnRemoveTag");
  m_save = new QPushButton(UiDialog(1415));
  m_save->setObjectName("BtnSave");
  m_close = new QPushButton(UiDialog(1416));
  m_close->setObjectName("BtnClose");
  m_save->setDefault(true);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(m_removeTag);
  buttons->addStretch(1);
  buttons->addWidget(m_save);
  buttons->addWidget(m_close);

  auto* main = new QVBoxLayout(this);
  main->addLayout(grid);
  main->addLayout(nav);
  main->addWidget(m_applyAll);
  main->addWidget(m_autosave);
  main->addWidget(m_saveToDisk);
  main->addLayout(buttons);

  connect(m_first, &QPushButton::clicked, this, [this] { Navigate(0); });
  // Navigate takes a size_t, so 0 - 1 would become a huge value. At the first file the target is
  // 0, the current position, and Navigate ignores it.
  connect(m_previous, &QPushButton::clicked, this,
          [this] { Navigate(m_state.Position() > 0 ? m_state.Position() - 1 : 0); });
  connect(m_next, &QPushButton::clicked, this, [this] { Navigate(m_state.Position() + 1); });
  // With no files Count() - 1 becomes a huge size_t, which Navigate turns down as out of range.
  connect(m_last, &QPushButton::clicked, this, [this] { Navigate(m_state.Count() - 1); });
  connect(m_removeTag, &QPushButton::clicked, this, [this] {
    m_state.RemoveTag();
    ShowState();
  });
  connect(m_save, &QPushButton::clicked, this, &TTagEditDialog::Save);
  connect(m_close, &QPushButton::clicked, this, &QDialog::accept);
  // toggled also fires when ShowState ticks the box to match the state; without the test that
  // would set the mode again and re-enter ShowState.
  connect(m_applyAll, &QCheckBox::toggled, this, [this](bool on) {
    if (!m_showing) {
      m_state.SetMultiMode(on);
      ShowState();
    }
  });
  connect(m_saveToDisk, &QCheckBox::toggled, this, &TTagEditDialog::SaveImmediatelyToggled);

  const bool many = m_state.Count() > 1;
  m_applyAll->setEnabled(many);
  m_autosave->setEnabled(many);
  // Restoring the ticks must not count as a click: with m_showing set, SaveImmediatelyToggled
  // returns before it can ask for a disc.
  m_showing = true;
  if (m_settings != nullptr) {
    m_autosave->setChecked(m_settings->IDFormAutosaveOnNavigate);
    bool toDisk = m_settings->ID3SaveImmToDisk;
    if (toDisk && m_state.Current() != nullptr) {
      TSubCatalog* v = m_state.Current()->Volume();
      toDisk = v != nullptr && v->IsAvailable();  // unticked without a message
    }
    m_saveToDisk->setChecked(toDisk);
  }
  m_showing = false;
  // The navigation keys work wherever the focus is (also inside the genre box).
  for (QWidget* w : findChildren<QWidget*>()) {
    w->installEventFilter(this);
  }
  ShowState();
  resize(std::max(sizeHint().width(), 520), sizeHint().height());
  if (auto* title = m_edits[S::kTitle]) {
    title->setFocus();
  }
}

TTagEditDialog::~TTagEditDialog() = default;

QString TTagEditDialog::FieldWidgetText(int field) const {
  if (field == S::kGenre) {
    return m_genre->currentText();
  }
  if (field == S::kComment) {
    return m_comment->toPlainText();
  }
  return static_cast<QLineEdit*>(m_edits[static_cast<size_t>(field)])->text();
}

// Overwrites each field with the state's text, so call it only once pending edits are in the
// state. FieldEdited sees to that on each change.
void TTagEditDialog::ShowState() {
  m_showing = true;
  for (int f = 0; f < S::kFieldCount; ++f) {
    const QString t = QString::fromStdString(m_state.Text(f));
    if (f == S::kGenre) {
      m_genre->setCurrentText(t);
    } else if (f == S::kComment) {
      m_comment->setPlainText(t);
    } else {
      static_cast<QLineEdit*>(m_edits[static_cast<size_t>(f)])->setText(t);
    }
  }
  m_fileName->setText(QString::fromStdString(m_state.FileNameText()));
  // Shows the start of a long name instead of its end.
  m_fileName->setCursorPosition(0);
  m_applyAll->setChecked(m_state.MultiMode());
  m_showing = false;
  UpdateFlags();
}

// Safe to call after each keystroke, because it leaves the field texts alone. While m_saving is
// set, the navigation, save and remove buttons stay disabled; the change markers appear in multi
// mode only.
void TTagEditDialog::UpdateFlags() {
  const bool nav = m_state.CanNavigate() && !m_saving;
  m_first->setEnabled(nav);
  m_last->setEnabled(nav);
  m_previous->setEnabled(nav && m_state.CanPrevious());
  m_next->setEnabled(nav && m_state.CanNext());
  m_counter->setText(QString::fromStdString(m_state.CounterText()));
  m_save->setEnabled(m_state.AnyChanged() && !m_saving);
  m_removeTag->setEnabled(m_state.TagPresent() && !m_saving);
  for (int f = 0; f < S::kFieldCount; ++f) {
    m_markers[static_cast<size_t>(f)]->setVisible(m_state.MultiMode() && m_state.Changed(f));
  }
}

void TTagEditDialog::FieldEdited(int field) {
  if (m_showing) {
    return;
  }
  m_state.SetText(field, FieldWidgetText(field).toStdString());
  UpdateFlags();
}

// Ticking the box in single mode asks for the current file's disc at once, and a refusal takes the
// tick back. In multi mode there is no such early question; Save hands the same prompt to the
// state.
void TTagEditDialog::SaveImmediatelyToggled(bool on) {
  if (m_showing || !on || m_state.MultiMode() || m_state.Current() == nullptr) {
    return;
  }
  if (!m_askDisc(m_state.Current()->Volume())) {
    m_showing = true;
    m_saveToDisk->setChecked(false);
    m_showing = false;
  }
}

// Position counts from 0. Bad targets and the current position are ignored, which lets the buttons
// pass their targets unchecked.
void TTagEditDialog::Navigate(size_t position) {
  if (!m_state.CanNavigate() || position >= m_state.Count() || position == m_state.Position()) {
    return;
  }
  // The enabled Save button stands for "something changed and no save is running", as UpdateFlags
  // last set it. Saving must come before MoveTo, while the edits still belong to the file on
  // display.
  if (m_save->isEnabled() && m_autosave->isChecked()) {
    Save();
  }
  m_state.MoveTo(position);
  ShowState();
}

// Runs on the calling thread. In multi mode the progress callback pumps events, so input arrives
// in the middle of a save; m_saving makes a nested call return at once.
void TTagEditDialog::Save() {
  if (!m_state.AnyChanged() || m_saving) {
    return;
  }
  m_saving = true;
  // Cleared for each run, or an Esc from an earlier save would cancel this one before it starts.
  m_stop = false;
  UpdateFlags();
  tags::TTagEditorState::TSaveOptions o;
  o.ToDisk = m_saveToDisk->isChecked();
  o.AskDisc = m_askDisc;
  // The state gets a pointer to m_stop, so a stop request set by an event handler is visible to
  // the running save.
  o.Progress.Cancel = &m_stop;
  const bool multi = m_state.MultiMode();
  o.Progress.Report = [this, multi](int done, int total) {
    if (multi) {
      m_counter->setText(QStringLiteral("%1 / %2").arg(done).arg(total));
      QApplication::processEvents();  // Esc stops between files
    }
  };
  const auto r = m_state.Save(std::move(o));
  // Cleared before ShowState, whose UpdateFlags would otherwise leave the buttons disabled.
  m_saving = false;
  if (r.WriteFailed) {
    // After a failed write the tick is removed, so the next Save does not go to the disc unless
    // the user ticks the box again. Unticking needs no guard for the prompt, but m_showing marks
    // it as a change made by code.
    m_showing = true;
    m_saveToDisk->setChecked(false);
    m_showing = false;
    Prompter().ShowMessage(MessageText(10), MessageText(1410), TPromptIcon::Information);
  }
  ShowState();
  // Called after a failed or stopped save as well, since some files may have changed by then.
  if (OnSaved) {
    OnSaved();
  }
}

// Ctrl+Left and Ctrl+Right step by one file, and with Shift they go to the first or last. With 5
// files and position 2, Ctrl+Right leads to 3 and Ctrl+Shift+Right to 4.
bool TTagEditDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(event);
    // Arrow keys can carry the keypad modifier, so other modifiers are masked out before the exact
    // comparison.
    const Qt::KeyboardModifiers mods = k->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier |
                                                         Qt::AltModifier | Qt::MetaModifier);
    const bool left = k->key() == Qt::Key_Left;
    const bool right = k->key() == Qt::Key_Right;
    if ((left || right) &&
        (mods == Qt::ControlModifier || mods == (Qt::ControlModifier | Qt::ShiftModifier))) {
      // Accepting ShortcutOverride makes Qt deliver the key as a normal KeyPress instead of a
      // shortcut. The move happens on that KeyPress, so one press navigates once. Both events are
      // swallowed, which keeps the text fields from moving the cursor by a word.
      event->accept();
      if (event->type() == QEvent::KeyPress && m_state.CanNavigate()) {
        const bool ends = mods & Qt::ShiftModifier;
        const size_t pos = m_state.Position();
        if (ends) {
          Navigate(left ? 0 : m_state.Count() - 1);
        } else if (left && m_state.CanPrevious()) {
          Navigate(pos - 1);
        } else if (right && m_state.CanNext()) {
          Navigate(pos + 1);
        }
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// During a save Esc asks for a stop and the dialog stays open; Save itself finishes and refreshes
// the window.
void TTagEditDialog::keyPressEvent(QKeyEvent* event) {
  if (m_saving && event->key() == Qt::Key_Escape) {
    m_stop = true;
    return;
  }
  QDialog::keyPressEvent(event);
}

// Closing the window by its frame also ends up here, so it too becomes a stop request while a save
// runs.
void TTagEditDialog::reject() {
  if (m_saving) {
    m_stop = true;
    return;
  }
  QDialog::reject();
}

// accept() and reject() both end here, so the two ticks are stored however the dialog is closed.
void TTagEditDialog::done(int result) {
  if (m_settings != nullptr) {
    m_settings->IDFormAutosaveOnNavigate = m_autosave->isChecked();
    m_settings->ID3SaveImmToDisk = m_saveToDisk->isChecked();
  }
  // Once something was saved the result is Accepted, even when the user leaves with Esc, so the
  // caller can tell that files changed.
  QDialog::done(m_state.SavedSomething() ? QDialog::Accepted : result);
}

}  // namespace tb

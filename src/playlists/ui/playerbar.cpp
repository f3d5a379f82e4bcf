/*
 * Keeps a toolbar in step with a player and writes the playing track into the main window's
 * caption. The control's Changed signal runs Refresh, which copies its state into the widgets and
 * passes the caption suffix on to ApplyCaption. User moves of the sliders go the other way,
 * straight to the control. An event filter on the main window notices captions set by others, so
 * the base title and the suffix are held apart. Detach has to run while the host window still
 * exists.
 */
#include "playlists/ui/playerbar.h"

#include <utility>

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QSlider>

#include "app/commands.h"
#include "app/mainhost.h"
#include "browse/viewtexts.h"
#include "playlists/tplayercontrol.h"

namespace tb {

TPlayerBar::TPlayerBar(IMainHost& host, TPlayerControl& control, QWidget* parent)
    : QToolBar(parent), m_host(host), m_control(control) {
  setObjectName(QString::fromLatin1(ToolbarObjectName(TMenuTable::PlayerToolbar)));

  m_seek = new QSlider(Qt::Horizontal, this);
  m_seek->setObjectName(QStringLiteral("PlayerSeekBar"));
  m_seek->setMinimumWidth(160);
  m_seek->setRange(0, 0);
  m_seek->setFocusPolicy(Qt::NoFocus);
  addWidget(m_seek);
  m_time = new QLabel(PlayerTimeText(0), this);
  m_time->setObjectName(QStringLiteral("PlayerTime"));
  // Reserves room for the widest expected time, so the label keeps its width and the toolbar does
  // not shift as digits change.
  m_time->setMinimumWidth(m_time->fontMetrics().horizontalAdvance(QStringLiteral("888:88")));
  m_time->setAlignment(Qt::AlignCenter);
  addWidget(m_time);
  for (const TMenuItem& item : MenuTable(TMenuTable::PlayerToolbar)) {
    if (item.Kind == TMenuItemKind::Command) {
      if (QAction* a = host.Commands().Action(item.Name)) {
        addAction(a);
      }
    } else if (item.Kind == TMenuItemKind::Separator) {
      addSeparator();
    }
  }
  if (QAction* show = host.Commands().Action("aWAShow")) {
    addAction(show);
  }
  m_volume = new QSlider(Qt::Horizontal, this);
  m_volume->setObjectName(QStringLiteral("PlayerVolume"));
  m_volume->setRange(0, TPlayerControl::kVolumeSteps);
  // Set before valueChanged is connected below, so showing the current volume does not send it
  // back to the player.
  m_volume->setValue(control.VolumeStep());
  m_volume->setMaximumWidth(90);
  m_volume->setFocusPolicy(Qt::NoFocus);
  addWidget(m_volume);

  // Only the user's moves reach the player (programmatic updates block the signals).
  connect(m_seek, &QSlider::valueChanged, this, [this](int v) { m_control.SeekTo(v); });
  connect(m_volume, &QSlider::valueChanged, this, [this](int v) { m_control.SetVolumeStep(v); });
  connect(&control, &TPlayerControl::Changed, this, &TPlayerBar::Refresh);
  ApplyTexts();
  // The listener is held by the host and may run after the bar is gone; the QPointer is null then
  // and the call does nothing.
  host.AddLanguageChangedListener([bar = QPointer<TPlayerBar>(this)] {
    if (bar) {
      bar->ApplyTexts();
    }
  });
  if (QMainWindow* w = host.Window()) {
    // The plain title must be taken before the first Refresh, which may already append a suffix.
    m_base = w->windowTitle();
    w->installEventFilter(this);
  }
  Refresh();
}

void TPlayerBar::ApplyTexts() {
  setWindowTitle(UiDialog(ToolbarText(TMenuTable::PlayerToolbar)));
  const std::pair<QSlider*, int> sliders[] = {{m_seek, 1508}, {m_volume, 1509}};
  for (const auto& [slider, text] : sliders) {
    slider->setToolTip(UiDialog(text));
    slider->setAccessibleName(UiDialog(text));
  }
  m_seek->setWhatsThis(UiDialog(1512));
  m_volume->setWhatsThis(UiDialog(1513));
}

void TPlayerBar::Detach() {
  m_control.disconnect(this);
  if (QMainWindow* w = m_host.Window()) {
    w->removeEventFilter(this);
  }
}

void TPlayerBar::Refresh() {
  const bool found = m_control.Found();
  m_seek->setEnabled(found);
  m_volume->setEnabled(found);
  {
    const QSignalBlocker b1(m_seek);
    const QSignalBlocker b2(m_volume);
    // While the user holds the handle, neither range nor value is touched, or the handle would
    // jump away from the mouse.
    if (!m_seek->isSliderDown()) {
      if (m_seek->maximum() != m_control.SeekMaximum()) {
        // The range goes first because setValue clamps to it: with an old maximum of 100, a
        // position of 180 in a 240 track would end at 100.
        m_seek->setMaximum(m_control.SeekMaximum());
      }
      m_seek->setValue(m_control.SeekPosition());
    }
    if (!m_volume->isSliderDown()) {
      m_volume->setValue(m_control.VolumeStep());
    }
  }
  m_time->setText(m_control.TimeText());
  ApplyCaption(m_control.CaptionSuffix());
}

void TPlayerBar::ApplyCaption(const QString& suffix) {
  QMainWindow* w = m_host.Window();
  if (w == nullptr || (suffix == m_suffix && w->windowTitle() == m_base + m_suffix)) {
    return;
  }
  m_suffix = suffix;
  // setWindowTitle delivers WindowTitleChange at once, back into eventFilter; the flag stops our
  // own caption from being taken for a new one.
  m_settingTitle = true;
  w->setWindowTitle(m_base + m_suffix);
  m_settingTitle = false;
}

bool TPlayerBar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::WindowTitleChange && !m_settingTitle && watched == m_host.Window()) {
    // The window set its own caption: ours goes after it again.
    const QString title = m_host.Window()->windowTitle();
    if (title != m_base + m_suffix) {
      m_base = title;
      if (!m_suffix.isEmpty()) {
        // ApplyCaption takes a reference, so a copy is needed: passing m_suffix itself would hand
        // over the string just cleared.
        const QString suffix = m_suffix;
        m_suffix.clear();
        ApplyCaption(suffix);
      }
    }
  }
  return QToolBar::eventFilter(watched, event);
}

}  // namespace tb

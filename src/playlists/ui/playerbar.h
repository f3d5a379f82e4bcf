#pragma once
// The player toolbar: seek bar, time label, the transport commands and the volume slider,
// kept up to date from the player control. The main window's caption gets the playing
// track's "  [artist - title]".

#include <QPointer>
#include <QString>
#include <QToolBar>

class QLabel;
class QSlider;

namespace tb {

class IMainHost;
class TPlayerControl;

class TPlayerBar : public QToolBar {
  Q_OBJECT
 public:
  TPlayerBar(IMainHost& host, TPlayerControl& control, QWidget* parent = nullptr);

  QSlider* SeekBar() const { return m_seek; }
  QSlider* VolumeSlider() const { return m_volume; }
  QLabel* TimeLabel() const { return m_time; }
  // The caption part this bar added to the window title.
  const QString& CaptionSuffix() const { return m_suffix; }
  // The window is closing for good: no more updates of it.
  void Detach();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Refresh();
  // Window title, tips and What's this texts in the current language.
  void ApplyTexts();
  void ApplyCaption(const QString& suffix);

  IMainHost& m_host;
  TPlayerControl& m_control;
  QSlider* m_seek = nullptr;
  QSlider* m_volume = nullptr;
  QLabel* m_time = nullptr;
  QString m_base;    // the window title without our part
  QString m_suffix;  // our part
  bool m_settingTitle = false;
};

}  // namespace tb

#pragma once
// The playlist basket: a small frameless window on top of the others that shows the shown
// playlist's totals and takes rows and playlist files dropped on it. The left button drags
// it, the right button lists the playlists, a double-click switches to the Playlists tab
// and back.

#include <QWidget>

namespace tb {

class IMainHost;
class TPlaylistTab;

class TPlBasketForm : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 200;
  static constexpr int kHeight = 34;
  static constexpr int kOpacity = 171;  // of 255

  TPlBasketForm(IMainHost& host, TPlaylistTab& tab, QWidget* parent = nullptr);

  // The two lines shown now.
  QString Line1() const;
  QString Line2() const;
  // The double-click: to the Playlists tab, or back to the tab shown before.
  void SwitchTabs();
  // The right-button menu (built for the current playlists).
  void ShowPlaylistMenu(const QPoint& globalPos);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  IMainHost& m_host;
  TPlaylistTab& m_tab;
  int m_rememberedTab = 0;
  bool m_dragging = false;
  QPoint m_grab;
};

}  // namespace tb

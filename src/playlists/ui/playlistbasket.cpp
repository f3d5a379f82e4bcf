/*
 * Paints two lines about the shown playlist in a small floating window and turns mouse and drop
 * input into actions on the playlist tab and the main window. It keeps no playlist data: the lines
 * are built from the tab's book at each paint, and the tab's Changed signal asks for a repaint.
 * Drops are judged and carried out by the tab under its Basket target, and a menu choice goes
 * through the tab's tree. The state of its own is the mouse drag and the tab to return to.
 */
#include "playlists/ui/playlistbasket.h"

#include <QActionGroup>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QTreeView>
#include <QWindow>

#include "app/mainhost.h"
#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "playlists/ui/playlisttab.h"

namespace tb {

TPlBasketForm::TPlBasketForm(IMainHost& host, TPlaylistTab& tab, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_host(host),
      m_tab(tab) {
  setObjectName(QStringLiteral("PlBasketForm"));
  setFixedSize(kWidth, kHeight);
  // Qt takes opacity from 0 to 1, so 171 of 255 becomes about 0.67.
  setWindowOpacity(kOpacity / 255.0);
  setAcceptDrops(true);
  setFocusPolicy(Qt::NoFocus);
  // Showing the basket leaves the keyboard focus in the window where the user is working.
  setAttribute(Qt::WA_ShowWithoutActivating);
  setWindowTitle(UiDialog(1501));
  setWhatsThis(UiDialog(1514));
  host.AddLanguageChangedListener([basket = QPointer<TPlBasketForm>(this)] {
    if (basket) {
      basket->setWindowTitle(UiDialog(1501));
      basket->setWhatsThis(UiDialog(1514));
      basket->update();
    }
  });
  // Near the top left corner of the screen.
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().topLeft() + QPoint(40, 40));
  }
  connect(&tab, &TPlaylistTab::Changed, this, qOverload<>(&QWidget::update));
}

QString TPlBasketForm::Line1() const {
  const TPlaylist* shown = m_tab.Book().ShownList();
  if (shown == nullptr) {
    return UiDialog(1501);
  }
  return FillPattern(UiDialog(1503),
                     {Utf8(shown->Name), QString::number(m_tab.Book().Rows().size())});
}

QString TPlBasketForm::Line2() const {
  if (m_tab.Book().ShownList() == nullptr) {
    return UiDialog(1502);
  }
  const TPlaylistTotals t = m_tab.Book().Totals();
  return FillPattern(UiDialog(1504), {SizeText(t.Size), TotalsText(t.Duration)});
}

void TPlBasketForm::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  p.setPen(palette().color(QPalette::Dark));
  // A one pixel pen draws the right and bottom edges just outside the rectangle, so it is shrunk
  // by one to keep them in the window.
  p.drawRect(rect().adjusted(0, 0, -1, -1));
  p.setPen(palette().color(QPalette::WindowText));
  QFont f = font();
  f.setPixelSize(11);
  p.setFont(f);
  // With the fixed 200 by 34 size, the top line gets y 2 to 16 and the bottom line y 17 to 31,
  // both 192 wide. Longer text is cut with an ellipsis.
  const QRect top(4, 2, width() - 8, height() / 2 - 2);
  const QRect bottom(4, height() / 2, width() - 8, height() / 2 - 2);
  const QFontMetrics fm(f);
  p.drawText(top, Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(Line1(), Qt::ElideRight, top.width()));
  p.drawText(bottom, Qt::AlignLeft | Qt::AlignVCenter,
             fm.elidedText(Line2(), Qt::ElideRight, bottom.width()));
}

void TPlBasketForm::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    // The window manager moves it where it can; else it follows the mouse.
    if (windowHandle() != nullptr && windowHandle()->startSystemMove()) {
      return;
    }
    // Reached when the system move could not start. After a successful one the flag stays false,
    // so mouseMoveEvent does not move the window a second time.
    m_dragging = true;
    // The distance from the window's corner to the mouse; subtracting it on each move keeps the
    // grabbed point under the pointer.
    m_grab = event->globalPosition().toPoint() - frameGeometry().topLeft();
  } else if (event->button() == Qt::RightButton) {
    ShowPlaylistMenu(event->globalPosition().toPoint());
  }
}

void TPlBasketForm::mouseMoveEvent(QMouseEvent* event) {
  if (m_dragging && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - m_grab);
  }
}

void TPlBasketForm::mouseReleaseEvent(QMouseEvent*) {
  m_dragging = false;
}

void TPlBasketForm::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    SwitchTabs();
  }
}

// Going to the Playlists tab stores the tab being left: from tab 2, one call shows Playlists and
// the next returns to 2. If Playlists was reached by other means, the last stored tab is used, or
// 0 at the start.
void TPlBasketForm::SwitchTabs() {
  if (m_host.ActiveTab() == kTabPlaylists) {
    m_host.ShowTab(m_rememberedTab);
  } else {
    m_rememberedTab = m_host.ActiveTab();
    m_host.ShowTab(kTabPlaylists);
  }
  if (QMainWindow* w = m_host.Window()) {
    w->activateWindow();
    w->raise();
  }
}

void TPlBasketForm::ShowPlaylistMenu(const QPoint& globalPos) {
  QMenu menu;
  auto* group = new QActionGroup(&menu);
  TPlaylistBook& book = m_tab.Book();
  for (size_t i = 0; i < book.Count(); ++i) {
    QAction* a = menu.addAction(Utf8(book.At(static_cast<int>(i))->Name));
    a->setCheckable(true);
    a->setChecked(static_cast<int>(i) == book.Shown());
    a->setData(static_cast<int>(i));
    group->addAction(a);
  }
  QAction* chosen = menu.exec(globalPos);
  if (chosen != nullptr) {
    // Selecting the tree row shows it.
    QTreeView* tree = m_tab.Tree();
    // The tree's current-row change leads to TPlaylistTab::ShowPlaylist, so the tree, the list and
    // this window follow by the same path as a click in the tree.
    tree->setCurrentIndex(tree->model()->index(chosen->data().toInt(), 0));
  }
}

namespace {
TPlaylistTab::TDrop DropOf(const QDropEvent* e) {
  return {e->source(), e->mimeData(), e->position().toPoint(), e->modifiers(), e->buttons()};
}
}  // namespace

void TPlBasketForm::dragEnterEvent(QDragEnterEvent* event) {
  dragMoveEvent(event);
}

void TPlBasketForm::dragMoveEvent(QDragMoveEvent* event) {
  if (m_tab.AcceptsDrop(DropOf(event), TPlaylistTab::TDropTarget::Basket)) {
    // Reported as a copy whatever was proposed, so a source that deletes its data after a move
    // keeps it.
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

void TPlBasketForm::dropEvent(QDropEvent* event) {
  if (m_tab.Drop(DropOf(event), TPlaylistTab::TDropTarget::Basket)) {
    event->setDropAction(Qt::CopyAction);
    event->accept();
  } else {
    event->ignore();
  }
}

}  // namespace tb

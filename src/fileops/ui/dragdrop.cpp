/*
 * Turns mouse gestures on the list and tree viewports into drags of catalog rows, and drops of
 * such rows into file operations. One event filter serves the watched viewports: press and move
 * decide when a drag starts, and the folder under the pointer decides whether a drop is accepted.
 * The rows travel encoded in the MIME data, so a drop reads them from there and not from the
 * filter. Both ends finish in the runner callback, with a copy or move from a drop, or a reconcile
 * when another program took the files by moving them.
 */
#include "fileops/ui/dragdrop.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QTreeView>
#include <QUrl>

#include "app/mainhost.h"
#include "browse/ui/filelistmodel.h"
#include "browse/ui/filelistview.h"
#include "browse/ui/foldertreemodel.h"
#include "browse/viewtexts.h"
#include "core/tcatalog.h"

namespace tb::fileops {

// The caller owns the returned object until it passes it on; StartDrag gives it to QDrag, which
// takes it over.
QMimeData* MakeDragData(const std::vector<TDragRow>& rows, bool withFiles) {
  auto* data = new QMimeData;
  data->setData(QString::fromLatin1(kRowsMimeType), QByteArray::fromStdString(EncodeRows(rows)));
  if (withFiles) {
    QList<QUrl> urls;
    for (const std::string& p : DragPaths(rows)) {
      urls.push_back(QUrl::fromLocalFile(Utf8(p)));
    }
    data->setUrls(urls);
  }
  return data;
}

namespace {

// Watches the viewports of the lists and the folder tree: starts drags, takes drops.
class TDragDropFilter final : public QObject {
 public:
  TDragDropFilter(IMainHost& host, TDropRunner run, QObject* parent)
      : QObject(parent), m_host(host), m_run(std::move(run)) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* viewport = qobject_cast<QWidget*>(watched);
    auto* view = viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
    // Mouse and drop events arrive at the viewport, whose parent is the view; anything else passes
    // through untouched.
    if (view == nullptr) {
      return false;
    }
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // The filter sees the press before the view does, so the row must have been selected
        // already. Pressing an unselected row selects it and starts no drag.
        m_pressed = e->button() == Qt::LeftButton && view->indexAt(e->pos()).isValid() &&
                    view->selectionModel() &&
                    view->selectionModel()->isSelected(view->indexAt(e->pos()));
        m_pressPos = e->pos();
        return false;
      }
      case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Small movements still count as a click. With a start distance of 10, moving 4 across and
        // 5 down sums to 9 and is ignored, while 6 and 4 reach 10 and start the drag.
        if (!m_pressed || !(e->buttons() & Qt::LeftButton) ||
            (e->pos() - m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
          return false;
        }
        // Cleared first, because the drag runs its own event loop and the button release may not
        // come back here.
        m_pressed = false;
        StartDrag(view);
        return true;
      }
      case QEvent::MouseButtonRelease:
        m_pressed = false;
        return false;
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* e = static_cast<QDropEvent*>(event);
        // Checked again on each move, so the pointer shows acceptance only over a folder.
        if (e->mimeData()->hasFormat(QString::fromLatin1(kRowsMimeType)) &&
            TargetAt(view, e->position().toPoint()) != nullptr) {
          e->acceptProposedAction();
        } else {
          e->ignore();
        }
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        TcatNode* target = TargetAt(view, e->position().toPoint());
        const auto rows =
            DecodeRows(e->mimeData()->data(QString::fromLatin1(kRowsMimeType)).toStdString());
        if (target == nullptr || rows.empty()) {
          e->ignore();
          return true;
        }
        e->acceptProposedAction();
        // With Shift held no menu appears and the kind stays 1, a copy. Otherwise the menu
        // decides, and its third entry or closing it gives 0, which runs nothing.
        int kind = 1;
        if (!(e->modifiers() & Qt::ShiftModifier)) {
          QMenu menu(view);
          QAction* copy = menu.addAction(UiDialog(603));
          QAction* move = menu.addAction(UiDialog(604));
          menu.addAction(UiDialog(563));
          QAction* chosen = menu.exec(viewport->mapToGlobal(e->position().toPoint()));
          kind = chosen == copy ? 1 : chosen == move ? 2 : 0;
        }
        if (kind != 0) {
          // The path is taken now as text, so the queued call needs no folder pointer.
          const std::string dest = target->FullPath();
          // Run after the drop has returned to the drag source.
          QMetaObject::invokeMethod(
              this, [this, kind, rows, dest] { m_run(kind, rows, dest); }, Qt::QueuedConnection);
        }
        return true;
      }
      default:
        return false;
    }
  }

 private:
  // The folder under the point: a folder row of the folder tree or of the Catalog File List.
  TcatNode* TargetAt(QAbstractItemView* view, const QPoint& pos) const {
    const QModelIndex index = view->indexAt(pos);
    if (!index.isValid()) {
      return nullptr;
    }
    if (view == m_host.FolderTree()) {
      return TFolderTreeModel::NodeAt(index);
    }
    if (view == m_host.FileList(kTabCatalog)) {
      if (TFileListModel* m = m_host.ListModel(kTabCatalog)) {
        return m->RowAt(index.row()).Folder();
      }
    }
    // The other lists offer no target, so drags over them are refused.
    return nullptr;
  }

  void StartDrag(QAbstractItemView* view) {
    std::vector<TDragRow> rows;
    bool available = true;
    TSubCatalog* missing = nullptr;
    // The tree drags the open folder, whichever row the pointer is on.
    if (view == m_host.FolderTree()) {
      if (TcatNode* open = m_host.OpenFolder()) {
        rows.push_back({nullptr, open});
        available = open->Volume != nullptr && open->Volume->IsAvailable();
        missing = available ? nullptr : open->Volume;
      }
    } else if (auto* list = qobject_cast<TFileListView*>(view)) {
      for (const TRowRef& r : list->SelectedRows()) {
        rows.push_back({r.File(), r.Folder()});
      }
      available = m_host.IsAvailableForFileView(list, false, &missing);
    }
    if (rows.empty()) {
      return;
    }
    // A missing volume does not stop the drag. The rows still go out, only without file URLs, and
    // the status bar names the volume.
    if (!available && missing != nullptr) {
      m_host.SetStatusText(1, FillPattern(UiMessage(58), {Utf8(missing->Name)}));
    }
    auto* drag = new QDrag(view);
    drag->setMimeData(MakeDragData(rows, available));
    const Qt::DropAction result = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    // Another program moved the files: the catalog follows (a drop of our own was handled
    // by the drop itself).
    if (result == Qt::MoveAction && available && drag->target() == nullptr) {
      m_run(3, rows, {});
    }
  }

  IMainHost& m_host;
  TDropRunner m_run;
  // Set from a left press on a selected row until the drag starts or the button is released.
  bool m_pressed = false;
  QPoint m_pressPos;
};

}  // namespace

void InstallDragDrop(IMainHost& host, TDropRunner run) {
  // The folder tree owns the filter, so the filter lives as long as the tree does.
  auto* filter = new TDragDropFilter(host, std::move(run), host.FolderTree());
  auto watch = [filter](QAbstractItemView* view, bool drops) {
    if (view == nullptr) {
      return;
    }
    view->viewport()->installEventFilter(filter);
    // Every watched view can start a drag, but only the tree and the catalog list take drops.
    if (drops) {
      view->setAcceptDrops(true);
      view->viewport()->setAcceptDrops(true);
    }
  };
  watch(host.FolderTree(), true);
  for (int tab = 0; tab < kTabCount; ++tab) {
    watch(host.FileList(tab), tab == kTabCatalog);
  }
}

}  // namespace tb::fileops

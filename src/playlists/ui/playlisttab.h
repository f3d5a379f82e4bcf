#pragma once
// The Playlists tab: the playlist tree beside the Playlists File List, the catalog playlists
// behind them (TPlaylistBook), dropping rows and playlist files, and playing selections in
// the user's player. It answers the catalog's playlist calls, which the main window passes
// on to it.

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractListModel>
#include <QObject>
#include <QPoint>
#include <QPointer>

#include "app/mainhost.h"
#include "core/tcatalog.h"
#include "playlists/tplaylistbook.h"

class QDropEvent;
class QDragMoveEvent;
class QMimeData;
class QTreeView;
class QWidget;

namespace tb {

class TFileListView;

class TPlaylistTreeModel : public QAbstractListModel {
  Q_OBJECT
 public:
  explicit TPlaylistTreeModel(TPlaylistBook& book, QObject* parent = nullptr)
      : QAbstractListModel(parent), m_book(book) {}
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  bool setData(const QModelIndex& index, const QVariant& value, int role) override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
  void Reset();

 private:
  TPlaylistBook& m_book;
};

class TPlaylistTab : public QObject, public IPlaylistHooks {
  Q_OBJECT
 public:
  explicit TPlaylistTab(IMainHost& host, QObject* parent = nullptr);
  ~TPlaylistTab() override;

  TPlaylistBook& Book() { return m_book; }
  QTreeView* Tree() const { return m_tree; }
  TFileListView* List() const;
  // Whether the tree has a current playlist.
  bool PlaylistFocused() const;
  // The window is closing for good: lets go of it and of the catalog.
  void Detach();

  // ---- Commands ----
  void NewPlaylist();
  void RenameFocused();
  void DeleteFocused();
  void RemoveSelected();
  void SaveToFile();
  void LoadFromFile();
  // "Add To Playlist": the active File List's rows onto the shown playlist.
  void AddToPlaylist();
  // Play or Enqueue (aCmdOpenFile, aCmdEnqueueFile) of the active view's rows.
  void PlaySelection(bool enqueue);
  // One file (double-click, Enter): enqueued or played by OnDblClickFile.
  void PlayOne(TcatItem* file);
  // Files to the player through a temporary playlist; a playlist that cannot be written is
  // reported and nothing is started.
  void PlayFilesNow(const std::vector<TcatItem*>& files, bool enqueue);
  // The files of `list`: its selected visible rows, or all visible ones.
  std::vector<TcatItem*> FilesOf(TFileListView* list, bool selectedOnly) const;

  // ---- Dropping ----
  // What a drag brings: the widget it started in (nullptr: another program) and its data.
  struct TDrop {
    QObject* Source = nullptr;
    const QMimeData* Mime = nullptr;
    QPoint Pos;  // in the target's viewport
    Qt::KeyboardModifiers Modifiers;
    Qt::MouseButtons Buttons;
  };
  enum class TDropTarget { List, Tree, Basket };
  // Rows dragged from a view of the main window, or playlist files from other programs.
  bool AcceptsDrop(const TDrop& drop, TDropTarget target) const;
  // Carries out the drop; false when it was refused.
  bool Drop(const TDrop& drop, TDropTarget target);

  // File dialogs instead of the real ones (tests): the path chosen, or nullopt.
  std::function<std::optional<QString>(bool save, const QString& proposed)> ChooseFile;
  // The right-button drop menu's answer instead of the menu (tests): 0 copy, 1 move, -1.
  std::function<int()> ChooseCopyMove;

  // IPlaylistHooks
  void CatalogCleared() override;
  void RemoveRows(std::span<TcatNode* const> folders, std::span<TcatItem* const> files) override;
  void PlaylistsReset(int shown) override;
  TcatItem* const* ShownPlaylistRows(size_t* count) override;
  int ShownPlaylist() override;
  void ReplaceShownPlaylistRows(std::span<const std::pair<TcatItem*, TcatItem*>> changes) override;

 Q_SIGNALS:
  // The shown playlist, its rows or the set of playlists changed (the basket repaints).
  void Changed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SyncRows();
  void SelectShown();
  void OnTreeCurrentChanged();
  void ShowPlaylist(int index);
  std::vector<TcatItem*> DraggedFiles(const QObject* source) const;
  bool DropOnList(const TDrop& drop);
  bool DropOnTree(const TDrop& drop);
  void LoadDroppedPlaylists(const QMimeData* mime, int target, size_t at);
  QString NewName() const;

  IMainHost& m_host;
  TPlaylistBook m_book;
  TPlaylistTreeModel* m_model = nullptr;
  QPointer<QTreeView> m_tree;
  bool m_syncing = false;
  bool m_closing = false;
};

}  // namespace tb

#pragma once
// The folder tree of the Catalog tab: one top-level row per volume (its root folder), below
// it the subfolders. Volumes are ordered by drive type then name, folders by name. Each
// TcatNode's ViewLink points at its row.

#include <memory>
#include <span>
#include <vector>

#include <QAbstractItemModel>
#include <QIcon>

namespace tb {

class TCatalog;
class TcatNode;
class TSubCatalog;

class TFolderTreeModel : public QAbstractItemModel {
  Q_OBJECT
 public:
  explicit TFolderTreeModel(QObject* parent = nullptr);
  ~TFolderTreeModel() override;

  QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
  QModelIndex parent(const QModelIndex& child) const override;
  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  bool hasChildren(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

  // Rebuilds all rows from the catalog's volumes (nullptr: empty).
  void Reset(TCatalog* catalog);
  void Clear() { Reset(nullptr); }
  // Drops every row without touching the folders (they may be freed already).
  void Forget();
  void AddVolume(TSubCatalog* volume);
  // A folder linked below a parent that has a row.
  void AddFolder(TcatNode* folder);
  // Removes the rows of the folders (and their subfolders) before they are freed.
  void RemoveFolders(std::span<TcatNode* const> folders);
  // `replacement` takes old's place (old is about to be freed).
  void ReplaceFolder(TcatNode* old, TcatNode* replacement);
  // A name changed: the row moves to its sorted place.
  void FolderRenamed(TcatNode* folder);

  QModelIndex IndexOf(const TcatNode* folder) const;
  static TcatNode* NodeAt(const QModelIndex& index);

  static void SetIcons(const QIcon& folder, const QIcon& volume);

 private:
  struct TRow;
  TRow* RowOf(const QModelIndex& index) const;
  std::unique_ptr<TRow> BuildRow(TcatNode* node, TRow* parent);
  std::vector<std::unique_ptr<TRow>>& SiblingsOf(TRow* parent);
  void Renumber(std::vector<std::unique_ptr<TRow>>& list, size_t from);
  size_t SortedPos(const std::vector<std::unique_ptr<TRow>>& list, const TcatNode* node,
                   const TRow* skip) const;
  void Unlink(TRow* row);

  TCatalog* m_catalog = nullptr;
  std::vector<std::unique_ptr<TRow>> m_roots;
};

// Top-level order: drive type, then name; deeper levels by name.
int CompareFolderRows(const TcatNode* a, const TcatNode* b);

}  // namespace tb

#pragma once
// "Copy / Move Files": the source line, the destination box with its history, a folder tree
// of this computer (from the home folder, with the mount points of the drives) and a copy
// of the catalog's folder tree; "&Copy" or "&Move" close it on an existing folder.

#include <string>

#include <QDialog>
#include <QStringList>

class QComboBox;
class QFileSystemModel;
class QLineEdit;
class QTabWidget;
class QTreeView;
class QTreeWidget;

namespace tb {
class TCatalog;
class TcatNode;
}  // namespace tb

namespace tb::fileops {

class TCopyMoveForm : public QDialog {
  Q_OBJECT
 public:
  // source: the source line's text; history: CopyToHistory; start: CopyToDirectory;
  // open: the main window's open folder (focused on the "Volumes" page).
  TCopyMoveForm(const TCatalog& catalog, const QString& source, const QStringList& history,
                const QString& start, const TcatNode* open, QWidget* parent = nullptr);

  // 0 after Cancel, else 1 copy or 2 move.
  int Kind() const { return m_kind; }
  // The chosen folder, normalised, existing ("/.../").
  std::string Destination() const { return m_destination; }
  QStringList History() const { return m_history; }
  // The destination box's text, for tests.
  QComboBox* DestinationBox() const { return m_box; }
  // What "&Copy" or "&Move" does: checks, maybe creates, and closes on success.
  void Choose(int kind);

 private:
  void FillVolumes(const TCatalog& catalog, const TcatNode* open);
  void ShowInFolderTree(const QString& path);

  QComboBox* m_box;
  QTabWidget* m_pages;
  QTreeView* m_folders;
  QFileSystemModel* m_fsModel;
  QTreeWidget* m_volumes;
  QStringList m_history;
  int m_kind = 0;
  std::string m_destination;
};

}  // namespace tb::fileops

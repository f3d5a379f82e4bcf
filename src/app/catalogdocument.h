#pragma once
// The catalog's life across a run: New, Open, Save, Save As, the recent-catalogs list, the
// question that protects unsaved changes, the default file name, saving on exit and after
// scans, reopening the last catalog, and the marker of a load that never finished.
// Works without widgets: the window supplies file choosers and view hooks through
// ICatalogDocumentHost, questions go through the prompter.

#include <optional>

#include <QString>
#include <QStringList>

namespace tb {

class TCatalog;
class TcatNode;
class TtbnStorage;

class ICatalogDocumentHost {
 public:
  virtual ~ICatalogDocumentHost() = default;
  // Empty the five File Lists and forget the open folder (before the catalog is cleared).
  virtual void ClearViews() = 0;
  // After an open (ok or not): rebuild the trees, select the first volume when ok, show the
  // catalog page.
  virtual void CatalogReplaced(bool opened) = 0;
  virtual void SetWindowTitle(const QString& title) = 0;
  // The recent list or the category choices changed.
  virtual void RecentChanged() {}
  virtual void CategoriesChanged() {}
  // Select a folder in the folder tree and scroll it into view.
  virtual void SelectFolder(TcatNode* folder) = 0;
  // A search or duplicate search runs: commands that would replace the catalog do nothing.
  virtual bool Busy() const { return false; }
  // File choosers; nullopt on Cancel.
  virtual std::optional<QString> ChooseOpenFile(const QString& caption, const QString& folder,
                                                const QString& filter) = 0;
  virtual std::optional<QString> ChooseSaveFile(const QString& caption, const QString& folder,
                                                const QString& fileName, const QString& filter) = 0;
};

class TCatalogDocument {
 public:
  TCatalogDocument(TCatalog& catalog, TtbnStorage& storage, ICatalogDocumentHost& host);

  // Operations
  void NewCatalog();
  bool OpenCatalogFile(const QString& path);
  void OpenLastCatalog();
  bool SaveCatalogAs(const QString& path);
  bool SavePlaylistsIfNeeded();
  bool AskSaveChanges();
  void SetDefaultFileName();
  void UpdateTitle();
  QString WindowTitle() const;

  // Commands
  void CmdNew();
  void CmdOpen();
  void CmdOpenRecent(const QString& path);
  bool CmdSave();
  bool CmdSaveAs();
  void SetAutosave(bool on);
  bool Autosave() const;

  // Close request: true when the window may close.
  bool CanClose();
  // A close nobody can be asked about (the session ends, SIGTERM): saves the catalog when
  // Autosave is on, and the playlists.
  void CloseWithoutAsking();
  // After a scan added or updated a volume.
  void SaveAfterScan();
  // The first showing of the window: the unfinished-load check, the command-line catalog,
  // the last catalog.
  void StartUp(const QString& commandLineFile);

  QStringList RecentCatalogs() const;
  // Where untitled catalogs get their default name; empty: the user's documents folder.
  QString DocumentsFolder;
  // The catalog file filter for Qt's file dialogs ("MP3 Database (*.tbn)").
  static QString FileFilter();

 private:
  void AddRecent(const QString& path);
  // The save dialog loop with the replace question; nullopt when cancelled.
  std::optional<QString> AskSavePath(const QString& caption, const QString& folder,
                                     const QString& fileName);

  TCatalog& m_catalog;
  TtbnStorage& m_storage;
  ICatalogDocumentHost& m_host;
};

// "songshelf" in documents/Songshelf/, or songshelfN.tbn for the first free N.
QString DefaultCatalogFileName(const QString& documentsFolder);

}  // namespace tb

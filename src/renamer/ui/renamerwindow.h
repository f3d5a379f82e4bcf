#pragma once
// "File Renamer": file names from tags (page 0), tags from file names (page 1), album tags
// from freedb or MusicBrainz by the table of contents (page 2) and from the web service or
// MusicBrainz by artist and album (page 3).

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <QDialog>

#include "renamer/albumlookup.h"
#include "renamer/lookupsources.h"
#include "renamer/trenitem.h"
#include "renamer/trestrict.h"
#include "renamer/ttemplate.h"
#include "tags/batchops.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QMenu;
class QPushButton;
class QTabWidget;
class QThread;
class QTreeWidget;
class QTreeWidgetItem;
class QVBoxLayout;

namespace tb {

class IPrompter;
class TCatalog;
class TcatItem;
class TcatNode;
class TtbnStorage;

// What the renamer asks of the main window.
struct TRenamerHost {
  std::function<void(TcatItem*)> RefreshRow;        // a record changed in place
  std::function<void(TcatItem*)> RemoveFileRows;    // before a record is freed
  std::function<void(TcatNode*)> RemoveFolderRows;  // before a folder is freed
  std::function<void()> AfterRename;                // list the current folder again
  std::function<void()> OpenFreedbOptions;          // the options dialog's freedb page
  IPrompter* Prompter = nullptr;
};

class TRenamerWindow : public QDialog {
  Q_OBJECT
 public:
  enum TPage { kPageRename, kPageExtract, kPageFreedb, kPageWeb };

  TRenamerWindow(TCatalog& catalog, TtbnStorage& settings, const std::vector<TcatItem*>& files,
                 int firstPage, TRenamerHost host, QWidget* parent = nullptr);
  ~TRenamerWindow() override;

  // Fills the lists from the files and runs the opening preview; Esc while it fills stops
  // it. RunModal does it once the window is shown.
  void Populate();
  int RunModal();
  bool FillStopped() const { return m_fillStopped; }

  // The page actions, as their buttons run them.
  void RenameTest();
  void RenameApply();
  void ExtractTest();
  void ExtractApply();
  void FreedbTest(int mode);  // 0 internet freedb, 1 local freedb, 2 MusicBrainz
  void WebTest();
  void ChooseAlbum(int page, int row);
  // Page 3: a row dropped on another; from the file-name column the two rows exchange their
  // files, from another column their track data.
  void SwapWebRows(int from, int to, bool files);
  // Pages 1 to 3, on the selected rows: one value for the column, a case conversion, Add
  // numbers (on "#" the number start + index alone).
  void MassEdit(int page, int column, const QString& value);
  void ConvertCase(int page, int column, tags::TCaseOp op);
  void AddNumbers(int page, int column, const tags::TNumberOptions& options);
  // The "Editing value" dialog for the focused column of the selected rows.
  void OpenMassRename(int page);
  // The popup menu of a tag list for a column (the caller runs and deletes it).
  QMenu* TagPopup(int page, int column);
  bool LookupRunning() const { return m_thread != nullptr; }
  bool SomethingRenamed() const { return m_renamed; }

  // For tests and the host.
  QTabWidget* Pages() const { return m_tabs; }
  QComboBox* RenameTemplateBox() const { return m_renameBox; }
  QComboBox* ExtractTemplateBox() const { return m_extractBox; }
  QTreeWidget* List(int page) const { return m_lists[page]; }
  QListWidget* AlbumList(int page) const {
    return page == kPageFreedb ? m_albumList2 : m_albumList3;
  }
  QPushButton* TestButton(int page) const { return m_test[page]; }
  QPushButton* ApplyButton(int page) const { return m_apply[page]; }
  // Waits (processing events) until a running lookup ended; false after timeoutMs.
  bool WaitForLookup(int timeoutMs);

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QWidget* BuildRenamePage();
  QWidget* BuildExtractPage();
  QWidget* BuildFreedbPage();
  QWidget* BuildWebPage();
  void AddButtons(int page, QWidget* pageWidget, QVBoxLayout* layout);
  void Fill(const std::vector<TcatItem*>& files);
  void ShowRenameRow(QTreeWidgetItem* row);
  void ShowExtractRow(QTreeWidgetItem* row, int status);
  void ShowAlbumRows(int page);
  void SyncAlbumRowsFromList(int page);
  void EditNewName(QTreeWidgetItem* row, const QString& typed);
  void RenamePopup(const QPoint& at);
  void ShowAlbumRow(int page, QTreeWidgetItem* row);
  std::string* CellField(int page, QTreeWidgetItem* row, int column) const;
  void AfterCellEdit(int page, QTreeWidgetItem* row, int column);
  void ChangeSelected(int page, int column,
                      const std::function<std::string(const std::string&, uint32_t)>& change);
  void TagListPopup(int page, const QPoint& at);
  void RemoveSelected(int page);
  void ApplyAutoColumns();
  void AlbumApply(int page);
  void OpenTemplateEditor(bool rename);
  void PushHistory(QComboBox* box);
  void StartLookup(int page, std::function<renamer::TLookupOutcome(const std::atomic<bool>*,
                                                                   const renamer::TLookupLineSink&)>
                                 job);
  void LookupDone(int page, renamer::TLookupOutcome outcome);
  void ShowHints(int page);
  void FillArtistAlbumBoxes();
  bool AskCloseLookup();
  void Notify(const QString& text);
  void StoreSettings();
  std::string DisplayName(const renamer::TRenItem& item) const;
  renamer::TRenItem* ItemOf(QTreeWidgetItem* row) const;
  renamer::TAlbumRow* AlbumRowOf(QTreeWidgetItem* row) const;

  TCatalog& m_catalog;
  TtbnStorage& m_settings;
  TRenamerHost m_host;
  renamer::TRestrict m_restrict;
  renamer::TRenameTemplate m_renameTemplate;
  renamer::TExtractTemplate m_extractTemplate;
  renamer::TRenList m_list;
  std::vector<std::unique_ptr<renamer::TAlbumRow>> m_albumRows[4];  // pages 2 and 3
  std::vector<renamer::TFoundAlbum> m_albums[4];
  bool m_albumsFromSearch[4] = {};
  std::vector<renamer::TRenItem*> m_orderAtSearch;

  QTabWidget* m_tabs = nullptr;
  QTreeWidget* m_lists[4] = {};
  QPushButton* m_test[4] = {};
  QPushButton* m_apply[4] = {};
  QPushButton* m_close[4] = {};
  QComboBox* m_renameBox = nullptr;
  QComboBox* m_extractBox = nullptr;
  QComboBox* m_restrictBox = nullptr;
  QCheckBox* m_replaceSpaces = nullptr;
  QCheckBox* m_underscores = nullptr;
  QCheckBox* m_emptyOnly = nullptr;
  QCheckBox* m_autoColumns = nullptr;
  QListWidget* m_albumList2 = nullptr;
  QListWidget* m_albumList3 = nullptr;
  QComboBox* m_artistBox = nullptr;
  QComboBox* m_albumBox = nullptr;
  QComboBox* m_sourceBox = nullptr;

  QThread* m_thread = nullptr;
  int m_lookupPage = -1;
  std::atomic<bool> m_cancel{false};
  bool m_renamed = false;
  bool m_ignoreNextClose = false;
  std::vector<TcatItem*> m_files;  // until Populate
  int m_firstPage = 0;
  bool m_filling = false;
  bool m_fillStopped = false;
  bool m_closing = false;
  bool m_applying = false;
  bool m_showing = false;  // rows are being filled, not edited
  std::atomic<bool> m_stopApply{false};
};

// Opens the renamer on `files` at `firstPage` (0-3) modally; true when something was renamed.
bool OpenRenamer(TCatalog& catalog, TtbnStorage& settings, const std::vector<TcatItem*>& files,
                 int firstPage, TRenamerHost host, QWidget* parent);

}  // namespace tb

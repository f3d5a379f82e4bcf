#pragma once
// "Options": the user-changeable settings on their pages, taken back into the store on OK.
// Cancel changes nothing. "Allow multiple instances" is written to the settings file at once
// on OK, since it is read before the store exists.

#include <functional>

#include <QDialog>
#include <QString>
#include <QStringList>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;

namespace tb {

class IMainHost;
class TtbnStorage;

// The freedb servers offered, the first one the default.
QStringList FreedbServerList();
// The code pages ICU can convert, by their canonical names, sorted.
QStringList AvailableCodePages();

class TOptionsDialog : public QDialog {
  Q_OBJECT
 public:
  explicit TOptionsDialog(TtbnStorage& storage, QWidget* parent = nullptr);

  // Writes the controls' values into the store (what OK does before the dialog closes).
  void TakeValues();
  void accept() override;

  // Seams for tests and scripts: what the "..." buttons ask. Empty from a chooser means none
  // was chosen. IndexFolder builds the local freedb index (the indexing window by default).
  std::function<QString(const QString& start)> ChoosePlayer;
  std::function<QString(const QString& start)> ChooseFreedbFolder;
  std::function<bool(const QString& folder, QString* error)> IndexFolder;
  // Opens a page of the user guide (the help window by default); Help and F1 give it the
  // section of the page shown.
  std::function<void(const QString& page)> OpenHelp;

  QTabWidget* Pages() const { return m_pages; }
  void ChoosePlayerFile();
  void ChooseLocalFreedb();

 private:
  QWidget* GeneralPage();
  QWidget* ScanPage();
  QWidget* FilingPage();
  QWidget* TagPage();
  QWidget* FreedbPage();
  QWidget* ProxyPage();
  QWidget* PlatformPage();
  void Fill();
  void UpdateEnabling();
  void ShowHelp();
  void AddUncRow(const QString& share, const QString& folder);

  TtbnStorage& m_s;
  QTabWidget* m_pages = nullptr;
  // General
  QRadioButton* m_play = nullptr;
  QRadioButton* m_enqueue = nullptr;
  QCheckBox* m_gridlines = nullptr;
  QCheckBox* m_fullRow = nullptr;
  QCheckBox* m_tooltips = nullptr;
  QCheckBox* m_dblClickEdit = nullptr;
  QCheckBox* m_nonUniqueIndex = nullptr;
  QCheckBox* m_multiInstances = nullptr;
  QCheckBox* m_tray = nullptr;
  QCheckBox* m_backup = nullptr;
  // Scan
  QCheckBox* m_eject = nullptr;
  QCheckBox* m_noProps = nullptr;
  QCheckBox* m_changeSN = nullptr;
  QCheckBox* m_noShort = nullptr;
  QCheckBox* m_fastUpdate = nullptr;
  QCheckBox* m_autosave = nullptr;
  QSpinBox* m_threads = nullptr;
  // Filing
  QLineEdit* m_player = nullptr;
  QCheckBox* m_extM3u = nullptr;
  QComboBox* m_deleteMode = nullptr;
  QCheckBox* m_recycle = nullptr;
  QLineEdit* m_associates = nullptr;
  QCheckBox* m_folderContent = nullptr;
  // ID3 Tag
  QButtonGroup* m_idMode = nullptr;
  // Freedb
  QComboBox* m_server = nullptr;
  QLineEdit* m_email1 = nullptr;
  QLineEdit* m_email2 = nullptr;
  QRadioButton* m_internet = nullptr;
  QRadioButton* m_local = nullptr;
  QLineEdit* m_localPath = nullptr;
  // Proxy
  QCheckBox* m_useProxy = nullptr;
  QLineEdit* m_proxyAddress = nullptr;
  QLineEdit* m_proxyPort = nullptr;
  QLineEdit* m_proxyUser = nullptr;
  QLineEdit* m_proxyPassword = nullptr;
  QString m_passwordShown;
  // This platform
  QComboBox* m_codePage = nullptr;
  QLineEdit* m_enqueueArg = nullptr;
  QTableWidget* m_unc = nullptr;
};

// Binds aToolsSetup: the dialog, then the settings handed to the engines and the catalog.
void InstallOptionsCommands(IMainHost& host);

}  // namespace tb

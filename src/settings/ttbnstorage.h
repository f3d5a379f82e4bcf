#pragma once
// The user's settings for the whole run, named by their value names. Filled with defaults,
// then read from the settings file (QSettings, INI); written back by Save (and on
// destruction). Besides the settings it gives raw access to the values kept beside them:
// window placements, column layouts, the recent-catalogs list, toolbar positions.
//
// The main window owns the one instance and installs it with SetStorage; everyone else
// reads it through Storage(). Changed on the main thread only: workers get copies of the
// options they need (CatalogOptions and friends) before they start.

#include <array>
#include <functional>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include "core/tcatalog.h"

class QSettings;

namespace tb {

class ISecretStore;

// Where the settings live.
struct TStorageLocation {
  // Empty: the user's file (~/.config/Vantorel/TBN3.conf). Otherwise this INI file.
  QString SettingsFile;
  // INI of the previous program generation (group "Setting", value LastOpenedCatalog).
  // Empty: ~/.config/Vantorel/TBN.conf for the user's file, none with SettingsFile set.
  QString LegacyFile;
  // Defaults only: nothing is read or written (for tools and tests that need no file).
  bool InMemory = false;
  // Folders searched for language files, first match wins. Empty: LanguageFolders().
  QStringList LanguageFolders;
  // Whether the external player is installed now (WinampShowMenu default, WinampPrevInstalled).
  std::function<bool()> PlayerInstalled;
  // Keeps FreedbUsePwd (not owned). Null: the process-wide SecretStore().
  ISecretStore* Secrets = nullptr;
};

// "--settings FILE" or "--settings=FILE" in a program's arguments; empty when absent.
QString SettingsFileFromArguments(const QStringList& arguments);

inline constexpr char kDefaultLanguageFile[] = "english.ini";
inline constexpr char kDefaultFreedbServer[] = "gnudb.gnudb.org";

class TtbnStorage {
 public:
  explicit TtbnStorage(TStorageLocation location = {});
  ~TtbnStorage();  // Save(), when SaveOnDestroy
  TtbnStorage(const TtbnStorage&) = delete;
  TtbnStorage& operator=(const TtbnStorage&) = delete;

  // Reads the stored values in their fixed order. An integer, boolean or binary value that is
  // missing or does not parse as its type ends the reading: it and all later ones keep their
  // current values. Nothing is reported.
  void Load();
  // Writes every setting and flushes the file (atomically). False when the file could not be
  // written; the old file then stays as it was.
  bool Save();
  bool SaveOnDestroy = true;

  // The settings file in use (empty when in memory).
  QString FileName() const;

  // --- Settings with special rules ---
  const QString& LastOpenedCatalog() const { return m_lastOpenedCatalog; }
  // Kept when the file exists with the extension ".tbn"; otherwise (for a non-empty path)
  // the previous generation's last catalog when that file exists, else empty.
  void SetLastOpenedCatalog(const QString& path);
  const QString& WorkDirectory() const { return m_workDirectory; }
  void SetWorkDirectory(const QString& path);  // only an existing folder replaces the old value
  const QString& CopyToDirectory() const { return m_copyToDirectory; }
  void SetCopyToDirectory(const QString& path);  // likewise
  const QString& PlayerFilename() const { return m_playerFilename; }
  // An existing file, or a program name found in PATH; otherwise empty.
  void SetPlayerFileName(const QString& path);
  const QString& LangFile() const { return m_langFile; }
  // A plain file name found in a language folder (letter case of the folder's file wins),
  // otherwise "english.ini".
  void SetLanguageFile(const QString& name);
  // The language file in use: the first language folder holding LangFile, else the program's
  // folder + LangFile (which may not exist).
  QString LanguageFilePath() const;
  QStringList LanguageFolders() const;
  const QString& AutoBatchText() const { return m_autoBatchText; }
  void SetAutoBatchText(const QString& text);  // " ###" appended when it has no "#"
  // The proxy password, kept in the desktop keyring (read on first use), never in the file.
  QString FreedbUsePwd();
  void SetFreedbUsePwd(const QString& password);
  // Store and tell the File Lists (OnListOptionsChanged).
  void ApplyGridlines(bool on);
  void ApplyTooltips(bool on);
  void ApplyFullRowSelect(bool on);
  std::function<void()> OnListOptionsChanged;

  // --- Settings, in the order they are read ---
  QString LastOpenedDisk;
  QString LastOpenedPath;
  QStringList RenamingTemplate{QStringLiteral("<TRACKNUM> - <TITLE>"), QStringLiteral("<TITLE>"),
                               QStringLiteral("<ARTIST> - <TITLE>")};
  QStringList ExtractingTemplate = RenamingTemplate;
  bool ReplaceSpaces = false;
  bool ReplaceUnderscope = true;
  bool ReplaceEmptyFOnly = true;
  bool RenAutocolumns = true;
  bool PlaylistBasketVisible = false;
  int CapacityReopenMenu = 4;
  int CatViewWidth = 224;  // a stored 0 reads as 60
  QString AddFolderPath;   // default: the home folder
  int AutoBatchIncrementStart = 1;
  bool EjectMediaAfterScan = false;
  bool ChangeSNIfNeeded = false;
  bool DontScanShortFiles = false;
  bool DontShowPropsAfterScan = true;
  bool FastUpdate = true;
  int ScanThreads = 0;  // readers of a scan; 0: by the drive type
  bool IDFormAutosaveOnNavigate = false;
  bool ID3SaveImmToDisk = true;
  int ActiveAddControl = 0;
  bool AutosaveCatalog = true;
  bool ToolbarVisible = true;
  bool StatusbarVisible = true;
  QStringList FilterString;
  QStringList SearchString;
  // Whole words, case sensitive, file name, title, artist, album, comment, file comment.
  std::array<bool, 8> SearchFormOptions{false, false, true, true, true, true, true, true};
  // Case sensitive, size, file name, title, artist, album, comment, date modified, bitrate.
  std::array<bool, 9> DupFormOptions{true, true, true, true, true, true, true, false, true};
  int SearchSRModificator = 1;
  int SearchBRModificator = 1;
  int SearchSR = 2;
  int SearchBR = 2;
  int SearchCM = 1;
  int OnDblClickFile = 0;  // 0 play, 1 enqueue
  bool MinimizeToTray = false;
  bool EnableID3Usage = true;
  int IDMode = 2;      // 0 ID3v1 only, 1 ID3v2 only, 2 both
  int DeleteMode = 1;  // 0 catalog only, 1 ask, 2 also from disk
  bool DeleteToRecycleBin = true;
  QString ReportLayout;
  bool ReportPrintHeader = true;
  bool ReportPrintFooter = true;
  int ReportGroupMode = 0;  // saved as 1 for the "albums list" layout
  bool ShowGridlines = false;
  bool ShowTooltips = true;
  bool FullRowSelect = true;
  bool DblClickToEdit = false;
  QStringList CopyToHistory;
  QString FreedbServer = QString::fromLatin1(kDefaultFreedbServer);
  QString FreedbEmail1;
  QString FreedbEmail2;
  bool FreedbUseProxy = false;  // saved true only with a proxy address
  QString FreedbProxyServer;
  int FreedbUseProxyPort = 0;
  QString FreedbProxyLogin;
  QString FreedbLocalPath;
  int FreedbSearchMode = 0;  // 0 Internet, 1 local (saved as 1 only with a local path)
  bool WinampShowWindow = false;
  bool WinampCloseOnExit = false;
  bool WinampShowToolbar = false;
  bool WinampShowMenu = false;  // default: whether the player is installed
  bool CreateCatalogBackup = false;
  int FontMode = 0;
  int SwapFrom = 0;
  int SwapTo = 0;
  std::array<bool, 8> ApplyToFields{};
  int AmazonServer = 0;
  bool EjectAfterCopy = false;
  bool AutosaveAfterScan = true;
  bool AllowNUIndex = false;
  bool CopyMoveFolderContent = true;
  QString CopyMoveAssociatesMask = QStringLiteral("cover*;*.m3u;*.sfv;*.nfo;*.txt;*.jpg");

  // --- Settings of this platform, read apart from the ordered ones ---
  // Code page of strings that are not valid UTF-8 (old catalogs, language files, playlists).
  QString LegacyCodePage = QStringLiteral("windows-1252");
  // Argument put before the file when enqueueing in the user's player.
  QString PlayerEnqueueArgument = QStringLiteral("--enqueue");
  // Windows network roots of old catalogs mapped to local folders, "\\server\share=/mnt/x".
  QStringList UncPrefixMap;

  // Text a proxy port box holds, as a port: not a number gives 80.
  static int ProxyPortFromText(const QString& text);

  // --- Values kept beside the settings (written at once unless noted) ---
  // "Allow multiple instances"; a missing value reads as false.
  bool AllowMultipleInstances() const;
  void SetAllowMultipleInstances(bool on);
  // The catalog whose loading has begun and not ended; empty removes the value.
  QString TryingToOpenCatalog() const;
  void SetTryingToOpenCatalog(const QString& path);
  // The recent-catalogs list: subkey MRU, items MRU1, MRU2, ... (written with Save).
  QStringList MruList() const;
  void SetMruList(const QStringList& paths);

  // Raw values by name; a "/" in the name addresses a subkey ("MFToolbars/State").
  // Written with the next Save (or Sync).
  std::optional<QByteArray> ReadBinary(const QString& name) const;
  void WriteBinary(const QString& name, const QByteArray& bytes);
  std::optional<int> ReadInteger(const QString& name) const;
  void WriteInteger(const QString& name, int value);
  std::optional<QString> ReadString(const QString& name) const;
  void WriteString(const QString& name, const QString& value);
  void RemoveValue(const QString& name);
  bool ValueExists(const QString& name) const;
  // Flushes raw writes to the file; false when it could not be written.
  bool Sync();

  // The process-wide player probe in use.
  bool PlayerInstalledNow() const;

 private:
  friend struct TStorageReader;
  friend struct TStorageWriter;
  template <class V>
  void TransferOrdered(V& v);
  QVariant Raw(const QString& name) const;
  void SetRaw(const QString& name, const QVariant& value);
  ISecretStore& Secrets() const;
  QString LegacyLastOpenedCatalog() const;

  TStorageLocation m_location;
  std::unique_ptr<QSettings> m_settings;
  QVariantMap m_memory;  // in-memory values when there is no file

  QString m_lastOpenedCatalog;
  QString m_langFile = QString::fromLatin1(kDefaultLanguageFile);
  QString m_workDirectory;
  QString m_copyToDirectory;
  QString m_playerFilename;
  QString m_autoBatchText = QStringLiteral("Disk ###");
  QString m_password;
  bool m_passwordRead = false;
  bool m_passwordChanged = false;
  QString m_plainPasswordInFile;  // found in the file: moved to the keyring at Save
};

// The installed store, else a defaults-only one (never reads nor writes a file).
TtbnStorage& Storage();
// Installs `storage` (not owned) for the process; nullptr removes it.
void SetStorage(TtbnStorage* storage);

// The catalog's options from the settings.
TCatalogOptions CatalogOptions(const TtbnStorage& storage);

// Folders of data installed beside the program (bin/../share/tunebinder) and the user's own
// (~/.local/share/Vantorel/TBN3).
QString ProgramDataFolder();
QString UserDataFolder();
// The user's Languages/ (Templates/) folder first, then the program's.
QStringList LanguageFolders();
QStringList TemplateFolders();

}  // namespace tb

/*
 * Holds the user's settings as plain fields and moves them to and from an INI file, or keeps raw
 * values in a map in memory. The constructor sets defaults and, with a file, calls Load. Load and
 * Save both walk TransferOrdered, one with a reader and one with a writer, so a single list fixes
 * names and order for both ways. Raw and SetRaw choose between file and map. The proxy password
 * takes its own path through the secret store. Storage hands out the installed instance, or one
 * with defaults.
 */
#include "settings/ttbnstorage.h"

#include <filesystem>
#include <system_error>
#include <type_traits>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include "platform/qt/secretstore.h"

namespace tb {

namespace {

QString ConfigFile(const char* application) {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Vantorel/") + QString::fromLatin1(application) + QStringLiteral(".conf");
}

// The counterpart of SplitLines. No CR LF follows the last line: "a" and "b" become "a\r\nb".
QString JoinLines(const QStringList& lines) {
  return lines.join(QStringLiteral("\r\n"));
}

// A multi-line value: lines separated by CR LF (LF alone is taken too); a last empty line
// does not count.
QStringList SplitLines(QString text) {
  if (text.isEmpty()) {
    return {};
  }
  // CR LF is reduced first so that one split handles both forms: "a\r\nb\n" becomes "a\nb\n",
  // splits into "a", "b" and "", and the last is dropped.
  text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  QStringList lines = text.split(QLatin1Char('\n'));
  if (!lines.isEmpty() && lines.last().isEmpty()) {
    lines.removeLast();
  }
  return lines;
}

// Gives the text of a value whatever type the store returns. A list is joined again because
// QVariant gives no text for a list of several strings.
QString VariantText(const QVariant& v) {
  if (v.metaType().id() == QMetaType::QStringList) {
    // An INI value with unquoted commas comes back as a list.
    return v.toStringList().join(QLatin1Char(','));
  }
  if (v.metaType().id() == QMetaType::QByteArray) {
    return QString::fromUtf8(v.toByteArray());
  }
  return v.toString();
}

// Numbers come back from an INI file as text, hence the way through a string. " 42 " gives 42,
// while "4x", an empty text or a number beyond int gives nullopt.
std::optional<int> ParseInteger(const QVariant& v) {
  if (!v.isValid() || v.metaType().id() == QMetaType::QByteArray ||
      v.metaType().id() == QMetaType::QStringList) {
    return std::nullopt;
  }
  bool ok = false;
  const int n = v.toString().trimmed().toInt(&ok, 10);
  if (!ok) {
    return std::nullopt;
  }
  return n;
}

// Words are tried before numbers. "TRUE" gives true, "0" false and "-1" true, since a number other
// than zero counts as true; "yes" gives nullopt, which ends an ordered reading.
std::optional<bool> ParseBool(const QVariant& v) {
  if (!v.isValid()) {
    return std::nullopt;
  }
  const QString t = v.toString().trimmed();
  if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
    return true;
  }
  if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
    return false;
  }
  if (auto n = ParseInteger(v)) {
    return *n != 0;
  }
  return std::nullopt;
}

// The user's own file has a fixed key. Another settings file has its absolute path in the key, so
// that two files do not share one password.
QString PasswordKey(const QString& settingsFile, bool userFile) {
  return userFile ? QStringLiteral("FreedbUsePwd")
                  : QStringLiteral("FreedbUsePwd:") + QFileInfo(settingsFile).absoluteFilePath();
}

}  // namespace

// Reads the ordered settings; the first missing or mistyped number, boolean or binary value
// stops it.
struct TStorageReader {
  TtbnStorage& s;
  // Once set, it stays set for this reader: the later methods return without touching their
  // fields, which hold what they had before.
  bool stopped = false;

  void Str(const char* name, QString& field) {
    if (!stopped) {
      field = s.ReadString(QLatin1String(name)).value_or(QString());
    }
  }
  // Unlike Str, which empties the field, this keeps the default when the value is missing. A
  // stored empty string still replaces it.
  void GuardedStr(const char* name, QString& field) {
    if (!stopped) {
      if (auto v = s.ReadString(QLatin1String(name))) {
        field = *v;
      }
    }
  }
  void List(const char* name, QStringList& field) {
    if (!stopped) {
      field = SplitLines(s.ReadString(QLatin1String(name)).value_or(QString()));
    }
  }
  // A missing value keeps the default list, while a stored empty string gives an empty list.
  void GuardedList(const char* name, QStringList& field) {
    if (!stopped) {
      if (auto v = s.ReadString(QLatin1String(name))) {
        field = SplitLines(*v);
      }
    }
  }
  // A string read through its setter; nullopt when missing.
  template <class F>
  void Special(const char* name, const QString& /*field*/, F&& take) {
    // The field serves the writer only; here the callback decides what a missing value means.
    if (!stopped) {
      take(s.ReadString(QLatin1String(name)));
    }
  }
  void Bool(const char* name, bool& field) {
    if (stopped) {
      return;
    }
    if (auto v = ParseBool(s.Raw(QLatin1String(name)))) {
      field = *v;
    } else {
      stopped = true;
    }
  }
  void Int(const char* name, int& field) {
    if (stopped) {
      return;
    }
    if (auto v = ParseInteger(s.Raw(QLatin1String(name)))) {
      field = *v;
    } else {
      stopped = true;
    }
  }
  template <size_t N>
  void Bin(const char* name, std::array<bool, N>& field) {
    if (stopped) {
      return;
    }
    const QVariant v = s.Raw(QLatin1String(name));
    // The length must match exactly: an array of 8 flags wants 8 bytes, and 7 or 9 stop the
    // reading with the field untouched.
    if (v.metaType().id() != QMetaType::QByteArray || v.toByteArray().size() != qsizetype(N)) {
      stopped = true;
      return;
    }
    const QByteArray bytes = v.toByteArray();
    for (size_t i = 0; i < N; ++i) {
      field[i] = bytes[qsizetype(i)] != 0;
    }
  }
};

// Has the same method names as TStorageReader, so that TransferOrdered compiles with either. It
// never stops, so a Save puts down the whole ordered list and the next reading finds no gap.
struct TStorageWriter {
  TtbnStorage& s;

  void Str(const char* name, const QString& field) { s.SetRaw(QLatin1String(name), field); }
  void GuardedStr(const char* name, const QString& field) { Str(name, field); }
  void List(const char* name, const QStringList& field) { Str(name, JoinLines(field)); }
  void GuardedList(const char* name, const QStringList& field) { List(name, field); }
  template <class F>
  void Special(const char* name, const QString& field, F&&) {
    // Writes the field as it is; the callback is a rule for reading and is not called.
    Str(name, field);
  }
  // Stored as 1 or 0, which ParseBool reads back through its number branch.
  void Bool(const char* name, bool field) { s.SetRaw(QLatin1String(name), field ? 1 : 0); }
  void Int(const char* name, int field) { s.SetRaw(QLatin1String(name), field); }
  template <size_t N>
  void Bin(const char* name, const std::array<bool, N>& field) {
    QByteArray bytes(static_cast<qsizetype>(N), 0);
    for (size_t i = 0; i < N; ++i) {
      bytes[qsizetype(i)] = field[i] ? 1 : 0;
    }
    s.SetRaw(QLatin1String(name), bytes);
  }
};

// The first match wins. A "--settings" that ends the list has no file after it and is passed over.
QString SettingsFileFromArguments(const QStringList& arguments) {
  for (qsizetype i = 0; i < arguments.size(); ++i) {
    const QString& a = arguments[i];
    if (a == QLatin1String("--settings") && i + 1 < arguments.size()) {
      return arguments[i + 1];
    }
    if (a.startsWith(QLatin1String("--settings="))) {
      // "--settings=" has 11 characters, so "--settings=/tmp/a.conf" leaves "/tmp/a.conf". With
      // nothing after the sign the result is empty, the same as without the option.
      return a.mid(11);
    }
  }
  return {};
}

TtbnStorage::TtbnStorage(TStorageLocation location) : m_location(std::move(location)) {
  // These defaults must be in place before Load, which leaves fields as they are from the point
  // where the reading stops.
  AddFolderPath = QDir::homePath() + QLatin1Char('/');
  m_copyToDirectory = AddFolderPath;
  WinampShowMenu = PlayerInstalledNow();
  if (!m_location.InMemory) {
    const bool userFile = m_location.SettingsFile.isEmpty();
    const QString file = userFile ? ConfigFile("TBN3") : m_location.SettingsFile;
    // Set before Load, whose first value may fall back on the legacy catalog. An explicit settings
    // file gets no legacy file unless the caller names one.
    if (m_location.LegacyFile.isEmpty() && userFile) {
      m_location.LegacyFile = ConfigFile("TBN");
    }
    m_settings = std::make_unique<QSettings>(file, QSettings::IniFormat);
    Load();
  }
}

namespace {
// Not owned: the installed object must stay alive until it is replaced or its destructor clears
// this pointer.
TtbnStorage* g_storage = nullptr;
}

TtbnStorage::~TtbnStorage() {
  // The result is dropped here, so a caller that must know of a failed write calls Save itself.
  if (SaveOnDestroy) {
    Save();
  }
  if (g_storage == this) {
    g_storage = nullptr;  // Storage() never hands out a destroyed store
  }
}

QString TtbnStorage::FileName() const {
  return m_settings ? m_settings->fileName() : QString();
}

bool TtbnStorage::PlayerInstalledNow() const {
  // Calling an empty std::function would throw, so having no probe counts as having no player.
  return m_location.PlayerInstalled ? m_location.PlayerInstalled() : false;
}

ISecretStore& TtbnStorage::Secrets() const {
  return m_location.Secrets != nullptr ? *m_location.Secrets : SecretStore();
}

// A missing name gives an invalid QVariant from both stores; ParseInteger, ParseBool and
// ReadString depend on that.
QVariant TtbnStorage::Raw(const QString& name) const {
  if (m_settings) {
    return m_settings->value(name);
  }
  return m_memory.value(name);
}

void TtbnStorage::SetRaw(const QString& name, const QVariant& value) {
  if (m_settings) {
    m_settings->setValue(name, value);
  } else {
    m_memory.insert(name, value);
  }
}

// V is TStorageReader or TStorageWriter; code for one direction sits under if constexpr. The order
// is part of the file's contract, because a missing number, boolean or flag array stops the
// reading. A new one put in the middle would make an older file lose the settings after it, so
// such a value is better read apart in Load, as ScanThreads is.
template <class V>
void TtbnStorage::TransferOrdered(V& v) {
  v.Special("LastOpenedCatalog", m_lastOpenedCatalog, [this](const std::optional<QString>& s) {
    if (s) {
      SetLastOpenedCatalog(*s);
    } else {
      // First start: the previous generation's last catalog, when it still exists.
      m_lastOpenedCatalog = LegacyLastOpenedCatalog();
    }
  });
  v.Str("LastOpenedDisk", LastOpenedDisk);
  v.Str("LastOpenedPath", LastOpenedPath);
  // A missing value reaches the setter as empty text, which selects the default language file.
  v.Special("LangFile", m_langFile,
            [this](const std::optional<QString>& s) { SetLanguageFile(s.value_or(QString())); });
  v.GuardedList("RenamingTemplate", RenamingTemplate);
  v.GuardedList("ExtractingTemplate", ExtractingTemplate);
  v.Bool("ReplaceSpaces", ReplaceSpaces);
  v.Bool("ReplaceUnderscope", ReplaceUnderscope);
  v.Bool("ReplaceEmptyFOnly", ReplaceEmptyFOnly);
  v.Bool("RenAutocolumns", RenAutocolumns);
  v.Bool("PlaylistBasketVisible", PlaylistBasketVisible);
  // This setter and the next turn down empty text, so a missing value keeps the folder set before.
  v.Special("WorkDirectory", m_workDirectory,
            [this](const std::optional<QString>& s) { SetWorkDirectory(s.value_or(QString())); });
  v.Special("CopyToDirectory", m_copyToDirectory,
            [this](const std::optional<QString>& s) { SetCopyToDirectory(s.value_or(QString())); });
  v.Int("CapacityReopenMenu", CapacityReopenMenu);
  v.Int("CatViewWidth", CatViewWidth);
  if constexpr (std::is_same_v<V, TStorageReader>) {
    // Adjusts only a value that was really read; after a stop the field keeps what it had.
    if (!v.stopped && CatViewWidth == 0) {
      CatViewWidth = 60;
    }
  }
  v.Special("AddFolderPath", AddFolderPath, [this](const std::optional<QString>& s) {
    // Only the first line is used. value(0) gives an empty string for an empty list, where a plain
    // index would be out of range.
    AddFolderPath = SplitLines(s.value_or(QString())).value(0);
  });
  v.Special("AutoBatchText", m_autoBatchText, [this](const std::optional<QString>& s) {
    // A missing value keeps the current text instead of passing an empty one to the setter, which
    // would turn it into " ###".
    if (s) {
      SetAutoBatchText(*s);
    }
  });
  v.Int("AutoBatchIncrementStart", AutoBatchIncrementStart);
  v.Bool("EjectMediaAfterScan", EjectMediaAfterScan);
  v.Bool("ChangeSNIfNeeded", ChangeSNIfNeeded);
  v.Bool("DontScanShortFiles", DontScanShortFiles);
  v.Bool("DontShowPropsAfterScan", DontShowPropsAfterScan);
  v.Bool("FastUpdate", FastUpdate);
  v.Bool("IDFormAutosaveOnNavigate", IDFormAutosaveOnNavigate);
  v.Bool("ID3SaveImmToDisk", ID3SaveImmToDisk);
  v.Int("ActiveAddControl", ActiveAddControl);
  v.Bool("AutosaveCatalog", AutosaveCatalog);
  v.Bool("ToolbarVisible", ToolbarVisible);
  v.Bool("StatusbarVisible", StatusbarVisible);
  v.List("FilterString", FilterString);
  v.List("SearchString", SearchString);
  v.Bin("SearchFormOptions", SearchFormOptions);
  v.Bin("DupFormOptions", DupFormOptions);
  v.Int("SearchSRModificator", SearchSRModificator);
  v.Int("SearchBRModificator", SearchBRModificator);
  v.Int("SearchSR", SearchSR);
  v.Int("SearchBR", SearchBR);
  v.Int("SearchCM", SearchCM);
  v.Int("OnDblClickFile", OnDblClickFile);
  v.Bool("MinimizeToTray", MinimizeToTray);
  v.Special("PlayerFilename", m_playerFilename,
            [this](const std::optional<QString>& s) { SetPlayerFileName(s.value_or(QString())); });
  v.Bool("EnableID3Usage", EnableID3Usage);
  v.Int("IDMode", IDMode);
  v.Int("DeleteMode", DeleteMode);
  v.Bool("DeleteToRecycleBin", DeleteToRecycleBin);
  v.Str("ReportLayout", ReportLayout);
  v.Bool("ReportPrintHeader", ReportPrintHeader);
  v.Bool("ReportPrintFooter", ReportPrintFooter);
  // A local copy passes through, so that the writer can put 1 for a layout whose base name is
  // "albums list" in any letter case. The field takes the result in both directions, so a Save
  // changes it in memory too, unlike the proxy switch and the search mode below.
  int groupMode = ReportGroupMode;
  if constexpr (std::is_same_v<V, TStorageWriter>) {
    if (QFileInfo(ReportLayout)
            .completeBaseName()
            .compare(QLatin1String("albums list"), Qt::CaseInsensitive) == 0) {
      groupMode = 1;
    }
  }
  v.Int("ReportGroupMode", groupMode);
  ReportGroupMode = groupMode;
  v.Bool("ShowGridlines", ShowGridlines);
  v.Bool("ShowTooltips", ShowTooltips);
  v.Bool("FullRowSelect", FullRowSelect);
  v.Bool("DblClickToEdit", DblClickToEdit);
  v.List("CopyToHistory", CopyToHistory);
  v.GuardedStr("FreedbServer", FreedbServer);
  v.Str("FreedbEmail1", FreedbEmail1);
  v.Str("FreedbEmail2", FreedbEmail2);
  // The writer stores false when the proxy address is blank, yet the field stays as the user set
  // it; only the reader copies the local back.
  bool useProxy = FreedbUseProxy;
  if constexpr (std::is_same_v<V, TStorageWriter>) {
    useProxy = useProxy && !FreedbProxyServer.trimmed().isEmpty();
  }
  v.Bool("FreedbUseProxy", useProxy);
  if constexpr (std::is_same_v<V, TStorageReader>) {
    FreedbUseProxy = useProxy;
  }
  v.Str("FreedbProxyServer", FreedbProxyServer);
  v.Int("FreedbUseProxyPort", FreedbUseProxyPort);
  v.Str("FreedbProxyLogin", FreedbProxyLogin);
  if constexpr (std::is_same_v<V, TStorageReader>) {
    // A password found in the file is taken as the plain password; Save moves it to the
    // keyring.
    if (!v.stopped) {
      m_plainPasswordInFile = ReadString(QStringLiteral("FreedbUsePwd")).value_or(QString());
    }
  }
  v.Str("FreedbLocalPath", FreedbLocalPath);
  // Works like the proxy switch: without a local path 0 is written, and the field in memory keeps
  // its value.
  int searchMode = FreedbSearchMode;
  if constexpr (std::is_same_v<V, TStorageWriter>) {
    if (FreedbLocalPath.isEmpty()) {
      searchMode = 0;
    }
  }
  v.Int("FreedbSearchMode", searchMode);
  if constexpr (std::is_same_v<V, TStorageReader>) {
    FreedbSearchMode = searchMode;
  }
  v.Bool("WinampShowWindow", WinampShowWindow);
  v.Bool("WinampCloseOnExit", WinampCloseOnExit);
  v.Bool("WinampShowToolbar", WinampShowToolbar);
  v.Bool("WinampShowMenu", WinampShowMenu);
  v.Bool("CreateCatalogBackup", CreateCatalogBackup);
  v.Int("FontMode", FontMode);
  v.Int("SwapFrom", SwapFrom);
  v.Int("SwapTo", SwapTo);
  v.Bin("ApplyToFields", ApplyToFields);
  v.Int("AmazonServer", AmazonServer);
  v.Bool("EjectAfterCopy", EjectAfterCopy);
  v.Bool("AutosaveAfterScan", AutosaveAfterScan);
  v.Bool("AllowNUIndex", AllowNUIndex);
  v.Bool("CopyMoveFolderContent", CopyMoveFolderContent);
  v.GuardedStr("CopyMoveAssociatesMask", CopyMoveAssociatesMask);
}

void TtbnStorage::Load() {
  TStorageReader reader{*this};
  TransferOrdered(reader);

  // This platform's own settings are new, so they are read whatever stopped the rest.
  LegacyCodePage = ReadString(QStringLiteral("LegacyCodePage")).value_or(LegacyCodePage);
  // Blank text counts as missing here, whereas a stored empty PlayerEnqueueArgument is kept.
  if (LegacyCodePage.trimmed().isEmpty()) {
    LegacyCodePage = QStringLiteral("windows-1252");
  }
  PlayerEnqueueArgument =
      ReadString(QStringLiteral("PlayerEnqueueArgument")).value_or(PlayerEnqueueArgument);
  if (auto map = ReadString(QStringLiteral("UncPrefixMap"))) {
    UncPrefixMap = SplitLines(*map);
  }
  // Not among the ordered values: a file without it (all written before it existed) would
  // stop the reading there and lose every later setting.
  ScanThreads = ReadInteger(QStringLiteral("ScanThreads")).value_or(ScanThreads);

  // The player was installed since the last run: show its toolbar and menu.
  const bool prevInstalled = ParseBool(Raw(QStringLiteral("WinampPrevInstalled"))).value_or(false);
  // Save records the probe's answer as WinampPrevInstalled, so this happens once for an
  // installation. A user who then turns both off finds them off at the next start. If one of the
  // two is already on, neither is changed.
  if (PlayerInstalledNow() && !prevInstalled && !WinampShowToolbar && !WinampShowMenu) {
    WinampShowToolbar = true;
    WinampShowMenu = true;
  }
}

// Writes the fields into the store, settles the password and flushes last, so that a password
// taken out of the file goes in the same flush. The result speaks of the settings file only, not
// of the keyring.
bool TtbnStorage::Save() {
  TStorageWriter writer{*this};
  TransferOrdered(writer);
  SetRaw(QStringLiteral("WinampPrevInstalled"), PlayerInstalledNow() ? 1 : 0);
  WriteString(QStringLiteral("LegacyCodePage"), LegacyCodePage);
  WriteString(QStringLiteral("PlayerEnqueueArgument"), PlayerEnqueueArgument);
  WriteString(QStringLiteral("UncPrefixMap"), JoinLines(UncPrefixMap));
  WriteInteger(QStringLiteral("ScanThreads"), ScanThreads);

  // The password goes to the keyring only. One found in the file in the clear is moved
  // there; it leaves the file only once the keyring holds it.
  const QString key = PasswordKey(FileName(), m_location.SettingsFile.isEmpty());
  if (m_passwordChanged) {
    // Clearing the password counts as done whatever the store answers. If the write of any other
    // password fails, m_passwordChanged stays set and the next Save tries again.
    if (Secrets().WriteSecret(key, m_password) || m_password.isEmpty()) {
      m_passwordChanged = false;
    }
    RemoveValue(QStringLiteral("FreedbUsePwd"));
    m_plainPasswordInFile.clear();
  } else if (!m_plainPasswordInFile.isEmpty()) {
    // Reached only when the password was not changed. On failure the member and the file both keep
    // it, so FreedbUsePwd can still fall back on it and the next Save tries again.
    if (Secrets().WriteSecret(key, m_plainPasswordInFile)) {
      RemoveValue(QStringLiteral("FreedbUsePwd"));
      m_plainPasswordInFile.clear();
    }
  }
  return Sync();
}

bool TtbnStorage::Sync() {
  if (!m_settings) {
    return true;
  }
  m_settings->sync();
  return m_settings->status() == QSettings::NoError;
}

// Looks up the path in the older INI file and returns it only if it still names a file; otherwise
// the result is empty.
QString TtbnStorage::LegacyLastOpenedCatalog() const {
  if (m_location.LegacyFile.isEmpty() || !QFileInfo::exists(m_location.LegacyFile)) {
    return {};
  }
  QSettings legacy(m_location.LegacyFile, QSettings::IniFormat);
  const QString path = legacy.value(QStringLiteral("Setting/LastOpenedCatalog")).toString();
  return !path.isEmpty() && QFileInfo(path).isFile() ? path : QString();
}

// Only the last suffix counts, so "a.tbn.bak" passes as "bak". A path that fails the test falls
// back on the legacy catalog, while an empty one clears the value without that fallback.
void TtbnStorage::SetLastOpenedCatalog(const QString& path) {
  const QFileInfo info(path);
  // A backup loaded after a failed load is the last catalog, too.
  if (!path.isEmpty() && info.isFile() &&
      (info.suffix().compare(QLatin1String("tbn"), Qt::CaseInsensitive) == 0 ||
       info.suffix().compare(QLatin1String("bak"), Qt::CaseInsensitive) == 0)) {
    m_lastOpenedCatalog = path;
  } else if (!path.isEmpty()) {
    m_lastOpenedCatalog = LegacyLastOpenedCatalog();
  } else {
    m_lastOpenedCatalog.clear();
  }
}

// A path that is no folder is ignored without notice; a caller learns whether it was taken by
// reading WorkDirectory back.
void TtbnStorage::SetWorkDirectory(const QString& path) {
  if (!path.isEmpty() && QFileInfo(path).isDir()) {
    m_workDirectory = path;
  }
}

void TtbnStorage::SetCopyToDirectory(const QString& path) {
  if (!path.isEmpty() && QFileInfo(path).isDir()) {
    m_copyToDirectory = path;
  }
}

// A slash marks a path, which must name a file. A bare name is looked up in PATH and kept as a
// name, not as the place where it was found.
void TtbnStorage::SetPlayerFileName(const QString& path) {
  if (path.isEmpty()) {
    m_playerFilename.clear();
  } else if (path.contains(QLatin1Char('/'))) {
    m_playerFilename = QFileInfo(path).isFile() ? path : QString();
  } else {
    m_playerFilename = QStandardPaths::findExecutable(path).isEmpty() ? QString() : path;
  }
}

QStringList TtbnStorage::LanguageFolders() const {
  // The tb:: is needed: the member hides the free function of the same name, and a plain call
  // would recurse without end.
  return m_location.LanguageFolders.isEmpty() ? tb::LanguageFolders() : m_location.LanguageFolders;
}

void TtbnStorage::SetLanguageFile(const QString& name) {
  // Set first, so that a return or a search without a match leaves the default.
  m_langFile = QString::fromLatin1(kDefaultLanguageFile);
  // A plain name only: no folder parts, nothing outside the language folders.
  if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".") ||
      name == QLatin1String("..")) {
    return;
  }
  for (const QString& folder : LanguageFolders()) {
    const QDir dir(folder);
    if (QFileInfo(dir.filePath(name)).isFile()) {
      m_langFile = name;
      return;
    }
    // Each folder is searched fully before the next, so for "german.ini" a "German.ini" in the
    // first folder wins over an exact match in the second. The folder's spelling is stored because
    // LanguageFilePath builds its path from it.
    const QStringList files = dir.entryList(QDir::Files);
    for (const QString& f : files) {
      if (f.compare(name, Qt::CaseInsensitive) == 0) {
        m_langFile = f;
        return;
      }
    }
  }
}

QString TtbnStorage::LanguageFilePath() const {
  const QStringList folders = LanguageFolders();
  for (const QString& folder : folders) {
    QString path = QDir(folder).filePath(m_langFile);
    if (QFileInfo(path).isFile()) {
      return path;
    }
  }
  // Without a match the path in the last folder is returned. The check for an empty list is needed
  // because last() requires an element.
  return QDir(folders.isEmpty() ? QString() : folders.last()).filePath(m_langFile);
}

// "Box" becomes "Box ###", and "Box #" stays as it is.
void TtbnStorage::SetAutoBatchText(const QString& text) {
  m_autoBatchText = text.contains(QLatin1Char('#')) ? text : text + QStringLiteral(" ###");
}

// Asks the secret store once, on first use, and keeps the answer in m_password. After
// SetFreedbUsePwd has set a new password, m_passwordChanged blocks the reading, which would
// overwrite it. Without a secret, the password found in the file serves.
QString TtbnStorage::FreedbUsePwd() {
  if (!m_passwordRead && !m_passwordChanged) {
    m_passwordRead = true;
    const QString key = PasswordKey(FileName(), m_location.SettingsFile.isEmpty());
    // In memory there is no keyring entry of this store's own.
    const std::optional<QString> secret =
        m_location.InMemory ? std::nullopt : Secrets().ReadSecret(key);
    m_password = secret ? *secret : m_plainPasswordInFile;
  }
  return m_password;
}

void TtbnStorage::SetFreedbUsePwd(const QString& password) {
  // The comparison loads the present password first, so setting the same one again does not mark
  // it as changed.
  if (FreedbUsePwd() != password) {
    m_password = password;
    m_passwordChanged = true;
  }
}

// Stores before the call, so that the listener sees the new value. It is called even if the value
// is the same, and skipped when none is set. The two methods below work alike.
void TtbnStorage::ApplyGridlines(bool on) {
  ShowGridlines = on;
  if (OnListOptionsChanged) {
    OnListOptionsChanged();
  }
}

void TtbnStorage::ApplyTooltips(bool on) {
  ShowTooltips = on;
  if (OnListOptionsChanged) {
    OnListOptionsChanged();
  }
}

void TtbnStorage::ApplyFullRowSelect(bool on) {
  FullRowSelect = on;
  if (OnListOptionsChanged) {
    OnListOptionsChanged();
  }
}

// " 8080 " gives 8080; empty text, "abc" or a number beyond int gives 80.
int TtbnStorage::ProxyPortFromText(const QString& text) {
  bool ok = false;
  const int port = text.trimmed().toInt(&ok, 10);
  return ok ? port : 80;
}

bool TtbnStorage::AllowMultipleInstances() const {
  return ParseBool(Raw(QStringLiteral("AllowMultipleInstances"))).value_or(false);
}

void TtbnStorage::SetAllowMultipleInstances(bool on) {
  SetRaw(QStringLiteral("AllowMultipleInstances"), on ? 1 : 0);
  // Flushes at once instead of waiting for Save; other pending raw writes go out with it.
  Sync();
}

QString TtbnStorage::TryingToOpenCatalog() const {
  return ReadString(QStringLiteral("TryingToOpenCatalog")).value_or(QString());
}

void TtbnStorage::SetTryingToOpenCatalog(const QString& path) {
  if (path.isEmpty()) {
    RemoveValue(QStringLiteral("TryingToOpenCatalog"));
  } else {
    WriteString(QStringLiteral("TryingToOpenCatalog"), path);
  }
  // The flush must not wait: a run that dies during the loading then leaves the path in the file
  // for the next start to read.
  Sync();
}

// Counts up from MRU1 and ends at the first gap: with MRU1, MRU2 and MRU4 stored, two paths come
// back.
QStringList TtbnStorage::MruList() const {
  QStringList paths;
  for (int i = 1;; ++i) {
    auto p = ReadString(QStringLiteral("MRU/MRU%1").arg(i));
    if (!p) {
      break;
    }
    paths.append(*p);
  }
  return paths;
}

// Old items are removed first. Otherwise a list cut from 5 to 3 would leave MRU4 and MRU5, which
// MruList would read as part of it.
void TtbnStorage::SetMruList(const QStringList& paths) {
  if (m_settings) {
    m_settings->remove(QStringLiteral("MRU"));
  } else {
    for (auto it = m_memory.begin(); it != m_memory.end();) {
      // erase returns the next position, so the loop header has no step; the iterator of an erased
      // item can't be advanced.
      it = it.key().startsWith(QLatin1String("MRU/")) ? m_memory.erase(it) : std::next(it);
    }
  }
  for (qsizetype i = 0; i < paths.size(); ++i) {
    WriteString(QStringLiteral("MRU/MRU%1").arg(i + 1), paths[i]);
  }
}

// Needs a value that still has the byte type, as QSettings restores for arrays it wrote; plain
// text gives nullopt, not its bytes.
std::optional<QByteArray> TtbnStorage::ReadBinary(const QString& name) const {
  const QVariant v = Raw(name);
  if (v.metaType().id() != QMetaType::QByteArray) {
    return std::nullopt;
  }
  return v.toByteArray();
}

void TtbnStorage::WriteBinary(const QString& name, const QByteArray& bytes) {
  SetRaw(name, bytes);
}

std::optional<int> TtbnStorage::ReadInteger(const QString& name) const {
  return ParseInteger(Raw(name));
}

void TtbnStorage::WriteInteger(const QString& name, int value) {
  SetRaw(name, value);
}

// Keeps missing apart from empty: nullopt means no value, while a stored empty text comes back as
// an empty string. The guarded reads and the value_or defaults in Load rest on this.
std::optional<QString> TtbnStorage::ReadString(const QString& name) const {
  const QVariant v = Raw(name);
  if (!v.isValid()) {
    return std::nullopt;
  }
  return VariantText(v);
}

void TtbnStorage::WriteString(const QString& name, const QString& value) {
  SetRaw(name, value);
}

// QSettings drops the subkeys under the name as well; the map drops that one key, which is why
// SetMruList erases by prefix there.
void TtbnStorage::RemoveValue(const QString& name) {
  if (m_settings) {
    m_settings->remove(name);
  } else {
    m_memory.remove(name);
  }
}

bool TtbnStorage::ValueExists(const QString& name) const {
  return Raw(name).isValid();
}

// The fallback is built by the first call that finds nothing installed and lives until the process
// ends. A reference taken from it does not follow a later SetStorage, so ask again rather than
// keep one.
TtbnStorage& Storage() {
  if (g_storage != nullptr) {
    return *g_storage;
  }
  static TtbnStorage defaults([] {
    TStorageLocation l;
    l.InMemory = true;
    return l;
  }());
  // Keeps the destructor at process end from running Save.
  defaults.SaveOnDestroy = false;
  return defaults;
}

void SetStorage(TtbnStorage* storage) {
  g_storage = storage;
}

// The values are copied, so the result does not follow later changes of the settings.
TCatalogOptions CatalogOptions(const TtbnStorage& s) {
  TCatalogOptions o;
  o.CreateCatalogBackup = s.CreateCatalogBackup;
  o.IDMode = s.IDMode;
  o.LegacyCodePage = s.LegacyCodePage.toStdString();
  return o;
}

// applicationDirPath needs the application object. Before that exists, the link to the running
// program is read instead, and the current folder serves if that fails. With the program in
// /opt/tb/bin the result is /opt/tb/share/tunebinder.
QString ProgramDataFolder() {
  QString binDir;
  if (QCoreApplication::instance() != nullptr) {
    binDir = QCoreApplication::applicationDirPath();
  } else {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    binDir = ec ? QDir::currentPath() : QString::fromStdString(exe.parent_path().string());
  }
  return QDir::cleanPath(binDir + QStringLiteral("/../share/tunebinder"));
}

QString UserDataFolder() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
         QStringLiteral("/Vantorel/TBN3");
}

// The order matters: lookups take the first match, so the user's files win, and LanguageFilePath
// falls back on the last entry, the program's folder.
QStringList LanguageFolders() {
  return {UserDataFolder() + QStringLiteral("/Languages"),
          ProgramDataFolder() + QStringLiteral("/Languages")};
}

QStringList TemplateFolders() {
  return {UserDataFolder() + QStringLiteral("/Templates"),
          ProgramDataFolder() + QStringLiteral("/Templates")};
}

}  // namespace tb

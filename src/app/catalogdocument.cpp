/*
 * Carries out the catalog commands on one shared TCatalog, with the settings storage remembering
 * paths between runs. New, Open and Open Recent stop while the host is busy, then pass
 * AskSaveChanges before the catalog is replaced. Loads go through OpenCatalogFile and saves
 * through SaveCatalogAs, which keep the recent list, work directory and window title in step. A
 * successful save marks the playlists as modified, so SavePlaylistsIfNeeded has to come after it.
 * StartUp reads the marker that OpenCatalogFile sets around each load.
 */
#include "app/catalogdocument.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "core/tplayliststore.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "settings/ttbnstorage.h"

namespace tb {

namespace {

QString Msg(int n) {
  return QString::fromStdString(MessageText(n));
}
QString Str(int n) {
  return QString::fromStdString(StringText(n));
}
QString Dlg(int n) {
  return QString::fromStdString(DialogText(n));
}

std::string U8(const QString& s) {
  return s.toStdString();
}
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// "%s" filled once.
QString Fill(const QString& pattern, const QString& value) {
  QString out = pattern;
  qsizetype at = out.indexOf(QLatin1String("%s"));
  // Only the first "%s" is replaced, so a path that itself contains "%s" goes in unharmed. A
  // pattern without one comes back unchanged.
  if (at >= 0) {
    out.replace(at, 2, value);
  }
  return out;
}

// Replaces only the last suffix, or appends when there is none: with ".tbn", "/m/a.b.mp3" becomes
// "/m/a.b.tbn" and "/m/songs" becomes "/m/songs.tbn". A name already ending in ".tbn" is
// unchanged, so applying it twice does no harm.
QString WithExtension(const QString& path, const QString& ext) {
  QFileInfo fi(path);
  QString base =
      fi.completeSuffix().isEmpty() ? path : path.left(path.size() - fi.suffix().size() - 1);
  return base + ext;
}

TPromptAnswer AskUser(const QString& caption, const QString& text, TPromptIcon icon,
                      const std::vector<TPromptAnswer>& buttons, TPromptAnswer def) {
  return Prompter().Ask(U8(caption), U8(text), icon, buttons, def);
}

}  // namespace

// Creates the folder as a side effect. While songshelf.tbn is free the name comes back without its
// extension, which SaveCatalogAs adds; after that the numbered names songshelf1.tbn,
// songshelf2.tbn and so on are tried.
QString DefaultCatalogFileName(const QString& documentsFolder) {
  QString folder = QDir(documentsFolder).filePath(QStringLiteral("Songshelf"));
  QDir().mkpath(folder);
  QString base = QDir(folder).filePath(QStringLiteral("songshelf"));
  if (!QFileInfo::exists(base + QStringLiteral(".tbn"))) {
    return base;
  }
  for (int n = 1;; ++n) {
    QString candidate = base + QString::number(n) + QStringLiteral(".tbn");
    if (!QFileInfo::exists(candidate)) {
      return candidate;
    }
  }
}

TCatalogDocument::TCatalogDocument(TCatalog& catalog, TtbnStorage& storage,
                                   ICatalogDocumentHost& host)
    : m_catalog(catalog), m_storage(storage), m_host(host) {}

QString TCatalogDocument::FileFilter() {
  // The language file's form is "Description|pattern"; Qt wants "Description".
  QString f = Str(65);
  qsizetype bar = f.indexOf(QLatin1Char('|'));
  return bar >= 0 ? f.left(bar) : f;
}

QString TCatalogDocument::WindowTitle() const {
  // An untitled catalog shows its file name without folder and last suffix, so "/m/songshelf1.tbn"
  // gives "songshelf1".
  QString name = m_catalog.Title.empty() ? QFileInfo(Q(m_catalog.FileName)).completeBaseName()
                                         : Q(m_catalog.Title);
  return Fill(Dlg(1201), name);
}

void TCatalogDocument::UpdateTitle() {
  m_host.SetWindowTitle(WindowTitle());
}

QStringList TCatalogDocument::RecentCatalogs() const {
  return m_storage.MruList();
}

void TCatalogDocument::AddRecent(const QString& path) {
  QStringList list = m_storage.MruList();
  // Removing before prepending moves a known path to the front instead of listing it twice: adding
  // b to a, b, c gives b, a, c.
  list.removeAll(path);
  list.prepend(path);
  // At least one entry is kept, so a capacity of 0 or less still leaves the path just added.
  int cap = std::max(1, m_storage.CapacityReopenMenu);
  while (list.size() > cap) {
    list.removeLast();
  }
  m_storage.SetMruList(list);
  m_host.RecentChanged();
}

void TCatalogDocument::NewCatalog() {
  // The views must let go of the catalog's folders before Clear discards them.
  m_host.ClearViews();
  m_catalog.Clear();
  m_host.CatalogReplaced(false);
  UpdateTitle();
}

bool TCatalogDocument::OpenCatalogFile(const QString& path) {
  m_host.ClearViews();
  m_catalog.Clear();
  // The settings may have changed since the last load, so the options are taken afresh before
  // OpenCatalog runs with them.
  m_catalog.Options = CatalogOptions(m_storage);
  // If the program dies inside OpenCatalog, the marker stays set and StartUp finds it. It is
  // cleared below whatever the result, so a file that merely fails to open doesn't count as an
  // unfinished load.
  m_storage.SetTryingToOpenCatalog(path);
  TCatalogFileResult result = OpenCatalog(m_catalog, U8(path));
  m_storage.SetTryingToOpenCatalog(QString());
  bool ok = result.Ok();
  if (result.Status == TCatalogFileStatus::CannotOpen) {
    // Nothing was read; the reason goes with the general message.
    std::string text = MessageText(39);
    if (!result.Message.empty()) {
      text += "\n" + result.Message;
    }
    Prompter().ShowMessage(MessageText(13), text, TPromptIcon::Error);
  }
  if (ok) {
    AddRecent(Q(m_catalog.FileName));
    m_storage.SetLastOpenedCatalog(path);
    m_storage.SetWorkDirectory(QFileInfo(path).absolutePath());
    m_host.CategoriesChanged();
  }
  // The old catalog is gone even when the open failed, so the host has to rebuild its views in
  // both cases.
  m_host.CatalogReplaced(ok);
  UpdateTitle();
  return ok;
}

void TCatalogDocument::OpenLastCatalog() {
  QString last = m_storage.LastOpenedCatalog();
  if (last.isEmpty() || !OpenCatalogFile(last)) {
    return;
  }
  std::string disk = U8(m_storage.LastOpenedDisk);
  for (const auto& v : m_catalog.Volumes) {
    if (v->Name != disk || !v->RootFolder) {
      continue;
    }
    // Walks down from the root one name at a time and stops at the first folder that no longer
    // exists. With "/Rock/Live" stored and Live gone, Rock is selected; with Rock gone too, the
    // root is.
    TcatNode* at = v->RootFolder;
    // Drops the leading separator. The split below accepts both slash kinds.
    QString rest = m_storage.LastOpenedPath.mid(1);
    const QStringList parts =
        rest.split(QRegularExpression(QStringLiteral("[\\\\/]")), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
      TcatNode* next = at->FindFolder(U8(part));
      if (!next) {
        break;
      }
      at = next;
    }
    m_host.SelectFolder(at);
    break;
  }
}

bool TCatalogDocument::SaveCatalogAs(const QString& chosen) {
  // The extension is forced here, so callers may pass any name. After the save, the catalog's own
  // FileName is what gets remembered.
  QString path = WithExtension(chosen, QStringLiteral(".tbn"));
  m_catalog.Options = CatalogOptions(m_storage);
  bool ok = SaveCatalog(m_catalog, U8(path)).Ok();
  if (ok) {
    AddRecent(Q(m_catalog.FileName));
    m_storage.SetLastOpenedCatalog(Q(m_catalog.FileName));
    m_storage.SetWorkDirectory(QFileInfo(path).absolutePath());
    // Makes the playlists due for writing along with the newly saved catalog, even if they were
    // not edited.
    m_catalog.PlaylistsModified = true;
  }
  UpdateTitle();
  return ok;
}

bool TCatalogDocument::SavePlaylistsIfNeeded() {
  // The qualifier reaches the free function; the bare name would find this member, which takes no
  // argument.
  return tb::SavePlaylistsIfNeeded(m_catalog);
}

std::optional<QString> TCatalogDocument::AskSavePath(const QString& caption, const QString& folder,
                                                     const QString& fileName) {
  // Answering No to the replace question brings the chooser back. Only Yes or a name not yet in
  // use ends the loop with a path.
  for (;;) {
    std::optional<QString> chosen = m_host.ChooseSaveFile(caption, folder, fileName, FileFilter());
    if (!chosen || chosen->isEmpty()) {
      return std::nullopt;
    }
    // The test must use the name that SaveCatalogAs will write: choosing "songs" has to ask about
    // an existing "songs.tbn".
    QString target = WithExtension(*chosen, QStringLiteral(".tbn"));
    if (!QFileInfo::exists(target)) {
      return target;
    }
    TPromptAnswer a = AskUser(Msg(11), Fill(Msg(47), target), TPromptIcon::Warning,
                              {TPromptAnswer::Yes, TPromptAnswer::No, TPromptAnswer::Cancel},
                              TPromptAnswer::Cancel);
    if (a == TPromptAnswer::Cancel) {
      return std::nullopt;
    }
    if (a == TPromptAnswer::Yes) {
      return target;
    }
  }
}

// True means the caller may go on and replace or close the catalog. Cancel, a cancelled file
// chooser and a failed save all give false.
bool TCatalogDocument::AskSaveChanges() {
  if (!m_catalog.Modified) {
    SavePlaylistsIfNeeded();
    return true;
  }
  TPromptAnswer a = AskUser(Msg(11), Fill(Msg(48), Q(m_catalog.FileName)), TPromptIcon::Question,
                            {TPromptAnswer::Yes, TPromptAnswer::No, TPromptAnswer::Cancel},
                            TPromptAnswer::Cancel);
  if (a == TPromptAnswer::Cancel) {
    return false;
  }
  // No gives up the catalog's changes only; the playlists are still saved.
  if (a == TPromptAnswer::No) {
    SavePlaylistsIfNeeded();
    return true;
  }
  bool ok;
  if (!m_catalog.IsUntitled()) {
    ok = SaveCatalogAs(Q(m_catalog.FileName));
    m_storage.SetWorkDirectory(QFileInfo(Q(m_catalog.FileName)).absolutePath());
  } else {
    std::optional<QString> path =
        AskSavePath(Msg(16), m_storage.WorkDirectory(), Q(m_catalog.FileName));
    if (!path) {
      return false;
    }
    ok = SaveCatalogAs(*path);
  }
  SavePlaylistsIfNeeded();
  return ok;
}

// Leaves a catalog that already has a name alone. Without a usable documents folder the program's
// own folder is taken.
void TCatalogDocument::SetDefaultFileName() {
  if (!m_catalog.IsUntitled()) {
    return;
  }
  QString docs = DocumentsFolder.isEmpty()
                     ? QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)
                     : DocumentsFolder;
  if (docs.isEmpty() || !QDir().mkpath(docs)) {
    docs = QCoreApplication::applicationDirPath();
  }
  m_catalog.FileName = U8(DefaultCatalogFileName(docs));
}

void TCatalogDocument::CmdNew() {
  // Busy is tested first, so no save question appears for a command that would then do nothing.
  if (!m_host.Busy() && AskSaveChanges()) {
    NewCatalog();
  }
}

void TCatalogDocument::CmdOpen() {
  if (m_host.Busy() || !AskSaveChanges()) {
    return;
  }
  std::optional<QString> path =
      m_host.ChooseOpenFile(Msg(15), m_storage.WorkDirectory(), FileFilter());
  if (path && !path->isEmpty()) {
    OpenCatalogFile(*path);
  }
}

void TCatalogDocument::CmdOpenRecent(const QString& path) {
  if (m_host.Busy()) {
    return;
  }
  // Tested before the save question: a missing file only drops its entry from the list and leaves
  // the open catalog as it is.
  if (!QFileInfo::exists(path)) {
    Prompter().ShowMessage(MessageText(13), U8(Fill(Msg(56), path)), TPromptIcon::Information);
    QStringList list = m_storage.MruList();
    list.removeAll(path);
    m_storage.SetMruList(list);
    m_host.RecentChanged();
    return;
  }
  if (AskSaveChanges()) {
    OpenCatalogFile(path);
  }
}

bool TCatalogDocument::CmdSave() {
  if (m_catalog.IsUntitled()) {
    return CmdSaveAs();
  }
  bool ok = SaveCatalogAs(Q(m_catalog.FileName));
  SavePlaylistsIfNeeded();
  return ok;
}

bool TCatalogDocument::CmdSaveAs() {
  QString current = Q(m_catalog.FileName);
  // Starts in the current file's folder if that file still exists, otherwise in the last work
  // directory.
  QString folder = (!m_catalog.IsUntitled() && QFileInfo::exists(current))
                       ? QFileInfo(current).absolutePath()
                       : m_storage.WorkDirectory();
  std::optional<QString> path = AskSavePath(Msg(17), folder, QString());
  if (!path) {
    return false;
  }
  m_catalog.PlaylistsModified = true;
  bool ok = SaveCatalogAs(*path);
  SavePlaylistsIfNeeded();
  return ok;
}

void TCatalogDocument::SetAutosave(bool on) {
  m_storage.AutosaveCatalog = on;
}
bool TCatalogDocument::Autosave() const {
  return m_storage.AutosaveCatalog;
}

bool TCatalogDocument::CanClose() {
  if (!m_storage.AutosaveCatalog) {
    return AskSaveChanges();
  }
  if (m_catalog.Modified) {
    SetDefaultFileName();
    // With Autosave on nothing is asked, but a failed save keeps the window open so the changes
    // are not lost.
    if (!SaveCatalogAs(Q(m_catalog.FileName))) {
      return false;
    }
  }
  SavePlaylistsIfNeeded();
  return true;
}

void TCatalogDocument::CloseWithoutAsking() {
  if (m_storage.AutosaveCatalog && m_catalog.Modified) {
    SetDefaultFileName();
    // The result is ignored because nothing can hold back this close.
    SaveCatalogAs(Q(m_catalog.FileName));
  }
  SavePlaylistsIfNeeded();
}

void TCatalogDocument::SaveAfterScan() {
  if (!m_storage.AutosaveAfterScan) {
    return;
  }
  // An untitled catalog gets its default name first, so the save needs no dialog.
  SetDefaultFileName();
  SaveCatalogAs(Q(m_catalog.FileName));
}

void TCatalogDocument::StartUp(const QString& commandLineFile) {
  QString r = m_storage.TryingToOpenCatalog();
  if (!r.isEmpty()) {
    // Cleared before any question, so the same unfinished load is not reported again at the next
    // start.
    m_storage.SetTryingToOpenCatalog(QString());
    QString last = m_storage.LastOpenedCatalog();
    // Forgets the last catalog if it is the one that did not finish; otherwise OpenLastCatalog
    // below would load it again. The second comparison also matches a backup: for "/m/a.bak" a
    // last catalog of "/m/a.tbn" is forgotten.
    if (!last.isEmpty() && (last == r || last == WithExtension(r, QStringLiteral(".tbn")))) {
      m_storage.SetLastOpenedCatalog(QString());
      m_storage.Save();
    }
    QString name = QFileInfo(r).fileName();
    // A file that is itself a backup has no further one to offer, so only an error is shown.
    if (QFileInfo(r).suffix().compare(QLatin1String("bak"), Qt::CaseInsensitive) != 0) {
      // The name the save gave the backup.
      QString backup = Q(CatalogBackupPath(U8(r)));
      QString text = Fill(Msg(83), name) + QStringLiteral("\r\n");
      if (QFileInfo::exists(backup)) {
        text += Msg(84);
        if (AskUser(Msg(11), text, TPromptIcon::Question, {TPromptAnswer::Yes, TPromptAnswer::No},
                    TPromptAnswer::No) == TPromptAnswer::Yes) {
          OpenCatalogFile(backup);
        }
      } else {
        text += Msg(85);
        if (AskUser(Msg(11), text, TPromptIcon::Question, {TPromptAnswer::Yes, TPromptAnswer::No},
                    TPromptAnswer::No) == TPromptAnswer::Yes) {
          m_storage.CreateCatalogBackup = true;
        }
        m_storage.Save();
      }
    } else {
      Prompter().ShowMessage(MessageText(13), U8(Fill(Msg(86), name)), TPromptIcon::Error);
    }
  }
  if (!commandLineFile.isEmpty() && QFileInfo(commandLineFile).isFile()) {
    OpenCatalogFile(QFileInfo(commandLineFile).absoluteFilePath());
  }
  // A successful open above has stored its own path as the last catalog, so this continues with
  // that one rather than the previous run's.
  if (!m_storage.LastOpenedCatalog().isEmpty()) {
    OpenLastCatalog();
  }
  m_host.CategoriesChanged();
}

}  // namespace tb

#pragma once
// Handing a file (a track or a temporary playlist) to the user's player. Programs are
// started with an argument list, never through a shell, so blanks and quotes in paths and
// file names stay what they are. Without a player setting, playing opens the file with the
// desktop's default application and enqueueing uses the default application's command.

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QString>
#include <QStringList>

namespace tb {

class TcatItem;

struct TPlayerSettings {
  QString PlayerFilename;                                 // empty: none
  QString EnqueueArgument = QStringLiteral("--enqueue");  // put before the file
};

struct TLaunchPlan {
  enum class TKind { Nothing, OpenDefault, Start };
  TKind Kind = TKind::Nothing;
  QString Program;   // Start
  QStringList Args;  // Start
  QString File;      // OpenDefault
};

// How programs are started and files opened; tests record the calls.
class IPlayerLauncher {
 public:
  virtual ~IPlayerLauncher() = default;
  virtual bool StartDetached(const QString& program, const QStringList& args) = 0;
  // Opens the file as the file manager's double-click would.
  virtual bool OpenDefault(const QString& file) = 0;
};
// The real launcher: QProcess::startDetached, and xdg-open for the default action (the
// windowed program replaces OpenDefault with QDesktopServices).
IPlayerLauncher& PlayerLauncher();
void SetPlayerLauncher(IPlayerLauncher* launcher);  // nullptr: the real one

// ---- Desktop associations (freedesktop MIME applications) ----

// Splits an Exec value into arguments by the desktop-entry quoting rules ("..." with \",
// \`, \$ and \\ escapes); nullopt when a quote is not closed.
std::optional<QStringList> SplitExec(const QString& exec);
// The Exec arguments with the field codes filled for one file: %f %F %u %U become the file
// (the URL forms a file:// URL), %% a "%", %c the name, the rest (%i %k and the deprecated
// ones) drop. `beforeFile` goes just before the file. A file is appended when the command
// has no field code for it.
QStringList ExpandExec(const QStringList& exec, const QString& file, const QString& name,
                       const QStringList& beforeFile);

struct TDesktopApp {
  QString Id;        // "mpv.desktop"
  QString Name;      // Name=
  QStringList Exec;  // split Exec
};
// Reads a .desktop file; nullopt when it has no usable Exec or is hidden.
std::optional<TDesktopApp> ReadDesktopFile(const QString& path);
// Finds "applications/<id>" in the XDG data folders (XDG_DATA_HOME, XDG_DATA_DIRS); ids with
// "-" also match a sub-folder path ("kde-foo.desktop" -> "kde/foo.desktop").
QString FindDesktopFile(const QString& id);

// The default application for a MIME type: `xdg-mime query default` when it is there,
// otherwise the mimeapps.list files (config folders, then data folders) and the data
// folders' defaults.list and mimeinfo.cache.
using TCommandRunner =
    std::function<std::optional<QString>(const QString& program, const QStringList& args)>;
QString DefaultDesktopId(const QString& mimeType, const TCommandRunner& run = {});
// The file's default application; "audio/mpeg"'s when its own type has none.
std::optional<TDesktopApp> DefaultAppForFile(const QString& file, const TCommandRunner& run = {});

// A player given as a path that is a file, or as a program name found in PATH.
bool PlayerProgramExists(const QString& program);

// What handing `file` to the player does.
TLaunchPlan PlanHandOff(const TPlayerSettings& settings, const QString& file, bool enqueue,
                        const TCommandRunner& run = {});
// Carries out the plan; false when nothing was started or it failed (nothing is shown).
bool HandOff(const TLaunchPlan& plan);
// Play or Enqueue of files: a temporary M3U ("TBN3" + number, in `tempFolder` or the user's
// temporary folder) handed to the player. Nothing is started when it cannot be written.
struct TPlayFilesResult {
  bool Written = false;
  bool Started = false;
  std::string Path;     // the temporary playlist
  std::string Message;  // when !Written
};
TPlayFilesResult PlayFiles(std::span<TcatItem* const> files, bool enqueue,
                           const TPlayerSettings& settings, bool extendedM3U,
                           std::string_view tempFolder = {});

inline bool HandToPlayer(const TPlayerSettings& settings, const QString& file, bool enqueue) {
  return HandOff(PlanHandOff(settings, file, enqueue));
}

}  // namespace tb

/*
 * Gets files to the user's player. PlayFiles writes a temporary playlist, PlanHandOff decides what
 * to start, and HandOff carries the plan out through the current launcher; planning starts no
 * player, though it may run xdg-mime. The desktop lookup is a chain: a file name gives MIME types,
 * a type gives a desktop id, the id gives a path in the XDG folders, and that .desktop file gives
 * the command words that ExpandExec fills in.
 */
#include "playlists/tplayerlaunch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include "playlists/tplaylistfile.h"

namespace tb {
namespace {

class TRealLauncher final : public IPlayerLauncher {
 public:
  bool StartDetached(const QString& program, const QStringList& args) override {
    return QProcess::startDetached(program, args);
  }
  bool OpenDefault(const QString& file) override {
    return QProcess::startDetached(QStringLiteral("xdg-open"), {file});
  }
};

// Not owned: whoever installs a launcher must keep it alive until it is replaced or reset to
// nullptr.
IPlayerLauncher* g_launcher = nullptr;

// nullopt covers a missing program, a failed start, a run over 5 seconds, a crash and a non-zero
// exit code. Empty output from a successful run is still an answer, and DefaultDesktopId treats
// the two differently.
std::optional<QString> RunCommand(const QString& program, const QStringList& args) {
  if (QStandardPaths::findExecutable(program).isEmpty()) {
    return std::nullopt;
  }
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(5000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
    // Matters after a timeout, when the process is still running.
    p.kill();
    return std::nullopt;
  }
  return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

QStringList SplitPath(const QByteArray& value, const QString& fallback) {
  QString v = QString::fromLocal8Bit(value);
  // A variable that is unset and one that is set but empty both end up here and take the fallback.
  // With a value such as "/a/::/b" the result is "/a" and "/b".
  if (v.isEmpty()) {
    v = fallback;
  }
  QStringList out;
  for (const QString& d : v.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    out << QDir::cleanPath(d);
  }
  return out;
}

QStringList DataDirs() {
  // The user's own folder comes first, and FindDesktopFile stops at the first hit, so a user's
  // copy of a .desktop file wins over the system's.
  QStringList dirs =
      SplitPath(qgetenv("XDG_DATA_HOME"), QDir::homePath() + QStringLiteral("/.local/share"));
  dirs += SplitPath(qgetenv("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share"));
  return dirs;
}

QStringList ConfigDirs() {
  QStringList dirs =
      SplitPath(qgetenv("XDG_CONFIG_HOME"), QDir::homePath() + QStringLiteral("/.config"));
  dirs += SplitPath(qgetenv("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg"));
  return dirs;
}

// The first installed id listed for the MIME type in a group of an INI-like list file.
QString FirstListed(const QString& file, const QString& group, const QString& mimeType) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return {};
  }
  bool inGroup = false;
  // The "=" belongs to the key, so that a type does not match a longer one that merely begins with
  // it.
  const QString key = mimeType + QLatin1Char('=');
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
      continue;
    }
    if (!inGroup || !line.startsWith(key)) {
      continue;
    }
    for (const QString& id : line.mid(key.size()).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
      // Ids whose .desktop file is not installed are passed over: "gone.desktop;mpv.desktop;"
      // yields "mpv.desktop". When none on the line is installed, reading goes on with the next
      // line.
      if (!FindDesktopFile(id.trimmed()).isEmpty()) {
        return id.trimmed();
      }
    }
  }
  return {};
}

// String-level escapes of a desktop-entry value.
QString UnescapeValue(const QString& v) {
  QString out;
  out.reserve(v.size());
  for (qsizetype i = 0; i < v.size(); ++i) {
    const QChar c = v[i];
    if (c == QLatin1Char('\\') && i + 1 < v.size()) {
      const QChar n = v[i + 1];
      if (n == QLatin1Char('s')) {
        out += QLatin1Char(' ');
      } else if (n == QLatin1Char('n')) {
        out += QLatin1Char('\n');
      } else if (n == QLatin1Char('t')) {
        out += QLatin1Char('\t');
      } else if (n == QLatin1Char('r')) {
        out += QLatin1Char('\r');
      } else if (n == QLatin1Char('\\')) {
        out += QLatin1Char('\\');
      } else {
        // An unknown escape keeps its backslash, because sequences such as \" and \$ belong to the
        // quoting rules that SplitExec applies afterwards.
        out += c;
        out += n;
      }
      // Skips the escaped character too. Without this, the second backslash of \\s would start a
      // new escape and give a blank instead of \s.
      ++i;
      continue;
    }
    out += c;
  }
  return out;
}

}  // namespace

IPlayerLauncher& PlayerLauncher() {
  static TRealLauncher real;
  return g_launcher != nullptr ? *g_launcher : real;
}

void SetPlayerLauncher(IPlayerLauncher* launcher) {
  g_launcher = launcher;
}

std::optional<QStringList> SplitExec(const QString& exec) {
  QStringList args;
  QString cur;
  bool inArg = false;
  bool quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    if (quoted) {
      // Inside quotes a backslash escapes only these four characters; before any other it stays in
      // the argument as an ordinary character.
      if (c == QLatin1Char('\\') && i + 1 < exec.size() &&
          QStringLiteral("\"`$\\").contains(exec[i + 1])) {
        cur += exec[++i];
      } else if (c == QLatin1Char('"')) {
        // The closing quote does not end the argument, only a blank outside quotes or the end of
        // the text does: "a b"c is the single argument a bc.
        quoted = false;
      } else {
        cur += c;
      }
      continue;
    }
    if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
      if (inArg) {
        args << cur;
        cur.clear();
        inArg = false;
      }
      continue;
    }
    // Set before looking for a quote, so that an empty pair of quotes still counts: a "" b gives
    // three arguments, the middle one empty.
    inArg = true;
    if (c == QLatin1Char('"')) {
      quoted = true;
    } else {
      cur += c;
    }
  }
  if (quoted) {
    return std::nullopt;
  }
  if (inArg) {
    args << cur;
  }
  return args;
}

QStringList ExpandExec(const QStringList& exec, const QString& file, const QString& name,
                       const QStringList& beforeFile) {
  QStringList out;
  // True once the file is somewhere in the command. It keeps a later standalone code from adding
  // the file again and suppresses the append at the end.
  bool placed = false;
  auto placeFile = [&](const QString& value) {
    out += beforeFile;
    out << value;
    placed = true;
  };
  for (const QString& arg : exec) {
    // A field code standing alone for the file(s).
    if (arg == QLatin1String("%f") || arg == QLatin1String("%F")) {
      if (!placed) {
        placeFile(file);
      }
      continue;
    }
    if (arg == QLatin1String("%u") || arg == QLatin1String("%U")) {
      if (!placed) {
        placeFile(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded));
      }
      continue;
    }
    if (arg == QLatin1String("%i")) {
      continue;  // no icon
    }
    QString expanded;
    for (qsizetype i = 0; i < arg.size(); ++i) {
      if (arg[i] != QLatin1Char('%') || i + 1 >= arg.size()) {
        expanded += arg[i];
        continue;
      }
      const QChar code = arg[++i];
      switch (code.toLatin1()) {
        case '%':
          expanded += QLatin1Char('%');
          break;
        case 'f':
        case 'F':
          // Here the file becomes part of a longer word, so beforeFile is not inserted:
          // "--file=%f" turns into "--file=/m/a.mp3".
          expanded += file;
          placed = true;
          break;
        case 'u':
        case 'U':
          expanded += QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
          placed = true;
          break;
        case 'c':
          expanded += name;
          break;
        default:
          break;  // %k, %i inside a word and the deprecated codes expand to nothing
      }
    }
    out << expanded;
  }
  // With exec "mpv", beforeFile "--enqueue" and no field code, the result is "mpv --enqueue
  // /m/a.mp3". This also means the returned list is never empty.
  if (!placed) {
    placeFile(file);
  }
  return out;
}

std::optional<TDesktopApp> ReadDesktopFile(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
    return std::nullopt;
  }
  bool inEntry = false;
  QString exec, name, type;
  bool hidden = false;
  while (!f.atEnd()) {
    const QString line = QString::fromUtf8(f.readLine()).trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      // Only keys of this group count. Action groups in the same file have their own Exec and
      // Name, which would otherwise overwrite the main ones.
      inEntry = line == QLatin1String("[Desktop Entry]");
      continue;
    }
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (!inEntry || eq <= 0 || line.startsWith(QLatin1Char('#'))) {
      continue;
    }
    // Keys are compared whole, so a translated "Name[de]" is ignored and the plain Name is used.
    const QString key = line.left(eq).trimmed();
    const QString value = line.mid(eq + 1).trimmed();
    if (key == QLatin1String("Exec")) {
      exec = value;
    } else if (key == QLatin1String("Name")) {
      name = value;
    } else if (key == QLatin1String("Type")) {
      type = value;
    } else if (key == QLatin1String("Hidden")) {
      hidden = value == QLatin1String("true");
    }
  }
  // A missing Type is accepted, but any other type, such as Link, is refused because it names no
  // program to run.
  if (hidden || exec.isEmpty() || (!type.isEmpty() && type != QLatin1String("Application"))) {
    return std::nullopt;
  }
  // The two escape levels must be undone in this order: "\\$x" in the file first becomes "\$x",
  // and SplitExec then makes it $x.
  auto args = SplitExec(UnescapeValue(exec));
  if (!args || args->isEmpty()) {
    return std::nullopt;
  }
  TDesktopApp app;
  app.Id = QFileInfo(path).fileName();
  app.Name = name;
  app.Exec = *args;
  return app;
}

QString FindDesktopFile(const QString& id) {
  // An id is a plain file name; one with a slash is refused instead of being followed as a path.
  if (id.isEmpty() || id.contains(QLatin1Char('/'))) {
    return {};
  }
  for (const QString& dir : DataDirs()) {
    const QString apps = dir + QStringLiteral("/applications/");
    if (QFileInfo(apps + id).isFile()) {
      return apps + id;
    }
    // "kde-foo.desktop" may live in "kde/foo.desktop".
    QString sub = id;
    // Dashes turn into slashes one at a time from the left, each change staying in place:
    // "a-b-c.desktop" is tried as "a/b-c.desktop" and then "a/b/c.desktop". The loop ends when no
    // dash is left, or at once if the id starts with one.
    for (qsizetype p = sub.indexOf(QLatin1Char('-')); p > 0; p = sub.indexOf(QLatin1Char('-'), p)) {
      sub[p] = QLatin1Char('/');
      if (QFileInfo(apps + sub).isFile()) {
        return apps + sub;
      }
    }
  }
  return {};
}

QString DefaultDesktopId(const QString& mimeType, const TCommandRunner& run) {
  const TCommandRunner runner = run ? run : TCommandRunner(RunCommand);
  if (auto answer = runner(QStringLiteral("xdg-mime"),
                           {QStringLiteral("query"), QStringLiteral("default"), mimeType})) {
    // Once the command has answered, the list files are not consulted, even if the answer is empty
    // or names an application that is not installed. The empty result makes DefaultAppForFile go
    // on to its next type.
    const QString id = answer->section(QLatin1Char('\n'), 0, 0).trimmed();
    return FindDesktopFile(id).isEmpty() ? QString() : id;
  }
  // No xdg-mime: the lists it reads.
  for (const QString& dir : ConfigDirs()) {
    const QString id = FirstListed(dir + QStringLiteral("/mimeapps.list"),
                                   QStringLiteral("Default Applications"), mimeType);
    if (!id.isEmpty()) {
      return id;
    }
  }
  for (const QString& dir : DataDirs()) {
    const QString apps = dir + QStringLiteral("/applications/");
    // Order matters within a folder: mimeinfo.cache merely lists programs able to open a type, so
    // it is asked after the files that name a default.
    for (const auto& [file, group] :
         {std::pair{QStringLiteral("mimeapps.list"), QStringLiteral("Default Applications")},
          std::pair{QStringLiteral("defaults.list"), QStringLiteral("Default Applications")},
          std::pair{QStringLiteral("mimeinfo.cache"), QStringLiteral("MIME Cache")}}) {
      const QString id = FirstListed(apps + file, group, mimeType);
      if (!id.isEmpty()) {
        return id;
      }
    }
  }
  return {};
}

std::optional<TDesktopApp> DefaultAppForFile(const QString& file, const TCommandRunner& run) {
  static const QMimeDatabase db;
  // Matching by extension alone never opens the file, so a bare name that does not exist works as
  // well.
  const QMimeType type = db.mimeTypeForFile(file, QMimeDatabase::MatchExtension);
  QStringList types{type.name()};
  types += type.aliases();
  // Tried last, so that a file whose own type has no application, perhaps a playlist, still
  // reaches a program that plays MP3.
  types << QStringLiteral("audio/mpeg");
  for (const QString& mime : types) {
    const QString id = DefaultDesktopId(mime, run);
    if (!id.isEmpty()) {
      // An entry that is hidden or has no usable command does not end the search; the next type
      // gets its turn.
      if (auto app = ReadDesktopFile(FindDesktopFile(id))) {
        return app;
      }
    }
  }
  return std::nullopt;
}

bool PlayerProgramExists(const QString& program) {
  if (program.contains(QLatin1Char('/'))) {
    return QFileInfo(program).isFile();
  }
  return !program.isEmpty() && !QStandardPaths::findExecutable(program).isEmpty();
}

TLaunchPlan PlanHandOff(const TPlayerSettings& settings, const QString& file, bool enqueue,
                        const TCommandRunner& run) {
  TLaunchPlan plan;
  const QStringList before = enqueue && !settings.EnqueueArgument.isEmpty()
                                 ? QStringList{settings.EnqueueArgument}
                                 : QStringList{};
  if (!settings.PlayerFilename.isEmpty()) {
    // Playing takes the configured program unchecked and leaves a failure to the start itself.
    // Enqueueing checks first, because it can still fall back on the default application below.
    if (!enqueue || PlayerProgramExists(settings.PlayerFilename)) {
      plan.Kind = TLaunchPlan::TKind::Start;
      plan.Program = settings.PlayerFilename;
      plan.Args = before;
      plan.Args << file;
      return plan;
    }
  }
  if (!enqueue) {
    // For a file that does not exist the plan stays Nothing, and HandOff then returns false
    // without calling the launcher.
    if (QFileInfo::exists(file)) {
      plan.Kind = TLaunchPlan::TKind::OpenDefault;
      plan.File = file;
    }
    return plan;
  }
  // Enqueueing without a usable player: the default application's own command.
  if (auto app = DefaultAppForFile(file, run)) {
    const QStringList args = ExpandExec(app->Exec, file, app->Name, before);
    plan.Kind = TLaunchPlan::TKind::Start;
    plan.Program = args.front();
    plan.Args = args.mid(1);
  }
  return plan;
}

bool HandOff(const TLaunchPlan& plan) {
  switch (plan.Kind) {
    case TLaunchPlan::TKind::Start:
      return PlayerLauncher().StartDetached(plan.Program, plan.Args);
    case TLaunchPlan::TKind::OpenDefault:
      return PlayerLauncher().OpenDefault(plan.File);
    case TLaunchPlan::TKind::Nothing:
      break;
  }
  return false;
}

TPlayFilesResult PlayFiles(std::span<TcatItem* const> files, bool enqueue,
                           const TPlayerSettings& settings, bool extendedM3U,
                           std::string_view tempFolder) {
  TPlayFilesResult r;
  const TPlaylistWriteResult w = WriteTemporaryPlaylist(files, extendedM3U, tempFolder);
  // Path is copied before the check, so the caller gets whatever path the writer reported on
  // failure too.
  r.Path = w.Path;
  if (!w.Ok) {
    r.Message = w.Message;
    return r;
  }
  r.Written = true;
  // The player runs detached and may read the playlist after this returns, so the file is left in
  // place. Written with Started false tells the caller that only the start failed.
  r.Started = HandToPlayer(settings, QString::fromStdString(w.Path), enqueue);
  return r;
}

}  // namespace tb

// The windowed program: one instance per user, the main window, and the clean-up at exit.

#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>

#include "app/singleinstance.h"
#include "app/ui/guiprompter.h"
#include "app/ui/insertdiskprompt.h"
#include "app/ui/tmainwindow.h"
#include "platform/qt/udisks.h"
#include "playlists/tplayercontrol.h"
#include "settings/ttbnstorage.h"

namespace {

// The first argument that is not an option (nor the value of --settings).
QString CatalogArgument(const QStringList& args) {
  for (int i = 1; i < args.size(); ++i) {
    const QString& a = args[i];
    if (a == QLatin1String("--settings")) {
      ++i;
      continue;
    }
    if (a.startsWith(QLatin1String("--"))) {
      continue;
    }
    return a;
  }
  return {};
}

// The temporary playlists and listings of the run ("TBN3" + a number).
void RemoveTemporaryFiles() {
  QDir tmp(QDir::tempPath());
  const QStringList names = tmp.entryList({QStringLiteral("TBN3*")}, QDir::Files);
  for (const QString& n : names) {
    QFileInfo fi(tmp.filePath(n));
    if (fi.isFile() && fi.ownerId() == getuid()) {
      QFile::remove(fi.filePath());
    }
  }
}

// SIGTERM and SIGHUP reach the event loop through a socket pair.
int g_signalPipe[2] = {-1, -1};

void OnTerminate(int) {
  const char c = 1;
  [[maybe_unused]] ssize_t n = ::write(g_signalPipe[1], &c, 1);
}

constexpr char kUsage[] =
    "Usage: tunebinder [OPTIONS] [CATALOG.tbn]\n"
    "Catalogues music collections spread over many discs and drives.\n"
    "\n"
    "  CATALOG.tbn        open this catalog (in the running window, when there is one)\n"
    "  --settings FILE    use FILE for the settings instead of ~/.config/Vantorel/TBN3.conf\n"
    "  --help             print this help and exit\n"
    "  --version          print the version and exit\n"
    "\n"
    "The same catalogs work without windows with tunebinder-cli.\n";

}  // namespace

int main(int argc, char** argv) {
  // Options that need no window.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) {
      break;
    }
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::printf("tunebinder %s\n", TB_VERSION);
      return 0;
    }
  }
  QApplication app(argc, argv);
  // The icons live in the window library.
  Q_INIT_RESOURCE(resources);
  QApplication::setOrganizationName(QStringLiteral("Vantorel"));
  QApplication::setApplicationName(QStringLiteral("TBN3"));
  QApplication::setApplicationVersion(QStringLiteral(TB_VERSION));
  const QStringList args = QApplication::arguments();

  tb::TStorageLocation location;
  location.SettingsFile = tb::SettingsFileFromArguments(args);
  // "A player was found at the previous run" (WinampPrevInstalled) compares with now.
  location.PlayerInstalled = tb::PlayerInstalledNow;

  tb::TSingleInstance instance;
  {
    tb::TtbnStorage peek(location);
    peek.SaveOnDestroy = false;
    const QString catalog = CatalogArgument(args);
    if (!peek.AllowMultipleInstances() &&
        instance.NotifyRunning(
            1000, catalog.isEmpty() ? catalog : QFileInfo(catalog).absoluteFilePath())) {
      return 0;
    }
  }
  instance.Listen();

  // Ejecting asks UDisks2 first when it is on the system bus.
  tb::InstallUdisksEjector();
  tb::TGuiPrompter prompter;
  tb::SetPrompter(&prompter);
  tb::TInsertDiskPrompt diskPrompt;
  tb::vol::SetWaitPrompter(&diskPrompt);
  int rc;
  {
    tb::TMainWindow window(location);
    instance.OnActivate = [&window] { window.Activate(); };
    instance.OnOpen = [&window](const QString& path) { window.OpenCatalogFromOutside(path); };
    // The session ends or someone sends SIGTERM: a close that cannot ask.
    std::unique_ptr<QSocketNotifier> terminate;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signalPipe) == 0) {
      terminate = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
      QObject::connect(terminate.get(), &QSocketNotifier::activated, &window, [&window] {
        char c;
        [[maybe_unused]] ssize_t n = ::read(g_signalPipe[0], &c, 1);
        window.CloseWithoutAsking();
      });
      struct sigaction sa {};
      sa.sa_handler = OnTerminate;
      sigemptyset(&sa.sa_mask);
      sa.sa_flags = SA_RESTART;
      sigaction(SIGTERM, &sa, nullptr);
      sigaction(SIGHUP, &sa, nullptr);
    }
    window.SetCommandLineFile(CatalogArgument(args));
    window.show();
    rc = app.exec();
    instance.OnActivate = nullptr;
    instance.OnOpen = nullptr;
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
  }
  tb::vol::SetWaitPrompter(nullptr);
  tb::SetPrompter(nullptr);
  RemoveTemporaryFiles();
  return rc;
}

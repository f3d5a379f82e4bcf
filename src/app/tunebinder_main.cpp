// The windowed program: one instance per user, the main window, and the clean-up at exit.

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QStringList>

#include "app/singleinstance.h"
#include "settings/ttbnstorage.h"
#include "app/ui/guiprompter.h"
#include "app/ui/insertdiskprompt.h"
#include "app/ui/tmainwindow.h"
#include "platform/qt/udisks.h"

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

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // The icons live in the window library.
  Q_INIT_RESOURCE(resources);
  QApplication::setOrganizationName(QStringLiteral("Vantorel"));
  QApplication::setApplicationName(QStringLiteral("TBN3"));
  QApplication::setApplicationVersion(QStringLiteral(TB_VERSION));
  const QStringList args = QApplication::arguments();

  tb::TStorageLocation location;
  location.SettingsFile = tb::SettingsFileFromArguments(args);

  tb::TSingleInstance instance;
  {
    tb::TtbnStorage peek(location);
    peek.SaveOnDestroy = false;
    if (!peek.AllowMultipleInstances() && instance.NotifyRunning()) {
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
    window.SetCommandLineFile(CatalogArgument(args));
    window.show();
    rc = app.exec();
    instance.OnActivate = nullptr;
  }
  tb::vol::SetWaitPrompter(nullptr);
  tb::SetPrompter(nullptr);
  RemoveTemporaryFiles();
  return rc;
}

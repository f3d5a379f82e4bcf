#include "app/ui/helpcommands.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>
#include <QUuid>
#include <QVBoxLayout>
#include <QWhatsThis>

#include "app/commands.h"
#include "app/mainhost.h"
#include "app/ui/icons.h"
#include "app/ui/languagemenu.h"
#include "browse/ui/filelistview.h"
#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "settings/ttbnstorage.h"

namespace tb {

namespace {

// Guide pages by the object name of the focused window or view.
struct TPage {
  const char* Object;
  const char* Page;
};
const TPage kPages[] = {
    {"CatalogTree", "browsing.html"},
    {"GroupTree", "browsing.html"},
    {"vs1", "browsing.html"},
    {"vs2", "browsing.html"},
    {"vs3", "finding.html"},
    {"vs4", "finding.html"},
    {"vs5", "playlists.html"},
    {"SearchForm", "finding.html"},
    {"DupForm", "finding.html"},
    {"FilterToolbar", "finding.html"},
    {"AddVolumeForm", "volumes.html"},
    {"ScandiskForm", "volumes.html"},
    {"VolumePropsForm", "volumes.html"},
    {"TIDEditForm", "tags.html"},
    {"TEditValueForm", "tags.html"},
    {"TFieldsForm", "tags.html"},
    {"TAddNumbersForm", "tags.html"},
    {"TReplaceForm", "tags.html"},
    {"TSwapForm", "tags.html"},
    {"TRenamerForm", "renamer.html"},
    {"TCopyMoveForm", "fileops.html"},
    {"TFileOpForm", "fileops.html"},
    {"TFOErrorForm", "fileops.html"},
    {"ShowColumnsDialog", "browsing.html"},
    {"OptionsDialog", "options.html"},
    {"TsGeneral", "options.html#general"},
    {"TsScan", "options.html#scan"},
    {"TsFiling", "options.html#filing"},
    {"TsID3Tag", "options.html#id3tag"},
    {"TsFreedb", "options.html#freedb"},
    {"TsProxy", "options.html#proxy"},
    {"TsLinux", "options.html#linux"},
    {"PlaylistTree", "playlists.html"},
    {"TPrintForm", "reports.html"},
    {"TPrintPreview2Form", "reports.html"},
    {"TExportFLForm", "reports.html"},
};

// The web link for a command: a setting ("Help<Name>") wins over the language's default.
QString LinkFor(TtbnStorage& s, const char* setting, const QString& fallback) {
  const QString text = s.ReadString(QString::fromLatin1(setting)).value_or(QString()).trimmed();
  return text.isEmpty() ? fallback : text;
}

// The guide page of a widget: the first of it and its parents that has one.
QString PageForWidget(const QWidget* widget) {
  for (const QWidget* w = widget; w; w = w->parentWidget()) {
    const QString p = HelpPageFor(w->objectName());
    if (p != QLatin1String("index.html")) {
      return p;
    }
  }
  return QStringLiteral("index.html");
}

// F1 in a modal window: the main window's command cannot fire while its window is blocked,
// so the key opens the page of the control that got it here. A window's own F1
// shortcut comes first.
class TModalHelpKey : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) {
      return false;
    }
    const auto* key = static_cast<QKeyEvent*>(event);
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier ||
        static_cast<QWidget*>(watched)->window() != modal) {
      return false;
    }
    ShowHelpWindow(modal, PageForWidget(static_cast<QWidget*>(watched)));
    return true;
  }
};

bool OpenLink(const QString& address) {
  const QUrl url(address, QUrl::StrictMode);
  const QString scheme = url.scheme().toLower();
  // Only web pages and mail: a setting must not start programs.
  if (!url.isValid() || (scheme != QLatin1String("https") && scheme != QLatin1String("http") &&
                         scheme != QLatin1String("mailto"))) {
    return false;
  }
  return QDesktopServices::openUrl(url);
}

}  // namespace

bool ShowInFileManager(const QString& path) {
  const QFileInfo info(path);
  if (!info.exists()) {
    return false;
  }
  const QString target = info.absoluteFilePath();
  if (!info.isDir()) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString service = QStringLiteral("org.freedesktop.FileManager1");
    if (bus.isConnected() && bus.interface() &&
        (bus.interface()->isServiceRegistered(service).value() ||
         bus.interface()->activatableServiceNames().value().contains(service))) {
      QDBusMessage call =
          QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                         service, QStringLiteral("ShowItems"));
      call << QStringList{QUrl::fromLocalFile(target).toString()}
           << QUuid::createUuid().toString(QUuid::WithoutBraces);
      const QDBusMessage reply = bus.call(call, QDBus::Block, 3000);
      if (reply.type() == QDBusMessage::ReplyMessage) {
        return true;
      }
    }
  }
  // No file manager offers the selection: open the folder.
  const QString folder = info.isDir() ? target : info.absolutePath();
  return QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

QString UserGuideFolder() {
  const QString app = QCoreApplication::applicationDirPath();
  const QStringList candidates{
      app + QStringLiteral("/../share/tunebinder/doc"),
      app + QStringLiteral("/share/tunebinder/doc"),
  };
  for (const QString& c : candidates) {
    if (QFileInfo::exists(c + QStringLiteral("/index.html"))) {
      return QDir(c).canonicalPath();
    }
  }
  return {};
}

QString HelpPageFor(const QString& objectName) {
  for (const TPage& p : kPages) {
    if (objectName == QLatin1String(p.Object)) {
      return QString::fromLatin1(p.Page);
    }
  }
  return QStringLiteral("index.html");
}

void ShowHelpWindow(QWidget* parent, const QString& page) {
  const QString folder = UserGuideFolder();
  if (folder.isEmpty()) {
    Prompter().ShowMessage(MessageText(13), DialogText(2320), TPromptIcon::Error);
    return;
  }
  // One help window for the run, brought forward and turned to the page. Under another
  // parent it is made anew: a window under the main window is blocked while a dialog runs.
  static QPointer<QDialog> window;
  if (window && window->parentWidget() != parent) {
    delete window.data();
  }
  if (!window) {
    window = new QDialog(parent, Qt::Window);
    window->setObjectName(QStringLiteral("HelpWindow"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(UiDialog(2321));
    window->resize(820, 640);
    auto* layout = new QVBoxLayout(window);
    auto* browser = new QTextBrowser(window);
    browser->setObjectName(QStringLiteral("HelpBrowser"));
    browser->setOpenExternalLinks(true);
    browser->setSearchPaths({folder});
    layout->addWidget(browser);
    auto* buttons = new QDialogButtonBox(window);
    QPushButton* back = buttons->addButton(UiDialog(2322), QDialogButtonBox::ActionRole);
    QPushButton* home = buttons->addButton(UiDialog(2323), QDialogButtonBox::ActionRole);
    QPushButton* close = buttons->addButton(QDialogButtonBox::Close);
    QObject::connect(back, &QPushButton::clicked, browser, &QTextBrowser::backward);
    QObject::connect(browser, &QTextBrowser::backwardAvailable, back, &QWidget::setEnabled);
    back->setEnabled(false);
    QObject::connect(home, &QPushButton::clicked, browser,
                     [browser] { browser->setSource(QUrl(QStringLiteral("index.html"))); });
    QObject::connect(close, &QPushButton::clicked, window, &QWidget::close);
    layout->addWidget(buttons);
  }
  auto* browser = window->findChild<QTextBrowser*>(QStringLiteral("HelpBrowser"));
  browser->setSource(QUrl(page));
  window->show();
  window->raise();
  window->activateWindow();
  browser->setFocus();
}

void InstallHelpCommands(IMainHost& host) {
  TCommandRegistry& r = host.Commands();
  // The page for the window or view that has the focus.
  r.Bind("aHelpTopics", [&host] {
    ShowHelpWindow(host.DialogParent(), PageForWidget(QApplication::focusWidget()));
  });
  qApp->installEventFilter(new TModalHelpKey(host.Window()));
  r.Bind("aHelpWT", [] { QWhatsThis::enterWhatsThisMode(); });

  auto link = [&host](const char* setting, QString THelpLinks::*member) {
    return [&host, setting, member] {
      const THelpLinks defaults = HelpLinksFor(host.Settings().LangFile());
      const QString address = LinkFor(host.Settings(), setting, defaults.*member);
      if (!OpenLink(address)) {
        Prompter().ShowMessage(MessageText(13),
                               DialogText(2324) + std::string("\n") + address.toStdString(),
                               TPromptIcon::Error);
      }
    };
  };
  r.Bind("aHelpNews", link("HelpNewsPage", &THelpLinks::ProductPage));
  r.Bind("aHelpHomePage", link("HelpHomePage", &THelpLinks::HomePage));
  r.Bind("aHelpFeedback", link("HelpSupportEmail", &THelpLinks::SupportEmail));
  r.Bind("aHelpCheckForUpd", [&host] {
    const THelpLinks defaults = HelpLinksFor(host.Settings().LangFile());
    const QString address = LinkFor(host.Settings(), "HelpUpdatePage", defaults.CheckUpdates) +
                            QStringLiteral("?") + QCoreApplication::applicationVersion();
    if (!OpenLink(address)) {
      Prompter().ShowMessage(MessageText(13),
                             DialogText(2324) + std::string("\n") + address.toStdString(),
                             TPromptIcon::Error);
    }
  });

  r.Bind("aCmdExplorer", [&host] {
    // The file's or folder's disc first.
    QString path;
    const TSelectedRecords sel = host.SelectedRecords();
    TSubCatalog* volume = nullptr;
    if (TFileListView* list = host.ActiveList(); list && host.ViewHasFocus(list)) {
      const TRowRef row = list->FocusedRow();
      if (TcatItem* f = row.File()) {
        path = QString::fromStdString(f->FullPath());
        volume = f->Folder ? f->Folder->Volume : nullptr;
      } else if (TcatNode* n = row.Folder()) {
        path = QString::fromStdString(n->FullPath());
        volume = n->Volume;
      }
    } else if (!sel.Folders.empty()) {
      path = QString::fromStdString(sel.Folders.front()->FullPath());
      volume = sel.Folders.front()->Volume;
    }
    if (path.isEmpty()) {
      return;
    }
    if (volume && !volume->IsAvailable() && !host.InsertDisk(volume)) {
      return;
    }
    ShowInFileManager(path);
  });

  r.Bind("aHelpAbout", [&host] {
    QMessageBox box(host.DialogParent());
    box.setObjectName(QStringLiteral("AboutBox"));
    box.setWindowTitle(UiDialog(1255).remove(QLatin1Char('&')).remove(QStringLiteral("...")));
    box.setIconPixmap(AppIcon().pixmap(64, 64));
    box.setTextFormat(Qt::RichText);
    box.setText(QStringLiteral("<h3>%1 %2</h3><p>%3</p><p>%4</p>")
                    .arg(UiDialog(1202), QCoreApplication::applicationVersion(), UiDialog(1257),
                         UiDialog(2325).arg(QString::fromLatin1(qVersion()))));
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
  });
}

}  // namespace tb

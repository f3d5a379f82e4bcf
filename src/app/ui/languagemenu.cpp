/*
 * Applies a language file to the main window and lets the user switch between such files from a
 * menu. BuildLanguageMenu lists the files found in the language folders; a chosen entry goes to
 * SelectLanguage, which stores the name and calls ApplyMainWindowTexts to install the file and
 * hand the new texts, links and panel width to the window. The name in the storage is the shared
 * state: the check marks, the links and the notice are all derived from it.
 */
#include "app/ui/languagemenu.h"

#include <algorithm>

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>
#include <QRegularExpression>
#include <QWidget>

#include "app/tailocalizator.h"
#include "app/tlanguagefile.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "settings/ttbnstorage.h"

namespace tb {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

bool IsLanguage(const QString& file, const char* name) {
  return file.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

// Replaces one marker at most, and a pattern without the marker comes back unchanged.
QString ReplaceFirst(QString pattern, const QString& marker, const QString& text) {
  const qsizetype at = pattern.indexOf(marker);
  return at < 0 ? pattern : pattern.replace(at, marker.size(), text);
}

}  // namespace

// Matches the whole file name, ignoring case; a name not listed here gets the general set at the
// end.
THelpLinks HelpLinksFor(const QString& langFile) {
  if (IsLanguage(langFile, "german.ini")) {
    return {QStringLiteral("mailto:support@tunebinder.example.org"),
            QStringLiteral("https://tunebinder.example.org/de/"),
            QStringLiteral("https://tunebinder.example.org/de/pro/"),
            QStringLiteral("https://tunebinder.example.org/de/update/"),
            QStringLiteral("https://tunebinder.example.org/de/freedb/"),
            QStringLiteral("https://tunebinder.example.org/de/freedb-cd/")};
  }
  if (IsLanguage(langFile, "russian.ini") || IsLanguage(langFile, "ukrainian.ini")) {
    return {QStringLiteral("mailto:support@tunebinder.example.org"),
            QStringLiteral("https://tunebinder.example.org/ru/"),
            QStringLiteral("https://tunebinder.example.org/ru/pro/"),
            QStringLiteral("https://tunebinder.example.org/ru/update/"),
            QStringLiteral("https://tunebinder.example.org/ru/freedb/"),
            QStringLiteral("https://tunebinder.example.org/ru/freedb-cd/")};
  }
  return {QStringLiteral("mailto:support@tunebinder.example.org"),
          QStringLiteral("https://tunebinder.example.org/"),
          QStringLiteral("https://tunebinder.example.org/pro/"),
          QStringLiteral("https://tunebinder.example.org/update/"),
          QStringLiteral("https://tunebinder.example.org/freedb/"),
          QStringLiteral("https://tunebinder.example.org/freedb-cd/")};
}

// Measures the status text with seven digits in place of each conversion, so "%d files" is
// measured as "8888888 files", and adds two average characters as a margin. The language file must
// be installed first, since the text comes from it.
int StatusPanelWidth(const QFontMetrics& metrics) {
  static const QRegularExpression kConversion(QStringLiteral("%[-+ 0#]*[0-9]*(\\.[0-9]+)?[sdiuf]"));
  QString text = Q(StringText(105));
  text.replace(kConversion, QStringLiteral("8888888"));
  return metrics.horizontalAdvance(text) + 2 * metrics.averageCharWidth();
}

void ApplyMainWindowTexts(TtbnStorage& storage, IMainWindowTexts& window) {
  const QString path = storage.LanguageFilePath();
  // An empty path is passed when the file does not exist. This step comes first because the
  // translation, the headers and the panel width below read the installed texts.
  InstallLanguageFile(QFileInfo(path).isFile() ? path : QString(), storage.LegacyCodePage);

  TAILocalizator& localizator = window.MainLocalizator();
  localizator.LanguageFile.clear();  // the file just installed
  localizator.Translate();

  const QStringList current = window.FileListHeaders();
  QStringList headers;
  // The list counts from 0 and Strings from 1, so header 0 takes Strings 1. The header shown now
  // is passed along with the number.
  for (qsizetype i = 0; i < current.size(); ++i) {
    headers.append(Q(StringText(int(i) + 1, current[i].toStdString())));
  }
  window.SetFileListHeaders(headers);
  window.SetHelpLinks(HelpLinksFor(storage.LangFile()));
  // The cast gives null when the localizator's window is not a widget; the default font is
  // measured then.
  const auto* w = qobject_cast<QWidget*>(localizator.Window());
  window.SetStatusPanelWidth(
      StatusPanelWidth(w != nullptr ? w->fontMetrics() : QFontMetrics(QFont())));
}

QStringList LanguageFileNames(const QStringList& folders) {
  QStringList names;
  for (const QString& folder : folders) {
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files | QDir::Readable);
    for (const QFileInfo& f : entries) {
      if (f.suffix().compare(QLatin1String("ini"), Qt::CaseInsensitive) != 0) {
        continue;
      }
      // Folders are read in the order given, so "German.ini" in the first folder hides
      // "german.ini" in the second. Sorting waits until all folders are read, to keep that
      // precedence.
      const bool known = std::any_of(names.begin(), names.end(), [&](const QString& n) {
        return n.compare(f.fileName(), Qt::CaseInsensitive) == 0;
      });
      if (!known) {
        names.append(f.fileName());
      }
    }
  }
  std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
  });
  return names;
}

void BuildLanguageMenu(TtbnStorage& storage, QMenu* menu, IMainWindowTexts& window) {
  // Also deletes the entries the menu owns, and their connections with them, so the menu can be
  // rebuilt at any time.
  menu->clear();
  const QString pattern = Q(DialogText(116));
  const QStringList files = LanguageFileNames(storage.LanguageFolders());
  for (const QString& file : files) {
    QString caption = QFileInfo(file).completeBaseName();
    // "english.ini" reads "English" in the menu; the file keeps its name.
    if (!caption.isEmpty()) {
      caption[0] = caption[0].toUpper();
    }
    // A single '&' would become a keyboard mnemonic in the menu. The doubling is done on a copy,
    // as the hint below needs the plain caption.
    QAction* a = menu->addAction(QString(caption).replace(QLatin1Char('&'), QLatin1String("&&")));
    a->setData(file);
    a->setCheckable(true);
    a->setChecked(file.compare(storage.LangFile(), Qt::CaseInsensitive) == 0);
    const QString hint = ReplaceFirst(pattern, QStringLiteral("%s"), caption);
    a->setToolTip(hint);
    a->setStatusTip(hint);
    // Storage and window are held by reference and must outlive the menu's entries; the file name
    // is copied.
    QObject::connect(a, &QAction::triggered, menu, [&storage, &window, menu, file] {
      SelectLanguage(storage, window, file);
      // A click toggles the entry by itself, so all marks are set again from the storage. Choosing
      // the current language twice therefore leaves it checked.
      for (QAction* entry : menu->actions()) {
        entry->setChecked(
            entry->data().toString().compare(storage.LangFile(), Qt::CaseInsensitive) == 0);
      }
    });
  }
  menu->setEnabled(!files.isEmpty());
  menu->menuAction()->setEnabled(!files.isEmpty());
}

void SelectLanguage(TtbnStorage& storage, IMainWindowTexts& window, const QString& fileName) {
  const QString name = QFileInfo(fileName).completeBaseName();
  // Only the base names are compared, so "German.ini" and "german" count as the same language and
  // nothing is installed again.
  if (name.compare(QFileInfo(storage.LangFile()).completeBaseName(), Qt::CaseInsensitive) != 0) {
    storage.SetLanguageFile(name + QStringLiteral(".ini"));
    // Needs the name stored just before, and must be done before LanguageChanged, whose refreshes
    // use the new texts.
    ApplyMainWindowTexts(storage, window);
    window.LanguageChanged();
    // Read back from the storage, so that the notice fits the language actually set.
    const QString lang = storage.LangFile();
    QString notice;
    if (IsLanguage(lang, "german.ini")) {
      notice = QStringLiteral(
                   "Eine deutsche Ausgabe dieses Programms, \u201ETunebinder Pro\u201C, "
                   "steht auf unserer Webseite zum Herunterladen bereit:\n%1")
                   .arg(HelpLinksFor(lang).ProductPage);
    } else if (IsLanguage(lang, "russian.ini") || IsLanguage(lang, "ukrainian.ini")) {
      notice = QStringLiteral(
                   "\u0420\u0443\u0441\u0441\u043A\u0443\u044E \u0432\u0435\u0440\u0441\u0438"
                   "\u044E \u043F\u0440\u043E\u0433\u0440\u0430\u043C\u043C\u044B, "
                   "\u00ABTunebinder Pro\u00BB, \u043C\u043E\u0436\u043D\u043E "
                   "\u0441\u043A\u0430\u0447\u0430\u0442\u044C \u0441 \u043D\u0430\u0448"
                   "\u0435\u0433\u043E \u0441\u0430\u0439\u0442\u0430:\n%1")
                   .arg(HelpLinksFor(lang).ProductPage);
    }
    if (!notice.isEmpty()) {
      Prompter().ShowMessage(MessageText(10), notice.toStdString(), TPromptIcon::Information);
    }
  }
  // Runs even when the language stays the same.
  window.RefreshFilterToolbar();
}

}  // namespace tb

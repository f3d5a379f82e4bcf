#pragma once
// The language of the main window: applying the language file's texts, the language menu
// and switching languages at run time. The main window implements IMainWindowTexts.

#include <QString>
#include <QStringList>

class QFontMetrics;
class QMenu;
class QWidget;

namespace tb {

class TAILocalizator;
class TtbnStorage;

// The addresses of the Help menu's web links; three sets, chosen by the language file.
struct THelpLinks {
  QString SupportEmail;
  QString HomePage;
  QString ProductPage;
  QString CheckUpdates;
  QString FreedbInfo;
  QString OrderDatabase;
};
THelpLinks HelpLinksFor(const QString& langFile);

class IMainWindowTexts {
 public:
  virtual ~IMainWindowTexts() = default;
  // The main window's translation list (a TWidgetLocalizator rooted at the window).
  virtual TAILocalizator& MainLocalizator() = 0;
  // The first File List's header texts in the order of Strings 1 to 16 ("Name" ... "Index";
  // without the "#" column).
  virtual QStringList FileListHeaders() const = 0;
  // The translated headers for all five File Lists; entry 14 (Strings 15, "Date Modified")
  // also labels the duplicate finder's box.
  virtual void SetFileListHeaders(const QStringList& headers) = 0;
  virtual void SetHelpLinks(const THelpLinks& links) {}
  // Width of the first status bar panel.
  virtual void SetStatusPanelWidth(int width) {}
  // After a switch: category 0 becomes StringText(53); the category choices of the search
  // and duplicate panes, the status texts and the File Lists are refreshed; the playlist
  // basket is repainted.
  virtual void LanguageChanged() {}
  virtual void RefreshFilterToolbar() {}
};

// Installs the language file of the settings (when it exists) as the program's texts, then
// translates the main window, its File List headers, links and status panel width.
void ApplyMainWindowTexts(TtbnStorage& storage, IMainWindowTexts& window);

// Fills `menu` with one checkable entry per language file (sorted by name, the current one
// checked); disabled when there is none. Choosing an entry runs SelectLanguage.
void BuildLanguageMenu(TtbnStorage& storage, QMenu* menu, IMainWindowTexts& window);

// Switches to the language file `fileName` (missing: "english.ini"). The German, Russian
// and Ukrainian files bring a notice about the edition in that language.
void SelectLanguage(TtbnStorage& storage, IMainWindowTexts& window, const QString& fileName);

// Width the first status bar panel needs for Strings 105 with "8888888" for each value.
int StatusPanelWidth(const QFontMetrics& metrics);

// Language files in the folders, first folder winning for equal names (ignoring case),
// sorted by name.
QStringList LanguageFileNames(const QStringList& folders);

}  // namespace tb

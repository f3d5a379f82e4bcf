#pragma once
// Help menu, "Explore" and the help window over the installed user guide.

#include <QString>
#include <QStringList>

class QWidget;

namespace tb {

class IMainHost;

// Shows `path` in the desktop's file manager: with the file selected over D-Bus
// (org.freedesktop.FileManager1.ShowItems), else the folder opened with xdg-open.
// A folder is opened itself. False when nothing could be shown.
bool ShowInFileManager(const QString& path);

// The folder of the installed user guide (share/tunebinder/doc beside the program, the
// source tree's docs/ when run from the build tree); empty when not found.
QString UserGuideFolder();
// The guide page for a window or view (object name), "index.html" for the rest.
QString HelpPageFor(const QString& objectName);
// Opens the help window on `page` (a file of the guide).
void ShowHelpWindow(QWidget* parent, const QString& page);

// Binds aHelpTopics, aHelpWT, the web links, aCmdExplorer and aHelpAbout.
void InstallHelpCommands(IMainHost& host);

}  // namespace tb

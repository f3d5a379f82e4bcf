/*
 * Binds the import commands for catalogs and categories and the export command for categories.
 * Every handler asks for a path in a file dialog, passes it to a core function that works on the
 * host's catalog, and shows a message when that function reports trouble. The work directory in
 * the settings ties the dialogs together: it decides where each one opens and follows the files
 * chosen.
 */
#include "app/ui/importcommands.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QUrl>

#include "app/catalogdocument.h"
#include "app/commands.h"
#include "app/mainhost.h"
#include "core/tcatalog.h"
#include "core/timport.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "settings/ttbnstorage.h"

namespace tb {

namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// An empty path from Qt means the dialog was cancelled, which becomes nullopt. The work directory
// moves as soon as a file is chosen, even if the import then fails.
std::optional<QString> AskOpen(IMainHost& host, int caption, int filter) {
  const QString path = QFileDialog::getOpenFileName(host.DialogParent(), Q(MessageText(caption)),
                                                    host.Settings().WorkDirectory(),
                                                    QtFileFilter(Q(StringText(filter))));
  if (path.isEmpty()) {
    return std::nullopt;
  }
  host.Settings().SetWorkDirectory(QFileInfo(path).absolutePath());
  return path;
}

// A result that is not Ok but has no message stays silent too.
void Report(const TImportResult& r) {
  if (r.Status == TImportStatus::Ok || r.Message.empty()) {
    return;
  }
  Prompter().ShowMessage(
      MessageText(13), r.Message,
      r.Status == TImportStatus::Partial ? TPromptIcon::Warning : TPromptIcon::Error);
}

}  // namespace

QString QtFileFilter(const QString& windowsFilter) {
  const QStringList parts = windowsFilter.split(QLatin1Char('|'));
  QStringList out;
  // Labels and patterns alternate, so the loop takes two parts at a time; a last part without a
  // partner is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString label = parts[i];
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    // Qt reads the patterns from the parentheses; add them when the label has none.
    if (!label.contains(QLatin1Char('('))) {
      label += QStringLiteral(" (") + patterns + QLatin1Char(')');
    } else {
      // The parentheses are rebuilt from the real patterns, since Qt filters by them: "Lists
      // (*.m3u)|*.m3u;*.pls" gives "Lists (*.m3u *.pls)".
      label = label.left(label.indexOf(QLatin1Char('('))).trimmed() + QStringLiteral(" (") +
              patterns + QLatin1Char(')');
    }
    out << label;
  }
  // Text without a '|' forms no pair and is returned unchanged.
  return out.isEmpty() ? windowsFilter : out.join(QStringLiteral(";;"));
}

void InstallImportCommands(IMainHost& host) {
  TCommandRegistry& r = host.Commands();
  // The handlers hold the host by reference, so it must outlive the commands bound here.
  r.Bind("aFileImportDatabase", [&host] {
    if (host.Busy()) {
      return;
    }
    const std::optional<QString> path = AskOpen(host, 15, 65);
    if (!path) {
      return;
    }
    // The catalog tells the window of each volume it appends (rows in the folder tree).
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const TImportResult result = ImportCatalog(host.Catalog(), path->toStdString());
    // Restored before Report, so that the message box does not appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    Report(result);
    host.RefreshGroupTree();
    host.RefreshStatus();
    host.Document().UpdateTitle();
  });
  r.Bind("aFileImportCategories", [&host] {
    if (host.Busy()) {
      return;
    }
    const std::optional<QString> path = AskOpen(host, 15, 66);
    if (!path) {
      return;
    }
    Report(ImportCategories(host.Catalog(), path->toStdString()));
    host.Document().UpdateTitle();
    host.RefreshViews();
  });
  r.Bind("aFileExportCategories", [&host] {
    const QString chosen = QFileDialog::getSaveFileName(
        host.DialogParent(), Q(MessageText(17)), host.Settings().WorkDirectory(),
        QtFileFilter(Q(StringText(67))), nullptr, QFileDialog::DontConfirmOverwrite);
    if (chosen.isEmpty()) {
      return;
    }
    const TExportResult result = ExportCategories(host.Catalog(), chosen.toStdString());
    if (!result.Ok) {
      Prompter().ShowMessage(MessageText(13), result.Message, TPromptIcon::Error);
      return;
    }
    // From here on the path in the result counts, not the one chosen in the dialog.
    host.Settings().SetWorkDirectory(QFileInfo(Q(result.Path)).absolutePath());
    if (Prompter().Ask(MessageText(10), MessageText(23), TPromptIcon::Question,
                       {TPromptAnswer::Yes, TPromptAnswer::No},
                       TPromptAnswer::No) == TPromptAnswer::Yes) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(Q(result.Path)));
    }
  });
}

}  // namespace tb

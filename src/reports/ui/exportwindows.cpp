// "Export Database to CSV", "Generate File Listing" and the group tree's "Generate Listing".
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QProgressDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/mainhost.h"
#include "browse/groups.h"
#include "browse/ui/filelistmodel.h"
#include "browse/ui/filelistview.h"
#include "browse/ui/grouptreemodel.h"
#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "playlists/tplaylistfile.h"
#include "reports/texportdb.h"
#include "reports/tfilelisting.h"
#include "reports/treportdata.h"
#include "reports/ui/reportwindows.h"
#include "settings/ttbnstorage.h"

namespace tb::reports {
namespace {

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// "CSV File (*.csv)|*.csv" -> "CSV File (*.csv)".
QString QtFilter(const std::string& windowsFilter) {
  const size_t bar = windowsFilter.find('|');
  return Q(bar == std::string::npos ? windowsFilter : windowsFilter.substr(0, bar));
}

// The dialog text holds one choice per line; the position of a line is the choice's number.
QStringList Items(int dialogNumber) {
  return Q(DialogText(dialogNumber)).split(QLatin1Char('\n'));
}

// Shared last step of the export and file listing windows; only an explicit Yes opens the file,
// with the program the desktop assigns to it.
void AskToOpen(IMainHost& host, const std::string& path) {
  const TPromptAnswer a =
      host.Prompter().Ask(MessageText(10), MessageText(23), TPromptIcon::Question,
                          {TPromptAnswer::Yes, TPromptAnswer::No}, TPromptAnswer::No);
  if (a == TPromptAnswer::Yes) {
    QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
  }
}

// The first template folder that holds the file wins, so their order sets the priority. An empty
// result means none has it, and the caller must check for that.
std::string ExportTemplatePath() {
  for (const QString& folder : TemplateFolders()) {
    const QString path = QDir(folder).filePath(QStringLiteral("exportdb.trt"));
    if (QFileInfo::exists(path)) {
      return path.toStdString();
    }
  }
  return {};
}

// A row stands for a file or a folder. A folder is replaced by all files below it, those of its
// sub-folders first.
void AppendRowFiles(const TRowRef& r, std::vector<TcatItem*>& out) {
  if (r.File() != nullptr) {
    out.push_back(r.File());
  } else {
    CollectFolderFiles(r.Folder(), out);
  }
}

}  // namespace

// Gathers what the print range choices can draw on. Without an active list the selected rows, the
// list rows and the sort column keep their defaults, while the volume names are still filled.
TReportSources CollectReportSources(IMainHost& host) {
  TReportSources s;
  if (TFileListView* list = host.ActiveList()) {
    for (const TRowRef& r : list->SelectedRows()) {
      AppendRowFiles(r, s.Selected);
    }
    if (TFileListModel* m = list->ListModel()) {
      for (const TRowRef& r : m->Rows()) {
        AppendRowFiles(r, s.ListRows);
      }
      s.SortColumn = m->SortColumn();
    }
  }
  for (const auto& v : host.Catalog().Volumes) {
    s.VolumeNames.push_back(v->Name);
  }
  // Sorts only the collected names; the catalog keeps its own volume order.
  std::sort(s.VolumeNames.begin(), s.VolumeNames.end());
  // Without an open folder, or with one that has no volume, CurrentVolume keeps its default.
  if (TcatNode* open = host.OpenFolder(); open != nullptr && open->Volume != nullptr) {
    s.CurrentVolume = open->Volume->Name;
  }
  return s;
}

// Runs the column choice and the export in one modal dialog. The click handler captures locals by
// reference, which works because exec() returns before they go out of scope.
void RunExportDatabase(IMainHost& host) {
  QDialog dlg(host.DialogParent());
  dlg.setWindowTitle(QStringLiteral("Export Database to CSV"));
  auto* layout = new QVBoxLayout(&dlg);
  auto* label = new QLabel(QStringLiteral("&Select the columns you would like to export:"), &dlg);
  auto* list = new QListWidget(&dlg);
  label->setBuddy(list);
  // Items are added in column order and not sorted, so a row's index in the list is also its
  // column number, which the click handler relies on.
  for (int c = 0; c < kExportColumnCount; ++c) {
    auto* item = new QListWidgetItem(Q(std::string(ExportColumnCaption(c))), list);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
  }
  list->setCurrentRow(0);
  auto* buttons = new QDialogButtonBox(&dlg);
  QPushButton* exportButton =
      buttons->addButton(QStringLiteral("&Export"), QDialogButtonBox::AcceptRole);
  buttons->addButton(Q(DialogText(563)), QDialogButtonBox::RejectRole);
  exportButton->setDefault(true);
  layout->addWidget(label);
  layout->addWidget(list);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  // The button runs this handler instead of closing the dialog, and accept() comes last. Each
  // early return thus leaves the window open with the ticks in place for another try.
  QObject::connect(exportButton, &QPushButton::clicked, &dlg, [&] {
    std::vector<int> columns;
    for (int c = 0; c < list->count(); ++c) {
      if (list->item(c)->checkState() == Qt::Checked) {
        columns.push_back(c);
      }
    }
    if (columns.empty()) {
      host.Prompter().ShowMessage(MessageText(13), "Tick at least one column.",
                                  TPromptIcon::Warning);
      return;
    }
    const QString chosen = QFileDialog::getSaveFileName(
        &dlg, Q(MessageText(17)), host.Settings().WorkDirectory(), QtFilter(StringText(69)));
    if (chosen.isEmpty()) {
      return;  // the export dialog stays open
    }
    const std::string tmpl = ExportTemplatePath();
    if (tmpl.empty()) {
      host.Prompter().ShowMessage(MessageText(13), "The template exportdb.trt was not found.",
                                  TPromptIcon::Error);
      return;
    }
    QProgressDialog progress(QStringLiteral("Exporting..."), Q(DialogText(563)), 0, 100, &dlg);
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(500);
    const TExportResult r = ExportDatabaseCsv(
        host.Catalog(), tmpl, chosen.toStdString(), columns, [&](size_t row, size_t count) {
          // Row 4000 of 16000 sets 25 percent. Updating at each 2000th row keeps the cost low, and
          // processEvents lets a click on Cancel come through; a count of 0 is caught to avoid
          // dividing by zero.
          if (row % 2000 == 0) {
            progress.setValue(count == 0 ? 0 : static_cast<int>(row * 100 / count));
            QApplication::processEvents();
          }
          return !progress.wasCanceled();
        });
    // Takes the progress window away before a message or question appears.
    progress.reset();
    if (!r.Ok) {
      if (!r.Cancelled) {
        host.Prompter().ShowMessage(MessageText(13), r.Error, TPromptIcon::Error);
      }
      return;
    }
    AskToOpen(host, r.OutputPath);
    dlg.accept();
  });
  dlg.exec();
}

void RunGenerateFileListing(IMainHost& host) {
  TFileListView* view = host.ActiveList();
  TFileListModel* model = view != nullptr ? view->ListModel() : nullptr;
  if (model == nullptr) {
    return;
  }
  QDialog dlg(host.DialogParent());
  dlg.setObjectName(QStringLiteral("TExportFLForm"));
  dlg.setWindowTitle(Q(DialogText(1100)));
  auto* layout = new QVBoxLayout(&dlg);
  auto* formatBox = new QGroupBox(Q(DialogText(1101)), &dlg);
  auto* formatLayout = new QVBoxLayout(formatBox);
  std::vector<QRadioButton*> formats;
  const QStringList formatItems = Items(1102);
  const char* accel[] = {"&", "&", "&", "&"};
  // A button's index is the format number used below, and filters[] has an entry for each of the
  // four.
  for (int i = 0; i < formatItems.size() && i < 4; ++i) {
    auto* b = new QRadioButton(QLatin1String(accel[i]) + formatItems[i], formatBox);
    formatLayout->addWidget(b);
    formats.push_back(b);
  }
  formats[0]->setChecked(true);
  auto* rangeBox = new QGroupBox(Q(DialogText(1103)), &dlg);
  auto* rangeLayout = new QVBoxLayout(rangeBox);
  const QStringList rangeItems = Items(1104);
  auto* allFiles = new QRadioButton(QLatin1String("&") + rangeItems.value(0), rangeBox);
  auto* selectedOnly = new QRadioButton(QLatin1String("&") + rangeItems.value(1), rangeBox);
  rangeLayout->addWidget(allFiles);
  rangeLayout->addWidget(selectedOnly);
  allFiles->setChecked(true);
  // Taken once, before the dialog opens. With nothing selected the range box is disabled and the
  // listing covers all rows.
  const std::vector<TRowRef> selected = view->SelectedRows();
  rangeBox->setEnabled(!selected.empty());
  auto* buttons = new QDialogButtonBox(&dlg);
  QPushButton* ok = buttons->addButton(Q(DialogText(562)), QDialogButtonBox::AcceptRole);
  buttons->addButton(Q(DialogText(563)), QDialogButtonBox::RejectRole);
  ok->setDefault(true);
  layout->addWidget(formatBox);
  layout->addWidget(rangeBox);
  layout->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  QObject::connect(ok, &QPushButton::clicked, &dlg, [&] {
    int format = 0;
    for (size_t i = 0; i < formats.size(); ++i) {
      if (formats[i]->isChecked()) {
        format = static_cast<int>(i);
      }
    }
    const int filters[] = {71, 70, 67, 72};
    const QString chosen =
        QFileDialog::getSaveFileName(&dlg, Q(MessageText(17)), host.Settings().WorkDirectory(),
                                     QtFilter(StringText(filters[format])));
    if (chosen.isEmpty()) {
      return;
    }
    // The name may differ from the one chosen, so this path is used for writing and for opening.
    const std::string path = ListingFileName(chosen.toStdString(), format);
    const bool onlySelected = rangeBox->isEnabled() && selectedOnly->isChecked();
    std::vector<TRowRef> rows = onlySelected ? selected : model->Rows();
    std::string error;
    if (format == kListingM3u) {
      // The playlist takes the rows the list shows (the quick filter's hidden rows stay out).
      std::vector<TcatItem*> files;
      // Goes by row number because isRowHidden needs it, and this also keeps the list's order for
      // a selection. With a selection only membership counts; whether a row is hidden is tested
      // just for the full range.
      for (int r = 0; r < static_cast<int>(model->Rows().size()); ++r) {
        const TRowRef row = model->RowAt(r);
        if (onlySelected ? std::find(selected.begin(), selected.end(), row) == selected.end()
                         : view->isRowHidden(r, QModelIndex())) {
          continue;
        }
        AppendRowFiles(row, files);
      }
      const TPlaylistWriteResult w =
          WritePlaylist(path, files, TPlaylistFormat::M3U, host.Settings().EnableID3Usage);
      if (!w.Ok) {
        host.Prompter().ShowMessage(MessageText(13), w.Message, TPromptIcon::Error);
      }
      AskToOpen(host, w.Ok ? w.Path : path);
      dlg.accept();
      return;
    }
    // The visible columns in the order shown.
    QHeaderView* header = view->header();
    std::vector<int> columns;
    // v is the position on screen and logicalIndex gives the model's column there: if column 5 was
    // dragged to the front, v = 0 yields 5. Hidden sections are left out.
    for (int v = 0; v < header->count(); ++v) {
      const int logical = header->logicalIndex(v);
      if (!header->isSectionHidden(logical)) {
        columns.push_back(logical);
      }
    }
    TListingTable table = RowListingTable(rows, columns);
    // The captions are replaced by the list's own header texts, in the same order as the columns,
    // so each caption stands over its data.
    table.Captions.clear();
    for (int c : columns) {
      table.Captions.push_back(
          model->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString());
    }
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool written = WriteListing(path, format, table, &error);
    // Restored before the result is tested, so that no message or question appears under the wait
    // cursor.
    QApplication::restoreOverrideCursor();
    if (!written) {
      host.Prompter().ShowMessage(MessageText(13), error, TPromptIcon::Error);
      dlg.accept();
      return;
    }
    AskToOpen(host, path);
    dlg.accept();
  });
  dlg.exec();
}

// Writes the values of the tree's current group to a temporary file and opens it without asking.
// It does nothing unless the current row is a top-level group from Titles to Categories.
void RunGenerateGroupListing(IMainHost& host) {
  QTreeView* tree = host.GroupTree();
  if (tree == nullptr) {
    return;
  }
  const QModelIndex index = tree->currentIndex();
  if (!index.isValid() || index.parent().isValid()) {
    return;
  }
  const auto group = TGroupTreeModel::GroupOf(index);
  // The comparison depends on the order of TGroup: the groups that can be listed must stay between
  // Titles and Categories.
  if (!group || *group < TGroup::Titles || *group > TGroup::Categories) {
    return;
  }
  // Built apart from the tree: a collapsed row stays collapsed, an expanded one keeps its list.
  const TQCountStringList values = BuildGroupValues(host.Catalog(), *group);
  std::vector<std::string> entries;
  entries.reserve(values.Count());
  for (size_t i = 0; i < values.Count(); ++i) {
    entries.push_back(values[i].Text);
  }
  std::string error;
  const std::string path = WriteTempListing(entries, QDir::tempPath().toStdString(), &error);
  if (path.empty()) {
    host.Prompter().ShowMessage(MessageText(13), error, TPromptIcon::Error);
    return;
  }
  QDesktopServices::openUrl(QUrl::fromLocalFile(Q(path)));
}

}  // namespace tb::reports

/*
 * Runs a modal window whose four pages work on one set of files: on each page Test computes a
 * proposal and Apply writes it. The first two pages share the TRenItem objects owned by m_list,
 * while the two album pages each own a vector of TAlbumRow copies. Tree rows carry raw pointers to
 * these objects, so rows must go or be rebuilt whenever their objects do. Album lookups run on a
 * single worker, m_thread, which posts its lines and its result back to the window's thread.
 * Filling and applying stay on the window's thread and process events in between, so that Esc and
 * Close get through.
 */
#include "renamer/ui/renamerwindow.h"

#include <algorithm>
#include <set>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "renamer/discid.h"
#include "renamer/localfreedb.h"
#include "renamer/lookupsettings.h"
#include "renamer/renpaths.h"
#include "renamer/renstatus.h"
#include "renamer/trencatalog.h"
#include "settings/ttbnstorage.h"
#include "tags/batchops.h"
#include "tags/ui/batchdialogs.h"

#ifndef TB_VERSION
// Fallback for builds that do not define the version; it goes into the options of the Freedb and
// MusicBrainz lookups.
#define TB_VERSION "3"
#endif

namespace tb {
namespace {

using namespace tb::renamer;

QString Q(const std::string& s) {
  return QString::fromStdString(s);
}
std::string S(const QString& s) {
  return s.toStdString();
}

// Data role that holds an object pointer as an integer. On the rename and extract pages it points
// to a TRenItem, on the two album pages to a TAlbumRow. Nothing checks the type, so ItemOf and
// AlbumRowOf must be used only on rows of their own pages.
constexpr int kRoleItem = Qt::UserRole + 1;
constexpr const char* kFormName = "TRenamerForm";

// Columns of the tag lists (pages 1 to 3).
enum {
  // The order is relied on in several places: TagHeaders lists its captions in it,
  // ApplyAutoColumns indexes its tag names from kColTitle, and the loops from kColTitle to
  // kColComment expect every column between them to be a tag field.
  kColName,
  kColTitle,
  kColArtist,
  kColAlbum,
  kColYear,
  kColGenre,
  kColTrack,
  kColComment,
  kColStatus,
  kColCount
};

QStringList TagHeaders() {
  return {QObject::tr("Filename"), QObject::tr("Title"),   QObject::tr("Artist"),
          QObject::tr("Album"),    QObject::tr("Year"),    QObject::tr("Genre"),
          QStringLiteral("#"),     QObject::tr("Comment"), QObject::tr("Status")};
}

std::string NameWithoutExtension(std::string_view path) {
  std::string_view name = FileNameOf(path);
  std::string_view ext = ExtensionOf(path);
  // Works by lengths alone, so the extension has to be the tail of the file name; without one the
  // whole name is returned.
  return std::string(name.substr(0, name.size() - ext.size()));
}

// The tag field of a file or album row shown in a column (none for the other columns).
template <typename TRow>
std::string* FieldOf(TRow& row, int column) {
  // Works for both row types because their tag members have the same names. The pointer leads into
  // the row and lives as long as it does. Callers take nullptr as the sign that a column cannot be
  // edited.
  switch (column) {
    case kColTitle:
      return &row.Title;
    case kColArtist:
      return &row.Artist;
    case kColAlbum:
      return &row.Album;
    case kColYear:
      return &row.Year;
    case kColGenre:
      return &row.Genre;
    case kColTrack:
      return &row.Track;
    case kColComment:
      return &row.Comment;
    default:
      return nullptr;
  }
}

// The web page's rows: a row dragged onto another reports (from, to, started on the file
// name) instead of moving.
class TSwapList : public QTreeWidget {
 public:
  std::function<void(int, int, bool)> OnSwap;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    // The column is noted at the press, because by the time of the drop the pointer may be over
    // another one. It decides whether files or tags are swapped.
    m_pressColumn = columnAt(event->position().toPoint().x());
    QTreeWidget::mousePressEvent(event);
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    QTreeWidget::dragMoveEvent(event);
    // The base class has its own idea of what may be dropped, so its verdict is replaced: only
    // drags from this same list, and only over a row.
    event->setAccepted(event->source() == this && itemAt(event->position().toPoint()));
  }
  void dropEvent(QDropEvent* event) override {
    QTreeWidgetItem* target = itemAt(event->position().toPoint());
    QTreeWidgetItem* source = currentItem();
    // The base handler is not called and the action is set to ignore, because after a move action
    // Qt would delete the dragged row from the source. The rows stay in place and OnSwap exchanges
    // their contents instead.
    event->setDropAction(Qt::IgnoreAction);
    event->accept();
    if (target && source && target != source && OnSwap) {
      OnSwap(indexOfTopLevelItem(source), indexOfTopLevelItem(target), m_pressColumn == 0);
    }
  }

 private:
  int m_pressColumn = -1;
};

QTreeWidget* MakeList(const QStringList& headers, QTreeWidget* list = nullptr) {
  if (list == nullptr) {
    list = new QTreeWidget;
  }
  list->setHeaderLabels(headers);
  list->setRootIsDecorated(false);
  list->setUniformRowHeights(true);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  list->setContextMenuPolicy(Qt::CustomContextMenu);
  // With sorting enabled, an edited cell in the sort column would make its row jump at once. Rows
  // are sorted only by the explicit sortItems calls in the header handlers.
  list->setSortingEnabled(false);
  list->header()->setSectionsClickable(true);
  list->header()->setSortIndicatorShown(false);  // until a header is clicked
  return list;
}

}  // namespace

TRenamerWindow::TRenamerWindow(TCatalog& catalog, TtbnStorage& settings,
                               const std::vector<TcatItem*>& files, int firstPage,
                               TRenamerHost host, QWidget* parent)
    : QDialog(parent), m_catalog(catalog), m_settings(settings), m_host(std::move(host)) {
  setWindowTitle(tr("File Renamer"));
  setObjectName(QString::fromLatin1(kFormName));
  // Both templates share one restriction, so its kind and its two options for spaces and
  // underscores apply to whichever page is tested next.
  m_renameTemplate.Restrict = &m_restrict;
  m_extractTemplate.Restrict = &m_restrict;
  m_list.RenameTemplate = &m_renameTemplate;
  m_list.ExtractTemplate = &m_extractTemplate;

  m_tabs = new QTabWidget;
  // The tab order gives the pages their numbers 0 to 3, which index m_lists, m_test and m_apply.
  // BuildWebPage also connects the Freedb list, so the Freedb page has to be built before it.
  m_tabs->addTab(BuildRenamePage(), tr("Tag to Filename"));
  m_tabs->addTab(BuildExtractPage(), tr("Filename to Tag"));
  m_tabs->addTab(BuildFreedbPage(), tr("Album Tag from Freedb"));
  m_tabs->addTab(BuildWebPage(), tr("Album Tag from Amazon"));
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(m_tabs);
  resize(900, 560);
  if (auto g = m_settings.ReadBinary(QStringLiteral("TRenamerForm/Geometry"))) {
    restoreGeometry(*g);
  }
  for (int p = 0; p < 4; ++p) {
    if (auto h = m_settings.ReadBinary(QStringLiteral("TRenamerForm/Columns%1").arg(p))) {
      m_lists[p]->header()->restoreState(*h);
    }
  }
  // Has to follow restoreState, because a stored column state also restores which columns are
  // visible.
  m_lists[kPageFreedb]->setColumnHidden(kColComment, true);
  m_lists[kPageWeb]->setColumnHidden(kColComment, true);
  for (QTreeWidget* list : m_lists) {
    list->installEventFilter(this);
  }
  // The files are only kept here; Populate turns them into rows once the window is running.
  m_files = files;
  m_firstPage = firstPage;
}

int TRenamerWindow::RunModal() {
  // A zero timer fires inside the event loop that exec starts. The window can therefore be shown,
  // repainted and closed while a long list is still being filled.
  QTimer::singleShot(0, this, &TRenamerWindow::Populate);
  return exec();
}

void TRenamerWindow::Populate() {
  const std::vector<TcatItem*> files = std::move(m_files);
  m_files.clear();
  Fill(files);
  // The rest would test and focus a window that is already going away.
  if (m_closing) {
    return;  // closed while filling
  }
  m_tabs->setCurrentIndex(kPageRename);
  ShowHints(kPageFreedb);
  ShowHints(kPageWeb);
  // The first rename test runs without a click, so the window opens with new names already worked
  // out from the latest template.
  RenameTest();
  FillArtistAlbumBoxes();
  ApplyAutoColumns();
  // The caller's page number is clamped to the four pages that exist.
  m_tabs->setCurrentIndex(std::clamp(m_firstPage, 0, 3));
  const int page = m_tabs->currentIndex();
  if (page == kPageRename && m_apply[kPageRename]->isEnabled()) {
    m_apply[kPageRename]->setFocus();
  } else {
    m_test[page]->setFocus();
  }
  // Connected last, so the page changes made above do not move the focus themselves.
  connect(m_tabs, &QTabWidget::currentChanged, this, [this](int p) { m_test[p]->setFocus(); });
}

TRenamerWindow::~TRenamerWindow() {
  // The worker reads m_cancel and posts to this object, so it is told to stop and given up to five
  // seconds to end before the members go.
  m_cancel = true;
  if (m_thread != nullptr) {
    m_thread->wait(5000);
  }
  // The widgets are children and are deleted only later by the base class, so their state can
  // still be read here.
  StoreSettings();
}

void TRenamerWindow::StoreSettings() {
  auto lines = [](QComboBox* box) {
    QStringList l;
    // Only the list entries are stored, at most ten. A template that was typed but never tested
    // successfully is not among them, because PushHistory alone adds entries.
    for (int i = 0; i < box->count() && i < 10; ++i) {
      l << box->itemText(i);
    }
    return l;
  };
  m_settings.RenamingTemplate = lines(m_renameBox);
  m_settings.ExtractingTemplate = lines(m_extractBox);
  m_settings.ReplaceSpaces = m_replaceSpaces->isChecked();
  m_settings.ReplaceUnderscope = m_underscores->isChecked();
  m_settings.ReplaceEmptyFOnly = m_emptyOnly->isChecked();
  m_settings.RenAutocolumns = m_autoColumns->isChecked();
  m_settings.WriteBinary(QStringLiteral("TRenamerForm/Geometry"), saveGeometry());
  for (int p = 0; p < 4; ++p) {
    m_settings.WriteBinary(QStringLiteral("TRenamerForm/Columns%1").arg(p),
                           m_lists[p]->header()->saveState());
  }
}

// ---- building -------------------------------------------------------------------------

void TRenamerWindow::AddButtons(int page, QWidget*, QVBoxLayout* layout) {
  // BuildFreedbPage depends on this layout: the stretch is item 0 and Test is item 1, so its menu
  // button goes in at index 2.
  auto* row = new QHBoxLayout;
  row->addStretch();
  m_test[page] = new QPushButton(tr("&Test"));
  m_apply[page] = new QPushButton(tr("&Apply"));
  m_close[page] = new QPushButton(tr("&Close"));
  m_apply[page]->setEnabled(false);
  row->addWidget(m_test[page]);
  row->addWidget(m_apply[page]);
  row->addWidget(m_close[page]);
  layout->addLayout(row);
  // Close goes through reject, where a running lookup is stopped and the host hears about renames.
  connect(m_close[page], &QPushButton::clicked, this, &TRenamerWindow::reject);
}

QWidget* TRenamerWindow::BuildRenamePage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* grid = new QGridLayout;
  m_renameBox = new QComboBox;
  m_renameBox->setEditable(true);
  // Enter must not add the typed text by itself; entries come in through PushHistory after a
  // template has parsed.
  m_renameBox->setInsertPolicy(QComboBox::NoInsert);
  m_renameBox->addItems(m_settings.RenamingTemplate);
  auto* label = new QLabel(tr("Naming &template:"));
  label->setBuddy(m_renameBox);
  auto* dots = new QPushButton(QStringLiteral("..."));
  dots->setToolTip(tr("Template Editor"));
  m_restrictBox = new QComboBox;
  // The position of an entry is turned into a restriction kind below, so the order matters.
  m_restrictBox->addItems({Q(MessageText(80)), Q(MessageText(81)), Q(MessageText(82))});
  auto* lenLabel = new QLabel(tr("File name &length:"));
  lenLabel->setBuddy(m_restrictBox);
  m_replaceSpaces = new QCheckBox(tr("Replace spaces by &underscore"));
  m_replaceSpaces->setChecked(m_settings.ReplaceSpaces);
  grid->addWidget(label, 0, 0);
  grid->addWidget(m_renameBox, 0, 1);
  grid->addWidget(dots, 0, 2);
  grid->addWidget(lenLabel, 1, 0);
  grid->addWidget(m_restrictBox, 1, 1);
  grid->addWidget(m_replaceSpaces, 2, 1);
  grid->setColumnStretch(1, 1);
  v->addLayout(grid);
  m_lists[kPageRename] = MakeList({tr("Current filename"), tr("After rename"), tr("Status")});
  m_lists[kPageRename]->setEditTriggers(QAbstractItemView::DoubleClicked |
                                        QAbstractItemView::EditKeyPressed);
  v->addWidget(m_lists[kPageRename], 1);
  AddButtons(kPageRename, page, v);
  QTreeWidget* list = m_lists[kPageRename];

  auto enableTest = [this] { m_test[kPageRename]->setEnabled(true); };
  connect(m_renameBox, &QComboBox::editTextChanged, this, enableTest);
  connect(m_replaceSpaces, &QCheckBox::toggled, this, enableTest);
  connect(m_restrictBox, &QComboBox::currentIndexChanged, this, [this, enableTest](int i) {
    // There is no kind 1: entry 0 is kind 0, entry 1 is kind 2 and entry 2 is kind 3. SetKind
    // replaces the character set and all limits.
    m_restrict.SetKind(i == 0 ? 0 : i + 1);
    enableTest();
  });
  connect(dots, &QPushButton::clicked, this, [this] { OpenTemplateEditor(true); });
  connect(m_test[kPageRename], &QPushButton::clicked, this, &TRenamerWindow::RenameTest);
  connect(m_apply[kPageRename], &QPushButton::clicked, this, &TRenamerWindow::RenameApply);
  connect(list, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* row, int column) {
    // itemChanged also fires when the program sets a text. m_showing is true during such updates,
    // so only what the user typed reaches EditNewName.
    if (column == 1 && !m_showing) {
      EditNewName(row, row->text(1));
    }
  });
  connect(list, &QTreeWidget::customContextMenuRequested, this, &TRenamerWindow::RenamePopup);
  connect(list->header(), &QHeaderView::sectionClicked, this, [list](int column) {
    Qt::SortOrder order = list->header()->sortIndicatorSection() == column &&
                                  list->header()->sortIndicatorOrder() == Qt::AscendingOrder
                              ? Qt::DescendingOrder
                              : Qt::AscendingOrder;
    // Only the visible rows are reordered; the items in m_list keep their order.
    list->sortItems(column, order);
    list->header()->setSortIndicatorShown(true);
    list->header()->setSortIndicator(column, order);
  });
  return page;
}

QWidget* TRenamerWindow::BuildExtractPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* grid = new QGridLayout;
  m_extractBox = new QComboBox;
  m_extractBox->setEditable(true);
  m_extractBox->setInsertPolicy(QComboBox::NoInsert);
  m_extractBox->addItems(m_settings.ExtractingTemplate);
  auto* label = new QLabel(tr("Extracting &template:"));
  label->setBuddy(m_extractBox);
  auto* dots = new QPushButton(QStringLiteral("..."));
  m_underscores = new QCheckBox(tr("Replace &underscore by spaces"));
  m_underscores->setChecked(m_settings.ReplaceUnderscope);
  m_emptyOnly = new QCheckBox(tr("Replace &empty fields only"));
  m_emptyOnly->setChecked(m_settings.ReplaceEmptyFOnly);
  m_autoColumns = new QCheckBox(tr("&Auto columns"));
  m_autoColumns->setChecked(m_settings.RenAutocolumns);
  grid->addWidget(label, 0, 0);
  grid->addWidget(m_extractBox, 0, 1);
  grid->addWidget(dots, 0, 2);
  auto* checks = new QHBoxLayout;
  checks->addWidget(m_underscores);
  checks->addWidget(m_emptyOnly);
  checks->addWidget(m_autoColumns);
  checks->addStretch();
  grid->addLayout(checks, 1, 1);
  grid->setColumnStretch(1, 1);
  v->addLayout(grid);
  m_lists[kPageExtract] = MakeList(TagHeaders());
  m_lists[kPageExtract]->setEditTriggers(QAbstractItemView::DoubleClicked |
                                         QAbstractItemView::EditKeyPressed);
  // Rows can be dragged into another order. ExtractTest and ExtractApply walk the list from top to
  // bottom, so that is also the order in which files are processed.
  m_lists[kPageExtract]->setDragDropMode(QAbstractItemView::InternalMove);
  v->addWidget(m_lists[kPageExtract], 1);
  AddButtons(kPageExtract, page, v);

  auto enableTest = [this] { m_test[kPageExtract]->setEnabled(true); };
  connect(m_extractBox, &QComboBox::editTextChanged, this, enableTest);
  connect(m_underscores, &QCheckBox::toggled, this, enableTest);
  connect(m_emptyOnly, &QCheckBox::toggled, this, enableTest);
  // Unlike the other options this one also acts at once, since it changes only which columns are
  // visible.
  connect(m_autoColumns, &QCheckBox::toggled, this, [this, enableTest] {
    ApplyAutoColumns();
    enableTest();
  });
  connect(dots, &QPushButton::clicked, this, [this] { OpenTemplateEditor(false); });
  connect(m_test[kPageExtract], &QPushButton::clicked, this, &TRenamerWindow::ExtractTest);
  connect(m_apply[kPageExtract], &QPushButton::clicked, this, &TRenamerWindow::ExtractApply);
  connect(m_lists[kPageExtract], &QTreeWidget::itemChanged, this,
          [this](QTreeWidgetItem* row, int column) {
            std::string* field = CellField(kPageExtract, row, column);
            // Skips the name and status columns, which have no field, and texts set by
            // ShowExtractRow. Without the second test each redraw would count as an edit and
            // enable Apply.
            if (field == nullptr || m_showing) {
              return;
            }
            *field = S(row->text(column));
            AfterCellEdit(kPageExtract, row, column);
          });
  connect(m_lists[kPageExtract], &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TagListPopup(kPageExtract, at); });
  QTreeWidget* list = m_lists[kPageExtract];
  connect(list->header(), &QHeaderView::sectionClicked, this, [list](int column) {
    Qt::SortOrder order = list->header()->sortIndicatorSection() == column &&
                                  list->header()->sortIndicatorOrder() == Qt::AscendingOrder
                              ? Qt::DescendingOrder
                              : Qt::AscendingOrder;
    list->sortItems(column, order);
    list->header()->setSortIndicatorShown(true);
    list->header()->setSortIndicator(column, order);
  });
  return page;
}

QWidget* TRenamerWindow::BuildFreedbPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  m_albumList2 = new QListWidget;
  m_albumList2->setMaximumHeight(110);
  v->addWidget(m_albumList2);
  m_lists[kPageFreedb] = MakeList(TagHeaders());
  m_lists[kPageFreedb]->setEditTriggers(QAbstractItemView::DoubleClicked |
                                        QAbstractItemView::EditKeyPressed);
  m_lists[kPageFreedb]->setDragDropMode(QAbstractItemView::InternalMove);
  v->addWidget(m_lists[kPageFreedb], 1);
  AddButtons(kPageFreedb, page, v);
  auto* menu = new QMenu(this);
  menu->addAction(tr("Search using Internet Freedb"), this, [this] { FreedbTest(0); });
  QAction* local =
      menu->addAction(tr("Search using Local Freedb"), this, [this] { FreedbTest(1); });
  menu->addAction(tr("Search using MusicBrainz"), this, [this] { FreedbTest(2); });
  connect(menu, &QMenu::aboutToShow, this, [this, local] {
    // Checked each time the menu opens, because the local path can change while the window exists.
    local->setEnabled(TLocalFreedb(S(m_settings.FreedbLocalPath)).Indexed());
  });
  m_test[kPageFreedb]->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(m_test[kPageFreedb], &QPushButton::customContextMenuRequested, this,
          [this, menu](const QPoint& at) { menu->popup(m_test[kPageFreedb]->mapToGlobal(at)); });
  auto* more = new QPushButton(QStringLiteral("▾"));
  more->setMaximumWidth(28);
  more->setMenu(menu);
  more->setToolTip(tr("Search using ..."));
  // Takes the last item of the page layout, which is the button row only as long as nothing is
  // added after AddButtons. Index 2 puts the menu button between Test and Apply.
  static_cast<QHBoxLayout*>(v->itemAt(v->count() - 1)->layout())->insertWidget(2, more);
  connect(m_test[kPageFreedb], &QPushButton::clicked, this,
          [this] { FreedbTest(m_settings.FreedbSearchMode == 1 ? 1 : 0); });
  connect(m_apply[kPageFreedb], &QPushButton::clicked, this, [this] { AlbumApply(kPageFreedb); });
  connect(m_albumList2, &QListWidget::currentRowChanged, this,
          [this](int row) { ChooseAlbum(kPageFreedb, row); });
  // The lookup sends the durations in row order, so m_albumRows has to follow the visible order.
  // Albums that came from a search belong to the previous order and give way to the hints.
  connect(m_lists[kPageFreedb]->model(), &QAbstractItemModel::rowsMoved, this, [this] {
    SyncAlbumRowsFromList(kPageFreedb);
    if (m_albumsFromSearch[kPageFreedb]) {
      m_albums[kPageFreedb].clear();
      m_albumsFromSearch[kPageFreedb] = false;
      ShowHints(kPageFreedb);
    }
  });
  connect(m_lists[kPageFreedb], &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TagListPopup(kPageFreedb, at); });
  // Sorting changes the track order: the albums found for the old order go.
  QTreeWidget* list = m_lists[kPageFreedb];
  list->header()->setSectionsClickable(true);
  connect(list->header(), &QHeaderView::sectionClicked, this, [this, list](int column) {
    // A running lookup was given the rows in their present order, and its albums are applied by
    // that order. m_thread serves both album pages, so a lookup on the web page blocks sorting
    // here as well.
    if (m_thread != nullptr) {
      return;
    }
    Qt::SortOrder order = list->header()->sortIndicatorSection() == column &&
                                  list->header()->sortIndicatorOrder() == Qt::AscendingOrder
                              ? Qt::DescendingOrder
                              : Qt::AscendingOrder;
    list->sortItems(column, order);
    list->header()->setSortIndicatorShown(true);
    list->header()->setSortIndicator(column, order);
    SyncAlbumRowsFromList(kPageFreedb);
    if (m_albumsFromSearch[kPageFreedb]) {
      m_albums[kPageFreedb].clear();
      m_albumsFromSearch[kPageFreedb] = false;
      ShowHints(kPageFreedb);
    }
  });
  return page;
}

QWidget* TRenamerWindow::BuildWebPage() {
  auto* page = new QWidget;
  auto* v = new QVBoxLayout(page);
  auto* grid = new QGridLayout;
  m_artistBox = new QComboBox;
  m_artistBox->setEditable(true);
  m_albumBox = new QComboBox;
  m_albumBox->setEditable(true);
  m_sourceBox = new QComboBox;
  // WebTest depends on this order: entry 0 is MusicBrainz, and a later entry minus one is the
  // storefront number.
  m_sourceBox->addItems({tr("MusicBrainz"), tr("Amazon.com"), tr("Amazon.de"), tr("Amazon.co.uk")});
  auto* a = new QLabel(tr("A&rtist:"));
  a->setBuddy(m_artistBox);
  auto* b = new QLabel(tr("Al&bum:"));
  b->setBuddy(m_albumBox);
  auto* c = new QLabel(tr("Get info from:"));
  c->setBuddy(m_sourceBox);
  grid->addWidget(a, 0, 0);
  grid->addWidget(m_artistBox, 0, 1);
  grid->addWidget(b, 1, 0);
  grid->addWidget(m_albumBox, 1, 1);
  grid->addWidget(c, 2, 0);
  grid->addWidget(m_sourceBox, 2, 1);
  grid->setColumnStretch(1, 1);
  v->addLayout(grid);
  m_albumList3 = new QListWidget;
  m_albumList3->setMaximumHeight(110);
  v->addWidget(m_albumList3);
  auto* swapList = new TSwapList;
  // The flag is true when the drag began on the file name, which makes SwapWebRows exchange files
  // instead of tags.
  swapList->OnSwap = [this](int from, int to, bool files) { SwapWebRows(from, to, files); };
  m_lists[kPageWeb] = MakeList(TagHeaders(), swapList);
  m_lists[kPageWeb]->setDragEnabled(true);
  m_lists[kPageWeb]->setAcceptDrops(true);
  m_lists[kPageWeb]->setDragDropMode(QAbstractItemView::DragDrop);
  m_lists[kPageWeb]->setEditTriggers(QAbstractItemView::DoubleClicked |
                                     QAbstractItemView::EditKeyPressed);
  v->addWidget(m_lists[kPageWeb], 1);
  AddButtons(kPageWeb, page, v);
  connect(m_test[kPageWeb], &QPushButton::clicked, this, &TRenamerWindow::WebTest);
  connect(m_apply[kPageWeb], &QPushButton::clicked, this, [this] { AlbumApply(kPageWeb); });
  connect(m_albumList3, &QListWidget::currentRowChanged, this,
          [this](int row) { ChooseAlbum(kPageWeb, row); });
  connect(m_lists[kPageWeb], &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { TagListPopup(kPageWeb, at); });
  // Edits on pages 2 and 3 go into their rows ("#" as two digits) and enable Apply.
  for (int p : {kPageFreedb, kPageWeb}) {
    // AfterCellEdit redraws the row through ShowAlbumRow, which blocks the list's signals, so the
    // handler does not call itself again.
    connect(m_lists[p], &QTreeWidget::itemChanged, this,
            [this, p](QTreeWidgetItem* row, int column) {
              std::string* field = CellField(p, row, column);
              if (field == nullptr || m_showing) {
                return;
              }
              *field = S(row->text(column));
              AfterCellEdit(p, row, column);
            });
  }
  return page;
}

// ---- filling ----------------------------------------------------------------------------

void TRenamerWindow::Fill(const std::vector<TcatItem*>& files) {
  const bool busy = files.size() > 500;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  m_filling = true;
  m_fillStopped = false;
  m_tabs->setEnabled(false);  // no edits of a half-filled list; keys go to the window
  // Changes of m_list are held back until EndUpdate, so adding many files does not report each of
  // them.
  m_list.BeginUpdate();
  for (size_t i = 0; i < files.size(); ++i) {
    // Events are handled at the files with index 9, 19, 29 and so on, which is when Esc or Close
    // can set the flags tested below. Leaving by break keeps the files added so far and still runs
    // the clean-up after the loop.
    if (i % 10 == 9) {
      QApplication::processEvents();
      if (m_fillStopped || m_closing) {
        break;
      }
    }
    TcatItem* record = files[i];
    size_t at = m_list.Add(MakeRenItem(*record));
    // Adding more items does not move this one, as the list holds them by unique_ptr. The address
    // can therefore be stored in the rows until Remove frees the item.
    TRenItem* item = &m_list.Items(at);
    const QVariant ref = QVariant::fromValue(reinterpret_cast<quintptr>(item));
    auto* r0 = new QTreeWidgetItem(m_lists[kPageRename]);
    r0->setData(0, kRoleItem, ref);
    r0->setFlags(r0->flags() | Qt::ItemIsEditable);
    r0->setText(0, Q(NameWithoutExtension(item->SourcePath)));
    auto* r1 = new QTreeWidgetItem(m_lists[kPageExtract]);
    r1->setData(0, kRoleItem, ref);
    // A row that accepts drops would take a dragged row as its child. Without the flag, drops go
    // between rows and the list stays flat.
    r1->setFlags((r1->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled) &
                 ~Qt::ItemIsDropEnabled);
    ShowExtractRow(r1, 0);
    // Each album page gets its own copy of the tags, so edits on one are not seen on the other.
    // Both copies refer to the same item, by which RemoveSelected finds them.
    for (int page : {kPageFreedb, kPageWeb}) {
      m_albumRows[page].push_back(std::make_unique<TAlbumRow>(MakeAlbumRow(*record, item)));
    }
  }
  m_list.EndUpdate();
  m_filling = false;
  m_tabs->setEnabled(true);
  // The album lists are built once at the end, since ShowAlbumRows clears and rebuilds the whole
  // list at each call.
  ShowAlbumRows(kPageFreedb);
  ShowAlbumRows(kPageWeb);
  if (busy) {
    QApplication::restoreOverrideCursor();
  }
}

TRenItem* TRenamerWindow::ItemOf(QTreeWidgetItem* row) const {
  // A missing row, or one without stored data, gives nullptr. The item is not owned by the row.
  return row ? reinterpret_cast<TRenItem*>(row->data(0, kRoleItem).value<quintptr>()) : nullptr;
}

TAlbumRow* TRenamerWindow::AlbumRowOf(QTreeWidgetItem* row) const {
  return row ? reinterpret_cast<TAlbumRow*>(row->data(0, kRoleItem).value<quintptr>()) : nullptr;
}

std::string TRenamerWindow::DisplayName(const TRenItem& item) const {
  // As many parent folders as the extract template reads, never the volume's root folder.
  const size_t levels = static_cast<size_t>(std::count_if(m_extractTemplate.Text.begin(),
                                                          m_extractTemplate.Text.end(),
                                                          [](char c) { return IsSep(c); }));
  std::string name = NameWithoutExtension(item.SourcePath);
  const TcatNode* folder = item.Item != nullptr ? item.Item->Folder : nullptr;
  // For "<ARTIST>/<ALBUM>/<TITLE>" levels is 2, so Song.mp3 in Gold below Abba is shown as
  // "Abba\Gold\Song". A folder without a parent is the root and ends the walk, even if the
  // template asks for more levels.
  for (size_t i = 0; i < levels && folder != nullptr && folder->Parent != nullptr; ++i) {
    name = std::string(folder->Name()) + "\\" + name;
    folder = folder->Parent;
  }
  return name;
}

void TRenamerWindow::ShowRenameRow(QTreeWidgetItem* row) {
  TRenItem* item = ItemOf(row);
  if (item == nullptr) {
    return;
  }
  // The earlier value is put back at the end, so a call made while another update is in progress
  // does not end that update's protection.
  const bool was = m_showing;
  m_showing = true;  // what follows is no edit
  row->setText(0, Q(NameWithoutExtension(item->SourcePath)));
  std::string after;
  if (!item->NewPath.empty()) {
    const size_t sep = LastSeparator(item->SourcePath);
    const std::string folder = sep == std::string::npos ? "" : item->SourcePath.substr(0, sep + 1);
    // A new path below the file's present folder is shown relative to it, otherwise in full. With
    // "/m/a.mp3" and the new path "/m/X/b.mp3" the folder is "/m/", which leaves "X/b.mp3" and,
    // once the extension is cut, "X/b".
    std::string rel = item->NewPath.rfind(folder, 0) == 0 && !folder.empty()
                          ? item->NewPath.substr(folder.size())
                          : item->NewPath;
    rel.resize(rel.size() - ExtensionOf(rel).size());
    after = rel;
  }
  row->setText(1, Q(after));
  row->setText(2, Q(RenameStatusText(*item)));
  // The tooltip gives the full message only when something needs explaining; ready and renamed
  // rows have none.
  row->setToolTip(
      2, item->Status == kRenReady || item->Status == kRenRenamed ? QString() : Q(item->Message));
  m_showing = was;
}

void TRenamerWindow::ShowExtractRow(QTreeWidgetItem* row, int status) {
  TRenItem* item = ItemOf(row);
  if (item == nullptr) {
    return;
  }
  const bool was = m_showing;
  m_showing = true;
  row->setText(kColName, Q(DisplayName(*item)));
  for (int c = kColTitle; c <= kColComment; ++c) {
    row->setText(c, Q(*FieldOf(*item, c)));
  }
  // The status comes from the caller and describes the template, not the item: 0 after filling or
  // renaming, the parse status after a test.
  row->setText(kColStatus, Q(ExtractStatusText(status)));
  m_showing = was;
}

void TRenamerWindow::ShowAlbumRows(int page) {
  QTreeWidget* list = m_lists[page];
  // Blocks the list's own signals, so neither the clearing nor the new texts look like edits. The
  // view still updates, because the model's signals are not blocked.
  QSignalBlocker block(list);
  // Selection, current row and every QTreeWidgetItem pointer of this list are lost here. The new
  // order comes from m_albumRows, so a changed visible order must be taken over with
  // SyncAlbumRowsFromList first.
  list->clear();
  for (const auto& r : m_albumRows[page]) {
    auto* row = new QTreeWidgetItem(list);
    row->setData(0, kRoleItem, QVariant::fromValue(reinterpret_cast<quintptr>(r.get())));
    row->setFlags((row->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled) &
                  ~Qt::ItemIsDropEnabled);
    ShowAlbumRow(page, row);
  }
}

void TRenamerWindow::ShowAlbumRow(int page, QTreeWidgetItem* row) {
  TAlbumRow* r = AlbumRowOf(row);
  if (r == nullptr) {
    return;
  }
  QSignalBlocker block(m_lists[page]);
  // A row without a record stands for an album track that has no file.
  if (r->Record == nullptr) {
    row->setText(kColName, tr("File not exists"));
    row->setForeground(kColName, Qt::red);
  } else {
    row->setText(kColName, Q(NameWithoutExtension(r->Record->FileName())));
  }
  // Concerns web rows that a search left without a track. Title to Genre then show a red note,
  // while the track and comment columns show their real values. The fields themselves are not
  // changed.
  const bool missing = page == kPageWeb && r->Mark == -1 && m_albumsFromSearch[page];
  for (int c = kColTitle; c <= kColComment; ++c) {
    if (missing && c <= kColGenre) {
      row->setText(c, tr("Title not found"));
      row->setForeground(c, Qt::red);
    } else {
      row->setText(c, Q(*FieldOf(*r, c)));
    }
  }
  row->setText(kColStatus, Q(r->Status));
}

std::string* TRenamerWindow::CellField(int page, QTreeWidgetItem* row, int column) const {
  // The one place that maps a visible cell to the text behind it. It gives nullptr on the rename
  // page, whose cells are handled by EditNewName, and for the name and status columns.
  if (page == kPageExtract) {
    TRenItem* item = ItemOf(row);
    return item != nullptr ? FieldOf(*item, column) : nullptr;
  }
  if (page == kPageFreedb || page == kPageWeb) {
    TAlbumRow* r = AlbumRowOf(row);
    return r != nullptr ? FieldOf(*r, column) : nullptr;
  }
  return nullptr;
}

// A cell whose field holds a new value: "#" normalised, the row redrawn, Apply (and Test)
// enabled.
void TRenamerWindow::AfterCellEdit(int page, QTreeWidgetItem* row, int column) {
  std::string* field = CellField(page, row, column);
  if (field == nullptr) {
    return;
  }
  if (page == kPageExtract) {
    if (column == kColTrack) {
      *field = NormalizeTrackText(*field);
    }
    // Redrawn after the track text was normalised, so the cell shows what is really stored.
    ShowExtractRow(row, kTemplateValid);
    m_apply[kPageExtract]->setEnabled(true);
    m_test[kPageExtract]->setEnabled(true);
    return;
  }
  if (column == kColTrack) {
    *field = TwoDigitTrack(*field);
  }
  // The old status tells of an earlier Apply and no longer fits the changed row.
  AlbumRowOf(row)->Status.clear();
  ShowAlbumRow(page, row);
  m_apply[page]->setEnabled(true);
  if (page == kPageFreedb) {
    m_test[page]->setEnabled(true);
  }
}

void TRenamerWindow::SyncAlbumRowsFromList(int page) {
  std::vector<std::unique_ptr<TAlbumRow>> rows;
  QTreeWidget* list = m_lists[page];
  for (int i = 0; i < list->topLevelItemCount(); ++i) {
    TAlbumRow* r = AlbumRowOf(list->topLevelItem(i));
    for (auto& own : m_albumRows[page]) {
      // Ownership moves to the new vector in visible order. A moved entry is null afterwards and
      // cannot match another row. Objects that no visible row refers to are freed by the
      // assignment at the end.
      if (own.get() == r) {
        rows.push_back(std::move(own));
        break;
      }
    }
  }
  m_albumRows[page] = std::move(rows);
}

void TRenamerWindow::ShowHints(int page) {
  QListWidget* l = AlbumList(page);
  QSignalBlocker block(l);
  l->clear();
  // Three message texts in a row: 67 to 69 on the Freedb page, 77 to 79 on the web page. They are
  // no albums; with m_albums empty, ChooseAlbum ignores a click on them.
  const int first = page == kPageFreedb ? 67 : 77;
  for (int n = first; n < first + 3; ++n) {
    l->addItem(Q(MessageText(n)));
  }
}

void TRenamerWindow::FillArtistAlbumBoxes() {
  // The sets remove repeated names and sort the rest, so the first entry is the one lowest in byte
  // order.
  std::set<std::string> artists, albums;
  for (size_t i = 0; i < m_list.Count(); ++i) {
    const TRenItem& it = m_list.Items(i);
    if (!TrimSpaces(it.Artist).empty()) {
      artists.insert(it.Artist);
    }
    if (!TrimSpaces(it.Album).empty()) {
      albums.insert(it.Album);
    }
  }
  std::vector<std::string> folders;
  if (m_list.Count() > 0 && m_list.Items(0).Item != nullptr) {
    const TcatNode* f = m_list.Items(0).Item->Folder;
    // Takes the first file's folder and its parent, stopping before the root. For a file in
    // Abba/Gold below the root that gives Gold, then Abba.
    for (int k = 0; k < 2 && f != nullptr && f->Parent != nullptr; ++k, f = f->Parent) {
      folders.emplace_back(f->Name());
    }
  }
  auto fill = [&](QComboBox* box, const std::set<std::string>& values) {
    box->clear();
    for (const auto& v : values) {
      box->addItem(Q(v));
    }
    for (const auto& f : folders) {
      box->addItem(Q(f));
    }
    // A tag value is preferred; without any, the folder that holds the first file is proposed.
    box->setCurrentText(!values.empty()    ? Q(*values.begin())
                        : !folders.empty() ? Q(folders.front())
                                           : QString());
  };
  fill(m_albumBox, albums);
  fill(m_artistBox, artists);
}

// ---- page 0 ---------------------------------------------------------------------------

void TRenamerWindow::PushHistory(QComboBox* box) {
  // Read first, because removing an entry below can change the text of the box.
  const QString text = box->currentText();
  int same = -1;
  for (int i = 0; i < box->count() && i < 10; ++i) {
    if (box->itemText(i) == text) {
      same = i;
      break;
    }
  }
  if (same >= 0) {
    box->removeItem(same);
  } else if (box->count() >= 10) {
    // A new text in a full list pushes out the tenth entry, so ten remain; a text already listed
    // is only moved to the top. Callers block the box's signals, as the changes would otherwise
    // enable Test again.
    box->removeItem(9);
  }
  box->insertItem(0, text);
  box->setCurrentIndex(0);
}

void TRenamerWindow::RenameTest() {
  // The option has to be in the shared restriction before the items are prepared.
  m_restrict.SpacesToUnderscores = m_replaceSpaces->isChecked();
  m_renameTemplate.SetText(S(m_renameBox->currentText()));
  if (m_renameTemplate.Status == kTemplateValid) {
    QSignalBlocker block(m_renameBox);
    PushHistory(m_renameBox);
  } else {
    // The empty text parses as valid, so Prepare below gets a template without any item instead of
    // a half-parsed one.
    m_renameTemplate.SetText("");  // a template that does not parse renames nothing
  }
  m_test[kPageRename]->setEnabled(false);
  TDriveSnapshot drives;
  for (size_t i = 0; i < m_list.Count(); ++i) {
    TRenItem& item = m_list.Items(i);
    // The item's texts may hold extracted or typed values that have not been applied yet. They are
    // set aside so the new name can be built from the record's own tags, and put back after
    // Prepare. Without this a rename test would discard the work on the extract page.
    TRenItem saved;
    saved.Title = item.Title, saved.Artist = item.Artist, saved.Album = item.Album;
    saved.Year = item.Year, saved.Genre = item.Genre, saved.Track = item.Track;
    saved.Comment = item.Comment;
    if (item.Item != nullptr) {
      LoadItemTags(item, *item.Item);
    }
    item.Prepare(&m_renameTemplate);
    item.Title = saved.Title, item.Artist = saved.Artist, item.Album = saved.Album;
    item.Year = saved.Year, item.Genre = saved.Genre, item.Track = saved.Track;
    item.Comment = saved.Comment;
  }
  // Needs the new paths of all items, so it cannot be part of the loop above. It may take the
  // ready status from items, which is why the rows are drawn only afterwards.
  m_list.MarkDuplicates();
  bool ready = false;
  QTreeWidget* list = m_lists[kPageRename];
  for (int r = 0; r < list->topLevelItemCount(); ++r) {
    QTreeWidgetItem* row = list->topLevelItem(r);
    ShowRenameRow(row);
    TRenItem* item = ItemOf(row);
    ready = ready || item->Status == kRenReady;
    if (item->Status == kRenSourceMissing && item->Item != nullptr &&
        item->Item->Volume() != nullptr && !item->Item->Volume()->IsAvailable()) {
      m_test[kPageRename]->setEnabled(true);  // insert the disc and test again
    }
  }
  if (ready) {
    m_apply[kPageRename]->setEnabled(true);
  }
  m_test[kPageExtract]->setEnabled(true);
  // The extract page has to be tested again before it can apply. ExtractApply and AlbumApply do
  // the same to the rename page.
  m_apply[kPageExtract]->setEnabled(false);
}

void TRenamerWindow::EditNewName(QTreeWidgetItem* row, const QString& typed) {
  TRenItem* item = ItemOf(row);
  const std::string text(TrimSpaces(S(typed)));
  if (item == nullptr || text.empty()) {
    // A blank name is not accepted; redrawing the row brings the former text back.
    ShowRenameRow(row);
    return;
  }
  const size_t sep = LastSeparator(item->SourcePath);
  const std::string folder = sep == std::string::npos ? "" : item->SourcePath.substr(0, sep);
  // The cell shows no extension, so it is added again, from the planned name if there is one and
  // otherwise from the source.
  std::string ext(ExtensionOf(item->NewPath.empty() ? item->SourcePath : item->NewPath));
  std::string typedPath = text;
  std::replace(typedPath.begin(), typedPath.end(), '\\', '/');
  // Typed text is relative to the file's present folder. For "/m/a.mp3" without a planned name,
  // typing "X\b" gives "/m" + "/" + "X/b" + ".mp3", that is "/m/X/b.mp3".
  item->SetNewPath(folder + "/" + typedPath + ext, &m_restrict);
  if (item->Status == kRenReady) {
    // Asked only for a ready item, so an error found by SetNewPath is not replaced by the
    // duplicate status.
    m_list.CheckDuplicate(*item);
  }
  ShowRenameRow(row);
  if (item->Status == kRenReady) {
    m_apply[kPageRename]->setEnabled(true);
  }
  // Another test is possible, but it prepares every item from the template and so replaces typed
  // names.
  m_test[kPageRename]->setEnabled(true);
}

void TRenamerWindow::RenamePopup(const QPoint& at) {
  QTreeWidget* list = m_lists[kPageRename];
  QMenu menu(this);
  menu.addAction(tr("&Rename"), this, [list] {
    if (QTreeWidgetItem* row = list->currentItem()) {
      list->editItem(row, 1);
    }
  });
  auto convert = [this, list](tags::TCaseOp op) {
    for (QTreeWidgetItem* row : list->selectedItems()) {
      QString t = row->text(1);
      // Only the file name is converted, not the folders in front of it. In "Rock\my song" the
      // separator is at 4, so cut is 5; without a separator lastIndexOf gives -1 and cut is 0.
      qsizetype cut =
          std::max(t.lastIndexOf(QLatin1Char('\\')), t.lastIndexOf(QLatin1Char('/'))) + 1;
      // Goes through EditNewName, so a converted name meets the same restriction and duplicate
      // check as a typed one.
      EditNewName(row, t.left(cut) + Q(tags::TransformText(S(t.mid(cut)), op)));
    }
  };
  menu.addSeparator();
  menu.addAction(tr("&Uppercase"), this, [convert] { convert(tags::TCaseOp::Upper); });
  menu.addAction(tr("&Lowercase"), this, [convert] { convert(tags::TCaseOp::Lower); });
  menu.addAction(tr("&Sentence"), this, [convert] { convert(tags::TCaseOp::Sentence); });
  menu.addAction(tr("&Capitalize"), this, [convert] { convert(tags::TCaseOp::Capitalize); });
  menu.addAction(tr("Add &numbers..."), this, [this, list] {
    TAddNumbersDialog dialog(tags::TNumberOptions{}, false, this);
    if (dialog.exec() != QDialog::Accepted) {
      return;
    }
    const tags::TNumberOptions o = dialog.Options();
    // Counts the selected rows, so each gets the next number after Start.
    uint32_t index = 0;
    for (QTreeWidgetItem* row : list->selectedItems()) {
      QString t = row->text(1);
      qsizetype cut =
          std::max(t.lastIndexOf(QLatin1Char('\\')), t.lastIndexOf(QLatin1Char('/'))) + 1;
      EditNewName(row, t.left(cut) + Q(tags::NumberedText(S(t.mid(cut)), o.Start, index++, o.Length,
                                                          o.Separator)));
    }
  });
  menu.addSeparator();
  menu.addAction(tr("Remove &from list"), this, [this] { RemoveSelected(kPageRename); });
  menu.exec(list->viewport()->mapToGlobal(at));
}

void TRenamerWindow::RemoveSelected(int page) {
  QTreeWidget* list = m_lists[page];
  // On the album pages only this page's row goes; the file stays on the other pages and in m_list.
  if (page == kPageFreedb || page == kPageWeb) {
    for (QTreeWidgetItem* row : list->selectedItems()) {
      TAlbumRow* r = AlbumRowOf(row);
      m_albumRows[page].erase(
          std::remove_if(m_albumRows[page].begin(), m_albumRows[page].end(),
                         [r](const std::unique_ptr<TAlbumRow>& o) { return o.get() == r; }),
          m_albumRows[page].end());
    }
    // Between the erase and this call the list still has rows whose objects are gone, so nothing
    // may read them before it is rebuilt.
    ShowAlbumRows(page);
    if (page == kPageFreedb) {
      // The albums were found for the former set of tracks and no longer match.
      m_albums[page].clear();
      ShowHints(page);
    } else {
      FillArtistAlbumBoxes();
    }
    return;
  }
  // The items are collected first, because deleting rows while walking the selection would leave
  // pointers to deleted rows in it.
  std::vector<TRenItem*> gone;
  for (QTreeWidgetItem* row : list->selectedItems()) {
    gone.push_back(ItemOf(row));
  }
  for (TRenItem* item : gone) {
    for (int p : {kPageRename, kPageExtract}) {
      // Runs backwards, since taking a row out shifts the ones after it.
      for (int r = m_lists[p]->topLevelItemCount(); r-- > 0;) {
        if (ItemOf(m_lists[p]->topLevelItem(r)) == item) {
          delete m_lists[p]->takeTopLevelItem(r);
        }
      }
    }
    for (int p : {kPageFreedb, kPageWeb}) {
      auto& rows = m_albumRows[p];
      rows.erase(
          std::remove_if(rows.begin(), rows.end(),
                         [item](const std::unique_ptr<TAlbumRow>& o) { return o->Item == item; }),
          rows.end());
      ShowAlbumRows(p);
    }
    // Comes last because it frees the item: by now no row on the first two pages and no album row
    // points to it.
    m_list.Remove(item);
  }
}

void TRenamerWindow::RenameApply() {
  QTreeWidget* list = m_lists[kPageRename];
  for (int r = 0; r < list->topLevelItemCount(); ++r) {
    QTreeWidgetItem* row = list->topLevelItem(r);
    if (ItemOf(row)->Status == kRenReady) {
      // Shows the rows as being in work. The repaint after the loop draws them at once, as
      // ApplyRenames keeps the event loop from doing so.
      row->setText(2, Q(StringText(127)));
    }
  }
  list->repaint();
  // The hooks pass changes of the catalog on to the host while the renames run. Each host callback
  // is optional and is tested before use.
  TRenameHooks hooks;
  hooks.BeforeFileRemoved = [this](TcatItem* r) {
    if (m_host.RemoveFileRows) {
      m_host.RemoveFileRows(r);
    }
  };
  hooks.BeforeFolderRemoved = [this](TcatNode* f) {
    if (m_host.RemoveFolderRows) {
      m_host.RemoveFolderRows(f);
    }
  };
  hooks.Relocated = [this](TcatItem* r) {
    if (m_host.RefreshRow) {
      m_host.RefreshRow(r);
    }
  };
  TRenameApplyResult result = ApplyRenames(m_catalog, m_list, {}, hooks);
  if (result.Renamed > 0) {
    // Remembered until the window closes, when reject calls AfterRename once for all renames made
    // in it.
    m_renamed = true;
  }
  // Records that left the catalog take their rows and items with them.
  std::vector<TRenItem*> orphans;
  for (size_t i = 0; i < m_list.Count(); ++i) {
    if (m_list.Items(i).Item == nullptr) {
      // Collected before anything is removed, because Remove changes the indexes this loop runs
      // over.
      orphans.push_back(&m_list.Items(i));
    }
  }
  for (TRenItem* item : orphans) {
    for (int p : {kPageRename, kPageExtract}) {
      for (int r = m_lists[p]->topLevelItemCount(); r-- > 0;) {
        if (ItemOf(m_lists[p]->topLevelItem(r)) == item) {
          delete m_lists[p]->takeTopLevelItem(r);
        }
      }
    }
    for (int p : {kPageFreedb, kPageWeb}) {
      auto& rows = m_albumRows[p];
      rows.erase(
          std::remove_if(rows.begin(), rows.end(),
                         [item](const std::unique_ptr<TAlbumRow>& o) { return o->Item == item; }),
          rows.end());
    }
    // Frees the item, so its rows had to go first. The album lists still show rows of erased
    // objects until ShowAlbumRows rebuilds them below.
    m_list.Remove(item);
  }
  for (int r = 0; r < list->topLevelItemCount(); ++r) {
    ShowRenameRow(list->topLevelItem(r));
  }
  for (int r = 0; r < m_lists[kPageExtract]->topLevelItemCount(); ++r) {
    // The names shown on the extract page come from the source paths, which a rename changes.
    ShowExtractRow(m_lists[kPageExtract]->topLevelItem(r), 0);
  }
  ShowAlbumRows(kPageFreedb);
  ShowAlbumRows(kPageWeb);
  // Renamed items are no longer ready; a new test or a typed name enables Apply again.
  m_apply[kPageRename]->setEnabled(false);
  m_close[kPageRename]->setFocus();
}

// ---- page 1 ---------------------------------------------------------------------------

void TRenamerWindow::ApplyAutoColumns() {
  QTreeWidget* list = m_lists[kPageExtract];
  // Uses the template of the last test, or the text in the box while there is none. Upper-casing
  // makes the search below ignore letter case, as the parser does for tag names.
  const std::string upper = text::UpperCase(
      m_extractTemplate.Text.empty() ? S(m_extractBox->currentText()) : m_extractTemplate.Text);
  // In the order of the columns from Title to Comment, because the loop uses the column number as
  // index.
  static const char* names[] = {"TITLE", "ARTIST", "ALBUM", "YEAR", "GENRE", "TRACKNUM", "COMMENT"};
  for (int c = kColTitle; c <= kColComment; ++c) {
    const bool show =
        !m_autoColumns->isChecked() || upper.find(names[c - kColTitle]) != std::string::npos;
    list->setColumnHidden(c, !show);
  }
}

void TRenamerWindow::ExtractTest() {
  m_restrict.UnderscoresToSpaces = m_underscores->isChecked();
  // The check box and the option have opposite senses: ticked means that existing values are kept.
  m_extractTemplate.OverwriteFields = !m_emptyOnly->isChecked();
  m_extractTemplate.SetText(S(m_extractBox->currentText()));
  if (m_extractTemplate.Status == kTemplateValid) {
    // PushHistory rewrites the box, and its signal would enable Test in the middle of the test.
    QSignalBlocker block(m_extractBox);
    PushHistory(m_extractBox);
    ApplyAutoColumns();
  }
  TDriveSnapshot drives;
  QTreeWidget* list = m_lists[kPageExtract];
  for (int r = 0; r < list->topLevelItemCount(); ++r) {
    QTreeWidgetItem* row = list->topLevelItem(r);
    TRenItem* item = ItemOf(row);
    item->Extract(m_extractTemplate);
    // Only the item changes here, not the record in the catalog; ExtractApply copies the texts
    // over.
    item->Track = NormalizeTrackText(item->Track);
    // DisplayName counts the separators of the extract template, so the name column may gain or
    // lose parent folders after SetText.
    ShowExtractRow(row, m_extractTemplate.Status);
  }
  m_apply[kPageExtract]->setEnabled(true);
  m_test[kPageExtract]->setEnabled(false);
  m_apply[kPageExtract]->setFocus();
}

void TRenamerWindow::ExtractApply() {
  QTreeWidget* list = m_lists[kPageExtract];
  m_stopApply = false;
  m_applying = true;
  for (int r = 0; r < list->topLevelItemCount(); ++r) {
    // Lets Esc through before each file; keyPressEvent sets m_stopApply while m_applying is true.
    // Files finished before the stop keep their new tags.
    QApplication::processEvents();
    if (m_stopApply.load()) {
      break;
    }
    QTreeWidgetItem* row = list->topLevelItem(r);
    TRenItem* item = ItemOf(row);
    TcatItem* record = item->Item;
    if (record == nullptr) {
      continue;
    }
    record->SetTitle(item->Title);
    record->SetArtist(item->Artist);
    record->SetAlbum(item->Album);
    record->SetYear(item->Year);
    record->SetGenreName(item->Genre);
    record->SetComment(item->Comment);
    record->SetTrackText(NormalizeTrackText(item->Track));
    // Looks at the record as a whole, so it follows the setters.
    record->UpdateHasTag();
    m_catalog.Modified = true;
    // The tag is written to the file only for FileType 1; for others WriteBackTag is not called.
    // The catalog record has its new tags in either case, and the status text tells which of the
    // two happened.
    const bool written = record->FileType == 1 && record->WriteBackTag();
    QSignalBlocker block(list);
    row->setText(kColStatus, Q(StringText(written ? 128 : 129)));
    if (m_host.RefreshRow) {
      m_host.RefreshRow(record);
    }
  }
  m_applying = false;
  // New names are built from the record's tags, which have just changed, so the earlier rename
  // test is out of date.
  m_test[kPageRename]->setEnabled(true);
  m_apply[kPageRename]->setEnabled(false);
  m_close[kPageExtract]->setFocus();
}

// ---- editing on pages 1 to 3 ------------------------------------------------------------

void TRenamerWindow::ChangeSelected(
    int page, int column, const std::function<std::string(const std::string&, uint32_t)>& change) {
  // The rename page has no tag fields, so only the other three pages pass.
  if (page < kPageExtract || page > kPageWeb) {
    return;
  }
  uint32_t index = 0;
  for (QTreeWidgetItem* row : m_lists[page]->selectedItems()) {
    // The index advances only for rows that have a field. AfterCellEdit redraws a row in place and
    // does not rebuild the list, so the selected rows stay valid through the loop.
    if (std::string* field = CellField(page, row, column)) {
      *field = change(*field, index++);
      AfterCellEdit(page, row, column);
    }
  }
}

void TRenamerWindow::MassEdit(int page, int column, const QString& value) {
  if (column < kColTitle || column > kColComment) {
    return;
  }
  const std::string v = S(value);
  ChangeSelected(page, column, [&v](const std::string&, uint32_t) { return v; });
}

void TRenamerWindow::ConvertCase(int page, int column, tags::TCaseOp op) {
  // Letter case means nothing for a track number, so that column is left out.
  if (column < kColTitle || column > kColComment || column == kColTrack) {
    return;
  }
  ChangeSelected(page, column,
                 [op](const std::string& s, uint32_t) { return tags::TransformText(s, op); });
}

void TRenamerWindow::AddNumbers(int page, int column, const tags::TNumberOptions& o) {
  if (column < kColTitle || column > kColTrack) {
    return;
  }
  ChangeSelected(page, column, [&o, column](const std::string& s, uint32_t i) {
    // A track text is replaced by the bare number: with Start 5 the third selected row has i = 2
    // and gets "7". AfterCellEdit then puts it into the page's own form. Other columns combine the
    // number with their present text.
    return column == kColTrack ? std::to_string(o.Start + i)
                               : tags::NumberedText(s, o.Start, i, o.Length, o.Separator);
  });
}

void TRenamerWindow::OpenMassRename(int page) {
  QTreeWidget* list = m_lists[page];
  const int column = list->currentColumn();
  if (page < kPageExtract || column < kColTitle || column > kColComment) {
    return;
  }
  // The value the selected rows agree on, else empty.
  QString common;
  bool same = true;
  bool first = true;
  // Selected values "A", "A", "B" leave same false and the dialog opens empty; if all are "A" it
  // opens with "A".
  for (QTreeWidgetItem* row : list->selectedItems()) {
    const std::string* field = CellField(page, row, column);
    const QString value = field != nullptr ? Q(*field) : QString();
    if (first) {
      common = value;
      first = false;
    } else if (value != common) {
      same = false;
    }
  }
  TEditValueDialog dialog(list->headerItem()->text(column), same ? common : QString(), false, this);
  if (dialog.exec() == QDialog::Accepted) {
    MassEdit(page, column, dialog.Value());
  }
}

QMenu* TRenamerWindow::TagPopup(int page, int column) {
  auto* menu = new QMenu(this);
  // On the name or status column, or with no column, only the removal is offered.
  if (column >= kColTitle && column <= kColComment) {
    menu->addAction(tr("&Mass Rename..."), this, [this, page] { OpenMassRename(page); });
  }
  if (column >= kColTitle && column <= kColComment && column != kColTrack) {
    menu->addSeparator();
    const std::pair<QString, tags::TCaseOp> ops[] = {
        {tr("&Uppercase"), tags::TCaseOp::Upper},
        {tr("&Lowercase"), tags::TCaseOp::Lower},
        {tr("&Sentence"), tags::TCaseOp::Sentence},
        {tr("&Capitalize"), tags::TCaseOp::Capitalize}};
    for (const auto& [caption, op] : ops) {
      // A structured binding is captured through a new variable, here op; the action outlives the
      // local array and needs its own copy.
      menu->addAction(caption, this,
                      [this, page, column, op = op] { ConvertCase(page, column, op); });
    }
  }
  if (column >= kColTitle && column <= kColTrack) {
    menu->addAction(tr("Add &numbers..."), this, [this, page, column] {
      TAddNumbersDialog dialog(tags::TNumberOptions{}, column == kColTrack, this);
      if (dialog.exec() == QDialog::Accepted) {
        AddNumbers(page, column, dialog.Options());
      }
    });
  }
  menu->addSeparator();
  menu->addAction(tr("Remove &from list"), this, [this, page] { RemoveSelected(page); });
  return menu;
}

void TRenamerWindow::TagListPopup(int page, const QPoint& at) {
  QTreeWidget* list = m_lists[page];
  const QModelIndex hit = list->indexAt(at);
  // A click below the last row hits no cell, so the current column decides which commands appear.
  const int column = hit.isValid() ? hit.column() : list->currentColumn();
  // The menu has the window as parent and would stay until that closes, so it is deleted right
  // after use. exec returns only when the chosen command is done.
  std::unique_ptr<QMenu> menu(TagPopup(page, column));
  menu->exec(list->viewport()->mapToGlobal(at));
}

void TRenamerWindow::OpenTemplateEditor(bool rename) {
  QComboBox* box = rename ? m_renameBox : m_extractBox;
  QDialog dialog(this);
  dialog.setWindowTitle(tr("Template Editor"));
  auto* v = new QVBoxLayout(&dialog);
  auto* edit = new QLineEdit(box->currentText());
  v->addWidget(edit);
  auto* buttons = new QHBoxLayout;
  const std::pair<QString, QString> tagsList[] = {
      {tr("Title"), QStringLiteral("<TITLE>")},
      {tr("Artist"), QStringLiteral("<ARTIST>")},
      {tr("Album"), QStringLiteral("<ALBUM>")},
      {tr("Year"), QStringLiteral("<YEAR>")},
      {tr("Genre"), QStringLiteral("<GENRE>")},
      {tr("Comment"), QStringLiteral("<COMMENT>")},
      {tr("TrackNum"), QStringLiteral("<TRACKNUM>")},
      {tr("Filename"), QStringLiteral("<FILENAME>")},
      {tr("File Drive"), QStringLiteral("<FILEDRIVE>")}};
  for (const auto& [caption, tag] : tagsList) {
    auto* b = new QPushButton(caption);
    // In a dialog push buttons are auto-default, so Enter in the edit field could otherwise press
    // a tag button.
    b->setAutoDefault(false);
    // The extract template refuses these two tags, as there is nothing in a path to read them
    // into.
    b->setEnabled(rename ||
                  (tag != QLatin1String("<FILENAME>") && tag != QLatin1String("<FILEDRIVE>")));
    connect(b, &QPushButton::clicked, edit, [edit, tag = tag] {
      edit->insert(tag);  // replaces the selection, the cursor after it
      edit->setFocus();
    });
    buttons->addWidget(b);
  }
  v->addLayout(buttons);
  auto* ok = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  connect(ok, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(ok, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  v->addWidget(ok);
  // An unchanged text leaves Test as it is.
  if (dialog.exec() == QDialog::Accepted && edit->text() != box->currentText()) {
    box->setCurrentText(edit->text());
    m_test[rename ? kPageRename : kPageExtract]->setEnabled(true);
  }
}

// ---- pages 2 and 3 --------------------------------------------------------------------

void TRenamerWindow::Notify(const QString& text) {
  // The host's prompter is used when there is one, otherwise a plain message box.
  if (m_host.Prompter != nullptr) {
    m_host.Prompter->ShowMessage(S(tr("Notification")), S(text), TPromptIcon::Information);
  } else {
    QMessageBox::information(this, tr("Notification"), text);
  }
}

void TRenamerWindow::StartLookup(
    int page, std::function<TLookupOutcome(const std::atomic<bool>*, const TLookupLineSink&)> job) {
  // Callers make sure that no lookup is running, because m_thread and m_cancel serve both album
  // pages. The flag may still be set from an earlier cancel and has to be cleared before the
  // worker starts.
  m_cancel = false;
  m_lookupPage = page;
  // With no albums stored, ChooseAlbum ignores the status lines that the lookup is about to add to
  // the same list.
  m_albums[page].clear();
  m_albumsFromSearch[page] = false;
  {
    QListWidget* l = AlbumList(page);
    QSignalBlocker block(l);
    l->clear();
  }
  // The result is applied by row order, so the rows must not be edited or moved meanwhile. The
  // Test button stays enabled and serves as Cancel.
  m_lists[page]->setEnabled(false);
  m_test[page]->setText(tr("Cancel"));
  // The job runs on the worker and may use only what it carries with it. That is why the callers
  // capture options, durations and texts by value.
  m_thread = QThread::create([this, page, job = std::move(job)] {
    TLookupLineSink sink = [this, page](const std::string& line) {
      // Widgets belong to the window's thread, so each line is posted there. Queued calls keep
      // their order, and LookupDone therefore comes after the last line.
      QMetaObject::invokeMethod(
          this, [this, page, l = Q(line)] { AlbumList(page)->addItem(l); }, Qt::QueuedConnection);
    };
    TLookupOutcome out = job(&m_cancel, sink);
    QMetaObject::invokeMethod(
        this, [this, page, out = std::move(out)]() mutable { LookupDone(page, std::move(out)); },
        Qt::QueuedConnection);
  });
  // The thread object deletes itself once finished, so LookupDone only drops the pointer. Its call
  // is posted before the thread finishes, so the object still exists when LookupDone waits for it.
  connect(m_thread, &QThread::finished, m_thread, &QObject::deleteLater);
  m_thread->start();
}

void TRenamerWindow::LookupDone(int page, TLookupOutcome out) {
  if (m_thread != nullptr) {
    m_thread->wait();
    // Must be cleared before ChooseAlbum is called below, which does nothing while a thread is
    // set.
    m_thread = nullptr;
  }
  m_lookupPage = -1;
  m_test[page]->setText(tr("&Test"));
  m_lists[page]->setEnabled(true);
  QListWidget* l = AlbumList(page);
  if (out.Albums.empty()) {
    return;  // the status lines stay to read
  }
  if (page == kPageWeb) {
    // Sorted with the number of rows before being stored, so that an index in the visible list is
    // also the index in m_albums.
    SortWebAlbums(out.Albums, m_albumRows[page].size());
  }
  m_albums[page] = std::move(out.Albums);
  m_albumsFromSearch[page] = true;
  {
    QSignalBlocker block(l);
    l->clear();
    for (const auto& a : m_albums[page]) {
      l->addItem(Q(a.Text));
    }
  }
  l->setCurrentRow(0);
  // An album without tracks can make ChooseAlbum start a further lookup, whose result comes back
  // through LookupDone.
  ChooseAlbum(page, 0);
}

void TRenamerWindow::FreedbTest(int mode) {
  // During a lookup the button means Cancel, but only on the page that started it. The flag merely
  // asks the worker to stop; the button and the list are reset in LookupDone.
  if (m_thread != nullptr) {
    if (m_lookupPage == kPageFreedb) {
      m_cancel = true;
    }
    return;
  }
  // The order of the rows decides the table of contents computed below.
  SyncAlbumRowsFromList(kPageFreedb);
  const size_t rows = m_albumRows[kPageFreedb].size();
  if (rows > kMaxLookupTracks) {
    QListWidget* l = m_albumList2;
    l->clear();
    l->addItem(Q(MessageText(61)));
    return;
  }
  if (rows == 0) {
    return;
  }
  std::vector<uint32_t> durations;
  for (const auto& r : m_albumRows[kPageFreedb]) {
    // A row without a file counts as 0, so the tracks after it keep their places.
    durations.push_back(r->Record != nullptr ? r->Record->Duration : 0);
  }
  const TDiscToc toc = TocFromDurations(durations);
  if (mode == 1) {
    TLocalFreedb local(S(m_settings.FreedbLocalPath));
    if (!local.Indexed()) {
      // Not indexed: back to the internet, and the local setting is cleared.
      m_settings.FreedbSearchMode = 0;
      m_settings.FreedbLocalPath.clear();
      // Falls through to the internet search at the end, since neither of the other modes applies
      // now.
      mode = 0;
    } else {
      // The search object and the table of contents are copied into the job, so later changes of
      // the settings do not reach the running lookup.
      StartLookup(kPageFreedb,
                  [local, toc, rows](const std::atomic<bool>* c, const TLookupLineSink& sink) {
                    return FreedbLocalSearch(local, toc, rows, c, sink);
                  });
      return;
    }
  }
  if (mode == 2) {
    TMusicBrainzOptions o = MusicBrainzOptionsFromSettings(m_settings, TB_VERSION);
    StartLookup(kPageFreedb,
                [o, toc, rows](const std::atomic<bool>* c, const TLookupLineSink& sink) {
                  return MusicBrainzTocSearch(o, toc, rows, c, sink);
                });
    return;
  }
  TFreedbOptions o = FreedbOptionsFromSettings(m_settings, TB_VERSION);
  // The internet search is not started without an address in the options; the host may open them
  // at once.
  if (o.Email.empty()) {
    Notify(tr("Please enter your e-mail address in Freedb options."));
    if (m_host.OpenFreedbOptions) {
      m_host.OpenFreedbOptions();
    }
    return;
  }
  StartLookup(kPageFreedb, [o, toc, rows](const std::atomic<bool>* c, const TLookupLineSink& sink) {
    return FreedbInternetSearch(o, toc, rows, c, sink);
  });
}

void TRenamerWindow::WebTest() {
  if (m_thread != nullptr) {
    if (m_lookupPage == kPageWeb) {
      m_cancel = true;
    }
    return;
  }
  auto& rows = m_albumRows[kPageWeb];
  // Rows without a file go first, so the limit here and the sorting in LookupDone count real files
  // only.
  rows.erase(std::remove_if(rows.begin(), rows.end(),
                            [](const std::unique_ptr<TAlbumRow>& r) { return !r->Record; }),
             rows.end());
  // Rebuilds the list directly after the erase, as its rows may point to freed objects.
  ShowAlbumRows(kPageWeb);
  if (rows.size() > kMaxLookupTracks) {
    m_albumList3->clear();
    m_albumList3->addItem(Q(MessageText(61)));
    return;
  }
  const std::string artist = S(m_artistBox->currentText());
  const std::string album = S(m_albumBox->currentText());
  const int source = m_sourceBox->currentIndex();
  // Also covers -1, the index of a box without a selection.
  if (source <= 0) {
    TMusicBrainzOptions o = MusicBrainzOptionsFromSettings(m_settings, TB_VERSION);
    StartLookup(kPageWeb,
                [o, artist, album](const std::atomic<bool>* c, const TLookupLineSink& sink) {
                  return MusicBrainzTextSearch(o, artist, album, c, sink);
                });
    return;
  }
  TWebOptions o = WebOptionsFromSettings(m_settings);
  // Entry 1 of the box is storefront 0, because entry 0 is MusicBrainz.
  o.Storefront = static_cast<size_t>(source - 1);
  StartLookup(kPageWeb,
              [o, artist, album](const std::atomic<bool>* c, const TLookupLineSink& sink) {
                return WebSearch(o, artist, album, c, sink);
              });
}

void TRenamerWindow::ChooseAlbum(int page, int index) {
  // Guards against three cases: a lookup in progress, no current line, and a hint or status line,
  // which has no album behind it.
  if (m_thread != nullptr || index < 0 || index >= static_cast<int>(m_albums[page].size())) {
    return;
  }
  TFoundAlbum& album = m_albums[page][static_cast<size_t>(index)];
  if (album.Tracks.empty() && !album.ReleaseId.empty()) {
    // A MusicBrainz release whose tracks are read when it is chosen.
    TMusicBrainzOptions o = MusicBrainzOptionsFromSettings(m_settings, TB_VERSION);
    // StartLookup clears m_albums, and with it the album referred to above. Both the chosen album
    // and the whole list are therefore copied first. The worker fills the tracks into its copy,
    // puts it back at the same index and returns the full list.
    TFoundAlbum copy = album;
    auto albums = m_albums[page];
    StartLookup(
        page, [o, copy, albums, index](const std::atomic<bool>* c, const TLookupLineSink&) mutable {
          TLookupOutcome out;
          std::string why;
          MusicBrainzReadRelease(o, &copy, c, &why);
          albums[static_cast<size_t>(index)] = copy;
          out.Albums = std::move(albums);
          return out;
        });
    return;
  }
  // The album's tracks are matched to files by row order, so the visible order is taken over
  // first.
  SyncAlbumRowsFromList(page);
  std::vector<TAlbumRow> rows;
  for (const auto& r : m_albumRows[page]) {
    // The album functions work on plain values and may change the rows freely; the result then
    // replaces the owned objects.
    rows.push_back(*r);
  }
  if (page == kPageFreedb) {
    ApplyFreedbAlbum(rows, album);
  } else {
    ApplyWebAlbum(rows, album);
  }
  m_albumRows[page].clear();
  for (auto& r : rows) {
    m_albumRows[page].push_back(std::make_unique<TAlbumRow>(std::move(r)));
  }
  // The list still points to the objects just freed, so it has to be rebuilt before anything reads
  // a row.
  ShowAlbumRows(page);
  m_apply[page]->setEnabled(true);
}

void TRenamerWindow::AlbumApply(int page) {
  SyncAlbumRowsFromList(page);
  std::vector<TAlbumRow> rows;
  for (const auto& r : m_albumRows[page]) {
    rows.push_back(*r);
  }
  m_stopApply = false;
  TAlbumApplyResult result = ApplyAlbumRows(
      m_catalog, rows, page == kPageWeb && m_albumsFromSearch[page], [this](size_t, size_t) {
        // Keeps the window responding during the work; returning false asks for a stop.
        QApplication::processEvents();
        return !m_stopApply.load();
      });
  for (size_t i = 0; i < rows.size(); ++i) {
    // Matches by index, which relies on ApplyAlbumRows leaving the number and order of the rows
    // alone.
    m_albumRows[page][i]->Status = rows[i].Status;
    if (rows[i].Record != nullptr && m_host.RefreshRow) {
      m_host.RefreshRow(rows[i].Record);
    }
  }
  (void)result;
  ShowAlbumRows(page);
  // The tags may have changed, so names from an earlier rename test are no longer current.
  m_test[kPageRename]->setEnabled(true);
  m_apply[kPageRename]->setEnabled(false);
  if (page == kPageWeb) {
    // Without the blocker, clearing the selection could report a change to ChooseAlbum.
    QSignalBlocker block(m_albumList3);
    m_albumList3->clearSelection();
  }
  m_close[page]->setFocus();
}

void TRenamerWindow::SwapWebRows(int from, int to, bool files) {
  SyncAlbumRowsFromList(kPageWeb);
  auto& rows = m_albumRows[kPageWeb];
  // A row that is not in the list has index -1; both ends are checked before either is used.
  if (from < 0 || to < 0 || static_cast<size_t>(std::max(from, to)) >= rows.size()) {
    return;
  }
  TAlbumRow& a = *rows[static_cast<size_t>(from)];
  TAlbumRow& b = *rows[static_cast<size_t>(to)];
  // Take rows A with "One" and B with "Two". Both branches pair B with "One", but swapping files
  // puts that pair in the first row, and swapping tags puts it in the second. Record and Item move
  // together because they name the same file.
  if (files) {
    std::swap(a.Record, b.Record);
    std::swap(a.Item, b.Item);
  } else {
    std::swap(a.Title, b.Title);
    std::swap(a.Artist, b.Artist);
    std::swap(a.Album, b.Album);
    std::swap(a.Year, b.Year);
    std::swap(a.Genre, b.Genre);
    std::swap(a.Comment, b.Comment);
    std::swap(a.Track, b.Track);
    // Mark tells whether the search found a track for these tags, so it travels with them.
    std::swap(a.Mark, b.Mark);
  }
  a.Status.clear();
  b.Status.clear();
  ShowAlbumRows(kPageWeb);
}

// ---- closing --------------------------------------------------------------------------

bool TRenamerWindow::WaitForLookup(int timeoutMs) {
  QElapsedTimer t;
  t.start();
  // m_thread is cleared by LookupDone, which arrives as a queued call. Events must therefore be
  // processed here; merely waiting for the thread would always end in the timeout.
  while (m_thread != nullptr && t.elapsed() < timeoutMs) {
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    QThread::msleep(5);
  }
  return m_thread == nullptr;
}

bool TRenamerWindow::AskCloseLookup() {
  if (m_thread == nullptr) {
    return true;
  }
  // Asks the worker to stop and gives it three seconds. False means it is still running and the
  // window has to stay.
  m_cancel = true;
  return WaitForLookup(3000);
}

void TRenamerWindow::keyPressEvent(QKeyEvent* event) {
  // The key is used up here, so Esc stops the work without also closing the window.
  if (event->key() == Qt::Key_Escape && m_applying) {
    m_stopApply = true;
    return;
  }
  if (m_filling && event->matches(QKeySequence::Cancel)) {
    // The Esc stops the filling; the close it asks for next is ignored once.
    m_fillStopped = true;
    // Must be set before the base class sees the key, because that is what calls reject.
    m_ignoreNextClose = true;
  }
  QDialog::keyPressEvent(event);
}

// The lists' keys: Enter edits the focused cell; Shift+F2 and Shift+Enter give the selected
// rows of pages 1 to 3 one value.
bool TRenamerWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) {
    return QDialog::eventFilter(watched, event);
  }
  int page = -1;
  for (int p = 0; p < 4; ++p) {
    if (watched == m_lists[p]) {
      page = p;
    }
  }
  auto* key = static_cast<QKeyEvent*>(event);
  const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
  // Enter on the number pad carries a modifier of its own, which would spoil the comparisons
  // below.
  const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
  QTreeWidget* list = page >= 0 ? m_lists[page] : nullptr;
  if (list == nullptr) {  // an open editor gets its keys itself
    return QDialog::eventFilter(watched, event);
  }
  // Needs at least two selected rows; with fewer the key goes on to the default handling.
  if (page != kPageRename && mods == Qt::ShiftModifier && (enter || key->key() == Qt::Key_F2) &&
      list->selectedItems().size() > 1) {
    OpenMassRename(page);
    return true;
  }
  if (enter && mods == Qt::NoModifier && list->currentItem() != nullptr) {
    // On the rename page the new name is the only cell to edit, whichever column has the focus.
    const int column = page == kPageRename ? 1 : list->currentColumn();
    const bool editable = page == kPageRename || (column >= kColTitle && column <= kColComment);
    if (editable) {
      list->editItem(list->currentItem(), column);
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TRenamerWindow::reject() {
  // Used up by a single call, so the next Esc or Close works normally.
  if (m_ignoreNextClose) {
    m_ignoreNextClose = false;
    return;
  }
  if (m_filling) {
    // Fill looks at this flag at its next event check and leaves the loop; Populate then skips the
    // rest.
    m_closing = true;  // the filling stops, the window closes
  }
  if (!AskCloseLookup()) {
    return;  // the worker did not stop: the window stays
  }
  // Told only after the lookup has ended, when it is certain that the window closes.
  if (m_renamed && m_host.AfterRename) {
    m_host.AfterRename();
  }
  QDialog::reject();
}

void TRenamerWindow::closeEvent(QCloseEvent* event) {
  if (!AskCloseLookup()) {
    event->ignore();
    return;
  }
  if (m_filling) {
    m_closing = true;
  }
  // The base class calls reject for a visible dialog, so the host is told about renames on this
  // way out too. The lookup has already ended by then, and the second check returns at once.
  QDialog::closeEvent(event);
}

bool OpenRenamer(TCatalog& catalog, TtbnStorage& settings, const std::vector<TcatItem*>& files,
                 int firstPage, TRenamerHost host, QWidget* parent) {
  TRenamerWindow window(catalog, settings, files, firstPage, std::move(host), parent);
  window.RunModal();
  // The window object still exists after its event loop has ended, so the result can be read from
  // it.
  return window.SomethingRenamed();
}

}  // namespace tb

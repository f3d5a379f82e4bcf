/*
 * Builds a two-page dialog over one catalog and carries the user's changes back to it. Title and
 * comments wait in their widgets until accept(), whereas renames and deletions in the volume list
 * change the catalog at once, so Cancel does not take them back. Each row carries the address of
 * its volume, and sorting, renaming and deleting go through that address to the object. m_filling
 * is set while the code itself writes to rows, so that the itemChanged handler acts on user edits
 * alone. After a deletion the list is rebuilt from the catalog.
 */
#include "app/ui/cataloginfodialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "platform/texts.h"

namespace tb {

namespace {

// The length is passed on because a string_view need not end in a null character.
QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The values are tree column indexes, so their order must match the header labels set in the
// constructor.
enum TColumn { kName, kLastScan, kFolders, kFiles, kUsed, kTime, kComments };
constexpr int kVolumeRole = Qt::UserRole + 1;
// Holds the number behind a formatted cell. As text "1000" sorts before "999"; by this role it
// comes after.
constexpr int kSortRole = Qt::UserRole + 2;

// The address is stored as an integer in column 0. A row without that data gives null, which
// callers have to expect; the row does not own the volume.
TSubCatalog* VolumeOf(const QTreeWidgetItem& item) {
  return reinterpret_cast<TSubCatalog*>(item.data(0, kVolumeRole).value<quintptr>());
}

// Volumes of one kind stay together; within a kind the clicked column decides.
class TVolumeItem : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Qt sorts in descending order by calling this with the operands swapped, so the kind test is
  // reversed as well to cancel the swap. With kinds 3 and 5 in descending order, Qt asks whether
  // the 5 row is less than the 3 row; 5 > 3 answers true, and kind 3 still comes first.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int column = treeWidget() ? treeWidget()->sortColumn() : 0;
    const auto* a = VolumeOf(*this);
    const auto* b = VolumeOf(other);
    if (a && b && a->DriveType != b->DriveType) {
      // The kind order does not turn with the direction.
      const bool ascending =
          !treeWidget() || treeWidget()->header()->sortIndicatorOrder() == Qt::AscendingOrder;
      return ascending ? a->DriveType < b->DriveType : a->DriveType > b->DriveType;
    }
    // Columns that got no kSortRole, such as the name and the comments, fall through to the
    // locale-aware text comparison.
    const QVariant x = data(column, kSortRole), y = other.data(column, kSortRole);
    if (x.isValid() && y.isValid()) {
      return x.toDouble() < y.toDouble();
    }
    return text(column).localeAwareCompare(other.text(column)) < 0;
  }
};

}  // namespace

// The catalog is kept by reference and must outlive the dialog. The tree is filled before its
// signals are connected, and both buttons exist before the first UpdateButtons().
TCatalogInfoDialog::TCatalogInfoDialog(TCatalog& catalog, QWidget* parent)
    : QDialog(parent), m_catalog(catalog) {
  setObjectName(QStringLiteral("CatalogInfoDialog"));
  setWindowTitle(UiDialog(2390));
  auto* layout = new QVBoxLayout(this);
  auto* pages = new QTabWidget(this);
  layout->addWidget(pages);

  // General
  auto* general = new QWidget;
  auto* form = new QFormLayout(general);
  m_title = new QLineEdit(Q(catalog.Title), general);
  m_title->setObjectName(QStringLiteral("EdtTitle"));
  auto* titleLabel = new QLabel(UiDialog(2391), general);
  titleLabel->setBuddy(m_title);
  form->addRow(titleLabel, m_title);
  m_comments = new QPlainTextEdit(Q(catalog.Description), general);
  m_comments->setObjectName(QStringLiteral("MemComments"));
  // Tab moves on to the next field instead of putting a tab character into the comments.
  m_comments->setTabChangesFocus(true);
  auto* commentsLabel = new QLabel(UiDialog(2392), general);
  commentsLabel->setBuddy(m_comments);
  form->addRow(commentsLabel, m_comments);
  int cd = 0, local = 0, removable = 0, remote = 0;
  // Kinds 2 and 6 share a counter and unlisted kinds go into none, so the four numbers can add up
  // to less than the volume count: kinds 3, 3, 6 and 0 give local 2 and removable 1 for four
  // volumes.
  for (const auto& v : catalog.Volumes) {
    switch (v->DriveType) {
      case 5:
        ++cd;
        break;
      case 3:
        ++local;
        break;
      case 2:
      case 6:
        ++removable;
        break;
      case 4:
        ++remote;
        break;
      default:
        break;
    }
  }
  form->addRow(UiDialog(2393), new QLabel(QString::number(cd), general));
  form->addRow(UiDialog(2394), new QLabel(QString::number(local), general));
  form->addRow(UiDialog(2395), new QLabel(QString::number(removable), general));
  form->addRow(UiDialog(2396), new QLabel(QString::number(remote), general));
  form->addRow(UiDialog(1269), new QLabel(QString::number(catalog.FolderCount()), general));
  form->addRow(UiDialog(1268), new QLabel(QString::number(catalog.FileCount()), general));
  form->addRow(UiDialog(1267), new QLabel(SizeText(catalog.TotalSize()), general));
  form->addRow(UiDialog(2359), new QLabel(TotalsText(catalog.TotalDuration()), general));
  pages->addTab(general, UiDialog(1270));

  // Catalog: the volumes
  auto* list = new QWidget;
  auto* listLayout = new QVBoxLayout(list);
  m_volumes = new QTreeWidget(list);
  m_volumes->setObjectName(QStringLiteral("LvVolumes"));
  m_volumes->setRootIsDecorated(false);
  m_volumes->setSelectionMode(QAbstractItemView::ExtendedSelection);
  m_volumes->setEditTriggers(QAbstractItemView::EditKeyPressed |
                             QAbstractItemView::SelectedClicked);
  m_volumes->setHeaderLabels({UiDialog(2397), UiDialog(1282), UiDialog(2398), UiDialog(2399),
                              UiDialog(2400), UiDialog(2401), UiDialog(1271)});
  listLayout->addWidget(m_volumes);
  auto* row = new QHBoxLayout;
  m_rename = new QPushButton(UiDialog(2212), list);
  m_rename->setObjectName(QStringLiteral("BtnRename"));
  m_delete = new QPushButton(UiDialog(2343), list);
  m_delete->setObjectName(QStringLiteral("BtnDelete"));
  row->addStretch(1);
  row->addWidget(m_rename);
  row->addWidget(m_delete);
  listLayout->addLayout(row);
  pages->addTab(list, UiDialog(1240));
  FillVolumes();
  // Sorting is switched on only after the first fill; later calls of FillVolumes() find it on and
  // restore it.
  m_volumes->setSortingEnabled(true);
  m_volumes->sortByColumn(kName, Qt::AscendingOrder);

  // This only opens the in-place editor. The new name arrives through itemChanged, the same way as
  // after an edit started by key or click.
  connect(m_rename, &QPushButton::clicked, this, [this] {
    if (QTreeWidgetItem* i = m_volumes->currentItem()) {
      m_volumes->editItem(i, kName);
    }
  });
  connect(m_delete, &QPushButton::clicked, this, &TCatalogInfoDialog::DeleteSelected);
  // Both signals are needed: Rename depends on the current item and Delete on the selection, and
  // with extended selection one can change without the other.
  connect(m_volumes, &QTreeWidget::itemSelectionChanged, this, &TCatalogInfoDialog::UpdateButtons);
  connect(m_volumes, &QTreeWidget::currentItemChanged, this, &TCatalogInfoDialog::UpdateButtons);
  connect(m_volumes, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int column) {
    if (!m_filling && column == kName) {
      RenameRow(item, item->text(kName));
    }
  });
  UpdateButtons();

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons->button(QDialogButtonBox::Ok)->setText(UiDialog(562));
  buttons->button(QDialogButtonBox::Cancel)->setText(UiDialog(563));
  layout->addWidget(buttons);
  connect(buttons, &QDialogButtonBox::accepted, this, &TCatalogInfoDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  resize(720, 480);
  m_title->setFocus();
}

// Sorting is off during the fill, since a sorted tree could move a row while its cells are still
// being set; turning it back on sorts once. clear() destroys the old items, so no item pointer may
// be kept across this call.
void TCatalogInfoDialog::FillVolumes() {
  m_filling = true;
  const bool sorting = m_volumes->isSortingEnabled();
  m_volumes->setSortingEnabled(false);
  m_volumes->clear();
  for (const auto& v : m_catalog.Volumes) {
    auto* item = new TVolumeItem(m_volumes);
    // Without this flag neither the edit triggers nor editItem() could open an editor on the row.
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    item->setData(0, kVolumeRole, QVariant::fromValue(reinterpret_cast<quintptr>(v.get())));
    item->setText(kName, Q(v->Name));
    item->setText(kLastScan, DateTimeText(v->LastScan));
    item->setData(kLastScan, kSortRole, v->LastScan);
    // A volume without a root folder is listed with zeros rather than left out.
    const TcatNode* root = v->RootFolder;
    item->setText(kFolders, QString::number(root ? root->FolderCount() : 0));
    item->setData(kFolders, kSortRole, root ? root->FolderCount() : 0);
    item->setText(kFiles, QString::number(root ? root->FileCount() : 0));
    item->setData(kFiles, kSortRole, root ? root->FileCount() : 0);
    const uint64_t used = root ? root->TotalSize() : 0;
    item->setText(kUsed, SizeText(used));
    item->setData(kUsed, kSortRole, static_cast<double>(used));
    const uint32_t time = root ? root->TotalDuration() : 0;
    item->setText(kTime, TotalsText(time));
    item->setData(kTime, kSortRole, time);
    item->setText(kComments, Q(v->CommentFirstLine()));
  }
  m_volumes->setSortingEnabled(sorting);
  m_filling = false;
}

void TCatalogInfoDialog::UpdateButtons() {
  m_rename->setEnabled(m_volumes->currentItem() != nullptr);
  m_delete->setEnabled(!m_volumes->selectedItems().isEmpty());
}

// The name is stripped of outer blanks before the checks. For a volume called "Disc 1", typing "
// Disc 1 " passes if no refusal arises, skips SetName() because nothing changed, puts the clean
// text back in the row and returns true.
bool TCatalogInfoDialog::RenameRow(QTreeWidgetItem* item, const QString& name) {
  TSubCatalog* v = VolumeOf(*item);
  if (!v) {
    return false;
  }
  const std::string trimmed = name.trimmed().toStdString();
  int refusal = 0;
  if (trimmed.empty()) {
    refusal = 1275;
  } else if (m_catalog.VolumeNameExists(trimmed, v)) {
    refusal = 1276;
  }
  if (refusal) {
    Prompter().ShowMessage(MessageText(13), DialogText(refusal), TPromptIcon::Error);
  } else if (trimmed != v->Name) {
    v->SetName(trimmed);
  }
  // The row shows the volume's name (the old one after a refusal).
  m_filling = true;
  // setText() emits itemChanged; with m_filling off, this would call RenameRow() again from within
  // itself.
  item->setText(kName, Q(v->Name));
  m_filling = false;
  return refusal == 0;
}

// Asks once for the whole selection, with No as the default answer. An empty selection returns
// before the question.
void TCatalogInfoDialog::DeleteSelected() {
  const QList<QTreeWidgetItem*> items = m_volumes->selectedItems();
  if (items.isEmpty() || Prompter().Ask(MessageText(11), DialogText(2402), TPromptIcon::Question,
                                        {TPromptAnswer::Yes, TPromptAnswer::No},
                                        TPromptAnswer::No) != TPromptAnswer::Yes) {
    return;
  }
  // The volumes are collected before the first deletion, so the loop below does not depend on rows
  // or selection staying as they were.
  std::vector<TSubCatalog*> gone;
  for (QTreeWidgetItem* i : items) {
    gone.push_back(VolumeOf(*i));
  }
  for (TSubCatalog* v : gone) {
    m_catalog.DeleteVolume(v);  // the views drop their rows through the catalog's observer
  }
  m_catalog.Modified = true;
  // Until this rebuild the rows still carry addresses of volumes that have left the catalog, so
  // nothing may sort or rename in between.
  FillVolumes();
  UpdateButtons();
}

void TCatalogInfoDialog::accept() {
  m_catalog.SetTitle(m_title->text().toStdString());
  // The limit counts UTF-16 units, before the conversion: 65534 Cyrillic letters pass whole and
  // become 131068 bytes of UTF-8.
  m_catalog.SetDescription(m_comments->toPlainText().left(65534).toStdString());
  // Comes last because it ends the dialog; the caller then finds the catalog already updated.
  QDialog::accept();
}

}  // namespace tb

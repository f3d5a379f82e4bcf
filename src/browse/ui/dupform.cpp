/*
 * Lets the user choose what makes two files duplicates, runs the comparison on a worker thread and
 * puts the result into the Duplicates list. Start creates the worker from a snapshot of the
 * controls, and m_worker being set is what marks the form as running. A run ends in one of two
 * ways: OnWorkerFinished delivers the rows, or Abort waits for the thread and discards them.
 * Either way the busy cursor pushed by Start is popped once.
 */
#include "browse/ui/dupform.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/mainhost.h"
#include "browse/tdfindthread.h"
#include "browse/ui/filelistmodel.h"
#include "browse/ui/filelistview.h"
#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "settings/ttbnstorage.h"

namespace tb {
namespace {

using namespace tb::browse;

// Positions in DupFormOptions after "Cas&e sensitive" (position 0).
constexpr TDupCriterion kStored[8] = {kDupSize,  kDupFileName, kDupTitle,        kDupArtist,
                                      kDupAlbum, kDupComment,  kDupDateModified, kDupBitrate};

// Text numbers of the criteria's check boxes.
int TextOf(TDupCriterion c) {
  // ApplyTexts passes just the criteria in kStored, so a criterion added there needs its text
  // number here too.
  switch (c) {
    case kDupSize:
      return 1331;
    case kDupFileName:
      return 1310;
    case kDupTitle:
      return 1311;
    case kDupArtist:
      return 1312;
    case kDupAlbum:
      return 1313;
    case kDupComment:
      return 1314;
    case kDupDateModified:
      return 1330;
    case kDupBitrate:
      return 1316;
    default:
      return 0;
  }
}

}  // namespace

TDupForm::TDupForm(IMainHost& window, QWidget* parent) : QWidget(parent), m_window(window) {
  setObjectName(QStringLiteral("DupForm"));
  auto* outer = new QHBoxLayout(this);
  m_pages = new QTabWidget;
  outer->addWidget(m_pages, 1);
  auto* general = new QWidget;
  auto* g = new QGridLayout(general);
  m_case = new QCheckBox;
  m_case->setObjectName(QStringLiteral("ChbCaseSensitive"));
  setFocusProxy(m_case);  // the window focuses the form: its first check box
  g->addWidget(m_case, 0, 0);
  m_categoryLabel = new QLabel;
  m_category = new QComboBox;
  m_category->setObjectName(QStringLiteral("CbCategory"));
  m_categoryLabel->setBuddy(m_category);
  g->addWidget(m_categoryLabel, 0, 1);
  g->addWidget(m_category, 0, 2);
  // Laid out in the order of the stored options.
  for (int i = 0; i < 8; ++i) {
    const TDupCriterion c = kStored[i];
    m_criteria[c] = new QCheckBox;
    m_criteria[c]->setObjectName(QStringLiteral("ChbCriterion%1").arg(static_cast<int>(c)));
    // Four boxes to a row below the case box: i = 5 lands in row 2, column 1.
    g->addWidget(m_criteria[c], 1 + i / 4, i % 4);
  }
  g->setRowStretch(3, 1);
  m_pages->addTab(general, QString());

  auto* buttons = new QVBoxLayout;
  m_start = new QPushButton;
  m_start->setObjectName(QStringLiteral("BtnStart"));
  m_cancel = new QPushButton;
  m_cancel->setObjectName(QStringLiteral("BtnCancel"));
  buttons->addWidget(m_start);
  buttons->addWidget(m_cancel);
  buttons->addStretch(1);
  outer->addLayout(buttons);
  connect(m_start, &QPushButton::clicked, this, &TDupForm::Start);
  connect(m_cancel, &QPushButton::clicked, this, &TDupForm::Cancel);
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &TDupForm::Abort);

  const auto& o = Storage().DupFormOptions;
  m_case->setChecked(o[0]);
  for (int i = 0; i < 8; ++i) {
    m_criteria[kStored[i]]->setChecked(o[1 + static_cast<size_t>(i)]);
  }
  // Connected after the stored values are restored. SaveSettings writes all boxes at once, so a
  // toggle during the restore would overwrite options not yet read with the unchecked state of
  // their boxes.
  for (QCheckBox* c : m_pages->findChildren<QCheckBox*>()) {
    connect(c, &QCheckBox::toggled, this, &TDupForm::SaveSettings);
  }
  ApplyTexts();
  RebuildCategories();
  UpdateEnabled();
}

TDupForm::~TDupForm() {
  Abort();
}

void TDupForm::ApplyTexts() {
  m_pages->setTabText(0, UiDialog(1301));
  m_start->setText(UiDialog(1303));
  m_cancel->setText(UiDialog(1304));
  m_case->setText(UiDialog(1307));
  m_categoryLabel->setText(UiDialog(1308));
  for (TDupCriterion c : kStored) {
    m_criteria[c]->setText(UiDialog(TextOf(c)));
  }
  // The constructor calls this before RebuildCategories, when the list has no item 0 yet.
  if (m_category->count() > 0) {
    m_category->setItemText(0, UiDialog(1309));
  }
}

void TDupForm::SaveSettings() {
  auto& o = Storage().DupFormOptions;
  o[0] = m_case->isChecked();
  for (int i = 0; i < 8; ++i) {
    o[1 + static_cast<size_t>(i)] = m_criteria[kStored[i]]->isChecked();
  }
}

void TDupForm::RebuildCategories() {
  // A renamed category keeps its place; otherwise the choice goes back to "ANY".
  const int chosen = m_categoriesShown.size() == m_window.Catalog().Categories.size()
                         ? m_category->currentIndex()
                         : 0;
  m_categoriesShown = m_window.Catalog().Categories;
  m_category->clear();
  m_category->addItem(UiDialog(1309));
  for (const auto& c : m_categoriesShown) {
    m_category->addItem(QString::fromStdString(c));
  }
  // An empty combo box reports index -1, which happens on the first fill when the catalog has no
  // categories; max turns it into "ANY".
  m_category->setCurrentIndex(std::max(0, chosen));
}

void TDupForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Picks up category changes made while the form was hidden.
  if (m_categoriesShown != m_window.Catalog().Categories) {
    RebuildCategories();
  }
}

TDupCriteria TDupForm::Criteria() const {
  TDupCriteria c;
  c.CaseSensitive = m_case->isChecked();
  // "ANY" at index 0 becomes -1, and index 3 becomes category 2.
  c.Category = m_category->currentIndex() - 1;
  for (int k = 0; k < kDupCriterionCount; ++k) {
    // Each criterion below kDupCriterionCount needs a box, so kStored must name them all; a
    // missing one would be a null pointer here.
    c.Ticked[k] = m_criteria[k]->isChecked();
  }
  return c;
}

void TDupForm::Start() {
  if (Running()) {
    return;
  }
  m_worker = new TDFindThread(m_window.Catalog(), Criteria(), this);
  connect(m_worker, &QThread::finished, this, &TDupForm::OnWorkerFinished);
  UpdateEnabled();
  // Override cursors form a stack in Qt, so this push needs exactly one restore, in
  // OnWorkerFinished or in Abort.
  QApplication::setOverrideCursor(Qt::BusyCursor);  // until the worker has ended
  m_worker->start();
}

void TDupForm::Cancel() {
  if (m_worker) {
    m_worker->Cancel();
  }
}

void TDupForm::Abort() {
  if (m_worker) {
    // Disconnected first, so that ending the thread does not trigger OnWorkerFinished and fill the
    // list. Finished() is not emitted on this path.
    m_worker->disconnect(this);
    m_worker->Cancel();
    m_worker->wait();
    // Deleting the worker clears the QPointer, so UpdateEnabled sees the form as idle.
    delete m_worker;
    QApplication::restoreOverrideCursor();
    UpdateEnabled();
  }
}

void TDupForm::OnWorkerFinished() {
  // A finished() call already queued when Abort ran can still arrive after the worker was deleted.
  if (!m_worker) {
    return;
  }
  const TDupResult result = m_worker->TakeResult();
  m_worker->deleteLater();
  // deleteLater leaves the object alive until the event loop runs, so the pointer is cleared by
  // hand; otherwise Running() would stay true and Start would stay disabled.
  m_worker = nullptr;
  QApplication::restoreOverrideCursor();
  std::vector<TRowRef> rows;
  rows.reserve(result.Files.size());
  for (TcatItem* f : result.Files) {
    rows.emplace_back(f);
  }
  TFileListView* list = m_window.FileList(kTabDuplicates);
  list->clearSelection();
  m_window.ListModel(kTabDuplicates)->SetRows(std::move(rows));  // empty when cancelled
  m_window.NotifyListFilled(list);
  list->scrollToTop();
  // Asked after the listeners ran, so the count is that of the list as they left it.
  if (m_window.ListModel(kTabDuplicates)->rowCount() > 0) {
    list->setFocus();
  }
  m_window.RefreshStatus();
  UpdateEnabled();
  Q_EMIT Finished();
}

void TDupForm::UpdateEnabled() {
  m_start->setEnabled(!Running());
  m_cancel->setEnabled(Running());
}

}  // namespace tb

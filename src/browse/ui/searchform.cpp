/*
 * Builds the search form with its General and Advanced pages and runs a search on a worker thread.
 * Start turns the widgets into criteria, records the text in the history and launches a
 * TSFindThread; its finished signal leads to OnWorkerFinished, which hands the rows to the list of
 * the search tab. Cancel lets that path run to its end, while Abort cuts it off and waits, for
 * quitting and destruction. Option changes are written straight to the shared storage, and
 * UpdateEnabled adjusts the controls whenever a search begins or ends.
 */
#include "browse/ui/searchform.h"

#include <algorithm>

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/mainhost.h"
#include "browse/texthistory.h"
#include "browse/tsfindthread.h"
#include "browse/ui/filelistmodel.h"
#include "browse/ui/filelistview.h"
#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/texts.h"
#include "settings/ttbnstorage.h"

namespace tb {
namespace {

using namespace tb::browse;

// The position in this list is cast to TCompareOp in Options and is also what the settings store,
// so the order must match the enum and stay stable.
const char* const kOperators[] = {"<", "<=", "=", ">=", ">"};

std::string ToStd(const QString& s) {
  return s.toUtf8().toStdString();
}

// A language-file list ("a~b~c"), or the built-in items when it has the wrong length.
QStringList Items(int number, int count) {
  QStringList items = UiDialog(number).split(QLatin1Char('~'));
  // Positions in these boxes index the choice tables, so a translated list with an item too many
  // or too few would select wrong values.
  if (items.size() != count) {
    items =
        QString::fromUtf8(BuiltinText(TextSection::Dialogs, number).data()).split(QLatin1Char('~'));
  }
  return items;
}

void SetItems(QComboBox* box, const QStringList& items) {
  const int keep = box->currentIndex();
  box->clear();
  box->addItems(items);
  // Adding to an empty box selects its first item, so the old position is set again even when it
  // was -1, meaning no selection.
  box->setCurrentIndex(keep < box->count() ? keep : -1);
}

// Does not pull values to the nearest bound: position 7 of 5 becomes -1, which leaves the box
// without a selection.
int Clamp(int position, int count) {
  return position >= 0 && position < count ? position : -1;
}

}  // namespace

TSearchForm::TSearchForm(IMainHost& window, QWidget* parent) : QWidget(parent), m_window(window) {
  setObjectName(QStringLiteral("SearchForm"));
  auto* outer = new QHBoxLayout(this);
  m_pages = new QTabWidget;
  outer->addWidget(m_pages, 1);

  m_general = new QWidget;
  m_general->setObjectName(QStringLiteral("TsGeneral"));
  auto* g = new QGridLayout(m_general);
  m_textLabel = new QLabel;
  m_text = new QComboBox;
  m_text->setObjectName(QStringLiteral("CbSearchText"));
  m_text->setEditable(true);
  m_text->setInsertPolicy(QComboBox::NoInsert);
  m_text->setMinimumWidth(240);
  m_textLabel->setBuddy(m_text);
  setFocusProxy(m_text);  // the window focuses the form: the search text
  g->addWidget(m_textLabel, 0, 0);
  g->addWidget(m_text, 0, 1, 1, 3);
  m_wholeWords = new QCheckBox;
  m_wholeWords->setObjectName(QStringLiteral("ChbWholeWords"));
  m_case = new QCheckBox;
  m_case->setObjectName(QStringLiteral("ChbCaseSensitive"));
  g->addWidget(m_wholeWords, 1, 1);
  g->addWidget(m_case, 1, 2);
  m_categoryLabel = new QLabel;
  m_category = new QComboBox;
  m_category->setObjectName(QStringLiteral("CbCategory"));
  m_categoryLabel->setBuddy(m_category);
  g->addWidget(m_categoryLabel, 2, 0);
  g->addWidget(m_category, 2, 1, 1, 2);
  static const char* const kScopeNames[kScopeCount] = {
      "ChbFilename", "ChbTitle", "ChbArtist", "ChbAlbum", "ChbComment", "ChbFileComment"};
  for (int k = 0; k < kScopeCount; ++k) {
    m_scope[k] = new QCheckBox;
    m_scope[k]->setObjectName(QString::fromLatin1(kScopeNames[k]));
    // Three boxes to a line: k = 4 lands in grid row 4, column 2.
    g->addWidget(m_scope[k], 3 + k / 3, 1 + k % 3);
  }
  m_typeBox = new QWidget;
  m_typeBox->setObjectName(QStringLiteral("RgSearchType"));
  auto* tl = new QVBoxLayout(m_typeBox);
  tl->setContentsMargins(0, 0, 0, 0);
  m_typeLabel = new QLabel;
  tl->addWidget(m_typeLabel);
  m_typeGroup = new QButtonGroup(this);
  for (int i = 0; i < 3; ++i) {
    m_type[i] = new QRadioButton;
    // The button id is the TSearchType value that Options reads back through checkedId.
    m_typeGroup->addButton(m_type[i], i);
    tl->addWidget(m_type[i]);
  }
  // The search type is not among the stored settings, so a new form begins with Phrase.
  m_type[static_cast<int>(TSearchType::Phrase)]->setChecked(true);
  g->addWidget(m_typeBox, 0, 4, 5, 1);
  m_pages->addTab(m_general, QString());

  m_advanced = new QWidget;
  m_advanced->setObjectName(QStringLiteral("TsAdvanced"));
  auto* a = new QGridLayout(m_advanced);
  // The widget pointers are taken by reference because the lambda creates the widgets and assigns
  // them to the members passed in.
  auto row = [&](int r, QCheckBox*& check, QComboBox*& op, QComboBox*& value, const char* name) {
    check = new QCheckBox;
    check->setObjectName(QString::fromLatin1(name));
    a->addWidget(check, r, 0);
    op = new QComboBox;
    for (const char* o : kOperators) {
      op->addItem(QString::fromLatin1(o));
    }
    a->addWidget(op, r, 1);
    value = new QComboBox;
    a->addWidget(value, r, 2);
  };
  row(0, m_bitrate, m_bitrateOp, m_bitrateValue, "ChbBitrate");
  row(1, m_sampleRate, m_sampleRateOp, m_sampleRateValue, "ChbSampleRate");
  m_channel = new QCheckBox;
  m_channel->setObjectName(QStringLiteral("ChbChannelMode"));
  a->addWidget(m_channel, 2, 0);
  m_channelValue = new QComboBox;
  a->addWidget(m_channelValue, 2, 2);
  a->setColumnStretch(3, 1);
  a->setRowStretch(3, 1);
  m_pages->addTab(m_advanced, QString());

  auto* buttons = new QVBoxLayout;
  m_start = new QPushButton;
  m_start->setObjectName(QStringLiteral("BtnStart"));
  m_start->setDefault(true);
  m_cancel = new QPushButton;
  m_cancel->setObjectName(QStringLiteral("BtnCancel"));
  buttons->addWidget(m_start);
  buttons->addWidget(m_cancel);
  buttons->addStretch(1);
  outer->addLayout(buttons);

  connect(m_start, &QPushButton::clicked, this, &TSearchForm::Start);
  connect(m_cancel, &QPushButton::clicked, this, &TSearchForm::Cancel);
  for (QCheckBox* c : {m_bitrate, m_sampleRate, m_channel}) {
    connect(c, &QCheckBox::toggled, this, &TSearchForm::UpdateEnabled);
  }
  // Enter in the text box or on any control of the General page starts the search.
  std::vector<QWidget*> enterStarts = {m_text, m_text->lineEdit(), m_wholeWords, m_case,
                                       m_category};
  enterStarts.insert(enterStarts.end(), std::begin(m_scope), std::end(m_scope));
  enterStarts.insert(enterStarts.end(), std::begin(m_type), std::end(m_type));
  for (QWidget* w : enterStarts) {
    w->installEventFilter(this);
  }
  // Ends a running search while the application object still exists, in case the form itself is
  // destroyed later.
  connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &TSearchForm::Abort);

  // Must come before LoadSettings: it fills the value boxes, and LoadSettings checks stored
  // positions against their item counts.
  ApplyTexts();
  LoadSettings();
  // A changed option is kept at once, whether a search runs or not.
  std::vector<QCheckBox*> stored = {m_wholeWords, m_case};
  stored.insert(stored.end(), std::begin(m_scope), std::end(m_scope));
  for (QCheckBox* c : stored) {
    connect(c, &QCheckBox::toggled, this, &TSearchForm::SaveSettings);
  }
  for (QComboBox* c :
       {m_bitrateOp, m_bitrateValue, m_sampleRateOp, m_sampleRateValue, m_channelValue}) {
    connect(c, &QComboBox::currentIndexChanged, this, &TSearchForm::SaveSettings);
  }
  RebuildCategories();
  UpdateEnabled();
  setTabOrder(m_text, m_wholeWords);
}

// The child widgets still exist while this body runs, so Abort may update them. A QThread must not
// be destroyed while it is running.
TSearchForm::~TSearchForm() {
  Abort();
}

// Can be called again when the language changes, as SetItems keeps the chosen positions.
void TSearchForm::ApplyTexts() {
  m_pages->setTabText(0, UiDialog(1301));
  m_pages->setTabText(1, UiDialog(1302));
  m_start->setText(UiDialog(1303));
  m_cancel->setText(UiDialog(1304));
  m_textLabel->setText(UiDialog(1305));
  m_wholeWords->setText(UiDialog(1306));
  m_case->setText(UiDialog(1307));
  m_categoryLabel->setText(UiDialog(1308));
  for (int k = 0; k < kScopeCount; ++k) {
    m_scope[k]->setText(UiDialog(1310 + k));
  }
  m_bitrate->setText(UiDialog(1316));
  m_sampleRate->setText(UiDialog(1317));
  m_channel->setText(UiDialog(1318));
  m_typeLabel->setText(UiDialog(1319));
  for (int i = 0; i < 3; ++i) {
    m_type[i]->setText(UiDialog(1320 + i));
  }
  SetItems(m_bitrateValue, Items(1324, static_cast<int>(kBitrateChoices.size())));
  SetItems(m_sampleRateValue, Items(1325, static_cast<int>(kSampleRateChoices.size())));
  SetItems(m_channelValue, Items(1326, 2));
  // The category box is empty on the first call from the constructor; RebuildCategories fills it
  // afterwards, including this first item.
  if (m_category->count() > 0) {
    m_category->setItemText(0, UiDialog(1309));
  }
}

void TSearchForm::LoadSettings() {
  const TtbnStorage& s = Storage();
  const auto& o = s.SearchFormOptions;
  m_wholeWords->setChecked(o[0]);
  m_case->setChecked(o[1]);
  for (int k = 0; k < kScopeCount; ++k) {
    // Slots 0 and 1 hold the two options above, so scope box k = 3 is read from slot 5.
    // SaveSettings uses the same layout.
    m_scope[k]->setChecked(o[2 + static_cast<size_t>(k)]);
  }
  // The stored names cross over: SearchSR* hold the bitrate row, SearchBR* the sample rate.
  m_bitrateOp->setCurrentIndex(Clamp(s.SearchSRModificator, m_bitrateOp->count()));
  m_bitrateValue->setCurrentIndex(Clamp(s.SearchSR, m_bitrateValue->count()));
  m_sampleRateOp->setCurrentIndex(Clamp(s.SearchBRModificator, m_sampleRateOp->count()));
  m_sampleRateValue->setCurrentIndex(Clamp(s.SearchBR, m_sampleRateValue->count()));
  m_channelValue->setCurrentIndex(Clamp(s.SearchCM, m_channelValue->count()));
  m_history.clear();
  for (const QString& h : s.SearchString) {
    m_history.push_back(ToStd(h));
  }
  // Stored settings may hold more entries than the form keeps; the surplus at the end is dropped.
  if (m_history.size() > kHistoryLength) {
    m_history.resize(kHistoryLength);
  }
  m_text->clear();
  for (const auto& h : m_history) {
    m_text->addItem(QString::fromStdString(h));
  }
  // Adding the first item also puts it into the edit field, so the text is emptied for the form to
  // start blank.
  m_text->setEditText(QString());
}

// Copies the widget states and the history into the storage object. The bitrate and sample rate
// fields are crossed exactly as in LoadSettings; straightening one side alone would swap the two
// rows on the next load. Category, search type and the check boxes of the Advanced page are not
// kept.
void TSearchForm::SaveSettings() {
  TtbnStorage& s = Storage();
  s.SearchFormOptions[0] = m_wholeWords->isChecked();
  s.SearchFormOptions[1] = m_case->isChecked();
  for (int k = 0; k < kScopeCount; ++k) {
    s.SearchFormOptions[2 + static_cast<size_t>(k)] = m_scope[k]->isChecked();
  }
  s.SearchSRModificator = m_bitrateOp->currentIndex();
  s.SearchSR = m_bitrateValue->currentIndex();
  s.SearchBRModificator = m_sampleRateOp->currentIndex();
  s.SearchBR = m_sampleRateValue->currentIndex();
  s.SearchCM = m_channelValue->currentIndex();
  QStringList history;
  for (const auto& h : m_history) {
    history << QString::fromStdString(h);
  }
  s.SearchString = history;
}

void TSearchForm::RebuildCategories() {
  const auto& cats = m_window.Catalog().Categories;
  // A renamed category keeps its place; otherwise the choice goes back to "ANY".
  const int chosen = m_categoriesShown.size() == cats.size() ? m_category->currentIndex() : 0;
  // Kept as the state to compare with in showEvent.
  m_categoriesShown = cats;
  m_category->clear();
  m_category->addItem(UiDialog(1309));
  for (const auto& c : cats) {
    m_category->addItem(QString::fromStdString(c));
  }
  // On the first call with no categories the old position is -1, which becomes the first item.
  m_category->setCurrentIndex(std::max(0, chosen));
}

void TSearchForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Comparing on each show avoids a rebuild, and with it a possible loss of the choice, when
  // nothing has changed.
  if (m_categoriesShown != m_window.Catalog().Categories) {
    RebuildCategories();
  }
}

// Gathers the current widget states into a plain value. Boxes without a selection report -1, which
// is raised to 0 before it is cast or used as a choice.
TSearchOptions TSearchForm::Options() const {
  TSearchOptions o;
  o.Type = static_cast<TSearchType>(std::max(0, m_typeGroup->checkedId()));
  o.WholeWords = m_wholeWords->isChecked();
  o.CaseSensitive = m_case->isChecked();
  // Position 0 is the "ANY" item, so the catalog's category i arrives as i + 1.
  o.CategoryChoice = std::max(0, m_category->currentIndex());
  for (int k = 0; k < kScopeCount; ++k) {
    o.Scope[static_cast<size_t>(k)] = m_scope[k]->isChecked();
  }
  auto test = [](QCheckBox* check, QComboBox* op, QComboBox* value, auto& choices) {
    TNumberTest t;
    t.On = check->isChecked();
    t.Op = static_cast<TCompareOp>(std::max(0, op->currentIndex()));
    const int v = value->currentIndex();
    // The number comes from the choice table, not from the displayed text, so translated items do
    // not matter. Without a valid position it is 0.
    t.Value = v >= 0 && v < static_cast<int>(choices.size()) ? choices[static_cast<size_t>(v)] : 0;
    return t;
  };
  o.Bitrate = test(m_bitrate, m_bitrateOp, m_bitrateValue, kBitrateChoices);
  o.SampleRate = test(m_sampleRate, m_sampleRateOp, m_sampleRateValue, kSampleRateChoices);
  if (m_channel->isChecked()) {
    // Position 0 means Mono and any other position means Stereo; with the box unchecked, Channels
    // keeps its default.
    o.Channels = m_channelValue->currentIndex() == 0 ? TChannelTest::Mono : TChannelTest::Stereo;
  }
  return o;
}

void TSearchForm::Start() {
  const QString text = m_text->currentText();
  // The disabled button is not enough as a guard, because Enter reaches this method through
  // eventFilter even during a search.
  if (Running() || !IsSearchTextUsable(ToStd(text))) {
    return;
  }
  // The criteria are captured up front and moved into the worker, so General options changed
  // during the search apply to the next one.
  TSearchCriteria criteria = TSearchCriteria::Capture(ToStd(text), Options());
  PushHistory(m_history, ToStd(text));
  m_text->clear();
  for (const auto& h : m_history) {
    m_text->addItem(QString::fromStdString(h));
  }
  // Clearing the box also cleared its text; selecting position 0 shows the front entry of the
  // history.
  m_text->setCurrentIndex(0);
  SaveSettings();
  m_worker = new TSFindThread(m_window.Catalog(), std::move(criteria), this);
  // Connected before start(), so that even a search that ends at once is noticed.
  connect(m_worker, &QThread::finished, this, &TSearchForm::OnWorkerFinished);
  UpdateEnabled();
  QApplication::setOverrideCursor(Qt::BusyCursor);  // until the worker has ended
  m_worker->start();
}

// Merely asks the worker to stop. It still finishes through OnWorkerFinished, which shows whatever
// TakeResults then returns.
void TSearchForm::Cancel() {
  if (m_worker) {
    m_worker->Cancel();
  }
}

// Discards a running search and returns after its thread has ended, blocking the caller until
// then. Without a worker it does nothing.
void TSearchForm::Abort() {
  if (m_worker) {
    // Cut first, so that the end of the thread does not lead to OnWorkerFinished and fill the
    // list.
    m_worker->disconnect(this);
    m_worker->Cancel();
    // Deleting a QThread that is still running would bring the program down, so the delete must
    // follow this wait.
    m_worker->wait();
    delete m_worker;
    // Override cursors form a stack, so the one set in Start has to be taken off here, as
    // OnWorkerFinished does not do it on this path.
    QApplication::restoreOverrideCursor();
    UpdateEnabled();
  }
}

void TSearchForm::OnWorkerFinished() {
  // The signal crosses threads as a queued call, and one already queued is delivered even after a
  // disconnect; with no worker there is nothing to take.
  if (!m_worker) {
    return;
  }
  const std::vector<TBrowseRow> found = m_worker->TakeResults();
  // The results are taken before this. Deletion is left to the event loop, and the pointer is
  // cleared now so that the form counts as idle for the steps below.
  m_worker->deleteLater();
  m_worker = nullptr;
  QApplication::restoreOverrideCursor();
  std::vector<TRowRef> rows;
  rows.reserve(found.size());
  for (const auto& r : found) {
    // A result without a file stands for a folder.
    rows.push_back(r.File ? TRowRef(r.File) : TRowRef(r.Folder));
  }
  TFileListView* list = m_window.FileList(kTabSearch);
  // Cleared before the rows are exchanged, so that no selection from the previous results carries
  // over.
  list->clearSelection();
  m_window.ListModel(kTabSearch)->SetRows(std::move(rows));  // sorted by its sort column
  m_window.NotifyListFilled(list);
  list->scrollToTop();
  UpdateEnabled();
  m_window.RefreshStatus();
  // Comes last, when the list, the buttons and the status already show the finished search.
  Q_EMIT Finished();
}

void TSearchForm::UpdateEnabled() {
  const bool idle = !Running();
  m_start->setEnabled(idle);
  m_cancel->setEnabled(!idle);
  // Disabling the page covers its children. The flags set below on single boxes are remembered by
  // Qt and take effect once the page is enabled again.
  m_advanced->setEnabled(idle);
  m_typeBox->setEnabled(idle);
  m_bitrateOp->setEnabled(m_bitrate->isChecked());
  m_bitrateValue->setEnabled(m_bitrate->isChecked());
  m_sampleRateOp->setEnabled(m_sampleRate->isChecked());
  m_sampleRateValue->setEnabled(m_sampleRate->isChecked());
  m_channelValue->setEnabled(m_channel->isChecked());
}

// Handles key presses of the widgets listed in the constructor. Enter is consumed even if Start
// declines, for instance because a search is running, so it goes no further.
bool TSearchForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      Start();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tb

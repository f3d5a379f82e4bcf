/*
 * Builds the options dialog and carries the settings through it. The constructor creates the
 * pages, Fill copies the storage into the widgets, and UpdateEnabling greys out fields that
 * another choice makes pointless. The widgets hold the edits until OK, when accept calls
 * TakeValues to write them back; Cancel leaves the settings alone. The command at the end opens
 * the dialog and, after OK, passes the new settings on to the catalog and the engine. Code page
 * names come from ICU and are compared by ICU's own name when the spelling differs.
 */
#include "app/ui/optionsdialog.h"

#include <algorithm>
#include <unicode/ucnv.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QShortcut>
#include <QSortFilterProxyModel>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "app/commands.h"
#include "app/mainhost.h"
#include "app/ui/helpcommands.h"
#include "app/ui/languagemenu.h"
#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "renamer/localfreedb.h"
#include "renamer/ui/freedbindexdialog.h"
#include "settings/enginesettings.h"
#include "settings/ttbnstorage.h"

namespace tb {

namespace {

QCheckBox* Check(int text, const char* name, QWidget* parent) {
  auto* c = new QCheckBox(UiDialog(text), parent);
  c->setObjectName(QLatin1String(name));
  return c;
}

QLineEdit* Edit(const char* name, QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QLatin1String(name));
  return e;
}

QPushButton* Ellipsis(const char* name, QWidget* parent) {
  auto* b = new QPushButton(QStringLiteral("..."), parent);
  b->setObjectName(QLatin1String(name));
  // Keeps Enter in a text field from pressing this button instead of the dialog's default one.
  b->setAutoDefault(false);
  b->setFixedWidth(b->fontMetrics().horizontalAdvance(QStringLiteral("...")) + 24);
  return b;
}

// A label whose link is reached with Tab and opened with Enter or a click.
QLabel* Link(int text, const QString& address, QWidget* parent) {
  // Both parts are escaped so that characters such as '&' or '<' cannot break the markup. They go
  // into one arg() call, which leaves a "%2" inside the address alone.
  auto* l = new QLabel(QStringLiteral("<a href=\"%1\">%2</a>")
                           .arg(address.toHtmlEscaped(), UiDialog(text).toHtmlEscaped()),
                       parent);
  l->setTextInteractionFlags(Qt::TextBrowserInteraction);
  l->setFocusPolicy(Qt::StrongFocus);
  // Only web addresses are opened; a link with another scheme does nothing.
  QObject::connect(l, &QLabel::linkActivated, l, [](const QString& link) {
    const QUrl url(link, QUrl::StrictMode);
    if (url.isValid() &&
        (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))) {
      QDesktopServices::openUrl(url);
    }
  });
  return l;
}

// Folders and the files that may be run: the player chooser shows nothing else.
class TExecutableFilter : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  // Folders must pass as well, or the user could not move through the tree and the start folder
  // itself would vanish.
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override {
    const QModelIndex i = sourceModel()->index(row, 0, parent);
    const QString path = i.data(QFileSystemModel::FilePathRole).toString();
    const QFileInfo info(path);
    return info.isDir() || info.isExecutable();
  }
};

QString ChooseExecutable(QWidget* parent, const QString& start) {
  QFileDialog dialog(parent, UiDialog(2493), start.isEmpty() ? QStringLiteral("/usr/bin") : start);
  dialog.setObjectName(QStringLiteral("PlayerFileDialog"));
  // The filter model works only in Qt's own dialog; a native one would ignore it.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setNameFilter(QStringLiteral("%1 (*)").arg(UiDialog(2504)));
  // The dialog is the parent of the model and deletes it on return.
  dialog.setProxyModel(new TExecutableFilter(&dialog));
  dialog.resize(760, 480);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
    return {};
  }
  return dialog.selectedFiles().first();
}

}  // namespace

// The default server must stay first, because Fill shows the first entry when no server is set.
QStringList FreedbServerList() {
  return {QString::fromLatin1(kDefaultFreedbServer),
          QStringLiteral("gnudb.org"),
          QStringLiteral("freedb.dbpoweramp.com"),
          QStringLiteral("freedb.freedb.org"),
          QStringLiteral("freedb.musicbrainz.org"),
          QStringLiteral("us.freedb.org"),
          QStringLiteral("uk.freedb.org"),
          QStringLiteral("de.freedb.org"),
          QStringLiteral("at.freedb.org"),
          QStringLiteral("ca.freedb.org"),
          QStringLiteral("ru.freedb.org")};
}

// Lists the converters ICU offers, under their public names where they have one, sorted without
// regard to case.
QStringList AvailableCodePages() {
  QStringList out;
  const int32_t n = ucnv_countAvailable();
  for (int32_t i = 0; i < n; ++i) {
    const char* name = ucnv_getAvailableName(i);
    if (name == nullptr) {
      continue;
    }
    // The name people know (ISO-8859-2, windows-1252) over ICU's own (ibm-5348_P100-1997).
    QString shown = QString::fromLatin1(name);
    for (const char* standard : {"MIME", "IANA"}) {
      // Has to be reset for each query, since ICU functions return at once when handed a failed
      // status.
      UErrorCode err = U_ZERO_ERROR;
      // MIME is asked before IANA and the first name found wins; with neither, ICU's own name
      // stays.
      const char* known = ucnv_getStandardName(name, standard, &err);
      if (U_SUCCESS(err) && known != nullptr) {
        shown = QString::fromLatin1(known);
        break;
      }
    }
    out << shown;
  }
  out.sort(Qt::CaseInsensitive);
  // Different converters can share a public name, which would otherwise be listed twice.
  out.removeDuplicates();
  return out;
}

namespace {
// ICU's own name of a code page given by any of its names; empty when ICU does not know it.
QString InternalCodePageName(const QString& name) {
  // Opening a converter resolves aliases: "latin1" and "ISO-8859-1" give the same name. Two
  // spellings can thus be compared through this function.
  UErrorCode err = U_ZERO_ERROR;
  UConverter* c = ucnv_open(name.toLatin1().constData(), &err);
  if (c == nullptr || U_FAILURE(err)) {
    if (c != nullptr) {
      ucnv_close(c);
    }
    return {};
  }
  // The name belongs to the converter, so it is copied into a QString before the converter is
  // closed.
  const char* internal = ucnv_getName(c, &err);
  const QString out = U_SUCCESS(err) && internal ? QString::fromLatin1(internal) : QString();
  ucnv_close(c);
  return out;
}
}  // namespace

// The storage is kept by reference and must outlive the dialog. The pages have to exist before
// Fill and UpdateEnabling, which use widgets from several of them without checking for null.
TOptionsDialog::TOptionsDialog(TtbnStorage& storage, QWidget* parent)
    : QDialog(parent), m_s(storage) {
  setObjectName(QStringLiteral("OptionsDialog"));
  setWindowTitle(UiDialog(2440));
  auto* layout = new QVBoxLayout(this);
  m_pages = new QTabWidget(this);
  m_pages->setObjectName(QStringLiteral("PcOptions"));
  m_pages->setUsesScrollButtons(false);  // every page's tab in sight
  m_pages->addTab(GeneralPage(), UiDialog(2441));
  m_pages->addTab(ScanPage(), UiDialog(2442));
  m_pages->addTab(FilingPage(), UiDialog(2443));
  m_pages->addTab(TagPage(), UiDialog(2444));
  m_pages->addTab(FreedbPage(), UiDialog(2445));
  m_pages->addTab(ProxyPage(), UiDialog(2446));
  m_pages->addTab(PlatformPage(), UiDialog(2447));
  layout->addWidget(m_pages);
  auto* buttons = new QDialogButtonBox(
      QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
  connect(buttons, &QDialogButtonBox::accepted, this, &TOptionsDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &TOptionsDialog::reject);
  connect(buttons, &QDialogButtonBox::helpRequested, this, &TOptionsDialog::ShowHelp);
  layout->addWidget(buttons);

  // These four callbacks do the work that opens further windows. They are members, so they can be
  // replaced after construction, and the methods that use them test for an empty one.
  ChoosePlayer = [this](const QString& start) { return ChooseExecutable(this, start); };
  ChooseFreedbFolder = [this](const QString& start) {
    return QFileDialog::getExistingDirectory(this, UiDialog(2494), start);
  };
  IndexFolder = [this](const QString& folder, QString* error) {
    return IndexLocalFreedb(folder, this, error);
  };
  OpenHelp = [this](const QString& page) { ShowHelpWindow(this, page); };
  auto* f1 = new QShortcut(QKeySequence::HelpContents, this);
  connect(f1, &QShortcut::activated, this, &TOptionsDialog::ShowHelp);
  Fill();
  // Needed even after Fill: a box that was unchecked and stays so emits no signal, and the proxy
  // fields would remain enabled.
  UpdateEnabling();
}

QWidget* TOptionsDialog::GeneralPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TsGeneral"));
  auto* v = new QVBoxLayout(page);
  auto* dbl = new QGroupBox(UiDialog(2448), page);
  auto* dl = new QHBoxLayout(dbl);
  // Radio buttons with the same parent exclude each other, so the group box is what makes these
  // two a pair.
  m_play = new QRadioButton(UiDialog(2449), dbl);
  m_play->setObjectName(QStringLiteral("RbPlay"));
  m_enqueue = new QRadioButton(UiDialog(2450), dbl);
  m_enqueue->setObjectName(QStringLiteral("RbEnqueue"));
  dl->addWidget(m_play);
  dl->addWidget(m_enqueue);
  dl->addStretch();
  v->addWidget(dbl);
  auto* list = new QGroupBox(UiDialog(2451), page);
  auto* ll = new QVBoxLayout(list);
  m_gridlines = Check(2452, "CbGridlines", list);
  m_fullRow = Check(2453, "CbFullRowSelect", list);
  m_tooltips = Check(2454, "CbInfoTips", list);
  m_dblClickEdit = Check(2455, "CbDblClickToEdit", list);
  for (QWidget* w : {m_gridlines, m_fullRow, m_tooltips, m_dblClickEdit}) {
    ll->addWidget(w);
  }
  v->addWidget(list);
  m_nonUniqueIndex = Check(2456, "CbAllowNUIndex", page);
  m_multiInstances = Check(2457, "CbMultipleInstances", page);
  m_tray = Check(2458, "CbMinimizeToTray", page);
  m_backup = Check(2459, "CbBackupCatalog", page);
  for (QWidget* w : {m_nonUniqueIndex, m_multiInstances, m_tray, m_backup}) {
    v->addWidget(w);
  }
  v->addStretch();
  return page;
}

QWidget* TOptionsDialog::ScanPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TsScan"));
  auto* v = new QVBoxLayout(page);
  m_eject = Check(2460, "CbEjectAfterScan", page);
  m_noProps = Check(2461, "CbDontShowProps", page);
  m_changeSN = Check(2462, "CbChangeSN", page);
  m_noShort = Check(2463, "CbDontScanShort", page);
  m_fastUpdate = Check(2464, "CbFastUpdate", page);
  m_autosave = Check(2465, "CbAutosaveAfterScan", page);
  for (QWidget* w : {m_eject, m_noProps, m_changeSN, m_noShort, m_fastUpdate, m_autosave}) {
    v->addWidget(w);
  }
  auto* row = new QHBoxLayout;
  auto* label = new QLabel(UiDialog(2466), page);
  m_threads = new QSpinBox(page);
  m_threads->setObjectName(QStringLiteral("SeScanThreads"));
  // The lowest value, 0, is shown as the special text set below instead of as a number.
  m_threads->setRange(0, 8);
  m_threads->setSpecialValueText(UiDialog(2467));
  label->setBuddy(m_threads);
  row->addWidget(label);
  row->addWidget(m_threads);
  row->addStretch();
  v->addSpacing(8);
  v->addLayout(row);
  v->addStretch();
  return page;
}

QWidget* TOptionsDialog::FilingPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TsFiling"));
  auto* v = new QVBoxLayout(page);
  auto* player = new QGroupBox(UiDialog(2468), page);
  auto* pl = new QHBoxLayout(player);
  m_player = Edit("EdPlayer", player);
  auto* browse = Ellipsis("BtPlayer", player);
  connect(browse, &QPushButton::clicked, this, &TOptionsDialog::ChoosePlayerFile);
  pl->addWidget(m_player);
  pl->addWidget(browse);
  v->addWidget(player);
  m_extM3u = Check(2469, "CbExtendedM3U", page);
  v->addWidget(m_extM3u);
  auto* del = new QGroupBox(UiDialog(2470), page);
  auto* dl = new QVBoxLayout(del);
  m_deleteMode = new QComboBox(del);
  m_deleteMode->setObjectName(QStringLiteral("CbDeleteMode"));
  // One text holds all the entries, separated by '~'. Their order matters, because the index of an
  // entry is saved as DeleteMode.
  m_deleteMode->addItems(UiDialog(2471).split(QLatin1Char('~')));
  m_recycle = Check(2472, "CbRecycleBin", del);
  dl->addWidget(m_deleteMode);
  dl->addWidget(m_recycle);
  v->addWidget(del);
  // Connected only after the entries are added. The first entry changes the index from -1 to 0,
  // and UpdateEnabling would then run before the fields of this and later pages exist.
  connect(m_deleteMode, &QComboBox::currentIndexChanged, this, &TOptionsDialog::UpdateEnabling);
  auto* label = new QLabel(UiDialog(2473), page);
  m_associates = Edit("EdAssociatesMask", page);
  label->setBuddy(m_associates);
  m_folderContent = Check(2474, "CbFolderContent", page);
  connect(m_folderContent, &QCheckBox::toggled, this, &TOptionsDialog::UpdateEnabling);
  v->addWidget(label);
  v->addWidget(m_associates);
  v->addWidget(m_folderContent);
  v->addStretch();
  return page;
}

QWidget* TOptionsDialog::TagPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TsID3Tag"));
  auto* v = new QVBoxLayout(page);
  auto* box = new QGroupBox(UiDialog(2475), page);
  auto* bl = new QVBoxLayout(box);
  // The group only tracks the buttons and gives them ids; the dialog owns it.
  m_idMode = new QButtonGroup(this);
  const char* names[] = {"RbID3v1", "RbID3v2", "RbID3Both"};
  for (int i = 0; i < 3; ++i) {
    auto* r = new QRadioButton(UiDialog(2476 + i), box);
    r->setObjectName(QLatin1String(names[i]));
    // The id is the value saved as IDMode, so button 2, labelled with text 2478, stands for mode
    // 2.
    m_idMode->addButton(r, i);
    bl->addWidget(r);
  }
  v->addWidget(box);
  v->addStretch();
  return page;
}

QWidget* TOptionsDialog::FreedbPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TsFreedb"));
  auto* v = new QVBoxLayout(page);
  auto* form = new QFormLayout;
  m_server = new QComboBox(page);
  m_server->setObjectName(QStringLiteral("CbFreedbServer"));
  m_server->setEditable(true);
  // A server typed by hand is used as the current text but does not join the list.
  m_server->setInsertPolicy(QComboBox::NoInsert);
  m_server->addItems(FreedbServerList());
  auto* serverLabel = new QLabel(UiDialog(2479), page);
  serverLabel->setBuddy(m_server);
  form->addRow(serverLabel, m_server);
  auto* mail = new QHBoxLayout;
  m_email1 = Edit("EdEmail1", page);
  m_email2 = Edit("EdEmail2", page);
  mail->addWidget(m_email1);
  mail->addWidget(new QLabel(QStringLiteral("@"), page));
  mail->addWidget(m_email2);
  auto* mailLabel = new QLabel(UiDialog(2480), page);
  mailLabel->setBuddy(m_email1);
  form->addRow(mailLabel, mail);
  v->addLayout(form);

  auto* mode = new QGroupBox(UiDialog(2481), page);
  auto* ml = new QVBoxLayout(mode);
  m_internet = new QRadioButton(UiDialog(2482), mode);
  m_internet->setObjectName(QStringLiteral("RbInternetFreedb"));
  m_local = new QRadioButton(UiDialog(2483), mode);
  m_local->setObjectName(QStringLiteral("RbLocalFreedb"));
  ml->addWidget(m_internet);
  ml->addWidget(m_local);
  auto* pathLabel = new QLabel(UiDialog(2484), mode);
  auto* row = new QHBoxLayout;
  m_localPath = Edit("EdLocalFreedbPath", mode);
  // Read-only so that a path can come only from Fill or ChooseLocalFreedb. Both accept only an
  // indexed folder, and TakeValues relies on that when it stores the path.
  m_localPath->setReadOnly(true);
  pathLabel->setBuddy(m_localPath);
  auto* browse = Ellipsis("BtLocalFreedb", mode);
  connect(browse, &QPushButton::clicked, this, &TOptionsDialog::ChooseLocalFreedb);
  row->addWidget(m_localPath);
  row->addWidget(browse);
  ml->addWidget(pathLabel);
  ml->addLayout(row);
  v->addWidget(mode);

  // The links follow the language set when the dialog is opened.
  const THelpLinks links = HelpLinksFor(m_s.LangFile());
  v->addWidget(Link(2485, links.FreedbInfo, page));
  v->addWidget(Link(2486, links.OrderDatabase, page));
  v->addStretch();
  return page;
}

QWidget* TOptionsDialog::ProxyPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TsProxy"));
  auto* v = new QVBoxLayout(page);
  m_useProxy = Check(2487, "CbUseProxy", page);
  connect(m_useProxy, &QCheckBox::toggled, this, &TOptionsDialog::UpdateEnabling);
  v->addWidget(m_useProxy);
  auto* box = new QGroupBox(UiDialog(2488), page);
  auto* form = new QFormLayout(box);
  m_proxyAddress = Edit("EdProxyAddress", box);
  m_proxyPort = Edit("EdProxyPort", box);
  m_proxyUser = Edit("EdProxyUser", box);
  m_proxyPassword = Edit("EdProxyPassword", box);
  m_proxyPassword->setEchoMode(QLineEdit::Password);
  // The order must match the texts 2489 to 2492, which are counted up along with the array.
  QLineEdit* edits[] = {m_proxyAddress, m_proxyPort, m_proxyUser, m_proxyPassword};
  for (int i = 0; i < 4; ++i) {
    auto* label = new QLabel(UiDialog(2489 + i), box);
    label->setBuddy(edits[i]);
    form->addRow(label, edits[i]);
  }
  v->addWidget(box);
  v->addStretch();
  return page;
}

QWidget* TOptionsDialog::PlatformPage() {
  auto* page = new QWidget;
  page->setObjectName(QStringLiteral("TsLinux"));
  auto* v = new QVBoxLayout(page);
  auto* form = new QFormLayout;
  m_codePage = new QComboBox(page);
  m_codePage->setObjectName(QStringLiteral("CbLegacyCodePage"));
  m_codePage->addItems(AvailableCodePages());
  auto* cpLabel = new QLabel(UiDialog(2495), page);
  cpLabel->setBuddy(m_codePage);
  form->addRow(cpLabel, m_codePage);
  m_enqueueArg = Edit("EdEnqueueArgument", page);
  auto* enqLabel = new QLabel(UiDialog(2496), page);
  enqLabel->setBuddy(m_enqueueArg);
  form->addRow(enqLabel, m_enqueueArg);
  v->addLayout(form);

  auto* uncLabel = new QLabel(UiDialog(2497), page);
  m_unc = new QTableWidget(0, 2, page);
  m_unc->setObjectName(QStringLiteral("TbUncPrefixMap"));
  m_unc->setHorizontalHeaderLabels(UiDialog(2498).split(QLatin1Char('~')));
  m_unc->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  m_unc->verticalHeader()->hide();
  m_unc->setTabKeyNavigation(false);  // Tab leaves the table; arrows move inside it
  uncLabel->setBuddy(m_unc);
  v->addWidget(uncLabel);
  auto* row = new QHBoxLayout;
  row->addWidget(m_unc);
  auto* buttons = new QVBoxLayout;
  auto* add = new QPushButton(UiDialog(2499), page);
  add->setObjectName(QStringLiteral("BtUncAdd"));
  add->setAutoDefault(false);
  auto* remove = new QPushButton(UiDialog(2500), page);
  remove->setObjectName(QStringLiteral("BtUncRemove"));
  remove->setAutoDefault(false);
  // Appends an empty row and opens its first cell for typing at once. A row left unfinished does
  // no harm, as TakeValues skips it.
  connect(add, &QPushButton::clicked, this, [this] {
    AddUncRow({}, {});
    m_unc->setFocus();
    m_unc->setCurrentCell(m_unc->rowCount() - 1, 0);
    m_unc->editItem(m_unc->currentItem());
  });
  connect(remove, &QPushButton::clicked, this, [this] {
    const int r = m_unc->currentRow();
    // The current row is -1 when no cell is current.
    if (r >= 0) {
      m_unc->removeRow(r);
    }
  });
  buttons->addWidget(add);
  buttons->addWidget(remove);
  buttons->addStretch();
  row->addLayout(buttons);
  v->addLayout(row);
  auto* hint = new QLabel(UiDialog(2503), page);
  hint->setWordWrap(true);
  hint->setEnabled(false);
  v->addWidget(hint);
  return page;
}

void TOptionsDialog::AddUncRow(const QString& share, const QString& folder) {
  const int r = m_unc->rowCount();
  m_unc->insertRow(r);
  // Both cells get an item even for empty text, because the Add button edits the current item
  // right after this call.
  m_unc->setItem(r, 0, new QTableWidgetItem(share));
  m_unc->setItem(r, 1, new QTableWidgetItem(folder));
}

// Copies the settings into the widgets. It adds rows to the table without emptying it first, so it
// is meant to run once per dialog.
void TOptionsDialog::Fill() {
  TtbnStorage& s = m_s;
  (s.OnDblClickFile == 1 ? m_enqueue : m_play)->setChecked(true);
  m_gridlines->setChecked(s.ShowGridlines);
  m_fullRow->setChecked(s.FullRowSelect);
  m_tooltips->setChecked(s.ShowTooltips);
  m_dblClickEdit->setChecked(s.DblClickToEdit);
  m_nonUniqueIndex->setChecked(s.AllowNUIndex);
  m_multiInstances->setChecked(s.AllowMultipleInstances());
  m_tray->setChecked(s.MinimizeToTray);
  m_backup->setChecked(s.CreateCatalogBackup);

  m_eject->setChecked(s.EjectMediaAfterScan);
  m_noProps->setChecked(s.DontShowPropsAfterScan);
  m_changeSN->setChecked(s.ChangeSNIfNeeded);
  m_noShort->setChecked(s.DontScanShortFiles);
  m_fastUpdate->setChecked(s.FastUpdate);
  m_autosave->setChecked(s.AutosaveAfterScan);
  m_threads->setValue(s.ScanThreads);

  m_player->setText(s.PlayerFilename());
  m_extM3u->setChecked(s.EnableID3Usage);
  // A stored value outside the list is drawn to the nearest entry, so 7 selects index 2 and -1
  // selects index 0.
  m_deleteMode->setCurrentIndex(std::clamp(s.DeleteMode, 0, 2));
  m_recycle->setChecked(s.DeleteToRecycleBin);
  m_associates->setText(s.CopyMoveAssociatesMask);
  m_folderContent->setChecked(s.CopyMoveFolderContent);

  if (QAbstractButton* b = m_idMode->button(std::clamp(s.IDMode, 0, 2))) {
    b->setChecked(true);
  }

  m_server->setCurrentText(s.FreedbServer.isEmpty() ? m_server->itemText(0) : s.FreedbServer);
  m_email1->setText(s.FreedbEmail1);
  m_email2->setText(s.FreedbEmail2);
  (s.FreedbSearchMode == 1 ? m_local : m_internet)->setChecked(true);
  // A stored folder without an index is not shown. The box then stays empty, and TakeValues falls
  // back to the internet search.
  if (!s.FreedbLocalPath.isEmpty() &&
      renamer::TLocalFreedb(s.FreedbLocalPath.toStdString()).Indexed()) {
    m_localPath->setText(s.FreedbLocalPath);
  }

  m_useProxy->setChecked(s.FreedbUseProxy);
  m_proxyAddress->setText(s.FreedbProxyServer);
  // The port is shown only when it is positive and the proxy is in use.
  if (s.FreedbUseProxyPort > 0 && s.FreedbUseProxy) {
    m_proxyPort->setText(QString::number(s.FreedbUseProxyPort));
  }
  m_proxyUser->setText(s.FreedbProxyLogin);
  // Remembered so that TakeValues can tell whether the user changed the password.
  m_passwordShown = s.FreedbUsePwd();
  m_proxyPassword->setText(m_passwordShown);

  // MatchFixedString compares the whole text and ignores case.
  int cp = m_codePage->findText(s.LegacyCodePage, Qt::MatchFixedString);
  if (cp < 0) {
    // Another name of a listed code page selects it.
    const QString internal = InternalCodePageName(s.LegacyCodePage);
    // Stops at the first match. Each step opens a converter, so this search runs only when the
    // plain text comparison has failed.
    for (int i = 0; cp < 0 && !internal.isEmpty() && i < m_codePage->count(); ++i) {
      if (InternalCodePageName(m_codePage->itemText(i)) == internal) {
        cp = i;
      }
    }
  }
  if (cp >= 0) {
    m_codePage->setCurrentIndex(cp);
  } else {
    // An alias or a name ICU does not list: kept as it is.
    m_codePage->insertItem(0, s.LegacyCodePage);
    m_codePage->setCurrentIndex(0);
  }
  m_enqueueArg->setText(s.PlayerEnqueueArgument);
  for (const QString& line : s.UncPrefixMap) {
    // Splits at the first '=' only: "//srv/music=/mnt/a=b" gives the share "//srv/music" and the
    // folder "/mnt/a=b". Lines with no '=' or nothing before it are skipped.
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    if (eq > 0) {
      AddUncRow(line.left(eq).trimmed(), line.mid(eq + 1).trimmed());
    }
  }
}

// Derives the enabled state from the current choices alone, so it may be called at any time once
// the pages are built. A disabled field keeps its value, and TakeValues still reads it.
void TOptionsDialog::UpdateEnabling() {
  m_recycle->setEnabled(m_deleteMode->currentIndex() != 0);
  m_associates->setEnabled(!m_folderContent->isChecked());
  const bool proxy = m_useProxy->isChecked();
  for (QLineEdit* e : {m_proxyAddress, m_proxyPort, m_proxyUser, m_proxyPassword}) {
    e->setEnabled(proxy);
  }
}

void TOptionsDialog::ChoosePlayerFile() {
  // The player entered now is where the chooser starts; an empty answer means that nothing was
  // chosen.
  const QString file = ChoosePlayer ? ChoosePlayer(m_player->text().trimmed()) : QString();
  if (file.isEmpty()) {
    return;
  }
  const QFileInfo info(file);
  // Tested here as well, whatever the callback returned, so that a folder or a plain document
  // never reaches the box.
  if (!info.isFile() || !info.isExecutable()) {
    Prompter().ShowMessage(DialogText(2440), DialogText(2501) + "\n" + file.toStdString(),
                           TPromptIcon::Warning);
    return;
  }
  m_player->setText(file);
}

void TOptionsDialog::ChooseLocalFreedb() {
  // Starts from the stored folder, not the one shown, which may be empty when the stored one has
  // no index.
  const QString folder = ChooseFreedbFolder ? ChooseFreedbFolder(m_s.FreedbLocalPath) : QString();
  if (folder.isEmpty()) {
    return;
  }
  QString error;
  // The box changes only after the folder has been indexed. A failure without an error text ends
  // silently and keeps the old path.
  if (IndexFolder && IndexFolder(folder, &error)) {
    m_localPath->setText(folder);
  } else if (!error.isEmpty()) {
    Prompter().ShowMessage(DialogText(2440), DialogText(2502) + "\n" + error.toStdString(),
                           TPromptIcon::Warning);
  }
}

void TOptionsDialog::ShowHelp() {
  // The object name of the open page selects the help page, so renaming a page object also changes
  // which help is found. Without a page the dialog's own name is used.
  const QWidget* page = m_pages->currentWidget();
  if (OpenHelp) {
    OpenHelp(HelpPageFor(page != nullptr ? page->objectName() : objectName()));
  }
}

// Writes every page back to the storage, whichever tab is open. Text fields are trimmed, and some
// empty or incomplete entries keep the old value or are dropped, as noted below.
void TOptionsDialog::TakeValues() {
  TtbnStorage& s = m_s;
  s.OnDblClickFile = m_enqueue->isChecked() ? 1 : 0;
  s.ApplyGridlines(m_gridlines->isChecked());
  s.ApplyFullRowSelect(m_fullRow->isChecked());
  s.ApplyTooltips(m_tooltips->isChecked());
  s.DblClickToEdit = m_dblClickEdit->isChecked();
  s.AllowNUIndex = m_nonUniqueIndex->isChecked();
  // The setter is called only when the choice differs from the current state.
  if (m_multiInstances->isChecked() != s.AllowMultipleInstances()) {
    s.SetAllowMultipleInstances(m_multiInstances->isChecked());
  }
  s.MinimizeToTray = m_tray->isChecked();
  s.CreateCatalogBackup = m_backup->isChecked();

  s.EjectMediaAfterScan = m_eject->isChecked();
  s.DontShowPropsAfterScan = m_noProps->isChecked();
  s.ChangeSNIfNeeded = m_changeSN->isChecked();
  s.DontScanShortFiles = m_noShort->isChecked();
  s.FastUpdate = m_fastUpdate->isChecked();
  s.AutosaveAfterScan = m_autosave->isChecked();
  s.ScanThreads = m_threads->value();

  // A player that cannot be found keeps the one set before; an empty box means none.
  const QString player = m_player->text().trimmed();
  if (player.isEmpty()) {
    s.SetPlayerFileName({});
  } else if (player != s.PlayerFilename()) {
    const QString before = s.PlayerFilename();
    s.SetPlayerFileName(player);
    // The storage gives back an empty name when it cannot find the player. That is how a failure
    // shows, and the earlier name is set again.
    if (s.PlayerFilename().isEmpty()) {
      s.SetPlayerFileName(before);
    }
  }
  s.EnableID3Usage = m_extM3u->isChecked();
  s.DeleteMode = m_deleteMode->currentIndex();
  s.DeleteToRecycleBin = m_recycle->isChecked();
  s.CopyMoveAssociatesMask = m_associates->text().trimmed();
  s.CopyMoveFolderContent = m_folderContent->isChecked();

  // checkedId() is -1 when no button is checked, which is saved as mode 0.
  s.IDMode = std::max(0, m_idMode->checkedId());

  const QString server = m_server->currentText().trimmed();
  // An emptied server box keeps the server set before.
  if (!server.isEmpty()) {
    s.FreedbServer = server;
  }
  s.FreedbEmail1 = m_email1->text().trimmed();
  s.FreedbEmail2 = m_email2->text().trimmed();
  const QString localPath = m_localPath->text();
  if (!localPath.isEmpty()) {
    s.FreedbLocalPath = localPath;
  }
  // A local search needs a folder: with the local button checked and the path box empty, 0 is
  // stored and the internet is searched.
  s.FreedbSearchMode = m_local->isChecked() && !localPath.isEmpty() ? 1 : 0;

  s.FreedbProxyServer = m_proxyAddress->text().trimmed();
  // Reads the server assigned on the line before, so the order matters. A checked box without an
  // address leaves the proxy off.
  s.FreedbUseProxy = m_useProxy->isChecked() && !s.FreedbProxyServer.isEmpty();
  s.FreedbUseProxyPort = TtbnStorage::ProxyPortFromText(m_proxyPort->text().trimmed());
  s.FreedbProxyLogin = m_proxyUser->text().trimmed();
  const QString password = m_proxyPassword->text().trimmed();
  // An untouched password is not set again.
  if (password != m_passwordShown) {
    s.SetFreedbUsePwd(password);
  }

  s.LegacyCodePage = m_codePage->currentText();
  s.PlayerEnqueueArgument = m_enqueueArg->text().trimmed();
  QStringList map;
  for (int r = 0; r < m_unc->rowCount(); ++r) {
    // A table cell may have no item, which counts as empty text.
    const QString from = m_unc->item(r, 0) ? m_unc->item(r, 0)->text().trimmed() : QString();
    const QString to = m_unc->item(r, 1) ? m_unc->item(r, 1)->text().trimmed() : QString();
    // Both halves are required: "//srv/music" with "/mnt/music" is saved as
    // "//srv/music=/mnt/music", while a row with one empty cell is left out.
    if (!from.isEmpty() && !to.isEmpty()) {
      map << from + QLatin1Char('=') + to;
    }
  }
  s.UncPrefixMap = map;
}

void TOptionsDialog::accept() {
  // Comes before the base call, so the storage already holds the new values when exec() returns to
  // the caller.
  TakeValues();
  QDialog::accept();
}

void InstallOptionsCommands(IMainHost& host) {
  // The host is held by reference and must outlive the binding.
  host.Commands().Bind("aToolsSetup", [&host] {
    TOptionsDialog dialog(host.Settings(), host.DialogParent());
    if (dialog.exec() != QDialog::Accepted) {
      return;
    }
    // The catalog and the engine are given their settings explicitly, so both are updated here
    // after OK. Without this step they would go on with the earlier ones.
    host.Catalog().Options = CatalogOptions(host.Settings());
    InstallEngineSettings(host.Settings());
  });
}

}  // namespace tb

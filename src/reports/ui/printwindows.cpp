// "Report Setup" (TPrintForm), "Print preview" (TPrintPreview2Form) and "Design Report".
#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QPageSetupDialog>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QStatusBar>
#include <QSyntaxHighlighter>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "app/mainhost.h"
#include "core/safefile.h"
#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "platform/texts.h"
#include "reports/print/treportdocument.h"
#include "reports/tfilelisting.h"
#include "reports/tprintreport.h"
#include "reports/ui/reportwindows.h"
#include "settings/ttbnstorage.h"

namespace tb::reports {
namespace {

// Lets the user choose a report layout, its options and a range of files, then shows the result as
// pages to view, print or export. RunReport runs the setup dialog, stores the choices in the
// settings and hands a TReportChoice to the preview window, which opens and then lives on its own.
// There, each change of a choice goes through a short timer to a worker thread that builds the
// report, and the finished pages come back to the window's thread to be laid out and painted. The
// stop flag and the running flag keep runs from overlapping. RunDesignReport edits a layout's
// text, and the preview reruns after a save.
QString Q(const std::string& s) {
  return QString::fromStdString(s);
}

// Cuts a Windows-style filter at its first bar, since Qt wants only the part with the pattern in
// brackets: "Text (*.txt)|*.txt" becomes "Text (*.txt)". A filter without a bar passes through
// whole, and any further pairs after the first are dropped.
QString QtFilter(const std::string& windowsFilter) {
  const size_t bar = windowsFilter.find('|');
  return Q(bar == std::string::npos ? windowsFilter : windowsFilter.substr(0, bar));
}

// The first entry of TemplateFolders() counts as the user's own folder, so the order of that list
// matters. RunDesignReport saves there.
std::string UserTemplateFolder() {
  return TemplateFolders().value(0).toStdString();
}

// Nothing is cached here: the list is asked for again on each call, so a layout just saved in the
// designer can be found by the next FillLayouts or StartRun.
std::vector<TLayoutInfo> AllLayouts() {
  std::vector<std::string> folders;
  for (const QString& f : TemplateFolders()) {
    folders.push_back(f.toStdString());
  }
  return ListLayouts(folders, UserTemplateFolder());
}

// "Print only groups" lasts until the program ends.
bool g_onlyGroups = false;

// The choices of a report, shared by the setup dialog and the preview.
struct TReportChoice {
  // The layout's name, not its path. StartRun and Design look the path up again with FindLayout
  // each time.
  std::string Layout;
  bool Header = true;
  bool Footer = true;
  // The index of the chosen line in GroupModeNames(). At 0 the "only groups" choice has no effect.
  int GroupMode = 0;
  bool OnlyGroups = false;
  int Range = kRangeCatalog;
  // RangeFiles reads this only when Range is kRangeVolume, so it may hold a name while another
  // range is chosen.
  std::string Volume;
};

// Turns the chosen range into a list of items. The selected and file list ranges return what was
// collected when the setup dialog opened, while the volume and catalog ranges read the catalog at
// the time of the call, so Refresh can change only the latter two.
std::vector<TcatItem*> RangeFiles(IMainHost& host, const TReportSources& s,
                                  const TReportChoice& c) {
  switch (c.Range) {
    case kRangeSelected:
      return s.Selected;
    case kRangeFileList:
      return s.ListRows;
    case kRangeVolume:
      // The first volume with the name wins. A name that matches no volume gives an empty list,
      // not the whole catalog.
      for (const auto& v : host.Catalog().Volumes) {
        if (v->Name == c.Volume) {
          return VolumeFiles(*v);
        }
      }
      return {};
    // Takes kRangeCatalog and also any value outside the known ranges.
    default:
      return CatalogFiles(host.Catalog());
  }
}

// One text holds all the names, one per line. Their order must match the group mode values,
// because the combo box index is used as GroupMode directly.
QStringList GroupModeNames() {
  return Q(DialogText(1011)).split(QLatin1Char('\n'));
}

// Tags and fields of the band language in the layout editor.
class TLayoutHighlighter : public QSyntaxHighlighter {
 public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

 protected:
  // Qt calls this with one line of text at a time, so a tag that is split over two lines gets no
  // colour.
  void highlightBlock(const QString& text) override {
    // Matches opening and closing tags in any letter case, with whatever follows up to the next
    // ">". For example, both <REPX a=1> and </repx> match.
    static const QRegularExpression band(QStringLiteral("</?REP[A-Za-z0-9]*[^>]*>"),
                                         QRegularExpression::CaseInsensitiveOption);
    // At least one character is needed between the brackets, and spaces are not allowed: [[abc]]
    // matches, [[]] and [[a b]] do not.
    static const QRegularExpression field(QStringLiteral("\\[\\[[A-Za-z0-9#$&'@^_]+\\]\\]"));
    QTextCharFormat bandFormat;
    bandFormat.setForeground(QColor(0x1f, 0x3a, 0x9f));
    bandFormat.setFontWeight(QFont::Bold);
    QTextCharFormat fieldFormat;
    fieldFormat.setForeground(QColor(0x8a, 0x2a, 0x0a));
    for (auto it = band.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()),
                bandFormat);
    }
    // Fields come second on purpose: setFormat replaces the earlier format, so a field inside a
    // band tag still shows in the field colour.
    for (auto it = field.globalMatch(text); it.hasNext();) {
      const auto m = it.next();
      setFormat(static_cast<int>(m.capturedStart()), static_cast<int>(m.capturedLength()),
                fieldFormat);
    }
  }
};

// "Design Report": the layout's text with its tags highlighted and a live preview of the
// first entries beside it. Save writes into the user's own folder; an installed layout is
// never overwritten.
bool RunDesignReport(IMainHost& host, QWidget* parent, const TLayoutInfo& layout,
                     const std::vector<TcatItem*>& files, const TReportOptions& options) {
  // The dialog lives on the stack and exec() below blocks, which is why the lambdas may capture
  // the local variables by reference.
  QDialog dlg(parent);
  dlg.setWindowTitle(QStringLiteral("Design Report - ") + Q(layout.Name));
  dlg.resize(1200, 760);
  auto* box = new QVBoxLayout(&dlg);
  auto* split = new QSplitter(&dlg);
  auto* editor = new QPlainTextEdit(split);
  editor->setLineWrapMode(QPlainTextEdit::NoWrap);
  QFont mono(QStringLiteral("DejaVu Sans Mono"));
  mono.setStyleHint(QFont::Monospace);
  editor->setFont(mono);
  // The document given as parent owns the highlighter, so no pointer to it is kept.
  new TLayoutHighlighter(editor->document());
  auto* preview = new QTextBrowser(split);
  split->addWidget(editor);
  split->addWidget(preview);
  split->setSizes({650, 550});
  auto* status = new QLabel(&dlg);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Save | QDialogButtonBox::Close, &dlg);
  box->addWidget(split, 1);
  box->addWidget(status);
  box->addWidget(buttons);
  std::string text;
  std::string error;
  if (!ReadWholeFile(layout.Path, text, &error)) {
    host.Prompter().ShowMessage(MessageText(13), error, TPromptIcon::Error);
    return false;
  }
  editor->setPlainText(Q(text));
  // The sample is cut to 300 files to keep the preview quick while typing: 1000 files give 300,
  // 120 files give all 120.
  const std::vector<TcatItem*> sample(files.begin(),
                                      files.begin() + std::min<size_t>(files.size(), 300));
  // Each change of the text restarts this timer, so the preview is rebuilt only after 400 ms
  // without typing.
  QTimer refresh;
  refresh.setSingleShot(true);
  refresh.setInterval(400);
  // Loads the report from the editor's current text, not from disk, so unsaved changes show. If
  // the text does not load, the reason goes to the status line and the last good preview stays in
  // place.
  auto update = [&] {
    TPrintReport report;
    std::string why;
    if (!report.LoadBytes(editor->toPlainText().toStdString(), layout.Name + ".tbr", &why)) {
      status->setText(Q(why));
      return;
    }
    status->setText(QStringLiteral("The preview shows the first %1 file(s).").arg(sample.size()));
    const TReportPages pages = report.Run(host.Catalog(), sample, options);
    preview->setHtml(Q(ReportHtmlPage(pages, layout.Name)));
  };
  QObject::connect(&refresh, &QTimer::timeout, &dlg, update);
  QObject::connect(editor, &QPlainTextEdit::textChanged, &refresh, qOverload<>(&QTimer::start));
  // Fills the preview once at the start. The text was set before textChanged was connected, so the
  // timer has not been started by it.
  update();
  bool saved = false;
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  // Saving leaves the dialog open, so the user can go on editing and save again. A failed write
  // shows the error and does not set the saved flag.
  QObject::connect(buttons->button(QDialogButtonBox::Save), &QPushButton::clicked, &dlg, [&] {
    const std::string folder = UserTemplateFolder();
    QDir().mkpath(Q(folder));
    // The file keeps the layout's name but goes to the user's folder, wherever the layout was read
    // from.
    const std::string path = folder + "/" + layout.Name + std::string(kLayoutExtension);
    std::string why;
    if (!WriteListingFile(path, editor->toPlainText().toStdString(), &why)) {
      host.Prompter().ShowMessage(MessageText(13), why, TPromptIcon::Error);
      return;
    }
    saved = true;
    status->setText(QStringLiteral("Saved to ") + Q(path));
  });
  editor->setFocus();
  dlg.exec();
  // True if at least one save succeeded, even if the text was changed again afterwards. Design
  // uses this to decide on a new run.
  return saved;
}

// The preview window. Widgets, m_doc and the layout of pages belong to the window's thread; the
// worker only runs the report and reads m_stop. A run goes from Request through StartRun and the
// worker to LayOut, which sets the m_doc that Paint, Export and Print use.
class TPrintPreview2Form : public QMainWindow {
 public:
  TPrintPreview2Form(IMainHost& host, TReportSources sources, TReportChoice choice, QWidget* parent)
      : QMainWindow(parent),
        m_host(host),
        m_sources(std::move(sources)),
        m_choice(std::move(choice)) {
    setObjectName(QStringLiteral("TPrintPreview2Form"));
    setWindowTitle(QStringLiteral("Print preview"));
    setWindowModality(Qt::ApplicationModal);
    // The window frees itself when closed, so it must be created with new, as RunReport does.
    setAttribute(Qt::WA_DeleteOnClose);
    resize(1000, 800);
    // Puts the origin at the corner of the paper. Paint relies on this, as it sets all margins to
    // zero and leaves the placing to the document.
    m_printer.setFullPage(true);
    m_preview = new QPrintPreviewWidget(&m_printer, this);
    setCentralWidget(m_preview);
    connect(m_preview, &QPrintPreviewWidget::paintRequested, this,
            [this](QPrinter* p) { Paint(*p); });
    connect(m_preview, &QPrintPreviewWidget::previewChanged, this, [this] { ShowPage(); });
    BuildToolbars();
    m_pageLabel = new QLabel(this);
    m_messageLabel = new QLabel(this);
    statusBar()->addWidget(m_pageLabel);
    statusBar()->addWidget(m_messageLabel, 1);
    m_rerun.setSingleShot(true);
    m_rerun.setInterval(100);
    connect(&m_rerun, &QTimer::timeout, this, [this] { StartRun(); });
    if (auto g = m_host.Settings().ReadBinary(QStringLiteral("TPrintPreview2FormBounds"))) {
      restoreGeometry(*g);
    }
    // This must follow BuildToolbars, because restoreState finds the toolbars by their object
    // names and can place only those that exist.
    if (auto s = m_host.Settings().ReadBinary(QStringLiteral("PFToolbars/State"))) {
      restoreState(*s);
    }
    // Wheel events reach the preview's inner widgets, not this window, so the filter has to sit on
    // those children.
    for (QWidget* w : m_preview->findChildren<QWidget*>()) {
      w->installEventFilter(this);
    }
    // Starts the first run through the timer, so the constructor returns before any report work
    // begins.
    Request();
  }

  // The worker holds this window's pointer and the address of m_stop, so it must end before the
  // members go. Destroying a joinable std::thread would also end the program. The flag is set
  // first to keep the wait short.
  ~TPrintPreview2Form() override {
    m_stop = true;
    if (m_worker.joinable()) {
      m_worker.join();
    }
  }

 protected:
  void closeEvent(QCloseEvent* e) override {
    m_host.Settings().WriteBinary(QStringLiteral("TPrintPreview2FormBounds"), saveGeometry());
    m_host.Settings().WriteBinary(QStringLiteral("PFToolbars/State"), saveState());
    QMainWindow::closeEvent(e);
  }

  void keyPressEvent(QKeyEvent* e) override {
    if (e->key() == Qt::Key_Escape) {
      // The first Escape during a run only cancels it; pressed again once the run has ended, it
      // closes the window.
      if (m_running) {
        m_stop = true;  // the run ends; the window stays
      } else {
        close();
      }
      return;
    }
    if (e->key() == Qt::Key_PageDown) {
      // No range check is needed, since the preview widget ignores page numbers outside its pages.
      m_preview->setCurrentPage(m_preview->currentPage() + 1);
    } else if (e->key() == Qt::Key_PageUp) {
      // Home and End count only with Ctrl. Without it they fall through to the base class.
      m_preview->setCurrentPage(m_preview->currentPage() - 1);
    } else if (e->key() == Qt::Key_Home && e->modifiers() & Qt::ControlModifier) {
      m_preview->setCurrentPage(1);
    } else if (e->key() == Qt::Key_End && e->modifiers() & Qt::ControlModifier) {
      m_preview->setCurrentPage(m_preview->pageCount());
    } else if (e->key() == Qt::Key_Plus) {
      m_preview->zoomIn();
    } else if (e->key() == Qt::Key_Minus) {
      m_preview->zoomOut();
    } else {
      QMainWindow::keyPressEvent(e);
      return;
    }
    ShowPage();
  }

  // Adds wheel actions to the preview: Ctrl turns pages, Shift zooms, and a held middle button
  // jumps to the first or last page. Ctrl wins if several are held. A plain wheel turn is passed
  // on, so the view scrolls as usual.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Wheel) {
      auto* w = static_cast<QWheelEvent*>(e);
      // A negative delta means the wheel was turned towards the user, which counts as forward
      // through the pages.
      const bool forward = w->angleDelta().y() < 0;
      if (w->modifiers() & Qt::ControlModifier) {
        m_preview->setCurrentPage(m_preview->currentPage() + (forward ? 1 : -1));
      } else if (w->modifiers() & Qt::ShiftModifier) {
        forward ? m_preview->zoomOut() : m_preview->zoomIn();
      } else if (w->buttons() & Qt::MiddleButton) {
        m_preview->setCurrentPage(forward ? m_preview->pageCount() : 1);
      } else {
        return QMainWindow::eventFilter(o, e);
      }
      ShowPage();
      // Returning true keeps the view from also scrolling on the same turn.
      return true;
    }
    return QMainWindow::eventFilter(o, e);
  }

 private:
  void BuildToolbars() {
    // Main Toolbar.
    auto* main = addToolBar(QStringLiteral("Main Toolbar"));
    main->setObjectName(QStringLiteral("MainToolbar"));
    // Actions made through this helper are also put into m_pageActions, so EnablePageActions turns
    // them off while there are no finished pages. Refresh and Design Report are added without it
    // and stay usable during a run.
    auto act = [&](QToolBar* bar, const char* icon, const QString& text, const QKeySequence& key,
                   auto fn) {
      QAction* a = bar->addAction(QIcon::fromTheme(QLatin1String(icon)), text);
      a->setShortcut(key);
      connect(a, &QAction::triggered, this, fn);
      m_pageActions.push_back(a);
      return a;
    };
    act(main, "zoom-fit-best", QStringLiteral("Whole page"), QKeySequence(Qt::CTRL | Qt::Key_1),
        [this] { m_preview->fitInView(); });
    act(main, "zoom-original", QStringLiteral("Zoom 100%"), QKeySequence(Qt::CTRL | Qt::Key_0),
        [this] { m_preview->setZoomFactor(1.0); });
    act(main, "zoom-fit-width", QStringLiteral("Page width"), QKeySequence(Qt::CTRL | Qt::Key_2),
        [this] { m_preview->fitToWidth(); });
    act(main, "go-previous", QStringLiteral("Previous page"), QKeySequence(Qt::ALT | Qt::Key_Left),
        [this] {
          m_preview->setCurrentPage(m_preview->currentPage() - 1);
          ShowPage();
        });
    act(main, "go-next", QStringLiteral("Next page"), QKeySequence(Qt::ALT | Qt::Key_Right),
        [this] {
          m_preview->setCurrentPage(m_preview->currentPage() + 1);
          ShowPage();
        });
    main->addSeparator();
    act(main, "document-export", QStringLiteral("Export to RTF..."),
        QKeySequence(Qt::CTRL | Qt::Key_E), [this] { Export(false); });
    act(main, "application-pdf", QStringLiteral("Export to PDF..."),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_E), [this] { Export(true); });
    act(main, "document-page-setup", QStringLiteral("Page setup..."), QKeySequence(),
        [this] { PageSetup(); });
    act(main, "document-print", QStringLiteral("Print..."), QKeySequence(Qt::CTRL | Qt::Key_P),
        [this] { Print(); });
    main->addSeparator();
    QAction* refresh = main->addAction(QIcon::fromTheme(QStringLiteral("view-refresh")),
                                       QStringLiteral("Refresh"));
    refresh->setShortcut(QKeySequence(Qt::Key_F5));
    connect(refresh, &QAction::triggered, this, [this] { Request(); });
    QAction* design = main->addAction(QIcon::fromTheme(QStringLiteral("document-edit")),
                                      QStringLiteral("Design Report"));
    design->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
    connect(design, &QAction::triggered, this, [this] { Design(); });

    // Report Style.
    addToolBarBreak();
    auto* style = addToolBar(QStringLiteral("Report Style"));
    style->setObjectName(QStringLiteral("ReportStyle"));
    m_layouts = new QComboBox(style);
    m_layouts->setMinimumContentsLength(16);
    FillLayouts();
    style->addWidget(m_layouts);
    m_header = new QCheckBox(QStringLiteral("Print &Header"), style);
    m_footer = new QCheckBox(QStringLiteral("Print F&ooter"), style);
    m_group = new QComboBox(style);
    m_group->addItems(GroupModeNames());
    m_only = new QCheckBox(QStringLiteral("Print &only groups"), style);
    // The initial states are set before the signals are connected further down, so filling the
    // toolbar does not start runs.
    m_header->setChecked(m_choice.Header);
    m_footer->setChecked(m_choice.Footer);
    m_group->setCurrentIndex(m_choice.GroupMode);
    m_only->setChecked(m_choice.OnlyGroups);
    m_only->setEnabled(m_choice.GroupMode != 0);
    style->addWidget(m_header);
    style->addWidget(m_footer);
    style->addWidget(new QLabel(QStringLiteral(" Group files by "), style));
    style->addWidget(m_group);
    style->addWidget(m_only);
    connect(m_layouts, &QComboBox::currentIndexChanged, this, [this] {
      m_albumMode = false;  // a chosen layout ends album mode
      m_choice.Layout = m_layouts->currentText().toStdString();
      Request();
    });
    connect(m_header, &QCheckBox::toggled, this, [this](bool on) {
      m_choice.Header = on;
      Request();
    });
    connect(m_footer, &QCheckBox::toggled, this, [this](bool on) {
      m_choice.Footer = on;
      Request();
    });
    connect(m_group, &QComboBox::currentIndexChanged, this, [this](int i) {
      m_choice.GroupMode = i;
      m_only->setEnabled(i != 0);
      Request();
    });
    connect(m_only, &QCheckBox::toggled, this, [this](bool on) {
      m_choice.OnlyGroups = on;
      // Also kept for the whole program, so the next setup dialog opens with the same state.
      g_onlyGroups = on;
      Request();
    });

    // Print Range.
    auto* range = addToolBar(QStringLiteral("Print Range"));
    range->setObjectName(QStringLiteral("PrintRange"));
    auto* group = new QActionGroup(range);
    const char* names[] = {"Selected items", "Whole filelist", "Volume", "Whole catalog"};
    // The range constants must run from 1 to 4 in the order of the names, since names[r - 1] and
    // later m_rangeActions are indexed by them.
    for (int r = kRangeSelected; r <= kRangeCatalog; ++r) {
      QAction* a = range->addAction(QLatin1String(names[r - 1]));
      a->setCheckable(true);
      a->setChecked(r == m_choice.Range);
      group->addAction(a);
      a->setEnabled(r == kRangeSelected   ? !m_sources.Selected.empty()
                    : r == kRangeFileList ? !m_sources.ListRows.empty()
                                          : true);
      // triggered comes only from the user, so the setChecked calls here do not start a run.
      connect(a, &QAction::triggered, this, [this, r] {
        m_choice.Range = r;
        Request();
      });
      m_rangeActions.push_back(a);
      if (r == kRangeVolume) {
        m_volumes = new QComboBox(range);
        for (const std::string& v : m_sources.VolumeNames) {
          m_volumes->addItem(Q(v));
        }
        m_volumes->setCurrentText(Q(m_choice.Volume));
        range->addWidget(m_volumes);
        // activated also fires when the user picks the volume already shown. That way a pick in
        // the box switches to the volume range even if the name stays the same.
        connect(m_volumes, &QComboBox::activated, this, [this] {
          m_choice.Volume = m_volumes->currentText().toStdString();
          m_choice.Range = kRangeVolume;
          // setChecked emits toggled but not triggered, so the range is set by hand above and
          // Request runs only once.
          m_rangeActions[kRangeVolume - 1]->setChecked(true);
          Request();
        });
      }
    }
    // The last visible toolbar cannot be hidden.
    m_bars = {main, style, range};
    for (QToolBar* bar : m_bars) {
      connect(bar->toggleViewAction(), &QAction::toggled, this, [this] { GuardLastToolbar(); });
    }
    GuardLastToolbar();
  }

  // With two of the three toolbars hidden, the count is 1 and the remaining bar's menu entry is
  // disabled, while the hidden ones stay enabled so that they can be brought back.
  void GuardLastToolbar() {
    int visible = 0;
    for (QToolBar* b : m_bars) {
      visible += b->isVisibleTo(this) || !b->isHidden() ? 1 : 0;
    }
    for (QToolBar* b : m_bars) {
      b->toggleViewAction()->setEnabled(visible > 1 || b->isHidden());
    }
  }

  // Refills the list and keeps the current layout selected where it still exists. The name is
  // compared without regard to case; if it is gone, the first layout is taken. With an empty list
  // m_choice.Layout becomes empty too.
  void FillLayouts() {
    // Without this block, clear() and the first addItem would fire currentIndexChanged, which
    // would overwrite m_choice.Layout before it is looked up below, end album mode and start a
    // run.
    const QSignalBlocker block(m_layouts);
    m_layouts->clear();
    for (const TLayoutInfo& l : AllLayouts()) {
      m_layouts->addItem(Q(l.Name));
    }
    const int i = m_layouts->findText(Q(m_choice.Layout), Qt::MatchFixedString);
    m_layouts->setCurrentIndex(std::max(0, i));
    m_choice.Layout = m_layouts->currentText().toStdString();
  }

  // A change or Refresh: a running run stops and the new one starts 100 ms after.
  void Request() {
    // Set even when nothing is running; StartRun clears it before the next worker starts.
    // Restarting the timer merges quick changes, so three clicks within 100 ms of each other give
    // one run.
    m_stop = true;
    m_rerun.start();
  }

  // Starts one run if the last one is over, and otherwise tries again after another timer
  // interval. All choices are read here, not in Request, so the run uses the latest ones.
  void StartRun() {
    if (m_running) {
      m_rerun.start();  // still stopping
      return;
    }
    // The last worker has already posted its result by now, so this wait is short. It is still
    // needed, because assigning to a joinable std::thread ends the program.
    if (m_worker.joinable()) {
      m_worker.join();
    }
    const TLayoutInfo layout = FindLayout(AllLayouts(), m_choice.Layout);
    // Clears the old pages first. Paint returns at once while m_doc is null, so the preview is
    // empty during the run and after an error.
    m_doc.reset();
    m_preview->updatePreview();
    if (layout.Path.empty()) {
      m_messageLabel->setText(QStringLiteral("There is no layout."));
      EnablePageActions();
      return;
    }
    // Shared so that the worker's copy of the pointer keeps the report alive after this method has
    // returned.
    auto report = std::make_shared<TPrintReport>();
    std::string error;
    if (!report->Load(layout.Path, &error)) {
      m_host.Prompter().ShowMessage(MessageText(13), error, TPromptIcon::Error);
      m_messageLabel->setText(Q(error));
      EnablePageActions();
      return;
    }
    TReportOptions options;
    options.GroupMode = m_choice.GroupMode;
    options.PrintHeader = m_choice.Header;
    options.PrintFooter = m_choice.Footer;
    // The check box keeps its tick while it is disabled, so the group mode has to be tested as
    // well.
    options.OnlyGroups = m_choice.OnlyGroups && m_choice.GroupMode != 0;
    options.SortColumn = m_sources.SortColumn;
    options.AlbumMode = m_albumMode;
    m_lastOptions = options;
    // The options were copied above, so a layout that asks for album mode affects the options of
    // the following runs. The flag stays until another layout is chosen.
    m_albumMode = m_albumMode || report->AsksForAlbumMode();
    // The worker gets its own list, so later changes of the range do not touch a running report.
    // The items themselves are not copied.
    auto files = std::make_shared<std::vector<TcatItem*>>(RangeFiles(m_host, m_sources, m_choice));
    // Must be cleared after the old worker has been joined and before the new one starts;
    // otherwise the new run would see the old request to stop.
    m_stop = false;
    m_running = true;
    ++m_generation;
    const int generation = m_generation;
    m_messageLabel->setText(Q(StringText(137)));
    EnablePageActions();
    const TCatalog* catalog = &m_host.Catalog();
    // The worker builds the report; the pages are laid out here, since text layouts belong to
    // the thread that made them (their fonts are that thread's).
    m_worker = std::thread([=, this] {
      // Run gets the address of m_stop, so Escape, Request and the destructor can end it from the
      // window's thread.
      auto pages = std::make_shared<TReportPages>(report->Run(*catalog, *files, options, &m_stop));
      QMetaObject::invokeMethod(
          this,
          [this, pages, generation] {
            if (generation != m_generation) {
              return;
            }
            // A stopped run is dropped even if its pages were completed. m_doc then stays null,
            // the preview stays empty and the page actions stay off.
            if (!pages->Cancelled && !m_stop) {
              LayOut(pages, generation);
            }
            // Cleared only after LayOut. LayOut processes events, and if the timer fires there,
            // StartRun sees the flag and waits instead of starting a second run in the middle.
            m_running = false;
            m_messageLabel->clear();
            m_preview->updatePreview();
            EnablePageActions();
          },
          Qt::QueuedConnection);
    });
  }

  // The first page at once, then the whole report.
  void LayOut(const std::shared_ptr<TReportPages>& pages, int generation) {
    // Copies the pages, because the full document below still needs them. That one can move them,
    // as nothing reads them afterwards.
    auto first = std::make_shared<TReportDocument>(*pages);
    if (m_userPage) {
      first->SetPageLayout(m_pageLayout);
    }
    first->Build(true);
    m_doc = first;
    m_preview->updatePreview();
    ShowPage();
    // Lets the first page appear before the longer full build blocks the thread. User input is
    // held back, so no click or key can change things halfway through.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (generation != m_generation || m_stop) {
      return;
    }
    auto full = std::make_shared<TReportDocument>(std::move(*pages));
    if (m_userPage) {
      full->SetPageLayout(m_pageLayout);
    }
    full->Build();
    // The preview is not told here; the caller in StartRun updates it once LayOut has returned.
    m_doc = full;
  }

  // Draws the whole document on the given printer. Both the preview, through paintRequested, and
  // Print use it, so screen and paper come from the same code.
  void Paint(QPrinter& printer) {
    if (!m_doc) {
      return;
    }
    QPageLayout layout = m_doc->PageLayout();
    // The minimum has to be lowered first, since a page layout in standard mode refuses margins
    // below it.
    layout.setMinimumMargins(QMarginsF());
    layout.setMargins(QMarginsF());
    printer.setPageLayout(layout);
    QPainter painter(&printer);
    const double dpi = printer.resolution();
    for (int i = 0; i < m_doc->PageCount(); ++i) {
      // The printer starts with a page already open, so newPage is called only between pages:
      // three pages need two calls.
      if (i > 0) {
        printer.newPage();
      }
      m_doc->PaintPage(painter, i, dpi);
    }
  }

  // Shows the current page and the page count, or 0/0 when there is no document.
  void ShowPage() {
    const int count = m_doc ? m_doc->PageCount() : 0;
    m_pageLabel->setText(
        Q(DialogText(1054)) +
        QStringLiteral(": %1/%2").arg(count ? m_preview->currentPage() : 0).arg(count));
  }

  // Page actions need a finished run with at least one page. During LayOut the first page is
  // already visible, but m_running keeps them off until the full document is in place.
  void EnablePageActions() {
    const bool pages = !m_running && m_doc && m_doc->PageCount() > 0;
    for (QAction* a : m_pageActions) {
      a->setEnabled(pages);
    }
    ShowPage();
  }

  void Export(bool pdf) {
    if (!m_doc) {
      return;
    }
    const QString filter = pdf ? QStringLiteral("PDF File (*.pdf)") : QtFilter(StringText(70));
    QString chosen = QFileDialog::getSaveFileName(this, Q(MessageText(17)),
                                                  m_host.Settings().WorkDirectory(), filter);
    if (chosen.isEmpty()) {
      return;
    }
    const QFileInfo info(chosen);
    // The extension always follows the chosen format: "files.txt" exported as PDF becomes
    // "files.pdf".
    chosen = info.dir().filePath(info.completeBaseName() +
                                 (pdf ? QStringLiteral(".pdf") : QStringLiteral(".rtf")));
    // A name such as ".files" has nothing before its last dot, so the line above would leave only
    // the extension. Here the whole name is kept, giving ".files.pdf".
    if (info.fileName().startsWith(QLatin1Char('.')) && info.completeBaseName().isEmpty()) {
      chosen = info.filePath() + (pdf ? QStringLiteral(".pdf") : QStringLiteral(".rtf"));
    }
    // The folder is remembered once a name has been chosen, even if the write then fails.
    m_host.Settings().SetWorkDirectory(info.absolutePath());
    std::string error;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const bool ok = pdf ? WriteReportPdf(*m_doc, chosen.toStdString(), &error)
                        : WriteReportRtf(*m_doc, chosen.toStdString(), &error);
    // Restored before either message is shown, so the user does not answer it with a wait cursor.
    QApplication::restoreOverrideCursor();
    if (!ok) {
      m_host.Prompter().ShowMessage(MessageText(13), error, TPromptIcon::Error);
      return;
    }
    if (m_host.Prompter().Ask(MessageText(10), MessageText(23), TPromptIcon::Question,
                              {TPromptAnswer::Yes, TPromptAnswer::No},
                              TPromptAnswer::No) == TPromptAnswer::Yes) {
      QDesktopServices::openUrl(QUrl::fromLocalFile(chosen));
    }
  }

  void PageSetup() {
    if (!m_doc) {
      return;
    }
    // The dialog opens with the page of the current document, whether it comes from the layout or
    // from an earlier page setup.
    m_printer.setPageLayout(m_doc->PageLayout());
    QPageSetupDialog dlg(&m_printer, this);
    if (dlg.exec() == QDialog::Accepted) {
      m_pageLayout = m_printer.pageLayout();
      // From now on the user's page replaces the layout's own in each run of this window, also
      // after a change of layout. Nothing resets it.
      m_userPage = true;
      Request();
    }
  }

  void Print() {
    if (!m_doc) {
      return;
    }
    // A separate printer is used, so the choices in the print dialog do not alter the one behind
    // the preview.
    QPrinter printer(QPrinter::HighResolution);
    printer.setFullPage(true);
    QPrintDialog dlg(&printer, this);
    if (dlg.exec() == QDialog::Accepted) {
      Paint(printer);
    }
  }

  void Design() {
    const TLayoutInfo layout = FindLayout(AllLayouts(), m_choice.Layout);
    if (layout.Path.empty()) {
      return;
    }
    // The options of the last run are passed on, so the designer's sample is grouped in the same
    // way as the preview.
    if (RunDesignReport(m_host, this, layout, RangeFiles(m_host, m_sources, m_choice),
                        m_lastOptions)) {
      // The save may have added a file to the user's folder, so the list is read again before the
      // new run looks the layout up.
      FillLayouts();
      Request();
    }
  }

  // Held by reference, and the worker reads its catalog, so the host must outlive this window.
  IMainHost& m_host;
  TReportSources m_sources;
  TReportChoice m_choice;
  QPrinter m_printer{QPrinter::HighResolution};
  QPrintPreviewWidget* m_preview = nullptr;
  QComboBox* m_layouts = nullptr;
  QCheckBox* m_header = nullptr;
  QCheckBox* m_footer = nullptr;
  QComboBox* m_group = nullptr;
  QCheckBox* m_only = nullptr;
  QComboBox* m_volumes = nullptr;
  QLabel* m_pageLabel = nullptr;
  QLabel* m_messageLabel = nullptr;
  std::vector<QAction*> m_pageActions;
  std::vector<QAction*> m_rangeActions;
  std::vector<QToolBar*> m_bars;
  QTimer m_rerun;
  // At most one worker exists; StartRun joins the old one before it assigns a new one.
  std::thread m_worker;
  // Atomic because the window's thread writes it while the worker reads it.
  std::atomic<bool> m_stop{false};
  // Used only on the window's thread: set in StartRun, cleared by the call the worker queues. It
  // covers the layout of the pages as well as the worker's own time.
  bool m_running = false;
  // Goes up by one per run. A queued result carries the number it was started with and is ignored
  // if the two differ.
  int m_generation = 0;
  bool m_albumMode = false;
  bool m_userPage = false;
  // Has meaning only while m_userPage is true.
  QPageLayout m_pageLayout;
  TReportOptions m_lastOptions;
  // Null when there is nothing to show. It is replaced as a whole, first by the one-page document
  // and then by the full one.
  std::shared_ptr<TReportDocument> m_doc;
};

}  // namespace

// Shows the setup dialog and, if it is accepted, saves the choices and opens the preview.
// Cancelling leaves the settings and g_onlyGroups as they were. The preview is shown without
// waiting, so this returns while it is still open.
void RunReport(IMainHost& host) {
  TtbnStorage& settings = host.Settings();
  TReportSources sources = CollectReportSources(host);
  QDialog dlg(host.DialogParent());
  dlg.setObjectName(QStringLiteral("TPrintForm"));
  dlg.setWindowTitle(QStringLiteral("Report Setup"));
  auto* box = new QVBoxLayout(&dlg);
  auto* layoutBox = new QGroupBox(QStringLiteral("Print Layout"), &dlg);
  auto* form = new QFormLayout(layoutBox);
  auto* layouts = new QComboBox(layoutBox);
  for (const TLayoutInfo& l : AllLayouts()) {
    layouts->addItem(Q(l.Name));
  }
  const int stored = layouts->findText(settings.ReportLayout, Qt::MatchFixedString);
  // findText gives -1 for a stored layout that no longer exists, and max turns that into the first
  // entry.
  layouts->setCurrentIndex(std::max(0, stored));
  auto* header = new QCheckBox(QStringLiteral("Print &Header"), layoutBox);
  auto* footer = new QCheckBox(QStringLiteral("Print F&ooter"), layoutBox);
  header->setChecked(settings.ReportPrintHeader);
  footer->setChecked(settings.ReportPrintFooter);
  auto* group = new QComboBox(layoutBox);
  group->addItems(GroupModeNames());
  // A stored mode outside 0 to kGroupModeCount - 1 falls back to 0.
  group->setCurrentIndex(settings.ReportGroupMode >= 0 && settings.ReportGroupMode < kGroupModeCount
                             ? settings.ReportGroupMode
                             : 0);
  auto* only = new QCheckBox(QStringLiteral("Print &only groups"), layoutBox);
  only->setChecked(g_onlyGroups);
  only->setEnabled(group->currentIndex() != 0);
  QObject::connect(group, &QComboBox::currentIndexChanged, only,
                   [only](int i) { only->setEnabled(i != 0); });
  auto* layoutLabel = new QLabel(QStringLiteral("&Layout:"), layoutBox);
  layoutLabel->setBuddy(layouts);
  form->addRow(layoutLabel, layouts);
  form->addRow(header);
  form->addRow(footer);
  auto* groupLabel = new QLabel(QStringLiteral("&Group files by"), layoutBox);
  groupLabel->setBuddy(group);
  form->addRow(groupLabel, group);
  form->addRow(only);

  auto* rangeBox = new QGroupBox(QStringLiteral("Print range"), &dlg);
  auto* rangeForm = new QFormLayout(rangeBox);
  auto* selected = new QRadioButton(QStringLiteral("&Selected items"), rangeBox);
  auto* fileList = new QRadioButton(QStringLiteral("Whole &Filelist"), rangeBox);
  auto* volume = new QRadioButton(QStringLiteral("&Volume:"), rangeBox);
  auto* database = new QRadioButton(QStringLiteral("Whole &Database"), rangeBox);
  auto* volumes = new QComboBox(rangeBox);
  for (const std::string& v : sources.VolumeNames) {
    volumes->addItem(Q(v));
  }
  const int current = volumes->findText(Q(sources.CurrentVolume));
  volumes->setCurrentIndex(std::max(0, current));
  // Ranges without any entries cannot be chosen. The database range is never disabled, so there is
  // always one to fall back on.
  selected->setEnabled(!sources.Selected.empty());
  fileList->setEnabled(!sources.ListRows.empty());
  volume->setEnabled(!sources.VolumeNames.empty());
  // The first enabled choice, in the order selected, file list, volume, database.
  (selected->isEnabled()   ? selected
   : fileList->isEnabled() ? fileList
   : volume->isEnabled()   ? volume
                           : database)
      ->setChecked(true);
  // Set by hand once, because the connection below is made after the first choice and reports only
  // later changes.
  volumes->setEnabled(volume->isChecked());
  QObject::connect(volume, &QRadioButton::toggled, volumes, &QComboBox::setEnabled);
  rangeForm->addRow(selected);
  rangeForm->addRow(fileList);
  rangeForm->addRow(volume, volumes);
  rangeForm->addRow(database);

  auto* buttons = new QDialogButtonBox(&dlg);
  QPushButton* previewButton =
      buttons->addButton(QStringLiteral("Pre&view"), QDialogButtonBox::AcceptRole);
  buttons->addButton(Q(DialogText(563)), QDialogButtonBox::RejectRole);
  previewButton->setDefault(true);
  // Without a layout there is nothing to preview, so only cancelling is left.
  previewButton->setEnabled(layouts->count() > 0);
  box->addWidget(layoutBox);
  box->addWidget(rangeBox);
  box->addWidget(buttons);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  layouts->setFocus();
  if (dlg.exec() != QDialog::Accepted) {
    return;
  }
  TReportChoice choice;
  choice.Layout = layouts->currentText().toStdString();
  choice.Header = header->isChecked();
  choice.Footer = footer->isChecked();
  choice.GroupMode = group->currentIndex();
  // A tick in the disabled box does not count for this report, but the next line still remembers
  // it, so it is back when a group mode is chosen again.
  choice.OnlyGroups = only->isEnabled() && only->isChecked();
  g_onlyGroups = only->isChecked();
  choice.Range = selected->isChecked()   ? kRangeSelected
                 : fileList->isChecked() ? kRangeFileList
                 : volume->isChecked()   ? kRangeVolume
                                         : kRangeCatalog;
  choice.Volume = volumes->currentText().toStdString();
  settings.ReportLayout = layouts->currentText();
  settings.ReportPrintHeader = choice.Header;
  settings.ReportPrintFooter = choice.Footer;
  // The layout named "albums list", in any letter case, is always grouped by kGroupArtists. The
  // mode picked in the dialog is replaced both in the settings and, just below, in the choice
  // given to the preview.
  settings.ReportGroupMode =
      layouts->currentText().compare(QStringLiteral("albums list"), Qt::CaseInsensitive) == 0
          ? kGroupArtists
          : choice.GroupMode;
  choice.GroupMode = settings.ReportGroupMode;
  // No pointer needs to be kept, as the window deletes itself on closing. The sources are moved
  // into it and must not be used here afterwards.
  auto* preview = new TPrintPreview2Form(host, std::move(sources), choice, host.DialogParent());
  preview->show();
}

}  // namespace tb::reports

#include "fileops/ui/tfileopform.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "fileops/ui/tfoerrorform.h"
#include "platform/texts.h"

namespace tb::fileops {
namespace {

QString JoinLines(const QString& text) {
  return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts).join(QStringLiteral(", "));
}

QString PathOf(TFileOpObject o) {
  if (o.File != nullptr) {
    return Utf8(o.File->FullPath());
  }
  return o.Folder != nullptr ? Utf8(o.Folder->FullPath()) : QString();
}

}  // namespace

TFileOpForm::TFileOpForm(TcatFileOp& op, TFileOpKind kind, std::string destination,
                         bool ejectAfterCopy, QWidget* parent)
    : QDialog(parent), m_op(op), m_kind(kind), m_destination(std::move(destination)) {
  setObjectName(QStringLiteral("TFileOpForm"));
  setModal(true);
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowStaysOnTopHint);
  setWindowTitle(UiString(kind == TFileOpKind::Delete ? 77 : kind == TFileOpKind::Move ? 76 : 75));
  auto* layout = new QVBoxLayout(this);
  m_upper = new QLabel;
  m_upper->setObjectName(QStringLiteral("LblFrom"));
  m_lower = new QLabel;
  m_lower->setObjectName(QStringLiteral("LblTo"));
  for (QLabel* l : {m_upper, m_lower}) {
    l->setMinimumWidth(480);
    l->setTextFormat(Qt::PlainText);
    layout->addWidget(l);
  }
  m_bar = new QProgressBar;
  m_bar->setObjectName(QStringLiteral("ProgressBar"));
  layout->addWidget(m_bar);
  m_eject = new QCheckBox(UiDialog(620));
  m_eject->setObjectName(QStringLiteral("ChbEject"));
  m_eject->setChecked(ejectAfterCopy);
  m_op.EjectWhenDone = ejectAfterCopy;
  connect(m_eject, &QCheckBox::toggled, this, [this](bool on) { m_op.EjectWhenDone = on; });
  layout->addWidget(m_eject);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  m_cancel = new QPushButton(UiDialog(563));
  m_cancel->setObjectName(QStringLiteral("BtnCancel"));
  m_background = new QPushButton(UiDialog(782));
  m_background->setObjectName(QStringLiteral("BtnBackground"));
  m_background->setDefault(true);
  buttons->addWidget(m_cancel);
  buttons->addWidget(m_background);
  layout->addLayout(buttons);
  m_upper->setVisible(kind != TFileOpKind::Delete);

  connect(m_cancel, &QPushButton::clicked, this, [this] {
    m_stopAsked = true;
    m_cancel->setEnabled(false);
    m_op.Cancel(true);  // also ends a disc wait
  });
  connect(m_background, &QPushButton::clicked, this, [this] {
    m_worker.SetLowPriority();
    if (QWidget* w = parentWidget() ? parentWidget()->window() : nullptr) {
      w->showMinimized();
    }
  });

  // The engine calls these on the worker; the window answers on its own thread.
  m_op.OnProgress = [this](int, TFileOpObject object, int phase, const std::string& text) {
    QMetaObject::invokeMethod(
        this, [this, object, phase, t = Utf8(text)] { Progress(object, phase, t); },
        Qt::QueuedConnection);
  };
  m_op.OnNeedDisks = [this](const std::string& drives, const std::string& names) {
    QMetaObject::invokeMethod(
        this, [this, d = Utf8(drives), n = Utf8(names)] { NeedDisks(d, n); }, Qt::QueuedConnection);
  };
  m_op.OnAskError = [this](int askKind, TFileOpObject, std::string& text, int& answer) {
    QMetaObject::invokeMethod(
        this,
        [this, askKind, &text, &answer] {
          if (AskQuestion) {
            answer = AskQuestion(askKind, text);
            return;
          }
          TFOErrorForm question(askKind, text, this);
          answer = question.Ask(text);
        },
        Qt::BlockingQueuedConnection);
  };
}

TFileOpForm::~TFileOpForm() {
  if (m_worker.Running()) {
    m_op.Cancel(true);
  }
  m_worker.Join();
  m_op.OnProgress = nullptr;
  m_op.OnNeedDisks = nullptr;
  m_op.OnAskError = nullptr;
}

bool TFileOpForm::EjectChecked() const {
  return m_eject->isChecked();
}

void TFileOpForm::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!m_started) {
    m_started = true;
    QMetaObject::invokeMethod(
        this, [this] { Start(); }, Qt::QueuedConnection);
  }
}

void TFileOpForm::Start() {
  size_t max = m_op.FilesToDo.size() + m_op.FoldersToDo.size();
  if (m_kind != TFileOpKind::Delete) {
    for (const TcatNode* n : m_op.FoldersToDo) {
      max += n->FileCount() + n->FolderCount();
    }
  }
  m_bar->setRange(0, static_cast<int>(std::max<size_t>(max, 1)));
  m_bar->setValue(0);
  m_worker.Start(m_op, m_kind, m_destination, [this] {
    QMetaObject::invokeMethod(
        this, [this] { Finished(); }, Qt::QueuedConnection);
  });
}

void TFileOpForm::Progress(TFileOpObject object, int phase, const QString& text) {
  if (m_kind == TFileOpKind::Delete) {
    m_lower->setText(PathOf(object));
  } else {
    m_upper->setText(FillPattern(UiDialog(618), {PathOf(object)}));
    m_lower->setText(FillPattern(UiDialog(619), {text}));
  }
  if (phase == 1) {
    m_bar->setValue(std::min(m_bar->maximum(), m_bar->value() + 1));
  }
}

void TFileOpForm::NeedDisks(const QString& drives, const QString& names) {
  const QString message = UiMessage(87);
  const qsizetype br = message.indexOf(QLatin1Char('\n'));
  const QString first = br < 0 ? message : message.left(br);
  const QString second = br < 0 ? QString() : message.mid(br + 1);
  m_upper->setText(FillPattern(first, {JoinLines(drives)}));
  m_lower->setText(FillPattern(second, {JoinLines(names)}));
  m_upper->setVisible(true);
  if (QWidget* w = parentWidget() ? parentWidget()->window() : nullptr) {
    if (w->isMinimized()) {
      w->showNormal();
    }
  }
}

void TFileOpForm::Finished() {
  m_worker.Join();
  m_finished = true;
  if (m_stopAsked) {
    QDialog::reject();
  } else {
    QDialog::accept();
  }
}

void TFileOpForm::closeEvent(QCloseEvent* event) {
  if (!m_finished) {
    event->ignore();  // only the worker's end closes the window
    return;
  }
  QDialog::closeEvent(event);
}

void TFileOpForm::reject() {
  if (m_finished) {
    QDialog::reject();
  }
  // Esc while the worker runs: nothing; Cancel is the button.
}

void RunInProgressWindow(TcatFileOp& op, TFileOpKind kind, const std::string& destination,
                         bool& ejectSetting, QWidget* parent) {
  TFileOpForm form(op, kind, destination, ejectSetting, parent);
  form.exec();
  ejectSetting = form.EjectChecked();
  if (QWidget* w = parent ? parent->window() : nullptr) {
    if (w->isMinimized()) {
      w->showNormal();
    }
  }
}

}  // namespace tb::fileops

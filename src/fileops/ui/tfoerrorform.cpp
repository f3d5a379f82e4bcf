#include "fileops/ui/tfoerrorform.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "browse/viewtexts.h"
#include "fileops/destination.h"
#include "fileops/tcatfileop.h"
#include "platform/prompter.h"
#include "platform/texts.h"

namespace tb::fileops {

TFOErrorForm::TFOErrorForm(int kind, const std::string& text, QWidget* parent)
    : QDialog(parent), m_kind(kind), m_text(text), m_answer(kAbort) {
  setObjectName(QStringLiteral("TFOErrorForm"));
  setWindowTitle(UiDialog(1202));
  setWindowFlags(windowFlags() | Qt::WindowStaysOnTopHint);
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  const int message = kind == kAskDeleteFailed   ? 615
                      : kind == kAskCopyFailed   ? 617
                      : kind == kAskTargetExists ? 614
                                                 : 0;
  auto* line = new QLabel(message != 0 ? UiDialog(message) : UiMessage(32));
  line->setObjectName(QStringLiteral("LblMessage"));
  auto* path = new QLabel(Utf8(text));
  path->setObjectName(QStringLiteral("LblPath"));
  path->setTextInteractionFlags(Qt::TextSelectableByMouse);
  path->setWordWrap(true);
  layout->addWidget(line);
  layout->addWidget(path);
  auto* buttons = new QHBoxLayout;
  if (kind == kAskTargetExists) {
    AddButton(buttons, "BtnOverwrite", 607, kOverwrite);
    AddButton(buttons, "BtnOverwriteAll", 608, kOverwriteAll);
    AddButton(buttons, "BtnSkip", 609, kSkip);
    AddButton(buttons, "BtnSkipAll", 610, kSkipAll);
    AddButton(buttons, "BtnRename", 611, kRename);
    AddButton(buttons, "BtnAbort", 612, kAbort);
  } else {
    AddButton(buttons, "BtnSkip", 609, kSkip);
    AddButton(buttons, "BtnSkipAll", 610, kSkipAll);
    AddButton(buttons, "BtnRetry", 613, kRetry);
    AddButton(buttons, "BtnAbort", 612, kAbort);
  }
  layout->addLayout(buttons);
  if (kind == kAskTargetExists) {
    auto* row = new QHBoxLayout;
    auto* label = new QLabel(UiDialog(606));
    m_rename = new QLineEdit(Utf8(FileNamePart(text)));
    m_rename->setObjectName(QStringLiteral("EdtRename"));
    label->setBuddy(m_rename);
    row->addWidget(label);
    row->addWidget(m_rename, 1);
    layout->addLayout(row);
    connect(m_rename, &QLineEdit::returnPressed, this, [this] { Choose(kRename); });
  }
  layout->setSizeConstraint(QLayout::SetFixedSize);  // shorter without the rename row
}

QPushButton* TFOErrorForm::AddButton(QHBoxLayout* row, const char* objectName, int textNumber,
                                     int answer) {
  auto* b = new QPushButton(UiDialog(textNumber));
  b->setObjectName(QString::fromLatin1(objectName));
  b->setAutoDefault(false);
  row->addWidget(b);
  connect(b, &QPushButton::clicked, this, [this, answer] { Choose(answer); });
  return b;
}

void TFOErrorForm::Choose(int answer) {
  if (answer == kRename && m_rename != nullptr) {
    const std::string name = m_rename->text().toStdString();
    if (!ValidFileName(name)) {
      Prompter().ShowMessage(MessageText(13), MessageText(24), TPromptIcon::Error);
      return;  // stays open
    }
    const size_t slash = m_text.find_last_of('/');
    m_text = (slash == std::string::npos ? std::string() : m_text.substr(0, slash + 1)) + name;
  }
  m_answer = answer;
  accept();
}

int TFOErrorForm::Ask(std::string& text) {
  m_answer = kAbort;
  exec();
  text = m_text;
  return m_answer;
}

}  // namespace tb::fileops

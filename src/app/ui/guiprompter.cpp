#include "app/ui/guiprompter.h"

#include <QApplication>
#include <QMessageBox>

namespace tb {

namespace {

QString Q(std::string_view s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

QMessageBox::Icon ToIcon(TPromptIcon icon) {
  switch (icon) {
    case TPromptIcon::Information:
      return QMessageBox::Information;
    case TPromptIcon::Warning:
      return QMessageBox::Warning;
    case TPromptIcon::Error:
      return QMessageBox::Critical;
    case TPromptIcon::Question:
      return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

QMessageBox::StandardButton ToButton(TPromptAnswer a) {
  switch (a) {
    case TPromptAnswer::Ok:
      return QMessageBox::Ok;
    case TPromptAnswer::Cancel:
      return QMessageBox::Cancel;
    case TPromptAnswer::Yes:
      return QMessageBox::Yes;
    case TPromptAnswer::No:
      return QMessageBox::No;
    case TPromptAnswer::YesToAll:
      return QMessageBox::YesToAll;
    case TPromptAnswer::NoToAll:
      return QMessageBox::NoToAll;
    case TPromptAnswer::Retry:
      return QMessageBox::Retry;
    case TPromptAnswer::Ignore:
      return QMessageBox::Ignore;
    case TPromptAnswer::Abort:
      return QMessageBox::Abort;
  }
  return QMessageBox::Ok;
}

QWidget* Owner() {
  if (QWidget* m = QApplication::activeModalWidget()) {
    return m;
  }
  return QApplication::activeWindow();
}

}  // namespace

void TGuiPrompter::ShowMessage(std::string_view caption, std::string_view text, TPromptIcon icon) {
  QMessageBox box(ToIcon(icon), Q(caption), Q(text), QMessageBox::Ok, Owner());
  box.exec();
}

TPromptAnswer TGuiPrompter::Ask(std::string_view caption, std::string_view text, TPromptIcon icon,
                                const std::vector<TPromptAnswer>& buttons,
                                TPromptAnswer defaultAnswer) {
  QMessageBox box(ToIcon(icon), Q(caption), Q(text), QMessageBox::NoButton, Owner());
  QMessageBox::StandardButtons set;
  for (TPromptAnswer a : buttons) {
    set |= ToButton(a);
  }
  box.setStandardButtons(set);
  if (!buttons.empty()) {
    box.setDefaultButton(ToButton(buttons.front()));
  }
  // Closing the box gives the default answer.
  box.setEscapeButton(ToButton(defaultAnswer));
  int result = box.exec();
  for (TPromptAnswer a : buttons) {
    if (result == ToButton(a)) {
      return a;
    }
  }
  return defaultAnswer;
}

}  // namespace tb

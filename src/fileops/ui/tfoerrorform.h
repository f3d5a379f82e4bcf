#pragma once
// The question of a file operation: a file that cannot be deleted or copied, a folder that
// cannot be made (Skip, Skip All, Retry, Abort), or a target that exists (Overwrite,
// Overwrite All, Skip, Skip All, Rename with a new name, Abort).

#include <string>

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class QHBoxLayout;

namespace tb::fileops {

class TFOErrorForm : public QDialog {
  Q_OBJECT
 public:
  // kind: the question kind; text: the path shown (for kind 4 the target path).
  TFOErrorForm(int kind, const std::string& text, QWidget* parent = nullptr);

  // Runs the window; the answer (Abort when it is closed without a button). For "Rename",
  // text becomes the target path with the new name.
  int Ask(std::string& text);
  int Answer() const { return m_answer; }
  std::string Text() const { return m_text; }

 private:
  void Choose(int answer);
  QPushButton* AddButton(QHBoxLayout* row, const char* objectName, int textNumber, int answer);

  int m_kind;
  std::string m_text;
  int m_answer;
  QLineEdit* m_rename = nullptr;
};

}  // namespace tb::fileops

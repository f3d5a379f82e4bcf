#pragma once
// The small dialogs of tag editing: "Editing value" (one value for many rows), "Fields",
// "Add Numbers" (with its preview), "Replace Text" and "Swap fields".

#include <optional>

#include <QDialog>
#include <QString>

#include "tags/batchops.h"

class QCheckBox;
class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;

namespace tb {

// "Editing value": "Enter new value of %s for selected files:" with the column's title.
class TEditValueDialog : public QDialog {
  Q_OBJECT
 public:
  TEditValueDialog(const QString& columnTitle, const QString& value, bool multiLine,
                   QWidget* parent = nullptr);
  QString Value() const;

 private:
  QLineEdit* m_line = nullptr;
  QPlainTextEdit* m_text = nullptr;
};

// "Fields": the eight fields (and "Index", shown only) with "Apply to &selection only".
class TFieldsDialog : public QDialog {
  Q_OBJECT
 public:
  TFieldsDialog(const tags::TFieldSet& fields, bool hasSelection, QWidget* parent = nullptr);
  tags::TFieldSet Fields() const;
  bool SelectionOnly() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void UpdateOk();
  QListWidget* m_list = nullptr;
  QCheckBox* m_selectionOnly = nullptr;
  QDialogButtonBox* m_buttons = nullptr;
};

// "Add Numbers": start, length, separator and the preview for the text "text". On the "#"
// column only "Start at:" is shown.
class TAddNumbersDialog : public QDialog {
  Q_OBJECT
 public:
  TAddNumbersDialog(const tags::TNumberOptions& options, bool trackColumn,
                    QWidget* parent = nullptr);
  tags::TNumberOptions Options() const;
  QString Preview() const;

 private:
  void UpdatePreview();
  QSpinBox* m_start = nullptr;
  QSpinBox* m_length = nullptr;
  QLineEdit* m_separator = nullptr;
  QLabel* m_preview = nullptr;
  bool m_track = false;
};

// "Replace Text": the field, Find, Replace, "Case sensitive", "Whole words only".
class TReplaceDialog : public QDialog {
  Q_OBJECT
 public:
  TReplaceDialog(int presetColumn, QWidget* parent = nullptr);
  int Column() const;
  tags::TReplaceOptions Options() const;

 private:
  QComboBox* m_field = nullptr;
  QLineEdit* m_find = nullptr;
  QLineEdit* m_replace = nullptr;
  QCheckBox* m_case = nullptr;
  QCheckBox* m_whole = nullptr;
};

// "Swap fields": two lists of Title ... "#" with "<-->" between them.
class TSwapDialog : public QDialog {
  Q_OBJECT
 public:
  // from/to: positions in the lists (the settings SwapFrom, SwapTo); invalid ones are
  // replaced by the focused column and the next entry.
  TSwapDialog(int focusedColumn, int from, int to, QWidget* parent = nullptr);
  int From() const;  // positions
  int To() const;
  static int ColumnOfPosition(int position);

 private:
  QComboBox* m_from = nullptr;
  QComboBox* m_to = nullptr;
};

}  // namespace tb

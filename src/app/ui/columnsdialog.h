#pragma once
// "Show Columns": which columns of one File List are shown, and in which order.

#include <vector>

#include <QDialog>
#include <QString>

class QHeaderView;
class QListWidget;
class QMenu;

namespace tb {

struct TColumnChoice {
  int Column;  // logical index
  QString Title;
  bool Shown;
};

// The header's columns in display order.
std::vector<TColumnChoice> ColumnChoices(const QHeaderView* header, const QStringList& titles);
// Shows, hides and orders the header's columns as `rows` say (row i at display position i).
void ApplyColumnChoices(QHeaderView* header, const std::vector<TColumnChoice>& rows);
// The header's context menu: one check item per column (the first column stays).
void FillHeaderMenu(QMenu* menu, QHeaderView* header, const QStringList& titles);

class TShowColumnsDialog : public QDialog {
  Q_OBJECT
 public:
  TShowColumnsDialog(QHeaderView* header, const QStringList& titles, QWidget* parent = nullptr);
  // Moves the selected row (−1 up, +1 down).
  void MoveSelected(int step);
  std::vector<TColumnChoice> Rows() const;
  QListWidget* List() const { return m_list; }
  void accept() override;

 private:
  QHeaderView* m_header;
  QListWidget* m_list;
};

}  // namespace tb

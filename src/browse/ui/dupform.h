#pragma once
// The Duplicates tab's form: page "General" with the criteria, "&Start" and "Cancel". Start
// runs TDFindThread; when it ends the groups fill the Duplicates File List (left empty when
// cancelled). The check boxes are kept in the setting DupFormOptions.

#include <QPointer>
#include <QWidget>

#include "browse/tdfindthread.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QTabWidget;

namespace tb {

class IMainHost;

class TDupForm : public QWidget {
  Q_OBJECT
 public:
  explicit TDupForm(IMainHost& window, QWidget* parent = nullptr);
  ~TDupForm() override;

  bool Running() const { return m_worker != nullptr; }
  void Start();
  void Cancel();
  void Abort();
  void RebuildCategories();
  void ApplyTexts();
  browse::TDupCriteria Criteria() const;

  QPushButton* StartButton() const { return m_start; }
  QPushButton* CancelButton() const { return m_cancel; }
  QCheckBox* CriterionBox(browse::TDupCriterion c) const { return m_criteria[c]; }
  QCheckBox* CaseBox() const { return m_case; }

 Q_SIGNALS:
  void Finished();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void SaveSettings();
  void OnWorkerFinished();
  void UpdateEnabled();

  IMainHost& m_window;
  QTabWidget* m_pages = nullptr;
  QCheckBox* m_case = nullptr;
  QLabel* m_categoryLabel = nullptr;
  QComboBox* m_category = nullptr;
  QCheckBox* m_criteria[browse::kDupCriterionCount] = {};
  QPushButton* m_start = nullptr;
  QPushButton* m_cancel = nullptr;
  QPointer<browse::TDFindThread> m_worker;
  std::vector<std::string> m_categoriesShown;
};

}  // namespace tb

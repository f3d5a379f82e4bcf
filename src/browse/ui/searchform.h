#pragma once
// The Search tab's form: the pages "General" and "Advanced", "&Start" and "Cancel". Start
// captures the criteria and runs TSFindThread; when it ends the results fill the Search
// File List. The check boxes, the audio choices and the text history are kept in the
// settings store.

#include <QPointer>
#include <QWidget>

#include "browse/tsfindthread.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace tb {

class IMainHost;

class TSearchForm : public QWidget {
  Q_OBJECT
 public:
  explicit TSearchForm(IMainHost& window, QWidget* parent = nullptr);
  ~TSearchForm() override;

  bool Running() const { return m_worker != nullptr; }
  void Start();
  void Cancel();
  // Waits for a running search to end and drops its results (the program is closing).
  void Abort();
  // "ANY" and the catalog's categories, "ANY" selected.
  void RebuildCategories();
  void ApplyTexts();
  // The options the controls show now (without the text).
  browse::TSearchOptions Options() const;

  QComboBox* TextBox() const { return m_text; }
  QPushButton* StartButton() const { return m_start; }
  QPushButton* CancelButton() const { return m_cancel; }
  QTabWidget* Pages() const { return m_pages; }

 Q_SIGNALS:
  // The results are in the Search File List.
  void Finished();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void LoadSettings();
  void SaveSettings();
  void UpdateEnabled();
  void OnWorkerFinished();

  IMainHost& m_window;
  QTabWidget* m_pages = nullptr;
  QWidget* m_general = nullptr;
  QWidget* m_advanced = nullptr;
  QLabel* m_textLabel = nullptr;
  QComboBox* m_text = nullptr;
  QCheckBox* m_wholeWords = nullptr;
  QCheckBox* m_case = nullptr;
  QLabel* m_categoryLabel = nullptr;
  QComboBox* m_category = nullptr;
  QCheckBox* m_scope[browse::kScopeCount] = {};
  QWidget* m_typeBox = nullptr;
  QLabel* m_typeLabel = nullptr;
  QRadioButton* m_type[3] = {};
  QButtonGroup* m_typeGroup = nullptr;
  QCheckBox* m_bitrate = nullptr;
  QComboBox* m_bitrateOp = nullptr;
  QComboBox* m_bitrateValue = nullptr;
  QCheckBox* m_sampleRate = nullptr;
  QComboBox* m_sampleRateOp = nullptr;
  QComboBox* m_sampleRateValue = nullptr;
  QCheckBox* m_channel = nullptr;
  QComboBox* m_channelValue = nullptr;
  QPushButton* m_start = nullptr;
  QPushButton* m_cancel = nullptr;
  QPointer<browse::TSFindThread> m_worker;
  std::vector<std::string> m_categoriesShown;
  std::vector<std::string> m_history;
};

}  // namespace tb

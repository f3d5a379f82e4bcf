#pragma once
// "ID3v1 & ID3v2 Tags Editor": one file at a time or all collected files at once. The
// window shows a TTagEditorState and forwards every edit to it.

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <QDialog>

#include "tags/tageditorstate.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace tb {

class TtbnStorage;

class TTagEditDialog : public QDialog {
  Q_OBJECT
 public:
  // settings: IDFormAutosaveOnNavigate and ID3SaveImmToDisk, stored back on close (may be
  // null). askDisc: the insert-disk prompt (null: vol::InsertDisk).
  TTagEditDialog(std::vector<TcatItem*> files, TtbnStorage* settings,
                 std::function<bool(TSubCatalog*)> askDisc, QWidget* parent = nullptr);
  ~TTagEditDialog() override;

  // Whether a Save ran while the dialog was open.
  bool SavedSomething() const { return m_state.SavedSomething(); }
  // Called after each Save (the File Lists repaint).
  std::function<void()> OnSaved;

  tags::TTagEditorState& State() { return m_state; }
  void Save();
  void Navigate(size_t position);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void reject() override;
  void done(int result) override;

 private:
  void ShowState();
  void UpdateFlags();
  void FieldEdited(int field);
  void SaveImmediatelyToggled(bool on);
  QString FieldWidgetText(int field) const;

  tags::TTagEditorState m_state;
  TtbnStorage* m_settings;
  std::function<bool(TSubCatalog*)> m_askDisc;
  QLineEdit* m_fileName = nullptr;
  std::array<QWidget*, tags::TTagEditorState::kFieldCount> m_edits{};
  std::array<QLabel*, tags::TTagEditorState::kFieldCount> m_markers{};
  QComboBox* m_genre = nullptr;
  QPlainTextEdit* m_comment = nullptr;
  QPushButton* m_first = nullptr;
  QPushButton* m_previous = nullptr;
  QPushButton* m_next = nullptr;
  QPushButton* m_last = nullptr;
  QLabel* m_counter = nullptr;
  QPushButton* m_removeTag = nullptr;
  QPushButton* m_save = nullptr;
  QPushButton* m_close = nullptr;
  QCheckBox* m_applyAll = nullptr;
  QCheckBox* m_autosave = nullptr;
  QCheckBox* m_saveToDisk = nullptr;
  bool m_showing = false;
  bool m_saving = false;
  std::atomic<bool> m_stop{false};
};

}  // namespace tb

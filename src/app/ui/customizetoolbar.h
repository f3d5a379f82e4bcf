#pragma once
// "Customize Toolbar": the main toolbar's buttons, captions and icon size, applied at once.

#include <functional>

#include <QDialog>

#include "app/toolbarlayout.h"

class QCheckBox;
class QComboBox;
class QListWidget;

namespace tb {

class TCommandRegistry;

class TCustomizeToolbarDialog : public QDialog {
  Q_OBJECT
 public:
  // `apply` shows a layout on the toolbar; `toolbarShown`/`showToolbar` are the toolbar's
  // own visibility (the "&Toolbar" command).
  TCustomizeToolbarDialog(const TToolbarLayout& current, TCommandRegistry& commands,
                          std::function<void(const TToolbarLayout&)> apply,
                          std::function<bool()> toolbarShown, std::function<void(bool)> showToolbar,
                          QWidget* parent = nullptr);
  TToolbarLayout Layout() const;
  void Reset();
  QListWidget* List() const { return m_list; }
  QComboBox* LabelModes() const { return m_labels; }
  QCheckBox* VisibleBox() const { return m_visible; }
  void reject() override;

 private:
  void Changed();

  TToolbarLayout m_original;
  bool m_originalVisible;
  std::function<void(const TToolbarLayout&)> m_apply;
  std::function<void(bool)> m_showToolbar;
  QListWidget* m_list;
  QCheckBox* m_visible;
  QComboBox* m_labels;
  QComboBox* m_icons;
  bool m_filling = false;
};

}  // namespace tb

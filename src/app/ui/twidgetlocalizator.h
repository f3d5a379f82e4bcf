#pragma once
// The translation list of a window with the widgets' own properties:
//   Caption       window title; text of buttons, labels and actions; title of group boxes
//                 and menus; tab text of a tab page
//   Hint          tool tip and status tip of widgets and actions
//   PopupCaption  title of an action's menu, or of a menu
//   Items         combo box and list items; the texts of a group's radio buttons (or of a
//                 button group's buttons), in order
//   Strings/Lines lines of a plain text edit, list and combo items
//   Columns       header labels of tree and table widgets
// Anything else falls back to a Qt property of that name (ignoring case).

#include <initializer_list>

#include <QWidget>

#include "app/tailocalizator.h"

namespace tb {

class TWidgetLocalizator : public TAILocalizator {
 public:
  using TAILocalizator::TAILocalizator;

 protected:
  std::optional<QString> ReadProperty(QObject* target, const QString& property) const override;
  bool WriteProperty(QObject* target, const QString& property, const QString& value) override;
};

// Translates `window` through a list of entries from the program's current language file
// (for dialogs translated once when they are created).
void TranslateWindow(QWidget* window, std::initializer_list<TTranslationEntry> entries);

}  // namespace tb

#pragma once
// The main toolbar's stored layout (`LayoutTBSettings`): one entry per button in toolbar order
// (its number + 1, negated when hidden), then the toolbar's visibility, the label mode and the
// icon size, as signed 32-bit little-endian integers.

#include <optional>
#include <string_view>
#include <vector>

#include <QByteArray>

namespace tb {

// The main toolbar's buttons in order (command names); a button's number is its position.
std::vector<const char*> MainToolbarButtons();
// Buttons that show their caption in label mode 0.
bool CaptionInSelectiveMode(std::string_view name);

struct TToolbarLayout {
  std::vector<bool> Shown;  // per button number
  bool Visible = true;
  int LabelMode = 0;  // 0 selective, 1 text beside, 2 text under, 3 none
  int IconSize = 0;   // 0 small, 1 large
};

// The design state: the buttons hidden by default hidden, shown, mode 0, small icons.
TToolbarLayout DefaultToolbarLayout();
std::vector<int32_t> ToolbarLayoutValues(const TToolbarLayout& layout);
QByteArray ToolbarLayoutBytes(const TToolbarLayout& layout);
// The stored value when it is acceptable (at least 13 bytes, more than 3 integers, label
// mode below 4 and icon size below 2 as unsigned numbers); entries naming no button and 0
// are ignored, buttons no entry names keep `base`'s state.
std::optional<TToolbarLayout> ParseToolbarLayout(const QByteArray& bytes,
                                                 const TToolbarLayout& base);

}  // namespace tb

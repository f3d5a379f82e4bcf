/*
 * Converts the main toolbar's state between the layout structure and the integers stored for it. A
 * button's number is its place in MainToolbarButtons, which also sets the length of the default
 * layout. Values and bytes are built from a layout, and parsing reverses that on top of a base
 * layout.
 */
#include "app/toolbarlayout.h"

#include <QtEndian>

#include "app/commands.h"

namespace tb {

std::vector<const char*> MainToolbarButtons() {
  std::vector<const char*> out;
  for (const TMenuItem& i : MenuTable(TMenuTable::MainToolbar)) {
    // Other kinds of menu item take no button number.
    if (i.Kind == TMenuItemKind::Command) {
      out.push_back(i.Name);
    }
  }
  return out;
}

bool CaptionInSelectiveMode(std::string_view name) {
  return name == "aEditAddVolume" || name == "aCmdOpenFile" || name == "aToolsSetup";
}

TToolbarLayout DefaultToolbarLayout() {
  TToolbarLayout l;
  for (const char* n : MainToolbarButtons()) {
    l.Shown.push_back(!HiddenOnToolbarByDefault(n));
  }
  return l;
}

std::vector<int32_t> ToolbarLayoutValues(const TToolbarLayout& layout) {
  std::vector<int32_t> v;
  for (size_t i = 0; i < layout.Shown.size(); ++i) {
    // Counting from 1 gives the first button a sign too: hidden, it is stored as -1.
    const auto entry = static_cast<int32_t>(i + 1);
    v.push_back(layout.Shown[i] ? entry : -entry);
  }
  v.push_back(layout.Visible ? 1 : 0);
  v.push_back(layout.LabelMode);
  v.push_back(layout.IconSize);
  return v;
}

QByteArray ToolbarLayoutBytes(const TToolbarLayout& layout) {
  QByteArray bytes;
  for (int32_t x : ToolbarLayoutValues(layout)) {
    char b[4];
    qToLittleEndian<qint32>(x, b);
    bytes.append(b, 4);
  }
  return bytes;
}

std::optional<TToolbarLayout> ParseToolbarLayout(const QByteArray& bytes,
                                                 const TToolbarLayout& base) {
  if (bytes.size() < 13) {
    return std::nullopt;
  }
  std::vector<int32_t> v;
  // An incomplete last integer is dropped, so 13 to 15 bytes give three integers and fail the next
  // test.
  for (qsizetype i = 0; i + 4 <= bytes.size(); i += 4) {
    v.push_back(qFromLittleEndian<qint32>(bytes.constData() + i));
  }
  if (v.size() <= 3 || static_cast<uint32_t>(v[v.size() - 2]) >= 4 ||
      static_cast<uint32_t>(v.back()) >= 2) {
    return std::nullopt;
  }
  TToolbarLayout l = base;
  l.Visible = v[v.size() - 3] != 0;
  l.LabelMode = v[v.size() - 2];
  l.IconSize = v.back();
  for (size_t i = 0; i + 3 < v.size(); ++i) {
    const int32_t e = v[i];
    if (e == 0) {
      continue;
    }
    // Widened before negating, as the lowest 32-bit integer has no positive counterpart. Entry -3
    // gives number 2 and hides Shown[2]; a repeated button takes its last entry.
    const int64_t number = (e < 0 ? -static_cast<int64_t>(e) : e) - 1;
    if (number >= 0 && number < static_cast<int64_t>(l.Shown.size())) {
      l.Shown[static_cast<size_t>(number)] = e > 0;
    }
  }
  return l;
}

}  // namespace tb

#pragma once
// Icons from the desktop's theme, with built-in fallbacks when the theme has none.

#include <QIcon>
#include <QStyle>

namespace tb {

QIcon ThemeIcon(const char* themeName, QStyle::StandardPixmap fallback);
// The program's own icon (built in).
QIcon AppIcon();

}  // namespace tb

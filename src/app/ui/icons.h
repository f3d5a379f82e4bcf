#pragma once
// Icons from the desktop's theme, with built-in fallbacks when the theme has none.

#include <QIcon>
#include <QStyle>

namespace tb {

QIcon ThemeIcon(const char* themeName, QStyle::StandardPixmap fallback);
// A theme icon, else one of the program's own (":/icons/NAME.svg").
QIcon ThemeIcon(const char* themeName, const char* builtin);
// The program's own icon (built in).
QIcon AppIcon();

}  // namespace tb

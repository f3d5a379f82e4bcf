#include "app/ui/icons.h"

#include <QApplication>

namespace tb {

QIcon ThemeIcon(const char* themeName, QStyle::StandardPixmap fallback) {
  QIcon fb = QApplication::style() ? QApplication::style()->standardIcon(fallback) : QIcon();
  return QIcon::fromTheme(QString::fromLatin1(themeName), fb);
}

QIcon AppIcon() {
  return QIcon(QStringLiteral(":/icons/tunebinder.svg"));
}

}  // namespace tb

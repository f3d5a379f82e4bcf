#include "app/ui/icons.h"

#include <QApplication>

namespace tb {

QIcon ThemeIcon(const char* themeName, QStyle::StandardPixmap fallback) {
  QIcon fb = QApplication::style() ? QApplication::style()->standardIcon(fallback) : QIcon();
  return QIcon::fromTheme(QString::fromLatin1(themeName), fb);
}

QIcon ThemeIcon(const char* themeName, const char* builtin) {
  return QIcon::fromTheme(
      QString::fromLatin1(themeName),
      QIcon(QStringLiteral(":/icons/%1.svg").arg(QString::fromLatin1(builtin))));
}

QIcon AppIcon() {
  return QIcon(QStringLiteral(":/icons/tunebinder.svg"));
}

}  // namespace tb

#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setOrganizationName(QStringLiteral("Vantorel"));
  QApplication::setApplicationName(QStringLiteral("TBN3"));
  QApplication::setApplicationDisplayName(QStringLiteral("Tunebinder"));
  QMainWindow window;
  window.setWindowTitle(QStringLiteral("Untitled - Tunebinder"));
  window.setCentralWidget(new QLabel(QStringLiteral("Tunebinder")));
  window.resize(1000, 700);
  window.show();
  return app.exec();
}

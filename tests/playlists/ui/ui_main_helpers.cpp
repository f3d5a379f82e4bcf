// main() of test_playlists_ui: one QApplication on the offscreen platform, QStandardPaths in
// test mode, and a session bus of the test program's own, so the player is looked for there
// and nothing of the user's desktop is touched.
#include <cstdlib>

#include <QApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

#include "../privatebus.h"

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  tb::test::TPrivateBus bus;
  if (bus.Ok()) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().toUtf8());
  } else {
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
  }
  QStandardPaths::setTestModeEnabled(true);
  QApplication app(argc, argv);
  Q_INIT_RESOURCE(resources);
  QApplication::setOrganizationName(QStringLiteral("Vantorel"));
  QApplication::setApplicationName(QStringLiteral("TBN3-test"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

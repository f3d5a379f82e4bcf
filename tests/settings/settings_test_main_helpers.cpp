// main() of test_settings: a QCoreApplication for the tests that need an event loop or the
// application's paths. The tests use temporary files only.
#include <QCoreApplication>
#include <QStandardPaths>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Keeps every QStandardPaths location away from the user's own folders.
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

/*
 * Checks the hand-over between two TSingleInstance objects with one key in one process: the first
 * listens, the second notifies, and the first's callbacks run while the test pumps the event loop.
 * A fresh UUID in each key keeps other running instances out.
 */
#include "app/singleinstance.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QUuid>
#include <gtest/gtest.h>

namespace tb {
namespace {

TEST(SingleInstance, SecondInstanceActivatesTheFirst) {
  QString key = QStringLiteral("tb-test-") + QUuid::createUuid().toString(QUuid::Id128);
  TSingleInstance first(key);
  EXPECT_FALSE(first.NotifyRunning(200));  // nobody there yet
  ASSERT_TRUE(first.Listen());
  int activated = 0;
  first.OnActivate = [&] { ++activated; };
  TSingleInstance second(key);
  EXPECT_TRUE(second.NotifyRunning(1000));
  QElapsedTimer t;
  t.start();
  // Stops at the first activation or after 5 seconds, so a lost message fails instead of hanging.
  while (activated == 0 && t.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  EXPECT_EQ(activated, 1);
}

TEST(SingleInstance, SecondInstanceHandsOverItsCatalog) {
  QString key = QStringLiteral("tb-test-") + QUuid::createUuid().toString(QUuid::Id128);
  TSingleInstance first(key);
  ASSERT_TRUE(first.Listen());
  QStringList events;
  first.OnActivate = [&] { events << QStringLiteral("activate"); };
  first.OnOpen = [&](const QString& p) { events << p; };
  const QString path = QStringLiteral("/music/K\u00f6nig & Co/m\u00fcsic.tbn");
  TSingleInstance second(key);
  EXPECT_TRUE(second.NotifyRunning(1000, path));
  QElapsedTimer t;
  t.start();
  while (events.size() < 2 && t.elapsed() < 5000) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  }
  // Comparing the lists fixes the order too: activation comes before the path.
  EXPECT_EQ(events, (QStringList{QStringLiteral("activate"), path}));
}

}  // namespace
}  // namespace tb

/*
 * Runs the insert-disc prompt against a fake drive table and a monitor that is polled by hand.
 * InsertDisk does not return while the prompt is open, so each test queues its action with a timer
 * before the call. The fixture registers the monitor and the prompter globally and unregisters
 * them after each test, before its members are destroyed.
 */
#include "app/ui/insertdiskprompt.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

#include "../volumes/fakedrivetable.h"
#include "core/tcatalog.h"
#include "volumes/tdmthread.h"

namespace tb {
namespace {

QDialog* OpenPrompt() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    // Visibility is checked too, so a dialog that has closed but still exists does not count as
    // open.
    if (w->objectName() == QStringLiteral("InsertDiskForm") && w->isVisible()) {
      return static_cast<QDialog*>(w);
    }
  }
  return nullptr;
}

class InsertDiskPromptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    drives.AddDrive("sr0", "/media/cd0/", kDriveCdRom, 0, false);
    vol::SetDriveMonitor(&monitor);
    vol::SetWaitPrompter(&prompt);
    volume.Name = "Rock 1";
    volume.RootPath = "/media/cd0/";
    volume.DriveType = kDriveCdRom;
    // The length of "/media/cd0/", which is 11 characters.
    volume.MountPrefixLength = 11;
    volume.SerialNumber = 0x1234;
  }
  void TearDown() override {
    vol::SetWaitPrompter(nullptr);
    vol::SetDriveMonitor(nullptr);
  }
  // Clicks Cancel when the prompt is still up after a long while, so a fault fails the test
  // instead of hanging it.
  void SafetyCancel() {
    // The lambda captures nothing, so it may still fire after the test has ended; it then finds no
    // prompt and does nothing.
    QTimer::singleShot(10000, [] {
      if (QDialog* d = OpenPrompt()) {
        d->findChild<QPushButton*>(QStringLiteral("BtnCancel"))->click();
      }
    });
  }

  vol::test::TFakeDriveTable drives;
  vol::TDMThread monitor{&drives, false};
  TInsertDiskPrompt prompt;
  TSubCatalog volume;
};

TEST_F(InsertDiskPromptTest, CancelGivesUp) {
  QString shown;
  QTimer::singleShot(0, [&] {
    QDialog* d = OpenPrompt();
    ASSERT_NE(d, nullptr);
    // The text is copied while the dialog is open, since it is checked only after InsertDisk has
    // returned.
    shown = d->findChild<QLabel*>(QStringLiteral("LblText"))->text();
    d->findChild<QPushButton*>(QStringLiteral("BtnCancel"))->click();
  });
  EXPECT_FALSE(vol::InsertDisk(&volume));
  EXPECT_TRUE(shown.contains(QStringLiteral("Rock 1")));
  EXPECT_TRUE(shown.contains(QStringLiteral("sr0")));
}

TEST_F(InsertDiskPromptTest, ClosesItselfWhenTheDiscComes) {
  SafetyCancel();
  QTimer::singleShot(0, [&] {
    ASSERT_NE(OpenPrompt(), nullptr);
    // Insert only changes the fake table; the poll is what lets the monitor notice the disc. The
    // serial number equals the volume's, 0x1234, so this is the disc being waited for.
    drives.Insert("sr0", 0x1234);
    monitor.PollMedia(false);
  });
  EXPECT_TRUE(vol::InsertDisk(&volume));
  EXPECT_EQ(OpenPrompt(), nullptr);
}

}  // namespace
}  // namespace tb

// Dialogs opened from the keyboard start where the user types.
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <gtest/gtest.h>

#include "app/ui/addvolumedialog.h"
#include "app/ui/volumepropsdialog.h"
#include "catalogbuilder.h"

namespace tb {
namespace {

// Shows `d` without exec (no modal loop to answer) and returns the focused widget.
QWidget* FocusWhenShown(QDialog& d) {
  d.show();
  d.activateWindow();
  if (!QTest::qWaitForWindowActive(&d)) {
    return nullptr;
  }
  return QApplication::focusWidget();
}

TEST(DialogFocus, AddVolumeStartsInTheFolderTreeOnTheStartFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TAddVolumeDialog d(dir.path(), false, QString(), 1);
  EXPECT_EQ(FocusWhenShown(d), static_cast<QWidget*>(d.FolderView()));
  EXPECT_EQ(d.CurrentFolder(), NormaliseFolderPath(dir.path()));
  d.reject();
}

TEST(DialogFocus, VolumePropertiesStartInTheName) {
  TCatalog catalog;
  TSubCatalog* v = test::AddVolume(catalog, "Disc");
  TVolumePropsDialog d(catalog, *v);
  EXPECT_EQ(FocusWhenShown(d), static_cast<QWidget*>(d.NameEdit()));
  d.reject();
}

}  // namespace
}  // namespace tb

/*
 * Drives the add volume dialog through its path field and its list of places, and checks the
 * current folder after each step. The steps build on each other: the rejected path has to leave
 * the folder chosen just before it.
 */
#include "app/ui/addvolumedialog.h"

#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "scriptedprompter.h"

namespace tb {
namespace {

TEST(AddVolumeDialog, PathFieldAndPlacesChooseTheFolder) {
  QTemporaryDir dir;
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("Pop/1999")));
  test::TScriptedPrompter prompter;
  TAddVolumeDialog dialog(dir.path(), false, QString(), 1);
  auto* path = dialog.findChild<QLineEdit*>(QStringLiteral("EdtPath"));
  auto* places = dialog.findChild<QListWidget*>(QStringLiteral("LbPlaces"));
  ASSERT_NE(path, nullptr);
  ASSERT_NE(places, nullptr);
  // Both sides are normalised, so different spellings of the same folder do not fail the
  // comparison.
  EXPECT_EQ(NormaliseFolderPath(dialog.CurrentFolder()), NormaliseFolderPath(dir.path()));

  const QString target = dir.filePath(QStringLiteral("Pop/1999"));
  path->setText(target);
  QTest::keyClick(path, Qt::Key_Return);
  EXPECT_EQ(NormaliseFolderPath(dialog.CurrentFolder()), NormaliseFolderPath(target));
  EXPECT_TRUE(prompter.Shown.empty());

  // A folder that is not there is said and changes nothing.
  path->setText(dir.filePath(QStringLiteral("Nowhere")));
  QTest::keyClick(path, Qt::Key_Return);
  // The size is asserted first because the next check reads element 0.
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_NE(prompter.Shown[0].find("Nowhere"), std::string::npos);
  EXPECT_EQ(NormaliseFolderPath(dialog.CurrentFolder()), NormaliseFolderPath(target));

  // The first place is the home folder.
  ASSERT_GT(places->count(), 0);
  places->setCurrentRow(0);
  // setCurrentRow does not emit itemClicked, so the click is signalled by hand.
  Q_EMIT places->itemClicked(places->item(0));
  EXPECT_EQ(NormaliseFolderPath(dialog.CurrentFolder()), NormaliseFolderPath(QDir::homePath()));
}

}  // namespace
}  // namespace tb

/*
 * Drives the catalog info dialog on a small catalog without a modal loop: the test reads the tree
 * widget, calls rename and delete directly, and a scripted prompter stands in for the message
 * boxes. Both edits reach the catalog without waiting for OK, so reject() at the end must leave
 * them in place.
 */
#include "app/ui/cataloginfodialog.h"

#include <QTreeWidget>
#include <gtest/gtest.h>

#include "catalogbuilder.h"
#include "core/tcatalog.h"
#include "scriptedprompter.h"

namespace tb {
namespace {

TEST(CatalogInfo, RenameChecksDeleteAsksAndCancelKeepsBoth) {
  TCatalog catalog;
  test::AddVolume(catalog, "Beta", 5);
  test::AddVolume(catalog, "Alpha", 3);
  test::AddVolume(catalog, "Gamma", 5);
  catalog.Title = "Mine";
  catalog.Modified = false;
  test::TScriptedPrompter prompter;
  TCatalogInfoDialog dialog(catalog);
  QTreeWidget* list = dialog.Volumes();
  ASSERT_EQ(list->topLevelItemCount(), 3);
  // Sorted by kind first (fixed 3 before CD-ROM 5), then by name.
  EXPECT_EQ(list->topLevelItem(0)->text(0), QStringLiteral("Alpha"));
  EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("Beta"));
  EXPECT_EQ(list->topLevelItem(2)->text(0), QStringLiteral("Gamma"));

  EXPECT_FALSE(dialog.RenameRow(list->topLevelItem(1), QStringLiteral("Gamma")));
  // A blank name is refused with a message too, so two refusals make two entries in Shown.
  EXPECT_FALSE(dialog.RenameRow(list->topLevelItem(1), QStringLiteral("  ")));
  ASSERT_EQ(prompter.Shown.size(), 2u);
  EXPECT_NE(prompter.Shown[0].find("same name"), std::string::npos);
  EXPECT_EQ(list->topLevelItem(1)->text(0), QStringLiteral("Beta"));
  // Surrounding blanks are trimmed: the loop at the end looks for "Delta".
  EXPECT_TRUE(dialog.RenameRow(list->topLevelItem(1), QStringLiteral(" Delta ")));

  // Answers are used up in order. After No the row must still be selected, because the second
  // DeleteSelected() selects nothing anew.
  prompter.Answers = {TPromptAnswer::No, TPromptAnswer::Yes};
  list->topLevelItem(0)->setSelected(true);
  dialog.DeleteSelected();  // No
  EXPECT_EQ(catalog.VolumeCount(), 3u);
  dialog.DeleteSelected();  // Yes
  EXPECT_EQ(catalog.VolumeCount(), 2u);
  EXPECT_EQ(list->topLevelItemCount(), 2);
  dialog.reject();
  EXPECT_EQ(catalog.VolumeCount(), 2u);
  EXPECT_EQ(catalog.Title, "Mine");
  bool delta = false;
  for (const auto& v : catalog.Volumes) {
    delta = delta || v->Name == "Delta";
  }
  EXPECT_TRUE(delta);
  EXPECT_TRUE(catalog.Modified);
}

}  // namespace
}  // namespace tb

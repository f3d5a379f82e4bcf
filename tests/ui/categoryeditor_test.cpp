/*
 * Tests category editing on two levels: first the plain edit list and the text lookup, then the
 * dialogs in which the user edits categories. The edit list collects its changes and touches the
 * catalog only in ApplyTo, which also renumbers the category index held by each file. The property
 * dialogs write on accept(), and a scripted prompter answers what they ask on the way.
 */
#include "app/ui/categoryeditor.h"

#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <gtest/gtest.h>

#include "app/ui/recordpropsdialog.h"
#include "catalogbuilder.h"
#include "core/tcatalog.h"
#include "scriptedprompter.h"

namespace tb {
namespace {

// A catalog with the categories None, Rock, Jazz, Pop and a file in each of them.
struct TFixture {
  TCatalog catalog;
  TcatItem* rock;
  TcatItem* jazz;
  TcatItem* pop;
  TFixture() {
    catalog.Categories = {"None", "Rock", "Jazz", "Pop"};
    TSubCatalog* v = test::AddVolume(catalog, "Disc");
    rock = test::AddFile(v->RootFolder, {"a.mp3", "A", "B", "C"});
    jazz = test::AddFile(v->RootFolder, {"b.mp3", "A", "B", "C"});
    pop = test::AddFile(v->RootFolder, {"c.mp3", "A", "B", "C"});
    // A record stores its category as an index into catalog.Categories, so 1 is Rock, 2 Jazz and 3
    // Pop, with 0 for None.
    rock->SetCategory(1);
    jazz->SetCategory(2);
    pop->SetCategory(3);
    // Cleared last, so that a true flag later in a test can only come from the code under test.
    catalog.Modified = false;
  }
};

TEST(CategoryEditList, AddRenameDeleteAndApply) {
  TFixture f;
  TCategoryEditList e(f.catalog.Categories);
  // Add returns the row in the edit list, which leaves out None: Rock, Jazz and Pop are rows 0 to
  // 2, so the first new entry is row 3. A repeated name gets a number, starting at 2.
  EXPECT_EQ(e.Add("New category"), 3);
  EXPECT_EQ(e.Add("New category"), 4);
  EXPECT_EQ(e.Add("New category"), 5);
  EXPECT_EQ(e.Names()[3], "New category");
  EXPECT_EQ(e.Names()[4], "New category 2");
  EXPECT_EQ(e.Names()[5], "New category 3");
  using R = TCategoryEditList::TRename;
  EXPECT_EQ(e.Rename(0, "none"), R::Taken);  // "None" in any letter case
  EXPECT_EQ(e.Rename(0, "Jazz"), R::Taken);  // another entry exactly
  EXPECT_EQ(e.Rename(0, "   "), R::Ignored);
  EXPECT_EQ(e.Names()[0], "Rock");
  EXPECT_EQ(e.Rename(0, "jazz"), R::Done);  // other letter case is another name
  EXPECT_FALSE(f.catalog.Modified);         // nothing until OK
  // Rock (1) goes, then what was Pop is at row 1 and goes too.
  e.Delete(0);
  e.Delete(1);
  e.ApplyTo(f.catalog);
  EXPECT_EQ(f.catalog.Categories, (std::vector<std::string>{"None", "Jazz", "New category",
                                                            "New category 2", "New category 3"}));
  // Files of a deleted category fall back to 0 (None). The Jazz file moves from 2 to 1 because
  // Rock above it went.
  EXPECT_EQ(f.rock->Category, 0u);
  EXPECT_EQ(f.jazz->Category, 1u);
  EXPECT_EQ(f.pop->Category, 0u);
  EXPECT_TRUE(f.catalog.Modified);
}

TEST(CategoryEditList, UnchangedListLeavesTheCatalogAlone) {
  TFixture f;
  TCategoryEditList e(f.catalog.Categories);
  // Giving an entry its own name is Done, not Taken, yet it does not count as a change, so ApplyTo
  // must not mark the catalog modified.
  EXPECT_EQ(e.Rename(1, "Jazz"), TCategoryEditList::TRename::Done);
  e.ApplyTo(f.catalog);
  EXPECT_FALSE(e.Changed());
  EXPECT_FALSE(f.catalog.Modified);
}

TEST(CategoryIdForText, ExistingInOtherCaseNewAndBlank) {
  TFixture f;
  // Starts true, so that the first call has to write false itself.
  bool added = true;
  EXPECT_EQ(CategoryIdForText(f.catalog, "jAZZ", &added), 2u);
  EXPECT_FALSE(added);
  EXPECT_EQ(CategoryIdForText(f.catalog, "  ", &added), 0u);
  EXPECT_FALSE(added);
  // A new name goes to the end: with four categories present, its index is 4.
  EXPECT_EQ(CategoryIdForText(f.catalog, " Blues", &added), 4u);
  EXPECT_TRUE(added);
  EXPECT_EQ(f.catalog.Categories.back(), " Blues");  // kept as typed
  EXPECT_TRUE(f.catalog.Modified);
}

TEST(CategoryEditor, RefusedRenameSaysSoAndCancelKeepsTheCatalog) {
  TFixture f;
  test::TScriptedPrompter prompter;
  // The caller passes a catalog index. Index 3 selects row 2, since the list has no row for None.
  TCategoryEditor editor(f.catalog, 3);
  QListWidget* list = editor.List();
  ASSERT_EQ(list->count(), 3);
  EXPECT_EQ(list->currentRow(), 2);  // Pop, the caller's category
  // Changing the item's text is enough to set off the rename check, as an edit in the list would.
  list->item(0)->setText(QStringLiteral("NONE"));
  ASSERT_EQ(prompter.Shown.size(), 1u);
  EXPECT_NE(prompter.Shown[0].find("Category NONE already exists"), std::string::npos);
  EXPECT_EQ(editor.Edits().Names()[0], "Rock");
  editor.AddCategory();
  editor.reject();
  EXPECT_EQ(f.catalog.Categories.size(), 4u);
  EXPECT_FALSE(f.catalog.Modified);
}

TEST(RecordProps, TypedCategoryIsAddedAndFolderAsksBeforeGoingDeep) {
  TFixture f;
  test::TScriptedPrompter prompter;
  {
    TRecordPropsDialog dialog(f.catalog, f.rock);
    EXPECT_EQ(dialog.CategoryBox()->currentText(), QStringLiteral("Rock"));
    dialog.CategoryBox()->setEditText(QStringLiteral("Blues"));
    dialog.CommentBox()->setText(QStringLiteral("live"));
    dialog.accept();
    EXPECT_TRUE(dialog.CategoriesAdded());
  }
  EXPECT_EQ(f.catalog.Categories.back(), "Blues");
  EXPECT_EQ(f.rock->Category, 4u);
  EXPECT_EQ(f.rock->UserField(), "live");

  TcatNode* root = f.rock->Folder;
  // A single answer is scripted, because only the folder may ask: the file's dialog above had no
  // answer to draw on.
  prompter.Answers = {TPromptAnswer::No};
  {
    TRecordPropsDialog dialog(f.catalog, root);
    dialog.CategoryBox()->setEditText(QStringLiteral("jazz"));  // the existing one
    dialog.accept();
    EXPECT_FALSE(dialog.CategoriesAdded());
  }
  ASSERT_EQ(prompter.Asked.size(), 1u);
  EXPECT_EQ(root->Category, 2u);
  EXPECT_EQ(f.rock->Category, 4u);  // No: the folder alone
  prompter.Answers = {TPromptAnswer::Yes};
  {
    TRecordPropsDialog dialog(f.catalog, root);
    dialog.CategoryBox()->setEditText(QStringLiteral("Pop"));
    dialog.accept();
  }
  EXPECT_EQ(f.rock->Category, 3u);  // Yes: every file below
  EXPECT_EQ(f.jazz->Category, 3u);
}

TEST(MultiProps, CommonTextsTypesAndAnUntouchedCommentStays) {
  TFixture f;
  test::TScriptedPrompter prompter;
  f.rock->SetUserField("one");
  f.jazz->SetUserField("two");
  TcatNode* root = f.rock->Folder;
  TcatNode* sub = test::AddFolder(root, "Sub");
  {
    // Sub and both files lie in the same folder, hence "All in". A folder among files makes the
    // type mixed.
    TMultiPropsDialog dialog(f.catalog, {sub}, {f.rock, f.jazz});
    EXPECT_EQ(dialog.TypeText(), QStringLiteral("Multiple Types"));
    EXPECT_TRUE(dialog.LocationText().startsWith(QStringLiteral("All in ")));
    EXPECT_TRUE(dialog.CategoryBox()->currentText().isEmpty());  // Rock and Jazz differ
    EXPECT_TRUE(dialog.CommentBox()->text().isEmpty());
    dialog.accept();
  }
  EXPECT_EQ(f.rock->UserField(), "one");
  EXPECT_EQ(f.jazz->UserField(), "two");
  // Nothing was edited, so even the folder in the selection raises no question.
  EXPECT_TRUE(prompter.Asked.empty());
  {
    TMultiPropsDialog dialog(f.catalog, {}, {f.rock, f.jazz});
    EXPECT_EQ(dialog.TypeText(), QStringLiteral("All of type MPEG Audio"));
    dialog.CategoryBox()->setEditText(QStringLiteral("Pop"));
    dialog.CommentBox()->setText(QStringLiteral("both"));
    // setText() leaves a QLineEdit's modified flag false, so the test sets it by hand to look like
    // typing. The flag separates a comment the user entered from the empty box shown when the
    // files' comments differ.
    dialog.CommentBox()->setModified(true);
    dialog.accept();
  }
  EXPECT_EQ(f.rock->Category, 3u);
  EXPECT_EQ(f.jazz->Category, 3u);
  EXPECT_EQ(f.rock->UserField(), "both");
  EXPECT_EQ(f.jazz->UserField(), "both");
}

TEST(RecordProps, SizeAndTimeLines) {
  EXPECT_EQ(SizeLine(2048), QStringLiteral("2 KB (2048 bytes)"));
  EXPECT_EQ(TimeLine(754, false), QStringLiteral("12:34 (754 seconds)"));
  // From an hour up, the short form gives hours and minutes: 3700 seconds are 61.67 minutes,
  // rounded up to 62, thus 1:02. Below an hour it stays minutes and seconds: 754 is 12 * 60 + 34.
  EXPECT_TRUE(TimeLine(3700, true).startsWith(QStringLiteral("1:02")));
  EXPECT_TRUE(TimeLine(754, true).startsWith(QStringLiteral("12:34")));
}

}  // namespace
}  // namespace tb

/*
 * Checks the volume properties dialog without ever showing it: which fact rows it offers for a
 * disc and for a network share, how accept() validates and stores the edited name and comment, and
 * which folders its root path tree leaves out. The tests fill the edit fields, call accept()
 * directly and read the messages from a scripted prompter.
 */
#include "app/ui/volumepropsdialog.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeView>
#include <gtest/gtest.h>

#include "app/ui/addvolumedialog.h"
#include "catalogbuilder.h"
#include "scriptedprompter.h"

namespace tb {
namespace {

// The texts of the shown fact rows.
QStringList ShownFacts(TVolumePropsDialog& d) {
  // The dialog is never shown, so isVisible() would be false for every label; isHidden() is not
  // set merely because the parent is invisible. The closing colon tells captions from values.
  QStringList out;
  for (QLabel* l : d.findChildren<QLabel*>()) {
    if (!l->isHidden() && l->text().endsWith(QLatin1Char(':'))) {
      out << l->text();
    }
  }
  return out;
}

TEST(VolumePropsDialog, FactsShownByKindAndNameChecks) {
  test::TScriptedPrompter prompter;
  TCatalog catalog;
  TSubCatalog* disc = test::AddVolume(catalog, "Disc", 5);
  disc->SerialNumber = 0x00ABCDEF;
  disc->Capacity = 0;
  test::AddVolume(catalog, "Other");
  {
    TVolumePropsDialog d(catalog, *disc);
    QStringList facts = ShownFacts(d);
    EXPECT_TRUE(facts.contains(QStringLiteral("Serial Number:")));
    EXPECT_FALSE(facts.contains(QStringLiteral("Capacity:")));  // capacity 0
    bool serialShown = false;
    for (QLabel* l : d.findChildren<QLabel*>()) {
      serialShown = serialShown || l->text() == QStringLiteral("ABCDEF");
    }
    EXPECT_TRUE(serialShown);
    // An empty name and another volume's name are refused; the dialog stays.
    d.NameEdit()->setText(QStringLiteral("   "));
    d.accept();
    d.NameEdit()->setText(QStringLiteral("Other"));
    d.accept();
    // Rejected is also the result a new dialog starts with, so neither refused accept() call has
    // finished the dialog with Accepted.
    EXPECT_EQ(d.result(), QDialog::Rejected);
    ASSERT_EQ(prompter.Shown.size(), 2u);
    EXPECT_NE(prompter.Shown[0].find("Please enter volume name."), std::string::npos);
    EXPECT_NE(prompter.Shown[1].find("The volume with the same name exists."), std::string::npos);
    EXPECT_EQ(disc->Name, "Disc");
    d.NameEdit()->setText(QStringLiteral("  Rock 1 "));
    d.CommentEdit()->setPlainText(QStringLiteral("shelf 3"));
    // Cleared just before accept(), so that the flag found afterwards can only come from it.
    catalog.Modified = false;
    d.accept();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(disc->Name, "Rock 1");
    EXPECT_EQ(disc->Comment, "shelf 3");
    EXPECT_TRUE(catalog.Modified);
  }
  TSubCatalog* share = test::AddVolume(catalog, "Share", 4);
  share->RootPath = "//server/music/";
  ASSERT_EQ(share->RootKind(), 2);
  TVolumePropsDialog d(catalog, *share);
  QStringList facts = ShownFacts(d);
  EXPECT_FALSE(facts.contains(QStringLiteral("Serial Number:")));
  EXPECT_FALSE(facts.contains(QStringLiteral("Volume label:")));
  EXPECT_TRUE(facts.contains(QStringLiteral("Root path:")));
}

TEST(VolumePropsDialog, RootPathTreeLeavesOutSystemFolders) {
  // Names are matched from the root and as whole components: /processed and /home/ann/proc stay.
  // /run itself stays too, since hiding it would also take away /run/media below it.
  const std::pair<const char*, bool> cases[] = {
      {"/proc", true},           {"/sys", true},        {"/dev", true},
      {"/snap", true},           {"/run/user", true},   {"/run/lock", true},
      {"/run", false},           {"/run/media", false}, {"/run/media/ann/DISC", false},
      {"/media", false},         {"/home", false},      {"/mnt", false},
      {"/home/ann/proc", false}, {"/processed", false}};
  for (const auto& [path, hidden] : cases) {
    EXPECT_EQ(IsSystemFolder(QString::fromLatin1(path)), hidden) << path;
  }
  TCatalog catalog;
  TSubCatalog* v = test::AddVolume(catalog, "Disc");
  TVolumePropsDialog d(catalog, *v);
  EXPECT_TRUE(dynamic_cast<TNoSystemFolders*>(d.RootTree()->model()));
}

}  // namespace
}  // namespace tb

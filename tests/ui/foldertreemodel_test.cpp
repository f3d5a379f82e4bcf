/*
 * Checks that the folder tree model keeps its rows sorted and its node links right while the
 * catalog changes. A single test takes one model through reset, insertion, removal, renaming, root
 * replacement and release, so each step starts from the rows the step before left. The catalog is
 * changed first and the model told afterwards, except for the root, where the model goes first.
 * The model tester runs in Fatal mode, so an inconsistent index or signal stops the run.
 */
#include "browse/ui/foldertreemodel.h"

#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

#include "catalogbuilder.h"
#include "platform/drives.h"

namespace tb {
namespace {

QStringList Names(const TFolderTreeModel& m, const QModelIndex& parent = {}) {
  QStringList out;
  for (int r = 0; r < m.rowCount(parent); ++r) {
    out << m.data(m.index(r, 0, parent), Qt::DisplayRole).toString();
  }
  return out;
}

TEST(FolderTreeModel, OrderLinksAndChanges) {
  TCatalog catalog;
  TFolderTreeModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  TSubCatalog* fixed = test::AddVolume(catalog, "Alpha", kDriveFixed);
  TSubCatalog* cd = test::AddVolume(catalog, "Beta", kDriveCdRom);
  TSubCatalog* usb = test::AddVolume(catalog, "Zulu", kDriveRemovable);
  TcatNode* b = test::AddFolder(fixed->RootFolder, "b");
  test::AddFolder(fixed->RootFolder, "a");
  test::AddFolder(b, "inner");
  model.Reset(&catalog);
  // Drive type first (2 removable, 3 fixed, 5 optical), then name.
  EXPECT_EQ(Names(model),
            (QStringList{QStringLiteral("Zulu"), QStringLiteral("Alpha"), QStringLiteral("Beta")}));
  QModelIndex alpha = model.IndexOf(fixed->RootFolder);
  EXPECT_EQ(Names(model, alpha), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
  EXPECT_EQ(TFolderTreeModel::NodeAt(model.IndexOf(b)), b);

  // A created folder goes to its sorted place.
  TcatNode* c = test::AddFolder(fixed->RootFolder, "ab");
  model.AddFolder(c);
  EXPECT_EQ(Names(model, alpha),
            (QStringList{QStringLiteral("a"), QStringLiteral("ab"), QStringLiteral("b")}));

  // Removing a folder clears the links of its whole branch.
  TcatNode* inner = b->Folders[0];
  TcatNode* const gone[] = {b};
  // Only the model lets go of the branch here; b and inner still exist, which is why their links
  // can be read afterwards.
  model.RemoveFolders(gone);
  EXPECT_EQ(b->ViewLink, nullptr);
  EXPECT_EQ(inner->ViewLink, nullptr);
  EXPECT_FALSE(model.IndexOf(inner).isValid());

  // A renamed volume moves; a replaced root keeps its place.
  usb->RootFolder->SetNameText("Yankee");
  usb->DriveType = kDriveRamDisk;
  // Name and drive type are both changed before this call. The new type is what moves the row from
  // first to last: as a removable drive, Yankee would still come before Alpha.
  model.FolderRenamed(usb->RootFolder);
  EXPECT_EQ(Names(model).last(), QStringLiteral("Yankee"));
  auto fresh = std::make_unique<TcatNode>();
  fresh->SetNameText("Beta");
  fresh->Volume = cd;
  TcatNode* freshPtr = fresh.get();
  TcatNode* old = cd->RootFolder;
  // Called while the volume still holds the old root, because old->ViewLink is read next.
  // SetRootFolder takes over the new root afterwards; moving the unique_ptr does not move the
  // node, so freshPtr stays valid.
  model.ReplaceFolder(old, freshPtr);
  EXPECT_EQ(TFolderTreeModel::NodeAt(model.IndexOf(freshPtr)), freshPtr);
  EXPECT_EQ(old->ViewLink, nullptr);
  cd->SetRootFolder(std::move(fresh));
  model.Forget();
  // The catalog still has its three volumes; only the model has been emptied.
  EXPECT_EQ(model.rowCount(), 0);
}

}  // namespace
}  // namespace tb

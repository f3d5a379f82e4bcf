// Adding and updating volumes from the main window: what the folder tree shows afterwards.
#include <QTemporaryDir>
#include <QTreeView>
#include <gtest/gtest.h>

#include "app/ui/tmainwindow.h"
#include "browse/ui/foldertreemodel.h"
#include "core/tcatalog.h"
#include "scriptedprompter.h"
#include "settings/ttbnstorage.h"

namespace tb {
namespace {

QModelIndex Child(QAbstractItemModel* m, const QModelIndex& parent, const QString& text) {
  for (int r = 0; r < m->rowCount(parent); ++r) {
    QModelIndex i = m->index(r, 0, parent);
    if (i.data().toString() == text) {
      return i;
    }
  }
  return {};
}

// A new volume opens with its root expanded only; an update keeps the folders that were
// expanded (the tree's folder objects are all new then).
TEST(VolumeScanWindow, UpdateKeepsTheExpandedFolders) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TStorageLocation location;
  location.SettingsFile = dir.filePath(QStringLiteral("settings.ini"));
  test::TScriptedPrompter prompter;
  TMainWindow w(location);
  w.Settings().AutosaveAfterScan = false;
  w.Document().DocumentsFolder = dir.path();
  w.AddVolumePathsOverride = [] {
    return std::optional<QStringList>(
        QStringList{QStringLiteral(TB_FIXTURES_DIR) + QStringLiteral("/ui/music/")});
  };
  w.show();
  w.RunStartUp();
  w.AddVolume();
  ASSERT_EQ(w.Catalog().VolumeCount(), 1u);
  QTreeView* tree = w.FolderTree();
  TFolderTreeModel* model = w.FolderModel();
  const QModelIndex root = model->index(0, 0);
  ASSERT_TRUE(root.isValid());
  EXPECT_TRUE(tree->isExpanded(root));
  const QModelIndex abba = Child(model, root, QStringLiteral("Abba"));
  const QModelIndex queen = Child(model, root, QStringLiteral("Queen"));
  ASSERT_TRUE(abba.isValid());
  ASSERT_TRUE(queen.isValid());
  EXPECT_FALSE(tree->isExpanded(abba));
  EXPECT_FALSE(tree->isExpanded(queen));

  tree->expand(queen);
  w.UpdateVolume();
  const QModelIndex root2 = model->index(0, 0);
  const QModelIndex abba2 = Child(model, root2, QStringLiteral("Abba"));
  const QModelIndex queen2 = Child(model, root2, QStringLiteral("Queen"));
  ASSERT_TRUE(queen2.isValid());
  EXPECT_TRUE(tree->isExpanded(root2));
  EXPECT_TRUE(tree->isExpanded(queen2));
  EXPECT_FALSE(tree->isExpanded(abba2));
  EXPECT_FALSE(tree->isExpanded(Child(model, queen2, QStringLiteral("Innuendo"))));
}

}  // namespace
}  // namespace tb

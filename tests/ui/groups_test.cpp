/*
 * Checks that the group tree builds a group's rows only on expansion and drops them on collapse.
 * fetchMore reads the catalog and Collapse discards the rows, so the pair also serves as the
 * refresh after a change.
 */
#include <QAbstractItemModelTester>
#include <gtest/gtest.h>

#include "../browse/groups_fixture.h"
#include "browse/ui/grouptreemodel.h"

namespace tb {
namespace {

using test::GroupsTest;

TEST_F(GroupsTest, TreeBuildsOnExpandAndDropsOnCollapse) {
  TGroupTreeModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
  model.SetCatalog(&catalog);
  model.Reset();
  EXPECT_EQ(model.rowCount(), 8);
  QModelIndex artists = model.GroupIndex(TGroup::Artists);
  EXPECT_TRUE(model.hasChildren(artists));
  // A group can announce children while its rowCount is still 0, which lets a view offer expansion
  // before any row is built.
  EXPECT_FALSE(model.hasChildren(model.GroupIndex(TGroup::AllFiles)));
  EXPECT_EQ(model.rowCount(artists), 0);
  ASSERT_TRUE(model.canFetchMore(artists));
  model.fetchMore(artists);
  EXPECT_EQ(model.rowCount(artists), 2);
  EXPECT_EQ(model.data(model.index(1, 0, artists), Qt::DisplayRole).toString(),
            QStringLiteral("Queen"));
  // A change in the catalog shows after collapse and expansion.
  q2->SetArtist("Prince");
  // The model was not told about the new artist. Collapsing discards the two old rows, and the
  // next fetch finds three.
  model.Collapse(TGroup::Artists);
  EXPECT_EQ(model.rowCount(artists), 0);
  model.fetchMore(artists);
  EXPECT_EQ(model.rowCount(artists), 3);
}

}  // namespace
}  // namespace tb

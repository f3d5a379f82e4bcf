/*
 * Checks how catalog values are collected into counted group entries and how an entry leads back
 * to its rows. Texts turns a counted list into "text:count" strings, so text, count and order are
 * compared in one step. The fixture's values differ by case or are empty, which shows what is
 * merged and what is left out.
 */
#include "browse/groups.h"

#include <gtest/gtest.h>

#include "groups_fixture.h"

namespace tb {
namespace {

using test::AddFile;
using test::AddFolder;
using test::GroupsTest;

std::vector<std::string> Texts(const TQCountStringList& l) {
  std::vector<std::string> out;
  for (size_t i = 0; i < l.Count(); ++i) {
    out.push_back(l[i].Text + ":" + std::to_string(l[i].Count));
  }
  return out;
}

TEST(CountStringList, BulkBuildEqualsAddingOneByOne) {
  // "queen" comes first and "Queen" twice later, giving "queen:3". The two empty strings are kept
  // here as an entry of their own.
  std::vector<std::string_view> input = {"queen",  "Abba",   "Queen", "",   "abba", "Muse",
                                         "éclair", "Éclair", "",      "zz", "Queen"};
  TQCountStringList one, bulk;
  for (auto s : input) {
    one.Add(s);
  }
  bulk.AddAll(input);
  EXPECT_EQ(Texts(one), Texts(bulk));
  // First text met wins, counts add up, order ignores case.
  EXPECT_EQ(Texts(bulk),
            (std::vector<std::string>{":2", "Abba:2", "éclair:2", "Muse:1", "queen:3", "zz:1"}));
  // The search ignores case as well: "queen" is at index 4 of six. A text past the last entry
  // gives the count, 6.
  EXPECT_EQ(bulk.LowerBound("QUEEN"), 4u);
  EXPECT_EQ(bulk.LowerBound("zzz"), 6u);
}

TEST_F(GroupsTest, ValueListsOfTheGroups) {
  // Titles are grouped by upper-cased first letter: "abba" and "ABC" fall under A, "éclair" and
  // "Éclair" under É.
  EXPECT_EQ(Texts(BuildGroupValues(catalog, TGroup::Titles)),
            (std::vector<std::string>{"A:2", "É:2"}));
  EXPECT_EQ(Texts(BuildGroupValues(catalog, TGroup::Artists)),
            (std::vector<std::string>{"Muse:1", "Queen:2"}));
  // No empty child.
  EXPECT_EQ(Texts(BuildGroupValues(catalog, TGroup::Albums)),
            (std::vector<std::string>{"Innuendo:1", "Origin:2"}));
  // One folder and one file with category 1.
  EXPECT_EQ(Texts(BuildGroupValues(catalog, TGroup::Categories)),
            (std::vector<std::string>{"Rock:2"}));
}

TEST_F(GroupsTest, RowsOfAGroupEntry) {
  std::string queen = "QUEEN";
  // The entry text is matched without regard to case, so "QUEEN" finds both "Queen" and "queen".
  std::vector<TRowRef> rows = GroupRows(catalog, TGroup::Artists, &queen);
  EXPECT_EQ(rows, (std::vector<TRowRef>{TRowRef(q1), TRowRef(q2)}));
  std::string e = "É";
  EXPECT_EQ(GroupRows(catalog, TGroup::Titles, &e),
            (std::vector<TRowRef>{TRowRef(e1), TRowRef(e2)}));
  std::string rock = "rock";
  rows = GroupRows(catalog, TGroup::Categories, &rock);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_TRUE(rows[0].IsFolder());  // folders first
  EXPECT_EQ(rows[1], TRowRef(e2));
  EXPECT_EQ(GroupRows(catalog, TGroup::AllFiles, nullptr).size(), 4u);
  EXPECT_EQ(GroupRows(catalog, TGroup::AllFolders, nullptr).size(), 1u);  // roots left out
  // A group with values needs an entry; without one it gives no rows, unlike AllFiles and
  // AllFolders above.
  EXPECT_TRUE(GroupRows(catalog, TGroup::Artists, nullptr).empty());
}

}  // namespace
}  // namespace tb

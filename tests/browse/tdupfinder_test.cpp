/*
 * Checks the duplicate search, which lists files that agree in every ticked criterion. The result
 * is one flat file list plus the start index of each group, and Groups turns it into lists of
 * names for comparison. The small cases cover case, empty texts, numbers, the category filter,
 * Unicode forms and cancelling. The last test builds random catalogs and compares the result with
 * a plain check of all file pairs.
 */
#include "browse/tdupfinder.h"

#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>

#include "browse/tdfindthread.h"
#include "browse_helpers.h"
#include "platform/text.h"

namespace tb::browse {
namespace {

using testing::TFileSpec;
using testing::TTestCatalog;

// Starts from default criteria and switches on just the given ones, so the category stays
// unrestricted unless a test sets it.
TDupCriteria By(std::initializer_list<TDupCriterion> ticked, bool caseSensitive = false) {
  TDupCriteria c;
  c.CaseSensitive = caseSensitive;
  for (auto t : ticked) {
    c.Ticked[t] = true;
  }
  return c;
}

// The groups as lists of file names.
std::vector<std::vector<std::string>> Groups(const TDupResult& r) {
  std::vector<std::vector<std::string>> out;
  for (size_t g = 0; g < r.GroupStarts.size(); ++g) {
    // A group ends where the next one starts, and the last ends with the file list. With starts 0
    // and 2 and five files the groups are [0, 2) and [2, 5).
    const size_t end = g + 1 < r.GroupStarts.size() ? r.GroupStarts[g + 1] : r.Files.size();
    out.emplace_back();
    for (size_t i = r.GroupStarts[g]; i < end; ++i) {
      out.back().emplace_back(r.Files[i]->FileName());
    }
  }
  return out;
}

using TGroups = std::vector<std::vector<std::string>>;

class DupTest : public ::testing::Test {
 protected:
  TcatItem* Add(TFileSpec s) { return tc.AddFile(folder, s); }
  TDupResult Run(const TDupCriteria& c) { return FindDuplicates(tc.Cat, c); }
  TTestCatalog tc;
  // Must stay below tc: members are initialised in the order of declaration, and this one already
  // uses the catalog.
  TcatNode* folder = tc.AddVolume("V")->RootFolder;
};

TEST_F(DupTest, TitleAndArtist) {
  Add({.Name = "a", .Title = "X", .Artist = "P"});
  Add({.Name = "b", .Title = "X", .Artist = "Q"});
  Add({.Name = "c", .Title = "Y", .Artist = "P"});
  Add({.Name = "d", .Title = "Y", .Artist = "Q"});
  // Every title and every artist occurs twice, but no pair shares both.
  EXPECT_TRUE(Run(By({kDupTitle, kDupArtist})).Files.empty());
  Add({.Name = "e", .Title = "Z", .Artist = "R"});
  Add({.Name = "f", .Title = "y", .Artist = "p"});
  Add({.Name = "g", .Title = "Z", .Artist = "R"});
  Add({.Name = "h", .Title = "Z", .Artist = "R"});
  // Groups ordered by the group key (artist), members adjacent in catalog order.
  EXPECT_EQ(Groups(Run(By({kDupTitle, kDupArtist}))), (TGroups{{"c", "f"}, {"e", "g", "h"}}));
  EXPECT_EQ(Groups(Run(By({kDupTitle, kDupArtist}, true))), (TGroups{{"e", "g", "h"}}));
}

TEST_F(DupTest, CaseAndEmptyTexts) {
  Add({.Name = "1", .Title = "Yesterday"});
  Add({.Name = "2", .Title = "YESTERDAY"});
  Add({.Name = "u1"});
  Add({.Name = "u2"});
  Add({.Name = "u1"});
  // An empty title is a value like any other, so the three untitled files form a group, and it
  // sorts before "Yesterday".
  EXPECT_EQ(Groups(Run(By({kDupTitle}))), (TGroups{{"u1", "u2", "u1"}, {"1", "2"}}));
  // With case respected, files 1 and 2 no longer match, and a file without a partner is not
  // listed.
  EXPECT_EQ(Groups(Run(By({kDupTitle}, true))), (TGroups{{"u1", "u2", "u1"}}));
  // Untagged files are equal in every tag text, and must share the name as well.
  const auto tags = {kDupTitle, kDupArtist, kDupAlbum, kDupComment};
  EXPECT_EQ(Groups(Run(By(tags))), (TGroups{{"1", "2"}, {"u1", "u2", "u1"}}));
  // Adding the file name splits off u2 and also parts 1 from 2, which leaves the two files named
  // u1.
  EXPECT_EQ(Groups(Run(By({kDupTitle, kDupArtist, kDupAlbum, kDupComment, kDupFileName}))),
            (TGroups{{"u1", "u1"}}));
}

TEST_F(DupTest, NumbersCategoryAndNothingTicked) {
  Add({.Name = "a", .Size = 500, .Bitrate = 128, .Category = 1, .Date = 1.5});
  Add({.Name = "b", .Size = 500, .Bitrate = 192, .Category = 2, .Date = 1.5});
  Add({.Name = "c", .Size = 700, .Bitrate = 128, .Category = 1, .Date = 2.0});
  Add({.Name = "d", .Size = 100, .Bitrate = 192, .Category = 1, .Date = 2.0});
  Add({.Name = "e", .Size = 500, .Bitrate = 128, .Category = 1, .Date = 3.0});
  // The group holds files of categories 1 and 2, so the default criteria do not filter by
  // category.
  EXPECT_EQ(Groups(Run(By({kDupSize}))), (TGroups{{"a", "b", "e"}}));
  EXPECT_EQ(Groups(Run(By({kDupBitrate}))), (TGroups{{"a", "c", "e"}, {"b", "d"}}));
  EXPECT_EQ(Groups(Run(By({kDupDateModified}))), (TGroups{{"a", "b"}, {"c", "d"}}));
  // Both values must match: b has the size but not the bitrate, c the bitrate but not the size.
  EXPECT_EQ(Groups(Run(By({kDupSize, kDupBitrate}))), (TGroups{{"a", "e"}}));
  TDupCriteria c = By({kDupSize});
  c.Category = 2;
  // Only b is in category 2. Files outside the category do not count as partners, so b stands
  // alone and is not listed.
  EXPECT_TRUE(Run(c).Files.empty());
  c.Category = 1;
  EXPECT_EQ(Groups(Run(c)), (TGroups{{"a", "e"}}));
  // With nothing ticked, all files would be trivially equal; the result is empty instead.
  EXPECT_TRUE(Run(By({})).Files.empty());
}

TEST_F(DupTest, EqualValuesThatCollateApart) {
  // A composed and a decomposed é collate equal but are different bytes; the collation
  // order may put them in any order among each other.
  const std::string composed = "caf\xC3\xA9", decomposed = "cafe\xCC\x81";
  for (int i = 0; i < 6; ++i) {
    // The two forms alternate, so three files have each and neighbours in the catalog always
    // differ in bytes.
    Add({.Name = "n" + std::to_string(i), .Title = (i % 2) ? composed : decomposed});
  }
  Add({.Name = "lone", .Title = "cafe"});
  // Respecting case means comparing bytes, which gives one group of three for each form. Only the
  // numbers are checked because the order of the two groups is not fixed.
  EXPECT_EQ(Groups(Run(By({kDupTitle}, true))).size(), 2u);
  EXPECT_EQ(Run(By({kDupTitle}, true)).Files.size(), 6u);
  // Ignoring case compares by collation and joins both forms. "cafe" without the accent stays out
  // in either mode.
  EXPECT_EQ(Groups(Run(By({kDupTitle}))), (TGroups{{"n0", "n1", "n2", "n3", "n4", "n5"}}));
}

TEST_F(DupTest, CancelLeavesItEmpty) {
  for (int i = 0; i < 50; ++i) {
    Add({.Name = "x", .Title = "T"});
  }
  // The flag is set before the search begins, so the outcome does not depend on timing.
  std::atomic<bool> stop{true};
  const TDupResult r = FindDuplicates(tc.Cat, By({kDupTitle}), &stop);
  EXPECT_TRUE(r.Cancelled);
  EXPECT_TRUE(r.Files.empty());
  TDFindThread worker(tc.Cat, By({kDupTitle}));
  worker.start();
  worker.Cancel();
  // The result is taken only after the thread has ended.
  worker.wait();
  EXPECT_TRUE(worker.TakeResult().Files.empty());
  TDFindThread full(tc.Cat, By({kDupTitle}));
  full.start();
  full.wait();
  // The same catalog and criteria without a cancel list all 50 files, so the empty results above
  // are due to cancelling.
  EXPECT_EQ(full.TakeResult().Files.size(), 50u);
}

// Against the definition: pairwise equality under every ticked criterion, by brute force.
TEST(DupOracle, MatchesPairwiseEquality) {
  const std::vector<std::string> texts = {
      "a",  "A",  "b", "", "caf\xC3\xA9", "CAF\xC3\x89", "cafe\xCC\x81", "\xEF\xBD\x81" /* ａ */,
      "ab", "a b"};
  // A fixed seed and a plain remainder give the same draws everywhere, since the generator's
  // output is set by the standard and braced initialisers are evaluated from left to right. A
  // failing round can thus be repeated.
  std::mt19937 rng(7);
  auto pick = [&](size_t n) { return static_cast<size_t>(rng() % n); };
  for (int round = 0; round < 30; ++round) {
    TTestCatalog tc;
    TcatNode* root = tc.AddVolume("V")->RootFolder;
    TcatNode* sub = tc.AddFolder(root, "S");
    std::vector<TcatItem*> files;
    for (int i = 0; i < 40; ++i) {
      // Values come from small pools so that matches are frequent. Every third file goes into the
      // subfolder, which makes groups span folders.
      files.push_back(
          tc.AddFile(i % 3 ? root : sub, {.Name = texts[pick(3)],
                                          .Title = texts[pick(texts.size())],
                                          .Artist = texts[pick(4)],
                                          .Size = static_cast<uint32_t>(pick(3)),
                                          .Bitrate = static_cast<uint16_t>(128 * pick(2))}));
    }
    TDupCriteria c;
    c.CaseSensitive = round % 2;
    // The title is ticked in every round, so dup can compare it without asking. The remainders
    // below mix the rest: round 3 adds artist and file name and respects case, round 17 adds size,
    // bitrate and file name.
    c.Ticked[kDupTitle] = true;
    c.Ticked[kDupArtist] = round % 3 == 0;
    c.Ticked[kDupSize] = round % 4 == 1;
    c.Ticked[kDupBitrate] = round % 5 == 2;
    c.Ticked[kDupFileName] = round % 7 == 3;
    auto eqText = [&](std::string_view x, std::string_view y) {
      // Mirrors the two meanings of equality: identical bytes when case counts, otherwise a
      // collation result of 0.
      return c.CaseSensitive ? x == y : text::Compare(x, y, true) == 0;
    };
    auto dup = [&](const TcatItem* x, const TcatItem* y) {
      return eqText(x->Title(), y->Title()) &&
             (!c.Ticked[kDupArtist] || eqText(x->Artist(), y->Artist())) &&
             (!c.Ticked[kDupFileName] || eqText(x->FileName(), y->FileName())) &&
             (!c.Ticked[kDupSize] || x->Size == y->Size) &&
             (!c.Ticked[kDupBitrate] || x->Bitrate == y->Bitrate);
    };
    const TDupResult r = FindDuplicates(tc.Cat, c);
    SCOPED_TRACE(round);
    std::set<const TcatItem*> listed(r.Files.begin(), r.Files.end());
    // The set drops repeats, so a file listed twice would make it smaller than the list.
    ASSERT_EQ(listed.size(), r.Files.size());
    for (const TcatItem* f : files) {
      bool hasDup = false;
      for (const TcatItem* g : files) {
        hasDup |= f != g && dup(f, g);
      }
      // Checks both directions: a file with a partner must be listed, and one without must not.
      EXPECT_EQ(listed.count(f), hasDup ? 1u : 0u);
    }
    // Within a group all pairs are duplicates; across groups none are.
    std::map<const TcatItem*, size_t> groupOf;
    for (size_t g = 0; g < r.GroupStarts.size(); ++g) {
      const size_t end = g + 1 < r.GroupStarts.size() ? r.GroupStarts[g + 1] : r.Files.size();
      EXPECT_GE(end - r.GroupStarts[g], 2u);
      for (size_t i = r.GroupStarts[g]; i < end; ++i) {
        groupOf[r.Files[i]] = g;
      }
    }
    for (const TcatItem* x : r.Files) {
      for (const TcatItem* y : r.Files) {
        // Equality in both directions catches groups that were wrongly merged as well as groups
        // that were wrongly split.
        EXPECT_EQ(dup(x, y), groupOf[x] == groupOf[y]);
      }
    }
  }
}

}  // namespace
}  // namespace tb::browse

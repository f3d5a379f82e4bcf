/*
 * Builds small catalogs in memory and checks what RunSearch finds and in what order. Capture first
 * turns the typed text and the options into a TSearchCriteria, RunSearch walks the catalog with it
 * and fills a list of rows, and Find turns those rows into names that are easy to compare. The
 * option tests share the catalog of the SearchTest fixture, so a file or folder added there can
 * change several expected lists. The same search is also run in a TSFindThread and split over
 * several threads, where the order has to stay the same.
 */
#include "browse/tsearch.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "browse/tsfindthread.h"
#include "browse_helpers.h"

namespace tb::browse {
namespace {

using testing::TFileSpec;
using testing::TTestCatalog;

// Names of what a search finds, in the order found ("/" ends a folder).
std::vector<std::string> Find(const TCatalog& cat, std::string_view text, TSearchOptions o) {
  std::vector<TBrowseRow> rows;
  // RunSearch returns false for a stopped search. No progress object is passed here, so it has to
  // run to the end.
  EXPECT_TRUE(RunSearch(cat, TSearchCriteria::Capture(text, o), rows));
  std::vector<std::string> names;
  for (const auto& r : rows) {
    names.push_back(r.File ? std::string(r.File->FileName()) : std::string(r.Folder->Name()) + "/");
  }
  return names;
}

TSearchOptions Type(TSearchType t) {
  TSearchOptions o;
  o.Type = t;
  return o;
}

class SearchTest : public ::testing::Test {
 protected:
  // The titles differ in small ways that the tests rely on. CAT stands alone in 03.mp3, begins a
  // longer word in 04.mp3 and ends one in 05.mp3; the titles of 07.mp3 and 08.mp3 differ only in a
  // trailing blank.
  SearchTest() {
    TSubCatalog* v = tc.AddVolume("Disc");
    root = v->RootFolder;
    TcatNode* pop = tc.AddFolder(root, "Pop", "best of the 70s", 1);
    tc.AddFile(pop, {.Name = "01.mp3", .Title = "Bee Gees Greatest", .Artist = "X"});
    tc.AddFile(pop, {.Name = "02.mp3", .Title = "Honey", .Artist = "Bee Movie"});
    tc.AddFile(pop, {.Name = "Cat_Power.mp3", .Title = "t", .Bitrate = 192, .Category = 1});
    tc.AddFile(pop, {.Name = "03.mp3", .Title = "A (CAT) B", .Bitrate = 320, .Category = 1});
    tc.AddFile(pop, {.Name = "04.mp3", .Title = "CATS", .Bitrate = 128});
    tc.AddFile(pop, {.Name = "05.mp3", .Title = "BOBCAT", .Channels = 1});
    tc.AddFile(pop,
               {.Name = "06.mp3", .Comment = "tagnote", .User = "usernote", .SampleRate = 22050});
    TcatNode* sub = tc.AddFolder(pop, "Cat Songs");
    tc.AddFile(sub, {.Name = "07.mp3", .Title = "Phrase here "});
    tc.AddFile(sub, {.Name = "08.mp3", .Title = "Phrase here"});
    TSubCatalog* w = tc.AddVolume("Cat Volume");
    tc.AddFile(w->RootFolder, {.Name = "09.mp3", .Title = "cat"});
  }
  TTestCatalog tc;
  TcatNode* root = nullptr;
};

TEST_F(SearchTest, AndOrPhrase) {
  // The title of 01.mp3 has both words. 02.mp3 has only "Bee", in its artist, so And drops it and
  // Or keeps it.
  EXPECT_EQ(Find(tc.Cat, "BEE GEES", Type(TSearchType::And)), std::vector<std::string>{"01.mp3"});
  EXPECT_EQ(Find(tc.Cat, "BEE GEES", Type(TSearchType::Or)),
            (std::vector<std::string>{"01.mp3", "02.mp3"}));
  // Runs of blanks separate words; the phrase keeps its blanks.
  EXPECT_EQ(Find(tc.Cat, "  gees   bee ", Type(TSearchType::And)),
            std::vector<std::string>{"01.mp3"});
  EXPECT_TRUE(Find(tc.Cat, "gees bee", Type(TSearchType::Phrase)).empty());
  EXPECT_EQ(Find(tc.Cat, "phrase here ", Type(TSearchType::Phrase)),
            std::vector<std::string>{"07.mp3"});
  EXPECT_EQ(Find(tc.Cat, "phrase here", Type(TSearchType::Phrase)),
            (std::vector<std::string>{"07.mp3", "08.mp3"}));
}

TEST_F(SearchTest, WholeWordsAndOrder) {
  TSearchOptions o = Type(TSearchType::Phrase);
  // A letter next to the match rules it out, so CATS and BOBCAT fail, while the "_" in
  // Cat_Power.mp3 and the brackets in "(CAT)" count as word ends.
  o.WholeWords = true;
  // Folders before their subfolders before their files; volume roots never.
  EXPECT_EQ(Find(tc.Cat, "cat", o),
            (std::vector<std::string>{"Cat Songs/", "Cat_Power.mp3", "03.mp3", "09.mp3"}));
  o.WholeWords = false;
  EXPECT_EQ(Find(tc.Cat, "cat", o),
            (std::vector<std::string>{"Cat Songs/", "Cat_Power.mp3", "03.mp3", "04.mp3", "05.mp3",
                                      "09.mp3"}));
  o.CaseSensitive = true;
  EXPECT_EQ(Find(tc.Cat, "CAT", o), (std::vector<std::string>{"03.mp3", "04.mp3", "05.mp3"}));
}

TEST_F(SearchTest, Scopes) {
  TSearchOptions o;
  // Starts with every scope off so that each step shows what one flag adds: kScopeFileComment
  // reads the User text of a file, kScopeComment its Comment text.
  o.Scope = {false, false, false, false, false, false};
  o.Scope[kScopeFileComment] = true;
  EXPECT_EQ(Find(tc.Cat, "usernote", o), std::vector<std::string>{"06.mp3"});
  EXPECT_TRUE(Find(tc.Cat, "tagnote", o).empty());
  // Folders only with Filename ticked; then their UserField counts under File comment.
  EXPECT_TRUE(Find(tc.Cat, "70s", o).empty());
  o.Scope[kScopeFileName] = true;
  EXPECT_EQ(Find(tc.Cat, "70s", o), std::vector<std::string>{"Pop/"});
  o.Scope[kScopeFileName] = false;
  o.Scope[kScopeFileComment] = false;
  o.Scope[kScopeComment] = true;
  EXPECT_EQ(Find(tc.Cat, "tagnote", o), std::vector<std::string>{"06.mp3"});
  EXPECT_TRUE(Find(tc.Cat, "usernote", o).empty());
  // A folder is found only when Filename is ticked.
  o.Scope = {false, true, true, true, true, true};
  EXPECT_EQ(Find(tc.Cat, "cat songs", o), std::vector<std::string>{});
  o.Scope[kScopeFileName] = true;
  EXPECT_EQ(Find(tc.Cat, "cat songs", o), std::vector<std::string>{"Cat Songs/"});
  // Folder names read "_" as a blank whatever the options.
  tc.AddFolder(root, "Live_Set");
  // "Live_Set" is compared as "Live Set", so an underscore in the typed text has nothing to match.
  EXPECT_EQ(Find(tc.Cat, "live set", o), std::vector<std::string>{"Live_Set/"});
  EXPECT_TRUE(Find(tc.Cat, "live_set", o).empty());
}

TEST_F(SearchTest, AudioTestsAndCategory) {
  TSearchOptions o = Type(TSearchType::Phrase);
  o.Bitrate = {true, TCompareOp::GreaterEqual, 192};
  EXPECT_EQ(Find(tc.Cat, ".mp3", o), (std::vector<std::string>{"Cat_Power.mp3", "03.mp3"}));
  // 04.mp3 has exactly 128 and Less leaves the limit out. GreaterEqual above keeps Cat_Power.mp3
  // at exactly 192.
  o.Bitrate = {true, TCompareOp::Less, 128};
  EXPECT_TRUE(Find(tc.Cat, ".mp3", o).empty());
  o.Bitrate = {};
  o.SampleRate = {true, TCompareOp::LessEqual, 22050};
  EXPECT_EQ(Find(tc.Cat, ".mp3", o), std::vector<std::string>{"06.mp3"});
  o.SampleRate = {};
  o.Channels = TChannelTest::Mono;
  EXPECT_EQ(Find(tc.Cat, ".mp3", o), std::vector<std::string>{"05.mp3"});
  o.Channels = TChannelTest::Off;
  // The choice is a position in a list that begins with "ANY", so choice n above 0 means category
  // n - 1. 03.mp3 matches "p" through its extension.
  o.CategoryChoice = 2;  // "Rock", id 1; folders need their own category
  EXPECT_EQ(Find(tc.Cat, "p", o), (std::vector<std::string>{"Pop/", "Cat_Power.mp3", "03.mp3"}));
  o.CategoryChoice = 1;  // the first after "ANY": category 0
  EXPECT_EQ(Find(tc.Cat, "bee", o), (std::vector<std::string>{"01.mp3", "02.mp3"}));
  o.CategoryChoice = 0;
  // Unlike a folder name, a file name keeps its underscore. Choice 0 sets no category condition,
  // so this file of category 1 is found.
  EXPECT_EQ(Find(tc.Cat, "cat_power", o), std::vector<std::string>{"Cat_Power.mp3"});
}

TEST(SearchCriteria, Capture) {
  TSearchOptions o = Type(TSearchType::And);
  auto c = TSearchCriteria::Capture(" bee  gees ", o);
  // Without case sensitivity the text is stored in upper case. Phrase keeps every blank, while
  // Words holds none.
  EXPECT_EQ(c.Phrase, " BEE  GEES ");
  EXPECT_EQ(c.Words, (std::vector<std::string>{"BEE", "GEES"}));
  o.CaseSensitive = true;
  EXPECT_EQ(TSearchCriteria::Capture("Bee", o).Phrase, "Bee");
  EXPECT_FALSE(IsSearchTextUsable("   "));
  EXPECT_FALSE(IsSearchTextUsable(""));
  EXPECT_TRUE(IsSearchTextUsable(" a "));
}

TEST_F(SearchTest, StopKeepsWhatWasFound) {
  TSearchProgress progress;
  // Set before the search begins, so it must end before it adds a single row.
  progress.Stop = true;
  std::vector<TBrowseRow> rows;
  EXPECT_FALSE(RunSearch(tc.Cat, TSearchCriteria::Capture("mp3", {}), rows, &progress));
  EXPECT_TRUE(rows.empty());

  TSFindThread worker(tc.Cat, TSearchCriteria::Capture("mp3", {}));
  worker.start();
  // Cancel races with the worker, so the results may be anything from empty to complete. Only
  // their order can be checked.
  worker.Cancel();
  worker.wait();
  EXPECT_TRUE(worker.WasCancelled());
  // Whatever was found comes in the order of the full result.
  const auto partial = worker.TakeResults();
  std::vector<TBrowseRow> full;
  RunSearch(tc.Cat, TSearchCriteria::Capture("mp3", {}), full);
  auto at = full.begin();
  for (const auto& row : partial) {
    // The search goes on from behind the last hit, so a row that is out of order or comes twice is
    // not found and fails the assert.
    at = std::find(at, full.end(), row);
    ASSERT_NE(at, full.end());
    ++at;
  }
}

TEST_F(SearchTest, WorkerFindsEverything) {
  TSFindThread worker(tc.Cat, TSearchCriteria::Capture("mp3", {}));
  worker.start();
  worker.wait();
  EXPECT_FALSE(worker.WasCancelled());
  // All ten file names contain "mp3" and no folder name does.
  EXPECT_EQ(worker.TakeResults().size(), 10u);
}

// The walk split over threads keeps the order of one plain depth-first walk.
TEST(SearchWalk, ThreadsKeepTheOrder) {
  TTestCatalog tc;
  int n = 0;
  // A std::function because the lambda calls itself. Each folder gets three files, and folders at
  // depths 0 to 3 get 1, 2, 3 and 1 subfolders. Files are added first although the search lists
  // them last, so creation order would not pass.
  std::function<void(TcatNode*, int)> grow = [&](TcatNode* f, int depth) {
    for (int i = 0; i < 3; ++i) {
      tc.AddFile(f, {.Name = "x" + std::to_string(n++) + ".mp3"});
    }
    if (depth < 4) {
      for (int i = 0; i < 1 + depth % 3; ++i) {
        grow(tc.AddFolder(f, "x folder " + std::to_string(n++)), depth + 1);
      }
    }
  };
  // Starting at depth v makes the volumes uneven: 16, 15 and 7 folders with their roots, so
  // threads get unequal work.
  for (int v = 0; v < 3; ++v) {
    grow(tc.AddVolume("V" + std::to_string(v))->RootFolder, v);
  }
  tc.AddVolume("empty");
  std::vector<TBrowseRow> expect;
  // A plain walk that does not use RunSearch gives the expected order. A root has no Parent and
  // adds no row, so the empty volume adds nothing.
  std::function<void(TcatNode*)> walk = [&](TcatNode* f) {
    if (f->Parent) {
      expect.push_back(TBrowseRow::OfFolder(f));
    }
    for (TcatNode* c : f->Folders) {
      walk(c);
    }
    for (TcatItem* i : f->Files) {
      expect.push_back(TBrowseRow::OfFile(i));
    }
  };
  for (const auto& v : tc.Cat.Volumes) {
    walk(v->RootFolder);
  }
  // Every file and subfolder name contains "x", so the full walk is expected: 35 folders and 114
  // files, 149 rows.
  const auto criteria = TSearchCriteria::Capture("x", {});
  for (size_t threads : {1, 2, 5}) {
    std::vector<TBrowseRow> rows;
    EXPECT_TRUE(RunSearch(tc.Cat, criteria, rows, nullptr, threads));
    EXPECT_TRUE(rows == expect) << threads << " threads";
  }
}

}  // namespace
}  // namespace tb::browse

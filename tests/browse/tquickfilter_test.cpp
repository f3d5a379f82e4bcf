/*
 * Runs TQuickFilter against an in-memory list and host and checks which rows end up hidden, then
 * checks the text history helpers on their own. TFakeHost takes the place of the window: it hands
 * out one TFakeList per tab and records timer calls and hidden volume rows. No real timer runs, so
 * a test types with TextChanged and then calls TimerFired itself. The filter writes its result
 * into the Hidden flags of a list, and Visible turns them back into names, in list order, for
 * comparison.
 */
#include "browse/tquickfilter.h"

#include <set>

#include <gtest/gtest.h>

#include "browse/texthistory.h"
#include "browse_helpers.h"

namespace tb::browse {
namespace {

using testing::TTestCatalog;

class TFakeList : public IFilterList {
 public:
  std::vector<TBrowseRow> Rows;
  // One flag per row, nonzero for hidden. It must stay as long as Rows, because Visible and
  // IsRowHidden index it without a check.
  std::vector<uint8_t> Hidden;
  mutable size_t RowReads = 0;
  int SetCalls = 0;

  size_t RowCount() const override { return Rows.size(); }
  // Counts the reads, so a test can tell a pass over the visible rows from a pass over the whole
  // list.
  TBrowseRow RowAt(size_t row) const override {
    ++RowReads;
    return Rows[row];
  }
  bool IsRowHidden(size_t row) const override { return Hidden[row]; }
  void SetHiddenRows(const std::vector<uint8_t>& hidden) override {
    Hidden = hidden;
    ++SetCalls;
  }
  void ShowAllRows() override { Hidden.assign(Rows.size(), 0); }
  void RecomputeSelectionStatistics() override {}
  // Starts a fresh list with every row visible. FilterApplied is left alone, so after a refill it
  // can still name a filter that the new rows have not been through.
  void Fill(std::vector<TBrowseRow> rows) {
    Rows = std::move(rows);
    Hidden.assign(Rows.size(), 0);
  }
  // Names of the visible rows.
  std::vector<std::string> Visible() const {
    std::vector<std::string> out;
    for (size_t i = 0; i < Rows.size(); ++i) {
      if (!Hidden[i]) {
        // A row without a File is a folder row and takes its name from Folder.
        out.emplace_back(Rows[i].File ? Rows[i].File->FileName() : Rows[i].Folder->Name());
      }
    }
    return out;
  }
};

class TFakeHost : public IFilterHost {
 public:
  TFakeList Lists[kFilterTabCount];
  int Active = 0;
  int TimerStarts = 0;
  bool TimerRunning = false;
  std::set<const TSubCatalog*> Missing;
  std::set<const TSubCatalog*> HiddenTreeRows;
  // Null until a test sets it; the long-list test filters by text with no catalog at all.
  const TCatalog* Cat = nullptr;

  IFilterList* FileList(int tab) override { return &Lists[tab]; }
  int ActiveTab() const override { return Active; }
  bool IsVolumePresent(const TSubCatalog& v) override { return !Missing.count(&v); }
  void StartFilterTimer() override {
    ++TimerStarts;
    TimerRunning = true;
  }
  void StopFilterTimer() override { TimerRunning = false; }
  const TCatalog* Catalog() const override { return Cat; }
  void SetVolumeRowHidden(TSubCatalog* v, bool hidden) override {
    if (hidden) {
      HiddenTreeRows.insert(v);
    } else {
      HiddenTreeRows.erase(v);
    }
  }
};

using TNames = std::vector<std::string>;

// Each tab starts with the same six rows: the folder Best Of, then abc, abd and zz on v1, then abx
// and qq on v2. The album of zz.mp3 is "ab", so that text finds it through the album alone.
class QuickFilterTest : public ::testing::Test {
 protected:
  QuickFilterTest() {
    host.Cat = &tc.Cat;
    v1 = tc.AddVolume("One");
    v2 = tc.AddVolume("Two");
    v1->SerialNumber = 11;
    v2->SerialNumber = 22;
    // With equal drive types, the serial number is what tells the two volumes apart.
    v1->DriveType = v2->DriveType = 5;
    best = tc.AddFolder(v1->RootFolder, "Best Of");
    rows.push_back(TBrowseRow::OfFolder(best));
    // The first element names std::pair so that the element type of the braced list can be
    // deduced.
    for (auto [name, album] : {std::pair{"abc.mp3", "x"}, {"abd.mp3", "best"}, {"zz.mp3", "ab"}}) {
      rows.push_back(
          TBrowseRow::OfFile(tc.AddFile(v1->RootFolder, {.Name = name, .Album = album})));
    }
    rows.push_back(TBrowseRow::OfFile(tc.AddFile(v2->RootFolder, {.Name = "abx.mp3"})));
    rows.push_back(TBrowseRow::OfFile(tc.AddFile(v2->RootFolder, {.Name = "qq.mp3"})));
    for (auto& l : host.Lists) {
      l.Fill(rows);
    }
  }
  // Types a text and fires the timer at once if one is pending. TimerRunning drops back only when
  // the filter calls StopFilterTimer.
  void Type(std::string_view text) {
    filter.TextChanged(text);
    if (host.TimerRunning) {
      filter.TimerFired();
    }
  }
  TFakeList& list() { return host.Lists[host.Active]; }

  TTestCatalog tc;
  TSubCatalog* v1;
  TSubCatalog* v2;
  TcatNode* best;
  std::vector<TBrowseRow> rows;
  TFakeHost host;
  // Declared after host because members are initialised in declaration order and this one is built
  // from host.
  TQuickFilter filter{host};
};

TEST_F(QuickFilterTest, TimerCollectsABurstAndNarrows) {
  filter.TextChanged("a");
  filter.TextChanged("ab");
  filter.TextChanged("abc");
  EXPECT_EQ(host.TimerStarts, 1);  // edits while pending do not restart it
  EXPECT_FALSE(filter.FilterTextOn());
  filter.TimerFired();
  EXPECT_TRUE(filter.FilterTextOn());
  EXPECT_EQ(list().Visible(), TNames{"abc.mp3"});
  // Extending the text only reads the visible rows.
  list().RowReads = 0;
  // Only abc.mp3 was visible for "abc", and a row that failed "abc" cannot contain "abc.", so one
  // read is enough.
  Type("abc.");
  EXPECT_EQ(list().RowReads, 1u);
  // Deleting back re-tests every row.
  Type("ab");
  EXPECT_EQ(list().Visible(), (TNames{"abc.mp3", "abd.mp3", "zz.mp3", "abx.mp3"}));
  // An empty text shows all again.
  Type("");
  EXPECT_EQ(list().Visible().size(), rows.size());
  EXPECT_EQ(list().FilterApplied, 0);
}

TEST_F(QuickFilterTest, FieldChoice) {
  Type("best");
  EXPECT_EQ(list().Visible(), (TNames{"Best Of", "abd.mp3"}));
  // Every field starts ticked, so this click clears them all. abd.mp3 was found by its album and
  // goes; a folder is still matched by its name.
  filter.FieldClicked(kFilterAll);  // All off, nothing chosen
  EXPECT_EQ(filter.Fields(), 0);
  EXPECT_EQ(list().Visible(), TNames{"Best Of"});
  filter.FieldClicked(kFilterAlbum);
  Type("ab");
  EXPECT_EQ(list().Visible(), TNames{"zz.mp3"});
  filter.FieldClicked(kFilterFileName);
  EXPECT_EQ(filter.Fields(), kFilterAlbum | kFilterFileName);
  EXPECT_EQ(list().Visible(), (TNames{"abc.mp3", "abd.mp3", "zz.mp3", "abx.mp3"}));
  filter.FieldClicked(kFilterAll);
  EXPECT_EQ(filter.Fields(), kFilterAll);
}

TEST_F(QuickFilterTest, AvailabilityAndTextTogether) {
  host.Missing = {v2};
  filter.HideUnavailableClicked(true);
  EXPECT_EQ(list().Visible().size(), 4u);
  EXPECT_EQ(host.HiddenTreeRows, std::set<const TSubCatalog*>{v2});
  Type("ab");
  EXPECT_EQ(list().Visible(), (TNames{"abc.mp3", "abd.mp3", "zz.mp3"}));
  // "Filter text" off with the availability filter on: every row of the present volume.
  filter.FilterTextClicked(false);
  EXPECT_EQ(list().Visible(), (TNames{"Best Of", "abc.mp3", "abd.mp3", "zz.mp3"}));
  filter.FilterTextClicked(true);
  EXPECT_EQ(list().Visible(), (TNames{"abc.mp3", "abd.mp3", "zz.mp3"}));
  // The disc comes back: its rows reappear as the text filter allows, the others untouched.
  list().Hidden[1] = 1;  // a row hidden for another reason stays hidden
  host.Missing.clear();
  // Serial 22 with drive type 5 is v2. Its abx.mp3 passes "ab" and returns, its qq.mp3 does not,
  // and the hand-hidden abc.mp3 on v1 is not tested again.
  filter.VolumeAvailabilityChanged(22, 5, true);
  EXPECT_EQ(list().Visible(), (TNames{"abd.mp3", "zz.mp3", "abx.mp3"}));
  EXPECT_TRUE(host.HiddenTreeRows.empty());
  // host.Missing is still empty here, so the result has to follow the false passed in, not what
  // the host would answer.
  filter.VolumeAvailabilityChanged(22, 5, false);
  EXPECT_EQ(list().Visible(), (TNames{"abd.mp3", "zz.mp3"}));
  // A serial of another drive type is another volume.
  filter.VolumeAvailabilityChanged(11, 2, false);
  EXPECT_EQ(list().Visible(), (TNames{"abd.mp3", "zz.mp3"}));
  // This re-tests the whole list, which is why abc.mp3, hidden by hand above, is visible again.
  filter.HideUnavailableClicked(false);
  EXPECT_EQ(list().Visible(), (TNames{"abc.mp3", "abd.mp3", "zz.mp3", "abx.mp3"}));
}

TEST_F(QuickFilterTest, ReturningVolumeWithTextFilterOff) {
  host.Missing = {v2};
  filter.HideUnavailableClicked(true);
  filter.TextChanged("zz");  // typed, the timer not yet fired
  host.Missing.clear();
  filter.VolumeAvailabilityChanged(22, 5, true);
  // The text filter is not on yet, so the pending "zz" must not take part; if it did, qq.mp3 and
  // abx.mp3 would stay hidden.
  EXPECT_EQ(list().Visible().size(), rows.size());
}

TEST_F(QuickFilterTest, AppliedFlagsPerList) {
  Type("zz");
  EXPECT_EQ(list().FilterApplied, kAppliedText);
  // Only the active list is filtered while typing. Another list catches up through
  // ApplyFilterState when its tab is shown.
  EXPECT_EQ(host.Lists[1].FilterApplied, 0);
  host.Active = 1;
  filter.ApplyFilterState(false);
  EXPECT_EQ(host.Lists[1].Visible(), TNames{"zz.mp3"});
  // Shown again with the filter in force: nothing is filtered.
  host.Active = 0;
  const int before = list().SetCalls;
  filter.ApplyFilterState(false);
  EXPECT_EQ(list().SetCalls, before);
  // A fresh list is filtered whatever its flags say.
  list().Fill(rows);
  // Fill cleared Hidden but kept kAppliedText, so by its flags the list would look finished.
  // Passing true filters it regardless.
  filter.ApplyFilterState(true);
  EXPECT_EQ(list().Visible(), TNames{"zz.mp3"});
  // Opening a folder switches "Filter text" off: the fresh list shows all.
  filter.SwitchFilterTextOff();
  list().Fill(rows);
  filter.ApplyFilterState(true);
  EXPECT_EQ(list().Visible().size(), rows.size());
  // The other list still carries the old filter and is shown in full when shown again.
  host.Active = 1;
  filter.ApplyFilterState(false);
  EXPECT_EQ(host.Lists[1].Visible().size(), rows.size());
}

TEST_F(QuickFilterTest, HidingTheBarClearsBoth) {
  host.Missing = {v2};
  filter.HideUnavailableClicked(true);
  Type("zz");
  filter.FilterBarHidden();
  EXPECT_FALSE(filter.HideUnavailable());
  filter.TimerFired();
  EXPECT_EQ(list().Visible().size(), rows.size());
}

// Long lists are tested on several threads; each row still gets its own answer.
TEST(QuickFilterLongList, EveryRowTested) {
  TTestCatalog tc;
  TcatNode* root = tc.AddVolume("V")->RootFolder;
  TFakeHost host;
  std::vector<TBrowseRow> rows;
  for (int i = 0; i < 30011; ++i) {
    rows.push_back(TBrowseRow::OfFile(
        tc.AddFile(root, {.Name = std::to_string(i) + (i % 7 == 3 ? "match" : "other")})));
  }
  host.Lists[0].Fill(rows);
  TQuickFilter filter(host);
  filter.TextChanged("MATCH");
  filter.TimerFired();
  const auto& hidden = host.Lists[0].Hidden;
  for (size_t i = 0; i < rows.size(); ++i) {
    // Row 3 is "3match" and must show, row 4 is "4other" and must not. An answer written to the
    // wrong row breaks this pattern, and the assert stops at the first such row.
    ASSERT_EQ(hidden[i], i % 7 == 3 ? 0 : 1) << i;
  }
}

TEST(TextHistory, NineNewestFirst) {
  std::vector<std::string> h;
  EXPECT_FALSE(PushHistory(h, "   "));
  EXPECT_TRUE(h.empty());
  PushHistory(h, "a");
  PushHistory(h, "b");
  PushHistory(h, "a");
  EXPECT_EQ(h, (std::vector<std::string>{"a", "b"}));
  for (int i = 0; i < 10; ++i) {
    PushHistory(h, std::to_string(i));
  }
  // At most nine entries stay. After "a" and "b", the pushes of 7, 8 and 9 drop "b", "a" and "0"
  // in turn.
  EXPECT_EQ(h, (std::vector<std::string>{"9", "8", "7", "6", "5", "4", "3", "2", "1"}));
  PushHistory(h, "5");
  EXPECT_EQ(h, (std::vector<std::string>{"5", "9", "8", "7", "6", "4", "3", "2", "1"}));
  PushHistory(h, "A");  // exact comparison: a different entry
  EXPECT_EQ(h.front(), "A");
  EXPECT_EQ(h.size(), 9u);
  EXPECT_EQ(SplitHistory(JoinHistory(h)), h);
  EXPECT_EQ(SplitHistory("x\r\ny\r\n"), (std::vector<std::string>{"x", "y"}));
  // Splitting applies the same limit of nine, so a longer stored text cannot bring in a tenth
  // entry.
  EXPECT_EQ(SplitHistory("1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n10").size(), 9u);
}

}  // namespace
}  // namespace tb::browse

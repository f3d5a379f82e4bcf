// The batch text operations: text transforms, numbering, replace, swap, copy and paste.
#include "tags/batchops.h"

#include <algorithm>
#include <atomic>

#include <gtest/gtest.h>

#include "tags_fixture.h"

namespace tb::tags::testing {
namespace {

TEST(TransformText, CaseOperations) {
  // Capitalize lowers the text and raises each letter at the start or after a blank, a digit or
  // one of the marks tried here; an apostrophe does not start a word. Sentence raises the first
  // letter only. Upper can lengthen the text, as with straße, so the result may need more room
  // than the input.
  struct Case {
    TCaseOp op;
    const char* in;
    const char* out;
  } cases[] = {
      {TCaseOp::Capitalize, "mIxEd cAsE", "Mixed Case"},
      {TCaseOp::Capitalize, "the beatles (live)", "The Beatles (Live)"},
      {TCaseOp::Capitalize, "ac/dc", "Ac/Dc"},
      {TCaseOp::Capitalize, "2pac", "2Pac"},
      {TCaseOp::Capitalize, "rock'n'roll", "Rock'n'roll"},
      {TCaseOp::Capitalize, "a.b_c-d[e]f{g}h\\i#j&k\"l", "A.B_C-D[E]F{G}H\\I#J&K\"L"},
      {TCaseOp::Capitalize, "ÉCOLE éTÉ", "École Été"},
      {TCaseOp::Capitalize, "", ""},
      {TCaseOp::Sentence, "HELLO WORLD", "Hello world"},
      {TCaseOp::Sentence, "ärger IM büro", "Ärger im büro"},
      {TCaseOp::Upper, "straße", "STRASSE"},
      {TCaseOp::Lower, "ÀB C", "àb c"},
      {TCaseOp::Clear, "anything", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(TransformText(c.in, c.op), c.out) << c.in;
  }
}

TEST(NumberText, PaddingAndCutting) {
  // The value is the start plus the row index, padded with zeros to the given number of digits. If
  // it is too long, the last digits stay: 9 + 1 with one digit gives "0", and 9999 + 2 = 10001
  // with three gives "001".
  EXPECT_EQ(NumberedText("A", 9, 0, 2, "-"), "09-A");
  EXPECT_EQ(NumberedText("B", 9, 1, 2, "-"), "10-B");
  EXPECT_EQ(NumberedText("B", 9, 1, 1, "-"), "0-B");  // the last digit only
  EXPECT_EQ(NumberText(1, 0, 10), "0000000001");
  EXPECT_EQ(NumberText(9999, 2, 3), "001");
}

TEST(FindOccurrence, CaseAndWholeWords) {
  // A letter beside the match rules it out as a whole word, but an underscore or a bracket does
  // not. When case is ignored, ß equals ss, so the seven letters of STRASSE cover the six of
  // Straße, and the replaced length must come from the text, not from the search word.
  struct Case {
    const char* text;
    const char* find;
    bool caseSensitive;
    bool whole;
    const char* replaced;  // nullptr: no occurrence
  } cases[] = {
      {"Cat Power", "cat", false, false, "dog Power"},
      {"Cat Power", "cat", true, false, nullptr},
      {"Bobcat cat", "cat", false, false, "Bobdog cat"},  // the first only
      {"Bobcat cat", "cat", false, true, "Bobcat dog"},
      {"CATS", "cat", false, true, nullptr},
      {"A (CAT) B", "cat", false, true, "A (dog) B"},
      {"Cat_Power", "cat", false, true, "dog_Power"},
      {"Große Straße", "STRASSE", false, false, "Große dog"},  // lengths differ
      {"Élan", "élan", false, true, "dog"},
      {"abc", "", false, false, nullptr},
  };
  for (const Case& c : cases) {
    TReplaceOptions o{c.find, "dog", c.caseSensitive, c.whole};
    std::string out;
    const bool found = ReplaceFirst(c.text, o, &out);
    EXPECT_EQ(found, c.replaced != nullptr) << c.text << " / " << c.find;
    // c.replaced is null where nothing may match, and a null pointer must not be compared with a
    // string.
    if (found && c.replaced) {
      EXPECT_EQ(out, c.replaced) << c.text;
    }
  }
}

TEST(FieldSets, SettingBytes) {
  // The explicit length 3 keeps the zero byte in the string. Each byte stands for one field in
  // order; fields past the end of a short value are off, and writing gives the full 8 bytes.
  const TFieldSet set = FieldSetFromBytes(std::string("\x01\x00\x01", 3));
  EXPECT_TRUE(set[kFieldName]);
  EXPECT_FALSE(set[kFieldTitle]);
  EXPECT_TRUE(set[kFieldArtist]);
  EXPECT_FALSE(set[kFieldTrack]);
  EXPECT_EQ(FieldSetToBytes(set), std::string("\x01\x00\x01\x00\x00\x00\x00\x00", 8));
}

// Rows of a catalog that only lives in memory (no disc): tags change in the catalog only.
class BatchTest : public TTagsFixture {
 protected:
  // Adds the file to the volume's root and to Rows, so Rows follows the order of the calls and a
  // later operation on Rows includes it.
  TcatItem* Tagged(const std::string& name, const std::string& title,
                   const std::string& artist = "") {
    TcatItem* f = AddFile(Volume->RootFolder, name);
    f->SetTitle(title);
    f->SetArtist(artist);
    f->UpdateHasTag();
    Rows.push_back(TBrowseRow::OfFile(f));
    return f;
  }
  // Host comes from the base class and so exists before this initializer runs. CatalogOnly
  // concerns the tags; names are still changed on disk, as the tests below show.
  TEditContext Ctx = [this] {
    TEditContext c;
    c.Host = &Host;
    c.CatalogOnly = true;
    return c;
  }();
  std::vector<TBrowseRow> Rows;
};

TEST_F(BatchTest, CapitalizeTicksOnlyTheChosenFields) {
  TcatItem* a = Tagged("a.mp3", "hello WORLD", "the who");
  TcatItem* b = Tagged("b.mp3", "x", "y");
  b->HasTag = false;  // shows empty cells: they stay empty
  TFieldSet fields{};
  fields[kFieldTitle] = true;
  const TBatchResult r = RunCaseOperation(Rows, fields, TCaseOp::Capitalize, Ctx);
  // The row without a tag is counted as processed although nothing in it changes.
  EXPECT_EQ(r.Processed, 2);
  EXPECT_EQ(a->Title(), "Hello World");
  EXPECT_EQ(a->Artist(), "the who");
  EXPECT_TRUE(a->TagChanged);
  EXPECT_TRUE(Catalog.Modified);
  EXPECT_EQ(b->Title(), "");
}

TEST_F(BatchTest, NamesChangeOnDiskAndNeverBecomeEmpty) {
  TcatItem* a = Tagged("my song.mp3", "");
  TcatNode* folder = AddFolder(Volume->RootFolder, "old folder");
  Rows.push_back(TBrowseRow::OfFolder(folder));
  TFieldSet fields{};
  fields[kFieldName] = true;
  // The extension stays as it is, and the file or folder on disk is renamed together with the
  // catalog entry.
  RunCaseOperation(Rows, fields, TCaseOp::Capitalize, Ctx);
  EXPECT_EQ(a->FileName(), "My Song.mp3");
  EXPECT_TRUE(Exists(Root + "My Song.mp3"));
  EXPECT_EQ(folder->Name(), "Old Folder");
  EXPECT_TRUE(Exists(Root + "Old Folder"));
  // Clear would leave an empty name, so both entries keep theirs.
  RunCaseOperation(Rows, fields, TCaseOp::Clear, Ctx);
  EXPECT_EQ(a->FileName(), "My Song.mp3");
  EXPECT_EQ(folder->Name(), "Old Folder");
  // Without the disc the catalog keeps the name the disk has.
  TakeDiscAway();
  RunCaseOperation(Rows, fields, TCaseOp::Upper, Ctx);
  EXPECT_EQ(a->FileName(), "My Song.mp3");
  BringDiscBack();
}

TEST_F(BatchTest, AddNumbers) {
  Tagged("1.mp3", "A");
  Tagged("2.mp3", "B");
  Tagged("3.mp3", "C");
  // The braces hold the first number, the count of digits and the separator; rows are numbered in
  // their order.
  RunAddNumbers(Rows, kColumnTitle, {9, 2, "-"}, Ctx);
  std::vector<std::string> titles;
  for (const TBrowseRow& r : Rows) {
    titles.emplace_back(r.File->Title());
  }
  EXPECT_EQ(titles, (std::vector<std::string>{"09-A", "10-B", "11-C"}));

  Rows.clear();
  for (int i = 0; i < 12; ++i) {
    Tagged("t" + std::to_string(i) + ".mp3", "t");
  }
  // Track takes the bare number, so the digits and the separator leave no trace here.
  RunAddNumbers(Rows, kColumnTrack, {1, 2, "-"}, Ctx);
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(Rows[static_cast<size_t>(i)].File->Track, i + 1);
  }
  // A column that is not numbered changes nothing.
  EXPECT_EQ(RunAddNumbers(Rows, kColumnBitrate, {1, 2, "-"}, Ctx).Changed, 0);
}

TEST_F(BatchTest, AddNumbersToNames) {
  TcatItem* a = Tagged("a.mp3", "");
  RunAddNumbers(Rows, kColumnName, {1, 2, " "}, Ctx);
  EXPECT_EQ(a->FileName(), "01 a.mp3");
  EXPECT_TRUE(Exists(Root + "01 a.mp3"));
}

TEST_F(BatchTest, ReplaceAndSwap) {
  TcatItem* a = Tagged("a.mp3", "X", "Cat Power");
  TcatItem* b = AddFile(Volume->RootFolder, "b.mp3");
  Rows.push_back(TBrowseRow::OfFile(b));
  RunReplace(Rows, kColumnArtist, {"cat", "dog", false, false}, Ctx);
  EXPECT_EQ(a->Artist(), "dog Power");
  // Case matters now, and "dog Power" holds no "DOG", so the text stays.
  RunReplace(Rows, kColumnArtist, {"DOG", "cat", true, false}, Ctx);
  EXPECT_EQ(a->Artist(), "dog Power");

  // The untagged row has nothing to swap and must not gain a tag from it.
  RunSwap(Rows, kColumnTitle, kColumnArtist, Ctx);
  EXPECT_EQ(a->Title(), "dog Power");
  EXPECT_EQ(a->Artist(), "X");
  EXPECT_FALSE(b->HasTag);
  EXPECT_EQ(b->Title(), "");
  EXPECT_EQ(b->Artist(), "");
}

TEST_F(BatchTest, CopyThreePasteTwo) {
  Tagged("one.mp3", "T1", "A1");
  Tagged("two.mp3", "T2", "A2");
  Tagged("three.mp3", "T3", "A3");
  const std::string records = CopyRecords(Rows);
  // Inside a record \x02 divides the values and the row's Index comes last; the name lacks its
  // extension. The literal is split before A1 because a hex escape takes in all hex digits that
  // follow it.
  EXPECT_EQ(records.substr(0, records.find("\x01\x01")),
            std::string("one\x02T1\x02"
                        "A1\x02\x02\x02\x02\x02\x02\x02") +
                std::to_string(Rows[0].File->Index));
  // Two \x01 bytes divide neighbouring records, so three records hold 2 * 2 = 4.
  EXPECT_EQ(std::count(records.begin(), records.end(), '\x01'), 4);
  TcatItem* p = Tagged("p.mp3", "", "");
  TcatItem* q = Tagged("q.mp3", "", "");
  // Tagged has put p and q into Rows behind the three sources, so the targets need a list of their
  // own. They take the first two records, and the third is left over.
  std::vector<TBrowseRow> targets{TBrowseRow::OfFile(p), TBrowseRow::OfFile(q)};
  TFieldSet fields{};
  fields[kFieldArtist] = true;
  const TBatchResult r = RunPaste(targets, fields, {records, true}, Ctx);
  EXPECT_EQ(r.Processed, 2);
  EXPECT_EQ(p->Artist(), "A1");  // its own place in the record, not the first value
  EXPECT_EQ(q->Artist(), "A2");
  EXPECT_EQ(p->Title(), "");
  EXPECT_TRUE(p->HasTag);
  EXPECT_TRUE(p->TagChanged);
}

TEST_F(BatchTest, PastePlainTextFillsTheTickedFieldsInOrder) {
  TcatItem* p = Tagged("p.mp3", "old", "keep");
  TFieldSet fields{};
  fields[kFieldTitle] = true;
  fields[kFieldAlbum] = true;
  // The one target row takes the first line, whose tab-separated values go to the ticked fields in
  // turn, title and then album; "next\tline" is left over.
  RunPaste(Rows, fields, {"a\tb\r\nnext\tline", false}, Ctx);
  EXPECT_EQ(p->Title(), "a");
  EXPECT_EQ(p->Album(), "b");
  EXPECT_EQ(p->Artist(), "keep");
  // Blank values leave the field alone; plain values are stored as they are.
  RunPaste(Rows, fields, {"  \t b ", false}, Ctx);
  EXPECT_EQ(p->Title(), "a");
  EXPECT_EQ(p->Album(), " b ");
}

TEST_F(BatchTest, PlainTextOfTheVisibleColumns) {
  Tagged("one.mp3", "T1", "A1");
  Tagged("two.mp3", "T2", "A2");
  const std::string text =
      CopyPlainText(Rows, {kColumnName, kColumnArtist},
                    [](const TBrowseRow& r, int c) { return ShownText(r, c); });
  // Tabs divide columns and CR LF divides rows, with nothing after the last row.
  EXPECT_EQ(text, "one\tA1\r\ntwo\tA2");
}

TEST_F(BatchTest, ProgressAndStopping) {
  for (int i = 0; i < 5; ++i) {
    Tagged(std::to_string(i) + ".mp3", "x");
  }
  std::atomic<bool> stop{false};
  std::vector<int> seen;
  TBatchProgress progress{.Report =
                              [&](int i, int n) {
                                seen.push_back(i);
                                EXPECT_EQ(n, 5);
                                if (i == 2) {
                                  stop = true;  // Esc while the second row is done
                                }
                              },
                          .Cancel = &stop};
  TFieldSet fields{};
  fields[kFieldTitle] = true;
  const TBatchResult r = RunCaseOperation(Rows, fields, TCaseOp::Upper, Ctx, progress);
  EXPECT_TRUE(r.Stopped);
  // A stop takes effect between rows: the second row, during which it was set, is finished, and
  // the third is not begun.
  EXPECT_EQ(r.Processed, 2);
  EXPECT_EQ(seen, (std::vector<int>{1, 2}));
  EXPECT_EQ(Rows[1].File->Title(), "X");
  EXPECT_EQ(Rows[2].File->Title(), "x");
}

}  // namespace
}  // namespace tb::tags::testing

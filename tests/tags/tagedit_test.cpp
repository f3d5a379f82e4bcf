// The edit-field routine on a real folder volume: names on disk, categories, tag fields,
// user field, index, volume names, and tags that wait for their disc.
#include "tags/tagedit.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tags/updatetags.h"
#include "tags_fixture.h"

namespace tb::tags::testing {
namespace {

// Sends each edit through EditField with one shared context. Tests switch single options on in
// that context, and an option stays on for the rest of its test.
class EditFieldTest : public TTagsFixture {
 protected:
  TEditResult Edit(TcatItem* f, int column, const std::string& text) {
    return EditField(TBrowseRow::OfFile(f), column, text, Ctx);
  }
  TEditResult Edit(TcatNode* n, int column, const std::string& text) {
    return EditField(TBrowseRow::OfFolder(n), column, text, Ctx);
  }
  // Built by a lambda that is called at once, so only the host is set and the other options keep
  // their defaults. The host belongs to the base class and thus exists before this member is
  // initialised.
  TEditContext Ctx = [this] {
    TEditContext c;
    c.Host = &Host;
    return c;
  }();
};

TEST_F(EditFieldTest, TagFieldsAreWrittenAtOnceWhenTheVolumeIsThere) {
  TcatItem* f = AddFile(Volume->RootFolder, "a.mp3", "Old", "X");
  EXPECT_EQ(Edit(f, kColumnTitle, "New title   "), TEditResult::Changed);
  EXPECT_EQ(f->Title(), "New title");  // trailing blanks go
  EXPECT_FALSE(f->TagChanged);
  EXPECT_TRUE(Catalog.Modified);
  EXPECT_EQ(TagsOnDisk(*f).V2Title, "New title");
  // One edit writes both tag versions of the file.
  EXPECT_EQ(TagsOnDisk(*f).V1Title, "New title");
  // The host is told once for the changed row.
  EXPECT_EQ(Host.Rows, 1);
  // The same text again changes nothing and writes nothing.
  Catalog.Modified = false;
  // Compared with the stored text, from which the trailing blanks have already gone.
  EXPECT_EQ(Edit(f, kColumnTitle, "New title"), TEditResult::Unchanged);
  EXPECT_FALSE(Catalog.Modified);
}

TEST_F(EditFieldTest, GenreAndTrackTexts) {
  TcatItem* f = AddFile(Volume->RootFolder, "a.mp3", "T");
  // The cases run in order on one file, so each also expects what the earlier ones left. "Rock" is
  // found in the table and gives 17 with no text; "rock" is not found and is kept as text, which
  // then stays through both track cases. "7a" is not a number and clears the 7 set before it.
  struct Case {
    int column;
    const char* text;
    uint8_t genreIndex;
    const char* genreText;
    uint16_t track;
  } cases[] = {
      {kColumnGenre, "Rock", 17, "", kNoTrack},
      {kColumnGenre, "rock", kNoGenre, "rock", kNoTrack},  // table names are case-sensitive
      {kColumnTrack, "7", kNoGenre, "rock", 7},
      {kColumnTrack, "7a", kNoGenre, "rock", kNoTrack},
  };
  for (const Case& c : cases) {
    Edit(f, c.column, c.text);
    EXPECT_EQ(f->GenreIndex, c.genreIndex) << c.text;
    EXPECT_EQ(f->GenreText(), c.genreText) << c.text;
    EXPECT_EQ(f->Track, c.track) << c.text;
  }
}

TEST_F(EditFieldTest, AnEditOnAMissingDiscWaitsAndIsWrittenWhenItReturns) {
  TcatItem* f = AddFile(Volume->RootFolder, "a.mp3", "Old");
  TcatItem* g = AddFile(Volume->RootFolder, "b.mp3", "Other");
  TakeDiscAway();
  // The edit succeeds without the disc: the catalog takes the new title at once and the flag
  // checked below marks the file as waiting to be written.
  EXPECT_EQ(Edit(f, kColumnTitle, "While away"), TEditResult::Changed);
  EXPECT_EQ(f->Title(), "While away");
  EXPECT_TRUE(f->TagChanged);
  EXPECT_FALSE(g->TagChanged);
  EXPECT_TRUE(Volume->HasChangedTags());

  // Still away: the disc prompt is declined, nothing is written.
  TWriteDecisions decisions;
  // A missing disc ends the update before any file is handled and leaves the flag set, so the same
  // call can be repeated once the disc is back.
  TUpdateTagsResult r = UpdateChangedTags(*Volume, decisions);
  EXPECT_EQ(r.Status, TUpdateTagsResult::TStatus::DiscMissing);
  EXPECT_TRUE(f->TagChanged);

  BringDiscBack();
  // Drops the messages of the failed try, so the count below covers the successful run only.
  Prompts.Shown.clear();
  r = UpdateChangedTags(*Volume, decisions);
  EXPECT_EQ(r.Status, TUpdateTagsResult::TStatus::Done);
  // Only files with a waiting change are counted: b.mp3 is on the same volume but was not edited.
  EXPECT_EQ(r.Processed, 1);
  EXPECT_EQ(r.Updated, 1);
  EXPECT_FALSE(f->TagChanged);
  EXPECT_EQ(TagsOnDisk(*f).V2Title, "While away");
  EXPECT_EQ(TagsOnDisk(*g).V2Title, "Other");
  ASSERT_EQ(Prompts.Shown.size(), 1u);
  EXPECT_EQ(Prompts.Shown[0],
            "Notification|Update finished:\nFiles processed: 1 file(s)\nUpdated: 1 file(s)");

  Prompts.Shown.clear();
  // The first successful run cleared the flag, so a second one finds nothing to do and says so.
  r = UpdateChangedTags(*Volume, decisions);
  EXPECT_EQ(r.Status, TUpdateTagsResult::TStatus::NothingChanged);
  EXPECT_EQ(Prompts.Shown,
            std::vector<std::string>{"Notification|No changed tags. Nothing to update."});
}

TEST_F(EditFieldTest, UpdateCountsTheFilesThatCouldNotBeWritten) {
  TcatNode* sub = AddFolder(Volume->RootFolder, "Sub");
  TcatItem* f = AddFile(sub, "a.mp3", "A");
  TcatItem* g = AddFile(Volume->RootFolder, "b.mp3", "B");
  // Keeps edits in the catalog even though the volume is present, which is how waiting changes are
  // made here without taking the disc away.
  Ctx.CatalogOnly = true;
  Edit(f, kColumnArtist, "Y");
  Edit(g, kColumnArtist, "Y");
  std::filesystem::remove(g->FullPath());  // cannot be written any more
  TWriteDecisions decisions;
  std::vector<std::pair<int, int>> steps;
  TBatchProgress progress;
  // Receives the position and the total. The steps {1, 2} and {2, 2} show that a file that fails
  // still moves the progress on.
  progress.Report = [&](int i, int n) { steps.emplace_back(i, n); };
  const TUpdateTagsResult r = UpdateChangedTags(*Volume, decisions, progress);
  EXPECT_EQ(r.Processed, 2);
  EXPECT_EQ(r.Updated, 1);
  EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{1, 2}, {2, 2}}));
  EXPECT_FALSE(f->TagChanged);
  // The failed file keeps its flag, so its change is not lost and a later update can try again.
  EXPECT_TRUE(g->TagChanged);
}

TEST_F(EditFieldTest, APendingWriteAsksWhenTheFileWasChangedOutside) {
  TcatItem* a = AddFile(Volume->RootFolder, "a.mp3", "A");
  TcatItem* b = AddFile(Volume->RootFolder, "b.mp3", "B");
  TcatItem* c = AddFile(Volume->RootFolder, "c.mp3", "C");
  Ctx.CatalogOnly = true;
  for (TcatItem* f : {a, b, c}) {
    Edit(f, kColumnAlbum, "Catalog album");
  }
  // Another program re-tags every file while the catalog waits.
  for (TcatItem* f : {a, b, c}) {
    // The album is left empty here on purpose for the checks: an empty album on disk afterwards
    // shows that the catalog's value was not written.
    audio::TTagInfo t;
    t.V2Title = t.V1Title = "Outside";
    t.HasV1 = t.HasV2 = true;
    ASSERT_TRUE(audio::WriteTags(t, f->FullPath()));
    // The access time is left alone and the last-write time is set to a fixed moment in the past.
    // The change is then visible even if the rewrite falls within the clock's resolution.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, f->FullPath().c_str(), times, 0), 0);
  }
  // Answers are used up in order: Yes writes a.mp3, NoToAll skips b.mp3, and c.mp3 follows that
  // without a question. That gives two questions, three files processed and one updated.
  Prompts.Answers = {TPromptAnswer::Yes, TPromptAnswer::NoToAll};
  TWriteDecisions decisions;
  const TUpdateTagsResult r = UpdateChangedTags(*Volume, decisions, {}, false);
  EXPECT_EQ(Prompts.Asked.size(), 2u);  // the third file follows "skip all"
  EXPECT_EQ(r.Processed, 3);
  EXPECT_EQ(r.Updated, 1);
  EXPECT_FALSE(a->TagChanged);
  EXPECT_EQ(TagsOnDisk(*a).V2Album, "Catalog album");
  for (TcatItem* f : {b, c}) {
    EXPECT_TRUE(f->TagChanged);
    EXPECT_EQ(TagsOnDisk(*f).V2Title, "Outside");
    EXPECT_EQ(TagsOnDisk(*f).V2Album, "");
  }
}

// The test of a changed file and the write share one look at the file, on every way the
// writer takes: a tag that fits, one that grows, a file with a second name.
TEST_F(EditFieldTest, AChangedFileIsLeftAsItIsOnEveryWritePath) {
  // Each case pairs a kind of write with a kind of outside change and an answer. No has to leave
  // the file as it was, and Yes has to write the waiting title over the change.
  struct Case {
    const char* name;
    bool grows;  // the waiting title needs more room than the old tag has
    bool hardLinked;
    bool changeSize;  // else only the last-write time changes
    TPromptAnswer answer;
    bool written;
  } cases[] = {
      {"fits.mp3", false, false, false, TPromptAnswer::No, false},
      {"fits-size.mp3", false, false, true, TPromptAnswer::No, false},
      {"grows.mp3", true, false, false, TPromptAnswer::No, false},
      {"linked.mp3", false, true, false, TPromptAnswer::No, false},
      {"fits-yes.mp3", false, false, false, TPromptAnswer::Yes, true},
      {"linked-yes.mp3", false, true, true, TPromptAnswer::Yes, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // "Title two" is as long as "Title one" and so fits into the old tag, while 600 letters force
    // the tag to grow.
    const std::string title = c.grows ? std::string(600, 'g') : "Title two";
    TcatItem* f = AddFile(Volume->RootFolder, c.name, "Title one");
    const std::string path = f->FullPath();
    if (c.hardLinked) {
      // A second name for the same file data, which sends the writer down its path for linked
      // files.
      std::filesystem::create_hard_link(path, path + ".link");
    }
    Ctx.CatalogOnly = true;
    Edit(f, kColumnTitle, title);
    // Appending bytes changes the size as well. It comes before the time is set, because writing
    // would move the last-write time again.
    if (c.changeSize) {
      std::ofstream(path, std::ios::binary | std::ios::app) << std::string(417, '\0');
    }
    struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    // The bytes are read after the outside change and before the update, so they are exactly what
    // a refused write must leave behind.
    std::ifstream in(path, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    Prompts.Asked.clear();
    Prompts.Answers = {c.answer};
    // New for each round, so no answer given for one file can carry over to the next.
    TWriteDecisions decisions;
    const TUpdateTagsResult r = UpdateChangedTags(*Volume, decisions, {}, false);
    EXPECT_EQ(Prompts.Asked.size(), 1u);
    EXPECT_EQ(r.Updated, c.written ? 1 : 0);
    EXPECT_EQ(f->TagChanged, !c.written);
    EXPECT_EQ(TagsOnDisk(*f).V2Title, c.written ? title : "Title one");
    if (!c.written) {
      std::ifstream again(path, std::ios::binary);
      EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(again)), {}) == before);
      // A refused file is still waiting at this point. Without the reset the next update would
      // handle it too and ask a second question.
      f->TagChanged = false;  // out of the next round
    }
  }
  // An unchanged file is written without a question.
  TcatItem* g = AddFile(Volume->RootFolder, "same.mp3", "Title one");
  // The catalog-only option is still on from the loop, so this edit waits for the update as well,
  // but the file on disk has not been touched in between.
  Edit(g, kColumnTitle, "Title two");
  Prompts.Asked.clear();
  TWriteDecisions decisions;
  EXPECT_EQ(UpdateChangedTags(*Volume, decisions, {}, false).Updated, 1);
  EXPECT_TRUE(Prompts.Asked.empty());
  EXPECT_EQ(TagsOnDisk(*g).V2Title, "Title two");
}

TEST_F(EditFieldTest, FileNamesOnDisk) {
  TcatItem* f = AddFile(Volume->RootFolder, "song.mp3");
  AddFile(Volume->RootFolder, "taken.mp3");
  // Another case of the same name renames the file itself.
  EXPECT_EQ(Edit(f, kColumnName, "  Song "), TEditResult::Changed);
  // The typed text is only the part before the extension: blanks are trimmed from "  Song " and
  // ".mp3 " is put back.
  EXPECT_EQ(f->FileName(), "Song.mp3");
  EXPECT_TRUE(Exists(Root + "Song.mp3"));
  EXPECT_FALSE(Exists(Root + "song.mp3"));

  // Blank text and the current name count as no edit and show no message. A name in use or a
  // forbidden character is refused with its own message, and the file keeps its name in every
  // case.
  struct Case {
    const char* text;
    TEditResult result;
    const char* message;  // "" none
  } cases[] = {
      {"", TEditResult::Unchanged, ""},
      {"   ", TEditResult::Unchanged, ""},
      {"Song", TEditResult::Unchanged, ""},
      {"taken", TEditResult::Refused,
       "Error|A file with the name you specified already exists. Specify a different name."},
      {"a/b", TEditResult::Refused,
       "Error|A filename cannot contain any of the following characters:\n\\/:*?\"<>|"},
      {"what?", TEditResult::Refused,
       "Error|A filename cannot contain any of the following characters:\n\\/:*?\"<>|"},
  };
  for (const Case& c : cases) {
    Prompts.Shown.clear();
    EXPECT_EQ(Edit(f, kColumnName, c.text), c.result) << c.text;
    EXPECT_EQ(f->FileName(), "Song.mp3") << c.text;
    EXPECT_EQ(Prompts.Shown.empty() ? std::string() : Prompts.Shown[0], c.message) << c.text;
  }
  // Both files still exist, so the refused rename did not replace the other one.
  EXPECT_TRUE(Exists(Root + "taken.mp3"));
  EXPECT_TRUE(Exists(Root + "Song.mp3"));
}

TEST_F(EditFieldTest, AFileOfTheNewNameAppearingOnDiskIsNeverReplaced) {
  TcatItem* f = AddFile(Volume->RootFolder, "a.mp3");
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // edit. The catalog does not know this file, so only a look at the disk can find the clash.
  std::ofstream(Root + "b.mp3") << "not catalogued";
  EXPECT_EQ(Edit(f, kColumnName, "b"), TEditResult::Refused);
  EXPECT_EQ(TTagsFixture::Exists(Root + "a.mp3"), true);
  std::ifstream in(Root + "b.mp3");
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(content, "not catalogued");
}

TEST_F(EditFieldTest, FolderNamesOnDisk) {
  TcatNode* a = AddFolder(Volume->RootFolder, "Alpha");
  AddFolder(Volume->RootFolder, "Beta");
  TcatItem* f = AddFile(a, "x.mp3");
  // Outer blanks and trailing dots are removed, as " Gamma.. " becomes "Gamma".
  EXPECT_EQ(Edit(a, kColumnName, " Gamma.. "), TEditResult::Changed);
  EXPECT_EQ(a->Name(), "Gamma");
  EXPECT_EQ(Host.Renamed, std::vector<TcatNode*>{a});
  // The file's path is made up through its folder, so it follows the rename without a change to
  // the file item.
  EXPECT_TRUE(Exists(f->FullPath()));
  EXPECT_EQ(Edit(a, kColumnName, "Beta"), TEditResult::Refused);
  EXPECT_EQ(a->Name(), "Gamma");
  // A folder that is gone from the disk is not renamed.
  std::filesystem::remove_all(Root + "Gamma");
  Prompts.Shown.clear();
  // The check is made twice: BeginEdit keeps the editor from opening, and EditField refuses by
  // itself when it is called directly.
  EXPECT_FALSE(BeginEdit(TBrowseRow::OfFolder(a), kColumnName));
  EXPECT_EQ(Edit(a, kColumnName, "Delta"), TEditResult::Refused);
  EXPECT_EQ(Prompts.Shown.back(),
            "Notification|Folder not exists on the disk. Update your catalog.");
  // A volume's root row is renamed as a volume, never as a folder.
  EXPECT_FALSE(IsEditable(TBrowseRow::OfFolder(Volume->RootFolder), kColumnName));
}

TEST_F(EditFieldTest, NameEditsNeedTheDisc) {
  TcatItem* f = AddFile(Volume->RootFolder, "a.mp3");
  TakeDiscAway();
  // The column decides whether the disc is needed. A name edit renames the file at once, while a
  // title can wait in the catalog.
  EXPECT_FALSE(BeginEdit(TBrowseRow::OfFile(f), kColumnName));
  EXPECT_EQ(Edit(f, kColumnName, "b"), TEditResult::Refused);
  EXPECT_EQ(f->FileName(), "a.mp3");
  EXPECT_TRUE(BeginEdit(TBrowseRow::OfFile(f), kColumnTitle));  // no disc needed
  BringDiscBack();
}

TEST_F(EditFieldTest, Categories) {
  TcatNode* folder = AddFolder(Volume->RootFolder, "A");
  TcatNode* below = AddFolder(folder, "B");
  TcatItem* f = AddFile(below, "x.mp3");
  // Category names match in any case, unlike genre names: "rock" finds the existing entry at
  // position 1, so nothing is added and the host is not told.
  EXPECT_EQ(Edit(f, kColumnCategory, "rock"), TEditResult::Changed);
  EXPECT_EQ(f->Category, 1u);
  EXPECT_EQ(Host.Categories, 0);
  // An unknown name is appended, here at position 2, and the host is told once.
  EXPECT_EQ(Edit(f, kColumnCategory, "Jazz"), TEditResult::Changed);
  EXPECT_EQ(Catalog.Categories.back(), "Jazz");
  EXPECT_EQ(f->Category, 2u);
  EXPECT_EQ(Host.Categories, 1);
  // Blank text means the first category, position 0, and adds no entry.
  EXPECT_EQ(Edit(f, kColumnCategory, "  "), TEditResult::Changed);
  EXPECT_EQ(f->Category, 0u);
  EXPECT_EQ(Catalog.Categories.size(), 3u);

  // A folder asks whether everything below takes it too.
  Prompts.Answers = {TPromptAnswer::No, TPromptAnswer::Yes};
  // The answer is No, so only the folder itself changes. The next edit is answered Yes and goes
  // all the way down, through B to the file in it.
  Edit(folder, kColumnCategory, "Jazz");
  EXPECT_EQ(folder->Category, 2u);
  EXPECT_EQ(below->Category, 0u);
  Edit(folder, kColumnCategory, "Rock");
  EXPECT_EQ(below->Category, 1u);
  EXPECT_EQ(f->Category, 1u);
  EXPECT_EQ(Prompts.Asked.size(), 2u);
  // A mass edit asks once and keeps the answer.
  Ctx.AskDeepOnce = true;
  // One answer serves two edits, so the questions go from 2 to 3. The kept Yes also applies to the
  // second edit, which is why the file below B ends at 0 and not at the 2 it got from the first.
  Prompts.Answers = {TPromptAnswer::Yes};
  Edit(folder, kColumnCategory, "Jazz");
  Edit(below, kColumnCategory, "None");
  EXPECT_EQ(Prompts.Asked.size(), 3u);
  EXPECT_EQ(f->Category, 0u);
}

TEST_F(EditFieldTest, IndexNumbers) {
  TcatNode* folder = AddFolder(Volume->RootFolder, "A");
  TcatItem* f = AddFile(folder, "x.mp3");
  TcatItem* g = AddFile(folder, "y.mp3");
  folder->Index = 5;
  // Setting a number moves the catalog's next number past it, from 7 to 8.
  EXPECT_EQ(Edit(f, kColumnIndex, "7"), TEditResult::Changed);
  EXPECT_EQ(f->Index, 7u);
  EXPECT_EQ(Catalog.NextIndex, 8u);  // numbers handed out later do not meet it
  EXPECT_EQ(Edit(f, kColumnIndex, "7"), TEditResult::Unchanged);  // its own number
  const uint32_t before = g->Index;
  // Files and folders share one range when a file's number is checked, so the 5 set on the folder
  // blocks it.
  EXPECT_EQ(Edit(g, kColumnIndex, "5"), TEditResult::Refused);  // a folder has it
  EXPECT_EQ(Prompts.Shown.back(), "Error|Index already exists.");
  EXPECT_EQ(Edit(g, kColumnIndex, "7"), TEditResult::Refused);
  EXPECT_EQ(g->Index, before);
  // Folders take any number.
  EXPECT_EQ(Edit(folder, kColumnIndex, "7"), TEditResult::Changed);
  EXPECT_EQ(folder->Index, 7u);
  // With this option on, a file may also take a number that is in use.
  Ctx.AllowNUIndex = true;
  EXPECT_EQ(Edit(g, kColumnIndex, "7"), TEditResult::Changed);
  EXPECT_EQ(g->Index, 7u);
  for (const char* text : {"abc", "0", "-3", ""}) {
    // Sets a valid number before every text, so the 0 that follows comes from that text and is not
    // left over from the round before.
    Edit(g, kColumnIndex, "9");
    Edit(g, kColumnIndex, text);
    EXPECT_EQ(g->Index, 0u) << text;
  }
}

TEST_F(EditFieldTest, UserFieldAndReadOnlyCells) {
  TcatNode* folder = AddFolder(Volume->RootFolder, "A");
  TcatItem* f = AddFile(folder, "x.mp3");
  EXPECT_EQ(Edit(f, kColumnUserField, "note  "), TEditResult::Changed);
  EXPECT_EQ(f->UserField(), "note");
  EXPECT_EQ(Edit(folder, kColumnUserField, "keep  "), TEditResult::Changed);
  // A folder keeps the trailing blanks of its user field, whereas a file's are trimmed.
  EXPECT_EQ(folder->UserField(), "keep  ");
  // These values come from the file itself or from where it lies. IsEditable says no, and
  // EditField also leaves them alone when called directly.
  for (int column : {kColumnVolume, kColumnLocation, kColumnTime, kColumnBitrate, kColumnSize,
                     kColumnDateModified}) {
    EXPECT_FALSE(IsEditable(TBrowseRow::OfFile(f), column)) << column;
    EXPECT_EQ(Edit(f, column, "9"), TEditResult::Unchanged) << column;
  }
  // Folders have no tags. The loop relies on the tag columns being numbered without gaps from
  // title to track.
  for (int column = kColumnTitle; column <= kColumnTrack; ++column) {
    EXPECT_EQ(Edit(folder, column, "x"), TEditResult::Unchanged) << column;
  }
}

TEST_F(EditFieldTest, VolumeNames) {
  auto other = std::make_unique<TSubCatalog>();
  other->Name = "Other";
  // The catalog takes over ownership, so the local pointer is empty from here on.
  Catalog.AddVolume(std::move(other));
  // Blanks are trimmed before the checks, so "  " counts as empty and " Shelf 2 " is stored as
  // "Shelf 2".
  struct Case {
    const char* text;
    TEditResult result;
    const char* message;
  } cases[] = {
      {"  ", TEditResult::Refused, "Error|Please enter volume name."},
      {"Other", TEditResult::Refused, "Error|The volume with the same name exists."},
      {"Disk - Music", TEditResult::Refused, "Error|The volume with the same name exists."},
      {" Shelf 2 ", TEditResult::Changed, ""},
  };
  for (const Case& c : cases) {
    Prompts.Shown.clear();
    EXPECT_EQ(RenameVolume(*Volume, c.text, Ctx), c.result) << c.text;
    EXPECT_EQ(Prompts.Shown.empty() ? "" : Prompts.Shown[0], c.message) << c.text;
  }
  EXPECT_EQ(Volume->Name, "Shelf 2");
}

TEST_F(EditFieldTest, ShownTextsOfFilesWithoutTag) {
  TcatItem* f = AddFile(Volume->RootFolder, "x.y.mp3");
  f->SetTitle("stale");
  // The title stays in the item but is not shown while the file counts as having no tag. The
  // category belongs to the catalog and is shown all the same.
  f->HasTag = false;
  // Only the last extension is cut off, so "x.y.mp3" is shown as "x.y".
  EXPECT_EQ(ShownText(TBrowseRow::OfFile(f), kColumnName), "x.y");
  EXPECT_EQ(ShownText(TBrowseRow::OfFile(f), kColumnTitle), "");
  EXPECT_EQ(ShownText(TBrowseRow::OfFile(f), kColumnCategory), "None");
}

}  // namespace
}  // namespace tb::tags::testing

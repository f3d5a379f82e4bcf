// The tag editor's state without its window: loading, differing fields, change flags,
// Remove Tag, navigation and both kinds of Save.
#include "tags/tageditorstate.h"

#include <gtest/gtest.h>

#include "tags_fixture.h"

namespace tb::tags::testing {
namespace {

using S = TTagEditorState;

// Each test gets a fresh folder volume from the base fixture, and the editor states are built
// straight from catalog item pointers, with no window involved.
class TagEditorTest : public TTagsFixture {
 protected:
  // Gives the catalog item a title and artist while its MP3 on disk stays untagged, because
  // AddFile is called without either text. UpdateHasTag runs last, once both texts are in place.
  TcatItem* Tagged(const std::string& name, const std::string& title, const std::string& artist) {
    TcatItem* f = AddFile(Volume->RootFolder, name);
    f->SetTitle(title);
    f->SetArtist(artist);
    f->UpdateHasTag();
    return f;
  }
};

TEST_F(TagEditorTest, MultiFileModeAppliesOnlyTheChangedFields) {
  TcatItem* a = Tagged("a.mp3", "A", "X");
  TcatItem* b = Tagged("b.mp3", "B", "X");
  S s({a, b});
  s.SetMultiMode(true);
  EXPECT_EQ(s.FileNameText(), "2 Files");
  // The titles "A" and "B" differ, so the field shows as empty, while the artist "X" is common to
  // both files and is shown.
  EXPECT_TRUE(s.Differs(S::kTitle));
  EXPECT_EQ(s.Text(S::kTitle), "");
  EXPECT_EQ(s.Text(S::kArtist), "X");
  EXPECT_FALSE(s.AnyChanged());
  s.SetText(S::kArtist, "Y");
  EXPECT_TRUE(s.Changed(S::kArtist));
  EXPECT_FALSE(s.Changed(S::kTitle));
  const S::TSaveResult r = s.Save({});
  EXPECT_EQ(r.Saved, 2);
  EXPECT_EQ(a->Title(), "A");
  EXPECT_EQ(b->Title(), "B");
  EXPECT_EQ(a->Artist(), "Y");
  EXPECT_EQ(b->Artist(), "Y");
  // The change has reached the catalog but not the file, so the item stays flagged.
  EXPECT_TRUE(a->TagChanged);
  EXPECT_TRUE(s.SavedSomething());
  EXPECT_FALSE(s.MultiMode());  // Save unticks "Apply changes to all"
  EXPECT_TRUE(Catalog.Modified);
}

TEST_F(TagEditorTest, TypingAndDeletingInADifferingFieldStillApplies) {
  TcatItem* a = Tagged("a.mp3", "A", "X");
  TcatItem* b = Tagged("b.mp3", "B", "X");
  S s({a, b});
  s.SetMultiMode(true);
  s.SetText(S::kTitle, "Q");
  // The differing field was already shown as "", so the text ends where it began. The change flag
  // must therefore come from the edits themselves and not from comparing texts, or this deletion
  // would be lost.
  s.SetText(S::kTitle, "");
  EXPECT_TRUE(s.Changed(S::kTitle));
  s.Save({});
  EXPECT_EQ(a->Title(), "");
  EXPECT_EQ(b->Title(), "");
  EXPECT_EQ(a->Artist(), "X");
}

TEST_F(TagEditorTest, FilesWithoutTagTakeNoPartInTheComparison) {
  TcatItem* a = Tagged("a.mp3", "A", "X");
  TcatItem* b = Tagged("b.mp3", "Z", "Z");
  // The texts "Z" stay in the item and the flag alone is cleared. If b were compared, the title
  // would differ and show as empty instead of "A".
  b->HasTag = false;
  S s({a, b});
  s.SetMultiMode(true);
  EXPECT_FALSE(s.Differs(S::kTitle));
  EXPECT_EQ(s.Text(S::kTitle), "A");
}

TEST_F(TagEditorTest, EmptyFieldsKeepTheTagRemoveTagDropsIt) {
  TcatItem* a = Tagged("a.mp3", "A", "X");
  {
    // The inner scope ends this state before the item is altered directly below, so the second
    // state loads the new genre and track.
    S s({a});
    s.SetText(S::kTitle, "");
    s.SetText(S::kArtist, "");
    EXPECT_TRUE(s.TagPresent());
    s.Save({});
    EXPECT_TRUE(a->HasTag);
    EXPECT_EQ(a->Title(), "");
  }
  a->SetGenreName("Rock");
  a->Track = 3;
  S s({a});
  s.RemoveTag();
  EXPECT_FALSE(s.TagPresent());
  // Fields that were already empty, such as the album, count as changed too; otherwise the save
  // would have no reason to touch them.
  for (int f = 0; f < S::kFieldCount; ++f) {
    EXPECT_TRUE(s.Changed(f)) << f;
  }
  s.Save({});
  EXPECT_FALSE(a->HasTag);
  EXPECT_EQ(a->GenreIndex, kNoGenre);
  EXPECT_EQ(a->Track, kNoTrack);
  // Typing into any field brings the tag back.
  s.SetText(S::kYear, "1999");
  EXPECT_TRUE(s.TagPresent());
}

TEST_F(TagEditorTest, SingleFileSaveSetsEveryFieldAndParsesGenreAndTrack) {
  TcatItem* a = Tagged("a.mp3", "A", "X");
  S s({a});
  s.SetText(S::kGenre, "rock");
  // The text has to be a number as a whole: "7a" gives kNoTrack, not 7. The genre "rock" gets no
  // index here but is kept as typed.
  s.SetText(S::kTrack, "7a");
  s.Save({});
  EXPECT_EQ(a->GenreIndex, kNoGenre);
  EXPECT_EQ(a->GenreText(), "rock");
  EXPECT_EQ(a->Track, kNoTrack);
  EXPECT_EQ(s.Text(S::kGenre), "rock");  // loaded again after Save
  EXPECT_FALSE(s.AnyChanged());
}

TEST_F(TagEditorTest, SaveToDiskWritesOrLeavesTheChangeWaiting) {
  TcatItem* a = AddFile(Volume->RootFolder, "a.mp3", "Old");
  TcatItem* b = AddFile(Volume->RootFolder, "b.mp3", "Old");
  S s({a, b});
  s.SetText(S::kTitle, "On disk");
  S::TSaveOptions o;
  o.ToDisk = true;
  int asked = 0;
  o.AskDisc = [&](TSubCatalog*) { return ++asked > 0; };
  EXPECT_FALSE(s.Save(o).WriteFailed);
  EXPECT_FALSE(a->TagChanged);
  EXPECT_EQ(TagsOnDisk(*a).V2Title, "On disk");

  // The disc is declined: the change stays in the catalog and the caller is told.
  s.MoveTo(1);
  s.SetText(S::kTitle, "Later");
  o.AskDisc = [](TSubCatalog*) { return false; };
  EXPECT_TRUE(s.Save(o).WriteFailed);
  EXPECT_TRUE(b->TagChanged);
  EXPECT_EQ(b->Title(), "Later");
  // The file still holds the title AddFile wrote, which shows that the refusal came before any
  // write.
  EXPECT_EQ(TagsOnDisk(*b).V2Title, "Old");
}

TEST_F(TagEditorTest, MultiSaveAsksOncePerVolumeAndStopsOnEsc) {
  std::vector<TcatItem*> files;
  for (int i = 0; i < 4; ++i) {
    files.push_back(Tagged(std::to_string(i) + ".mp3", "t", "a"));
  }
  S s(files);
  s.SetMultiMode(true);
  s.SetText(S::kAlbum, "Z");
  std::atomic<bool> esc{false};
  std::vector<int> counter;
  S::TSaveOptions o;
  o.ToDisk = true;
  int asked = 0;
  o.AskDisc = [&](TSubCatalog*) {
    ++asked;
    return true;
  };
  // The count passed to Report starts at 1. Setting the flag during report 2 still lets files[1]
  // be saved, and the loop ends before files[2], so the counter holds 1 and 2.
  o.Progress.Report = [&](int i, int) {
    counter.push_back(i);
    if (i == 2) {
      esc = true;
    }
  };
  // Save gets a pointer to the flag, so the flag has to outlive the call.
  o.Progress.Cancel = &esc;
  const S::TSaveResult r = s.Save(o);
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(r.Stopped);
  EXPECT_EQ(counter, (std::vector<int>{1, 2}));
  EXPECT_EQ(files[1]->Album(), "Z");
  EXPECT_EQ(files[2]->Album(), "");
}

TEST_F(TagEditorTest, NavigationAndCounter) {
  TcatItem* a = Tagged("a.mp3", "A", "");
  TcatItem* b = Tagged("b.mp3", "B", "");
  TcatItem* c = Tagged("c.mp3", "C", "");
  S s({a, b, c});
  // The counter text starts at 1, while MoveTo and Position count from 0: MoveTo(2) shows the
  // third file.
  EXPECT_EQ(s.CounterText(), "1 / 3");
  EXPECT_FALSE(s.CanPrevious());
  EXPECT_TRUE(s.CanNext());
  s.MoveTo(2);
  EXPECT_EQ(s.Text(S::kTitle), "C");
  EXPECT_EQ(s.FileNameText(), "c.mp3");
  EXPECT_FALSE(s.CanNext());
  s.SetMultiMode(true);
  EXPECT_FALSE(s.CanNavigate());
  s.SetMultiMode(false);
  EXPECT_EQ(s.Position(), 0u);  // back at the first file
  S one({a});
  EXPECT_FALSE(one.CanNavigate());
  // With a single file there is nothing to apply to all, so the request is ignored.
  one.SetMultiMode(true);
  EXPECT_FALSE(one.MultiMode());
}

}  // namespace
}  // namespace tb::tags::testing

/*
 * Exercises one rename item through its whole life, and the list that holds such items. Prepare
 * builds NewPath from a template and the tag fields, or SetNewPath takes a typed path; both leave
 * a numeric Status that decides whether Apply may touch the disk. Between the two, MarkDuplicates
 * can hold back items that would collide. Extract goes the other way and fills the tag fields from
 * the source path. Tests with files work on real ones under Root, so conflicts on disk are
 * genuine.
 */
#include "renamer/trenitem.h"

#include <filesystem>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "renamer/trestrict.h"
#include "renamer_fixture.h"

namespace tb::renamer {
namespace {

namespace fs = std::filesystem;

// The order of the members matters, because the case tables fill them by position: {"Tide",
// "Salt/Pepper"} is a title and an artist, and the rest stays empty.
struct TTags {
  std::string Title{}, Artist{}, Album{}, Year{}, Genre{}, Track{}, Comment{};
};

// Writes the empty values too, so a field missing from the tags is blank in the item afterwards.
void SetTags(TRenItem& item, const TTags& t) {
  item.Title = t.Title;
  item.Artist = t.Artist;
  item.Album = t.Album;
  item.Year = t.Year;
  item.Genre = t.Genre;
  item.Track = t.Track;
  item.Comment = t.Comment;
}

// Run builds fresh restrictions, template and item per call, so settings do not leak between
// cases. It stops after Prepare: source files pile up on disk, but the generated targets never
// appear and cannot block a later case.
class RenItem : public testing::TRenamerFixture {
 protected:
  // Prepares the source `rel` (created) with the template; the new path relative to Root
  // ("" when none) and the status.
  std::pair<std::string, int> Run(const std::string& tmpl, const TTags& tags,
                                  const std::string& rel = "D/Music/x.mp3", int kind = 0,
                                  bool underscores = false) {
    // The template keeps a pointer to r, so r is declared first and outlives it.
    TRestrict r;
    r.SetKind(kind);
    r.SpacesToUnderscores = underscores;
    TRenameTemplate t;
    t.Restrict = &r;
    t.SetText(tmpl);
    TRenItem item(Touch(rel));
    SetTags(item, tags);
    item.Prepare(&t);
    std::string p = item.NewPath;
    // Only a path below Root is shortened. An empty NewPath passes through unchanged, which lets a
    // refused name be compared as an empty string.
    if (p.rfind(Root + "/", 0) == 0) {
      p = p.substr(Root.size() + 1);
    }
    return {p, item.Status};
  }
};

TEST_F(RenItem, PrepareBuildsNames) {
  struct TCase {
    std::string Template;
    TTags Tags;
    std::string Source;
    std::string Expected;
  };
  const TTags tide{"Tide", "Blue Harbor", "", "", "", "07", ""};
  // A leading literal is dropped until a field has given text: "Best of <ARTIST>" yields "Blue
  // Harbor", and a blank track takes the " - " behind it away. Once the artist is filled, both
  // literals around a blank album stay, which explains the doubled dash. Separators inside tag
  // values are removed, so "Salt/Pepper" makes one folder and not two, and a folder level whose
  // field is blank vanishes instead of leaving an empty name.
  const TCase cases[] = {
      {"<TRACKNUM> - <TITLE>", tide, "D/Music/x.mp3", "D/Music/07 - Tide.mp3"},
      {"<TRACKNUM> - <TITLE>", {"Tide"}, "D/Music/x.mp3", "D/Music/Tide.mp3"},
      {"<ARTIST> - <ALBUM> - <TITLE>", tide, "D/Music/x.mp3", "D/Music/Blue Harbor -  - Tide.mp3"},
      {"Best of <ARTIST>", tide, "D/Music/x.mp3", "D/Music/Blue Harbor.mp3"},
      {"<TITLE> (live)", tide, "D/Music/x.mp3", "D/Music/Tide (live).mp3"},
      {"<ARTIST>\\<ALBUM>\\<TITLE>",
       {"Tide", "Salt/Pepper"},
       "D/Music/x.mp3",
       "D/Music/SaltPepper/Tide.mp3"},
      {"<ARTIST>/<ALBUM>/<TITLE>",
       {"Tide", "Salt/Pepper"},
       "D/Music/x.mp3",
       "D/Music/SaltPepper/Tide.mp3"},
      // A literal next to a separator is kept even without fields around it.
      {"<ARTIST> - \\<TITLE>", {"Tide"}, "D/Music/x.mp3", "D/Music/ -/Tide.mp3"},
      {"..\\<TITLE>", tide, "D/Music/Old/x.mp3", "D/Music/Tide.mp3"},
      // Up-levels stop at the drive, which here is the mount point.
      {"..\\..\\..\\<TITLE>", tide, "D/Music/Old/x.mp3", "D/Tide.mp3"},
      {"<FILEDRIVE>\\<ARTIST>\\<TITLE>", tide, "D/Music/x.mp3", "D/Blue Harbor/Tide.mp3"},
      {"<FOO> - <TITLE>", tide, "D/Music/x.mp3", "D/Music/Tide.mp3"},
      {"<FILENAME> <TITLE>", tide, "D/Music/x.mp3", "D/Music/x Tide.mp3"},
      {"<TITLE>. . .", tide, "D/Music/x.mp3", "D/Music/Tide. . ..mp3"},
      {"<TITLE>", tide, "D/Music/noext", "D/Music/Tide"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Template);
    auto [path, status] = Run(c.Template, c.Tags, c.Source);
    // The expected text is compared only together with status 59, so a path that was built but
    // refused would not pass.
    EXPECT_EQ(status, 59);
    EXPECT_EQ(path, c.Expected);
  }
}

TEST_F(RenItem, AbsoluteTemplateAndRestrictions) {
  TTags tide{"Tide Song", "", "", "", "", "07"};
  EXPECT_EQ(Run(Root + "/E/Sorted/<TITLE>", tide).first, "E/Sorted/Tide Song.mp3");
  // The source extension keeps its letter case; spaces are dropped, letters upper-cased.
  EXPECT_EQ(Run("<TRACKNUM> <TITLE>", tide, "D/Music/x.Mp3", 2).first, "D/Music/07TIDESO.Mp3");
  // "07 Tide Song" without its spaces is "07TideSong", cut to eight characters and upper-cased as
  // "07TIDESO"; the extension does not count. The underscore option changes nothing under this
  // kind, whereas with kind 0 below it replaces the spaces.
  EXPECT_EQ(Run("<TRACKNUM> <TITLE>", tide, "D/Music/x.mp3", 2, true).first,
            "D/Music/07TIDESO.mp3");
  EXPECT_EQ(Run("<TRACKNUM> <TITLE>", tide, "D/Music/x.mp3", 0, true).first,
            "D/Music/07_Tide_Song.mp3");
  // Nine generated folders under an ISO kind.
  auto deep = Run("a/b/c/d/e/f/g/h/i/<TITLE>", tide, "D/Music/x.mp3", 3);
  // A refusal for depth leaves no path behind, so the result is an empty string with 56.
  EXPECT_EQ(deep, std::make_pair(std::string(), 56));
}

// A path that leaves one character for the name: the extension goes, and a name cut down
// to "." is refused rather than naming the folder itself.
TEST_F(RenItem, CutToTheLastCharacter) {
  const std::string base = Root + "/D/";
  // The pad is sized so that base, pad and the slash make 258 characters: with a base of 20 it is
  // 237 long, and 20 + 237 + 1 = 258. One more character fits, for a total of 259. The source path
  // is longer than that, but only the new path is cut.
  const std::string pad(258 - base.size() - 1, 'p');
  const std::string rel = "D/" + pad + "/x.mp3";
  EXPECT_EQ(Run("<TITLE>", {"Tide"}, rel), std::make_pair("D/" + pad + "/T", 59));
  // ".hidden" is cut to its first character, the dot.
  EXPECT_EQ(Run("<TITLE>", {".hidden"}, rel), std::make_pair(std::string(), 51));
}

TEST_F(RenItem, PrepareErrors) {
  EXPECT_EQ(Run("<TITLE>", {"???"}).second, 51);
  EXPECT_EQ(Run("<TITLE>", {}).second, 50);
  EXPECT_EQ(Run("<ARTIST>", {"Tide"}).second, 50);  // the used field is the blank one
  // Nothing left after the last separator: no nameless ".mp3" file.
  EXPECT_EQ(Run("<ARTIST>/<COMMENT>", {"Tide", "Blue Harbor"}), std::make_pair(std::string(), 51));
  // The fixed folder "out" does not count as content. With both fields blank the answer is 50,
  // while the case above got 51 because its artist had a value.
  EXPECT_EQ(Run("/out/<ARTIST>/<TITLE>", {}), std::make_pair(std::string(), 50));
  EXPECT_EQ(Run("", {"Tide"}).second, 49);
  EXPECT_EQ(Run("<FILENAME>", {}).second, 52);  // the path it already has

  TRenameTemplate t;
  t.SetText("<TITLE>");
  TRenItem missing(Root + "/D/Music/none.mp3");
  missing.Title = "Tide";
  missing.Prepare(&t);
  EXPECT_EQ(missing.Status, 1);
  EXPECT_EQ(missing.Message, "Source file not exists");
  // A missing template is a mistake of the caller and throws, whereas a missing source is an
  // ordinary result reported in Status.
  EXPECT_THROW(missing.Prepare(nullptr), std::invalid_argument);
}

// Names that differ only in letter case are two files here unless they are one file.
TEST_F(RenItem, ExistingTargets) {
  TRenameTemplate t;
  t.SetText("<TITLE>");
  std::string src = Touch("D/Music/tide.mp3");
  TRenItem item(src);
  item.Title = "Tide";
  item.Prepare(&t);
  EXPECT_EQ(item.Status, 59);  // no "Tide.mp3": plain rename

  std::string other = Touch("D/Music/Tide.mp3");
  // Preparing again judges the disk anew, so the earlier 59 does not linger.
  item.Prepare(&t);
  EXPECT_EQ(item.Status, 52);
  EXPECT_EQ(item.NewPath, other);  // kept to be shown
  EXPECT_EQ(item.Message, "The file with name \"" + other + "\" already exists");

  // The same file under the other case (what a file system that ignores case shows).
  fs::remove(other);
  // The hard link makes both names lead to one inode, so the target found is the source itself.
  // The assertion matters: without the link there would be no target at all, and the 59 below
  // would come for the wrong reason.
  ASSERT_EQ(::link(src.c_str(), other.c_str()), 0);
  item.Prepare(&t);
  EXPECT_EQ(item.Status, 59);
}

TEST_F(RenItem, ApplyRenamesAndReports) {
  TRenameTemplate t;
  t.SetText("<ARTIST>/<ALBUM>/<TITLE>");
  TRenItem item(Touch("D/Music/x.mp3", "audio"));
  item.Artist = "Blue Harbor";
  item.Album = "Night Roads";
  item.Title = "Tide";
  std::vector<int> kinds;
  // Records only the kind of the notifications. The list is never cleared, so the 5, 0, 1 checked
  // at the end covers the refused Apply, Prepare and the real Apply together.
  item.StatusCallback = [&](int kind, int32_t) { kinds.push_back(kind); };
  // Apply without a successful Prepare refuses with 68 and leaves the file where it is.
  item.Apply();
  EXPECT_EQ(item.Status, 68);
  EXPECT_EQ(item.Message, "The object is not prepared for renaming");
  item.Prepare(&t);
  ASSERT_EQ(item.Status, 59);
  item.Apply();
  EXPECT_EQ(item.Status, 69);
  const std::string target = Root + "/D/Music/Blue Harbor/Night Roads/Tide.mp3";
  // After success the item describes the moved file: SourcePath is the target, OldPath remembers
  // the former place, and NewPath is emptied because that rename is used up.
  EXPECT_EQ(item.SourcePath, target);
  EXPECT_EQ(item.OldPath, Root + "/D/Music/x.mp3");
  EXPECT_TRUE(item.NewPath.empty());
  EXPECT_EQ(Read(target), "audio");
  EXPECT_FALSE(fs::exists(Root + "/D/Music/x.mp3"));
  EXPECT_EQ(kinds, (std::vector<int>{5, 0, 1}));
}

// A plain POSIX rename silently replaces an existing target, so the check made by Prepare is not
// enough. Apply has to refuse a target that turned up later, and the two contents show that
// neither file was lost or swapped.
TEST_F(RenItem, ApplyNeverOverwrites) {
  TRenameTemplate t;
  t.SetText("<TITLE>");
  TRenItem item(Touch("D/Music/x.mp3", "mine"));
  item.Title = "Tide";
  item.Prepare(&t);
  ASSERT_EQ(item.Status, 59);
  // Another file appears between the test and the apply.
  Touch("D/Music/Tide.mp3", "theirs");
  item.Apply();
  EXPECT_EQ(item.Status, 65);
  EXPECT_EQ(item.Message, "It is impossible to rename the file \"" + Root +
                              "/D/Music/x.mp3\" to file \"" + Root + "/D/Music/Tide.mp3\"");
  EXPECT_EQ(Read(Root + "/D/Music/Tide.mp3"), "theirs");
  EXPECT_EQ(Read(Root + "/D/Music/x.mp3"), "mine");
}

// Files that a Test sends to one name are all held back with 53 before anything is renamed.
TEST_F(RenItem, TestMarksFilesSentToOneName) {
  TRenameTemplate t;
  t.SetText("<TITLE>");
  TRenList list;
  // Letter case is ignored when targets are compared, so "Tide", "TIDE" and "Tide" form one group
  // of three. "Stay" is alone, and the blank title never gets a path to compare.
  const char* titles[] = {"Tide", "Stay", "TIDE", "Tide", ""};
  for (size_t i = 0; i < 5; ++i) {
    auto item = std::make_unique<TRenItem>(Touch("D/Music/" + std::to_string(i) + ".mp3"));
    item->Title = titles[i];
    list.Add(std::move(item));
  }
  std::vector<int32_t> others;
  list.OnDuplicate = [&](TRenList&, int32_t position) { others.push_back(position); };
  for (size_t i = 0; i < list.Count(); ++i) {
    list.Items(i).Prepare(&t);
  }
  // Runs after the whole list is prepared, since it compares finished paths. Marking during the
  // loop could not hold back an earlier item because of a later one.
  EXPECT_EQ(list.MarkDuplicates(), 3u);
  const int want[] = {53, 59, 53, 53, 50};
  for (size_t i = 0; i < list.Count(); ++i) {
    EXPECT_EQ(list.Items(i).Status, want[i]) << i;
  }
  // The message quotes the item's own new path; the first match, item 2, is spelled "TIDE.mp3".
  EXPECT_EQ(list.Items(0).Message,
            "At data processing the file with the same name is detected. "
            "File " +
                Root + "/D/Music/Tide.mp3 already exist in the list");
  // For items 0, 2 and 3 the callback gets the first other item with that target: 2 for item 0,
  // then 0 for both others.
  EXPECT_EQ(others, (std::vector<int32_t>{2, 0, 0}));
  list.Items(0).Apply();
  EXPECT_EQ(list.Items(0).Status, 68);  // not prepared: nothing renamed
  EXPECT_TRUE(fs::exists(Root + "/D/Music/0.mp3"));
}

TEST_F(RenItem, ApplyFolderAndSourceFailures) {
  TRenameTemplate t;
  t.SetText("<ARTIST>/<TITLE>");
  TRenItem item(Touch("D/Music/x.mp3"));
  item.Artist = "Blocked";
  item.Title = "Tide";
  item.Prepare(&t);
  ASSERT_EQ(item.Status, 59);
  Touch("D/Music/Blocked");  // a file where the folder should go
  // The target passed its test, but the folder cannot be made because a file now has its name. The
  // message names the folder, not the file to be renamed.
  item.Apply();
  EXPECT_EQ(item.Status, 64);
  EXPECT_EQ(item.Message,
            "It is impossible to create the directory \"" + Root + "/D/Music/Blocked\"");

  fs::remove(Root + "/D/Music/Blocked");
  // A failed item is not spent: once the obstacle is gone it can be prepared again.
  item.Prepare(&t);
  ASSERT_EQ(item.Status, 59);
  fs::remove(item.SourcePath);
  item.Apply();
  // Apply looks for the source again and reports the same code that Prepare gives for a missing
  // file.
  EXPECT_EQ(item.Status, 1);
}

TEST_F(RenItem, SetNewPath) {
  std::string src = Touch("D/Music/x.mp3");
  TRenItem item(src);
  // Either slash is accepted as a separator and stored as "/". The missing folder Live is created
  // by Apply, not here.
  item.SetNewPath(Root + "/D/Music/Live\\Intro.mp3");
  EXPECT_EQ(item.Status, 59);
  EXPECT_EQ(item.NewPath, Root + "/D/Music/Live/Intro.mp3");
  item.Apply();
  EXPECT_EQ(item.Status, 69);
  EXPECT_TRUE(fs::exists(Root + "/D/Music/Live/Intro.mp3"));

  TRenItem other(Touch("D/Music/y.mp3"));
  // A typed path must be absolute; a relative one is not completed from the source folder.
  other.SetNewPath("Music/y2.mp3");
  EXPECT_EQ(other.Status, 80);
  EXPECT_EQ(other.Message, "The drive is not defined");
  // A path that ends in a separator has no file name at all and gives 81. A bare ".mp3" counts as
  // an extension without a name and gives 51.
  other.SetNewPath(Root + "/D/Music/");
  EXPECT_EQ(other.Status, 81);
  other.SetNewPath(Root + "/D/Music/.mp3");
  EXPECT_EQ(other.Status, 51);
  EXPECT_TRUE(other.NewPath.empty());
  // The first item was really renamed to this path above, so the conflict is with an existing
  // file.
  other.SetNewPath(Root + "/D/Music/Live/Intro.mp3");
  EXPECT_EQ(other.Status, 52);
  // Typed names are filtered like generated ones; the source folders are kept as they are.
  other.SetNewPath(Root + "/D/Music/a:b?.mp3");
  EXPECT_EQ(other.Status, 59);
  // The colon and the question mark are taken out and not replaced, so "a:b?" becomes "ab".
  EXPECT_EQ(other.NewPath, Root + "/D/Music/ab.mp3");
}

TEST_F(RenItem, Numbering) {
  TRenameTemplate t;
  t.SetText("<#N> <TITLE>");
  TRenList list;
  std::vector<TRenItem*> items;
  for (const char* name : {"a.mp3", "b.mp3", "c.mp3"}) {
    auto item = std::make_unique<TRenItem>(Touch(std::string("D/Music/") + name));
    item->Title = "Tide";
    // The plain pointer is taken before the list becomes the owner, because item is empty after
    // the move.
    items.push_back(item.get());
    list.Add(std::move(item));
  }
  // Numbers are fixed when items are added. Taking out the second item leaves a gap, and c keeps
  // 003 although it is now at index 1.
  list.Remove(items[1]);
  ASSERT_EQ(list.Count(), 2u);
  list.Items(0).Prepare(&t);
  list.Items(1).Prepare(&t);
  EXPECT_EQ(fs::path(list.Items(0).NewPath).filename(), "001 Tide.mp3");
  EXPECT_EQ(fs::path(list.Items(1).NewPath).filename(), "003 Tide.mp3");
  TRenItem loose;
  // An item outside a list has no position, so its number is empty text and not a zero.
  EXPECT_EQ(loose.FieldValue(kFieldNumber), "");
  loose.Position = 1233;
  // Position counts from 0 and the number from 1. Three digits are a minimum: 1233 becomes "1234"
  // and is not cut.
  EXPECT_EQ(loose.FieldValue(kFieldNumber), "1234");
  EXPECT_EQ(loose.FieldValue(kFieldUnknown), "<Unknown Tag Type>");
}

TEST(RenList, NotificationsAndDuplicates) {
  TRenList list;
  int changes = 0;
  std::vector<int32_t> dups;
  list.OnChange = [&](TRenList&) { ++changes; };
  list.OnDuplicate = [&](TRenList&, int32_t pos) { dups.push_back(pos); };
  // Between BeginUpdate and EndUpdate the change notices are held back and merged, so four
  // additions give one call.
  list.BeginUpdate();
  for (int i = 0; i < 4; ++i) {
    list.Add(std::make_unique<TRenItem>("/m/" + std::to_string(i) + ".mp3"));
  }
  EXPECT_EQ(changes, 0);
  list.EndUpdate();
  EXPECT_EQ(changes, 1);
  list.Items(0).NewPath = "/m/Tide.mp3";
  // The folder differs in case as well, and the two paths still count as the same.
  list.Items(2).NewPath = "/M/TIDE.mp3";
  list.Items(0).Status = 59;
  list.CheckDuplicate(list.Items(0));
  EXPECT_EQ(list.Items(0).Status, 53);
  EXPECT_EQ(list.Items(0).Message,
            "At data processing the file with the same name is detected. File /m/Tide.mp3 already "
            "exist in the list");
  // Items without a new path match each other; the search runs from the last item.
  list.CheckDuplicate(list.Items(1));
  // Item 0 matched position 2. Items 1 and 3 both have no new path, and position 3 is the one
  // reported for item 1.
  EXPECT_EQ(dups, (std::vector<int32_t>{2, 3}));
}

TEST(RenItemExtract, FillsFieldsFromPaths) {
  struct TCase {
    std::string Template;
    std::string Path;
    bool Overwrite;
    bool Underscores;
    TTags Before;
    TTags After;
  };
  const TTags old{"", "Old Artist"};
  // Each case gives the fields before and after. The template is matched against the end of the
  // path without its extension, so three levels take the last three names and ignore "/D/Rock". A
  // name that does not fit from the start, like "1979" without its bracket, fills nothing. If only
  // the first part fits, later fields keep their old values. A field that was found empty clears
  // the old value when overwriting is on; with it off, only blank fields are filled.
  const TCase cases[] = {
      {"<ARTIST> - <TITLE>",
       "/D/Music/Blue Harbor - Tide.mp3",
       true,
       false,
       {},
       {"Tide", "Blue Harbor"}},
      {"<ARTIST> - <TITLE>",
       "/D/Music/Blue Harbor  -  Tide.mp3",
       true,
       false,
       {},
       {"Tide", "Blue Harbor"}},
      {"<TRACKNUM>. <TITLE>",
       "/D/Music/01. First Light.mp3",
       true,
       false,
       {},
       {"First Light", "", "", "", "", "01"}},
      {"<ARTIST>\\<ALBUM>\\<TRACKNUM> - <TITLE>",
       "/D/Rock/Blue Harbor/Night Roads/01 - Open Water.mp3",
       true,
       false,
       {},
       {"Open Water", "Blue Harbor", "Night Roads", "", "", "01"}},
      {"<TITLE> - <ARTIST>", "/D/Music/Tide.mp3", true, false, old, {"Tide", "Old Artist"}},
      {"(<YEAR>) <ALBUM>", "/D/Music/1979 Night Roads.mp3", true, false, {}, {}},
      {"(<YEAR>) <ALBUM>",
       "/D/Music/(1979) Night Roads.mp3",
       true,
       false,
       {},
       {"", "", "Night Roads", "1979"}},
      {"<ARTIST> - <TITLE>", "/D/Music/New - Tide.mp3", false, false, old, {"Tide", "Old Artist"}},
      {"<ARTIST> - <TITLE>", "/D/Music/ - Tide.mp3", true, false, old, {"Tide", ""}},
      {"<ARTIST> - <TITLE>",
       "/D/Music/Blue_Harbor - Tide_Song.mp3",
       true,
       true,
       {},
       {"Tide Song", "Blue Harbor"}},
      {"<ARTIST> - <TITLE>",
       "/D/Music/Blue_Harbor - Tide.mp3",
       true,
       false,
       {},
       {"Tide", "Blue_Harbor"}},
      {"", "/D/Music/Blue Harbor - Tide.mp3", true, false, old, old},
      // An invalid template still extracts what its items give.
      {"<ARTIST><TITLE>", "/D/Music/Blue Harbor.mp3", true, false, {}, {"", "Blue Harbor"}},
      {"<ARTIST> - <TITLE>",
       "C:\\Music\\Blue Harbor - Tide.mp3",
       true,
       false,
       {},
       {"Tide", "Blue Harbor"}},
      {"<ALBUM>\\<TITLE>", "/Tide.mp3", true, false, {}, {"Tide"}},
      {"<TITLE>", "/D/Music/Tide", true, false, {}, {"Tide"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Template + " on " + c.Path);
    TRestrict r;
    r.UnderscoresToSpaces = c.Underscores;
    TExtractTemplate t;
    t.Restrict = &r;
    t.OverwriteFields = c.Overwrite;
    t.SetText(c.Template);
    TRenItem item(c.Path);
    SetTags(item, c.Before);
    int extracted = 0;
    item.OnExtracted = [&](TRenItem&) { ++extracted; };
    item.Extract(t);
    // The callback fires once per Extract, even when the template is empty or nothing matched.
    EXPECT_EQ(extracted, 1);
    EXPECT_EQ(item.Title, c.After.Title);
    EXPECT_EQ(item.Artist, c.After.Artist);
    EXPECT_EQ(item.Album, c.After.Album);
    EXPECT_EQ(item.Year, c.After.Year);
    EXPECT_EQ(item.Track, c.After.Track);
    EXPECT_EQ(item.Status, 0);
  }
}

// A name that starts with its only dot is treated as an extension alone. Such a path, like an
// empty one, has no name to read and sets 96.
TEST(RenItemExtract, NothingToExtract) {
  TExtractTemplate t;
  t.SetText("<TITLE>");
  for (const char* path : {"/D/Music/.mp3", "/.mp3", ""}) {
    TRenItem item(path);
    item.Extract(t);
    EXPECT_EQ(item.Status, 96) << path;
    EXPECT_EQ(item.Message, "Filename is Empty. There is no place to extract");
  }
}

}  // namespace
}  // namespace tb::renamer

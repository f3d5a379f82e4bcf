/*
 * Tests how template text is parsed for renaming and for extraction. SetText strips surrounding
 * spaces and leading up-levels or drive parts, splits the rest into fields, literals and
 * separators, and sets Status, where 44 means valid. Either OnValid or OnError reports the
 * outcome. Both template types share this path, but extraction accepts fewer fields and needs
 * something between them to tell where one ends.
 */
#include "renamer/ttemplate.h"

#include <gtest/gtest.h>

#include "renamer_fixture.h"

namespace tb::renamer {
namespace {

using Templates = testing::TRenamerFixture;

TEST_F(Templates, ParsesItemsMaskAndPrefixes) {
  TRenameTemplate t;
  int valid = 0;
  t.OnValid = [&](TCustomTemplate&) { ++valid; };
  // The outer spaces and both up-levels are cut off, whichever slash they use. What remains is the
  // text that the item positions refer to.
  t.SetText("  ../..\\<Artist>\\<FOO> x<TITLE  ");
  EXPECT_EQ(t.Status, 44);
  EXPECT_EQ(valid, 1);
  EXPECT_EQ(t.UpLevels, 2u);
  EXPECT_EQ(t.Text, "<Artist>\\<FOO> x<TITLE");
  // The mask marks "<Artist>" with F and seven underscores, a separator with a backslash, and
  // literal text with blanks. "<FOO> x<TITLE" has 5 + 1 + 1 + 6 = 13 characters.
  EXPECT_EQ(t.Mask, "F_______\\" + std::string(13, ' '));
  ASSERT_EQ(t.Items.size(), 3u);
  EXPECT_EQ(t.Items[0].ItemKind, kItemField);
  EXPECT_EQ(t.Items[0].FieldKind, kFieldArtist);
  // Start counts from 1, not from 0.
  EXPECT_EQ(t.Items[0].Start, 1u);
  EXPECT_EQ(t.Items[0].Length, 8u);
  EXPECT_EQ(t.Items[1].ItemKind, kItemSeparator);
  EXPECT_TRUE(t.Items[1].Keep);
  EXPECT_EQ(t.Items[2].ItemKind, kItemLiteral);  // unknown and unclosed tags stay literal
  EXPECT_EQ(t.ItemText(t.Items[2]), "<FOO> x<TITLE");
  EXPECT_EQ(t.UsedFields, 1u << kFieldArtist);

  // "<" inside a tag starts it again; the text before stays literal.
  t.SetText("<a<TITLE>");
  EXPECT_EQ(t.Mask, "  F______");
  ASSERT_EQ(t.Items.size(), 2u);
  EXPECT_EQ(t.ItemText(t.Items[0]), "<a");

  t.SetText("<#n>/<tracknum>");
  // Field names match in any letter case, and UsedFields holds one bit per field found.
  EXPECT_EQ(t.UsedFields, (1u << kFieldNumber) | (1u << kFieldTrack));
  EXPECT_EQ(t.Mask, "F___\\F_________");
}

TEST_F(Templates, MaskHasOneClassPerCharacter) {
  TRenameTemplate t;
  t.SetText("Ärger/<TITLE> – é");  // Ä, – and é take 2, 3 and 2 bytes
  EXPECT_EQ(t.Mask, "     \\F______    ");
  ASSERT_EQ(t.Items.size(), 4u);
  // "Ärger" is six bytes but five mask characters. ItemText must still cut at whole characters.
  EXPECT_EQ(t.ItemText(t.Items[0]), "Ärger");
  EXPECT_EQ(t.ItemText(t.Items[3]), " – é");
}

TEST_F(Templates, DrivePrefixes) {
  TRenameTemplate t;
  t.SetText("<filedrive>/<ARTIST>\\<TITLE>");
  EXPECT_EQ(t.Status, 44);
  EXPECT_EQ(t.DriveMode, 1);
  // The drive tag is stored in upper case however it was typed, and its separator is removed with
  // it.
  EXPECT_EQ(t.Drive, "<FILEDRIVE>");
  EXPECT_EQ(t.Text, "<ARTIST>\\<TITLE>");

  t.SetText(Root + "/E/Sorted/<TITLE>");
  EXPECT_EQ(t.Status, 44);
  EXPECT_EQ(t.DriveMode, 2);
  // A drive is a directory prefix here, not a letter: Root/E/ is split off, while a path outside
  // Root has just "/".
  EXPECT_EQ(t.Drive, Root + "/E/");
  EXPECT_EQ(t.Text, "Sorted/<TITLE>");

  t.SetText("/Sorted/<TITLE>");
  EXPECT_EQ(t.DriveMode, 2);
  EXPECT_EQ(t.Drive, "/");
  EXPECT_EQ(t.Text, "Sorted/<TITLE>");

  // A leading "\" is no drive: the template stays relative.
  t.SetText("\\Sorted\\<TITLE>");
  EXPECT_EQ(t.DriveMode, 0);
  EXPECT_EQ(t.Text, "Sorted\\<TITLE>");
}

TEST_F(Templates, StatusCodes) {
  struct TCase {
    bool Extract;
    std::string Text;
    int Status;
  };
  // An empty template is valid for both types, while plain text without a field is valid only for
  // renaming.
  const TCase cases[] = {
      {false, "<TITLE><FILEDRIVE>", 42},
      {false, "<FILEDRIVE>", 42},  // 11 characters: not taken as a prefix
      {false, "<FILEDRIVE>x<TITLE>", 42},
      {false, "<FILEDRIVE>\\", 43},
      {false, "/", 43},
      {false, "", 44},
      {false, "plain text", 44},
      {true, "<ARTIST><TITLE>", 37},
      {true, "just text", 38},
      {true, "<ARTIST>?<TITLE>", 39},
      {true, "<#N> <TITLE>", 40},
      {true, "<FILENAME> <TITLE>", 40},
      {true, "<FILEDRIVE>\\<TITLE>", 40},
      {true, "<ARTIST> - <ARTIST>", 41},
      {true, "<ARTIST> - <TITLE>", 44},
      {true, "", 44},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    TRenameTemplate r;
    TExtractTemplate e;
    TCustomTemplate& t = c.Extract ? static_cast<TCustomTemplate&>(e) : r;
    int errors = 0;
    t.OnError = [&](TCustomTemplate&) { ++errors; };
    t.SetText(c.Text);
    EXPECT_EQ(t.Status, c.Status);
    EXPECT_EQ(errors, c.Status == 44 ? 0 : 1);
    if (c.Status != 44) {
      EXPECT_EQ(t.Message, TemplateMessage(c.Status));
      // A rejected template reports no fields, so nothing from the parse can be used by mistake.
      EXPECT_EQ(t.UsedFields, 0u);
    }
  }
  EXPECT_EQ(TemplateMessage(42),
            "Tag <FILEDRIVE> must be situated at begin of template. Usage order of this tag : "
            "\"<FILEDRIVE>\\<template>\"");
}

TEST_F(Templates, ExtractKeyCharacters) {
  TExtractTemplate t;
  t.SetText("<ARTIST>\\<TRACKNUM>  -  <TITLE>");
  ASSERT_EQ(t.Status, 44);
  ASSERT_EQ(t.Items.size(), 5u);
  EXPECT_EQ(t.Items[0].KeyChar, 0);  // last of its segment
  // The key is the character that ends the field's text, taken from the literal after it. The
  // literal's own set keeps distinct characters, so five characters yield two entries.
  EXPECT_EQ(t.Items[2].KeyChar, ' ');
  EXPECT_TRUE(t.Items[3].CharSet.test(' '));
  EXPECT_TRUE(t.Items[3].CharSet.test('-'));
  EXPECT_EQ(t.Items[3].CharSet.count(), 2u);

  t.SetText("<TRACKNUM>?.<TITLE>");  // "?" is no key: the first allowed character is
  ASSERT_EQ(t.Status, 44);
  EXPECT_EQ(t.Items[0].KeyChar, '.');
}

}  // namespace
}  // namespace tb::renamer

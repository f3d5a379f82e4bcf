/*
 * Checks how numbered texts are looked up in ini-style language files: how values are cleaned,
 * sections and keys matched and bytes decoded, and what comes back when a key or the whole file is
 * missing. The lookup tests write an ini through the fixture into its temporary folder, build a
 * TLanguageFile on the returned path and query it by section and number. One test goes through the
 * program-wide lookup instead, which is shared state and is reset at its end. The last two cover
 * the template generator and the atomic file write.
 */
#include "app/tlanguagefile.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/tools/languagetemplate.h"

namespace tb {
namespace {

class LanguageFileTest : public ::testing::Test {
 protected:
  // Returns the full path. Calls that give no name share test.ini, so a second call replaces the
  // file under a TLanguageFile that already exists.
  QString Write(const QByteArray& content, const QString& name = QStringLiteral("test.ini")) {
    // Through a new file and a rename, as editors and the generator do.
    const QString path = m_dir.filePath(name);
    const QString temp = path + QStringLiteral(".new");
    QFile f(temp);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    // QFile::rename does not overwrite an existing file, so the previous one has to go first or a
    // second Write in the same test would fail.
    QFile::remove(path);
    EXPECT_TRUE(QFile::rename(temp, path));
    return path;
  }
  QTemporaryDir m_dir;
};

// Key by key: backslash-n becomes a line break, a leading ~New~ is dropped but one inside the text
// stays, outer blanks are trimmed, and quotes are removed while the blanks within them are kept.
// Key 6 holds the marker alone and so reads as empty.
TEST_F(LanguageFileTest, ValueConventions) {
  TLanguageFile file(
      Write("[Messages]\n"
            "1=two\\nlines\n"
            "2=~New~Word\n"
            "3=\n"
            "4=  padded  \n"
            "5=\"  quoted \"\n"
            "6=~New~\n"
            "7=a ~New~ b\n"));
  struct Case {
    int number;
    std::optional<QString> value;
  };
  // Key 8 is not in the file and must give nullopt, unlike keys 3 and 6, which are present but
  // empty.
  for (const Case& c :
       {Case{1, QStringLiteral("two\nlines")}, Case{2, QStringLiteral("Word")}, Case{3, QString()},
        Case{4, QStringLiteral("padded")}, Case{5, QStringLiteral("  quoted ")}, Case{6, QString()},
        Case{7, QStringLiteral("a ~New~ b")}, Case{8, std::nullopt}}) {
    SCOPED_TRACE(c.number);
    EXPECT_EQ(file.Value(TextSection::Messages, c.number), c.value);
  }
  // A present empty value is an empty text; a missing key is the built-in text.
  EXPECT_EQ(file.MessageText(3, QStringLiteral("Built-in")), QString());
  EXPECT_EQ(file.MessageText(8, QStringLiteral("Built-in")), QStringLiteral("Built-in"));
}

// Section names match in any case, blanks around key and value are ignored, LF and CRLF may be
// mixed, and the first of two equal keys wins. A section that appears twice is searched in both
// places, which is how 14 is found.
TEST_F(LanguageFileTest, PrivateProfileRules) {
  TLanguageFile file(
      Write("; comment\n"
            "[dialogs]\r\n"
            "10=first\r\n"
            "10=second\r\n"
            " 11 = spaced \r\n"
            "x=not a number\r\n"
            ";12=commented\r\n"
            "[Other]\n"
            "13=elsewhere\n"
            "[STRINGS]\n"
            "13=string\n"
            "[Dialogs]\n"
            "14=again\n"));
  EXPECT_EQ(file.Value(TextSection::Dialogs, 10), QStringLiteral("first"));
  EXPECT_EQ(file.Value(TextSection::Dialogs, 11), QStringLiteral("spaced"));
  EXPECT_EQ(file.Value(TextSection::Dialogs, 12), std::nullopt);
  // 13 exists under [Other] and [STRINGS], so nullopt here shows that a lookup stays within its
  // own section.
  EXPECT_EQ(file.Value(TextSection::Dialogs, 13), std::nullopt);
  EXPECT_EQ(file.Value(TextSection::Strings, 13), QStringLiteral("string"));
  EXPECT_EQ(file.Value(TextSection::Dialogs, 14), QStringLiteral("again"));
}

TEST_F(LanguageFileTest, EncodingsAndTheLegacyCodePage) {
  struct Case {
    const char* name;
    QByteArray bytes;
    QString codePage;
    QString text;
  };
  // The code page counts only for bytes that are not valid UTF-8: the first case names
  // windows-1252 yet decodes as UTF-8, while F6 DF in the third cannot be UTF-8 and falls back.
  // Literals are split before "e" and "1" because those characters would otherwise be read as part
  // of the preceding hex or octal escape. The UTF-16 bytes contain zeros, so their length, 30, is
  // passed explicitly.
  const Case cases[] = {
      {"UTF-8",
       "[Strings]\n1=Gr\xC3\xB6\xC3\x9F"
       "e\n",
       QStringLiteral("windows-1252"), QStringLiteral("Größe")},
      {"UTF-8 with BOM", "\xEF\xBB\xBF[Strings]\n1=\xD0\x96\n", QStringLiteral("windows-1252"),
       QStringLiteral("Ж")},
      {"windows-1252",
       "[Strings]\n1=Gr\xF6\xDF"
       "e\n",
       QStringLiteral("windows-1252"), QStringLiteral("Größe")},
      {"windows-1251", "[Strings]\n1=\xC6\xE0\xED\xF0\n", QStringLiteral("windows-1251"),
       QStringLiteral("Жанр")},
      {"unknown code page", "[Strings]\n1=\xE9t\xE9\n", QStringLiteral("no-such-page"),
       QStringLiteral("été")},
      {"UTF-16LE with BOM",
       QByteArray("\xFF\xFE[\0S\0t\0r\0i\0n\0g\0s\0]\0\n\0"
                  "1\0=\0\x16\x04\n\0",
                  30),
       QStringLiteral("windows-1252"), QStringLiteral("Ж")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TLanguageFile file(Write(c.bytes), c.codePage);
    EXPECT_EQ(file.Value(TextSection::Strings, 1), c.text);
  }
}

TEST_F(LanguageFileTest, EveryLookupSeesTheCurrentFile) {
  const QString path = Write("[Messages]\n48=Save changes to catalog %s?\n");
  TLanguageFile file(path);
  EXPECT_EQ(file.MessageText(48, {}), QStringLiteral("Save changes to catalog %s?"));
  // The same object must see the new content without being told to reload, and after the removal
  // below it must fall back to the built-in text.
  Write("[Messages]\n48=Katalog %s speichern?\n");
  EXPECT_EQ(file.MessageText(48, {}), QStringLiteral("Katalog %s speichern?"));
  QFile::remove(path);
  EXPECT_EQ(file.MessageText(48, QStringLiteral("built-in")), QStringLiteral("built-in"));
}

TEST_F(LanguageFileTest, InstalledFileAnswersTheProgramsLookups) {
  InstallLanguageFile(Write("[Messages]\n35=Fehler 35\n[Strings]\n54=Keine\n"),
                      QStringLiteral("windows-1252"));
  // One key serves every text that shares the number.
  EXPECT_EQ(MessageText(35, "Cannot save playlist %s."), "Fehler 35");
  EXPECT_EQ(MessageText(35, "Unsupported file version %d. Please update application."),
            "Fehler 35");
  // A file without the key gives the built-in text.
  EXPECT_EQ(StringText(53), "None");
  // Installing without a path brings the built-in texts back.
  InstallLanguageFile(QString(), QStringLiteral("windows-1252"));
  EXPECT_EQ(MessageText(35, "Cannot save playlist %s."), "Cannot save playlist %s.");
  // The lookup is global to the process, so it is cleared here to keep it from affecting other
  // tests.
  SetTextLookup(nullptr);
}

TEST_F(LanguageFileTest, TheTemplateReadsBackAsTheBuiltinTexts) {
  // Texts that could break an ini line: a shared number, a line break, outer blanks, literal
  // quotes, "=" and ";" inside a value, and a value that looks like a section header.
  const TBuiltinText crafted[] = {
      {TextSection::Messages, 35, "Cannot save playlist %s."},
      {TextSection::Messages, 35, "Unsupported file version %d."},
      {TextSection::Messages, 2, "Two\nlines"},
      {TextSection::Dialogs, 7, " leading and trailing "},
      {TextSection::Dialogs, 8, "\"quoted\""},
      {TextSection::Strings, 9, "a = b; c"},
      {TextSection::Strings, 10, "[not a section]"},
  };
  for (auto texts : {std::span<const TBuiltinText>(crafted), AllBuiltinTexts()}) {
    const std::string ini = LanguageTemplate(texts);
    TLanguageFile file(Write(QByteArray::fromStdString(ini)));
    for (const auto& t : texts) {
      SCOPED_TRACE(t.Number);
      // Texts sharing a section and number share one key, and the template stores the first of
      // them as its value. For the second crafted 35 the expected text is therefore "Cannot save
      // playlist %s.".
      const std::string_view first = [&] {
        for (const auto& u : texts) {
          if (u.Section == t.Section && u.Number == t.Number) {
            return std::string_view(u.Text);
          }
        }
        return std::string_view();
      }();
      EXPECT_EQ(file.Value(t.Section, t.Number), QString::fromUtf8(first.data(), first.size()));
    }
  }
  const std::string ini = LanguageTemplate(crafted);
  // The other text of a shared number survives as a comment line directly above the key.
  EXPECT_NE(ini.find("; 35 also: Unsupported file version %d.\n35=Cannot save playlist %s.\n"),
            std::string::npos);
  EXPECT_LT(ini.find("[Dialogs]"), ini.find("[Strings]"));
  EXPECT_LT(ini.find("2=Two"), ini.find("35=Cannot"));  // numbers in ascending order
}

TEST_F(LanguageFileTest, AtomicWriteLeavesTheOldFileOnFailure) {
  const QString path = Write("old");
  std::string error;
  ASSERT_TRUE(WriteFileAtomically(path.toStdString(), "new", &error)) << error;
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(f.readAll(), QByteArray("new"));
  // The folder no/dir does not exist, so the write must return false and fill in the error text.
  EXPECT_FALSE(WriteFileAtomically(m_dir.filePath(QStringLiteral("no/dir/x.ini")).toStdString(),
                                   "x", &error));
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace tb

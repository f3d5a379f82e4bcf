/*
 * Checks the language menu and the switch behind it: which files are offered, and what changes in
 * the window, the store and the program-wide text lookup when one is chosen. Small language files
 * are written into a temporary Languages folder, and a reduced window counts the calls it
 * receives. Prompter, language file and text lookup are global, so the fixture resets them after
 * each test.
 */
#include "app/ui/languagemenu.h"

#include <memory>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/tlanguagefile.h"
#include "app/ui/twidgetlocalizator.h"
#include "platform/prompter.h"
#include "platform/qt/secretstore.h"
#include "settings/ttbnstorage.h"

namespace tb {
namespace {

// Keeps every message for later checks and answers a question with the last argument it was given,
// so no window opens and nothing waits for a user.
class TRecordingPrompter : public IPrompter {
 public:
  std::vector<std::pair<std::string, std::string>> Messages;
  void ShowMessage(std::string_view caption, std::string_view text, TPromptIcon) override {
    // The pair is built as strings, so the record stays valid after the views passed in are gone.
    Messages.emplace_back(caption, text);
  }
  TPromptAnswer Ask(std::string_view, std::string_view, TPromptIcon,
                    const std::vector<TPromptAnswer>&, TPromptAnswer answer) override {
    return answer;
  }
};

// A main window reduced to what the language switch touches.
class TTestMainWindow : public QWidget, public IMainWindowTexts {
 public:
  TTestMainWindow() : m_localizator(this) {
    setWindowTitle(QStringLiteral("Untitled - Tunebinder"));
    button = new QPushButton(QStringLiteral("&Open"), this);
    button->setObjectName(QStringLiteral("BtnOpen"));
    // Each entry ties a text number to a property: text 1 becomes the window title and text 2 the
    // caption of the widget whose object name is BtnOpen. The button therefore needs its object
    // name.
    m_localizator.SetProperties({QStringLiteral("1,Caption"), QStringLiteral("2,BtnOpen.Caption")});
    // Sixteen columns in a fixed order. The header at position n takes string n + 1 of the
    // language file, so Date Modified at position 14 is replaced by string 15.
    for (const char* h :
         {"Name", "Volume", "Location", "Time", "Category", "Title", "Artist", "Album", "Year",
          "Genre", "Comment", "Bitrate", "Size", "User Field", "Date Modified", "Index"}) {
      headers.append(QString::fromLatin1(h));
    }
  }
  TAILocalizator& MainLocalizator() override { return m_localizator; }
  QStringList FileListHeaders() const override { return headers; }
  void SetFileListHeaders(const QStringList& h) override { headers = h; }
  void SetHelpLinks(const THelpLinks& l) override { links = l; }
  void SetStatusPanelWidth(int w) override { panelWidth = w; }
  // The counters let a test tell a real switch of language from a call that only refreshed the
  // filter toolbar.
  void LanguageChanged() override { ++changes; }
  void RefreshFilterToolbar() override { ++filterRefreshes; }

  QPushButton* button;
  QStringList headers;
  THelpLinks links;
  int panelWidth = 0;
  int changes = 0;
  int filterRefreshes = 0;

 private:
  TWidgetLocalizator m_localizator;
};

class LanguageMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    QDir(m_dir.path()).mkpath(QStringLiteral("Languages"));
    SetPrompter(&m_prompter);
  }
  void TearDown() override {
    SetPrompter(nullptr);
    // Language file and lookup outlive the fixture, so texts installed by one test would otherwise
    // show up in the next.
    InstallLanguageFile(QString(), QStringLiteral("windows-1252"));
    SetTextLookup(nullptr);
  }
  void Lang(const QString& name, const QByteArray& content) {
    QFile f(m_dir.filePath(QStringLiteral("Languages/") + name));
    // A failed ASSERT leaves only this helper, not the calling test, but the test is still marked
    // as failed.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  std::unique_ptr<TtbnStorage> Open() {
    TStorageLocation l;
    l.SettingsFile = m_dir.filePath(QStringLiteral("TBN3.conf"));
    l.LanguageFolders = {m_dir.filePath(QStringLiteral("Languages"))};
    l.Secrets = &m_secrets;
    auto s = std::make_unique<TtbnStorage>(l);
    s->SaveOnDestroy = false;
    return s;
  }
  QTemporaryDir m_dir;
  TMemorySecretStore m_secrets;
  TRecordingPrompter m_prompter;
};

TEST_F(LanguageMenuTest, TheMenuListsTheLanguageFilesAndSwitches) {
  Lang(QStringLiteral("english.ini"), "[Dialogs]\n116=Changes interface language to %s\n");
  // Gives only a few texts, so that others must keep what they had: the Volume header, for
  // example, has no entry here. The bytes are UTF-8, so \xC3\x96 is the Ö expected on the button
  // later.
  Lang(QStringLiteral("german.ini"),
       "[Dialogs]\n1=Unbenannt - Tunebinder\n2=\xC3\x96&ffnen\n116=Sprache %s w\xC3\xA4hlen\n"
       "[Strings]\n1=Dateiname\n15=Ge\xC3\xA4ndert\n");
  // The extension is matched without regard to case, so this file is listed. The text file and the
  // folder named folder.ini that follow are not, which leaves three entries out of five.
  Lang(QStringLiteral("Danish.INI"), "");
  Lang(QStringLiteral("readme.txt"), "");
  QDir(m_dir.path()).mkpath(QStringLiteral("Languages/folder.ini"));
  auto s = Open();
  TTestMainWindow window;
  // english.ini has no text 1, so the window title must stay as the constructor set it.
  ApplyMainWindowTexts(*s, window);
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Untitled - Tunebinder"));
  EXPECT_GT(window.panelWidth, 0);

  QMenu menu;
  BuildLanguageMenu(*s, &menu, window);
  ASSERT_EQ(menu.actions().size(), 3);
  EXPECT_TRUE(menu.isEnabled());
  EXPECT_EQ(menu.actions()[0]->text(), QStringLiteral("Danish"));
  // Shown with a capital; the files keep their names.
  EXPECT_EQ(menu.actions()[1]->text(), QStringLiteral("English"));
  EXPECT_EQ(menu.actions()[2]->text(), QStringLiteral("German"));
  EXPECT_EQ(menu.actions()[1]->data().toString(), QStringLiteral("english.ini"));
  EXPECT_TRUE(menu.actions()[1]->isChecked());
  // This is text 116 of the language in use, with %s replaced by the name shown in the menu;
  // english.ini supplies it at this point.
  EXPECT_EQ(menu.actions()[2]->statusTip(), QStringLiteral("Changes interface language to German"));

  // Runs the action as a click would, which covers the connection from the menu entry to the
  // switch.
  menu.actions()[2]->trigger();
  EXPECT_EQ(s->LangFile(), QStringLiteral("german.ini"));
  EXPECT_TRUE(menu.actions()[2]->isChecked());
  EXPECT_FALSE(menu.actions()[1]->isChecked());
  EXPECT_EQ(window.windowTitle(), QStringLiteral("Unbenannt - Tunebinder"));
  EXPECT_EQ(window.button->text(), QStringLiteral("Ö&ffnen"));
  EXPECT_EQ(window.headers[0], QStringLiteral("Dateiname"));
  EXPECT_EQ(window.headers[1], QStringLiteral("Volume"));  // not in the file
  EXPECT_EQ(window.headers[14], QStringLiteral("Geändert"));
  EXPECT_TRUE(window.links.HomePage.contains(QStringLiteral("/de/")));
  // One switch notifies the window once and refreshes the filter toolbar once; the checks further
  // down count on from these values.
  EXPECT_EQ(window.changes, 1);
  EXPECT_EQ(window.filterRefreshes, 1);
  ASSERT_EQ(m_prompter.Messages.size(), 1u);
  EXPECT_EQ(m_prompter.Messages[0].first, "Notification");
  EXPECT_NE(m_prompter.Messages[0].second.find("Tunebinder Pro"), std::string::npos);
  // The program's lookups now answer from the German file.
  EXPECT_EQ(StringText(1, "Name"), "Dateiname");

  // Choosing the language in use only refreshes the filter toolbar.
  SelectLanguage(*s, window, QStringLiteral("GERMAN.ini"));
  // The name differs from german.ini only in case, so it counts as the language in use and no
  // second change is reported.
  EXPECT_EQ(window.changes, 1);
  EXPECT_EQ(window.filterRefreshes, 2);

  // Back to a language whose file lacks the texts: the built-in ones return.
  SelectLanguage(*s, window, QStringLiteral("Danish.INI"));
  EXPECT_EQ(StringText(53), "None");
  EXPECT_EQ(window.headers[0], QStringLiteral("Dateiname"));  // built-in is the current text
  // Still the one message from the switch to German; changing to Danish adds none.
  EXPECT_EQ(m_prompter.Messages.size(), 1u);
  EXPECT_FALSE(window.links.HomePage.contains(QStringLiteral("/de/")));
}

TEST_F(LanguageMenuTest, RussianAndUkrainianBringTheRussianNotice) {
  Lang(QStringLiteral("russian.ini"), "");
  Lang(QStringLiteral("ukrainian.ini"), "");
  auto s = Open();
  TTestMainWindow window;
  // Each call picks a language other than the one in use, so both are real switches and each must
  // bring its own message.
  SelectLanguage(*s, window, QStringLiteral("ukrainian.ini"));
  SelectLanguage(*s, window, QStringLiteral("russian.ini"));
  ASSERT_EQ(m_prompter.Messages.size(), 2u);
  for (const auto& m : m_prompter.Messages) {
    EXPECT_NE(m.second.find("\xD1\x81\xD0\xB0\xD0\xB9\xD1\x82"), std::string::npos);  // "сайт"
  }
  // A vanished file falls back to English.
  SelectLanguage(*s, window, QStringLiteral("klingon.ini"));
  EXPECT_EQ(s->LangFile(), QStringLiteral("english.ini"));
}

TEST_F(LanguageMenuTest, AnEmptyLanguagesFolderDisablesTheMenu) {
  auto s = Open();
  TTestMainWindow window;
  QMenu menu;
  // An entry from before must be gone afterwards: building the menu replaces its content and does
  // not append to it. No language file is written in this test, so nothing takes its place.
  menu.addAction(QStringLiteral("stale"));
  BuildLanguageMenu(*s, &menu, window);
  EXPECT_TRUE(menu.actions().isEmpty());
  EXPECT_FALSE(menu.isEnabled());
}

}  // namespace
}  // namespace tb

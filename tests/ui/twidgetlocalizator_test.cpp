/*
 * Checks that entries of a language file reach the right texts of a window. An entry pairs a
 * number with a dotted path such as BtnOK.Caption: the number selects a line of the [Dialogs]
 * section, the path leads by object name to a control and one of its properties. Most tests run a
 * localizator over a fresh window and a temporary file; the last one uses TranslateWindow and the
 * program-wide file, which it has to uninstall again.
 */
#include "app/ui/twidgetlocalizator.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "app/tlanguagefile.h"

namespace tb {
namespace {

// A small dialog with the kinds of controls the program's windows have.
class TTestWindow : public QWidget {
 public:
  // The object names set here are the ones that the paths in the tests refer to, so renaming one
  // makes its entry miss. The radio buttons have none and are reached through the Items of their
  // group box.
  TTestWindow() {
    setObjectName(QStringLiteral("TestForm"));
    setWindowTitle(QStringLiteral("Options"));
    auto* layout = new QVBoxLayout(this);
    btnOK = new QPushButton(QStringLiteral("OK"), this);
    btnOK->setObjectName(QStringLiteral("BtnOK"));
    layout->addWidget(btnOK);
    rgAction = new QGroupBox(QStringLiteral("On doubleclick/Enter"), this);
    rgAction->setObjectName(QStringLiteral("RgAction"));
    auto* rl = new QVBoxLayout(rgAction);
    play = new QRadioButton(QStringLiteral("&Play"), rgAction);
    enqueue = new QRadioButton(QStringLiteral("&Enqueue"), rgAction);
    rl->addWidget(play);
    rl->addWidget(enqueue);
    layout->addWidget(rgAction);
    cbMode = new QComboBox(this);
    cbMode->setObjectName(QStringLiteral("CbMode"));
    cbMode->addItems({QStringLiteral("ID3v1 only"), QStringLiteral("ID3v2 only")});
    layout->addWidget(cbMode);
    tabs = new QTabWidget(this);
    // Created without a parent because addTab() reparents it. The label below is a child of the
    // page, which gives the path TsGeneral.LblPath.
    page = new QWidget;
    page->setObjectName(QStringLiteral("TsGeneral"));
    tabs->addTab(page, QStringLiteral("General"));
    layout->addWidget(tabs);
    label = new QLabel(QStringLiteral("Path"), page);
    label->setObjectName(QStringLiteral("LblPath"));
    tree = new QTreeWidget(this);
    tree->setObjectName(QStringLiteral("TvList"));
    tree->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    layout->addWidget(tree);
    aFileNew = new QAction(QStringLiteral("&New"), this);
    aFileNew->setObjectName(QStringLiteral("aFileNew"));
    aFileNew->setToolTip(QStringLiteral("New catalog"));
    menu = new QMenu(QStringLiteral("&File"), this);
    menu->setObjectName(QStringLiteral("MnFile"));
  }
  // These pointers own nothing: the Qt parent chain deletes the controls with the window.
  QPushButton* btnOK;
  QGroupBox* rgAction;
  QRadioButton* play;
  QRadioButton* enqueue;
  QComboBox* cbMode;
  QTabWidget* tabs;
  QWidget* page;
  QLabel* label;
  QTreeWidget* tree;
  QAction* aFileNew;
  QMenu* menu;
};

class WidgetLocalizatorTest : public ::testing::Test {
 protected:
  // Writes the language file and returns its path. The QFile is local, so its destructor flushes
  // and closes it before the caller can read the file.
  QString Write(const QByteArray& content) {
    const QString path = m_dir.filePath(QStringLiteral("german.ini"));
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    return path;
  }
  QTemporaryDir m_dir;
  TTestWindow m_window;
};

TEST_F(WidgetLocalizatorTest, ATranslatedWindowShowsTheTranslatedTexts) {
  const QString path = Write(
      "[Dialogs]\n"
      "1=Einstellungen\n"
      "2=~New~Gut\n"
      "3=Spielen\n"
      "4=ID3v1 allein ~ ID3v2 allein ~ beide ~\n"
      "5=Allgemein\n"
      "6=Pfad\\nzum Ordner\n"
      "7=Neuer Katalog\n"
      "8=&Datei\n"
      "9=Dateiname\n"
      "10=\n"
      "11=Unbekannt\n"
      "12=Doppelklick\n");
  TWidgetLocalizator loc(&m_window);
  // Each string is a number, a comma and a path; the empty string and "garbage" do not fit and
  // must do no harm. A path without a control name means the window itself, cbmode.items shows
  // that letter case does not matter, and the two entries for number 11 lead to nothing that
  // exists.
  loc.SetProperties(
      {QStringLiteral("1,Caption"), QStringLiteral("2,BtnOK.Caption"),
       QStringLiteral("3,RgAction.Items"), QStringLiteral("4,cbmode.items"),
       QStringLiteral("5,TsGeneral.Caption"), QStringLiteral("6,TsGeneral.LblPath.Caption"),
       QStringLiteral("7,aFileNew.Hint"), QStringLiteral("8,MnFile.Caption"),
       QStringLiteral("9,TvList.Columns"), QStringLiteral("10,aFileNew.Caption"),
       QStringLiteral("11,NoSuchControl.Caption"), QStringLiteral("11,BtnOK.NoSuchProperty"),
       QStringLiteral("12,RgAction.Caption"), QString(), QStringLiteral("garbage")});
  // The after hook checks that the before hook has already run once; the count of after at the end
  // proves that this check was executed.
  int before = 0;
  int after = 0;
  loc.OnBeforeTranslation = [&] { ++before; };
  loc.OnAfterTranslation = [&] {
    ++after;
    EXPECT_EQ(before, 1);
  };
  loc.SetFileAndTranslate(path);

  EXPECT_EQ(m_window.windowTitle(), QStringLiteral("Einstellungen"));
  // The file has ~New~Gut for this button, and only the text behind the second tilde is shown.
  EXPECT_EQ(m_window.btnOK->text(), QStringLiteral("Gut"));
  // One word for two radio items: the second keeps its text.
  EXPECT_EQ(m_window.play->text(), QStringLiteral("Spielen"));
  EXPECT_EQ(m_window.enqueue->text(), QStringLiteral("&Enqueue"));
  // Items are trimmed, the empty last part dropped, extra items added.
  ASSERT_EQ(m_window.cbMode->count(), 3);
  EXPECT_EQ(m_window.cbMode->itemText(0), QStringLiteral("ID3v1 allein"));
  EXPECT_EQ(m_window.cbMode->itemText(2), QStringLiteral("beide"));
  EXPECT_EQ(m_window.tabs->tabText(0), QStringLiteral("Allgemein"));
  // The file holds a backslash and the letter n, which become a line break.
  EXPECT_EQ(m_window.label->text(), QStringLiteral("Pfad\nzum Ordner"));
  EXPECT_EQ(m_window.aFileNew->toolTip(), QStringLiteral("Neuer Katalog"));
  EXPECT_EQ(m_window.aFileNew->statusTip(), QStringLiteral("Neuer Katalog"));
  EXPECT_EQ(m_window.menu->title(), QStringLiteral("&Datei"));
  EXPECT_EQ(m_window.tree->headerItem()->text(0), QStringLiteral("Dateiname"));
  EXPECT_EQ(m_window.tree->headerItem()->text(1), QStringLiteral("Size"));
  EXPECT_EQ(m_window.aFileNew->text(), QStringLiteral("&New"));  // empty value: unchanged
  EXPECT_EQ(m_window.rgAction->title(), QStringLiteral("Doppelklick"));
  EXPECT_EQ(after, 1);
}

TEST_F(WidgetLocalizatorTest, TheTranslateHookMayChangeTheValue) {
  const QString path = Write("[Dialogs]\n2=Gut\n");
  TWidgetLocalizator loc(&m_window);
  loc.AddEntry(2, QStringLiteral("BtnOK.Caption"));
  // The hook gets the control already looked up, the property without the control name, the
  // current text and the new value by reference. It runs before the value is applied, so Gut
  // becomes Gut! on the button.
  loc.OnTranslate = [&](QObject* component, const QString& property, const QString& old,
                        QString& value) {
    EXPECT_EQ(component, m_window.btnOK);
    EXPECT_EQ(property, QStringLiteral("Caption"));
    EXPECT_EQ(old, QStringLiteral("OK"));
    value += QStringLiteral("!");
  };
  loc.SetFileAndTranslate(path);
  EXPECT_EQ(m_window.btnOK->text(), QStringLiteral("Gut!"));
}

TEST_F(WidgetLocalizatorTest, SeparatorAndPlainProperties) {
  const QString path = Write("[Dialogs]\n3=Eins, Zwei\n4=120\n5=abc\n6=x, y,\n");
  // A string-list property of no known widget kind.
  auto* help = new QTextBrowser(&m_window);
  help->setObjectName(QStringLiteral("TbHelp"));
  help->setSearchPaths({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
  TWidgetLocalizator loc(&m_window);
  // A separator of blanks only is not taken over; a comma is used instead, so "Eins, Zwei" is
  // split there and trimmed.
  loc.SetSeparator(QStringLiteral("  "));
  EXPECT_EQ(loc.Separator(), QStringLiteral(","));
  loc.SetProperties({QStringLiteral("3,RgAction.Items"), QStringLiteral("4,BtnOK.MaximumWidth"),
                     QStringLiteral("5,BtnOK.MinimumWidth"),
                     QStringLiteral("6,TbHelp.SearchPaths")});
  loc.SetFileAndTranslate(path);
  // "x, y," gives two parts because the empty last one is dropped, so the third path stays c.
  EXPECT_EQ(help->searchPaths(),
            QStringList({QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("c")}));
  EXPECT_EQ(m_window.play->text(), QStringLiteral("Eins"));
  EXPECT_EQ(m_window.enqueue->text(), QStringLiteral("Zwei"));
  EXPECT_EQ(m_window.btnOK->maximumWidth(), 120);  // an integer property
  EXPECT_EQ(m_window.btnOK->minimumWidth(), 0);    // not a number: unchanged
}

TEST_F(WidgetLocalizatorTest, WithoutALanguageFileTheDesignTextsStay) {
  // An empty path leaves the program without a language file, and TranslateWindow then changes
  // nothing.
  InstallLanguageFile(QString(), QStringLiteral("windows-1252"));
  TranslateWindow(&m_window,
                  {{1, QStringLiteral("Caption")}, {2, QStringLiteral("BtnOK.Caption")}});
  EXPECT_EQ(m_window.windowTitle(), QStringLiteral("Options"));
  EXPECT_EQ(m_window.btnOK->text(), QStringLiteral("OK"));
  // The program's current file serves TranslateWindow.
  InstallLanguageFile(Write("[Dialogs]\n2=Gut\n"), QStringLiteral("windows-1252"));
  TranslateWindow(&m_window, {{2, QStringLiteral("BtnOK.Caption")}});
  EXPECT_EQ(m_window.btnOK->text(), QStringLiteral("Gut"));
  // The installed language file is program-wide state that outlives the fixture, so it is cleared
  // for tests that run later in the same process.
  InstallLanguageFile(QString(), QStringLiteral("windows-1252"));
  SetTextLookup(nullptr);
}

}  // namespace
}  // namespace tb

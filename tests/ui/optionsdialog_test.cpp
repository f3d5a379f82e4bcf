/*
 * Checks the options dialog against a real settings store: the constructor fills the widgets,
 * accept writes them back and reject leaves the store alone. Widgets are found by object name and
 * changed directly, and file choosers, indexing and help are replaced through the dialog's
 * callbacks, so nothing waits for a user. Most results are read from the same storage object. A
 * second storage on the same file is opened where it matters what has reached the disk or the
 * secret store.
 */
#include "app/ui/optionsdialog.h"

#include <map>
#include <memory>
#include <set>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextBrowser>
#include <gtest/gtest.h>

#include "platform/qt/secretstore.h"
#include "scriptedprompter.h"
#include "settings/ttbnstorage.h"

namespace tb {
namespace {

class OptionsTest : public ::testing::Test {
 protected:
  // With SaveOnDestroy cleared, a value reaches the file only through an explicit Save or a
  // setting written at once. Storages opened one after another in a loop therefore start alike.
  std::unique_ptr<TtbnStorage> Open() {
    TStorageLocation l;
    l.SettingsFile = m_dir.filePath(QStringLiteral("TBN3.conf"));
    l.LanguageFolders = {m_dir.path()};
    l.Secrets = &m_secrets;
    auto s = std::make_unique<TtbnStorage>(l);
    s->SaveOnDestroy = false;
    return s;
  }
  // A wrong name fails the test with that name in the message, but null is still returned, since
  // an ASSERT cannot be used in a function that returns a value. Widget class and object name must
  // both match.
  template <class W>
  static W* Find(TOptionsDialog& d, const char* name) {
    W* w = d.findChild<W*>(QLatin1String(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }
  // Reads the raw file and not a storage, so a test sees what is really on disk. A file that
  // cannot be opened gives an empty text.
  QString SettingsText() {
    QFile f(m_dir.filePath(QStringLiteral("TBN3.conf")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
  }
  QTemporaryDir m_dir;
  TMemorySecretStore m_secrets;
  test::TScriptedPrompter m_prompter;
};

// The pointer to member lets one loop read and write any of the settings through (*s).*c.Setting.
struct TCheckCase {
  const char* Name;
  bool TtbnStorage::*Setting;
};

TEST_F(OptionsTest, EveryCheckBoxReachesItsSettingOnOk) {
  const TCheckCase cases[] = {
      {"CbGridlines", &TtbnStorage::ShowGridlines},
      {"CbFullRowSelect", &TtbnStorage::FullRowSelect},
      {"CbInfoTips", &TtbnStorage::ShowTooltips},
      {"CbDblClickToEdit", &TtbnStorage::DblClickToEdit},
      {"CbAllowNUIndex", &TtbnStorage::AllowNUIndex},
      {"CbMinimizeToTray", &TtbnStorage::MinimizeToTray},
      {"CbBackupCatalog", &TtbnStorage::CreateCatalogBackup},
      {"CbEjectAfterScan", &TtbnStorage::EjectMediaAfterScan},
      {"CbDontShowProps", &TtbnStorage::DontShowPropsAfterScan},
      {"CbChangeSN", &TtbnStorage::ChangeSNIfNeeded},
      {"CbDontScanShort", &TtbnStorage::DontScanShortFiles},
      {"CbFastUpdate", &TtbnStorage::FastUpdate},
      {"CbAutosaveAfterScan", &TtbnStorage::AutosaveAfterScan},
      {"CbExtendedM3U", &TtbnStorage::EnableID3Usage},
      {"CbRecycleBin", &TtbnStorage::DeleteToRecycleBin},
      {"CbFolderContent", &TtbnStorage::CopyMoveFolderContent},
  };
  // Each box once ticked and once cleared: a box mapped to the wrong setting shows in one.
  for (bool on : {true, false}) {
    auto s = Open();
    // The settings get the opposite value before the dialog is built, because the constructor
    // reads them. With on = true, each box must start cleared, is then ticked, and its setting
    // must be true after accept, so filling and writing back are both covered.
    for (const TCheckCase& c : cases) {
      (*s).*c.Setting = !on;
    }
    TOptionsDialog d(*s);
    for (const TCheckCase& c : cases) {
      QCheckBox* box = Find<QCheckBox>(d, c.Name);
      ASSERT_NE(box, nullptr);
      EXPECT_EQ(box->isChecked(), !on) << c.Name;
      box->setChecked(on);
    }
    d.accept();
    for (const TCheckCase& c : cases) {
      EXPECT_EQ((*s).*c.Setting, on) << c.Name;
    }
  }
}

TEST_F(OptionsTest, ChoicesTextsAndThisPlatformsSettingsReachTheStore) {
  auto s = Open();
  TOptionsDialog d(*s);
  Find<QRadioButton>(d, "RbEnqueue")->setChecked(true);
  Find<QComboBox>(d, "CbDeleteMode")->setCurrentIndex(2);
  Find<QRadioButton>(d, "RbID3v1")->setChecked(true);
  Find<QSpinBox>(d, "SeScanThreads")->setValue(3);
  // The blanks around this and the other texts below are deliberate: the store must receive them
  // trimmed, while the separator inside the mask stays.
  Find<QLineEdit>(d, "EdAssociatesMask")->setText(QStringLiteral("  *.cue;*.log "));
  Find<QComboBox>(d, "CbFreedbServer")->setCurrentText(QStringLiteral(" freedb.example.net "));
  Find<QLineEdit>(d, "EdEmail1")->setText(QStringLiteral(" me "));
  Find<QLineEdit>(d, "EdEmail2")->setText(QStringLiteral(" example.org"));
  Find<QCheckBox>(d, "CbMultipleInstances")->setChecked(true);
  QComboBox* cp = Find<QComboBox>(d, "CbLegacyCodePage");
  // The entry is looked up by its text, so the test does not depend on its place in the list.
  const int latin2 = cp->findText(QStringLiteral("ISO-8859-2"));
  ASSERT_GE(latin2, 0);
  cp->setCurrentIndex(latin2);
  Find<QLineEdit>(d, "EdEnqueueArgument")->setText(QStringLiteral(" --add "));
  QTableWidget* unc = Find<QTableWidget>(d, "TbUncPrefixMap");
  // Adding a row also creates its two cells, which is why item(0, 0) can be used straight away.
  // The first cell takes the network prefix and the second the local folder.
  Find<QPushButton>(d, "BtUncAdd")->click();
  unc->item(0, 0)->setText(QStringLiteral("\\\\server\\music"));
  unc->item(0, 1)->setText(QStringLiteral("/mnt/music"));
  Find<QPushButton>(d, "BtUncAdd")->click();  // left empty: dropped
  // Copies the widgets into s. The setting for multiple instances also goes to the file here,
  // which the newly opened storage at the end of the test shows, as s itself is never saved.
  d.accept();

  EXPECT_EQ(s->OnDblClickFile, 1);
  EXPECT_EQ(s->DeleteMode, 2);
  EXPECT_EQ(s->IDMode, 0);
  EXPECT_EQ(s->ScanThreads, 3);
  EXPECT_EQ(s->CopyMoveAssociatesMask, QStringLiteral("*.cue;*.log"));
  EXPECT_EQ(s->FreedbServer, QStringLiteral("freedb.example.net"));
  EXPECT_EQ(s->FreedbEmail1, QStringLiteral("me"));
  EXPECT_EQ(s->FreedbEmail2, QStringLiteral("example.org"));
  EXPECT_EQ(s->LegacyCodePage, QStringLiteral("ISO-8859-2"));
  EXPECT_EQ(s->PlayerEnqueueArgument, QStringLiteral("--add"));
  // Each row is stored as prefix, equals sign and folder. Two rows were added but only one entry
  // is kept, as the second had no text.
  EXPECT_EQ(s->UncPrefixMap, QStringList{QStringLiteral("\\\\server\\music=/mnt/music")});
  // Written at once, not with the next save.
  EXPECT_TRUE(Open()->AllowMultipleInstances());
}

TEST_F(OptionsTest, FillsFromTheStoreAndAnAliasSelectsItsCodePage) {
  auto s = Open();
  s->FreedbServer.clear();
  // The alias differs from the name in the list, so it has to be resolved before an entry can be
  // selected. After accept the store holds the listed name, windows-1251, and the alias is gone.
  s->LegacyCodePage = QStringLiteral("cp1251");  // ICU's alias of windows-1251
  s->UncPrefixMap = {QStringLiteral("\\\\nas\\a=/srv/a")};
  s->DeleteMode = 0;
  TOptionsDialog d(*s);
  // With no server stored the box shows a default, and accepting the dialog stores that default,
  // as the end of the test checks.
  EXPECT_EQ(Find<QComboBox>(d, "CbFreedbServer")->currentText(), QStringLiteral("gnudb.gnudb.org"));
  EXPECT_EQ(Find<QComboBox>(d, "CbFreedbServer")->count(), 11);
  EXPECT_EQ(Find<QComboBox>(d, "CbLegacyCodePage")->currentText(), QStringLiteral("windows-1251"));
  QTableWidget* unc = Find<QTableWidget>(d, "TbUncPrefixMap");
  ASSERT_EQ(unc->rowCount(), 1);
  EXPECT_EQ(unc->item(0, 1)->text(), QStringLiteral("/srv/a"));
  EXPECT_EQ(Find<QComboBox>(d, "CbDeleteMode")->currentIndex(), 0);
  d.accept();
  EXPECT_EQ(s->FreedbServer, QStringLiteral("gnudb.gnudb.org"));
  EXPECT_EQ(s->LegacyCodePage, QStringLiteral("windows-1251"));
}

TEST_F(OptionsTest, CancelChangesNothing) {
  auto s = Open();
  s->ShowGridlines = false;
  s->IDMode = 2;
  s->FreedbProxyServer = QStringLiteral("old.proxy");
  // The password has a setter and getter of its own because it is kept apart from the plain
  // settings.
  s->SetFreedbUsePwd(QStringLiteral("old"));
  {
    TOptionsDialog d(*s);
    Find<QCheckBox>(d, "CbGridlines")->setChecked(true);
    Find<QCheckBox>(d, "CbMultipleInstances")->setChecked(true);
    Find<QRadioButton>(d, "RbID3v2")->setChecked(true);
    Find<QLineEdit>(d, "EdProxyAddress")->setText(QStringLiteral("new.proxy"));
    Find<QLineEdit>(d, "EdProxyPassword")->setText(QStringLiteral("new"));
    // Every widget changed above now differs from the store, so a value that slipped through would
    // show in the checks below.
    d.reject();
  }
  EXPECT_FALSE(s->ShowGridlines);
  EXPECT_EQ(s->IDMode, 2);
  EXPECT_EQ(s->FreedbProxyServer, QStringLiteral("old.proxy"));
  EXPECT_EQ(s->FreedbUsePwd(), QStringLiteral("old"));
  // Accepting the dialog writes this setting to the file at once, so a cancelled one is checked in
  // both places: this storage and a new one reading the file.
  EXPECT_FALSE(s->ValueExists(QStringLiteral("AllowMultipleInstances")));
  EXPECT_FALSE(Open()->ValueExists(QStringLiteral("AllowMultipleInstances")));
}

TEST_F(OptionsTest, ProxyAndPortRulesOnOk) {
  // One state of the proxy box, address and port, with what OK must store. A port that is empty or
  // not a number becomes 80, and blanks around a number are dropped. An address made only of
  // blanks turns the proxy off even though the box is ticked. The port is kept in either case, as
  // 8080 and 3128 show.
  struct TCase {
    bool Ticked;
    const char* Address;
    const char* Port;
    bool UseProxy;
    int StoredPort;
  } cases[] = {
      {true, "proxy.lan", "abc", true, 80},  // not a number
      {true, "proxy.lan", "", true, 80},     // empty
      {true, "proxy.lan", " 3128 ", true, 3128},
      {true, "   ", "8080", false, 8080},  // no address: proxy off
      {false, "proxy.lan", "3128", false, 3128},
  };
  for (const TCase& c : cases) {
    auto s = Open();
    TOptionsDialog d(*s);
    Find<QCheckBox>(d, "CbUseProxy")->setChecked(c.Ticked);
    Find<QLineEdit>(d, "EdProxyAddress")->setText(QLatin1String(c.Address));
    Find<QLineEdit>(d, "EdProxyPort")->setText(QLatin1String(c.Port));
    d.accept();
    EXPECT_EQ(s->FreedbUseProxy, c.UseProxy) << c.Address << " " << c.Port;
    EXPECT_EQ(s->FreedbUseProxyPort, c.StoredPort) << c.Address << " " << c.Port;
  }
}

TEST_F(OptionsTest, PortShowsOnlyWithTheProxyOnAndPasswordGoesToTheKeyring) {
  for (bool use : {false, true}) {
    auto s = Open();
    s->FreedbUseProxy = use;
    s->FreedbProxyServer = QStringLiteral("proxy.lan");
    s->FreedbUseProxyPort = 3128;
    TOptionsDialog d(*s);
    // The stored port is 3128 in both rounds; with the proxy off the field stays empty all the
    // same.
    EXPECT_EQ(Find<QLineEdit>(d, "EdProxyPort")->text(), use ? QStringLiteral("3128") : QString());
    EXPECT_EQ(Find<QLineEdit>(d, "EdProxyPassword")->echoMode(), QLineEdit::Password);
  }
  auto s = Open();
  {
    TOptionsDialog d(*s);
    Find<QLineEdit>(d, "EdProxyPassword")->setText(QStringLiteral(" s3cret-word "));
    d.accept();
  }
  // Needed because these storages do not save when destroyed. Without it the file check below
  // would prove nothing about the password.
  ASSERT_TRUE(s->Save());
  // The new storage shares only the file and the secret store with the old one. As the file does
  // not contain the word, the password must have come back through the secret store, trimmed.
  EXPECT_EQ(Open()->FreedbUsePwd(), QStringLiteral("s3cret-word"));
  EXPECT_FALSE(SettingsText().contains(QStringLiteral("s3cret-word")));
}

TEST_F(OptionsTest, EnablingRules) {
  auto s = Open();
  // Starting values for which recycle bin and mask are enabled and the proxy fields are not. Every
  // one is reversed below, so both directions of each rule are seen.
  s->DeleteMode = 1;
  s->CopyMoveFolderContent = false;
  s->FreedbUseProxy = false;
  TOptionsDialog d(*s);
  QCheckBox* recycle = Find<QCheckBox>(d, "CbRecycleBin");
  QLineEdit* mask = Find<QLineEdit>(d, "EdAssociatesMask");
  QLineEdit* address = Find<QLineEdit>(d, "EdProxyAddress");
  QLineEdit* password = Find<QLineEdit>(d, "EdProxyPassword");
  EXPECT_TRUE(recycle->isEnabled());
  EXPECT_TRUE(mask->isEnabled());
  EXPECT_FALSE(address->isEnabled());
  EXPECT_FALSE(password->isEnabled());

  // Setting the widgets from code sends the same change signals as a user would, provided the
  // value really changes; here the mode goes from 1 to 0.
  Find<QComboBox>(d, "CbDeleteMode")->setCurrentIndex(0);
  Find<QCheckBox>(d, "CbFolderContent")->setChecked(true);
  Find<QCheckBox>(d, "CbUseProxy")->setChecked(true);
  EXPECT_FALSE(recycle->isEnabled());
  EXPECT_FALSE(mask->isEnabled());
  EXPECT_TRUE(address->isEnabled());
  EXPECT_TRUE(password->isEnabled());
}

TEST_F(OptionsTest, LocalFreedbPathOnlyAfterASuccessfulIndex) {
  // Mode 1 needs both a successful index and the local choice. In the first case the local button
  // is ticked but indexing failed, so the mode must still be 0.
  struct TCase {
    bool Indexed;
    bool LocalChosen;
    int Mode;
  } cases[] = {{false, true, 0}, {true, true, 1}, {true, false, 0}};
  for (const TCase& c : cases) {
    auto s = Open();
    s->FreedbLocalPath = QStringLiteral("/old/freedb");
    TOptionsDialog d(*s);
    QLineEdit* path = Find<QLineEdit>(d, "EdLocalFreedbPath");
    EXPECT_TRUE(path->text().isEmpty());  // no index there
    EXPECT_TRUE(path->isReadOnly());
    QString asked;
    QString started;
    // Takes the place of the folder chooser. The start folder is recorded because it must be the
    // stored path, although the field itself shows nothing.
    d.ChooseFreedbFolder = [&](const QString& start) {
      started = start;
      return m_dir.path();
    };
    // Takes the place of the indexing run; its result decides whether the chosen folder is
    // accepted.
    d.IndexFolder = [&](const QString& folder, QString*) {
      asked = folder;
      return c.Indexed;
    };
    d.ChooseLocalFreedb();
    EXPECT_EQ(started, QStringLiteral("/old/freedb"));
    EXPECT_EQ(asked, m_dir.path());
    EXPECT_EQ(path->text(), c.Indexed ? m_dir.path() : QString());
    (c.LocalChosen ? Find<QRadioButton>(d, "RbLocalFreedb")
                   : Find<QRadioButton>(d, "RbInternetFreedb"))
        ->setChecked(true);
    d.accept();
    EXPECT_EQ(s->FreedbSearchMode, c.Mode);
    // After a failed index the store keeps its old path, even though the field is empty when OK is
    // pressed.
    EXPECT_EQ(s->FreedbLocalPath, c.Indexed ? m_dir.path() : QStringLiteral("/old/freedb"));
  }
}

TEST_F(OptionsTest, PlayerChooserTakesOnlyAFileThatCanBeRun) {
  const QString program = m_dir.filePath(QStringLiteral("myplayer"));
  const QString text = m_dir.filePath(QStringLiteral("notes.txt"));
  // Both files get the same content, so only the execute permission set on one of them below can
  // make the difference.
  for (const QString& f : {program, text}) {
    QFile file(f);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("#!/bin/sh\n");
  }
  QFile::setPermissions(program, QFile::permissions(program) | QFileDevice::ExeUser);
  auto s = Open();
  TOptionsDialog d(*s);
  QLineEdit* edit = Find<QLineEdit>(d, "EdPlayer");
  // The chooser callback returns the file that cannot be run first. It must leave the field empty
  // and bring exactly one message; the program chosen afterwards is accepted.
  d.ChoosePlayer = [&](const QString&) { return text; };
  d.ChoosePlayerFile();
  EXPECT_TRUE(edit->text().isEmpty());
  EXPECT_EQ(m_prompter.Shown.size(), 1u);
  d.ChoosePlayer = [&](const QString&) { return program; };
  d.ChoosePlayerFile();
  EXPECT_EQ(edit->text(), program);
  d.accept();
  EXPECT_EQ(s->PlayerFilename(), program);

  // A path typed that does not exist keeps the player set before.
  TOptionsDialog again(*s);
  Find<QLineEdit>(again, "EdPlayer")->setText(m_dir.filePath(QStringLiteral("gone")));
  again.accept();
  EXPECT_EQ(s->PlayerFilename(), program);
}

// Within each page no two access keys are the same.
TEST_F(OptionsTest, AccessKeysDoNotClashWithinAPage) {
  auto s = Open();
  TOptionsDialog d(*s);
  QTabWidget* pages = d.Pages();
  ASSERT_EQ(pages->count(), 7);
  for (int p = 0; p < pages->count(); ++p) {
    // A multiset keeps repeated keys, so a letter used twice on a page has a count of 2.
    std::multiset<QChar> keys;
    auto add = [&keys](const QString& text) {
      const qsizetype amp = text.indexOf(QLatin1Char('&'));
      if (amp >= 0 && amp + 1 < text.size()) {
        // The access key is the character after the first ampersand, so "&Open" gives o. It is put
        // in lower case because access keys do not depend on case; an ampersand at the very end
        // gives no key.
        keys.insert(text.at(amp + 1).toLower());
      }
    };
    for (QAbstractButton* b : pages->widget(p)->findChildren<QAbstractButton*>()) {
      add(b->text());
    }
    for (QLabel* l : pages->widget(p)->findChildren<QLabel*>()) {
      add(l->text());
    }
    for (QGroupBox* g : pages->widget(p)->findChildren<QGroupBox*>()) {
      add(g->title());
    }
    for (QChar k : keys) {
      EXPECT_EQ(keys.count(k), 1u) << pages->tabText(p).toStdString() << " key " << k.toLatin1();
    }
  }
}

// The anchor names of a guide page's text, with the text of the block each one opens.
std::map<QString, QString> AnchorsOf(const QTextDocument& doc) {
  std::map<QString, QString> out;
  // Anchor names belong to the character format of single fragments, so each block is searched
  // fragment by fragment. If a name occurs twice, the later block wins.
  for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
    for (auto it = b.begin(); !it.atEnd(); ++it) {
      for (const QString& name : it.fragment().charFormat().anchorNames()) {
        out[name] = b.text().trimmed();
      }
    }
  }
  return out;
}

TEST_F(OptionsTest, HelpOpensTheGuideSectionOfThePageShown) {
  auto s = Open();
  TOptionsDialog d(*s);
  std::vector<QString> opened;
  d.OpenHelp = [&opened](const QString& page) { opened.push_back(page); };
  d.show();
  // Keyboard focus, which the F1 press further down relies on, is only given inside an active
  // window.
  QApplication::setActiveWindow(&d);
  QPushButton* help = d.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Help);
  ASSERT_NE(help, nullptr);
  QTabWidget* pages = d.Pages();
  QTextBrowser guide;
  // Relative file names from the help links are resolved against the documentation folder.
  guide.setSearchPaths({QStringLiteral(TB_FIXTURES_DIR "/../../docs")});
  std::set<QString> seen;
  for (int p = 0; p < pages->count(); ++p) {
    pages->setCurrentIndex(p);
    opened.clear();
    help->click();
    // Focus moves from the dialog's buttons into the page, so F1 is pressed where a user would be
    // working. The button and the key must then open the same address.
    pages->currentWidget()->setFocus();
    QTest::keyClick(pages->currentWidget(), Qt::Key_F1);
    // One opening from the button and one from the key. The count has to be right before both
    // entries are read.
    ASSERT_EQ(opened.size(), 2u) << p;
    EXPECT_EQ(opened[0], opened[1]);
    // tabText returns a copy, so removing the ampersand does not alter the tab itself.
    const QString tab = pages->tabText(p).remove(QLatin1Char('&'));
    // A section of its own, whose heading is the page's caption.
    const QUrl url(opened[0]);
    // Inserting an address a second time fails, so two pages that share one section are caught
    // here.
    EXPECT_TRUE(seen.insert(opened[0]).second) << opened[0].toStdString();
    ASSERT_FALSE(url.fragment().isEmpty()) << tab.toStdString();
    // Only the path is loaded. The fragment is looked up among the anchors below, so a name the
    // guide does not contain fails the test instead of just showing the top of the page.
    guide.setSource(QUrl(url.path()));
    ASSERT_FALSE(guide.document()->isEmpty()) << url.path().toStdString();
    const std::map<QString, QString> anchors = AnchorsOf(*guide.document());
    const auto it = anchors.find(url.fragment());
    ASSERT_NE(it, anchors.end()) << opened[0].toStdString();
    EXPECT_EQ(it->second, tab);
  }
}

}  // namespace
}  // namespace tb

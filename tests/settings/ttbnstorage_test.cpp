/*
 * Tests how settings pass from one run of the program to the next. The fixture owns a temporary
 * folder, a fake keyring and a player flag; Open builds a storage over them, which reads the file
 * when created and writes it back when destroyed unless SaveOnDestroy is off. A block in a test
 * therefore stands for one run: its closing brace saves, and the next Open reads. Edit and
 * FileBytes reach the same file from outside the storage, to change it or to look at its raw
 * content.
 */
#include "settings/ttbnstorage.h"

#include <memory>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "platform/qt/secretstore.h"

namespace tb {
namespace {

// A keyring that keeps what it is given (or refuses, like a missing keyring).
class TFakeKeyring : public ISecretStore {
 public:
  // False makes reads find nothing and writes fail; the secrets already held stay in the map.
  bool Works = true;
  QHash<QString, QString> Secrets;
  std::optional<QString> ReadSecret(const QString& key) override {
    if (!Works || !Secrets.contains(key)) {
      return std::nullopt;
    }
    return Secrets.value(key);
  }
  bool WriteSecret(const QString& key, const QString& secret) override {
    if (!Works) {
      return false;
    }
    // An empty secret deletes the entry, so a later read gives nullopt rather than an empty
    // string.
    if (secret.isEmpty()) {
      Secrets.remove(key);
    } else {
      Secrets.insert(key, secret);
    }
    return true;
  }
};

class StorageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    QDir(m_dir.path()).mkpath(QStringLiteral("lang"));
    QDir(m_dir.path()).mkpath(QStringLiteral("userlang"));
  }
  QString Path(const QString& name) const { return m_dir.filePath(name); }
  QString File() const { return Path(QStringLiteral("TBN3.conf")); }
  void Touch(const QString& name, const QByteArray& content = "x") const {
    QFile f(Path(name));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(content);
  }
  // The storage uses the fixture's keyring and player flag, so it must not outlive the test. The
  // flag is read when the storage asks for it, not when Open is called. The user's language folder
  // is listed first and wins over the shared one.
  std::unique_ptr<TtbnStorage> Open() {
    TStorageLocation l;
    l.SettingsFile = File();
    l.LegacyFile = Path(QStringLiteral("TBN.conf"));
    l.LanguageFolders = {Path(QStringLiteral("userlang")), Path(QStringLiteral("lang"))};
    l.Secrets = &m_keyring;
    l.PlayerInstalled = [this] { return m_playerInstalled; };
    return std::make_unique<TtbnStorage>(l);
  }
  // Changes the file as another program (or the user) would.
  void Edit(const std::function<void(QSettings&)>& change) {
    QSettings s(File(), QSettings::IniFormat);
    change(s);
    // Puts the change on disk before returning, ready for the next Open.
    s.sync();
  }
  QByteArray FileBytes() const {
    QFile f(File());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  QTemporaryDir m_dir;
  TFakeKeyring m_keyring;
  bool m_playerInstalled = false;
};

TEST_F(StorageTest, FirstStartKeepsDefaultsAndTakesTheLegacyCatalog) {
  Touch(QStringLiteral("old.tbn"));
  {
    // The legacy file keeps this value in a Setting group, unlike the new one. The block ends the
    // life of this QSettings, and so writes the file, before Open looks for it.
    QSettings legacy(Path(QStringLiteral("TBN.conf")), QSettings::IniFormat);
    legacy.setValue(QStringLiteral("Setting/LastOpenedCatalog"), Path(QStringLiteral("old.tbn")));
  }
  auto s = Open();
  EXPECT_EQ(s->LastOpenedCatalog(), Path(QStringLiteral("old.tbn")));
  EXPECT_EQ(s->LangFile(), QStringLiteral("english.ini"));
  EXPECT_EQ(s->RenamingTemplate.size(), 3);
  EXPECT_EQ(s->AutoBatchText(), QStringLiteral("Disk ###"));
  EXPECT_EQ(s->CatViewWidth, 224);
  EXPECT_EQ(s->IDMode, 2);
  EXPECT_TRUE(s->FastUpdate);
  s->SaveOnDestroy = false;

  // A legacy catalog that no longer exists is not taken.
  QFile::remove(Path(QStringLiteral("old.tbn")));
  auto fresh = Open();
  EXPECT_TRUE(fresh->LastOpenedCatalog().isEmpty());
  fresh->SaveOnDestroy = false;
}

TEST_F(StorageTest, AValueWrittenByOneRunIsReadByTheNext) {
  Touch(QStringLiteral("music.tbn"));
  QDir(m_dir.path()).mkpath(QStringLiteral("work"));
  {
    auto s = Open();
    // The setter keeps a catalog only if the file exists, which is why music.tbn is made first;
    // the work folder is made for the same reason.
    s->SetLastOpenedCatalog(Path(QStringLiteral("music.tbn")));
    s->SetWorkDirectory(Path(QStringLiteral("work")));
    // Comma, equals sign and quotes have a meaning in an INI file, so this text comes back whole
    // only if it is escaped on writing.
    s->LastOpenedDisk = QStringLiteral("Disk, 7 = \"best\"");
    // The empty middle entry must keep its place, and the comma and semicolon must not split the
    // last one.
    s->RenamingTemplate = {QStringLiteral("<ARTIST>"), QString(), QStringLiteral("Ä, ß; Ж")};
    s->FilterString = {QStringLiteral("one"), QStringLiteral("two")};
    s->SetAutoBatchText(QStringLiteral("CD"));
    s->CatViewWidth = 0;
    s->SearchFormOptions = {true, false, false, true, false, true, false, true};
    s->DupFormOptions.fill(false);
    s->ApplyToFields[7] = true;
    s->IDMode = 0;
    s->DeleteToRecycleBin = false;
    s->CopyMoveAssociatesMask = QStringLiteral("*.jpg;*.png");
    s->CopyToHistory = {QStringLiteral("/a"), QStringLiteral("/b c")};
    s->LegacyCodePage = QStringLiteral("windows-1251");
    s->UncPrefixMap = {QStringLiteral("\\\\srv\\music=/mnt/music")};
  }
  auto s = Open();
  EXPECT_EQ(s->LastOpenedCatalog(), Path(QStringLiteral("music.tbn")));
  EXPECT_EQ(s->WorkDirectory(), Path(QStringLiteral("work")));
  EXPECT_EQ(s->LastOpenedDisk, QStringLiteral("Disk, 7 = \"best\""));
  EXPECT_EQ(s->RenamingTemplate,
            QStringList({QStringLiteral("<ARTIST>"), QString(), QStringLiteral("Ä, ß; Ж")}));
  EXPECT_EQ(s->FilterString, QStringList({QStringLiteral("one"), QStringLiteral("two")}));
  // Text without a # gets " ###" added, while "Box #" in a later test stays as it is.
  EXPECT_EQ(s->AutoBatchText(), QStringLiteral("CD ###"));
  // The 0 set in the first run comes back as 60, not as the default 224.
  EXPECT_EQ(s->CatViewWidth, 60);
  EXPECT_EQ(s->SearchFormOptions,
            (std::array<bool, 8>{true, false, false, true, false, true, false, true}));
  EXPECT_EQ(s->DupFormOptions, (std::array<bool, 9>{}));
  EXPECT_TRUE(s->ApplyToFields[7]);
  EXPECT_EQ(s->IDMode, 0);
  EXPECT_FALSE(s->DeleteToRecycleBin);
  EXPECT_EQ(s->CopyMoveAssociatesMask, QStringLiteral("*.jpg;*.png"));
  EXPECT_EQ(s->CopyToHistory, QStringList({QStringLiteral("/a"), QStringLiteral("/b c")}));
  EXPECT_EQ(s->LegacyCodePage, QStringLiteral("windows-1251"));
  EXPECT_EQ(s->UncPrefixMap, QStringList({QStringLiteral("\\\\srv\\music=/mnt/music")}));
  EXPECT_EQ(CatalogOptions(*s).IDMode, 0);
  EXPECT_EQ(CatalogOptions(*s).LegacyCodePage, "windows-1251");
  // Booleans are stored as 0 or 1, option groups as byte arrays.
  EXPECT_TRUE(FileBytes().contains("DeleteToRecycleBin=0"));
  EXPECT_TRUE(FileBytes().contains("ApplyToFields=@ByteArray("));
}

// A missing or mistyped number, boolean or binary value ends the reading: everything from it
// on keeps its default, everything before it is read. Strings never stop it.
TEST_F(StorageTest, ReadingStopsAtTheFirstMissingOrMistypedValue) {
  // Each flag tells whether the second run got the value that the first one stored; false means
  // that it has its default.
  struct Case {
    const char* name;
    std::function<void(QSettings&)> damage;
    bool fastUpdateRead, enableId3Read, filterRead, idModeRead, dupRead, maskRead;
  };
  // The flags follow the reading order: FastUpdate, IDFormAutosaveOnNavigate, FilterString,
  // SearchFormOptions, DupFormOptions, EnableID3Usage, IDMode, CopyMoveAssociatesMask. A bad
  // IDMode loses itself and the mask, while a bad SearchFormOptions also loses DupFormOptions and
  // EnableID3Usage. Moving a setting within that order changes this table.
  const Case cases[] = {
      {"IDFormAutosaveOnNavigate missing",
       [](QSettings& f) { f.remove(QStringLiteral("IDFormAutosaveOnNavigate")); }, true, false,
       false, false, false, false},
      {"IDMode not a number",
       [](QSettings& f) { f.setValue(QStringLiteral("IDMode"), QStringLiteral("two")); }, true,
       true, true, false, true, false},
      {"SearchFormOptions of 7 bytes",
       [](QSettings& f) { f.setValue(QStringLiteral("SearchFormOptions"), QByteArray(7, 1)); },
       true, false, true, false, false, false},
      {"DupFormOptions as text",
       [](QSettings& f) { f.setValue(QStringLiteral("DupFormOptions"), QStringLiteral("1")); },
       true, false, true, false, false, false},
      {"a missing string", [](QSettings& f) { f.remove(QStringLiteral("LastOpenedDisk")); }, true,
       true, true, true, true, true},
      {"a missing guarded string", [](QSettings& f) { f.remove(QStringLiteral("FreedbServer")); },
       true, true, true, true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(File());
    {
      auto s = Open();
      // The values set here differ from the defaults, so a default found in the second run shows
      // that the value was not read.
      s->FastUpdate = false;
      s->EnableID3Usage = false;
      s->FilterString = {QStringLiteral("f")};
      s->IDMode = 1;
      s->DupFormOptions.fill(false);
      s->CopyMoveAssociatesMask = QStringLiteral("*.x");
    }
    // Must come after the block above, whose end writes the whole file and would undo the damage.
    Edit(c.damage);
    auto s = Open();
    s->SaveOnDestroy = false;
    EXPECT_EQ(!s->FastUpdate, c.fastUpdateRead);
    EXPECT_EQ(!s->EnableID3Usage, c.enableId3Read);
    EXPECT_EQ(!s->FilterString.isEmpty(), c.filterRead);
    EXPECT_EQ(s->IDMode == 1, c.idModeRead);
    EXPECT_EQ(!s->DupFormOptions[0], c.dupRead);
    EXPECT_EQ(s->CopyMoveAssociatesMask == QStringLiteral("*.x"), c.maskRead);
  }
}

TEST_F(StorageTest, SettersKeepOnlyWhatExists) {
  QDir(m_dir.path()).mkpath(QStringLiteral("target"));
  Touch(QStringLiteral("player"));
  Touch(QStringLiteral("lang/german.ini"));
  Touch(QStringLiteral("outside.ini"));
  Touch(QStringLiteral("list.TBN"));
  Touch(QStringLiteral("list.txt"));
  auto s = Open();
  s->SaveOnDestroy = false;

  s->SetCopyToDirectory(Path(QStringLiteral("target")));
  // A missing folder is refused and the earlier value stays, whereas a missing player clears the
  // name.
  s->SetCopyToDirectory(Path(QStringLiteral("gone")));
  EXPECT_EQ(s->CopyToDirectory(), Path(QStringLiteral("target")));

  struct PlayerCase {
    QString given, kept;
  };
  // A path must exist, but a bare name is kept if a program of that name can be found, so the
  // third case relies on a system that has sh.
  for (const auto& c : {PlayerCase{Path(QStringLiteral("player")), Path(QStringLiteral("player"))},
                        PlayerCase{Path(QStringLiteral("no-player")), QString()},
                        PlayerCase{QStringLiteral("sh"), QStringLiteral("sh")},
                        PlayerCase{QStringLiteral("no-such-player-here"), QString()}}) {
    SCOPED_TRACE(c.given.toStdString());
    s->SetPlayerFileName(c.given);
    EXPECT_EQ(s->PlayerFilename(), c.kept);
  }

  struct LangCase {
    const char* given;
    const char* kept;
  };
  // Names match in any case and are kept as the file spells them. outside.ini does exist, one
  // level above the language folders, so its refusal shows that a name cannot lead out of them.
  // Refused names fall back to english.ini, although neither folder holds such a file here.
  for (const auto& c : {LangCase{"german.ini", "german.ini"}, LangCase{"GERMAN.INI", "german.ini"},
                        LangCase{"french.ini", "english.ini"},
                        LangCase{"../outside.ini", "english.ini"}, LangCase{"", "english.ini"}}) {
    SCOPED_TRACE(c.given);
    s->SetLanguageFile(QString::fromUtf8(c.given));
    EXPECT_EQ(s->LangFile(), QString::fromUtf8(c.kept));
  }
  s->SetLanguageFile(QStringLiteral("german.ini"));
  EXPECT_EQ(s->LanguageFilePath(), Path(QStringLiteral("lang/german.ini")));
  Touch(QStringLiteral("userlang/german.ini"));  // the user's own copy wins
  // The path is looked up at each call, so a file added after SetLanguageFile counts.
  EXPECT_EQ(s->LanguageFilePath(), Path(QStringLiteral("userlang/german.ini")));

  // The extension is compared in any case: .TBN is taken, while list.txt is refused although it
  // exists.
  s->SetLastOpenedCatalog(Path(QStringLiteral("list.TBN")));
  EXPECT_EQ(s->LastOpenedCatalog(), Path(QStringLiteral("list.TBN")));
  s->SetLastOpenedCatalog(Path(QStringLiteral("list.txt")));  // no legacy value: empty
  EXPECT_TRUE(s->LastOpenedCatalog().isEmpty());
  s->SetAutoBatchText(QStringLiteral("Box #"));
  EXPECT_EQ(s->AutoBatchText(), QStringLiteral("Box #"));
}

TEST_F(StorageTest, StoredNamesOfMissingFilesAreDropped) {
  // Written straight into the file, past the setters that would have refused these names, so the
  // check on reading is what drops them.
  Edit([&](QSettings& f) {
    f.setValue(QStringLiteral("LastOpenedCatalog"), Path(QStringLiteral("gone.tbn")));
    f.setValue(QStringLiteral("LangFile"), QStringLiteral("klingon.ini"));
    f.setValue(QStringLiteral("WorkDirectory"), Path(QStringLiteral("gone")));
  });
  auto s = Open();
  s->SaveOnDestroy = false;
  EXPECT_TRUE(s->LastOpenedCatalog().isEmpty());
  EXPECT_EQ(s->LangFile(), QStringLiteral("english.ini"));
  EXPECT_TRUE(s->WorkDirectory().isEmpty());
}

TEST_F(StorageTest, SaveAppliesTheStoredForms) {
  {
    auto s = Open();
    // These fields are assigned without a setter, and the next run sees them corrected: the proxy
    // flag is off without an address, and search mode 1 without a local path is back at 0.
    s->FreedbUseProxy = true;  // no proxy address
    // The group mode follows from the layout name: this one gives 1 without the mode being set
    // here.
    s->ReportLayout = QStringLiteral("Albums List.fr3");
    s->FreedbSearchMode = 1;  // no local path
  }
  auto s = Open();
  s->SaveOnDestroy = false;
  EXPECT_FALSE(s->FreedbUseProxy);
  EXPECT_EQ(s->ReportGroupMode, 1);
  EXPECT_EQ(s->FreedbSearchMode, 0);
  EXPECT_EQ(TtbnStorage::ProxyPortFromText(QStringLiteral("8080")), 8080);
  EXPECT_EQ(TtbnStorage::ProxyPortFromText(QStringLiteral("http")), 80);
}

TEST_F(StorageTest, ThePasswordLivesInTheKeyringOnly) {
  {
    auto s = Open();
    s->SetFreedbUsePwd(QStringLiteral("s3cret"));
  }
  EXPECT_FALSE(FileBytes().contains("s3cret"));
  EXPECT_EQ(Open()->FreedbUsePwd(), QStringLiteral("s3cret"));

  // A password found in the file in the clear is used and moved to the keyring.
  m_keyring.Secrets.clear();
  // With the keyring emptied, the file is the only place where this run can find a password.
  Edit([](QSettings& f) { f.setValue(QStringLiteral("FreedbUsePwd"), QStringLiteral("plain")); });
  {
    auto s = Open();
    EXPECT_EQ(s->FreedbUsePwd(), QStringLiteral("plain"));
  }
  // The whole key is gone after one run, not just its value, so the next Open can get the password
  // from the keyring only.
  EXPECT_FALSE(FileBytes().contains("FreedbUsePwd"));
  EXPECT_EQ(Open()->FreedbUsePwd(), QStringLiteral("plain"));

  // Without a keyring a new password is kept for the run and never written.
  m_keyring.Works = false;
  {
    auto s = Open();
    s->SetFreedbUsePwd(QStringLiteral("runonly"));
    // The keyring refuses in this state, so the value can only come from memory.
    EXPECT_EQ(s->FreedbUsePwd(), QStringLiteral("runonly"));
  }
  EXPECT_FALSE(FileBytes().contains("runonly"));
}

TEST_F(StorageTest, ThePlayerInstalledSinceTheLastRunShowsItsToolbarAndMenu) {
  struct Case {
    bool installed, prevInstalled, toolbar, menu, toolbarAfter, menuAfter;
  };
  // Both switches turn on only if the player is new since the last run and both were off. In the
  // third case the toolbar was already on, so the choice stands and the menu stays off.
  for (const Case& c :
       {Case{true, false, false, false, true, true}, Case{true, true, false, false, false, false},
        Case{true, false, true, false, true, false},
        Case{false, false, false, false, false, false}}) {
    SCOPED_TRACE(testing::Message() << c.installed << c.prevInstalled << c.toolbar << c.menu);
    QFile::remove(File());
    // The first run notes this state in the file as WinampPrevInstalled; the second compares it
    // with the state set below.
    m_playerInstalled = c.prevInstalled;
    {
      auto s = Open();
      s->WinampShowToolbar = c.toolbar;
      s->WinampShowMenu = c.menu;
    }
    m_playerInstalled = c.installed;
    auto s = Open();
    EXPECT_EQ(s->WinampShowToolbar, c.toolbarAfter);
    EXPECT_EQ(s->WinampShowMenu, c.menuAfter);
  }
  QSettings f(File(), QSettings::IniFormat);
  // The last case had no player, and its storage was destroyed with the loop body, so 0 is on disk
  // by now.
  EXPECT_EQ(f.value(QStringLiteral("WinampPrevInstalled")).toInt(), 0);
}

TEST_F(StorageTest, ValuesBesideTheSettings) {
  auto s = Open();
  s->SaveOnDestroy = false;
  EXPECT_FALSE(s->AllowMultipleInstances());
  s->SetAllowMultipleInstances(true);
  s->SetTryingToOpenCatalog(QStringLiteral("/music/a.tbn"));
  {
    QSettings f(File(), QSettings::IniFormat);  // on disk without a Save
    EXPECT_EQ(f.value(QStringLiteral("AllowMultipleInstances")).toInt(), 1);
    EXPECT_EQ(f.value(QStringLiteral("TryingToOpenCatalog")).toString(),
              QStringLiteral("/music/a.tbn"));
  }
  // An empty path removes the key instead of storing an empty text.
  s->SetTryingToOpenCatalog(QString());
  EXPECT_FALSE(s->ValueExists(QStringLiteral("TryingToOpenCatalog")));

  s->SetMruList({QStringLiteral("/a.tbn"), QStringLiteral("/b.tbn"), QStringLiteral("/c.tbn")});
  // A shorter list replaces a longer one whole: entries two and three of the first list must not
  // survive in the file.
  s->SetMruList({QStringLiteral("/z.tbn")});
  // s is still open, so its list must be flushed before a second storage can read it.
  ASSERT_TRUE(s->Sync());
  EXPECT_EQ(Open()->MruList(), QStringList({QStringLiteral("/z.tbn")}));
}

TEST_F(StorageTest, PlatformSettingsAreReadWhateverStoppedTheRest) {
  Edit([](QSettings& f) {
    f.setValue(QStringLiteral("LegacyCodePage"), QStringLiteral("windows-1250"));
    f.setValue(QStringLiteral("PlayerEnqueueArgument"), QStringLiteral("--append"));
  });
  auto s = Open();  // a fresh file: the ordered reading stops at ReplaceSpaces
  s->SaveOnDestroy = false;
  EXPECT_EQ(s->LegacyCodePage, QStringLiteral("windows-1250"));
  EXPECT_EQ(s->PlayerEnqueueArgument, QStringLiteral("--append"));
}

// A file written before this platform's own settings existed still gives every ordered
// value; those settings read apart, whatever their place.
TEST_F(StorageTest, AFileWithoutThePlatformSettingsKeepsTheOrderedOnes) {
  {
    auto s = Open();
    s->IDMode = 0;
    s->ShowGridlines = true;
    s->ScanThreads = 3;
    ASSERT_TRUE(s->Save());
    s->SaveOnDestroy = false;
  }
  Edit([](QSettings& f) {
    for (const char* name : {"ScanThreads", "LegacyCodePage", "UncPrefixMap"}) {
      f.remove(QLatin1String(name));
    }
  });
  auto s = Open();
  s->SaveOnDestroy = false;
  EXPECT_EQ(s->IDMode, 0);
  EXPECT_TRUE(s->ShowGridlines);
  // Its key was removed, so the default 0 shows and not the saved 3. The last lines put the key
  // back alone, and it is read without the other two.
  EXPECT_EQ(s->ScanThreads, 0);
  // s is still alive here, but with SaveOnDestroy off it will not write over this value.
  Edit([](QSettings& f) { f.setValue(QStringLiteral("ScanThreads"), 2); });
  EXPECT_EQ(Open()->ScanThreads, 2);
}

TEST_F(StorageTest, AnUnwritableFileIsReported) {
  Touch(QStringLiteral("file"));
  TStorageLocation l;
  l.SettingsFile = Path(QStringLiteral("file/TBN3.conf"));  // below a plain file
  l.Secrets = &m_keyring;
  TtbnStorage s(l);
  s.SaveOnDestroy = false;
  EXPECT_FALSE(s.Save());
}

TEST(StorageArguments, SettingsFileFromArguments) {
  struct Case {
    QStringList args;
    QString file;
  };
  // Both spellings of the option work and other arguments are passed over; an option at the end
  // without a value counts as not given.
  for (const Case& c :
       {Case{{QStringLiteral("tunebinder")}, QString()},
        Case{{QStringLiteral("tunebinder"), QStringLiteral("--settings"),
              QStringLiteral("/t/s.conf")},
             QStringLiteral("/t/s.conf")},
        Case{{QStringLiteral("tunebinder"), QStringLiteral("--settings=/t/x.conf"),
              QStringLiteral("a.tbn")},
             QStringLiteral("/t/x.conf")},
        Case{{QStringLiteral("tunebinder"), QStringLiteral("--settings")}, QString()}}) {
    EXPECT_EQ(SettingsFileFromArguments(c.args), c.file)
        << c.args.join(QLatin1Char(' ')).toStdString();
  }
}

TEST(StorageGlobal, DefaultsOnlyUntilOneIsInstalled) {
  EXPECT_TRUE(Storage().FileName().isEmpty());
  TStorageLocation l;
  l.InMemory = true;
  TtbnStorage mine(l);
  mine.IDMode = 1;
  // The pointer is borrowed: the object stays the caller's, here on the stack, and nullptr goes
  // back to the default object.
  SetStorage(&mine);
  EXPECT_EQ(Storage().IDMode, 1);
  SetStorage(nullptr);
  EXPECT_EQ(Storage().IDMode, 2);
  {
    TtbnStorage shortLived(l);
    shortLived.IDMode = 0;
    SetStorage(&shortLived);
  }
  // Destroying the installed storage withdrew it, so the default object answers instead of a dead
  // pointer.
  EXPECT_EQ(Storage().IDMode, 2);
}

}  // namespace
}  // namespace tb

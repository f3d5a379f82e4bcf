// What the main window gives the engines at start: the tag writer and the network-root map.
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/ui/tmainwindow.h"
#include "audio/fileinfo.h"
#include "scriptedprompter.h"
#include "settings/ttbnstorage.h"
#include "volumes/twaitclass.h"

namespace tb {
namespace {

// Runs the whole path from the settings file through the main window's start to a tag on disk. The
// settings must be written before the window is created, because it takes them from the same
// location.
TEST(EngineSettingsTest, TagWriterAndNetworkMapComeFromTheSettings) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  TStorageLocation location;
  location.SettingsFile = dir.filePath(QStringLiteral("settings.ini"));
  {
    TtbnStorage s(location);
    s.IDMode = 1;  // ID3v2 only
    // Only the first entry is usable: the second has no "=", the third no prefix before it. The
    // blanks around "=" are not part of the pair.
    s.UncPrefixMap = {QStringLiteral("\\\\srv\\music = /mnt/music"), QStringLiteral("no map"),
                      QStringLiteral("=/x")};
  }
  QDir().mkpath(dir.filePath(QStringLiteral("music")));
  const QString song = dir.filePath(QStringLiteral("music/song.mp3"));
  ASSERT_TRUE(QFile::copy(
      QStringLiteral(TB_FIXTURES_DIR) + QStringLiteral("/ui/music/Abba/Gold/01 Dancing Queen.mp3"),
      song));
  // QFile::copy carries the source's permissions over, and a read-only copy could not take the new
  // tag.
  QFile::setPermissions(song, QFile::ReadOwner | QFile::WriteOwner);

  test::TScriptedPrompter prompter;
  // Both settings are global, so they are emptied first; what is found below must come from the
  // window.
  SetTagWriter(nullptr);
  vol::SetUncPrefixMap({});
  TMainWindow w(location);
  w.Settings().AutosaveAfterScan = false;
  w.Settings().DontShowPropsAfterScan = true;
  EXPECT_EQ(vol::UncPrefixMap(),
            (std::vector<std::pair<std::string, std::string>>{{"\\\\srv\\music", "/mnt/music"}}));
  ASSERT_NE(TagWriter(), nullptr);

  // Supplies the folder to scan in place of a dialog.
  w.AddVolumePathsOverride = [&] {
    return std::optional<QStringList>(QStringList{dir.filePath(QStringLiteral("music"))});
  };
  w.AddVolume();
  ASSERT_EQ(w.Catalog().VolumeCount(), 1u);
  TcatNode* root = w.Catalog().Volumes[0]->RootFolder;
  ASSERT_EQ(root->Files.size(), 1u);
  TcatItem* item = root->Files[0];
  item->SetTitle("Written Back");
  EXPECT_TRUE(item->WriteBackTag());

  // The file has the new title in an ID3v2 tag and, with "ID3v2 only", no ID3v1 tag.
  audio::TTagInfo tags;
  ASSERT_TRUE(audio::ReadTags(tags, song.toStdString()));
  EXPECT_TRUE(tags.HasV2);
  EXPECT_EQ(tags.V2Title, "Written Back");
  EXPECT_FALSE(tags.HasV1);
}

}  // namespace
}  // namespace tb

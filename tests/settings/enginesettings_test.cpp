// The settings as the engines get them.
#include "settings/enginesettings.h"

#include <gtest/gtest.h>

#include "settings/ttbnstorage.h"

namespace tb {
namespace {

// Each line is split into a UNC prefix and a local path, with the blanks around both trimmed. A
// line without "=", or with either side empty, adds no entry, so the second case gives an empty
// map.
TEST(EngineSettings, NetworkRootMapLines) {
  using TMap = std::vector<std::pair<std::string, std::string>>;
  const struct {
    QStringList Lines;
    TMap Map;
  } cases[] = {
      {{QStringLiteral("\\\\srv\\music = /mnt/music")}, {{"\\\\srv\\music", "/mnt/music"}}},
      {{QStringLiteral("no map"), QStringLiteral("=/x"), QStringLiteral("\\\\a=")}, {}},
      // Only the first "=" divides.
      {{QStringLiteral("\\\\b\\c=/m/x=y"), QStringLiteral("\\\\d=/e")},
       {{"\\\\b\\c", "/m/x=y"}, {"\\\\d", "/e"}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseUncPrefixMap(c.Lines), c.Map) << c.Lines.join(QLatin1Char('|')).toStdString();
  }
}

TEST(EngineSettings, VolumeAndFileOptionsFollowTheStore) {
  TStorageLocation location;
  location.InMemory = true;
  TtbnStorage s(location);
  // IDMode starts at 2 and FastUpdate at true, so finding 0 and false in the engine settings shows
  // that they came from this store.
  s.IDMode = 0;
  s.DontScanShortFiles = true;
  s.FastUpdate = false;
  s.ChangeSNIfNeeded = true;
  s.AutosaveAfterScan = false;
  s.SetAutoBatchText(QStringLiteral("CD #"));
  const vol::TVolumeSettings v = VolumeSettings(s);
  EXPECT_EQ(v.FileOptions.IDMode, 0);
  EXPECT_TRUE(v.FileOptions.DontScanShortFiles);
  EXPECT_FALSE(v.FileOptions.FastUpdate);
  EXPECT_TRUE(v.ChangeSNIfNeeded);
  EXPECT_FALSE(v.AutosaveAfterScan);
  EXPECT_EQ(v.AutoBatchText, "CD #");
}

}  // namespace
}  // namespace tb

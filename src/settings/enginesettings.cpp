/*
 * Copies stored settings into the option structures of the audio and volume code, and installs
 * those that hold for the whole process. FileInfoOptions feeds both the tag writer and the volume
 * settings, so both start from the same values. The results are copies: a changed setting takes
 * effect when these functions run again.
 */
#include "settings/enginesettings.h"

#include <algorithm>

#include "core/tcatalog.h"
#include "settings/ttbnstorage.h"
#include "volumes/twaitclass.h"

namespace tb {

std::vector<std::pair<std::string, std::string>> ParseUncPrefixMap(const QStringList& lines) {
  std::vector<std::pair<std::string, std::string>> map;
  for (const QString& line : lines) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Covers a line without "=" (-1) and one that begins with it (0). The split is at the first
    // "=", so "//s/m=/a=b" maps "//s/m" to "/a=b".
    if (eq <= 0) {
      continue;
    }
    const QString from = line.left(eq).trimmed();
    const QString to = line.mid(eq + 1).trimmed();
    if (!from.isEmpty() && !to.isEmpty()) {
      map.emplace_back(from.toStdString(), to.toStdString());
    }
  }
  return map;
}

audio::TFileInfoOptions FileInfoOptions(const TtbnStorage& storage) {
  audio::TFileInfoOptions o;
  o.IDMode = storage.IDMode;
  o.DontScanShortFiles = storage.DontScanShortFiles;
  o.FastUpdate = storage.FastUpdate;
  // Tags keep the ID3 default code page; the settings' LegacyCodePage is for catalogs.
  return o;
}

vol::TVolumeSettings VolumeSettings(const TtbnStorage& storage) {
  vol::TVolumeSettings s;
  s.EjectMediaAfterScan = storage.EjectMediaAfterScan;
  s.ChangeSNIfNeeded = storage.ChangeSNIfNeeded;
  s.DontShowPropsAfterScan = storage.DontShowPropsAfterScan;
  s.AutosaveAfterScan = storage.AutosaveAfterScan;
  s.FileOptions = FileInfoOptions(storage);
  s.AutoBatchText = storage.AutoBatchText().toStdString();
  s.AutoBatchIncrementStart = storage.AutoBatchIncrementStart;
  // A stored 12 becomes 8 and -1 becomes 0, the value that leaves the count to the drive type.
  s.ScanThreads = std::clamp(storage.ScanThreads, 0, 8);
  return s;
}

void InstallEngineSettings(const TtbnStorage& storage) {
  audio::InstallTagWriter(FileInfoOptions(storage));
  vol::SetUncPrefixMap(ParseUncPrefixMap(storage.UncPrefixMap));
  SetNetworkRootResolver([](const TSubCatalog& v) { return vol::LocalNetworkRoot(v); });
}

}  // namespace tb

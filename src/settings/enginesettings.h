#pragma once
// Turns the settings into the options the engines read. The windowed program and
// tunebinder-cli both call InstallEngineSettings at start (and again after the settings
// change), so the engines run alike in both.

#include <string>
#include <utility>
#include <vector>

#include <QStringList>

#include "audio/fileinfo.h"
#include "volumes/volumeworkflows.h"

namespace tb {

class TtbnStorage;

// Lines "\\server\share=/local/folder"; others are ignored.
std::vector<std::pair<std::string, std::string>> ParseUncPrefixMap(const QStringList& lines);

// The file reader's and tag writer's options: IDMode, DontScanShortFiles, FastUpdate.
audio::TFileInfoOptions FileInfoOptions(const TtbnStorage& storage);

// The volume workflows' settings. AutosaveAfterScan and AutoName are the settings' and the
// run's own; a caller that saves by itself clears AutosaveAfterScan.
vol::TVolumeSettings VolumeSettings(const TtbnStorage& storage);

// Installs the process-wide engine settings: the tag writer with FileInfoOptions, the
// network-root map (UncPrefixMap) and the catalog's resolver of Windows network roots.
void InstallEngineSettings(const TtbnStorage& storage);

}  // namespace tb

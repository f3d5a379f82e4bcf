#pragma once
// File > Import > Catalog... / Categories... and File > Export > Categories...

#include <QString>

namespace tb {

class IMainHost;

// A Windows-style filter ("Text files (*.txt)|*.txt|...") as Qt's ("Text files (*.txt);;...").
QString QtFileFilter(const QString& windowsFilter);

void InstallImportCommands(IMainHost& host);

}  // namespace tb

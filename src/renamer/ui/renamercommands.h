#pragma once
// The renamer's commands of the main window: "Renamer" and its four pages (Tools menu).

namespace tb {

class IMainHost;

void InstallRenamerCommands(IMainHost& host);

}  // namespace tb

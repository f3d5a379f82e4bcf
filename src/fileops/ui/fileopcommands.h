#pragma once
// Delete, Copy / Move To, New Folder and the reconcile after a drag out, bound to the main
// window's commands.

namespace tb {
class IMainHost;
}

namespace tb::fileops {

void InstallFileOpCommands(IMainHost& host);

}  // namespace tb::fileops

#pragma once
// A temporary folder with two fake "drives" D/ and E/ below it (their mount points), and the
// root file system, installed as the process's drive services for one test.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "platform/drives.h"

namespace tb::renamer::testing {

// A drive known by its name and mount point only.
inline TDriveFacts DriveAt(const std::string& id, const std::string& mountPoint) {
  TDriveFacts f;
  f.Id = id;
  f.MountPoint = mountPoint;
  return f;
}

class TFakeDrives final : public IDriveServices {
 public:
  std::vector<std::string> Mounts;  // with trailing "/"
  std::optional<TDriveFacts> QueryDrive(const std::string& path) override {
    std::optional<TDriveFacts> best;
    for (const auto& m : Mounts) {
      if (path.rfind(m, 0) == 0 || path + "/" == m) {
        if (!best || m.size() > best->MountPoint.size()) {
          best = DriveAt(m, m);
        }
      }
    }
    return best;
  }
  std::vector<TDriveFacts> PresentDrives() override { return {}; }
  bool DirectoryExists(const std::string& path) override {
    return std::filesystem::is_directory(path);
  }
};

class TRenamerFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tbren-XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    Root = tmpl;
    std::filesystem::create_directories(Root + "/D/Music/Old");
    std::filesystem::create_directories(Root + "/E");
    Drives.Mounts = {"/", Root + "/D/", Root + "/E/"};
    SetDriveServices(&Drives);
  }
  void TearDown() override {
    SetDriveServices(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
  }
  // Creates the file (and its folders) below Root; returns its full path.
  std::string Touch(const std::string& rel, const std::string& content = "x") {
    std::string full = Root + "/" + rel;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    std::ofstream(full) << content;
    return full;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  std::string Root;
  TFakeDrives Drives;
};

}  // namespace tb::renamer::testing

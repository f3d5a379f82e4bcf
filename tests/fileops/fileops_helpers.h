#pragma once
// A catalog whose volumes are real temporary folders behind a fake drive table: a fixed
// disk, two CD drives (a disc in the first), and a RAM disk on another file system.

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../volumes/fakedrivetable.h"
#include "core/tcatalog.h"
#include "fileops/tcatfileop.h"
#include "volumes/tdmthread.h"

namespace tb::fileops::test {

std::string MakeTempDir(const std::string& parent);  // with a trailing "/"
void RemoveTree(const std::string& dir);
void WriteFile(const std::string& path, const std::string& bytes);
std::string ReadFile(const std::string& path);  // "<missing>" when it cannot be read
bool Exists(const std::string& path);
std::vector<std::string> Entries(const std::string& dir);

struct TFixture {
  TFixture();
  ~TFixture();

  TSubCatalog* AddVolume(const std::string& name, const std::string& root);
  TcatNode* AddFolder(TcatNode* parent, const std::string& name, bool onDisk = true);
  TcatItem* AddFile(TcatNode* folder, const std::string& name, const std::string& bytes,
                    bool onDisk = true);
  // Scripted answers to the engine's questions: answer and, for "Rename", the new name.
  void Answer(std::initializer_list<std::pair<int, std::string>> list);
  std::vector<std::string> CatalogPaths(const TSubCatalog* v = nullptr) const;

  std::string base, disk, cd0, cd1, shmBase;
  vol::test::TFakeDriveTable drives;
  vol::TDMThread monitor{&drives, false};
  TCatalog catalog;
  TcatFileOp op{&monitor};
  std::vector<std::pair<int, std::string>> answers;
  std::vector<std::pair<int, std::string>> asked;  // question kind and its text
};

}  // namespace tb::fileops::test

/*
 * Builds the world the file operation tests run in: temporary folders on disk, a catalog whose
 * records point at them, and a fake table that presents them as drives. A record is linked into
 * the catalog first and its path taken afterwards, since the path depends on its parents.
 * Questions from the engine are logged and answered from a script. The drive folders live below
 * two base folders, which the destructor removes.
 */
#include "fileops_helpers.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace tb::fileops::test {

std::string MakeTempDir(const std::string& parent) {
  std::string pattern = parent + "/tbfileops-XXXXXX";
  // mkdtemp replaces the X characters in place, so pattern holds the real name afterwards.
  if (::mkdtemp(pattern.data()) == nullptr) {
    return {};
  }
  return pattern + "/";
}

void RemoveTree(const std::string& dir) {
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  // The temporary stream closes at the end of the statement, so the bytes can be read back at
  // once.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "<missing>";
  }
  std::ostringstream s;
  // An empty file gives an empty string, which keeps it apart from a missing one.
  s << in.rdbuf();
  return s.str();
}

bool Exists(const std::string& path) {
  struct stat st {};
  // lstat does not follow links, so a dangling link counts as existing.
  return ::lstat(path.c_str(), &st) == 0;
}

std::vector<std::string> Entries(const std::string& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    out.push_back(e.path().filename().string());
  }
  // Directory order is unspecified; sorting by bytes puts capitals first, as the expected lists
  // do.
  std::sort(out.begin(), out.end());
  return out;
}

TFixture::TFixture() {
  base = MakeTempDir("/tmp");
  disk = base + "disk/";
  cd0 = base + "cd0/";
  cd1 = base + "cd1/";
  for (const auto& d : {disk, cd0, cd1}) {
    std::filesystem::create_directories(d);
  }
  drives.AddDrive("vda", disk, kDriveFixed, 0x1111);
  drives.AddDrive("sr0", cd0, kDriveCdRom, 0xCD01);
  drives.AddDrive("sr1", cd1, kDriveCdRom, 0, false);
  shmBase = MakeTempDir("/dev/shm");
  if (!shmBase.empty()) {
    drives.AddDrive("shm", shmBase, kDriveRamDisk, 0x5111);
  }
  op.OnAskError = [this](int kind, TFileOpObject, std::string& text, int& answer) {
    asked.emplace_back(kind, text);
    // With the script used up the answer is abort, so an unexpected question ends the run instead
    // of repeating.
    if (answers.empty()) {
      answer = kAbort;
      return;
    }
    answer = answers.front().first;
    if (!answers.front().second.empty()) {
      text = answers.front().second;
    }
    answers.erase(answers.begin());
  };
}

TFixture::~TFixture() {
  RemoveTree(base);
  if (!shmBase.empty()) {
    RemoveTree(shmBase);
  }
}

TSubCatalog* TFixture::AddVolume(const std::string& name, const std::string& root) {
  std::filesystem::create_directories(root);
  auto v = std::make_unique<TSubCatalog>();
  v->Catalog = &catalog;
  v->SetRootPath(root);
  v->Name = name;
  v->RootFolder->SetNameText(name);
  return catalog.AddVolume(std::move(v));
}

TcatNode* TFixture::AddFolder(TcatNode* parent, const std::string& name, bool onDisk) {
  auto n = std::make_unique<TcatNode>();
  n->SetNameText(name);
  TcatNode* f = parent->AddFolder(std::move(n));
  catalog.AssignIndex(f);
  if (onDisk) {
    std::filesystem::create_directories(f->FullPath());
  }
  return f;
}

TcatItem* TFixture::AddFile(TcatNode* folder, const std::string& name, const std::string& bytes,
                            bool onDisk) {
  auto i = std::make_unique<TcatItem>();
  i->SetFileName(name);
  i->SetTitle(name);
  // Set from the bytes given, whether or not a file is written.
  i->Size = static_cast<uint32_t>(bytes.size());
  TcatItem* f = folder->AddFile(std::move(i));
  catalog.AssignIndex(f);
  if (onDisk) {
    WriteFile(f->FullPath(), bytes);
  }
  return f;
}

void TFixture::Answer(std::initializer_list<std::pair<int, std::string>> list) {
  // Replaces what an earlier script left over.
  answers.assign(list.begin(), list.end());
}

std::vector<std::string> TFixture::CatalogPaths(const TSubCatalog* v) const {
  std::vector<std::string> out;
  std::vector<TcatItem*> files;
  catalog.AllFiles(files);
  for (const TcatItem* f : files) {
    if (v == nullptr || f->Volume() == v) {
      out.push_back(f->FullPath());
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace tb::fileops::test

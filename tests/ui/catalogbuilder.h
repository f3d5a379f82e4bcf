/*
 * Each helper makes an object, fills it, hands ownership to its parent and returns a plain
 * pointer, valid while the parent keeps the object. Build from the volume down, because folders
 * and files need an existing parent.
 */
#pragma once
// Small catalogs built in code for the view tests.

#include <memory>
#include <string>

#include "core/tcatalog.h"

namespace tb::test {

struct TFileSpec {
  std::string Name;
  std::string Artist;
  std::string Album;
  std::string Title;
  uint16_t Track = kNoTrack;
  uint32_t Size = 1000;
  uint32_t Duration = 60;
  bool HasTag = true;
};

inline TSubCatalog* AddVolume(TCatalog& c, const std::string& name, uint32_t driveType = 3) {
  auto v = std::make_unique<TSubCatalog>();
  v->Name = name;
  // The path is just text; no folder is created on disk.
  v->RootPath = "/music/" + name + "/";
  v->DriveType = driveType;
  v->RootFolder->SetNameText(name);
  return c.AddVolume(std::move(v));
}

inline TcatNode* AddFolder(TcatNode* parent, const std::string& name) {
  auto f = std::make_unique<TcatNode>();
  f->SetNameText(name);
  return parent->AddFolder(std::move(f));
}

inline TcatItem* AddFile(TcatNode* folder, const TFileSpec& s) {
  auto f = std::make_unique<TcatItem>();
  // The views point into s, and slots not set below stay empty.
  std::string_view texts[kItemStrCount] = {};
  texts[kTitle] = s.Title;
  texts[kArtist] = s.Artist;
  texts[kAlbum] = s.Album;
  texts[kFileName] = s.Name;
  f->SetTexts(texts);
  f->Track = s.Track;
  f->Size = s.Size;
  f->Duration = s.Duration;
  f->HasTag = s.HasTag;
  return folder->AddFile(std::move(f));
}

}  // namespace tb::test

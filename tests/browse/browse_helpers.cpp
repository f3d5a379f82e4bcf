/*
 * Builds catalogs in memory: each volume, folder or file is made on the heap, moved into its owner
 * and handed back as the raw pointer the owner returns.
 */
#include "browse_helpers.h"

#include <memory>

namespace tb::browse::testing {

TTestCatalog::TTestCatalog() {
  // A category is an index into this list, so the default 0 picks "None" and 1 picks "Rock".
  Cat.Categories = {"None", "Rock", "Jazz"};
}

TSubCatalog* TTestCatalog::AddVolume(const std::string& name) {
  auto v = std::make_unique<TSubCatalog>();
  v->Name = name;
  v->RootPath = "/media/" + name + "/";
  if (!v->RootFolder) {
    v->SetRootFolder(std::make_unique<TcatNode>());
  }
  v->RootFolder->SetNameText(name);
  return Cat.AddVolume(std::move(v));
}

TcatNode* TTestCatalog::AddFolder(TcatNode* parent, const std::string& name,
                                  const std::string& user, uint32_t category) {
  auto n = std::make_unique<TcatNode>();
  n->SetNameText(name);
  n->Category = category;
  TcatNode* added = parent->AddFolder(std::move(n));
  if (!user.empty()) {
    added->SetUserField(user);
  }
  return added;
}

TcatItem* TTestCatalog::AddFile(TcatNode* folder, const TFileSpec& s) {
  auto f = std::make_unique<TcatItem>();
  // The order must follow the item's string slots. The views borrow from s, which outlives the
  // SetTexts call.
  const std::string_view texts[kItemStrCount] = {s.Title, s.Artist,  s.Album, "",
                                                 "",      s.Comment, s.User,  s.Name};
  f->SetTexts(texts);
  f->Size = s.Size;
  f->Bitrate = s.Bitrate;
  f->SampleRate = s.SampleRate;
  f->Channels = s.Channels;
  f->Category = s.Category;
  f->DateModified = s.Date;
  // A user field or a file name alone does not count as a tag: {.Name = "u1"} gives an untagged
  // file.
  f->HasTag = !(s.Title.empty() && s.Artist.empty() && s.Album.empty() && s.Comment.empty());
  return folder->AddFile(std::move(f));
}

}  // namespace tb::browse::testing

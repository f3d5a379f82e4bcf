/*
 * Implements the folder tree of a volume: a folder owns its files and subfolders, and deleting it
 * deletes the branch below. Children point back through Parent and Folder, and Volume leads on to
 * the catalog, so the links in both directions have to change together when something is added or
 * removed. Paths are built by climbing to the root folder, the one without a parent. Totals,
 * category changes and the search for changed tags descend recursively through the branch.
 */
#include <algorithm>
#include <cstdio>
#include <functional>
#include <unordered_set>

#include "core/catalogdetail.h"
#include "core/genres.h"
#include "core/tcatalog.h"
#include "platform/drives.h"
#include "platform/text.h"
#include "platform/texts.h"

namespace tb {

using namespace catalog_detail;

// ---------------------------------------------------------------------------------------
// TcatNode

TcatNode::~TcatNode() {
  // Leaves the parent's list first, so the parent never holds a pointer to a half-destroyed
  // folder.
  if (Parent != nullptr) {
    UnlinkFromBack(Parent->Folders, this);
    Parent = nullptr;
  }
  // Each child's destructor removes it from this list, which is what ends the loop; a loop with
  // iterators would break as the list shrinks.
  while (!Files.empty()) {
    delete Files.back();  // unlinks itself
  }
  while (!Folders.empty()) {
    delete Folders.back();
  }
}

// Takes ownership and hands this folder's volume to the whole added branch. The catalog is not
// marked as modified here.
TcatNode* TcatNode::AddFolder(std::unique_ptr<TcatNode> folder) {
  TcatNode* f = folder.release();
  f->Parent = this;
  SetVolumeDeep(f, Volume);
  Folders.push_back(f);
  return f;
}

TcatItem* TcatNode::AddFile(std::unique_ptr<TcatItem> file) {
  TcatItem* f = file.release();
  f->Folder = this;
  Files.push_back(f);
  return f;
}

// The root folder gives an empty path. For others the chain is gathered from the deepest folder
// up, without the root, and written backwards: the chain b, a becomes "a/b", with no separator at
// either end.
std::string TcatNode::RelativePath() const {
  if (Parent == nullptr) {
    return {};
  }
  char sep = Volume != nullptr ? Volume->Separator() : '/';
  std::vector<const TcatNode*> chain;
  for (const TcatNode* f = this; f->Parent != nullptr; f = f->Parent) {
    chain.push_back(f);
  }
  std::string out;
  for (size_t i = chain.size(); i-- > 0;) {
    out.append(chain[i]->Name());
    if (i > 0) {
      out += sep;
    }
  }
  return out;
}

// The path within the volume, with a separator at both ends: "/" for the root folder and "/a/b/"
// for a folder b in a.
std::string TcatNode::Location() const {
  char sep = Volume != nullptr ? Volume->Separator() : '/';
  std::string out(1, sep);
  if (Parent != nullptr) {
    out += RelativePath();
    out += sep;
  }
  return out;
}

std::string TcatNode::FullPath() const {
  char sep = Volume != nullptr ? Volume->Separator() : '/';
  std::string out = Volume != nullptr ? Volume->RootPath : std::string();
  // Nothing is put between the two parts, so RootPath must bring its own trailing separator:
  // "/mnt/cd/" and "a" give "/mnt/cd/a/".
  out += RelativePath();
  // For the root folder a RootPath that already ends in the separator does not get a second one.
  if (out.empty() || out.back() != sep) {
    out += sep;
  }
  return out;
}

uint32_t TcatNode::FileCount() const {
  uint32_t n = static_cast<uint32_t>(Files.size());
  for (const TcatNode* f : Folders) {
    n += f->FileCount();
  }
  return n;
}

uint32_t TcatNode::FolderCount() const {
  uint32_t n = static_cast<uint32_t>(Folders.size());
  for (const TcatNode* f : Folders) {
    n += f->FolderCount();
  }
  return n;
}

uint64_t TcatNode::TotalSize() const {
  // Summed in 64 bits, so a branch of more than 4 GiB still gives its true size.
  uint64_t n = 0;
  for (const TcatItem* i : Files) {
    n += i->Size;
  }
  for (const TcatNode* f : Folders) {
    n += f->TotalSize();
  }
  return n;
}

uint32_t TcatNode::FilesSize() const {
  uint32_t n = 0;
  for (const TcatItem* i : Files) {
    n += i->Size;
  }
  return n;
}

uint32_t TcatNode::TotalDuration() const {
  uint32_t n = FilesDuration();
  for (const TcatNode* f : Folders) {
    n += f->TotalDuration();
  }
  return n;
}

uint32_t TcatNode::FilesDuration() const {
  uint32_t n = 0;
  for (const TcatItem* i : Files) {
    n += i->Duration;
  }
  return n;
}

// The whole list is tried for an exact match before case is ignored. With "A.mp3" and "a.mp3" side
// by side, each name therefore finds its own file, while "A.MP3" finds whichever comes first.
TcatItem* TcatNode::FindFile(std::string_view name) const {
  for (TcatItem* i : Files) {
    if (i->FileName() == name) {
      return i;
    }
  }
  for (TcatItem* i : Files) {
    if (text::EqualsIgnoreCase(i->FileName(), name)) {
      return i;
    }
  }
  return nullptr;
}

TcatNode* TcatNode::FindFolder(std::string_view name) const {
  for (TcatNode* f : Folders) {
    if (f->Name() == name) {
      return f;
    }
  }
  for (TcatNode* f : Folders) {
    if (text::EqualsIgnoreCase(f->Name(), name)) {
      return f;
    }
  }
  return nullptr;
}

TCatalog* TcatNode::Catalog() const {
  return Volume != nullptr ? Volume->Catalog : nullptr;
}

void TcatNode::SetCategory(uint32_t id) {
  if (Category != id) {
    Category = id;
    MarkModified(Catalog());
  }
}

// Overwrites the category of the folder and everything below it; the catalog is marked only if
// some id really differs.
void TcatNode::SetCategoryDeep(uint32_t id) {
  SetCategory(id);
  for (TcatItem* i : Files) {
    i->SetCategory(id);
  }
  for (TcatNode* f : Folders) {
    f->SetCategoryDeep(id);
  }
}

void TcatNode::ReplaceCategory(uint32_t oldId, uint32_t newId) {
  if (Category == oldId) {
    SetCategory(newId);
  }
  for (TcatNode* f : Folders) {
    f->ReplaceCategory(oldId, newId);
  }
  for (TcatItem* i : Files) {
    i->ReplaceCategory(oldId, newId);
  }
}

// Run this once per deletion on a branch: a second pass would lower the ids above the deleted one
// again.
void TcatNode::CategoryDeleted(uint32_t deletedId) {
  if (Category == deletedId) {
    SetCategory(0);
  } else if (Category > deletedId) {
    SetCategory(Category - 1);
  }
  for (TcatNode* f : Folders) {
    f->CategoryDeleted(deletedId);
  }
  for (TcatItem* i : Files) {
    i->CategoryDeleted(deletedId);
  }
}

void TcatNode::SetUserField(std::string_view text) {
  std::string_view cut = text::CutAtCharBoundary(text, kMaxStringBytes);
  if (cut != UserField()) {
    m_str.Set(1, cut, kMaxStringBytes);
    MarkModified(Catalog());
  }
}

std::string_view TcatNode::UserFieldFirstLine() const {
  return FirstLine(UserField());
}

bool TcatNode::HasChangedTags() const {
  for (const TcatNode* f : Folders) {
    if (f->HasChangedTags()) {
      return true;
    }
  }
  for (const TcatItem* i : Files) {
    if (i->TagChanged) {
      return true;
    }
  }
  return false;
}

// Detaches without deleting, so the caller becomes responsible for the child. Clearing Parent
// keeps the child's destructor from reaching back into this folder.
void TcatNode::RemoveFolder(TcatNode* child) {
  UnlinkFromBack(Folders, child);
  if (child != nullptr && child->Parent == this) {
    child->Parent = nullptr;
  }
}

// The file survives, but without a folder it no longer has a volume or catalog.
void TcatNode::RemoveFile(TcatItem* child) {
  UnlinkFromBack(Files, child);
  if (child != nullptr && child->Folder == this) {
    child->Folder = nullptr;
  }
}

}  // namespace tb

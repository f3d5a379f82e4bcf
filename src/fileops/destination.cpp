/*
 * Holds the rules for copy and move destinations and makes new folders. Most functions work on
 * plain values and touch neither disk nor catalog; CreateNewFolder alone does both, and gets its
 * name from FreeFolderName.
 */
#include "fileops/destination.h"

#include <memory>

#include "core/tcatalog.h"
#include "fileops/fileio.h"
#include "platform/texts.h"

namespace tb::fileops {

std::string NormalizeDestination(const std::string& text) {
  if (text.empty() || text.back() == '/') {
    return text;
  }
  return text + "/";
}

bool DestinationSyntaxValid(const std::string& path) {
  if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
    return false;
  }
  return path.find("//") == std::string::npos;
}

// With nine entries and a new one there are ten for a moment, and position 9 is cut off. If the
// entry was already at position 3, that copy goes instead and the count stays nine.
void AddToHistory(std::vector<std::string>& history, const std::string& entry) {
  history.insert(history.begin(), entry);
  for (size_t i = 1; i < history.size() && i < 10; ++i) {
    if (history[i] == entry) {
      history.erase(history.begin() + static_cast<long>(i));
      return;
    }
  }
  if (history.size() >= 10) {
    history.erase(history.begin() + 9, history.end());
  }
}

std::string CommonLocation(const std::vector<TcatItem*>& files,
                           const std::vector<TcatNode*>& folders) {
  std::string common;
  bool first = true;
  // The first location sets the standard and each later one must equal it. A file in a folder and
  // a subfolder of that folder therefore agree.
  auto take = [&](const std::string& location) {
    if (first) {
      common = location;
      first = false;
      return true;
    }
    return common == location;
  };
  for (const TcatItem* f : files) {
    if (!take(f->Folder != nullptr ? f->Folder->FullPath() : std::string())) {
      return {};
    }
  }
  for (const TcatNode* n : folders) {
    if (!take(n->Parent != nullptr ? n->Parent->FullPath() : std::string())) {
      return {};
    }
  }
  return common;
}

std::string FreeFolderName(const std::string& base,
                           const std::function<bool(const std::string&)>& taken) {
  if (!taken(base)) {
    return base;
  }
  // Has no upper limit, so it ends only when `taken` returns false for some number.
  for (int n = 2;; ++n) {
    std::string name = base + " " + std::to_string(n);
    if (!taken(name)) {
      return name;
    }
  }
}

TcatNode* CreateNewFolder(TCatalog& catalog, TcatNode* parent) {
  if (parent == nullptr) {
    return nullptr;
  }
  const std::string where = parent->FullPath();
  // The parent may be known to the catalog but absent from the disk, so it is made first.
  if (!ForceDirectories(where)) {
    return nullptr;
  }
  // The name must be free on both sides, as a catalogued folder need not exist on disk. The path
  // is joined without a separator, which relies on FullPath ending in one.
  const std::string name = FreeFolderName(StringText(51), [&](const std::string& n) {
    return PathExists(where + n) || parent->FindFolder(n) != nullptr;
  });
  if (!ForceDirectories(where + name)) {
    return nullptr;
  }
  // The catalog is touched only after the disk folder exists, so a failure above leaves no record
  // without a folder.
  auto node = std::make_unique<TcatNode>();
  node->SetNameText(name);
  TcatNode* made = parent->AddFolder(std::move(node));
  catalog.AssignIndex(made);
  if (catalog.Observer != nullptr) {
    catalog.Observer->FolderCreated(made);
  }
  catalog.Modified = true;
  return made;
}

bool ValidFileName(const std::string& name) {
  return !name.empty() && name.find_first_of("\\/:*?\"<>|") == std::string::npos;
}

}  // namespace tb::fileops

#pragma once
// Small helpers shared by the files of the catalog model (tcatitem.cpp, tcatnode.cpp,
// tsubcatalog.cpp, tcatalog.cpp); not for use elsewhere.

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/tcatalog.h"
#include "platform/text.h"

namespace tb::catalog_detail {

inline std::string_view FirstLine(std::string_view s) {
  size_t p = s.find_first_of("\r\n");
  return p == std::string_view::npos ? s : s.substr(0, p);
}

inline std::string Cut(std::string_view s, size_t limit = kMaxStringBytes) {
  return std::string(text::CutAtCharBoundary(s, limit));
}

inline void MarkModified(TCatalog* c) {
  if (c != nullptr) {
    c->Modified = true;
  }
}

template <class T>
inline void UnlinkFromBack(std::vector<T*>& list, T* child) {
  for (size_t i = list.size(); i-- > 0;) {
    if (list[i] == child) {
      list.erase(list.begin() + static_cast<long>(i));
      return;
    }
  }
}

inline void SetVolumeDeep(TcatNode* folder, TSubCatalog* volume) {
  folder->Volume = volume;
  for (TcatNode* f : folder->Folders) {
    SetVolumeDeep(f, volume);
  }
}

inline void CollectTree(TcatNode* folder, std::vector<TcatNode*>& folders,
                        std::vector<TcatItem*>& files) {
  folders.push_back(folder);
  files.insert(files.end(), folder->Files.begin(), folder->Files.end());
  for (TcatNode* f : folder->Folders) {
    CollectTree(f, folders, files);
  }
}

inline bool IsInSubtree(const TcatNode* folder, const TcatNode* top) {
  for (const TcatNode* f = folder; f != nullptr; f = f->Parent) {
    if (f == top) {
      return true;
    }
  }
  return false;
}

inline std::vector<std::string_view> SplitComponents(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start < s.size()) {
    size_t p = s.find(sep, start);
    if (p == std::string_view::npos) {
      out.push_back(s.substr(start));
      break;
    }
    out.push_back(s.substr(start, p - start));
    start = p + 1;
  }
  return out;
}

inline std::string LastComponent(std::string_view path, char sep) {
  while (!path.empty() && path.back() == sep) {
    path.remove_suffix(1);
  }
  size_t p = path.rfind(sep);
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

inline int Sign(int v) {
  return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

template <class T>
inline int CompareNumbers(T a, T b) {
  return a < b ? -1 : (a > b ? 1 : 0);
}

inline int ComparePointers(const void* a, const void* b) {
  return std::less<const void*>()(a, b) ? -1 : (a == b ? 0 : 1);
}

inline bool StartsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

inline bool IsUncPath(std::string_view p) {
  return p.size() >= 2 && p[0] == '\\' && p[1] == '\\';
}

// Whether root (ending in a separator) begins directory (ending in one), component by
// component ignoring letter case. For Windows drive paths the drive letter is not
// compared; directory must then be in the same notation.
inline bool RootIsPrefix(std::string_view root, std::string_view dir, bool windows,
                         size_t* consumed) {
  if (StartsWith(dir, root)) {
    *consumed = root.size();
    return true;
  }
  char sep = windows ? '\\' : '/';
  size_t skip = windows && !root.empty() && !dir.empty() ? 1 : 0;
  auto rc = SplitComponents(root.substr(skip), sep);
  auto dc = SplitComponents(dir.substr(skip), sep);
  if (rc.size() > dc.size()) {
    return false;
  }
  size_t used = skip;
  for (size_t i = 0; i < rc.size(); ++i) {
    if (!text::EqualsIgnoreCase(rc[i], dc[i])) {
      return false;
    }
    used += dc[i].size() + 1;
  }
  *consumed = std::min(used, dir.size());
  return true;
}

// Splits a file path at its last separator: directory (with the separator) and name.
inline std::pair<std::string_view, std::string_view> SplitFilePath(std::string_view path,
                                                                   char sep) {
  size_t p = path.rfind(sep);
  if (p == std::string_view::npos) {
    return {std::string_view(), path};
  }
  return {path.substr(0, p + 1), path.substr(p + 1)};
}
inline std::string WithSlash(std::string_view p) {
  std::string s(p);
  if (s.empty() || s.back() != '/') {
    s += '/';
  }
  return s;
}
// Length of the mount point at the start of a POSIX RootPath ("/" when unknown).
inline size_t MountPrefix(const TSubCatalog& v) {
  if (v.MountPrefixLength > 0 && v.MountPrefixLength <= v.RootPath.size()) {
    return v.MountPrefixLength;
  }
  return v.RootPath.empty() ? 0 : 1;
}

}  // namespace tb::catalog_detail

#pragma once
// A local copy of the freedb database: category folders holding one file per disc id, or
// files that bundle many discs, each starting with "#FILENAME=". An index of our own beside
// them ("cat.idx" and "01.idx" ... "99.idx") finds a disc id without reading the dump.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "renamer/cddb.h"
#include "renamer/discid.h"

namespace tb::renamer {

class TLocalFreedb {
 public:
  explicit TLocalFreedb(std::string folder);

  const std::string& Folder() const { return m_folder; }
  // The index files are there and readable.
  bool Indexed() const;

  // Reads every file of the dump once and writes the index. progress(current, total) is
  // called per file; false from it or the cancel flag stops the build (no index then).
  // False with *error on failure.
  bool BuildIndex(const std::function<bool(size_t, size_t)>& progress,
                  const std::atomic<bool>* cancel, std::string* error);
  // Builds, then searches the built-in check disc; when that is not found the index files
  // are deleted again. *error says why on failure.
  bool BuildAndCheckIndex(const std::function<bool(size_t, size_t)>& progress,
                          const std::atomic<bool>* cancel, std::string* error);
  void DeleteIndex() const;

  // -2 not indexed, -1 no match, 0 one match, 1 several; up to 100 matches.
  int Search(uint32_t discId, std::vector<TCddbMatch>* matches,
             const std::atomic<bool>* cancel = nullptr) const;
  int Search(const TDiscToc& toc, std::vector<TCddbMatch>* matches,
             const std::atomic<bool>* cancel = nullptr) const {
    return Search(FreedbDiscId(toc), matches, cancel);
  }
  // The entry of one match; false when it cannot be read.
  bool Read(const TCddbMatch& match, TCdInfo* info) const;

  static std::string BucketFileName(uint32_t discId);  // "01.idx" ... "99.idx"

 private:
  bool FolderOrNothing() const;

 private:
  std::string m_folder;  // with a trailing "/"
};

}  // namespace tb::renamer

#pragma once
// One file of the renamer (TRenItem) and the list that owns them (TRenList). An item carries
// the file's tag texts, computes its new path from a rename template, renames the file, or
// fills its tag texts from its path with an extract template. Results are status codes with
// their message texts; the catalog is never touched here.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "renamer/ttemplate.h"

namespace tb {
class TcatItem;
}

namespace tb::renamer {

// Item status codes.
enum : int {
  kRenSourceMissing = 1,
  kRenEmptyTemplate = 49,
  kRenNoFields = 50,
  kRenInvalidName = 51,
  kRenExists = 52,
  kRenDuplicate = 53,
  kRenPathTooLong = 54,
  kRenTooDeep = 56,
  kRenReady = 59,
  kRenCannotCreateFolder = 64,
  kRenCannotRename = 65,
  kRenEmptyNewName = 66,
  kRenNotPrepared = 68,
  kRenRenamed = 69,
  kRenNoDrive = 80,
  kRenNoName = 81,
  kRenNothingToExtract = 96,
};

// Status-callback kinds.
enum : int { kRenKindReady = 0, kRenKindRenamed = 1, kRenKindExtracted = 2, kRenKindError = 5 };

// The message text of an item status code; a and b fill its "%s" places where it has them.
std::string RenItemMessage(int code, std::string_view a = {}, std::string_view b = {});

class TRenItem {
 public:
  TRenItem() = default;
  explicit TRenItem(std::string_view fullPath) : SourcePath(fullPath) {}
  TRenItem(const TRenItem&) = delete;
  TRenItem& operator=(const TRenItem&) = delete;

  std::string SourcePath;
  std::string OldPath;
  std::string Title, Artist, Album, Year, Genre, Track, Comment;
  int32_t Position = -1;
  std::string NewPath;
  int Status = 0;
  std::string Message;
  TcatItem* Item = nullptr;  // not owned

  std::function<void(TRenItem&)> OnReady, OnRenamed, OnExtracted, OnError;
  std::function<void(int kind, int32_t position)> StatusCallback;  // set by the list

  // Computes NewPath and Status from the template. Throws std::invalid_argument for null.
  void Prepare(const TRenameTemplate* renameTemplate);
  // Takes a full path typed by the user ("/" or "\" between names). restrict: the shared
  // restriction (nullptr: kind 0 without options).
  void SetNewPath(std::string_view fullPath, TRestrict* restrict = nullptr);
  // Renames the file to NewPath (status 59 only).
  void Apply();
  // Fills the tag texts from SourcePath.
  void Extract(const TExtractTemplate& extractTemplate);

  std::string FieldValue(uint8_t kind) const;
  void SetFieldValue(uint8_t kind, std::string_view text);
  uint16_t FilledFields() const;

 private:
  void Fail(int code, std::string_view a = {}, std::string_view b = {});
  void Accept(const std::string& path);
  void ExtractSegment(const TExtractTemplate& t, const TFieldItem* items, size_t count,
                      std::string_view comp);
  void StoreExtracted(const TExtractTemplate& t, uint8_t kind, std::string_view value);
};

class TRenList {
 public:
  TRenList() = default;
  TRenList(const TRenList&) = delete;
  TRenList& operator=(const TRenList&) = delete;

  TRenameTemplate* RenameTemplate = nullptr;    // not owned
  TExtractTemplate* ExtractTemplate = nullptr;  // not owned

  std::function<void(TRenList&)> OnChange;
  std::function<void(TRenList&, int32_t position)> OnDuplicate;
  std::function<void(TRenList&, int32_t position)> OnItemReady, OnItemRenamed, OnItemExtracted,
      OnItemError;

  // Takes ownership; the item's Position becomes its index. Returns the index.
  size_t Add(std::unique_ptr<TRenItem> item);
  // Frees the item; the others keep their Position.
  void Remove(TRenItem* item);
  size_t Count() const { return m_items.size(); }
  TRenItem& Items(size_t i) const { return *m_items[i]; }

  void BeginUpdate() { ++m_updating; }
  void EndUpdate();

  // Status 53 when another item has the same NewPath (ignoring letter case).
  void CheckDuplicate(TRenItem& item);
  // After a Test: every ready item (59) whose NewPath another ready item also has (ignoring
  // letter case) gets 53, so no two files are sent to one name. Returns how many.
  size_t MarkDuplicates();

 private:
  void Changed();
  void ItemStatus(int kind, int32_t position);

  std::vector<std::unique_ptr<TRenItem>> m_items;
  int m_updating = 0;
  bool m_changedWhileUpdating = false;
};

}  // namespace tb::renamer

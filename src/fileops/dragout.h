#pragma once
// What a drag of catalogued rows offers: the files' and folders' paths for other programs,
// and the program's own row format, which only this process can read back.

#include <string>
#include <vector>

namespace tb {
class TcatItem;
class TcatNode;
}  // namespace tb

namespace tb::fileops {

struct TDragRow {
  TcatItem* File = nullptr;
  TcatNode* Folder = nullptr;
};

// For each row in order: a file's FullPath; a folder's volume RootPath followed by its
// RelativePath (no trailing "/", except a volume root, which is its RootPath).
std::vector<std::string> DragPaths(const std::vector<TDragRow>& rows);

// The rows as text of this process; DecodeRows gives them back only in the same process
// (a drop from another program or instance gives nothing).
std::string EncodeRows(const std::vector<TDragRow>& rows);
std::vector<TDragRow> DecodeRows(const std::string& text);

}  // namespace tb::fileops

#pragma once
// File listings: the rows of a file list as an HTML page, an RTF table, tab-delimited text
// (or an M3U playlist, written by the playlist writer), and the group value listing written
// to a temporary "TBN3<number>.txt".

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "browse/filerows.h"
#include "reports/treportdata.h"

namespace tb::reports {

enum TListingFormat : int { kListingHtml, kListingRtf, kListingText, kListingM3u };

// "html", "rtf", "text", "m3u" -> format; -1 for another word.
int ListingFormatByName(std::string_view name);
// ".htm", ".rtf", ".txt", ".m3u".
std::string_view ListingExtension(int format);
// The chosen name with its extension replaced by the format's ("songs.html" -> "songs.htm",
// "list" -> "list.txt"). A leading dot of a hidden file's name is no extension.
std::string ListingFileName(const std::string& path, int format);

// What is listed: the visible columns' captions and alignment, and a cell text per row.
struct TListingTable {
  std::vector<std::string> Captions;
  std::vector<bool> RightAligned;  // by column; missing: left
  size_t Rows = 0;
  std::function<std::string(size_t row, size_t column)> Cell;  // UTF-8
  // When set, used instead of Cell: appends the text to out (no string per cell).
  std::function<void(size_t row, size_t column, std::string& out)> AppendCell;
  // The cells may be computed on several threads at once, each thread calling a copy of the
  // table's functions: WriteListing then renders long listings on several threads.
  bool ConcurrentCells = false;
};

std::string ListingHtml(const TListingTable& table);
std::string ListingRtf(const TListingTable& table);
std::string ListingText(const TListingTable& table);

// A text for a tab-delimited cell: in double quotes, inner quotes doubled, when it holds a
// tab or a double quote; otherwise as it is.
std::string TextCell(std::string_view cell);

// RTF text of UTF-8: \ { } escaped, non-ASCII as \uN? (N signed 16-bit), line breaks \line.
std::string RtfEscape(std::string_view utf8);

// Writes the bytes beside path and renames them into place. False with the reason.
bool WriteListingFile(const std::string& path, std::string_view bytes, std::string* error);

// The listing in format (html, rtf; text for another) written as WriteListingFile writes it,
// the same bytes as ListingHtml/ListingRtf/ListingText, rendered a piece at a time while the
// pieces before are written.
bool WriteListing(const std::string& path, int format, const TListingTable& table,
                  std::string* error);

// The value list, one entry per line ended by CR LF, into a new temporary file
// "TBN3<number>.txt" of folder (created exclusively). Returns its path, empty on failure.
std::string WriteTempListing(const std::vector<std::string>& entries, const std::string& folder,
                             std::string* error);

}  // namespace tb::reports

namespace tb::reports {
// The command line's listing columns by name ("name", "time", "title", ... "index"), -1 for
// another word, and their captions (the File List's titles). A file's text in a column is the
// File List's (AppendCellText in browse/filerows.h).
int ListingColumnByName(std::string_view name);
std::string ListingColumnCaption(int column);
bool ListingColumnRightAligned(int column);
// The File List's default columns.
std::vector<int> DefaultListingColumns();
// A listing of files (kept by the caller while the table is used) in columns with their
// captions; each cell is the File List's text.
TListingTable FileListingTable(const std::vector<TcatItem*>& files,
                               const std::vector<int>& columns);
// The same for rows of files and folders.
TListingTable RowListingTable(const std::vector<TRowRef>& rows, const std::vector<int>& columns);
}  // namespace tb::reports

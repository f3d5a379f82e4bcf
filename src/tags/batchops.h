#pragma once
// The batch text operations of the "Editing Toolbar" and the "Advanced edit" menu: case
// changes, Clear, Add numbers, Replace, Swap, Copy and Paste over a list of rows, in list
// order. Tag fields change through the edit-field routine (tagedit.h). Every run reports
// "Processing %d / %d" through the progress hooks and stops between rows when asked to.

#include <array>
#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "tags/tagedit.h"

namespace tb::tags {

// The eight fields of the "Fields" choice, in the order of the setting ApplyToFields.
enum TBatchField : int {
  kFieldName = 0,
  kFieldTitle,
  kFieldArtist,
  kFieldAlbum,
  kFieldYear,
  kFieldGenre,
  kFieldComment,
  kFieldTrack,
  kBatchFieldCount
};
using TFieldSet = std::array<bool, kBatchFieldCount>;
// The File List column of a field.
int ColumnOfField(int field);
// The field of a column, or -1.
int FieldOfColumn(int column);
// ApplyToFields (eight bytes, 0 or 1) to a set and back; a short value leaves fields off.
TFieldSet FieldSetFromBytes(std::string_view bytes);
std::string FieldSetToBytes(const TFieldSet& fields);

enum class TCaseOp { Upper = 1, Lower = 2, Sentence = 3, Capitalize = 4, Clear = 5 };

// The separators that start a word for Capitalize: blank " # & ( ) - . / 0-9 [ \ ] _ { }
bool IsCapitalizeSeparator(char c);
// One text transformed (locale-aware case mapping).
std::string TransformText(std::string_view text, TCaseOp op);

// "start + index", padded with leading "0" to length characters, or its last length
// characters when longer.
std::string NumberText(uint32_t start, uint32_t index, uint32_t length);
// The Add numbers result for one text: number text + separator + text.
std::string NumberedText(std::string_view text, uint32_t start, uint32_t index, uint32_t length,
                         std::string_view separator);

// Progress and stopping of a run.
struct TBatchProgress {
  // Called before each row with its number (from 1) and the row count.
  std::function<void(int done, int total)> Report;
  // Polled before each row; the run stops when it is set.
  const std::atomic<bool>* Cancel = nullptr;
  bool Cancelled() const { return Cancel != nullptr && Cancel->load(); }
};

struct TBatchResult {
  int Processed = 0;  // rows gone through
  int Changed = 0;    // rows changed
  int Refused = 0;    // rows with a refused edit
  bool Stopped = false;
};

// Case operation op over rows for the fields ticked (Name, Title ... "#", in that order).
TBatchResult RunCaseOperation(const std::vector<TBrowseRow>& rows, const TFieldSet& fields,
                              TCaseOp op, TEditContext& ctx, const TBatchProgress& progress = {});

struct TNumberOptions {
  uint32_t Start = 1;   // 0 to 9999
  uint32_t Length = 2;  // 1 to 10
  std::string Separator = " ";
};
// Add numbers on the column (Name, Title ... Comment, "#", User Field; others change nothing).
// On "#" the number alone, start + i, becomes each row's track.
TBatchResult RunAddNumbers(const std::vector<TBrowseRow>& rows, int column,
                           const TNumberOptions& options, TEditContext& ctx,
                           const TBatchProgress& progress = {});

struct TReplaceOptions {
  std::string Find;
  std::string Replacement;
  bool CaseSensitive = false;
  bool WholeWords = false;
};
// The byte range [pos, pos + len) of the first occurrence of find in text by the options;
// false when there is none (an empty find never occurs).
bool FindOccurrence(std::string_view text, const TReplaceOptions& options, size_t* pos,
                    size_t* len);
// The text with its first occurrence replaced; false when there is none.
bool ReplaceFirst(std::string_view text, const TReplaceOptions& options, std::string* out);
// Replace text on one column (Name, Title ... Comment).
TBatchResult RunReplace(const std::vector<TBrowseRow>& rows, int column,
                        const TReplaceOptions& options, TEditContext& ctx,
                        const TBatchProgress& progress = {});

// Swap the texts of two columns (Title, Artist, Album, Year, Genre, Comment, "#").
TBatchResult RunSwap(const std::vector<TBrowseRow>& rows, int columnA, int columnB,
                     TEditContext& ctx, const TBatchProgress& progress = {});

// --- Copy and Paste --------------------------------------------------------------------

// The private clipboard format and its separators.
inline constexpr const char* kRowsMimeType = "application/x-tunebinder-rows";
inline constexpr char kValueSeparator = '\x02';
inline constexpr std::string_view kRecordSeparator = "\x01\x01";

// One record per row: Name (without extension), Title, Artist, Album, Year, Genre, Comment,
// "#", User Field and Index, joined by 0x02; records joined by 0x01 0x01.
std::string CopyRecords(const std::vector<TBrowseRow>& rows);
// The plain text of rows: the given columns' shown texts joined by TAB, rows by CR LF.
// cellText gives a cell's text as the list shows it.
std::string CopyPlainText(const std::vector<TBrowseRow>& rows, const std::vector<int>& columns,
                          const std::function<std::string(const TBrowseRow&, int)>& cellText);

struct TPasteSource {
  std::string Text;
  bool Private = false;  // Text is in the private format, else plain text
};
// The records of a source, each split into values.
std::vector<std::vector<std::string>> SplitRecords(const TPasteSource& source);
TBatchResult RunPaste(const std::vector<TBrowseRow>& rows, const TFieldSet& fields,
                      const TPasteSource& source, TEditContext& ctx,
                      const TBatchProgress& progress = {});

}  // namespace tb::tags

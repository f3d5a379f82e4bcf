/*
 * Applies a text operation to a list of file and folder rows, and turns such rows into clipboard
 * text and back. Each Run function hands a per-row lambda to ForEachRow, which polls for a stop,
 * reports progress and tallies the results; MarkModified then flags the catalog. The lambdas get
 * new text from helpers that know nothing of rows, and store it through BatchRename, EditField or,
 * when pasting tags, the file's own setters. CopyRecords and RunPaste depend on one field order,
 * that of TBatchField, so the column tables and the enum must change together.
 */
#include "tags/batchops.h"

#include <algorithm>

#include "browse/textmatch.h"
#include "platform/text.h"

namespace tb::tags {
namespace {

// Indexed by TBatchField, so the entries must stand in the order of that enum.
constexpr int kFieldColumns[kBatchFieldCount] = {kColumnName,    kColumnTitle, kColumnArtist,
                                                 kColumnAlbum,   kColumnYear,  kColumnGenre,
                                                 kColumnComment, kColumnTrack};

bool IsBlank(std::string_view s) {
  return TrimBlanks(s).empty();
}

// Length of the UTF-8 sequence that starts with byte c (1 for stray bytes).
size_t SequenceLength(unsigned char c) {
  // Continuation bytes, 0x80 to 0xBF, land here together with ASCII. The result is never 0, so a
  // scan that steps by it cannot stall.
  if (c < 0xC0) {
    return 1;
  }
  if (c < 0xE0) {
    return 2;
  }
  if (c < 0xF0) {
    return 3;
  }
  return 4;
}

// Runs body over rows with the progress hooks; body returns the row's result.
template <typename Body>
TBatchResult ForEachRow(const std::vector<TBrowseRow>& rows, const TBatchProgress& progress,
                        Body body) {
  TBatchResult result;
  const int total = static_cast<int>(rows.size());
  for (int i = 0; i < total; ++i) {
    // The stop is polled before the row is reported or touched, so a stopped run leaves whole rows
    // done and Processed counts just those.
    if (progress.Cancelled()) {
      result.Stopped = true;
      break;
    }
    if (progress.Report) {
      progress.Report(i + 1, total);
    }
    const TEditResult r = body(rows[static_cast<size_t>(i)], i);
    ++result.Processed;
    if (r == TEditResult::Changed) {
      ++result.Changed;
    } else if (r == TEditResult::Refused) {
      ++result.Refused;
    }
  }
  return result;
}

// Combines the results of several fields of one row.
TEditResult Merge(TEditResult a, TEditResult b) {
  // A refusal outweighs a change, so a row with one changed and one refused field is counted once,
  // under Refused. Unchanged is the neutral value that callers start from.
  if (a == TEditResult::Refused || b == TEditResult::Refused) {
    return TEditResult::Refused;
  }
  return a == TEditResult::Changed || b == TEditResult::Changed ? TEditResult::Changed
                                                                : TEditResult::Unchanged;
}

TSubCatalog* VolumeOf(const TBrowseRow& row) {
  return row.File ? row.File->Volume() : row.Folder ? row.Folder->Volume : nullptr;
}

// A new name from a batch operation: given to the file or folder on disk when its volume is
// reachable; the catalog takes the name only when the disk has it too, so the catalog never
// names what is not there. No messages.
TEditResult BatchRename(const TBrowseRow& row, const std::string& newName, TEditContext& ctx) {
  // Every way out without a rename gives Unchanged, including a failed rename on disk, so this
  // function never adds to the Refused count. The row must hold a file or a folder, since the
  // current name is read from one of them.
  if (!IsValidFileName(newName)) {
    return TEditResult::Unchanged;
  }
  const std::string_view old = row.File ? row.File->FileName() : row.Folder->Name();
  // A folder without a parent is the top of its tree and keeps its name. An equal name stops here
  // before the disk is touched.
  if (newName == old || (row.Folder && row.Folder->Parent == nullptr)) {
    return TEditResult::Unchanged;
  }
  TSubCatalog* volume = VolumeOf(row);
  if (volume == nullptr || !volume->IsAvailable()) {
    return TEditResult::Unchanged;
  }
  const bool ok =
      row.File ? RenameFileOnDisk(*row.File, newName) : RenameFolderOnDisk(*row.Folder, newName);
  if (!ok) {
    return TEditResult::Unchanged;
  }
  // Folders get a notice of their own, sent after the disk rename has succeeded. TellRow is left
  // to the caller.
  if (row.Folder && ctx.Host) {
    ctx.Host->FolderRenamed(row.Folder);
  }
  return TEditResult::Changed;
}

void TellRow(TEditContext& ctx, const TBrowseRow& row) {
  if (ctx.Host != nullptr) {
    ctx.Host->RowChanged(row);
  }
}

void MarkModified(const std::vector<TBrowseRow>& rows, const TBatchResult& result) {
  if (result.Changed == 0) {
    return;
  }
  for (const TBrowseRow& row : rows) {
    // The first row that leads to a catalog decides which one is flagged and the loop ends there,
    // so the rows of one run are expected to share a catalog.
    TCatalog* c = row.File ? row.File->Catalog() : row.Folder ? row.Folder->Catalog() : nullptr;
    if (c != nullptr) {
      c->Modified = true;
      return;
    }
  }
}

}  // namespace

int ColumnOfField(int field) {
  return field >= 0 && field < kBatchFieldCount ? kFieldColumns[field] : -1;
}

// Inverse of ColumnOfField. Columns outside the table, such as User Field, give -1, and RunReplace
// relies on that to turn them down.
int FieldOfColumn(int column) {
  for (int f = 0; f < kBatchFieldCount; ++f) {
    if (kFieldColumns[f] == column) {
      return f;
    }
  }
  return -1;
}

TFieldSet FieldSetFromBytes(std::string_view bytes) {
  TFieldSet set{};
  for (size_t i = 0; i < set.size() && i < bytes.size(); ++i) {
    // Any byte other than 0 ticks the field, and bytes past the eighth are ignored.
    set[i] = bytes[i] != 0;
  }
  return set;
}

std::string FieldSetToBytes(const TFieldSet& fields) {
  std::string out(fields.size(), '\0');
  for (size_t i = 0; i < fields.size(); ++i) {
    // These are the raw values 0 and 1, not the digits. The string can therefore hold NUL bytes
    // and must be handled by its length, not as a C string.
    out[i] = fields[i] ? 1 : 0;
  }
  return out;
}

bool IsCapitalizeSeparator(char c) {
  switch (c) {
    case ' ':
    case '"':
    case '#':
    case '&':
    case '(':
    case ')':
    case '-':
    case '.':
    case '/':
    case '[':
    case '\\':
    case ']':
    case '_':
    case '{':
    case '}':
      return true;
    default:
      // Digits count as separators, so Capitalize turns "2nd" into "2Nd". The apostrophe does not,
      // so "don't" becomes "Don't".
      return c >= '0' && c <= '9';
  }
}

std::string TransformText(std::string_view textIn, TCaseOp op) {
  switch (op) {
    case TCaseOp::Upper:
      return text::UpperCase(textIn);
    case TCaseOp::Lower:
      return text::LowerCase(textIn);
    case TCaseOp::Clear:
      return {};
    case TCaseOp::Sentence:
    case TCaseOp::Capitalize:
      break;
  }
  // Lowering the whole text first means the loop below just has to raise letters: "HELLO WORLD"
  // becomes "Hello world" for Sentence and "Hello World" for Capitalize.
  const std::string lower = text::LowerCase(textIn);
  // Plain ASCII letters go up by themselves unless the locale maps "i" otherwise (Turkish).
  const bool asciiUpper = op == TCaseOp::Capitalize && text::UpperCase("i") == "I";
  std::string out;
  out.reserve(lower.size() + 4);
  bool wordStart = true;
  size_t i = 0;
  while (i < lower.size()) {
    const unsigned char c = static_cast<unsigned char>(lower[i]);
    // The length is cut to what is left, so a sequence broken off at the end of the text is not
    // read past its last byte.
    const size_t n = std::min(SequenceLength(c), lower.size() - i);
    const std::string_view ch(lower.data() + i, n);
    const bool separator = n == 1 && IsCapitalizeSeparator(lower[i]);
    if (op == TCaseOp::Sentence) {
      // Sentence raises the first character alone; the second pass copies the rest in one go and
      // leaves the loop. With a leading blank, that blank is the first character and the word
      // after it stays lower-case.
      if (i == 0) {
        out += text::UpperCase(ch);
      } else {
        out.append(lower, i, std::string::npos);
        break;
      }
    } else if (separator) {
      out += ch;
      wordStart = true;
    } else if (wordStart) {
      // The shortcut saves a locale call per ASCII letter. Other characters go through UpperCase
      // as a whole sequence, because their upper case may have another byte length.
      if (asciiUpper && n == 1 && c >= 'a' && c <= 'z') {
        out += static_cast<char>(c - 'a' + 'A');
      } else {
        out += text::UpperCase(ch);
      }
      wordStart = false;
    } else {
      out += ch;
    }
    i += n;
  }
  return out;
}

std::string NumberText(uint32_t start, uint32_t index, uint32_t length) {
  // The sum is made in 64 bits so that a large start plus index cannot wrap. With start 1 and
  // length 2, index 4 gives "05", while index 99 gives "100", cut from the front to "00".
  std::string digits = std::to_string(static_cast<uint64_t>(start) + index);
  // Without this, a length of 0 would make the erase below remove every digit.
  if (length == 0) {
    length = 1;
  }
  if (digits.size() < length) {
    digits.insert(0, length - digits.size(), '0');
  } else if (digits.size() > length) {
    digits.erase(0, digits.size() - length);
  }
  return digits;
}

std::string NumberedText(std::string_view text, uint32_t start, uint32_t index, uint32_t length,
                         std::string_view separator) {
  std::string out = NumberText(start, index, length);
  out += separator;
  out += text;
  return out;
}

TBatchResult RunCaseOperation(const std::vector<TBrowseRow>& rows, const TFieldSet& fields,
                              TCaseOp op, TEditContext& ctx, const TBatchProgress& progress) {
  TBatchResult result = ForEachRow(rows, progress, [&](const TBrowseRow& row, int) {
    TEditResult r = TEditResult::Unchanged;
    for (int f = 0; f < kBatchFieldCount; ++f) {
      if (!fields[static_cast<size_t>(f)]) {
        continue;
      }
      if (f == kFieldName) {
        if (row.File != nullptr) {
          const std::string_view name = row.File->FileName();
          const std::string base = TransformText(NameWithoutExtension(name), op);
          // The base is tested before the extension is added, because after Clear the joined name
          // would be nothing but the extension, such as ".mp3".
          if (IsValidFileName(base)) {
            r = Merge(r, BatchRename(row, base + std::string(ExtensionOf(name)), ctx));
          }
        } else if (row.Folder != nullptr) {
          r = Merge(r, BatchRename(row, TransformText(row.Folder->Name(), op), ctx));
        }
        continue;
      }
      const int column = kFieldColumns[f];
      r = Merge(r, EditField(row, column, TransformText(ShownText(row, column), op), ctx));
    }
    // Sent once per row after all its fields, whether or not anything changed.
    TellRow(ctx, row);
    return r;
  });
  MarkModified(rows, result);
  return result;
}

TBatchResult RunAddNumbers(const std::vector<TBrowseRow>& rows, int column,
                           const TNumberOptions& options, TEditContext& ctx,
                           const TBatchProgress& progress) {
  // The range test needs the column constants from Title to Track to be consecutive, with no other
  // column between them.
  const bool numbered = column == kColumnName ||
                        (column >= kColumnTitle && column <= kColumnTrack) ||
                        column == kColumnUserField;
  if (!numbered) {
    return {};
  }
  // Out-of-range options are pulled to the nearest limit instead of being rejected: a start of
  // 12000 counts from 9999 and a length of 0 becomes 1.
  const uint32_t start = std::min<uint32_t>(options.Start, 9999);
  const uint32_t length = std::clamp<uint32_t>(options.Length, 1, 10);
  TBatchResult result = ForEachRow(rows, progress, [&](const TBrowseRow& row, int i) {
    // The number comes from the row's place in the list, so a row that could not be changed still
    // uses up its number and leaves a gap.
    const uint32_t index = static_cast<uint32_t>(i);
    if (column == kColumnTrack) {
      // Length and separator play no part here, so the third row with start 1 gets "3", not "03".
      return EditField(row, column, std::to_string(start + index), ctx);
    }
    if (column == kColumnName) {
      // The full file name is used, extension included. As the number goes in front, the extension
      // stays at the end.
      const std::string_view old = row.File ? row.File->FileName() : row.Folder->Name();
      TEditResult r =
          BatchRename(row, NumberedText(old, start, index, length, options.Separator), ctx);
      TellRow(ctx, row);
      return r;
    }
    return EditField(row, column,
                     NumberedText(ShownText(row, column), start, index, length, options.Separator),
                     ctx);
  });
  MarkModified(rows, result);
  return result;
}

bool FindOccurrence(std::string_view textIn, const TReplaceOptions& options, size_t* pos,
                    size_t* len) {
  const std::string& find = options.Find;
  if (find.empty() || textIn.empty()) {
    return false;
  }
  // Tests the bytes just outside the match in the original text, so p and n must be offsets into
  // textIn even when the search ran on an upper-cased copy. The start and end of the text count as
  // word borders.
  const auto wholeWord = [&](size_t p, size_t n) {
    if (!options.WholeWords) {
      return true;
    }
    const bool before = p == 0 || browse::IsWordSeparator(textIn[p - 1]);
    const bool after = p + n == textIn.size() || browse::IsWordSeparator(textIn[p + n]);
    return before && after;
  };
  if (options.CaseSensitive) {
    // The search resumes one byte after a rejected match rather than behind it, so overlapping
    // candidates are tried too.
    for (size_t p = textIn.find(find); p != std::string_view::npos; p = textIn.find(find, p + 1)) {
      if (wholeWord(p, find.size())) {
        *pos = p;
        *len = find.size();
        return true;
      }
    }
    return false;
  }
  // Ignoring case: the pieces of the text that equal the pattern when both are upper-cased
  // by the locale (lengths may differ: "ß" matches "SS").
  const std::string pattern = text::UpperCase(find);
  const bool ascii = std::all_of(textIn.begin(), textIn.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
                     std::all_of(pattern.begin(), pattern.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; }) &&
                     text::UpperCase("i") == "I";
  // With ASCII on both sides upper-casing keeps every byte in place, so a position in the copy is
  // also valid in textIn. The pattern is tested after its mapping: "ß" has become "SS" by then and
  // finds the "ss" in "Strasse" at 4 with length 2.
  if (ascii) {
    const std::string upper = text::UpperCase(textIn);
    for (size_t p = upper.find(pattern); p != std::string::npos; p = upper.find(pattern, p + 1)) {
      if (wholeWord(p, pattern.size())) {
        *pos = p;
        *len = pattern.size();
        return true;
      }
    }
    return false;
  }
  // Tries each character as a start and lengthens the piece one character at a time until its
  // upper case equals the pattern. Finding "ss" in "Straße" succeeds at position 4 with the single
  // "ß", whose length is 2 bytes. The match length therefore comes from the text, not from the
  // pattern.
  for (size_t p = 0; p < textIn.size();
       p += SequenceLength(static_cast<unsigned char>(textIn[p]))) {
    size_t q = p;
    // Limits the work per start: a pattern of 2 bytes allows pieces of up to 6 characters. Without
    // the limit, each start would run on to the end of the text.
    for (int chars = 0; q < textIn.size() && chars < static_cast<int>(pattern.size()) * 2 + 2;
         ++chars) {
      q = std::min(textIn.size(), q + SequenceLength(static_cast<unsigned char>(textIn[q])));
      const std::string_view piece = textIn.substr(p, q - p);
      if (text::UpperCase(piece) == pattern && wholeWord(p, q - p)) {
        *pos = p;
        *len = q - p;
        return true;
      }
    }
  }
  return false;
}

bool ReplaceFirst(std::string_view textIn, const TReplaceOptions& options, std::string* out) {
  size_t pos = 0;
  size_t len = 0;
  if (!FindOccurrence(textIn, options, &pos, &len)) {
    return false;
  }
  // The tail is read from textIn after *out has been overwritten, so *out must not be the string
  // that textIn views. When nothing is found, *out is left alone.
  out->assign(textIn.substr(0, pos));
  out->append(options.Replacement);
  out->append(textIn.substr(pos + len));
  return true;
}

TBatchResult RunReplace(const std::vector<TBrowseRow>& rows, int column,
                        const TReplaceOptions& options, TEditContext& ctx,
                        const TBatchProgress& progress) {
  if (FieldOfColumn(column) < 0 || column == kColumnTrack) {
    return {};
  }
  TBatchResult result = ForEachRow(rows, progress, [&](const TBrowseRow& row, int) {
    std::string replaced;
    // Rows without an occurrence end here, before any edit is tried on them.
    if (!ReplaceFirst(ShownText(row, column), options, &replaced)) {
      return TEditResult::Unchanged;
    }
    return EditField(row, column, replaced, ctx);
  });
  MarkModified(rows, result);
  return result;
}

TBatchResult RunSwap(const std::vector<TBrowseRow>& rows, int columnA, int columnB,
                     TEditContext& ctx, const TBatchProgress& progress) {
  const auto isTag = [](int c) { return c >= kColumnTitle && c <= kColumnTrack; };
  if (!isTag(columnA) || !isTag(columnB) || columnA == columnB) {
    return {};
  }
  TBatchResult result = ForEachRow(rows, progress, [&](const TBrowseRow& row, int) {
    if (row.File == nullptr) {
      return TEditResult::Unchanged;
    }
    // Both texts are read before the first edit. If b were read afterwards, it would already be
    // gone or equal to a.
    const std::string a = ShownText(row, columnA);
    const std::string b = ShownText(row, columnB);
    const TEditResult ra = EditField(row, columnA, b, ctx);
    return Merge(ra, EditField(row, columnB, a, ctx));
  });
  MarkModified(rows, result);
  return result;
}

std::string CopyRecords(const std::vector<TBrowseRow>& rows) {
  // The first eight columns follow TBatchField, which is how RunPaste finds a field by its place
  // in a private record. User Field and Index come after them, so RunPaste never reaches those
  // two.
  static constexpr int kColumns[] = {kColumnName,      kColumnTitle, kColumnArtist,  kColumnAlbum,
                                     kColumnYear,      kColumnGenre, kColumnComment, kColumnTrack,
                                     kColumnUserField, kColumnIndex};
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) {
      out += kRecordSeparator;
    }
    for (size_t c = 0; c < std::size(kColumns); ++c) {
      if (c > 0) {
        out += kValueSeparator;
      }
      out += ShownText(rows[r], kColumns[c]);
    }
  }
  return out;
}

std::string CopyPlainText(const std::vector<TBrowseRow>& rows, const std::vector<int>& columns,
                          const std::function<std::string(const TBrowseRow&, int)>& cellText) {
  std::string out;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r > 0) {
      out += "\r\n";
    }
    for (size_t c = 0; c < columns.size(); ++c) {
      if (c > 0) {
        out += '\t';
      }
      out += cellText(rows[r], columns[c]);
    }
  }
  return out;
}

namespace {

// Keeps empty pieces, so places are not shifted: "a", TAB, TAB, "b" gives "a", "" and "b". An
// empty input still gives one empty piece. The separator must not be empty, or the start would
// never move on.
std::vector<std::string> SplitAt(std::string_view s, std::string_view separator) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    const size_t at = s.find(separator, start);
    if (at == std::string_view::npos) {
      out.emplace_back(s.substr(start));
      return out;
    }
    out.emplace_back(s.substr(start, at - start));
    start = at + separator.size();
  }
}

}  // namespace

std::vector<std::vector<std::string>> SplitRecords(const TPasteSource& source) {
  std::vector<std::vector<std::string>> records;
  // SplitAt would make one record with an empty value out of an empty text; returning here gives
  // no records, and RunPaste then visits no rows.
  if (source.Text.empty()) {
    return records;
  }
  if (source.Private) {
    for (const std::string& rec : SplitAt(source.Text, kRecordSeparator)) {
      // The separator is a single char without a terminator, so the view needs its explicit length
      // of 1.
      records.push_back(SplitAt(rec, std::string_view(&kValueSeparator, 1)));
    }
    return records;
  }
  // Plain text from other programs ends its lines with CR LF, LF or CR.
  for (std::string_view line : text::SplitLines(source.Text)) {
    records.push_back(SplitAt(line, "\t"));
  }
  return records;
}

TBatchResult RunPaste(const std::vector<TBrowseRow>& rows, const TFieldSet& fields,
                      const TPasteSource& source, TEditContext& ctx,
                      const TBatchProgress& progress) {
  const std::vector<std::vector<std::string>> records = SplitRecords(source);
  // Rows and records pair up by position and the surplus on either side is ignored. With 5 rows
  // and 3 records, three rows are visited and progress counts to 3.
  const size_t count = std::min(rows.size(), records.size());
  const std::vector<TBrowseRow> scope(rows.begin(), rows.begin() + static_cast<long>(count));
  bool anyTagField = false;
  for (int f = kFieldTitle; f < kBatchFieldCount; ++f) {
    anyTagField = anyTagField || fields[static_cast<size_t>(f)];
  }
  TBatchResult result = ForEachRow(scope, progress, [&](const TBrowseRow& row, int i) {
    const std::vector<std::string>& values = records[static_cast<size_t>(i)];
    size_t next = 0;
    TEditResult r = TEditResult::Unchanged;
    bool tagChanged = false;
    for (int f = 0; f < kBatchFieldCount; ++f) {
      // Plain text holds values for the ticked fields alone, packed together. With Title and Album
      // ticked, they take values 0 and 1 from plain text, but values 1 and 3 from a private
      // record, where unticked fields are stepped over.
      if (!fields[static_cast<size_t>(f)]) {
        if (source.Private) {
          ++next;  // private records hold every field at its place
        }
        continue;
      }
      const std::string value = next < values.size() ? values[next] : std::string();
      ++next;
      // A blank or absent value leaves the field as it is, so pasting cannot clear a field. The
      // value has already used up its place, and the fields after it stay aligned.
      if (IsBlank(value)) {
        continue;
      }
      if (f == kFieldName) {
        // A pasted file name is taken as lacking an extension, as CopyRecords writes it, so the
        // file's present one is added.
        const std::string name =
            row.File ? value + std::string(ExtensionOf(row.File->FileName())) : value;
        r = Merge(r, BatchRename(row, name, ctx));
        continue;
      }
      // Folder rows take just the Name; this also guarantees that tagChanged is set for file rows
      // alone.
      if (row.File == nullptr) {
        continue;
      }
      TcatItem& file = *row.File;
      switch (f) {
        case kFieldTitle:
          file.SetTitle(value);
          break;
        case kFieldArtist:
          file.SetArtist(value);
          break;
        case kFieldAlbum:
          file.SetAlbum(value);
          break;
        case kFieldYear:
          file.SetYear(value);
          break;
        case kFieldComment:
          file.SetComment(value);
          break;
        case kFieldGenre:
          file.SetGenreName(value);
          break;
        case kFieldTrack:
          file.SetTrackText(value);
          break;
        default:
          break;
      }
      tagChanged = true;
    }
    // The setters above have changed the item in memory. Writing once here, after the last field,
    // avoids a write per field; in catalog-only mode the item is flagged with TagChanged instead.
    if (anyTagField && tagChanged) {
      TcatItem& file = *row.File;
      file.UpdateHasTag();
      if (ctx.CatalogOnly) {
        file.TagChanged = true;
      } else {
        WriteItemChecked(file, ctx.Writes);
      }
      r = Merge(r, TEditResult::Changed);
    }
    TellRow(ctx, row);
    return r;
  });
  // Uses scope rather than rows, so a row that had no record is not consulted for the catalog.
  MarkModified(scope, result);
  return result;
}

}  // namespace tb::tags

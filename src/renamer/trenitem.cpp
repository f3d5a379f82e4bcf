/*
 * Works out new paths from a template or typed text, carries the renames out on disk, and reads
 * tag texts back out of existing paths. A candidate path goes to Accept, which sets kRenReady if
 * the place is free; problems go to Fail, which records a code and message. Apply acts only on
 * kRenReady and makes the new path the source path. Outcomes reach the owning list through
 * StatusCallback, which the list installs when it takes an item and forwards to its own events.
 * Duplicate checks are separate calls on the list, made once the new paths are set.
 */
#include "renamer/trenitem.h"

#include <cstdio>
#include <stdexcept>
#include <unordered_map>

#include "platform/text.h"
#include "renamer/renpaths.h"
#include "renamer/trestrict.h"

namespace tb::renamer {
namespace {

std::string Quoted(std::string_view s) {
  return "\"" + std::string(s) + "\"";
}

// The first "%s" becomes a and every later one b; a "%" not followed by "s" is copied as it is.
// Patterns with one placeholder therefore ignore b.
std::string Format1(std::string_view pattern, std::string_view a, std::string_view b) {
  std::string out;
  int n = 0;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] == 's') {
      out.append(n++ == 0 ? a : b);
      ++i;
    } else {
      out += pattern[i];
    }
  }
  return out;
}

// Empty components are dropped, so "/a//b/" gives "a" and "b". The views point into s, which must
// outlive the result.
std::vector<std::string_view> SplitComponents(std::string_view s, bool windowsStyle) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= s.size()) {
    size_t end = windowsStyle ? s.find_first_of("\\/", i) : s.find('/', i);
    if (end == std::string_view::npos) {
      end = s.size();
    }
    if (end > i) {
      out.push_back(s.substr(i, end - i));
    }
    i = end + 1;
  }
  return out;
}

// A "." or ".." component would name a folder instead of a file (cutting to length can
// leave one).
bool HasDotComponent(std::string_view path, size_t from) {
  size_t i = from;
  while (i <= path.size()) {
    size_t end = path.find('/', i);
    if (end == std::string_view::npos) {
      end = path.size();
    }
    std::string_view comp = path.substr(i, end - i);
    if (comp == "." || comp == "..") {
      return true;
    }
    i = end + 1;
  }
  return false;
}

}  // namespace

std::string RenItemMessage(int code, std::string_view a, std::string_view b) {
  switch (code) {
    case 1:
      return "Source file not exists";
    case 49:
      return "The Template does not contain any information for renaming";
    case 50:
      return "Some(All) Fields necessary for renaming on the template do not contain the "
             "information";
    case 51:
      return "The New Filename %s contains invalid characters";
    case 52:
      return Format1("The file with name %s already exists", Quoted(a), b);
    case 53:
      return Format1(
          "At data processing the file with the same name is detected. File %s already exist in "
          "the list",
          a, b);
    case 54:
      return "The Path information of the new file is too long";
    case 56:
      return "The depth of an enclosure of Directories in path of the new file exceeds 8 levels";
    case 64:
      return Format1("It is impossible to create the directory %s", Quoted(a), b);
    case 65:
      return Format1("It is impossible to rename the file %s to file %s", Quoted(a), Quoted(b));
    case 66:
      return "The New File Name is empty";
    case 68:
      return "The object is not prepared for renaming";
    case 80:
      return "The drive is not defined";
    case 81:
      return "Not Valid Filename";
    case 96:
      return "Filename is Empty. There is no place to extract";
    default:
      return {};
  }
}

std::string TRenItem::FieldValue(uint8_t kind) const {
  switch (kind) {
    case kFieldArtist:
      return std::string(TrimSpaces(Artist));
    case kFieldTitle:
      return std::string(TrimSpaces(Title));
    case kFieldAlbum:
      return std::string(TrimSpaces(Album));
    case kFieldYear:
      return std::string(TrimSpaces(Year));
    case kFieldGenre:
      return std::string(TrimSpaces(Genre));
    case kFieldTrack:
      return std::string(TrimSpaces(Track));
    case kFieldComment:
      return std::string(TrimSpaces(Comment));
    case kFieldFileName: {
      // A path without a separator, or a name without a dot, has no value here. Only the last dot
      // counts: "a.b.mp3" gives "a.b".
      if (LastSeparator(SourcePath) == std::string::npos) {
        return {};
      }
      std::string_view name = FileNameOf(SourcePath);
      size_t dot = name.rfind('.');
      if (dot == std::string_view::npos) {
        return {};
      }
      return std::string(TrimSpaces(name.substr(0, dot)));
    }
    case kFieldNumber: {
      if (Position < 0) {
        return {};
      }
      char buf[16];
      // Positions count from 0 and the text from 1: position 0 gives "001", and position 999 gives
      // "1000", since the width is only a minimum.
      std::snprintf(buf, sizeof buf, "%03d", static_cast<int>(Position) + 1);
      return buf;
    }
    case kFieldUnknown:
      return "<Unknown Tag Type>";
    default:
      return {};
  }
}

// Only the seven tag fields can be set; for the file name, the number or an unknown kind the text
// is dropped silently.
void TRenItem::SetFieldValue(uint8_t kind, std::string_view text) {
  std::string v(TrimSpaces(text));
  switch (kind) {
    case kFieldArtist:
      Artist = v;
      break;
    case kFieldTitle:
      Title = v;
      break;
    case kFieldAlbum:
      Album = v;
      break;
    case kFieldYear:
      Year = v;
      break;
    case kFieldGenre:
      Genre = v;
      break;
    case kFieldTrack:
      Track = v;
      break;
    case kFieldComment:
      Comment = v;
      break;
    default:
      break;
  }
}

// Bit k stands for field kind k, the same layout as the template's UsedFields it is combined with.
// File name and number count as filled without a check.
uint16_t TRenItem::FilledFields() const {
  uint16_t set = (1u << kFieldFileName) | (1u << kFieldNumber);
  for (uint8_t k = 0; k <= kFieldComment; ++k) {
    if (!FieldValue(k).empty()) {
      set = static_cast<uint16_t>(set | (1u << k));
    }
  }
  return set;
}

// Status and message are set before the handlers run, so these can read them from the item. The
// item's own OnError comes first, then the list's callback.
void TRenItem::Fail(int code, std::string_view a, std::string_view b) {
  Status = code;
  Message = RenItemMessage(code, a, b);
  if (OnError) {
    OnError(*this);
  }
  if (StatusCallback) {
    StatusCallback(kRenKindError, Position);
  }
}

// The existence rule: a path taken by another file gives 52; the source itself is accepted
// only under another letter case (a rename on a file system that ignores case).
void TRenItem::Accept(const std::string& path) {
  // The path is stored before the check, so an item that fails with kRenExists still shows which
  // path was taken. "/m/song.mp3" to "/m/Song.mp3" passes only when both names lead to one file;
  // an unchanged path fails.
  NewPath = path;
  if (PathExists(path)) {
    bool caseOnly = path != SourcePath && text::EqualsIgnoreCase(path, SourcePath) &&
                    IsSameFile(SourcePath, path);
    if (!caseOnly) {
      Fail(kRenExists, path);
      return;
    }
  }
  Status = kRenReady;
  if (OnReady) {
    OnReady(*this);
  }
  if (StatusCallback) {
    StatusCallback(kRenKindReady, Position);
  }
}

// Splits the source path into drive, folder and extension, adjusts the first two by the template's
// drive mode, builds the name from the items, fits it to length and hands it to Accept. NewPath is
// cleared at the start, so a failure before Accept leaves it empty. The template must not be null.
void TRenItem::Prepare(const TRenameTemplate* t) {
  if (t == nullptr) {
    throw std::invalid_argument(
        "The Pointer on the object of the RenameTemplate is not initialized");
  }
  NewPath.clear();
  Status = kRenReady;
  if (t->Text.empty()) {
    Fail(kRenEmptyTemplate);
    return;
  }
  if (!PathExists(SourcePath)) {
    Fail(kRenSourceMissing);
    return;
  }
  std::string drive = DriveOfPath(SourcePath);
  size_t sep = LastSeparator(SourcePath);
  std::string folder;
  // The drive keeps its trailing "/", and so does the folder: "/media/usb/rock/a.mp3" on
  // "/media/usb/" (11 characters) has its last separator at 15 and gives "rock/". A file directly
  // on the mount point gives an empty folder.
  if (sep != std::string::npos && sep + 1 > drive.size()) {
    folder = SourcePath.substr(drive.size(), sep + 1 - drive.size());
  }
  std::string ext(ExtensionOf(SourcePath));

  // Mode 1 starts the name at the root of the source's drive, mode 2 at the root of the template's
  // drive; other modes keep the source folder, less UpLevels names.
  if (t->DriveMode == 1) {
    folder.clear();
  } else if (t->DriveMode == 2) {
    drive = t->Drive;
    folder.clear();
  } else {
    // folder ends with "/"; drop one name with its "/" per level.
    for (uint32_t up = 0; up < t->UpLevels && !folder.empty(); ++up) {
      // The search starts before the trailing "/": "a/b/" becomes "a/", and then an empty string.
      // More levels than the folder has stop at the drive.
      size_t prev = folder.size() >= 2 ? folder.rfind('/', folder.size() - 2) : std::string::npos;
      folder.resize(prev == std::string::npos ? 0 : prev + 1);
    }
  }

  TRestrict& r = t->Restriction();
  const TFieldsArray& items = t->Items;
  const size_t n = items.size();
  std::vector<bool> keep(n);
  std::vector<std::string> values(n);
  // Field values are filtered once, up front, because the literals between them depend on which
  // values are empty. Separators are kept always, and a literal when it is the last item or stands
  // next to a separator.
  for (size_t i = 0; i < n; ++i) {
    const auto& it = items[i];
    keep[i] = it.ItemKind == kItemSeparator;
    if (it.ItemKind == kItemLiteral) {
      keep[i] = i + 1 == n || (i > 0 && items[i - 1].ItemKind == kItemSeparator) ||
                (i + 1 < n && items[i + 1].ItemKind == kItemSeparator);
    } else if (it.ItemKind == kItemField) {
      values[i] = r.Filter(FieldValue(it.FieldKind));
    }
  }
  // Looks from item i in one direction for a non-empty field and gives up at the first kept item.
  // A joining literal is written only with a hit on both sides: for artist, " - ", title with an
  // empty title, the right side finds nothing and the name is just the artist.
  auto filledBetween = [&](size_t i, int step) {
    for (long j = static_cast<long>(i) + step; j >= 0 && j < static_cast<long>(n); j += step) {
      if (keep[j]) {
        return false;
      }
      if (items[j].ItemKind == kItemField && !values[j].empty()) {
        return true;
      }
    }
    return false;
  };
  std::string name;
  for (size_t i = 0; i < n; ++i) {
    const auto& it = items[i];
    if (it.ItemKind == kItemSeparator) {
      // The trim runs before each "/" is added, so a folder name never ends in a dot or space:
      // "Vol. " becomes "Vol/".
      name = TrimNameEnd(name) + "/";
    } else if (it.ItemKind == kItemField) {
      name += values[i];
    } else if (keep[i] || (filledBetween(i, -1) && filledBetween(i, +1))) {
      name += r.Filter(t->ItemText(it));
    }
  }
  name = CleanPath(name);
  // An empty first field leaves a leading "/", which would double the one that ends the folder;
  // "/Title" becomes "Title", and a name of slashes alone becomes empty.
  name.erase(0, name.find_first_not_of('/') == std::string::npos ? name.size()
                                                                 : name.find_first_not_of('/'));
  if (TrimSpaces(name).empty()) {
    // kRenNoFields means that none of the fields the template uses has a value. If at least one
    // has, the name was lost in filtering or cleaning, and the code is kRenInvalidName.
    Fail((t->UsedFields & FilledFields()) != 0 ? kRenInvalidName : kRenNoFields);
    return;
  }
  std::string full = drive + folder + name;
  size_t last = full.rfind('/');
  // FitLength takes the folder part, the name without extension and the extension separately, with
  // the length of the drive and folder that were there before the template's part. An empty result
  // means failure, with the reason in ErrorCode.
  std::string fitted = r.FitLength(full.substr(0, last + 1), full.substr(last + 1), ext,
                                   drive.size() + folder.size());
  fitted = std::string(TrimSpaces(fitted));
  if (fitted.empty()) {
    Fail(r.ErrorCode);
    return;
  }
  // Only the part built from the template is checked, from behind drive and folder.
  if (HasDotComponent(fitted, std::min(drive.size() + folder.size(), fitted.size()))) {
    Fail(kRenInvalidName);
    return;
  }
  // Fields that end up empty after the last separator leave no file name ("Artist/.mp3").
  std::string_view fileName = std::string_view(fitted).substr(fitted.rfind('/') + 1);
  if (!ext.empty() && fileName.ends_with(ext)) {
    fileName.remove_suffix(ext.size());
  }
  if (TrimSpaces(fileName).empty()) {
    Fail((t->UsedFields & FilledFields()) != 0 ? kRenInvalidName : kRenNoFields);
    return;
  }
  Accept(fitted);
}

// Takes a typed absolute path through the same steps as Prepare, but without a template. "\" is
// turned into "/" only when the text starts with "/", so relative and Windows-style paths end in
// kRenNoDrive.
void TRenItem::SetNewPath(std::string_view typed, TRestrict* restrict) {
  Status = kRenReady;
  NewPath.clear();
  std::string path(typed);
  if (!path.empty() && path[0] == '/') {
    for (char& c : path) {
      if (c == '\\') {
        c = '/';
      }
    }
  }
  std::string drive = path.empty() || path[0] != '/' ? std::string() : DriveOfPath(path);
  if (drive.empty()) {
    Fail(kRenNoDrive);
    return;
  }
  size_t srcSep = SourcePath.rfind('/');
  std::string srcFolder =
      srcSep == std::string::npos ? std::string() : SourcePath.substr(0, srcSep + 1);
  std::string typedFolder = path.substr(0, path.rfind('/') + 1);
  std::string rest, prefix;
  // If the typed path lies below the source's folder, that folder is left out of the filter, so an
  // existing name with forbidden characters is still found. Source "/media/usb/a:b/x.mp3" and
  // typed "/media/usb/a:b/y.mp3" give prefix "a:b/" and rest "y.mp3". Otherwise everything after
  // the drive is filtered.
  if (!srcFolder.empty() && srcFolder.size() >= drive.size() &&
      typedFolder.rfind(srcFolder, 0) == 0 && srcFolder.rfind(drive, 0) == 0) {
    rest = path.substr(srcFolder.size());
    prefix = srcFolder.substr(drive.size());
  } else {
    rest = path.substr(std::min(drive.size(), path.size()));
  }
  std::vector<std::string_view> comps = SplitComponents(rest, false);
  // Nothing but separators was typed after the folder or drive, so there is no file name.
  if (comps.empty()) {
    Fail(kRenNoName);
    return;
  }
  TRestrict& r = restrict ? * restrict : PlainRestrict();
  std::string joined;
  for (size_t i = 0; i < comps.size(); ++i) {
    if (i > 0) {
      joined += '/';
    }
    // Components are filtered one by one and joined afterwards, so the filter never meets the
    // separators between them.
    joined += r.Filter(comps[i]);
  }
  std::string result = drive + CleanPath(prefix + joined);
  size_t last = result.rfind('/');
  std::string_view fileName = std::string_view(result).substr(last + 1);
  // The extension is the one typed; unlike in Prepare, the source's is not added when it is
  // missing.
  std::string ext(ExtensionOf(result));
  std::string stem(fileName.substr(0, fileName.size() - ext.size()));
  std::string fitted = r.FitLength(result.substr(0, last + 1), stem, ext, last + 1);
  if (fitted.empty()) {
    Fail(r.ErrorCode);
    return;
  }
  std::string_view fittedName = TrimSpaces(FileNameOf(fitted));
  // A name that is only an extension, such as ".mp3", is refused, as are dot components anywhere
  // behind the drive.
  if (fittedName.empty() || fittedName == ExtensionOf(fitted) ||
      HasDotComponent(fitted, drive.size())) {
    Fail(kRenInvalidName);
    return;
  }
  Accept(fitted);
}

// Needs an item at kRenReady, so a second call after a success fails with kRenNotPrepared. The
// source is looked up again because the disk may have changed since the path was prepared.
void TRenItem::Apply() {
  if (Status != kRenReady) {
    Fail(kRenNotPrepared);
    return;
  }
  if (NewPath.empty()) {
    Fail(kRenEmptyNewName);
    return;
  }
  if (!PathExists(SourcePath)) {
    Fail(kRenSourceMissing);
    return;
  }
  std::string folder = NewPath.substr(0, NewPath.rfind('/') + 1);
  std::string failed;
  // The target folders must exist before the move. Those created here stay if the move then fails.
  if (!EnsureFolders(folder, &failed)) {
    Fail(kRenCannotCreateFolder, failed);
    return;
  }
  if (!MoveFileNoReplace(SourcePath, NewPath)) {
    Fail(kRenCannotRename, SourcePath, NewPath);
    return;
  }
  // OldPath must take the source before it is overwritten. All paths and the status are final
  // before the handlers run.
  OldPath = SourcePath;
  SourcePath = NewPath;
  NewPath.clear();
  Status = kRenRenamed;
  if (OnRenamed) {
    OnRenamed(*this);
  }
  if (StatusCallback) {
    StatusCallback(kRenKindRenamed, Position);
  }
}

void TRenItem::StoreExtracted(const TExtractTemplate& t, uint8_t kind, std::string_view value) {
  // Without OverwriteFields a field that already has text is left alone, even when the new value
  // differs.
  if (!t.OverwriteFields && !FieldValue(kind).empty()) {
    return;
  }
  std::string v(value);
  if (t.Restriction().UnderscoresToSpaces) {
    for (char& c : v) {
      if (c == '_') {
        c = ' ';
      }
    }
  }
  SetFieldValue(kind, v);
}

// Matches one path component against the items between two separators, with p as the reading
// position. Artist, " - ", title on "ABBA - SOS", with a space as KeyChar and space and "-" in the
// literal's CharSet: the literal is found at 4, "ABBA" is stored, the literal moves p to 7, and
// the last field takes "SOS".
void TRenItem::ExtractSegment(const TExtractTemplate& t, const TFieldItem* items, size_t count,
                              std::string_view comp) {
  auto runOf = [&](const TFieldItem& lit, size_t from) {
    size_t q = from;
    while (q < comp.size() && lit.CharSet.test(static_cast<unsigned char>(comp[q]))) {
      ++q;
    }
    return q;
  };
  auto sameLiteral = [&](const TFieldItem& lit, std::string_view run) {
    // Case and the number of spaces do not matter: "  -  " equals " - ".
    return text::EqualsIgnoreCase(NormalizeSpaces(run), NormalizeSpaces(t.ItemText(lit)));
  };
  size_t p = 0;
  for (size_t i = 0; i < count; ++i) {
    const TFieldItem& it = items[i];
    if (it.ItemKind == kItemLiteral) {
      size_t q = runOf(it, p);
      // The literal reaches the end of the component, so nothing is left for the fields after it,
      // and they keep their old texts.
      if (q >= comp.size()) {
        return;
      }
      // Only a literal at the start needs comparing; one that follows a field was already matched
      // when the end of that field was sought.
      if (i == 0 && !sameLiteral(it, comp.substr(p, q - p))) {
        return;
      }
      p = q;
      continue;
    }
    if (it.ItemKind != kItemField) {
      continue;
    }
    if (i + 1 == count) {
      StoreExtracted(t, it.FieldKind, comp.substr(std::min(p, comp.size())));
      return;
    }
    const TFieldItem& next = items[i + 1];
    size_t place = std::string_view::npos;
    if (next.ItemKind == kItemLiteral) {
      for (size_t cand = p; cand < comp.size(); ++cand) {
        if (static_cast<unsigned char>(comp[cand]) != it.KeyChar) {
          continue;
        }
        // The run takes in every following character of the literal's set, so the whole run must
        // equal the literal. One that reaches the end without matching ends the search.
        size_t q = runOf(next, cand);
        if (sameLiteral(next, comp.substr(cand, q - cand))) {
          place = cand;
          break;
        }
        if (q >= comp.size()) {
          break;
        }
      }
    }
    // With no matching literal, or with another item kind directly behind, the field takes all
    // that remains and the later fields stay unchanged.
    if (place == std::string_view::npos) {
      StoreExtracted(t, it.FieldKind, comp.substr(std::min(p, comp.size())));
      return;
    }
    StoreExtracted(t, it.FieldKind, comp.substr(p, place - p));
    // p stays at the start of the literal, which the next round then steps over itself.
    p = place;
  }
}

// Works on the text of the path alone, without touching the disk. Success leaves Status as it was;
// only a failure sets it.
void TRenItem::Extract(const TExtractTemplate& t) {
  const bool windows = IsWindowsStylePath(SourcePath);
  std::string drive = DriveOfPath(SourcePath);
  std::string_view rest =
      std::string_view(SourcePath).substr(std::min(drive.size(), SourcePath.size()));
  std::string_view ext = ExtensionOf(SourcePath);
  if (ext.size() <= rest.size()) {
    rest.remove_suffix(ext.size());
  }
  // The components are views into SourcePath, which must not change until the segments are done;
  // storing values touches only tag fields.
  std::vector<std::string_view> comps = SplitComponents(rest, windows);
  // For a name that is only an extension the rest now ends in a separator. Without this check the
  // folder above would be taken for the file name.
  bool endsWithSep = !rest.empty() && (rest.back() == '/' || (windows && rest.back() == '\\'));
  if (comps.empty() || endsWithSep) {
    Fail(kRenNothingToExtract);
    return;
  }
  // Segments: the items between separators.
  std::vector<std::pair<size_t, size_t>> segs;  // first item, count
  size_t start = 0;
  // Counting one past the last item closes the final segment. Two adjacent separators give a
  // segment of zero items.
  for (size_t i = 0; i <= t.Items.size(); ++i) {
    if (i == t.Items.size() || t.Items[i].ItemKind == kItemSeparator) {
      segs.emplace_back(start, i - start);
      start = i + 1;
    }
  }
  if (!t.Items.empty()) {
    size_t si = segs.size(), ci = comps.size();
    // Segments and components are paired from the end, so the last segment meets the file name:
    // "Artist/Title" on "/m/ABBA/SOS.mp3" reads "SOS", then "ABBA", and ignores "m". An empty
    // segment still uses up one component.
    while (si > 0 && ci > 0) {
      --si;
      --ci;
      if (segs[si].second > 0) {
        ExtractSegment(t, t.Items.data() + segs[si].first, segs[si].second, comps[ci]);
      }
    }
  }
  if (OnExtracted) {
    OnExtracted(*this);
  }
  if (StatusCallback) {
    StatusCallback(kRenKindExtracted, Position);
  }
}

// The list takes ownership, and item must not be null. The callback holds the list's address, so
// the list must stay in place as long as its items can report.
size_t TRenList::Add(std::unique_ptr<TRenItem> item) {
  size_t index = m_items.size();
  item->Position = static_cast<int32_t>(index);
  item->StatusCallback = [this](int kind, int32_t position) { ItemStatus(kind, position); };
  m_items.push_back(std::move(item));
  Changed();
  return index;
}

void TRenList::Remove(TRenItem* item) {
  for (auto it = m_items.begin(); it != m_items.end(); ++it) {
    if (it->get() == item) {
      // Erasing destroys the item, so the caller's pointer is invalid from here on. A pointer not
      // in the list changes nothing and raises no event.
      m_items.erase(it);
      Changed();
      return;
    }
  }
}

void TRenList::EndUpdate() {
  // Updates nest: only the outermost call fires OnChange, once for all changes in between, and a
  // surplus call is ignored. The flag is cleared first, so the handler can start a new update.
  if (m_updating > 0 && --m_updating == 0 && m_changedWhileUpdating) {
    m_changedWhileUpdating = false;
    if (OnChange) {
      OnChange(*this);
    }
  }
}

void TRenList::Changed() {
  if (m_updating > 0) {
    m_changedWhileUpdating = true;
    return;
  }
  if (OnChange) {
    OnChange(*this);
  }
}

// Translates an item's report into the matching list event; an unknown kind or an unset handler is
// passed over.
void TRenList::ItemStatus(int kind, int32_t position) {
  std::function<void(TRenList&, int32_t)>* f = nullptr;
  switch (kind) {
    case kRenKindReady:
      f = &OnItemReady;
      break;
    case kRenKindRenamed:
      f = &OnItemRenamed;
      break;
    case kRenKindExtracted:
      f = &OnItemExtracted;
      break;
    case kRenKindError:
      f = &OnItemError;
      break;
    default:
      break;
  }
  if (f && *f) {
    (*f)(*this, position);
  }
}

// Marks only the given item and stops at the first match, searching from the end. The handler gets
// the position of the other item, whose status stays as it is.
void TRenList::CheckDuplicate(TRenItem& item) {
  for (size_t i = m_items.size(); i-- > 0;) {
    TRenItem& other = *m_items[i];
    if (&other == &item) {
      continue;
    }
    if (text::EqualsIgnoreCase(other.NewPath, item.NewPath)) {
      item.Status = kRenDuplicate;
      item.Message = RenItemMessage(kRenDuplicate, item.NewPath);
      if (OnDuplicate) {
        OnDuplicate(*this, other.Position);
      }
      return;
    }
  }
}

size_t TRenList::MarkDuplicates() {
  // Grouping comes before marking, because marking changes the status that decides who takes part;
  // otherwise the last item of a group would find no partner. Upper-case keys make names that
  // differ only in case collide.
  std::unordered_map<std::string, std::vector<TRenItem*>> byPath;
  for (const auto& item : m_items) {
    if (item->Status == kRenReady && !item->NewPath.empty()) {
      byPath[text::UpperCase(item->NewPath)].push_back(item.get());
    }
  }
  size_t marked = 0;
  for (const auto& owned : m_items) {
    TRenItem* item = owned.get();
    if (item->Status != kRenReady || item->NewPath.empty()) {
      continue;
    }
    const auto& group = byPath[text::UpperCase(item->NewPath)];
    if (group.size() < 2) {
      continue;
    }
    // Each item reports a partner other than itself: of three with one path, the first names the
    // second, and the other two name the first.
    const TRenItem* other = group.front() == item ? group[1] : group.front();
    item->Status = kRenDuplicate;
    item->Message = RenItemMessage(kRenDuplicate, item->NewPath);
    ++marked;
    if (OnDuplicate) {
      OnDuplicate(*this, other->Position);
    }
  }
  return marked;
}

}  // namespace tb::renamer

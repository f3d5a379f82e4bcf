#pragma once
// The one door between audio files and catalog records: a file becomes a TcatItem with its
// size, date, audio facts and tag texts (or is rejected), an item's tags are read again or
// written back into its file. Both tag kinds meet here through TTagInfo.

#include <memory>
#include <string>

#include "audio/bytesource.h"
#include "audio/mpegaudio.h"

struct timespec;

namespace tb {
class TcatItem;
class TCatalog;
class ITagWriter;
}  // namespace tb

namespace tb::audio {

// The settings the reader uses (filled from the settings store by its owner).
struct TFileInfoOptions {
  // 0 "ID3v1 only", 1 "ID3v2 only", 2 "ID3v2 + ID3v1".
  int IDMode = 2;
  // Reject files under 3.5 seconds (whole seconds < 4).
  bool DontScanShortFiles = false;
  // On updates, take the old record over when size and date did not change.
  bool FastUpdate = true;
  // Code page of ID3v1 texts and ID3v2 texts of encoding 0; ISO-8859-1 by the standards, a
  // local code page for collections tagged that way on old systems.
  std::string LegacyCodePage = "ISO-8859-1";
};

// The item for the file at path, or none when it is not catalogued. `old` is the record the
// file had before (updates; the item keeps its Index), `catalog` numbers a new item when
// given.
std::unique_ptr<TcatItem> CreateItemFromFile(const std::string& path, const TcatItem* old,
                                             const TFileInfoOptions& options,
                                             TCatalog* catalog = nullptr);
// The same for a file of the open folder `dirFd` (AT_FDCWD: none); `path` is its full path.
std::unique_ptr<TcatItem> CreateItemFromFileAt(int dirFd, const std::string& path,
                                               const TcatItem* old, const TFileInfoOptions& options,
                                               TCatalog* catalog = nullptr);
void ApplyTagsToItem(const std::string& path, TcatItem& item, const TFileInfoOptions& options);
// What a write did: done, or why not, in a message for the user that says what was
// written.
struct TAudioStatus {
  bool Ok = true;
  std::string Message;
  // Nothing was written: the file is not the one catalogued (onlyUnchanged below).
  bool Changed = false;
  explicit operator bool() const { return Ok; }
};
bool WriteItemTags(TcatItem& item, const TFileInfoOptions& options);
// onlyUnchanged: writes only when the file still has the record's size and last-write time,
// tested on the descriptor that is then written.
TAudioStatus WriteItemTagsStatus(TcatItem& item, const TFileInfoOptions& options,
                                 bool onlyUnchanged = false);
// Whether a file of this size and last-write time is the one the record was made from.
bool FileMatchesRecord(const TcatItem& item, uint64_t size, const struct timespec& modified);
bool ReadTags(TTagInfo& info, const std::string& path, const std::string& codePage = "ISO-8859-1");
bool ReadTags(TTagInfo& info, TByteSource& source, const std::string& codePage = "ISO-8859-1");
bool WriteTags(const TTagInfo& info, const std::string& path,
               const std::string& codePage = "ISO-8859-1");
// Both tags; when the ID3v2 tag makes the file be rewritten, the new ID3v1 tag goes into the
// same rewrite.
TAudioStatus WriteTagsStatus(const TTagInfo& info, const std::string& path,
                             const std::string& codePage = "ISO-8859-1");
bool AnalyzeWaveFile(const std::string& path, TAudioInfo& info);
bool AnalyzeWave(TByteSource& source, TAudioInfo& info);

// The catalog's date form (days since 1899-12-30, local time) of a file time.
double DayCountFromFileTime(const struct timespec& time);

// Installs the audio layer's tag writer for TcatItem::WriteBackTag; calling it again
// replaces the options. Returns the installed writer.
ITagWriter* InstallTagWriter(const TFileInfoOptions& options);

}  // namespace tb::audio

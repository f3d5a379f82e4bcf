#pragma once
// The search over the catalog: criteria captured from the Search form, the file and folder
// tests, and the walk that collects matching files and folders in catalog order. Runs
// without windows; TSFindThread runs it on a worker thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "browse/tbrowserow.h"
#include "browse/textmatch.h"

namespace tb::browse {

enum class TSearchType { And = 0, Or = 1, Phrase = 2 };

// The operator list of the bitrate and sample-rate rows, in list order.
enum class TCompareOp { Less = 0, LessEqual = 1, Equal = 2, GreaterEqual = 3, Greater = 4 };

struct TNumberTest {
  bool On = false;
  TCompareOp Op = TCompareOp::Equal;
  uint32_t Value = 0;
  bool Passes(uint32_t x) const;
};

// Scope flags, in the order the texts are tried.
enum TSearchScope : int {
  kScopeFileName,
  kScopeTitle,
  kScopeArtist,
  kScopeAlbum,
  kScopeComment,
  kScopeFileComment,  // the UserField
  kScopeCount
};

enum class TChannelTest { Off = 0, Mono = 1, Stereo = 2 };

// Everything but the text, as the form's controls give it.
struct TSearchOptions {
  TSearchType Type = TSearchType::Phrase;
  bool WholeWords = false;
  bool CaseSensitive = false;
  int CategoryChoice = 0;  // 0 "ANY", n: the category with id n - 1
  std::array<bool, kScopeCount> Scope = {true, true, true, true, true, true};
  TNumberTest Bitrate;     // kbit/s
  TNumberTest SampleRate;  // Hz
  TChannelTest Channels = TChannelTest::Off;
};

// The criteria fixed when a search starts; the worker reads nothing else.
struct TSearchCriteria {
  TSearchOptions Options;
  std::string Phrase;               // as typed, upper-cased unless case-sensitive
  std::vector<std::string> Words;   // AND and OR only: the phrase split at blanks
  std::vector<TTextMatcher> Terms;  // what is searched: the words, or the phrase

  static TSearchCriteria Capture(std::string_view text, const TSearchOptions& options);
};

// The values of the form's lists, by position.
inline constexpr std::array<uint32_t, 6> kBitrateChoices = {56, 96, 128, 192, 256, 320};
inline constexpr std::array<uint32_t, 4> kSampleRateChoices = {16000, 22050, 44100, 48000};

// Whether a search text starts a search (its blanks trimmed, something is left).
bool IsSearchTextUsable(std::string_view text);

bool FileMatches(const TcatItem& file, const TSearchCriteria& criteria);
bool FolderMatches(const TcatNode& folder, const TSearchCriteria& criteria);

struct TSearchProgress {
  std::atomic<bool> Stop{false};
  std::atomic<uint32_t> Visited{0};  // files and folders tested so far
};

// Walks every volume depth first, testing a folder, then its subfolders, then its files;
// appends the matches to `out` in that order. Parts of the walk run on a few threads.
// Returns false when stopped; `out` then holds what was found, still in walk order.
// threads 0: as many as the machine has, at most eight.
bool RunSearch(const TCatalog& catalog, const TSearchCriteria& criteria,
               std::vector<TBrowseRow>& out, TSearchProgress* progress = nullptr,
               size_t threads = 0);

}  // namespace tb::browse

#include "browse/tsearch.h"

namespace tb::browse {
namespace {

// The text condition over `count` texts, each with its own mode and scope flag.
bool TextConditionHolds(const TSearchCriteria& c, TMatchText* texts, const TMatchMode* modes,
                        const bool* enabled, int count) {
  auto found = [&](const TTextMatcher& term) {
    for (int k = 0; k < count; ++k) {
      if (enabled[k] && term.FoundIn(texts[k], modes[k])) {
        return true;
      }
    }
    return false;
  };
  switch (c.Options.Type) {
    case TSearchType::And:
      for (const auto& term : c.Terms) {
        if (!found(term)) {
          return false;
        }
      }
      return true;
    case TSearchType::Or:
      for (const auto& term : c.Terms) {
        if (found(term)) {
          return true;
        }
      }
      return false;
    case TSearchType::Phrase:
      return !c.Terms.empty() && found(c.Terms.front());
  }
  return false;
}

}  // namespace

bool TNumberTest::Passes(uint32_t x) const {
  switch (Op) {
    case TCompareOp::Less:
      return x < Value;
    case TCompareOp::LessEqual:
      return x <= Value;
    case TCompareOp::Equal:
      return x == Value;
    case TCompareOp::GreaterEqual:
      return x >= Value;
    case TCompareOp::Greater:
      return x > Value;
  }
  return false;
}

TSearchCriteria TSearchCriteria::Capture(std::string_view text, const TSearchOptions& options) {
  TSearchCriteria c;
  c.Options = options;
  c.Phrase = PreparePattern(text, options.CaseSensitive);
  if (options.Type == TSearchType::Phrase) {
    c.Terms.emplace_back(c.Phrase, options.CaseSensitive);
    return c;
  }
  std::string_view rest = c.Phrase;
  while (!rest.empty()) {
    const size_t start = rest.find_first_not_of(' ');
    if (start == std::string_view::npos) {
      break;
    }
    rest.remove_prefix(start);
    const size_t end = rest.find(' ');
    c.Words.emplace_back(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end);
  }
  for (const auto& w : c.Words) {
    c.Terms.emplace_back(w, options.CaseSensitive);
  }
  return c;
}

bool IsSearchTextUsable(std::string_view text) {
  return text.find_first_not_of(" \t") != std::string_view::npos;
}

bool FileMatches(const TcatItem& file, const TSearchCriteria& c) {
  const TSearchOptions& o = c.Options;
  if (o.CategoryChoice >= 1 && file.Category != static_cast<uint32_t>(o.CategoryChoice - 1)) {
    return false;
  }
  if (o.Bitrate.On && !o.Bitrate.Passes(file.Bitrate)) {
    return false;
  }
  if (o.SampleRate.On && !o.SampleRate.Passes(file.SampleRate)) {
    return false;
  }
  if (o.Channels != TChannelTest::Off &&
      file.Channels != (o.Channels == TChannelTest::Mono ? 1 : 2)) {
    return false;
  }
  TMatchText texts[kScopeCount] = {TMatchText(file.FileName()), TMatchText(file.Title()),
                                   TMatchText(file.Artist()),   TMatchText(file.Album()),
                                   TMatchText(file.Comment()),  TMatchText(file.UserField())};
  const TMatchMode plain{false, o.WholeWords};
  const TMatchMode modes[kScopeCount] = {
      {o.WholeWords, o.WholeWords}, plain, plain, plain, plain, plain};
  return TextConditionHolds(c, texts, modes, o.Scope.data(), kScopeCount);
}

bool FolderMatches(const TcatNode& folder, const TSearchCriteria& c) {
  const TSearchOptions& o = c.Options;
  if (o.CategoryChoice >= 1 && folder.Category != static_cast<uint32_t>(o.CategoryChoice - 1)) {
    return false;
  }
  TMatchText texts[2] = {TMatchText(folder.Name()), TMatchText(folder.UserField())};
  const TMatchMode modes[2] = {{true, o.WholeWords}, {false, o.WholeWords}};
  const bool enabled[2] = {o.Scope[kScopeFileName], o.Scope[kScopeFileComment]};
  return TextConditionHolds(c, texts, modes, enabled, 2);
}

bool RunSearch(const TCatalog& catalog, const TSearchCriteria& criteria,
               std::vector<TBrowseRow>& out, TSearchProgress* progress) {
  auto stopped = [progress] { return progress && progress->Stop.load(std::memory_order_relaxed); };
  const bool folders = criteria.Options.Scope[kScopeFileName];
  uint32_t visited = 0;
  struct Frame {
    TcatNode* Node;
    size_t NextChild;
  };
  std::vector<Frame> stack;
  for (const auto& volume : catalog.Volumes) {
    if (!volume->RootFolder) {
      continue;
    }
    if (stopped()) {
      return false;
    }
    stack.push_back({volume->RootFolder, 0});
    while (!stack.empty()) {
      Frame& top = stack.back();
      TcatNode* node = top.Node;
      if (top.NextChild < node->Folders.size()) {
        TcatNode* child = node->Folders[top.NextChild++];
        if (stopped()) {
          return false;
        }
        ++visited;
        if (folders && FolderMatches(*child, criteria)) {
          out.push_back(TBrowseRow::OfFolder(child));
        }
        stack.push_back({child, 0});
        continue;
      }
      for (TcatItem* file : node->Files) {
        if (stopped()) {
          return false;
        }
        if (FileMatches(*file, criteria)) {
          out.push_back(TBrowseRow::OfFile(file));
        }
      }
      visited += static_cast<uint32_t>(node->Files.size());
      if (progress) {
        progress->Visited.store(visited, std::memory_order_relaxed);
      }
      stack.pop_back();
    }
  }
  return true;
}

}  // namespace tb::browse

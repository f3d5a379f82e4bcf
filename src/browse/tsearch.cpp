/*
 * Turns typed text and form options into fixed criteria, tests catalog entries against them and
 * walks the catalog on several threads. Capture must run first, because the tests read its Terms
 * and not the typed text. FileMatches and FolderMatches check the number fields and then share one
 * text test. RunSearch cuts the catalog into ordered pieces, lets threads claim them through an
 * atomic counter and joins the results in piece order, so thread timing cannot change the output
 * order.
 */
#include "browse/tsearch.h"

#include <algorithm>
#include <thread>

#include "platform/workers.h"

namespace tb::browse {
namespace {

// The text condition over `count` texts, each with its own mode and scope flag.
bool TextConditionHolds(const TSearchCriteria& c, TMatchText* texts, const TMatchMode* modes,
                        const bool* enabled, int count) {
  // One enabled text holding the term is enough, so AND terms may be spread: one word in the title
  // and another in the artist still match.
  auto found = [&](const TTextMatcher& term) {
    for (int k = 0; k < count; ++k) {
      if (enabled[k] && term.FoundIn(texts[k], modes[k])) {
        return true;
      }
    }
    return false;
  };
  // An empty term list makes AND hold, but makes OR and Phrase fail.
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
    // Take "  ab cd": the first pass drops two spaces and stores "ab", the second drops one and
    // stores "cd". There end is npos, so substr takes the remainder and emptying the view ends the
    // loop.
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
  // Choice 3 accepts Category 2 alone; 0 or a negative choice skips the test.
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
  // The first mode flag follows WholeWords for the file name and is off for the other texts;
  // FolderMatches sets it for a folder name in every case.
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
  // A folder offers two texts, so their scope flags are picked by hand; the title, artist, album
  // and comment flags have no effect here.
  const bool enabled[2] = {o.Scope[kScopeFileName], o.Scope[kScopeFileComment]};
  return TextConditionHolds(c, texts, modes, enabled, 2);
}

namespace {

// A piece of the walk: a folder's own test, a whole subtree (the folder's test, its
// subfolders, its files), or a folder's own files. The pieces of a catalog, in order, are
// the walk's order, so results gathered per piece and joined in order are the walk's.
struct TWalkPiece {
  enum Kind : uint8_t { Test, Subtree, Files } Kind;
  TcatNode* Node;
};

// Expands subtrees into their parts until there are enough pieces for the threads.
std::vector<TWalkPiece> Pieces(const TCatalog& catalog, size_t wanted) {
  std::vector<TWalkPiece> pieces;
  for (const auto& volume : catalog.Volumes) {
    if (TcatNode* root = volume->RootFolder) {
      // The root is split at once: its folders and files are searched, but the root itself is
      // neither tested nor counted.
      for (TcatNode* child : root->Folders) {
        pieces.push_back({TWalkPiece::Subtree, child});
      }
      pieces.push_back({TWalkPiece::Files, root});
    }
  }
  // Each round opens subtrees by one level in place: A with subfolders B and C becomes Test A,
  // Subtree B, Subtree C, Files A. Three rounds at most, so a narrow catalog can end with fewer
  // pieces than wanted.
  for (int round = 0; round < 3 && pieces.size() < wanted; ++round) {
    std::vector<TWalkPiece> finer;
    for (const auto& p : pieces) {
      if (p.Kind != TWalkPiece::Subtree || p.Node->Folders.empty()) {
        finer.push_back(p);
        continue;
      }
      finer.push_back({TWalkPiece::Test, p.Node});
      for (TcatNode* child : p.Node->Folders) {
        finer.push_back({TWalkPiece::Subtree, child});
      }
      finer.push_back({TWalkPiece::Files, p.Node});
    }
    pieces.swap(finer);
  }
  return pieces;
}

class TWalker {
 public:
  TWalker(const TSearchCriteria& c, TSearchProgress* progress)
      : m_c(c), m_progress(progress), m_folders(c.Options.Scope[kScopeFileName]) {}

  bool Stopped() const { return m_progress && m_progress->Stop.load(std::memory_order_relaxed); }

  // Appends the piece's matches; false when stopped.
  bool Walk(const TWalkPiece& piece, std::vector<TBrowseRow>& out) {
    switch (piece.Kind) {
      case TWalkPiece::Test:
        return TestFolder(piece.Node, out);
      case TWalkPiece::Files:
        return TestFiles(piece.Node, out);
      case TWalkPiece::Subtree:
        break;
    }
    if (!TestFolder(piece.Node, out)) {
      return false;
    }
    struct Frame {
      TcatNode* Node;
      size_t NextChild;
    };
    // With an explicit stack, folder depth costs heap memory and not call stack. A frame stays
    // until its last child is done, which puts a folder's files after its subfolders.
    std::vector<Frame> stack{{piece.Node, 0}};
    while (!stack.empty()) {
      Frame& top = stack.back();
      TcatNode* node = top.Node;
      if (top.NextChild < node->Folders.size()) {
        // NextChild advances before the push_back below, which may reallocate the stack and leave
        // top dangling.
        TcatNode* child = node->Folders[top.NextChild++];
        if (!TestFolder(child, out)) {
          return false;
        }
        stack.push_back({child, 0});
        continue;
      }
      if (!TestFiles(node, out)) {
        return false;
      }
      stack.pop_back();
    }
    return true;
  }

 private:
  bool TestFolder(TcatNode* folder, std::vector<TBrowseRow>& out) {
    if (Stopped()) {
      return false;
    }
    Count(1);
    // With the file name scope off no folder is reported, even if the UserField scope is on; it
    // still counts as visited.
    if (m_folders && FolderMatches(*folder, m_c)) {
      out.push_back(TBrowseRow::OfFolder(folder));
    }
    return true;
  }

  bool TestFiles(TcatNode* folder, std::vector<TBrowseRow>& out) {
    for (TcatItem* file : folder->Files) {
      if (Stopped()) {
        return false;
      }
      if (FileMatches(*file, m_c)) {
        out.push_back(TBrowseRow::OfFile(file));
      }
    }
    Count(static_cast<uint32_t>(folder->Files.size()));
    return true;
  }

  void Count(uint32_t n) {
    if (m_progress) {
      m_progress->Visited.fetch_add(n, std::memory_order_relaxed);
    }
  }

  const TSearchCriteria& m_c;
  TSearchProgress* m_progress;
  bool m_folders;
};

}  // namespace

bool RunSearch(const TCatalog& catalog, const TSearchCriteria& criteria,
               std::vector<TBrowseRow>& out, TSearchProgress* progress, size_t threads) {
  if (threads == 0) {
    threads = workers::MaxThreads();
  }
  // Sixteen pieces per thread, so 4 threads ask for 64, even out the load when subtrees differ in
  // size.
  const std::vector<TWalkPiece> pieces = Pieces(catalog, threads * 16);
  std::vector<std::vector<TBrowseRow>> found(pieces.size());
  TWalker walker(criteria, progress);
  // The threads take the pieces in order, so a stopped search has mostly the early ones.
  std::atomic<size_t> next{0};
  auto work = [&] {
    // Each index is handed out once, so a single thread writes found[i] and no lock is needed. A
    // stopped thread leaves its partial piece there, and the join below keeps it.
    for (size_t i = next++; i < pieces.size(); i = next++) {
      if (!walker.Walk(pieces[i], found[i])) {
        return;
      }
    }
  };
  // At most one thread per piece, but at least one: 8 threads and 3 pieces give 3, no pieces give
  // 1. The join reads found without a lock, so this call must return after the last thread is
  // done.
  workers::RunOnThreads(std::clamp<size_t>(std::min(threads, pieces.size()), 1, threads),
                        [&](size_t) { work(); });
  size_t total = out.size();
  for (const auto& f : found) {
    total += f.size();
  }
  out.reserve(total);
  for (const auto& f : found) {
    out.insert(out.end(), f.begin(), f.end());
  }
  // A stop that arrives after the last piece was walked still yields false.
  return !walker.Stopped();
}

}  // namespace tb::browse

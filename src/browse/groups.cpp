/*
 * Turns the catalog into group value lists with counts, and into the rows that a group or one of
 * its values selects. Both directions walk the volumes' folder trees through the same helpers,
 * which call back for each folder and file. Building collects string views first and has the
 * counted list sort and merge them in one go, so the viewed texts must outlive that merge.
 * Selecting rows applies the matching test to each file again, since the lists keep only texts and
 * counts.
 */
#include "browse/groups.h"

#include <algorithm>
#include <unordered_map>

#include "browse/viewtexts.h"
#include "core/tcatalog.h"
#include "platform/text.h"

namespace tb {

namespace {

// Reads the sequence length from the lead byte: 0xC3 >> 5 is 0x6, giving 2. A stray continuation
// byte such as 0x80 fits no pattern and counts as one byte, so the result is never 0.
size_t Utf8CharLength(unsigned char c) {
  if (c < 0x80) {
    return 1;
  }
  if ((c >> 5) == 0x6) {
    return 2;
  }
  if ((c >> 4) == 0xE) {
    return 3;
  }
  if ((c >> 3) == 0x1E) {
    return 4;
  }
  return 1;
}

// An id past the end of the table gives an empty name instead of an out-of-range read.
std::string_view CategoryName(const TCatalog& catalog, uint32_t id) {
  return id < catalog.Categories.size() ? std::string_view(catalog.Categories[id])
                                        : std::string_view();
}

// Folders depth first, a folder's subfolders before its own files.
template <class FolderFn, class FileFn>
void Walk(const TcatNode* n, FolderFn&& onFolder, FileFn&& onFile) {
  // The callbacks are passed down as lvalues, so one pair of lambdas and its captured state serves
  // the whole recursion. The starting folder is reported too, which includes volume roots.
  onFolder(n);
  for (const TcatNode* sub : n->Folders) {
    Walk(sub, onFolder, onFile);
  }
  for (const TcatItem* f : n->Files) {
    onFile(f);
  }
}

template <class FolderFn, class FileFn>
void WalkCatalog(const TCatalog& catalog, FolderFn&& onFolder, FileFn&& onFile) {
  for (const auto& v : catalog.Volumes) {
    if (v->RootFolder) {
      Walk(v->RootFolder, onFolder, onFile);
    }
  }
}

// Matches texts ignoring case, comparing each distinct text once.
class TMatcher {
 public:
  explicit TMatcher(std::string_view value) : m_value(value) {}
  bool operator()(std::string_view s) {
    // The cache keys are views, so the texts passed in must stay alive as long as the matcher.
    auto it = m_cache.find(s);
    if (it != m_cache.end()) {
      return it->second;
    }
    bool eq = text::Compare(s, m_value, true) == 0;
    m_cache.emplace(s, eq);
    return eq;
  }

 private:
  std::string_view m_value;
  std::unordered_map<std::string_view, bool> m_cache;
};

}  // namespace

std::string TitleLetter(std::string_view title) {
  if (title.empty()) {
    return {};
  }
  // The length is capped for a title cut off inside a sequence: a lone 0xC3 announces 2 bytes but
  // only 1 is there.
  size_t n = std::min(Utf8CharLength(static_cast<unsigned char>(title[0])), title.size());
  return text::UpperCase(title.substr(0, n));
}

// Binary search that relies on the entries being sorted by the same comparison. With "a", "c" and
// s = "b", mid 1 lowers hi to 1, mid 0 raises lo to 1, and 1 is returned. The result equals the
// size when every entry is less.
size_t TQCountStringList::LowerBound(std::string_view s) const {
  size_t lo = 0, hi = m_entries.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (text::Compare(m_entries[mid].Text, s, true) < 0) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

void TQCountStringList::Add(std::string_view s) {
  size_t pos = LowerBound(s);
  // Only the entry at the lower bound can be equal, because the list holds no two texts equal
  // ignoring case.
  if (pos < m_entries.size() && text::Compare(m_entries[pos].Text, s, true) == 0) {
    ++m_entries[pos].Count;
    return;
  }
  m_entries.insert(m_entries.begin() + static_cast<ptrdiff_t>(pos), TEntry{std::string(s), 1});
}

void TQCountStringList::AddAll(const std::vector<std::string_view>& strings) {
  // Exact duplicates first (cheap), then the distinct texts in first-seen order are sorted
  // stably by collation key, so of texts equal ignoring case the first seen leads.
  std::unordered_map<std::string_view, uint32_t> exact;
  std::vector<std::pair<std::string_view, uint32_t>> distinct;
  for (std::string_view s : strings) {
    // The map stores each text's index in distinct, so a repeat finds its counter directly.
    // "Rock", "rock", "Rock" become ("Rock", 2), ("rock", 1), which merge below into "Rock" with
    // 3.
    auto [it, added] = exact.emplace(s, static_cast<uint32_t>(distinct.size()));
    if (added) {
      distinct.emplace_back(s, 1);
    } else {
      ++distinct[it->second].second;
    }
  }
  // Merge with what the list already holds through Add's rule.
  std::vector<std::string_view> texts(distinct.size());
  for (size_t i = 0; i < distinct.size(); ++i) {
    texts[i] = distinct[i].first;
  }
  std::vector<std::string> keys = CollationKeys(texts, true);
  std::vector<uint32_t> order(distinct.size());
  for (uint32_t i = 0; i < order.size(); ++i) {
    order[i] = i;
  }
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
  std::vector<TEntry> merged;
  merged.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    uint32_t d = order[i];
    // Sorting made equal keys neighbours, so comparing with the previous one is enough to fold
    // case variants together.
    if (i > 0 && keys[d] == keys[order[i - 1]]) {
      merged.back().Count += distinct[d].second;
    } else {
      merged.push_back(TEntry{std::string(distinct[d].first), distinct[d].second});
    }
  }
  // The merged entries are already sorted and distinct, so an empty list can take them over whole.
  if (m_entries.empty()) {
    m_entries = std::move(merged);
    return;
  }
  for (const TEntry& e : merged) {
    size_t pos = LowerBound(e.Text);
    if (pos < m_entries.size() && text::Compare(m_entries[pos].Text, e.Text, true) == 0) {
      m_entries[pos].Count += e.Count;
    } else {
      m_entries.insert(m_entries.begin() + static_cast<ptrdiff_t>(pos), e);
    }
  }
}

TQCountStringList BuildGroupValues(const TCatalog& catalog, TGroup group) {
  std::vector<std::string_view> strings;
  std::vector<std::string> owned;  // texts that are computed, not stored
  std::unordered_map<uint8_t, std::string> genreNames;
  strings.reserve(catalog.FileCount());
  switch (group) {
    case TGroup::Titles: {
      // The collected views point into this map's strings. Its elements don't move when it grows,
      // but it ends with this block, so the list is built here and not after the switch.
      std::unordered_map<std::string_view, std::string> letters;
      WalkCatalog(
          catalog, [](const TcatNode*) {},
          [&](const TcatItem* f) {
            std::string_view t = f->Title();
            if (t.empty()) {
              return;
            }
            size_t n = std::min(Utf8CharLength(static_cast<unsigned char>(t[0])), t.size());
            // Looked up by the raw first character, so upper-casing runs once per distinct
            // character: "a" and "A" are separate keys that both lead to "A".
            auto it = letters.find(t.substr(0, n));
            if (it == letters.end()) {
              it = letters.emplace(t.substr(0, n), TitleLetter(t)).first;
            }
            strings.push_back(it->second);
          });
      TQCountStringList list;
      list.AddAll(strings);
      // An empty text sorts first, so looking at entry 0 is enough.
      if (list.Count() && list[0].Text.empty()) {
        list.RemoveFirst();
      }
      return list;
    }
    case TGroup::Artists:
    case TGroup::Albums:
    case TGroup::Years:
      WalkCatalog(
          catalog, [](const TcatNode*) {},
          [&](const TcatItem* f) {
            strings.push_back(group == TGroup::Artists  ? f->Artist()
                              : group == TGroup::Albums ? f->Album()
                                                        : f->Year());
          });
      break;
    case TGroup::Genres: {
      // Names for indexes 0 to 147 are made up front, so the views pushed below refer to strings
      // that last until AddAll has copied them.
      for (int g = 0; g < 148; ++g) {
        TcatItem probe;
        probe.GenreIndex = static_cast<uint8_t>(g);
        genreNames.emplace(static_cast<uint8_t>(g), probe.GenreName());
      }
      WalkCatalog(
          catalog, [](const TcatNode*) {},
          [&](const TcatItem* f) {
            if (f->GenreIndex < 148) {
              strings.push_back(genreNames[f->GenreIndex]);
            } else {
              strings.push_back(f->GenreText());
            }
          });
      break;
    }
    case TGroup::Categories:
      WalkCatalog(
          catalog,
          [&](const TcatNode* n) {
            // Category 0 is not counted, for folders and files alike.
            if (n->Category != 0) {
              strings.push_back(CategoryName(catalog, n->Category));
            }
          },
          [&](const TcatItem* f) {
            if (f->Category != 0) {
              strings.push_back(CategoryName(catalog, f->Category));
            }
          });
      break;
    default:
      return {};
  }
  TQCountStringList list;
  list.AddAll(strings);
  // Files without a value get no entry, except that Categories keeps an empty name, which an id
  // beyond the table produces.
  if (group != TGroup::Categories && list.Count() && list[0].Text.empty()) {
    list.RemoveFirst();
  }
  return list;
}

std::vector<TRowRef> GroupRows(const TCatalog& catalog, TGroup group, const std::string* value) {
  std::vector<TRowRef> rows;
  if (group == TGroup::AllFiles) {
    std::vector<TcatItem*> files;
    catalog.AllFiles(files);
    rows.reserve(files.size());
    for (TcatItem* f : files) {
      rows.emplace_back(f);
    }
    return rows;
  }
  if (group == TGroup::AllFolders) {
    // Parents before their subfolders; volume roots left out.
    std::vector<TcatNode*> stack;
    for (const auto& v : catalog.Volumes) {
      if (!v->RootFolder) {
        continue;
      }
      // Pushed in reverse because the stack is popped from the back. For folders A and B with A1
      // inside A, the rows come out as A, A1, B.
      std::vector<TcatNode*> todo(v->RootFolder->Folders.rbegin(), v->RootFolder->Folders.rend());
      while (!todo.empty()) {
        TcatNode* n = todo.back();
        todo.pop_back();
        rows.emplace_back(n);
        todo.insert(todo.end(), n->Folders.rbegin(), n->Folders.rend());
      }
    }
    return rows;
  }
  // The remaining groups select by value, so without one there are no rows.
  if (!value) {
    return rows;
  }
  TMatcher match(*value);
  std::unordered_map<uint8_t, bool> genreMatch;
  auto fileMatches = [&](const TcatItem* f) -> bool {
    switch (group) {
      case TGroup::Titles:
        // This comparison is exact, so the value has to be in the upper-cased form that
        // TitleLetter returns.
        return !f->Title().empty() && TitleLetter(f->Title()) == *value;
      case TGroup::Artists:
        return match(f->Artist());
      case TGroup::Albums:
        return match(f->Album());
      case TGroup::Years:
        return match(f->Year());
      case TGroup::Genres:
        if (f->GenreIndex < 148) {
          // The result is kept per genre index, so each name is compared with the value once
          // however many files share it.
          auto it = genreMatch.find(f->GenreIndex);
          if (it == genreMatch.end()) {
            it = genreMatch.emplace(f->GenreIndex, text::Compare(f->GenreName(), *value, true) == 0)
                     .first;
          }
          return it->second;
        }
        return match(f->GenreText());
      case TGroup::Categories:
        return match(CategoryName(catalog, f->Category));
      default:
        return false;
    }
  };
  // Folders get a walk of their own so that all of them precede the files; a single walk would mix
  // the two.
  if (group == TGroup::Categories) {
    WalkCatalog(
        catalog,
        [&](const TcatNode* n) {
          if (match(CategoryName(catalog, n->Category))) {
            rows.emplace_back(const_cast<TcatNode*>(n));
          }
        },
        [](const TcatItem*) {});
  }
  WalkCatalog(
      catalog, [](const TcatNode*) {},
      [&](const TcatItem* f) {
        if (fileMatches(f)) {
          rows.emplace_back(const_cast<TcatItem*>(f));
        }
      });
  return rows;
}

}  // namespace tb

#include "browse/tdupfinder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/text.h"
#include "platform/workers.h"

namespace tb::browse {
namespace {

// Every narrowing pass gives each remaining file a class number: two files have the same
// number exactly when they are equal under that criterion. A file stays when its number
// occurs more than once. Sorting by the locale's collation and comparing neighbours would
// lose duplicates wherever the collation order and the criterion's equality disagree (a
// composed and a decomposed accent collate equal but differ byte for byte), so the passes
// group on the class numbers and the collation only orders the groups at the end.

struct TEntry {
  TcatItem* Item;
  uint32_t Pos;
  uint32_t Class[kDupCriterionCount];
};

constexpr uint32_t kStopEvery = 4096;

bool IsText(int c) {
  return c == kDupFileName || c == kDupComment || c == kDupTitle || c == kDupArtist ||
         c == kDupAlbum;
}

std::string_view TextOf(const TcatItem& f, int c) {
  switch (c) {
    case kDupFileName:
      return f.FileName();
    case kDupComment:
      return f.Comment();
    case kDupTitle:
      return f.Title();
    case kDupArtist:
      return f.Artist();
    case kDupAlbum:
      return f.Album();
    default:
      return {};
  }
}

// Order-preserving bits of a date (NaN handled by the caller).
uint64_t DateBits(double d) {
  if (d == 0) {
    d = 0;  // -0 equals +0
  }
  uint64_t b;
  std::memcpy(&b, &d, sizeof b);
  return (b & 0x8000000000000000ULL) ? ~b : (b | 0x8000000000000000ULL);
}

// Dense numbers for distinct strings: an open-addressing table of (number + 1, hash).
class TDenseIds {
 public:
  explicit TDenseIds(size_t expected) {
    size_t cap = 16;
    while (cap < expected * 2) {
      cap *= 2;
    }
    m_slots.assign(cap, Slot{0, 0});
    m_values.reserve(expected);
  }
  uint32_t IdOf(std::string_view s) {
    const size_t h = std::hash<std::string_view>{}(s);
    const uint32_t tag = static_cast<uint32_t>(h >> 32);
    const size_t mask = m_slots.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      Slot& slot = m_slots[i];
      if (slot.IdPlus1 == 0) {
        slot = Slot{static_cast<uint32_t>(m_values.size()) + 1, tag};
        m_values.push_back(s);
        return slot.IdPlus1 - 1;
      }
      if (slot.Tag == tag && m_values[slot.IdPlus1 - 1] == s) {
        return slot.IdPlus1 - 1;
      }
    }
  }
  const std::vector<std::string_view>& Values() const { return m_values; }

 private:
  struct Slot {
    uint32_t IdPlus1;
    uint32_t Tag;
  };
  std::vector<Slot> m_slots;
  std::vector<std::string_view> m_values;
};

class TFinder {
 public:
  TFinder(const TDupCriteria& c, const std::atomic<bool>* stop) : m_c(c), m_stop(stop) {}

  bool Stopped() const { return m_stop && m_stop->load(std::memory_order_relaxed); }

  // Numbers each entry under criterion c; returns false when stopped.
  bool Classify(std::vector<TEntry>& w, int c) {
    if (IsText(c)) {
      return ClassifyText(w, c);
    }
    // Numeric: sort (key, entry) pairs; class numbers rise with the key, so they are also
    // the group order.
    std::vector<std::pair<uint64_t, uint32_t>> keys;
    keys.reserve(w.size());
    std::vector<uint32_t> nans;
    for (uint32_t i = 0; i < w.size(); ++i) {
      const TcatItem& f = *w[i].Item;
      if (c == kDupSize) {
        keys.emplace_back(f.Size, i);
      } else if (c == kDupBitrate) {
        keys.emplace_back(f.Bitrate, i);
      } else if (std::isnan(f.DateModified)) {
        nans.push_back(i);  // equal to nothing
      } else {
        keys.emplace_back(DateBits(f.DateModified), i);
      }
    }
    std::sort(keys.begin(), keys.end());
    uint32_t id = 0;
    for (size_t k = 0; k < keys.size(); ++k) {
      if (k > 0 && keys[k].first != keys[k - 1].first) {
        ++id;
      }
      w[keys[k].second].Class[c] = id;
    }
    for (uint32_t i : nans) {
      w[i].Class[c] = ++id;
    }
    return !Stopped();
  }

  bool ClassifyText(std::vector<TEntry>& w, int c) {
    // The distinct byte strings first: the costly collation keys are made once per string.
    TDenseIds raw(w.size());
    std::vector<uint32_t> rawOf(w.size());
    for (uint32_t i = 0; i < w.size(); ++i) {
      if ((i % kStopEvery) == 0 && Stopped()) {
        return false;
      }
      rawOf[i] = raw.IdOf(TextOf(*w[i].Item, c));
    }
    m_texts[c] = raw.Values();
    const auto& texts = m_texts[c];
    std::vector<uint32_t> classOfRaw(texts.size());
    if (m_c.CaseSensitive) {
      // Equal byte for byte: the distinct strings are the classes.
      for (uint32_t r = 0; r < texts.size(); ++r) {
        classOfRaw[r] = r;
      }
    } else {
      // Equal under the locale's case-insensitive comparison: equal collation keys.
      std::vector<std::string> keys(texts.size());
      if (!ForChunks(texts.size(), [&](size_t from, size_t to) {
            for (size_t r = from; r < to; ++r) {
              if ((r % kStopEvery) == 0 && Stopped()) {
                return;
              }
              keys[r] = text::CollationKey(texts[r], true);
            }
          })) {
        return false;
      }
      TDenseIds byKey(keys.size());
      for (uint32_t r = 0; r < keys.size(); ++r) {
        classOfRaw[r] = byKey.IdOf(keys[r]);
      }
      // Each class keeps its key for the group order.
      std::vector<std::string>& classKeys = m_keys[c];
      classKeys.assign(byKey.Values().size(), std::string());
      for (uint32_t r = 0; r < keys.size(); ++r) {
        if (classKeys[classOfRaw[r]].empty() && !keys[r].empty()) {
          classKeys[classOfRaw[r]] = std::move(keys[r]);
        }
      }
    }
    for (uint32_t i = 0; i < w.size(); ++i) {
      w[i].Class[c] = classOfRaw[rawOf[i]];
    }
    return true;
  }

  // Runs fn(from, to) over [0, n) in chunks on a few threads; false when stopped.
  bool ForChunks(size_t n, const std::function<void(size_t, size_t)>& fn) {
    const size_t threads = n < 20000 ? 1 : workers::MaxThreads();
    const size_t step = (n + threads - 1) / threads;
    workers::RunOnThreads(threads, [&](size_t t) {
      const size_t from = t * step, to = std::min(n, from + step);
      if (from < to) {
        fn(from, to);
      }
    });
    return !Stopped();
  }

  // Keeps the entries whose class under c occurs more than once.
  // Class numbers are below the list's length.
  static void Narrow(std::vector<TEntry>& w, int c) {
    std::vector<uint32_t> counts(w.size() + 1);
    for (const auto& e : w) {
      ++counts[e.Class[c]];
    }
    std::erase_if(w, [&](const TEntry& e) { return counts[e.Class[c]] < 2; });
  }

  // Rank of each class of the group key in the group order, by class number.
  std::vector<uint32_t> Ranks(const std::vector<TEntry>& w, int g) {
    uint32_t top = 0;
    for (const auto& e : w) {
      top = std::max(top, e.Class[g] + 1);
    }
    std::vector<uint32_t> rank(top, 0);
    std::vector<uint32_t> classes;
    for (const auto& e : w) {
      if (rank[e.Class[g]] == 0) {
        rank[e.Class[g]] = 1;
        classes.push_back(e.Class[g]);
      }
    }
    if (!IsText(g)) {
      std::sort(classes.begin(), classes.end());
    } else if (!m_c.CaseSensitive) {
      const auto& keys = m_keys[g];
      std::sort(classes.begin(), classes.end(),
                [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
    } else {
      // The locale's case-significant order; strings it cannot tell apart by their bytes.
      const auto& texts = m_texts[g];
      std::vector<std::string> key(top);
      for (uint32_t cl : classes) {
        key[cl] = text::CollationKey(texts[cl], false);
      }
      std::sort(classes.begin(), classes.end(), [&](uint32_t a, uint32_t b) {
        const int k = key[a].compare(key[b]);
        return k != 0 ? k < 0 : texts[a] < texts[b];
      });
    }
    for (uint32_t i = 0; i < classes.size(); ++i) {
      rank[classes[i]] = i;
    }
    return rank;
  }

 private:
  const TDupCriteria& m_c;
  const std::atomic<bool>* m_stop;
  std::vector<std::string_view> m_texts[kDupCriterionCount];
  std::vector<std::string> m_keys[kDupCriterionCount];
};

}  // namespace

bool TDupCriteria::AnyTicked() const {
  return std::any_of(std::begin(Ticked), std::end(Ticked), [](bool b) { return b; });
}

TDupResult FindDuplicates(const TCatalog& catalog, const TDupCriteria& criteria,
                          const std::atomic<bool>* stop) {
  TDupResult result;
  auto cancelled = [&result] {
    result.Files.clear();
    result.GroupStarts.clear();
    result.Cancelled = true;
    return result;
  };
  TFinder finder(criteria, stop);
  if (!criteria.AnyTicked()) {
    return result;
  }
  std::vector<TcatItem*> all;
  catalog.AllFiles(all);
  std::vector<TEntry> w;
  w.reserve(all.size());
  for (uint32_t i = 0; i < all.size(); ++i) {
    if (criteria.Category >= 0 && all[i]->Category != static_cast<uint32_t>(criteria.Category)) {
      continue;
    }
    w.push_back(TEntry{all[i], i, {}});
  }

  std::vector<int> ticked;
  for (int c = 0; c < kDupCriterionCount; ++c) {
    if (!criteria.Ticked[c]) {
      continue;
    }
    ticked.push_back(c);
    if (finder.Stopped() || !finder.Classify(w, c)) {
      return cancelled();
    }
    TFinder::Narrow(w, c);
  }
  if (finder.Stopped()) {
    return cancelled();
  }

  // Grouping: order by the group key, then by the other classes, then catalog order; a run
  // of entries equal under every ticked criterion is one group.
  const int g = ticked.back();
  const auto rank = finder.Ranks(w, g);
  for (auto& e : w) {
    e.Class[g] = rank[e.Class[g]];
  }
  std::sort(w.begin(), w.end(), [&](const TEntry& a, const TEntry& b) {
    if (a.Class[g] != b.Class[g]) {
      return a.Class[g] < b.Class[g];
    }
    for (int c : ticked) {
      if (a.Class[c] != b.Class[c]) {
        return a.Class[c] < b.Class[c];
      }
    }
    return a.Pos < b.Pos;
  });
  auto same = [&](const TEntry& a, const TEntry& b) {
    for (int c : ticked) {
      if (a.Class[c] != b.Class[c]) {
        return false;
      }
    }
    return true;
  };
  for (size_t i = 0; i < w.size();) {
    if (finder.Stopped()) {
      return cancelled();
    }
    size_t j = i + 1;
    while (j < w.size() && same(w[i], w[j])) {
      ++j;
    }
    if (j - i >= 2) {
      result.GroupStarts.push_back(result.Files.size());
      for (size_t k = i; k < j; ++k) {
        result.Files.push_back(w[k].Item);
      }
    }
    i = j;
  }
  if (finder.Stopped()) {
    return cancelled();
  }
  return result;
}

}  // namespace tb::browse

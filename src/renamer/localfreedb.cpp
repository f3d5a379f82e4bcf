/*
 * Builds and queries an on-disk index that leads from a freedb disc id to the file and byte offset
 * of its entry in a local dump. BuildIndex gathers the ids in memory, spreads them over 99 bucket
 * files by remainder and writes the catalog last. Search reads the catalog and one bucket, and
 * packs the place of a hit into TCddbMatch::Location, which Read takes apart again to load the
 * entry. Bucket lines name a category by its position in the catalog, so catalog and buckets have
 * to come from the same build.
 */
#include "renamer/localfreedb.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/safefile.h"
#include "platform/posixio.h"

namespace tb::renamer {
namespace {

constexpr const char* kCatalogFile = "cat.idx";
// ReadIndexCatalog compares the whole first line with this, so a changed text makes existing
// indexes count as absent. Change it whenever the line format or the bucket count changes.
constexpr const char* kIndexMagic = "TBNFREEDBIDX 1";
constexpr size_t kBuckets = 99;
// Read gives up on an entry that reaches this size before its end is found.
constexpr size_t kMaxEntryBytes = 4u << 20;

struct TIndexEntry {
  uint32_t Id;
  uint32_t Category;
  uint32_t File;  // in the build's file list
  uint64_t Offset;
};

// Sorted names of the entries of a folder that are folders (dirs true) or regular files.
std::vector<std::string> ListFolder(const std::string& folder, bool dirs) {
  std::vector<std::string> out;
  DIR* d = ::opendir(folder.c_str());
  if (d == nullptr) {
    return out;
  }
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name.empty() || name[0] == '.') {
      continue;
    }
    unsigned char type = e->d_type;
    // Some file systems do not report a type, and a link has to be judged by its target. The path
    // is joined without a separator, so the folder must end in "/".
    if (type == DT_UNKNOWN || type == DT_LNK) {
      struct stat st {};
      if (::stat((folder + name).c_str(), &st) != 0) {
        continue;
      }
      type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
    }
    if (type == (dirs ? DT_DIR : DT_REG)) {
      out.push_back(std::move(name));
    }
  }
  ::closedir(d);
  // The order of readdir is unspecified; sorting makes category and file numbers repeatable.
  std::sort(out.begin(), out.end());
  return out;
}

// The whole file into `out` (its buffer reused from file to file).
bool ReadInto(const std::string& path, std::string& out) {
  out.clear();
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  const bool ok = ReadToEnd(fd, out);
  ::close(fd);
  return ok;
}

bool ParseHexId(std::string_view s, uint32_t* id) {
  // from_chars would accept fewer digits, so the length is tested first and the end pointer
  // afterwards: "9a0df60" and "9a0df60x" are both refused.
  if (s.size() != 8) {
    return false;
  }
  auto r = std::from_chars(s.data(), s.data() + 8, *id, 16);
  return r.ec == std::errc() && r.ptr == s.data() + 8;
}

// The ids of "DISCID=" lines in one entry.
void EntryIds(std::string_view entry, std::vector<uint32_t>& ids) {
  size_t at = 0;
  while ((at = entry.find("DISCID=", at)) != std::string_view::npos) {
    // The key counts at the start of a line only; the same text inside a title or comment is
    // passed over.
    if (at > 0 && entry[at - 1] != '\n') {
      at += 7;
      continue;
    }
    size_t end = entry.find('\n', at);
    std::string_view list =
        entry.substr(at + 7, end == std::string_view::npos ? std::string_view::npos : end - at - 7);
    size_t p = 0;
    while (p < list.size()) {
      size_t comma = list.find(',', p);
      std::string_view one =
          list.substr(p, comma == std::string_view::npos ? std::string_view::npos : comma - p);
      while (!one.empty() && (one.front() == ' ' || one.front() == '\t')) {
        one.remove_prefix(1);
      }
      while (!one.empty() && (one.back() == ' ' || one.back() == '\r' || one.back() == '\t')) {
        one.remove_suffix(1);
      }
      uint32_t id = 0;
      if (ParseHexId(one, &id)) {
        ids.push_back(id);
      }
      if (comma == std::string_view::npos) {
        break;
      }
      p = comma + 1;
    }
    at = end == std::string_view::npos ? entry.size() : end;
  }
}

// "discid category offset file": the file's name in its category folder.
std::string IndexLine(const TIndexEntry& e, const std::string& file) {
  // The longest numbers need 8, 10 and 20 digits, 41 characters with the blanks, so the buffer
  // cannot cut a line short. The name is appended outside it.
  char buf[64];
  std::snprintf(buf, sizeof buf, "%08x %u %llu ", e.Id, e.Category,
                static_cast<unsigned long long>(e.Offset));
  return buf + file + "\n";
}

// A name the index lines can hold: no blanks or control characters.
bool PlainName(const std::string& name) {
  // Blanks separate the fields of an index line and a newline ends it, so such names would break
  // parsing. Bytes above 0x7F pass, which keeps UTF-8 names usable.
  for (unsigned char c : name) {
    if (c <= ' ' || c == 0x7F) {
      return false;
    }
  }
  return true;
}

struct TIndexCatalog {
  std::vector<std::string> Categories;
};

// Succeeds only when the "END" line is reached. On failure the output may already hold some
// categories. Their order is kept because bucket lines refer to it by number.
bool ReadIndexCatalog(const std::string& folder, TIndexCatalog* out) {
  std::string text, why;
  if (!ReadWholeFile(folder + kCatalogFile, text, &why)) {
    return false;
  }
  size_t at = 0;
  auto nextLine = [&](std::string_view* line) {
    if (at >= text.size()) {
      return false;
    }
    size_t end = text.find('\n', at);
    if (end == std::string::npos) {
      end = text.size();
    }
    *line = std::string_view(text).substr(at, end - at);
    at = end + 1;
    return true;
  };
  std::string_view line;
  if (!nextLine(&line) || line != kIndexMagic) {
    return false;
  }
  while (nextLine(&line)) {
    if (line.rfind("C ", 0) == 0) {
      out->Categories.emplace_back(line.substr(2));
    } else if (line == "END") {
      return true;
    }
  }
  return false;  // cut short
}

}  // namespace

TLocalFreedb::TLocalFreedb(std::string folder) : m_folder(std::move(folder)) {
  // An empty folder stays empty instead of becoming "/", the root; the other methods test for
  // that.
  if (!m_folder.empty() && m_folder.back() != '/') {
    m_folder += '/';
  }
}

std::string TLocalFreedb::BucketFileName(uint32_t discId) {
  char buf[16];
  // Remainders 0 to 98 become file numbers 01 to 99. Id 9a0df60c is 2584606220, remainder 53, so
  // it lives in "54.idx".
  std::snprintf(buf, sizeof buf, "%02u.idx", static_cast<unsigned>(discId % kBuckets) + 1);
  return buf;
}

bool TLocalFreedb::Indexed() const {
  TIndexCatalog c;
  return !m_folder.empty() && ReadIndexCatalog(m_folder, &c);
}

// The catalog goes first, so a deletion that stops halfway leaves a folder that counts as not
// indexed. Files that do not exist are passed over.
void TLocalFreedb::DeleteIndex() const {
  ::unlink((m_folder + kCatalogFile).c_str());
  for (uint32_t b = 0; b < kBuckets; ++b) {
    ::unlink((m_folder + BucketFileName(b)).c_str());
  }
}

bool TLocalFreedb::BuildIndex(const std::function<bool(size_t, size_t)>& progress,
                              const std::atomic<bool>* cancel, std::string* error) {
  auto fail = [&](const std::string& why) {
    if (error) {
      *error = why;
    }
    return false;
  };
  if (m_folder.empty() || !FolderOrNothing()) {
    return fail("The folder " + m_folder + " cannot be read");
  }
  TIndexCatalog cat;
  for (auto& c : ListFolder(m_folder, true)) {
    if (PlainName(c)) {
      cat.Categories.push_back(std::move(c));
    }
  }
  std::vector<std::string> names;                       // per file of the build
  std::vector<std::pair<uint32_t, std::string>> files;  // category, name
  for (uint32_t c = 0; c < cat.Categories.size(); ++c) {
    for (auto& name : ListFolder(m_folder + cat.Categories[c] + "/", false)) {
      if (PlainName(name)) {
        files.emplace_back(c, std::move(name));
      }
    }
  }
  std::vector<std::vector<TIndexEntry>> buckets(kBuckets);
  std::string bytes;
  std::vector<uint32_t> ids;
  for (size_t f = 0; f < files.size(); ++f) {
    // Nothing has been written yet at this point, so a cancelled build leaves the files on disk as
    // they were.
    if ((cancel && cancel->load()) || (progress && !progress(f, files.size()))) {
      return fail("Cancelled");
    }
    const auto& [c, name] = files[f];
    const std::string rel = cat.Categories[c] + "/" + name;
    if (!ReadInto(m_folder + rel, bytes)) {
      continue;  // an unreadable file holds nothing we can find
    }
    // Counts the files that could be read, so it falls behind f after a skipped one. IndexLine
    // gets its name through this number, hence the push right after.
    const auto fileNo = static_cast<uint32_t>(names.size());
    names.push_back(name);
    std::string_view all(bytes);
    // Entry starts: every "#FILENAME=" line, else the file as one entry.
    std::vector<size_t> starts;
    for (size_t at = 0; (at = all.find("#FILENAME=", at)) != std::string_view::npos; at += 10) {
      if (at == 0 || all[at - 1] == '\n') {
        starts.push_back(at);
      }
    }
    if (starts.empty()) {
      starts.push_back(0);
    }
    // An entry runs to the next start or the end of the file: starts 0 and 900 in 1500 bytes give
    // 0 to 900 and 900 to 1500.
    for (size_t k = 0; k < starts.size(); ++k) {
      size_t end = k + 1 < starts.size() ? starts[k + 1] : all.size();
      ids.clear();
      EntryIds(all.substr(starts[k], end - starts[k]), ids);
      if (ids.empty() && starts.size() == 1) {
        uint32_t id = 0;
        if (ParseHexId(name, &id)) {
          ids.push_back(id);  // a one-disc file without DISCID= is known by its name
        }
      }
      // An id repeated within one entry would otherwise be reported as two matches.
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      for (uint32_t id : ids) {
        buckets[id % kBuckets].push_back({id, c, fileNo, starts[k]});
      }
    }
  }
  if (progress && !progress(files.size(), files.size())) {
    return fail("Cancelled");
  }
  std::string why;
  for (uint32_t b = 0; b < kBuckets; ++b) {
    auto& list = buckets[b];
    // File numbers follow category and then name, so hits for one id come out of Search in that
    // order.
    std::sort(list.begin(), list.end(), [](const TIndexEntry& x, const TIndexEntry& y) {
      return x.Id != y.Id ? x.Id < y.Id : x.File < y.File;
    });
    std::string text;
    text.reserve(list.size() * 24);
    for (const auto& e : list) {
      text += IndexLine(e, names[e.File]);
    }
    // A failed write removes the whole index, since new and old buckets must not be used together.
    if (!WriteFileAtomically(m_folder + BucketFileName(b), text, "", &why)) {
      DeleteIndex();
      return fail("The index cannot be written: " + why);
    }
  }
  // The catalog file goes last: without it the folder counts as not indexed.
  std::string head = std::string(kIndexMagic) + "\n";
  for (const auto& c : cat.Categories) {
    head += "C " + c + "\n";
  }
  head += "END\n";
  if (!WriteFileAtomically(m_folder + kCatalogFile, head, "", &why)) {
    DeleteIndex();
    return fail("The index cannot be written: " + why);
  }
  return true;
}

// True for an existing folder, also when reached through a link; a missing path or a regular file
// gives false.
bool TLocalFreedb::FolderOrNothing() const {
  struct stat st {};
  return ::stat(m_folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool TLocalFreedb::BuildAndCheckIndex(const std::function<bool(size_t, size_t)>& progress,
                                      const std::atomic<bool>* cancel, std::string* error) {
  if (!BuildIndex(progress, cancel, error)) {
    return false;
  }
  std::vector<TCddbMatch> matches;
  int r = Search(IndexCheckDisc(), &matches);
  // Several hits are as good as one here, because different entries may carry the same id.
  if (r != 0 && r != 1) {
    DeleteIndex();
    if (error) {
      *error = "The index check failed: the test disc " +
               DiscIdText(FreedbDiscId(IndexCheckDisc())) + " was not found in " + m_folder;
    }
    return false;
  }
  return true;
}

int TLocalFreedb::Search(uint32_t discId, std::vector<TCddbMatch>* matches,
                         const std::atomic<bool>* cancel) const {
  matches->clear();
  TIndexCatalog cat;
  if (m_folder.empty() || !ReadIndexCatalog(m_folder, &cat)) {
    return -2;
  }
  std::string text, why;
  if (!ReadWholeFile(m_folder + BucketFileName(discId), text, &why)) {
    return -2;
  }
  char want[9];
  std::snprintf(want, sizeof want, "%08x", discId);
  std::string_view all(text);
  // The bucket is scanned line by line up to the match limit. Cancelling keeps the hits so far,
  // and with none the result is -1 as for no match, so callers must look at the flag to tell the
  // two apart.
  for (size_t at = 0; at < all.size() && matches->size() < kMaxFreedbMatches;) {
    if (cancel && cancel->load()) {
      break;
    }
    size_t end = all.find('\n', at);
    if (end == std::string_view::npos) {
      end = all.size();
    }
    std::string_view line = all.substr(at, end - at);
    at = end + 1;
    if (line.size() < 9 || line.substr(0, 8) != want) {
      continue;
    }
    unsigned c = 0;
    unsigned long long off = 0;
    int used = 0;
    std::string rest(line.substr(9));
    // "%n" is not counted in the result and stays 0 when the numbers do not parse. For "3 1200
    // data" it yields 7, the position of the file name. Lines without a name or with a category
    // outside the catalog are skipped.
    if (std::sscanf(rest.c_str(), "%u %llu %n", &c, &off, &used) != 2 || used <= 0 ||
        c >= cat.Categories.size() || static_cast<size_t>(used) >= rest.size()) {
      continue;
    }
    TCddbMatch m;
    m.Category = cat.Categories[c];
    // Title stays empty because the index does not hold it; the entry itself supplies it through
    // Read.
    m.DiscId = want;
    m.Location =
        m.Category + "/" + rest.substr(static_cast<size_t>(used)) + "#" + std::to_string(off);
    matches->push_back(std::move(m));
  }
  if (matches->empty()) {
    return -1;
  }
  return matches->size() == 1 ? 0 : 1;
}

bool TLocalFreedb::Read(const TCddbMatch& match, TCdInfo* info) const {
  // The last "#" is the separator, as a file name may contain one itself.
  size_t hash = match.Location.rfind('#');
  if (hash == std::string::npos) {
    return false;
  }
  std::string rel = match.Location.substr(0, hash);
  // The path is appended to the dump folder, so parent steps and absolute paths are refused. A
  // plain name containing ".." is refused as well.
  if (rel.find("..") != std::string::npos || rel.empty() || rel[0] == '/') {
    return false;
  }
  unsigned long long off = 0;
  auto r = std::from_chars(match.Location.data() + hash + 1,
                           match.Location.data() + match.Location.size(), off);
  if (r.ec != std::errc()) {
    return false;
  }
  int fd = ::open((m_folder + rel).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  // The entry: up to the next "#FILENAME=" line or the end, read in steps.
  std::string buf;
  size_t scanned = 0;
  bool whole = false;
  char chunk[16384];
  while (buf.size() < kMaxEntryBytes) {
    ssize_t n = PreadAll(fd, chunk, sizeof chunk, static_cast<off_t>(off + buf.size()));
    if (n <= 0) {
      // The last entry of a file has no following marker, so running out of data completes it too.
      whole = true;
      break;
    }
    buf.append(chunk, static_cast<size_t>(n));
    // The entry's own marker stands at the start of the buffer with no newline before it, so it
    // does not match. Later passes step back over the previous chunk's tail: after 16384 bytes the
    // search resumes at 16372, which finds a marker split between two chunks.
    size_t next = buf.find("\n#FILENAME=", scanned > 0 ? scanned - 1 : 1);
    if (next != std::string::npos) {
      // Keeps the newline that ends the entry and drops the next entry's marker.
      buf.resize(next + 1);
      whole = true;
      break;
    }
    scanned = buf.size() > 11 ? buf.size() - 11 : 0;
  }
  ::close(fd);
  if (!whole || buf.empty()) {
    return false;
  }
  std::string_view entry(buf);
  if (!ParseXmcd(entry, info)) {
    return false;
  }
  info->Category = match.Category;
  return true;
}

}  // namespace tb::renamer

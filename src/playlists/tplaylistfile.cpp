/*
 * Turns catalog files into M3U or PLS bytes and turns such files back into catalog files. For
 * writing, the final path is settled first, because entry paths may be relative to its folder;
 * then entries are built, rendered and written. For reading, the whole file is loaded, split into
 * UTF-8 paths and looked up in the catalog, and LoadPlaylistFile() inserts the hits into a
 * playlist. The exception is the playlist shown now, whose items are handed back for the caller to
 * insert.
 */
#include "playlists/tplaylistfile.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "core/safefile.h"
#include "core/tcatalog.h"
#include "platform/drives.h"
#include "platform/posixio.h"
#include "platform/text.h"
#include "platform/texts.h"

namespace tb {
namespace {

constexpr std::string_view kCrLf = "\r\n";
// Bigger files are not playlists; reading stops there instead of allocating without bound.
constexpr size_t kMaxPlaylistBytes = size_t(256) << 20;

std::string OneLine(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c == '\r' || c == '\n') {
      c = ' ';
    }
  }
  return out;
}

// The result ends in exactly one "/", so a prefix test against "/music/pop/" does not match
// "/music/popular/a.mp3". Normalizing is purely textual: "/music/../pl/a.m3u" gives "/pl/", and
// symbolic links are not resolved. If the absolute path cannot be formed, the given path is used.
std::string AbsoluteFolderOf(std::string_view path) {
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(path), ec);
  if (ec) {
    p = std::filesystem::path(path);
  }
  std::string dir = p.lexically_normal().parent_path().string();
  if (dir.empty() || dir.back() != '/') {
    dir += '/';
  }
  return dir;
}

std::string BaseName(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Returns 0 to below - 1, so below has to be at least 1. Each thread seeds its own generator once
// and needs no lock.
uint32_t RandomNumber(uint32_t below) {
  thread_local std::mt19937 gen{std::random_device{}()};
  return std::uniform_int_distribution<uint32_t>(0, below - 1)(gen);
}

// A create failure shows the caller's reason; a write failure shows the message text with the bare
// file name in place of "%s". On success Message stays empty.
TPlaylistWriteResult ResultOf(TWriteStage failure, const std::string& path,
                              const std::string& reason) {
  TPlaylistWriteResult r;
  r.Path = path;
  r.Ok = failure == TWriteStage::Done;
  if (failure == TWriteStage::Create) {
    r.Message = reason;
  } else if (failure == TWriteStage::Write) {
    // Messages 35 is shared with another text; the built-in text is given here.
    std::string text = MessageText(35, "Cannot save playlist %s.");
    const size_t at = text.find("%s");
    if (at != std::string::npos) {
      text.replace(at, 2, BaseName(path));
    }
    r.Message = text;
  }
  return r;
}

// Reads the whole file; nullopt when it cannot be read or is not a plausible playlist size.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    return std::nullopt;
  }
  struct stat st {};
  // Checks the opened descriptor, so the answer concerns the very file being read. Directories,
  // devices and pipes are turned away here.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
      static_cast<uint64_t>(st.st_size) > kMaxPlaylistBytes) {
    ::close(fd);
    return std::nullopt;
  }
  std::string out;
  char buf[65536];
  for (;;) {
    const ssize_t n = ReadAll(fd, buf, sizeof buf);
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) {
      break;
    }
    // Checked again because the file can grow after fstat().
    if (out.size() + static_cast<size_t>(n) > kMaxPlaylistBytes) {
      ::close(fd);
      return std::nullopt;
    }
    out.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return out;
}

// A leading backslash covers Windows share paths. "C:a.mp3" counts as relative, since a slash or
// backslash has to follow the colon.
bool IsAbsoluteEntry(std::string_view p) {
  if (!p.empty() && (p[0] == '/' || p[0] == '\\')) {
    return true;
  }
  // A Windows drive path ("C:\a.mp3", "C:/a.mp3").
  return p.size() >= 3 && p[1] == ':' && (p[2] == '\\' || p[2] == '/') &&
         ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
}

}  // namespace

// Only the last dot counts: "a.b.mp3" gives "a.b", while ".mp3" gives an empty string.
std::string FileNameWithoutExtension(std::string_view name) {
  const size_t dot = name.find_last_of('.');
  return std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
}

std::string PlaylistTitleText(const TcatItem& item) {
  if (!item.HasTag) {
    return OneLine(FileNameWithoutExtension(item.FileName()));
  }
  std::string t;
  t += item.Artist();
  t += " - ";
  t += item.Title();
  return OneLine(t);
}

TPlaylistPathMapper::TPlaylistPathMapper(std::string_view playlistPath)
    : m_folder(AbsoluteFolderOf(playlistPath)) {
  // When no drive is found for the folder, it is treated as local.
  if (auto drive = DriveServices().QueryDrive(m_folder)) {
    m_folderIsNetwork = drive->DriveType == kDriveRemote;
  }
}

// The answer is kept as long as the mapper lives, so all files of a volume are judged alike within
// one playlist.
bool TPlaylistPathMapper::Available(TSubCatalog* volume) {
  auto it = m_available.find(volume);
  if (it != m_available.end()) {
    return it->second;
  }
  const bool available = volume->IsAvailable();
  m_available.emplace(volume, available);
  return available;
}

// A relative path needs folder and volume to be both network or both local, and a local volume
// must also be available. Network volumes are not asked for availability. An item without a volume
// gets its full path.
std::string TPlaylistPathMapper::EntryPath(const TcatItem& item) {
  TSubCatalog* volume = item.Volume();
  if (!volume) {
    return item.FullPath();
  }
  const bool volumeIsNetwork = volume->RootKind() == 2;
  // Availability first: finding the disc in another drive changes its paths.
  const bool relativeAllowed =
      m_folderIsNetwork ? volumeIsNetwork : (!volumeIsNetwork && Available(volume));
  std::string path = item.FullPath();
  // With folder "/pl/", the file "/pl/pop/a.mp3" becomes "pop/a.mp3". The comparison is byte by
  // byte, so letter case matters.
  if (relativeAllowed && path.size() > m_folder.size() && path.starts_with(m_folder)) {
    return path.substr(m_folder.size());
  }
  return path;
}

// Appends without clearing out, which lets ExpandRows() collect several folders and files in one
// vector.
void AppendFilesBelow(const TcatNode& folder, std::vector<TcatItem*>& out) {
  out.insert(out.end(), folder.Files.begin(), folder.Files.end());
  for (const TcatNode* sub : folder.Folders) {
    AppendFilesBelow(*sub, out);
  }
}

// One mapper serves all files, so its availability answers are shared. Entries keep the order of
// files, duplicates included.
std::vector<TPlaylistEntry> BuildPlaylistEntries(std::span<TcatItem* const> files,
                                                 std::string_view playlistPath) {
  TPlaylistPathMapper mapper(playlistPath);
  std::vector<TPlaylistEntry> entries;
  entries.reserve(files.size());
  for (const TcatItem* item : files) {
    entries.push_back({mapper.EntryPath(*item), PlaylistTitleText(*item), item->Duration});
  }
  return entries;
}

// Titles have to be free of line breaks already, as one would split the entry. PLS ignores
// extendedM3U and numbers its keys from 1: the second entry writes File2, Title2 and Length2.
std::string RenderPlaylist(std::span<const TPlaylistEntry> entries, TPlaylistFormat format,
                           bool extendedM3U) {
  std::string out;
  if (format == TPlaylistFormat::M3U) {
    if (extendedM3U) {
      out += "#EXTM3U";
      out += kCrLf;
    }
    for (const auto& e : entries) {
      if (extendedM3U) {
        out += "#EXTINF:" + std::to_string(e.Length) + "," + e.Title;
        out += kCrLf;
      }
      out += e.Path;
      out += kCrLf;
    }
    return out;
  }
  out += "[playlist]";
  out += kCrLf;
  size_t n = 0;
  for (const auto& e : entries) {
    const std::string num = std::to_string(++n);
    out += "File" + num + "=" + e.Path;
    out += kCrLf;
    out += "Title" + num + "=" + e.Title;
    out += kCrLf;
    out += "Length" + num + "=" + std::to_string(e.Length);
    out += kCrLf;
  }
  out += "NumberOfEntries=" + std::to_string(entries.size());
  out += kCrLf;
  out += "Version=2";
  return out;
}

std::string ForcePlaylistExtension(std::string_view path, TPlaylistFormat format) {
  const size_t slash = path.find_last_of('/');
  const size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  // This dot may belong to a folder: in "/pl.d/mix" it is at 3 and the name starts at 6, so the
  // path becomes "/pl.d/mix.m3u". "/pl/my.mix" becomes "/pl/my.m3u".
  const size_t dot = path.find_last_of('.');
  std::string out(path);
  // A leading dot starts a hidden name, not an extension.
  if (dot != std::string_view::npos && dot > nameStart) {
    out.resize(dot);
  }
  out += format == TPlaylistFormat::M3U ? ".m3u" : ".pls";
  return out;
}

TPlaylistWriteResult WritePlaylist(std::string_view path, std::span<TcatItem* const> files,
                                   TPlaylistFormat format, bool extendedM3U) {
  // The extension is forced first, so the file written and the path in the result agree.
  const std::string target = ForcePlaylistExtension(path, format);
  const std::string bytes =
      RenderPlaylist(BuildPlaylistEntries(files, target), format, extendedM3U);
  std::string reason;
  TWriteStage failure = TWriteStage::Done;
  WriteFileAtomically(target, bytes, std::string(), &reason, &failure);
  return ResultOf(failure, target, reason);
}

TPlaylistWriteResult WriteTemporaryPlaylist(std::span<TcatItem* const> files, bool extendedM3U,
                                            std::string_view folder) {
  std::string dir(folder);
  if (dir.empty()) {
    std::error_code ec;
    dir = std::filesystem::temp_directory_path(ec).string();
    if (ec || dir.empty()) {
      // No temporary folder: the program's own folder.
      dir = std::filesystem::read_symlink("/proc/self/exe", ec).parent_path().string();
    }
  }
  if (dir.empty() || dir.back() != '/') {
    dir += '/';
  }
  std::string path;
  int fd = -1;
  // Only a name that already exists is worth another try; any other error ends the loop at once,
  // and 100 taken names end it too.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    path = dir + "TBN3" + std::to_string(RandomNumber(2147483647u)) + ".m3u";
    // O_EXCL makes creation fail instead of opening an existing file, and mode 0600 keeps the list
    // private to the user.
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) {
      break;
    }
  }
  if (fd < 0) {
    return ResultOf(TWriteStage::Create, path, path + ": " + std::strerror(errno));
  }
  const std::string bytes =
      RenderPlaylist(BuildPlaylistEntries(files, path), TPlaylistFormat::M3U, extendedM3U);
  bool ok = WriteAll(fd, bytes);
  // close() stands first so that it runs even after a failed write; its own error also counts as a
  // failed write.
  ok = (::close(fd) == 0) && ok;
  if (!ok) {
    ::unlink(path.c_str());
    return ResultOf(TWriteStage::Write, path, {});
  }
  return ResultOf(TWriteStage::Done, path, {});
}

TPlaylistFormat PlaylistFormatOfPath(std::string_view path) {
  // Only the name is searched, so a dot in a folder name does not count as an extension.
  const std::string name = BaseName(path);
  const size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && text::LowerCase(name.substr(dot)) == ".m3u") {
    return TPlaylistFormat::M3U;
  }
  return TPlaylistFormat::PLS;
}

std::vector<std::string> ParsePlaylist(std::string_view bytes, TPlaylistFormat format,
                                       std::string_view legacyCodePage) {
  std::vector<std::string> paths;
  for (std::string_view line : text::SplitLines(bytes)) {
    if (format == TPlaylistFormat::M3U) {
      if (line.empty() || line[0] == '#') {
        continue;
      }
    } else {
      const size_t eq = line.find('=');
      // At least one character has to stand between "File" and "=": "File=x" has eq 4 and is
      // skipped, "File12=Pop/a.mp3" has eq 6 and yields "Pop/a.mp3". The number is not used; line
      // order decides. Later "=" signs stay in the path.
      if (!line.starts_with("File") || eq == std::string_view::npos || eq < 5) {
        continue;
      }
      line.remove_prefix(eq + 1);
    }
    paths.push_back(text::Utf8OrLegacy(line, legacyCodePage));
  }
  return paths;
}

std::optional<std::vector<TcatItem*>> ReadPlaylistItems(const TCatalog& catalog,
                                                        std::string_view path) {
  const std::string file(path);
  auto bytes = ReadWholeFile(file);
  if (!bytes) {
    return std::nullopt;
  }
  const std::string folder = AbsoluteFolderOf(path);
  std::vector<TcatItem*> items;
  for (const std::string& entry :
       ParsePlaylist(*bytes, PlaylistFormatOfPath(path), catalog.Options.LegacyCodePage)) {
    // Absolute entries are looked up as written, with no second try against the playlist's folder.
    if (IsAbsoluteEntry(entry)) {
      if (TcatItem* item = catalog.FindItemByPath(entry, nullptr)) {
        items.push_back(item);
      }
      continue;
    }
    TcatItem* item = catalog.FindItemByPath(folder + entry, nullptr);
    // Tried only after the literal name missed, because a backslash is a legal character in Linux
    // file names.
    if (!item && entry.find('\\') != std::string::npos) {
      // Written on Windows: "Pop\a.mp3".
      std::string slashed = entry;
      std::replace(slashed.begin(), slashed.end(), '\\', '/');
      item = catalog.FindItemByPath(folder + slashed, nullptr);
    }
    if (item) {
      items.push_back(item);
    }
  }
  return items;
}

TPlaylistLoadResult LoadPlaylistFile(TCatalog& catalog, std::string_view path, TPlaylist* target,
                                     size_t insertAt) {
  TPlaylistLoadResult r;
  auto items = ReadPlaylistItems(catalog, path);
  if (!items) {
    return r;
  }
  r.Read = true;
  r.Items = std::move(*items);
  if (!r.Items.empty()) {
    catalog.PlaylistsModified = true;
  }
  // A target outside the catalog (the playlist tree is empty) counts as none.
  if (target && std::none_of(catalog.Playlists.begin(), catalog.Playlists.end(),
                             [&](const auto& p) { return p.get() == target; })) {
    target = nullptr;
  }
  // A new playlist is made even when no entry mapped, so it can be empty.
  if (!target) {
    target = catalog.AddPlaylist(FileNameWithoutExtension(BaseName(path)));
    r.Created = true;
  }
  r.List = target;
  const int shown = catalog.Observer ? catalog.Observer->ShownPlaylist() : -1;
  // The shown index comes from the observer and is checked against the list size before it is
  // used.
  if (!r.Created && shown >= 0 && static_cast<size_t>(shown) < catalog.Playlists.size() &&
      catalog.Playlists[static_cast<size_t>(shown)].get() == target) {
    // The shown playlist's entries live in its rows while it is shown: the caller inserts.
    r.ForShownRows = true;
    return r;
  }
  // With two items in the target, the default insertAt becomes 2 and appends.
  const size_t at = std::min(insertAt, target->Items.size());
  target->Items.insert(target->Items.begin() + static_cast<std::ptrdiff_t>(at), r.Items.begin(),
                       r.Items.end());
  return r;
}

}  // namespace tb

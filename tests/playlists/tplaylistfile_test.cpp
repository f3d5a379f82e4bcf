/*
 * Checks how playlists are written as M3U or PLS text and read back into catalog records. Writing
 * turns records into titles and entry paths, relative or absolute by the state of the drives, and
 * forces the extension of the format. Reading takes the path lines out of the text and maps each
 * to a record, leaving out entries it cannot find. The drive services are replaced by a table for
 * each test, so no result depends on the machine's mounts, while the files themselves are written
 * to a real temporary folder.
 */
#include "playlists/tplaylistfile.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <regex>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/tcatalog.h"
#include "platform/drives.h"

namespace tb {
namespace {

namespace fs = std::filesystem;

// A drive table of fixed mounts; `present` false hides a drive (its disc is out).
class TFakeDrives final : public IDriveServices {
 public:
  // MountPoint ends with "/", as the prefix tests below compare it as it stands: without the slash
  // "/music" would also match "/musical/x".
  struct TMount {
    std::string MountPoint;
    uint32_t Type;
    uint32_t Serial;
    bool Present = true;
  };
  std::vector<TMount> Mounts;

  // Among the present mounts the longest one that fits wins, so a drive mounted inside another is
  // found for its own paths. A mount point is also recognised without its final slash: "/music"
  // matches "/music/".
  std::optional<TDriveFacts> QueryDrive(const std::string& path) override {
    std::optional<TDriveFacts> best;
    for (const auto& d : PresentDrives()) {
      if ((path.starts_with(d.MountPoint) || path + "/" == d.MountPoint) &&
          (!best || d.MountPoint.size() > best->MountPoint.size())) {
        best = d;
      }
    }
    return best;
  }
  // Hidden mounts are skipped here, and QueryDrive builds on this list, so a drive that is out is
  // unknown to both. The mount point also serves as the Id, so it has to be unique in the table.
  std::vector<TDriveFacts> PresentDrives() override {
    std::vector<TDriveFacts> out;
    for (const auto& m : Mounts) {
      if (m.Present) {
        TDriveFacts f;
        f.Id = f.MountPoint = m.MountPoint;
        f.DriveType = m.Type;
        f.SerialNumber = m.Serial;
        out.push_back(f);
      }
    }
    return out;
  }
  // Answers from the table alone and never looks at the disk: any path below a present mount
  // counts as an existing folder. Unlike QueryDrive it does not accept a mount point without its
  // final slash.
  bool DirectoryExists(const std::string& path) override {
    for (const auto& m : Mounts) {
      if (m.Present && path.starts_with(m.MountPoint)) {
        return true;
      }
    }
    return false;
  }
};

class PlaylistFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The services are set for the whole process by the address of a member, so TearDown must
    // reset them before this fixture is destroyed.
    SetDriveServices(&m_drives);
    m_tmp = fs::temp_directory_path() / ("tb_playlists_" + std::to_string(::getpid()));
    fs::remove_all(m_tmp);
    fs::create_directories(m_tmp);
  }
  void TearDown() override {
    SetDriveServices(nullptr);
    fs::remove_all(m_tmp);
  }

  // A volume rooted at `root` (with trailing "/") on the mount `mount`.
  TSubCatalog* AddVolume(const std::string& root, const std::string& mount, uint32_t type,
                         uint32_t serial) {
    auto v = std::make_unique<TSubCatalog>();
    v->RootPath = root;
    // The length of the mount part within the root. For the root "/net/share/dir/" on
    // "/net/share/" it is 11, which leaves "dir/" as the part on the drive.
    v->MountPrefixLength = static_cast<uint32_t>(mount.size());
    v->DriveType = type;
    v->SerialNumber = serial;
    TSubCatalog* raw = m_catalog.AddVolume(std::move(v));
    raw->SetName(root);
    return raw;
  }
  TcatNode* Folder(TcatNode* parent, std::string_view name) {
    auto f = std::make_unique<TcatNode>();
    f->SetNameText(name);
    return parent->AddFolder(std::move(f));
  }
  TcatItem* File(TcatNode* folder, std::string_view name, uint32_t seconds = 0) {
    auto i = std::make_unique<TcatItem>();
    i->SetFileName(name);
    i->Duration = seconds;
    return folder->AddFile(std::move(i));
  }
  // Binary mode keeps each "\r\n" as written, so the tests can compare line ends exactly.
  std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void Spit(const fs::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
  }

  TFakeDrives m_drives;
  TCatalog m_catalog;
  fs::path m_tmp;
};

// HasTag alone decides between tag and file name: with it set even two empty fields give " - ",
// and without it a filled artist and title are ignored. CR and LF each become one blank, which
// keeps the title on a single line of the playlist. From a file name only the last extension is
// cut.
TEST_F(PlaylistFile, TitleText) {
  struct TCase {
    bool HasTag;
    const char* Artist;
    const char* Title;
    const char* FileName;
    const char* Expected;
  } cases[] = {
      {true, "ABBA", "", "x.mp3", "ABBA - "},
      {true, "", "Song", "x.mp3", " - Song"},
      {true, "", "", "x.mp3", " - "},
      {true, "A", "Two\r\nlines", "x.mp3", "A - Two  lines"},
      {false, "ABBA", "Song", "01 Intro.mp3", "01 Intro"},
      {false, "", "", "a.b.c.mp3", "a.b.c"},
      {false, "", "", "noext", "noext"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Expected);
    TcatItem item;
    item.HasTag = c.HasTag;
    item.SetArtist(c.Artist);
    item.SetTitle(c.Title);
    item.SetFileName(c.FileName);
    EXPECT_EQ(PlaylistTitleText(item), c.Expected);
  }
}

// Each M3U line ends in CRLF, but the final Version=2 of a PLS has no line end. Entries are
// numbered from 1 and the count follows them. An unknown length is not left out: 0 seconds is
// written as 0.
TEST_F(PlaylistFile, RenderLayouts) {
  const std::vector<TPlaylistEntry> two = {{"Pop/a.mp3", "ABBA - ", 185}, {"/x/b.mp3", "b", 0}};
  EXPECT_EQ(RenderPlaylist(two, TPlaylistFormat::M3U, false), "Pop/a.mp3\r\n/x/b.mp3\r\n");
  EXPECT_EQ(RenderPlaylist(two, TPlaylistFormat::M3U, true),
            "#EXTM3U\r\n#EXTINF:185,ABBA - \r\nPop/a.mp3\r\n#EXTINF:0,b\r\n/x/b.mp3\r\n");
  EXPECT_EQ(RenderPlaylist(two, TPlaylistFormat::PLS, true),
            "[playlist]\r\n"
            "File1=Pop/a.mp3\r\nTitle1=ABBA - \r\nLength1=185\r\n"
            "File2=/x/b.mp3\r\nTitle2=b\r\nLength2=0\r\n"
            "NumberOfEntries=2\r\nVersion=2");
  EXPECT_EQ(RenderPlaylist({}, TPlaylistFormat::PLS, false),
            "[playlist]\r\nNumberOfEntries=0\r\nVersion=2");
  EXPECT_EQ(RenderPlaylist({}, TPlaylistFormat::M3U, true), "#EXTM3U\r\n");
}

// Only a dot in the last path component starts an extension, so "/d.x/list" gains one instead of
// losing its folder name. A leading dot belongs to the name, hence ".hidden.pls".
TEST_F(PlaylistFile, ForcedExtension) {
  EXPECT_EQ(ForcePlaylistExtension("/d/list.m3u", TPlaylistFormat::PLS), "/d/list.pls");
  EXPECT_EQ(ForcePlaylistExtension("/d/list", TPlaylistFormat::M3U), "/d/list.m3u");
  EXPECT_EQ(ForcePlaylistExtension("/d.x/list", TPlaylistFormat::M3U), "/d.x/list.m3u");
  EXPECT_EQ(ForcePlaylistExtension("/d/my.list.txt", TPlaylistFormat::PLS), "/d/my.list.pls");
  EXPECT_EQ(ForcePlaylistExtension("/d/.hidden", TPlaylistFormat::PLS), "/d/.hidden.pls");
}

// Entry paths: relative only below the playlist's folder, on a volume reachable now; a
// playlist on a network share makes relative only the entries of network volumes.
TEST_F(PlaylistFile, EntryPaths) {
  m_drives.Mounts = {{"/music/", kDriveFixed, 11},
                     {"/media/cd/", kDriveCdRom, 22, /*Present=*/false},
                     {"/net/share/", kDriveRemote, 0}};
  TSubCatalog* local = AddVolume("/music/", "/music/", kDriveFixed, 11);
  TcatItem* pop = File(Folder(local->RootFolder, "Pop"), "a.mp3");
  TSubCatalog* cd = AddVolume("/media/cd/", "/media/cd/", kDriveCdRom, 22);
  TcatItem* onCd = File(cd->RootFolder, "c.mp3");
  // The volume begins one folder below its mount, so an entry relative to the share has to keep
  // the "dir/" part.
  TSubCatalog* net = AddVolume("/net/share/dir/", "/net/share/", kDriveRemote, 0);
  TcatItem* onNet = File(net->RootFolder, "n.mp3");

  struct TCase {
    const char* Playlist;
    TcatItem* Item;
    const char* Expected;
  } cases[] = {
      {"/music/list.m3u", pop, "Pop/a.mp3"},
      {"/music/Pop/list.m3u", pop, "a.mp3"},
      {"/music/Rock/list.m3u", pop, "/music/Pop/a.mp3"},
      {"/Music/list.m3u", pop, "/music/Pop/a.mp3"},  // the prefix test is exact
      {"/media/list.m3u", onCd, "/media/cd/c.mp3"},  // disc not in a drive
      {"/music/list.m3u", onNet, "/net/share/dir/n.mp3"},
      {"/net/list.m3u", onNet, "/net/share/dir/n.mp3"},  // not on the share itself
      {"/net/share/list.m3u", onNet, "dir/n.mp3"},
      {"/net/share/list.m3u", pop, "/music/Pop/a.mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Playlist) + " " + c.Expected);
    // The mapper is made for one playlist path and then asked for each entry. No "../" is ever
    // expected: a playlist in /music/Rock names a file in /music/Pop by its absolute path.
    TPlaylistPathMapper mapper(c.Playlist);
    EXPECT_EQ(mapper.EntryPath(*c.Item), c.Expected);
  }
}

TEST_F(PlaylistFile, ParseReadsOnlyPathLines) {
  const std::string pls =
      "\xEF\xBB\xBF[playlist]\r\nfile1=/a.mp3\r\nFile10=/b.mp3\r\nFile=/c.mp3\r\n"
      "Title10=b\nFileX=/d.mp3\rFile2=/e=f.mp3\r\nLength2=3\r\nFile3=\r\nVersion=2";
  // A key counts when it starts with "File" in this spelling and has at least one more character
  // before "=". So "file1" and "File" are dropped and "FileX" is kept. Entries stay in the order
  // of the text, with File10 ahead of File2. The value begins after the first "=", so "/e=f.mp3"
  // stays whole, and an empty value still gives an entry. A single "\r" also ends a line.
  EXPECT_EQ(ParsePlaylist(pls, TPlaylistFormat::PLS, "windows-1252"),
            (std::vector<std::string>{"/b.mp3", "/d.mp3", "/e=f.mp3", ""}));
  const std::string m3u = "#EXTM3U\r\n\r\n#EXTINF:1,x\r\n/a.mp3\r\n\n rel.mp3\n/caf\xE9.mp3";
  // Blank lines and lines starting with "#" are dropped, but a leading blank is kept as part of
  // the path. The byte E9 is no valid UTF-8 here, so it is read in the given code page and becomes
  // C3 A9.
  EXPECT_EQ(ParsePlaylist(m3u, TPlaylistFormat::M3U, "windows-1252"),
            (std::vector<std::string>{"/a.mp3", " rel.mp3", "/caf\xC3\xA9.mp3"}));
  EXPECT_EQ(PlaylistFormatOfPath("/x/A.M3U"), TPlaylistFormat::M3U);
  // Only the extension of the last component counts, so the folder "x.m3u" has no say, and
  // anything that is not .m3u is taken as PLS.
  EXPECT_EQ(PlaylistFormatOfPath("/x.m3u/a.txt"), TPlaylistFormat::PLS);
}

// Writing and reading back on a real folder that stands for a local drive.
TEST_F(PlaylistFile, WriteThenLoadRoundTrip) {
  const std::string root = m_tmp.string() + "/";
  m_drives.Mounts = {{root, kDriveFixed, 7}};
  TSubCatalog* v = AddVolume(root, root, kDriveFixed, 7);
  TcatNode* pop = Folder(v->RootFolder, "Pop");
  TcatItem* a = File(pop, "a.mp3", 61);
  a->HasTag = true;
  a->SetArtist("ABBA");
  TcatItem* b = File(v->RootFolder, "b.mp3", 5);
  std::vector<TcatItem*> files = {a, b};

  for (auto format : {TPlaylistFormat::M3U, TPlaylistFormat::PLS}) {
    SCOPED_TRACE(static_cast<int>(format));
    // The given extension fits neither format, so the path to use afterwards is w.Path and not the
    // argument.
    const auto w = WritePlaylist(root + "mix.txt", files, format, true);
    ASSERT_TRUE(w.Ok) << w.Message;
    EXPECT_EQ(w.Path, root + (format == TPlaylistFormat::M3U ? "mix.m3u" : "mix.pls"));
    const std::string bytes = Slurp(w.Path);
    // The search covers both layouts, since a PLS line has "File1=" in front of the same path and
    // line end.
    EXPECT_NE(bytes.find("Pop/a.mp3\r\n"), std::string::npos) << bytes;

    // Cleared in each round, as the load in the first round has already set it.
    m_catalog.PlaylistsModified = false;
    const auto r = LoadPlaylistFile(m_catalog, w.Path);
    ASSERT_TRUE(r.Read);
    ASSERT_TRUE(r.Created);
    // Both rounds expect "mix", so a second playlist of the same name is allowed and is not
    // renumbered.
    EXPECT_EQ(r.List->Name, "mix");
    EXPECT_EQ(r.List->Items, files);
    EXPECT_TRUE(m_catalog.PlaylistsModified);
  }
  // No temporary file is left beside the playlists.
  size_t count = 0;
  for (const auto& e : fs::directory_iterator(m_tmp)) {
    // Adds 1 for each regular file. The two rounds leave mix.m3u and mix.pls, so 2 means that
    // nothing else stayed behind.
    count += e.is_regular_file();
  }
  EXPECT_EQ(count, 2u);
}

TEST_F(PlaylistFile, LoadMapsWhatItCanAndInsertsAtPosition) {
  const std::string root = m_tmp.string() + "/";
  m_drives.Mounts = {{root, kDriveFixed, 7}};
  TSubCatalog* v = AddVolume(root, root, kDriveFixed, 7);
  TcatItem* a = File(v->RootFolder, "a.mp3");
  TcatItem* b = File(Folder(v->RootFolder, "Sub"), "b.mp3");
  // Four entries of which two can be mapped: a.mp3 by its absolute path and Sub/b.mp3 relative to
  // the playlist's folder. The other two have no record in the catalog and are left out without
  // making the load fail.
  Spit(m_tmp / "in.m3u", "#EXTM3U\r\n" + root + "a.mp3\r\n/elsewhere/x.mp3\r\nSub/b.mp3\r\n" +
                             root + "missing.mp3\r\n");
  TPlaylist* target = m_catalog.AddPlaylist("target");
  target->Items = {b, b};
  const auto r = LoadPlaylistFile(m_catalog, (m_tmp / "in.m3u").string(), target, 1);
  ASSERT_TRUE(r.Read);
  EXPECT_FALSE(r.Created);
  EXPECT_EQ(r.List, target);
  // The found files a and b go in at position 1, between the two old entries, in the order of the
  // file.
  EXPECT_EQ(target->Items, (std::vector<TcatItem*>{b, a, b, b}));
  EXPECT_EQ(m_catalog.Playlists.size(), 1u);

  // The shown playlist keeps its entries in its rows: the caller gets the files to insert.
  struct TShown final : ICatalogObserver {
    // Index 0 is the target, the only playlist in the catalog, so the loader must take it for the
    // one on show.
    int ShownPlaylist() override { return 0; }
  } shown;
  m_catalog.Observer = &shown;
  const auto s = LoadPlaylistFile(m_catalog, (m_tmp / "in.m3u").string(), target, 0);
  // The observer is a local object. It is detached as soon as the call is over, so the loads below
  // run without a shown playlist.
  m_catalog.Observer = nullptr;
  EXPECT_TRUE(s.ForShownRows);
  EXPECT_EQ(s.Items, (std::vector<TcatItem*>{a, b}));
  // Still the four entries from the first load: inserting here as well would be lost or doubled
  // once the rows are written back.
  EXPECT_EQ(target->Items.size(), 4u);

  // A target that is not a playlist of the catalog counts as none.
  TPlaylist stray;
  const auto n = LoadPlaylistFile(m_catalog, (m_tmp / "in.m3u").string(), &stray, 0);
  EXPECT_TRUE(n.Created);
  EXPECT_EQ(n.List->Name, "in");
  EXPECT_TRUE(stray.Items.empty());

  // Relative entries written on Windows use "\\".
  Spit(m_tmp / "win.m3u", "Sub\\b.mp3\r\nSub\\a.mp3\r\n");
  const auto w = LoadPlaylistFile(m_catalog, (m_tmp / "win.m3u").string());
  // Backslashes are read as separators, so Sub\b.mp3 finds b. The other entry drops out because
  // a.mp3 lies in the root and not in Sub.
  EXPECT_EQ(w.Items, (std::vector<TcatItem*>{b}));
}

TEST_F(PlaylistFile, LoadWithoutEntriesOrFile) {
  Spit(m_tmp / "Only Info.m3u", "#EXTINF:3,x\r\n\r\n#EXTINF:4,y\r\n");
  const auto r = LoadPlaylistFile(m_catalog, (m_tmp / "Only Info.m3u").string());
  ASSERT_TRUE(r.Read);
  ASSERT_NE(r.List, nullptr);
  EXPECT_EQ(r.List->Name, "Only Info");
  EXPECT_TRUE(r.List->Items.empty());
  // The loader makes the empty playlist without marking a change. The book's LoadFile is the one
  // that sets the mark for this case.
  EXPECT_FALSE(m_catalog.PlaylistsModified);

  const auto missing = LoadPlaylistFile(m_catalog, (m_tmp / "none.pls").string());
  EXPECT_FALSE(missing.Read);
  EXPECT_EQ(missing.List, nullptr);
  // Only the playlist from the first load is there; a file that cannot be read adds none.
  EXPECT_EQ(m_catalog.Playlists.size(), 1u);
}

// A target that cannot be replaced (here a folder of that name) gives the playlist message
// and leaves no temporary file; a folder that does not exist gives the system's reason.
TEST_F(PlaylistFile, WriteFailures) {
  const std::string root = m_tmp.string() + "/";
  m_drives.Mounts = {{root, kDriveFixed, 7}};
  fs::create_directory(m_tmp / "keep.pls");
  // The extension is forced before writing, so keep.m3u becomes keep.pls and meets the folder of
  // that name. The message gives this final name without its path.
  const auto w = WritePlaylist(root + "keep.m3u", {}, TPlaylistFormat::PLS, false);
  EXPECT_FALSE(w.Ok);
  EXPECT_EQ(w.Message, "Cannot save playlist keep.pls.");
  // The one entry left is the folder itself.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_tmp), fs::directory_iterator()), 1);

  const auto nowhere = WritePlaylist(root + "no/such/x.m3u", {}, TPlaylistFormat::M3U, false);
  EXPECT_FALSE(nowhere.Ok);
  EXPECT_NE(nowhere.Message.find("No such file or directory"), std::string::npos)
      << nowhere.Message;
}

TEST_F(PlaylistFile, TemporaryPlaylistName) {
  const std::string root = m_tmp.string() + "/";
  m_drives.Mounts = {{root, kDriveFixed, 7}};
  TSubCatalog* v = AddVolume(root, root, kDriveFixed, 7);
  TcatItem* a = File(v->RootFolder, "a.mp3");
  std::vector<TcatItem*> files = {a};
  const auto w = WriteTemporaryPlaylist(files, false, m_tmp.string());
  ASSERT_TRUE(w.Ok) << w.Message;
  // The number after TBN3 has no leading zeros and at most ten digits, and 0 by itself is allowed.
  EXPECT_TRUE(std::regex_match(fs::path(w.Path).filename().string(),
                               std::regex("TBN3(0|[1-9][0-9]{0,9})\\.m3u")))
      << w.Path;
  // The temporary folder is also the root of the volume, so the entry comes out relative. With the
  // flag false there are no #EXTM3U and #EXTINF lines.
  EXPECT_EQ(Slurp(w.Path), "a.mp3\r\n");
}

}  // namespace
}  // namespace tb

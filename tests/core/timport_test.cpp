/*
 * Tests the import of categories and of whole catalogs into an existing catalog, and the export of
 * categories to a text file. Input files are put together byte by byte with TBytes, Header and
 * Volume7, so older versions and damaged files can be fed in without the catalog writer. The
 * Import fixture provides the catalog, a folder on disk and a prompter that collects messages. A
 * typical test sets the catalog's own categories, volumes or counter, imports a file from that
 * folder, then checks the returned status together with the categories, the ids and the Modified
 * flag.
 */
#include "core/timport.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <unistd.h>

#include <gtest/gtest.h>

#include "core/tcatalog.h"
#include "platform/prompter.h"

namespace tb {
namespace {

namespace fs = std::filesystem;

// Little-endian bytes of a catalog file, built field by field.
struct TBytes {
  std::string b;
  TBytes& U8(uint8_t v) {
    b += static_cast<char>(v);
    return *this;
  }
  // The wider writers are built on the narrower ones, low part first: U32(0x01020304) appends 04
  // 03 02 01. The shifts work on values, so the result does not depend on the byte order of the
  // machine.
  TBytes& U16(uint16_t v) { return U8(v & 0xFF).U8(v >> 8); }
  TBytes& U32(uint32_t v) { return U16(v & 0xFFFF).U16(v >> 16); }
  TBytes& U64(uint64_t v) { return U32(uint32_t(v)).U32(uint32_t(v >> 32)); }
  TBytes& F64(double v) {
    uint64_t u;
    // Copies the bit pattern of the double; a cast would convert the number and lose the fraction.
    std::memcpy(&u, &v, 8);
    return U64(u);
  }
  TBytes& Str(std::string_view s) {
    b += s;
    return *this;
  }
};

// Header, title/description and categories of versions 4 to 7 (no volume records).
TBytes Header(uint16_t version, uint32_t volumes, std::string_view categoriesText) {
  TBytes t;
  t.Str("TBN").U16(version).U32(volumes);
  // The lengths come as description, then title, while the texts below follow as title, then
  // description. With 5 and 4 bytes of text the categories start at offset 26, which the "short
  // text" case further down depends on.
  t.U16(4).U16(5).U32(static_cast<uint32_t>(categoriesText.size()));  // description, title
  t.Str("Title").Str("Desc").Str(categoriesText);
  return t;
}

// A version 7 volume at `root` with one folder "Pop" (category `folderCat`, Index
// `folderIndex`) holding one untagged file "a.mp3" (category `fileCat`, Index `fileIndex`).
void Volume7(TBytes& t, std::string_view root, std::string_view name, uint32_t folderCat,
             uint32_t fileCat, uint32_t folderIndex, uint32_t fileIndex) {
  // Drive type 3 leaves the upper 16 bits of the word at 0, so the mount prefix length is 0. The
  // counts in the records below, one folder in the root and one file in "Pop", have to match what
  // is appended after them, or the reader would take the next bytes for something else.
  t.U32(42).U32(3).U64(1000).U64(500).F64(45000.5);  // serial, type, capacity, free, scan
  t.U16(uint16_t(root.size())).U16(3).U16(0);        // root path, label, comment lengths
  t.Str(root).Str("LBL");
  t.U32(0).U32(1).U32(0).U16(0).U16(uint16_t(name.size())).U32(0);  // root folder record
  t.Str(name);
  t.U32(1).U32(0).U32(folderCat).U16(0).U16(3).U32(folderIndex);  // folder "Pop"
  t.Str("Pop");
  t.U32(fileCat).U8(1).U32(1234).F64(45000.0).U8(2).U16(128).U16(44100).U32(61);
  t.U8(0).U16(0).U16(5).U32(fileIndex);  // flags (no tag), user field, name lengths, Index
  t.Str("a.mp3");
}

class Import : public ::testing::Test {
 protected:
  // Collects what the import shows instead of printing it.
  struct TRecorder final : IPrompter {
    std::vector<std::string> Shown;
    void ShowMessage(std::string_view, std::string_view text, TPromptIcon) override {
      Shown.emplace_back(text);
    }
    TPromptAnswer Ask(std::string_view, std::string_view, TPromptIcon,
                      const std::vector<TPromptAnswer>&, TPromptAnswer d) override {
      return d;
    }
  };

  void SetUp() override {
    SetPrompter(&m_prompter);
    // The process id keeps parallel runs apart. Tests within one process share the path, so it is
    // emptied here before use as well as in TearDown.
    m_tmp = fs::temp_directory_path() / ("tb_import_" + std::to_string(::getpid()));
    fs::remove_all(m_tmp);
    fs::create_directories(m_tmp);
    m_catalog.Clear();
  }
  void TearDown() override {
    SetPrompter(nullptr);
    fs::remove_all(m_tmp);
  }
  std::string Write(const std::string& name, std::string_view bytes) {
    const fs::path p = m_tmp / name;
    // The temporary stream closes at the end of the statement, so the file is complete when its
    // path is returned.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  void SetCategories(std::vector<std::string> names) {
    // Entry 0 is the built-in category and has to stay first, since id 0 means "no category"; the
    // given names become ids 1 and up. Modified is reset so that a later true can come only from
    // the code under test.
    m_catalog.Categories = {m_catalog.Categories[0]};
    m_catalog.Categories.insert(m_catalog.Categories.end(), names.begin(), names.end());
    m_catalog.Modified = false;
  }
  std::vector<std::string> UserCategories() const {
    return {m_catalog.Categories.begin() + 1, m_catalog.Categories.end()};
  }

  TRecorder m_prompter;
  TCatalog m_catalog;
  fs::path m_tmp;
};

TEST_F(Import, CategoriesFromText) {
  // 127 characters of é in the legacy code page: 254 bytes once decoded, still shorter than
  // 128 characters.
  std::string eAcute;
  for (int i = 0; i < 127; ++i) {
    eAcute += "\xC3\xA9";
  }
  // Names are compared with the categories that were there before, not with those just added:
  // "Pop\nRock\nPop" skips Rock but adds Pop twice. A final line break does not produce an extra
  // empty entry, whereas an empty line in between does. The length limit counts characters after
  // decoding: 127 pass, 128 are left out, and 127 of é pass although they take 254 bytes.
  struct TCase {
    const char* Name;
    std::vector<std::string> Before;
    std::string Text;
    std::vector<std::string> After;
    bool Modified;
  } cases[] = {
      {"empty line kept", {}, "Rock\r\n\r\nPop\r\n", {"Rock", "", "Pop"}, true},
      {"existing merged", {"Rock"}, "Pop\nRock\nPop", {"Rock", "Pop", "Pop"}, true},
      {"nothing new", {"Rock"}, "Rock\r\n", {"Rock"}, false},
      {"length limit",
       {},
       std::string(127, 'a') + "\r\n" + std::string(128, 'b') + "\r\n" + std::string(127, '\xE9') +
           "\r\n",
       {std::string(127, 'a'), eAcute},
       true},
      {"legacy bytes and BOM",
       {},
       "\xEF\xBB\xBFJazz\r\nCaf\xE9\r\n",
       {"Jazz", "Caf\xC3\xA9"},
       true},
      {"empty file", {"Rock"}, "", {"Rock"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetCategories(c.Before);
    const auto r = ImportCategoriesText(m_catalog, Write("cats.txt", c.Text));
    EXPECT_EQ(r.Status, TImportStatus::Ok);
    EXPECT_EQ(UserCategories(), c.After);
    // Existing categories stay in front and none is removed, so the growth of the list is the
    // number added.
    EXPECT_EQ(r.CategoriesAdded, c.After.size() - c.Before.size());
    EXPECT_EQ(m_catalog.Modified, c.Modified);
    EXPECT_EQ(m_catalog.CategoryBase, 0u);
  }
}

// The extension selects the importer without regard to case, so "A.TXT" is read as text and ".csv"
// is turned down. The last check confirms that the two failed calls added nothing.
TEST_F(Import, CategoriesByExtension) {
  SetCategories({"Rock"});
  const std::string txt = Write("A.TXT", "Pop\r\n");
  EXPECT_EQ(ImportCategories(m_catalog, txt).Status, TImportStatus::Ok);
  EXPECT_EQ(UserCategories(), (std::vector<std::string>{"Rock", "Pop"}));

  const std::string other = Write("a.csv", "Blues\r\n");
  EXPECT_EQ(ImportCategories(m_catalog, other).Status, TImportStatus::WrongKind);
  const std::string missing = (m_tmp / "none.txt").string();
  const auto r = ImportCategories(m_catalog, missing);
  EXPECT_EQ(r.Status, TImportStatus::CannotOpen);
  EXPECT_NE(r.Message.find("No such file"), std::string::npos) << r.Message;
  EXPECT_EQ(UserCategories(), (std::vector<std::string>{"Rock", "Pop"}));
}

TEST_F(Import, CategoriesFromCatalogFile) {
  // Version 3 stores its categories as a count and length-prefixed names, while later versions use
  // one text with line breaks. Both forms have to give the same list.
  TBytes v3;
  v3.Str("TBN").U16(3).U16(4).U16(5).Str("DescTitle");  // description before title
  v3.U32(2).U16(3).Str("Pop").U16(5).Str("Blues");      // counted categories
  v3.U32(0);                                            // no volumes
  struct TCase {
    const char* Name;
    std::string Bytes;
    TImportStatus Status;
    std::vector<std::string> After;
    std::string Shown;
  } cases[] = {
      {"version 7",
       Header(7, 0, "Pop\r\nBlues\r\n").Str(std::string(5, '\0')).b,
       TImportStatus::Ok,
       {"Rock", "Pop", "Blues"},
       ""},
      {"version 4", Header(4, 0, "Jazz\r\n").b, TImportStatus::Ok, {"Rock", "Pop", "Jazz"}, ""},
      {"version 3", v3.b, TImportStatus::Ok, {"Rock", "Pop", "Blues"}, ""},
      {"short text",
       Header(7, 0, "Pop\r\nBlues\r\n").b.substr(0, 30),
       TImportStatus::Partial,
       {"Rock", "Pop"},
       ""},
      {"version 8",
       Header(8, 0, "Blues\r\n").b,
       TImportStatus::Refused,
       {"Rock", "Pop"},
       "Unsupported file version 8. Please update application."},
      {"version 2",
       Header(2, 0, "Blues\r\n").b,
       TImportStatus::Refused,
       {"Rock", "Pop"},
       "Unsupported file version 2. Please update application."},
      {"not a catalog", "MP3\x07", TImportStatus::Refused, {"Rock", "Pop"}, "Unknown file type."},
  };
  // Each case starts from Rock and Pop, so the "Pop" in the files is a duplicate and only Blues or
  // Jazz can be new. The "short text" file is cut to 30 bytes, 26 before the categories and then
  // "Pop" with half of its line break; that is Partial and adds nothing.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    SetCategories({"Rock", "Pop"});
    const auto r = ImportCategoriesFromCatalog(m_catalog, Write("other.tbn", c.Bytes));
    EXPECT_EQ(r.Status, c.Status);
    EXPECT_EQ(r.Message, c.Shown);
    EXPECT_EQ(UserCategories(), c.After);
    EXPECT_EQ(m_catalog.CategoryBase, 0u);
  }
}

// A version 7 catalog file with the given categories and volumes.
std::string Catalog7(std::string_view categoriesText, uint32_t nextIndex,
                     const std::function<void(TBytes&)>& volumes, uint32_t volumeCount) {
  // volumeCount goes into the header and must equal the number of volume records the callback
  // appends; a larger count would make the file look cut off.
  TBytes t = Header(7, volumeCount, categoriesText);
  t.U32(nextIndex).U8(1);  // NextIndex, IndexAutoFill
  volumes(t);
  return t.b;
}

TEST_F(Import, CatalogShiftsAndMergesCategories) {
  SetCategories({"Rock", "Pop"});
  // The catalog has Rock as 1 and Pop as 2, the file has Jazz as 1 and Rock as 2. Shifted by the
  // three entries already there, Jazz becomes 1 + 3 - 1 = 3 and the file's Rock 4. Rock then
  // merges with the existing entry, so the folder ends at 1, and Jazz stays at 3 for the file.
  const std::string file = Write("other.tbn", Catalog7(
                                                  "Jazz\r\nRock\r\n", 5,
                                                  [](TBytes& t) {
                                                    Volume7(t, "/mnt/other/", "Other",
                                                            /*folderCat=*/2, /*fileCat=*/1, 3, 4);
                                                  },
                                                  1));
  const auto r = ImportCatalog(m_catalog, file);
  ASSERT_EQ(r.Status, TImportStatus::Ok) << r.Message;
  EXPECT_EQ(r.VolumesAdded, 1u);
  EXPECT_EQ(r.CategoriesAdded, 1u);
  EXPECT_EQ(UserCategories(), (std::vector<std::string>{"Rock", "Pop", "Jazz"}));
  ASSERT_EQ(m_catalog.Volumes.size(), 1u);
  const TcatNode* pop = m_catalog.Volumes[0]->RootFolder->Folders.at(0);
  EXPECT_EQ(pop->Category, 1u);               // the file's Rock is the catalog's Rock
  EXPECT_EQ(pop->Files.at(0)->Category, 3u);  // Jazz, appended
  EXPECT_EQ(m_catalog.Volumes[0]->Name, "Other");
  EXPECT_EQ(m_catalog.CategoryBase, 0u);
  EXPECT_EQ(m_catalog.Version, 7);
  EXPECT_TRUE(m_catalog.Modified);
}

// Volumes alone (no new category, the same check mark): still a change to save and to show.
TEST_F(Import, CatalogIsModifiedAndTheViewsAreTold) {
  struct TViews : ICatalogObserver {
    std::vector<TSubCatalog*> Added;
    void VolumeAdded(TSubCatalog* v) override { Added.push_back(v); }
  } views;
  // The catalog is set up so that the new volume is the only difference: IndexAutoFill already
  // matches the file, and 50 is above the file's counter 5 and its highest number 4. Modified can
  // then be true only because of the volume.
  m_catalog.IndexAutoFill = true;
  m_catalog.NextIndex = 50;
  m_catalog.Modified = false;
  m_catalog.Observer = &views;
  const std::string file =
      Write("other.tbn",
            Catalog7(
                "", 5, [](TBytes& t) { Volume7(t, "/mnt/other/", "Other", 0, 0, 3, 4); }, 1));
  const auto r = ImportCatalog(m_catalog, file);
  // views lives on the stack, so the pointer is cleared before the ASSERT below, which may leave
  // the test early.
  m_catalog.Observer = nullptr;
  ASSERT_EQ(r.Status, TImportStatus::Ok) << r.Message;
  EXPECT_EQ(r.VolumesAdded, 1u);
  EXPECT_EQ(r.CategoriesAdded, 0u);
  EXPECT_TRUE(m_catalog.Modified);
  ASSERT_EQ(views.Added.size(), 1u);
  EXPECT_EQ(views.Added[0], m_catalog.Volumes.at(0).get());
}

// Numbering continues after every number in use, whichever catalog it came from.
TEST_F(Import, CatalogContinuesNumbering) {
  // The expected counter is the largest of the catalog's own counter, the file's counter and the
  // highest imported number plus one. The rows let each of them win once: 41 from file number 40,
  // 100 from the file's counter, 60 from the catalog's own.
  struct TCase {
    const char* Name;
    uint32_t OwnNext, OwnFileIndex, FileNext, FolderIndex, FileIndex, Expected;
  } cases[] = {
      {"imported numbers higher", 11, 10, 5, 3, 40, 41},
      {"imported counter higher", 11, 10, 100, 3, 4, 100},
      {"own numbers higher", 60, 59, 5, 3, 4, 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    m_catalog.Clear();
    auto own = std::make_unique<TSubCatalog>();
    own->RootPath = "/mnt/own/";
    auto item = std::make_unique<TcatItem>();
    item->SetFileName("x.mp3");
    item->Index = c.OwnFileIndex;
    own->RootFolder->AddFile(std::move(item));
    m_catalog.AddVolume(std::move(own));
    m_catalog.NextIndex = c.OwnNext;
    const std::string file = Write("other.tbn", Catalog7(
                                                    "", c.FileNext,
                                                    [&](TBytes& t) {
                                                      Volume7(t, "/mnt/other/", "Other", 0, 0,
                                                              c.FolderIndex, c.FileIndex);
                                                    },
                                                    1));
    ASSERT_EQ(ImportCatalog(m_catalog, file).Status, TImportStatus::Ok);
    EXPECT_EQ(m_catalog.Volumes.size(), 2u);
    EXPECT_EQ(m_catalog.NextIndex, c.Expected);
    EXPECT_TRUE(m_catalog.IndexAutoFill);  // taken from a version 7 file
  }
}

// Version 6 has no numbers: the reader restarts the counter at 1, the import keeps it past
// the catalog's own numbers; the check mark stays as it was.
TEST_F(Import, CatalogOfVersion6) {
  m_catalog.NextIndex = 9;
  TBytes t = Header(6, 1, "Jazz\r\n");
  // The volume follows the header directly, as version 6 stores neither NextIndex nor
  // IndexAutoFill. The folder and file records also lack their last Index field, which is why the
  // item is expected to have number 0.
  t.U32(0).U32(3).U64(0).U64(0).F64(45000.0).U16(7).U16(0).U16(0).Str("/mnt/6/");  // volume
  t.U32(1).U32(0).U32(0).U16(0).U16(3).Str("Six");  // root folder: one file, no sub-folders
  t.U32(1).U8(1).U32(10).F64(45000.0).U8(1).U16(64).U16(22050).U32(3);  // file, category 1
  t.U8(0).U16(0).U16(5).Str("b.mp3");  // flags, user field and name lengths, name
  const auto r = ImportCatalog(m_catalog, Write("six.tbn", t.b));
  ASSERT_EQ(r.Status, TImportStatus::Ok) << r.Message;
  ASSERT_EQ(m_catalog.Volumes.size(), 1u);
  EXPECT_EQ(m_catalog.Volumes[0]->Name, "Six");
  // Category 1 stays 1 here: the catalog has just its built-in entry, so the shift is 1 + 1 - 1.
  const TcatItem* b = m_catalog.Volumes[0]->RootFolder->Files.at(0);
  EXPECT_EQ(b->Index, 0u);
  EXPECT_EQ(b->Category, 1u);
  EXPECT_EQ(UserCategories(), (std::vector<std::string>{"Jazz"}));
  EXPECT_EQ(m_catalog.NextIndex, 9u);
  EXPECT_FALSE(m_catalog.IndexAutoFill);
}

TEST_F(Import, RefusedOrUnreadableCatalogChangesNothing) {
  SetCategories({"Rock"});
  m_catalog.NextIndex = 7;
  // Apart from the version number this is a complete file in the version 7 layout, with a new
  // category and a volume. If the version were not checked before anything is taken over, Jazz or
  // the volume would show up in the checks below.
  TBytes v8 = Header(8, 1, "Jazz\r\n");
  v8.U32(1).U8(0);
  Volume7(v8, "/mnt/x/", "X", 1, 1, 1, 2);
  const auto r = ImportCatalog(m_catalog, Write("v8.tbn", v8.b));
  EXPECT_EQ(r.Status, TImportStatus::Refused);
  EXPECT_EQ(r.Message, "Unsupported file version 8. Please update application.");
  const auto missing = ImportCatalog(m_catalog, (m_tmp / "none.tbn").string());
  EXPECT_EQ(missing.Status, TImportStatus::CannotOpen);
  EXPECT_FALSE(missing.Message.empty());
  EXPECT_EQ(UserCategories(), (std::vector<std::string>{"Rock"}));
  EXPECT_TRUE(m_catalog.Volumes.empty());
  EXPECT_EQ(m_catalog.NextIndex, 7u);
  EXPECT_FALSE(m_catalog.Modified);
  EXPECT_EQ(m_catalog.CategoryBase, 0u);
}

// A file damaged in its second volume: the first stays, the categories are merged and the
// user is told.
TEST_F(Import, DamagedCatalogKeepsWhatWasRead) {
  SetCategories({"Rock"});
  const std::string whole = Catalog7(
      "Rock\r\n", 1,
      [](TBytes& t) {
        Volume7(t, "/mnt/a/", "A", 1, 1, 1, 2);
        Volume7(t, "/mnt/b/", "B", 1, 1, 3, 4);
      },
      2);
  // The last 20 bytes run from the sample rate to the end of the name in the file record of "B",
  // so volume "A" is complete and the cut lies inside the second volume's last record.
  const std::string path = Write("cut.tbn", whole.substr(0, whole.size() - 20));
  const auto r = ImportCatalog(m_catalog, path);
  EXPECT_EQ(r.Status, TImportStatus::Partial);
  EXPECT_NE(r.Message.find(path), std::string::npos) << r.Message;
  // At least one, because the volume in which the cut fell may also stay with the part that was
  // read.
  ASSERT_GE(m_catalog.Volumes.size(), 1u);
  EXPECT_EQ(m_catalog.Volumes[0]->Name, "A");
  // The merge has to run after a partial read as well. Rock of the file is first shifted to 1 + 2
  // - 1 = 2 and must end up at the existing id 1, with CategoryBase back at 0.
  EXPECT_EQ(m_catalog.Volumes[0]->RootFolder->Folders.at(0)->Category, 1u);
  EXPECT_EQ(UserCategories(), (std::vector<std::string>{"Rock"}));
  EXPECT_EQ(m_catalog.CategoryBase, 0u);
}

// The extension asked for is replaced by ".txt", and the result reports the path really written.
// The built-in category is left out. Each line break character inside a name becomes a space,
// hence the two spaces in "Two  lines"; otherwise the name would come back as two categories on
// import.
TEST_F(Import, ExportCategories) {
  SetCategories({"Rock", "Pop", "Two\r\nlines"});
  const auto r = ExportCategories(m_catalog, (m_tmp / "cats.m3u").string());
  ASSERT_TRUE(r.Ok) << r.Message;
  EXPECT_EQ(r.Path, (m_tmp / "cats.txt").string());
  EXPECT_EQ(Slurp(r.Path), "Rock\r\nPop\r\nTwo  lines\r\n");

  SetCategories({});
  ASSERT_TRUE(ExportCategories(m_catalog, r.Path).Ok);  // replaced
  EXPECT_EQ(Slurp(r.Path), "");
  // One entry in the folder means that the second export replaced cats.txt, that no temporary file
  // is left and that nothing was created under the requested name cats.m3u.
  EXPECT_EQ(std::distance(fs::directory_iterator(m_tmp), fs::directory_iterator()), 1);

  const auto bad = ExportCategories(m_catalog, (m_tmp / "no/dir/x.txt").string());
  EXPECT_FALSE(bad.Ok);
  EXPECT_FALSE(bad.Message.empty());
}

}  // namespace
}  // namespace tb

/*
 * Lets tag tests run against real files and then look at both the catalog and the disk. SetUp
 * makes a unique folder, installs the prompters and the tag writer globally, and adds a volume
 * rooted at that folder. AddFolder and AddFile create things on disk before cataloguing them, so
 * both sides agree when a test starts, and TagsOnDisk reads a file again after the code under test
 * has run. TearDown unhooks the prompters before the fixture's members go away, then deletes the
 * folder.
 */
#pragma once
// A catalog with one folder volume on a temporary folder holding small real MP3 files, the
// audio layer's tag writer, a scripted prompter and a disc prompt that counts and declines.

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "audio/fileinfo.h"
#include "core/tcatalog.h"
#include "platform/prompter.h"
#include "tags/tagedit.h"
#include "volumes/twaitclass.h"

namespace tb::tags::testing {

// Answers are used from the front, one for each question; with none left, the caller's default is
// returned. Messages and questions are stored as "caption|text" for tests to search.
class TScriptedPrompter final : public IPrompter {
 public:
  void ShowMessage(std::string_view caption, std::string_view text, TPromptIcon) override {
    Shown.push_back(std::string(caption) + "|" + std::string(text));
  }
  TPromptAnswer Ask(std::string_view caption, std::string_view text, TPromptIcon,
                    const std::vector<TPromptAnswer>&, TPromptAnswer def) override {
    Asked.push_back(std::string(caption) + "|" + std::string(text));
    if (Answers.empty()) {
      return def;
    }
    const TPromptAnswer a = Answers.front();
    Answers.pop_front();
    return a;
  }
  std::deque<TPromptAnswer> Answers;
  std::vector<std::string> Shown;
  std::vector<std::string> Asked;
};

class TDecliningDiscPrompt final : public vol::IWaitPrompter {
 public:
  // Returns at once and leaves the wait object as it came, so a test cannot hang waiting for a
  // disc.
  void WaitForDisk(std::string_view, std::string_view, vol::TWaitClass&) override { ++Count; }
  int Count = 0;
};

// Counts notifications instead of drawing anything. The folder pointers in Renamed are not owned
// here.
struct TRecordingHost final : ITagEditHost {
  void CategoriesChanged() override { ++Categories; }
  void FolderRenamed(TcatNode* f) override { Renamed.push_back(f); }
  void RowChanged(const TBrowseRow&) override { ++Rows; }
  int Categories = 0;
  int Rows = 0;
  std::vector<TcatNode*> Renamed;
};

// 20 frames of MPEG-1 layer III, 128 kbit/s, 44.1 kHz, stereo: about half a second.
inline std::string SilentMpeg() {
  // The frame length follows from the format: 144 * 128000 / 44100 = 417.96, cut to 417 bytes
  // without padding. Twenty frames of 1152 samples last about 0.52 s.
  std::string frame(417, '\0');
  frame[0] = '\xFF';
  frame[1] = '\xFB';
  frame[2] = '\x90';
  frame[3] = '\x00';
  std::string out;
  for (int i = 0; i < 20; ++i) {
    out += frame;
  }
  return out;
}

class TTagsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tbtags-XXXXXX").string();
    // mkdtemp replaces the X characters inside tmpl itself, so the real folder name can be read
    // from tmpl only after this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    // Paths are built by plain concatenation, so the root needs its closing slash. The disc
    // helpers cut it off again before renaming.
    Root = tmpl + "/";
    SetPrompter(&Prompts);
    vol::SetWaitPrompter(&Disc);
    audio::TFileInfoOptions options;
    audio::InstallTagWriter(options);
    auto v = std::make_unique<TSubCatalog>();
    v->Name = "Disk - Music";
    v->RootPath = Root;
    v->DriveType = 3;
    v->MountPrefixLength = 1;
    Volume = Catalog.AddVolume(std::move(v));
    Catalog.Categories = {"None", "Rock"};
  }
  void TearDown() override {
    SetPrompter(nullptr);
    vol::SetWaitPrompter(nullptr);
    std::error_code ec;
    // Gives the owner full rights on the root again in case a test took them away, since deletion
    // needs them. The error_code forms keep a failure from throwing.
    std::filesystem::permissions(Root, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(Root, ec);
  }

  TcatNode* AddFolder(TcatNode* parent, const std::string& name) {
    std::filesystem::create_directories(parent->FullPath() + name);
    auto n = std::make_unique<TcatNode>();
    n->SetNameText(name);
    return parent->AddFolder(std::move(n));
  }
  // A real MP3 in folder, catalogued with the given title and artist (tag written first).
  TcatItem* AddFile(TcatNode* folder, const std::string& name, const std::string& title = "",
                    const std::string& artist = "") {
    const std::string path = folder->FullPath() + name;
    // The unnamed stream closes at the end of this statement, so the file is complete before the
    // tag writer and the reader open it.
    std::ofstream(path, std::ios::binary) << SilentMpeg();
    if (!title.empty() || !artist.empty()) {
      audio::TTagInfo tags;
      tags.V1Title = tags.V2Title = title;
      tags.V1Artist = tags.V2Artist = artist;
      tags.HasV1 = tags.HasV2 = true;
      EXPECT_TRUE(audio::WriteTags(tags, path));
    }
    std::unique_ptr<TcatItem> item = audio::CreateItemFromFile(path, nullptr, {}, &Catalog);
    EXPECT_NE(item, nullptr) << path;
    return item ? folder->AddFile(std::move(item)) : nullptr;
  }
  // Tags as the file now holds them.
  static audio::TTagInfo TagsOnDisk(const TcatItem& file) {
    audio::TTagInfo tags;
    audio::ReadTags(tags, file.FullPath());
    return tags;
  }
  // The volume's disc goes away (its folder is renamed) and comes back.
  void TakeDiscAway() { std::filesystem::rename(Root, Root.substr(0, Root.size() - 1) + ".away"); }
  // Needs an earlier TakeDiscAway, as rename throws when the ".away" folder is absent. Call it
  // before the test ends, because TearDown deletes only Root.
  void BringDiscBack() { std::filesystem::rename(Root.substr(0, Root.size() - 1) + ".away", Root); }
  static bool Exists(const std::string& path) { return std::filesystem::exists(path); }

  std::string Root;
  TCatalog Catalog;
  // Owned by Catalog; this is a plain pointer for the tests' use.
  TSubCatalog* Volume = nullptr;
  TScriptedPrompter Prompts;
  TDecliningDiscPrompt Disc;
  TRecordingHost Host;
};

}  // namespace tb::tags::testing

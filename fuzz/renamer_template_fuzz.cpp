// Parses arbitrary rename and extract templates and runs them on a path. Input: one byte of
// options (restriction kind, underscores, overwrite), the template, "\n", a path.
#include <cstddef>
#include <cstdint>
#include <stdlib.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "platform/drives.h"
#include "renamer/trenitem.h"
#include "renamer/trestrict.h"

namespace {

class TRootOnly final : public tb::IDriveServices {
 public:
  std::optional<tb::TDriveFacts> QueryDrive(const std::string& path) override {
    tb::TDriveFacts root;
    root.Id = "/";
    root.MountPoint = "/";
    return root;
  }
  std::vector<tb::TDriveFacts> PresentDrives() override { return {}; }
  bool DirectoryExists(const std::string&) override { return false; }
};

// One real file, so that Prepare gets past its existence test.
const std::string& SourceFile() {
  static const std::string path = [] {
    std::string p = "/tmp/tbfuzz-XXXXXX.mp3";
    int fd = ::mkstemps(p.data(), 4);
    if (fd >= 0) {
      ::close(fd);
    }
    return p;
  }();
  return path;
}

void CheckItems(const tb::renamer::TCustomTemplate& t) {
  // One mask character per character of the text (bytes that start a UTF-8 sequence).
  size_t characters = 0;
  for (char c : t.Text) {
    characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
  }
  if (t.Mask.size() != characters && !t.Mask.empty()) {
    __builtin_trap();
  }
  size_t next = 1;
  for (const auto& it : t.Items) {
    if (it.Start != next || it.Length == 0) {
      __builtin_trap();  // items cover the text without gaps or overlaps
    }
    next += it.Length;
  }
  if (!t.Items.empty() && next != t.Text.size() + 1) {
    __builtin_trap();
  }
  if (t.Status < 37 || t.Status > 44) {
    __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static TRootOnly drives;
  tb::SetDriveServices(&drives);
  if (size == 0) {
    return 0;
  }
  const uint8_t opts = data[0];
  std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nl = rest.find('\n');
  std::string_view text = rest.substr(0, nl);
  std::string path =
      nl == std::string_view::npos ? std::string() : std::string(rest.substr(nl + 1));

  tb::renamer::TRestrict restrict;
  restrict.SetKind((opts & 3) == 1 ? 0 : opts & 3);
  restrict.SpacesToUnderscores = opts & 4;
  restrict.UnderscoresToSpaces = opts & 8;

  tb::renamer::TRenameTemplate rename;
  rename.Restrict = & restrict;
  rename.SetText(text);
  CheckItems(rename);
  tb::renamer::TRenItem item(SourceFile());
  item.Title = path;
  item.Artist = std::string(text.substr(0, 40));
  item.Track = "..";
  item.Position = opts;
  item.Prepare(&rename);
  if (item.Status == tb::renamer::kRenReady || item.Status == tb::renamer::kRenExists) {
    // A generated path is absolute and never climbs out through "." or "..".
    const std::string& p = item.NewPath;
    if (p.empty() || p[0] != '/') {
      __builtin_trap();
    }
    size_t i = 1;
    while (i <= p.size()) {
      size_t end = p.find('/', i);
      if (end == std::string::npos) {
        end = p.size();
      }
      std::string_view comp(p.data() + i, end - i);
      if (comp == "." || comp == "..") {
        __builtin_trap();
      }
      i = end + 1;
    }
  }
  item.SetNewPath(path, & restrict);

  tb::renamer::TExtractTemplate extract;
  extract.Restrict = & restrict;
  extract.OverwriteFields = opts & 16;
  extract.SetText(text);
  CheckItems(extract);
  tb::renamer::TRenItem target(path);
  target.Extract(extract);
  return 0;
}

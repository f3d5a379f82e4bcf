#pragma once
// Rename and extract templates: "<ARTIST>/<ALBUM>/<TRACKNUM> - <TITLE>" turns tags into a
// path; "<ARTIST> - <TITLE>" reads tags out of one. Both parse their text into items
// (literal text, field tags, folder separators); "\" and "/" both separate folders.

#include <bitset>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace tb::renamer {

class TRestrict;

// Field kinds of the tags.
enum TFieldKind : uint8_t {
  kFieldArtist = 0,
  kFieldTitle = 1,
  kFieldAlbum = 2,
  kFieldYear = 3,
  kFieldGenre = 4,
  kFieldTrack = 5,
  kFieldComment = 6,
  kFieldFileName = 7,
  kFieldNumber = 8,
  kFieldFileDrive = 9,
  kFieldUnknown = 10,
};

// The kind of a tag name ("ARTIST", "#N", any letter case); kFieldUnknown otherwise.
TFieldKind FieldKindOf(std::string_view name);

inline constexpr uint32_t kItemLiteral = 0xFFF0;
inline constexpr uint32_t kItemField = 0xFFF1;
inline constexpr uint32_t kItemSeparator = 0xFFF2;

struct TFieldItem {
  uint32_t ItemKind = kItemLiteral;
  uint8_t FieldKind = 0;
  uint32_t Start = 0;   // 1-based position in Text
  uint32_t Length = 0;  // bytes of Text covered (a tag with its brackets)
  std::bitset<256> CharSet;
  uint8_t KeyChar = 0;
  bool Keep = false;
};
using TFieldsArray = std::vector<TFieldItem>;

inline constexpr int kTemplateValid = 44;

// The message text of a template status code (37-43).
std::string TemplateMessage(int status);

class TCustomTemplate {
 public:
  virtual ~TCustomTemplate() = default;

  // Stores and parses the text; afterwards Status is final. OnValid / OnError follow.
  void SetText(std::string_view text);

  std::string Text;
  int Status = kTemplateValid;
  std::string Mask;
  std::string Drive;
  uint8_t DriveMode = 0;  // 0 none, 1 "<FILEDRIVE>/", 2 an absolute path
  uint32_t UpLevels = 0;
  uint16_t UsedFields = 0;
  TFieldsArray Items;
  std::string Message;
  // Not owned; nullptr: a kind 0 restriction without options.
  TRestrict* Restrict = nullptr;
  std::function<void(TCustomTemplate&)> OnValid;
  std::function<void(TCustomTemplate&)> OnError;

  bool Uses(uint8_t kind) const { return (UsedFields >> kind) & 1u; }
  std::string_view ItemText(const TFieldItem& item) const;
  // The restriction in use (a shared kind 0 one when Restrict is null).
  TRestrict& Restriction() const;

 protected:
  virtual void Check() = 0;
  void Fail(int status);
  void Valid();
};

class TRenameTemplate final : public TCustomTemplate {
 protected:
  void Check() override;
};

class TExtractTemplate final : public TCustomTemplate {
 public:
  // False: a field that already has a non-blank value keeps it.
  bool OverwriteFields = false;

 protected:
  void Check() override;
};

}  // namespace tb::renamer

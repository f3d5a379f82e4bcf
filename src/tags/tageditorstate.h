#pragma once
// What the "ID3v1 & ID3v2 Tags Editor" knows and does, without its window: the edited
// files, the current position, single- or multi-file mode, the loaded values, the fields on
// which the files differ, the fields that Save applies, "Remove Tag" and the two kinds of
// Save. The dialog shows this state and forwards every edit to it.

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "core/tcatalog.h"
#include "tags/batchops.h"
#include "tags/tagedit.h"

namespace tb::tags {

class TTagEditorState {
 public:
  // The seven fields in screen order.
  enum TField : int { kTitle, kArtist, kAlbum, kYear, kGenre, kTrack, kComment, kFieldCount };

  explicit TTagEditorState(std::vector<TcatItem*> files);

  size_t Count() const { return m_files.size(); }
  size_t Position() const { return m_position; }
  TcatItem* Current() const { return m_files.empty() ? nullptr : m_files[m_position]; }
  const std::vector<TcatItem*>& Files() const { return m_files; }
  bool MultiMode() const { return m_multi; }

  // "Appl&y changes to all selected files": on loads the common values; off goes back to
  // the first file.
  void SetMultiMode(bool on);
  // Loads the fields for the mode (and the current file).
  void Load();

  const std::string& Text(int field) const { return m_text[static_cast<size_t>(field)]; }
  // An edit of a field: the change flags follow.
  void SetText(int field, std::string text);
  bool Changed(int field) const { return m_changed[static_cast<size_t>(field)]; }
  bool AnyChanged() const;
  bool Differs(int field) const { return m_differs[static_cast<size_t>(field)]; }
  bool TagPresent() const { return m_tagPresent; }
  // "Remove Tag": every field empty and applied, no tag kept.
  void RemoveTag();

  // The "&Filename" box: the current file's name, or "%d Files" in multi-file mode.
  std::string FileNameText() const;
  // The counter: position and count joined by " / ".
  std::string CounterText() const;

  bool CanPrevious() const { return !m_multi && m_position > 0; }
  bool CanNext() const { return !m_multi && m_position + 1 < m_files.size(); }
  bool CanNavigate() const { return !m_multi && m_files.size() > 1; }
  // Moves and loads (nothing in multi-file mode or outside the list).
  void MoveTo(size_t position);

  struct TSaveOptions {
    bool ToDisk = false;  // "Save changes &immediately to the disk"
    // The insert-disk prompt: true when the volume is there now.
    std::function<bool(TSubCatalog*)> AskDisc;
    TBatchProgress Progress;  // multi-file mode: the counter, Esc after each file
    TWriteDecisions* Writes = nullptr;
  };
  struct TSaveResult {
    bool WriteFailed = false;  // declined or failed: the message, the box unticked
    bool Stopped = false;
    int Saved = 0;  // files changed
  };
  TSaveResult Save(TSaveOptions options);
  // Whether a Save ran ("Close" reports it).
  bool SavedSomething() const { return m_saved; }

  // The field's text of a file (empty for files without a tag).
  static std::string FieldOf(const TcatItem& file, int field);

 private:
  void ApplyFields(TcatItem& file, bool onlyChanged) const;
  void UpdateChanged(int field);

  std::vector<TcatItem*> m_files;
  size_t m_position = 0;
  bool m_multi = false;
  std::array<std::string, kFieldCount> m_loaded;
  std::array<std::string, kFieldCount> m_text;
  std::array<bool, kFieldCount> m_differs{};
  std::array<bool, kFieldCount> m_changed{};
  bool m_tagPresent = false;
  bool m_saved = false;
};

}  // namespace tb::tags

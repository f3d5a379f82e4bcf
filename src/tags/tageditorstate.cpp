/*
 * Holds the texts of a tag editor for one file at a time or for a whole list at once. Load fills
 * the fields from the catalog items and keeps a copy as the baseline; SetText and RemoveTag change
 * only the editor's texts and flags. Save copies them into the items, writes to disk where it can,
 * and loads again so that the saved values become the new baseline. Moving or switching mode also
 * loads, which drops unsaved edits, so a caller must save first.
 */
#include "tags/tageditorstate.h"

#include <algorithm>
#include <map>

#include "platform/texts.h"

namespace tb::tags {

TTagEditorState::TTagEditorState(std::vector<TcatItem*> files) : m_files(std::move(files)) {
  Load();
}

std::string TTagEditorState::FieldOf(const TcatItem& f, int field) {
  // Text kept in an item without a tag is not shown, so it also takes no part in comparisons.
  if (!f.HasTag) {
    return {};
  }
  switch (field) {
    case kTitle:
      return std::string(f.Title());
    case kArtist:
      return std::string(f.Artist());
    case kAlbum:
      return std::string(f.Album());
    case kYear:
      return std::string(f.Year());
    case kGenre:
      return f.GenreName();
    case kTrack:
      return f.TrackText();
    case kComment:
      return std::string(f.Comment());
    default:
      return {};
  }
}

void TTagEditorState::Load() {
  m_differs = {};
  m_changed = {};
  m_loaded = {};
  m_tagPresent = false;
  if (m_files.empty()) {
    m_text = m_loaded;
    return;
  }
  if (!m_multi) {
    const TcatItem& f = *m_files[m_position];
    m_tagPresent = f.HasTag;
    for (int i = 0; i < kFieldCount; ++i) {
      m_loaded[static_cast<size_t>(i)] = FieldOf(f, i);
    }
  } else {
    const TcatItem& first = *m_files.front();
    m_tagPresent = first.HasTag;
    for (int i = 0; i < kFieldCount; ++i) {
      m_loaded[static_cast<size_t>(i)] = FieldOf(first, i);
    }
    for (size_t k = 1; k < m_files.size(); ++k) {
      const TcatItem& f = *m_files[k];
      // Untagged files are skipped and cannot make a field differ. Titles "A", none and "A" still
      // count as common, while "A" and "B" do not.
      if (!f.HasTag) {
        continue;
      }
      for (int i = 0; i < kFieldCount; ++i) {
        if (FieldOf(f, i) != m_loaded[static_cast<size_t>(i)]) {
          m_differs[static_cast<size_t>(i)] = true;
        }
      }
    }
  }
  for (int i = 0; i < kFieldCount; ++i) {
    // A differing field starts blank, while the baseline keeps the first file's value.
    m_text[static_cast<size_t>(i)] =
        m_differs[static_cast<size_t>(i)] ? std::string() : m_loaded[static_cast<size_t>(i)];
  }
}

void TTagEditorState::SetMultiMode(bool on) {
  if (on == m_multi || (on && m_files.size() < 2)) {
    return;
  }
  m_multi = on;
  if (!on) {
    m_position = 0;
  }
  Load();
}

void TTagEditorState::UpdateChanged(int field) {
  const size_t i = static_cast<size_t>(field);
  // With titles "A" and "B" the baseline is "A". Typing "A" must still count as a change, or the
  // second file would keep "B".
  m_changed[i] = m_text[i] != m_loaded[i] || (m_multi && m_differs[i]);
}

void TTagEditorState::SetText(int field, std::string text) {
  if (field < 0 || field >= kFieldCount) {
    return;
  }
  m_text[static_cast<size_t>(field)] = std::move(text);
  UpdateChanged(field);
  // Typing text brings a tag into being; emptying a field does not take it away, only RemoveTag
  // does.
  if (!m_text[static_cast<size_t>(field)].empty()) {
    m_tagPresent = true;
  }
}

bool TTagEditorState::AnyChanged() const {
  return std::any_of(m_changed.begin(), m_changed.end(), [](bool b) { return b; });
}

void TTagEditorState::RemoveTag() {
  for (int i = 0; i < kFieldCount; ++i) {
    m_text[static_cast<size_t>(i)].clear();
    // All fields are marked so that a title typed after the removal is saved with the other fields
    // emptied, even in multi mode.
    m_changed[static_cast<size_t>(i)] = true;
  }
  m_tagPresent = false;
}

std::string TTagEditorState::FileNameText() const {
  if (m_multi) {
    std::string t = DialogText(1431);
    const size_t at = t.find("%d");
    if (at != std::string::npos) {
      t.replace(at, 2, std::to_string(m_files.size()));
    }
    return t;
  }
  return m_files.empty() ? std::string() : std::string(m_files[m_position]->FileName());
}

std::string TTagEditorState::CounterText() const {
  if (m_files.empty()) {
    return "0 / 0";
  }
  // In multi mode the counter shows the full count on both sides, as in "5 / 5"; otherwise the
  // zero-based position is raised by one.
  return std::to_string(m_multi ? m_files.size() : m_position + 1) + " / " +
         std::to_string(m_files.size());
}

void TTagEditorState::MoveTo(size_t position) {
  if (m_multi || position >= m_files.size()) {
    return;
  }
  m_position = position;
  Load();
}

void TTagEditorState::ApplyFields(TcatItem& f, bool onlyChanged) const {
  if (!m_tagPresent) {
    f.SetTitle({});
    f.SetArtist({});
    f.SetAlbum({});
    f.SetYear({});
    f.SetComment({});
    f.SetGenreName({});
    f.SetTrackText({});
    return;
  }
  // For several files only changed fields are copied, so each file keeps its own values in the
  // rest.
  const auto wanted = [&](int field) { return !onlyChanged || m_changed[size_t(field)]; };
  if (wanted(kTitle)) {
    f.SetTitle(m_text[kTitle]);
  }
  if (wanted(kArtist)) {
    f.SetArtist(m_text[kArtist]);
  }
  if (wanted(kAlbum)) {
    f.SetAlbum(m_text[kAlbum]);
  }
  if (wanted(kYear)) {
    f.SetYear(m_text[kYear]);
  }
  if (wanted(kComment)) {
    f.SetComment(m_text[kComment]);
  }
  if (wanted(kGenre)) {
    f.SetGenreName(m_text[kGenre]);
  }
  if (wanted(kTrack)) {
    f.SetTrackText(m_text[kTrack]);
  }
}

TTagEditorState::TSaveResult TTagEditorState::Save(TSaveOptions options) {
  TSaveResult result;
  if (m_files.empty()) {
    return result;
  }
  TWriteDecisions localWrites;
  // A caller's decisions can last over several saves; the local ones end with this call.
  TWriteDecisions& writes = options.Writes ? *options.Writes : localWrites;
  const auto askDisc = [&](TSubCatalog* v) {
    return options.AskDisc ? options.AskDisc(v) : (v != nullptr && v->IsAvailable());
  };
  const auto finish = [&](TcatItem& f, bool toDisk) {
    f.HasTag = m_tagPresent;
    if (!toDisk) {
      f.TagChanged = true;
      return true;
    }
    return WriteItemChecked(f, writes);
  };
  TCatalog* catalog = m_files.front()->Catalog();
  if (!m_multi) {
    TcatItem& f = *m_files[m_position];
    ApplyFields(f, false);
    bool toDisk = options.ToDisk;
    // Without the disc the edit is still kept in the catalog and counted as saved, with the tags
    // marked as pending.
    if (toDisk && !askDisc(f.Volume())) {
      f.HasTag = m_tagPresent;
      f.TagChanged = true;
      result.WriteFailed = true;
    } else if (!finish(f, toDisk)) {
      result.WriteFailed = true;
    }
    result.Saved = 1;
  } else {
    // By volume, so that each disc is asked for once; the list keeps its order.
    std::vector<TSubCatalog*> volumes;
    std::map<TSubCatalog*, std::vector<TcatItem*>> groups;
    for (TcatItem* f : m_files) {
      TSubCatalog* v = f->Volume();
      // The map sorts by pointer, so the vector records the order in which volumes first appear.
      if (groups.find(v) == groups.end()) {
        volumes.push_back(v);
      }
      groups[v].push_back(f);
    }
    bool toDisk = options.ToDisk;
    const int total = static_cast<int>(m_files.size());
    int done = 0;
    for (TSubCatalog* v : volumes) {
      if (toDisk && !askDisc(v)) {
        // Stays off for all remaining volumes: if the second of three discs is refused, the third
        // is not asked for. A failed write below does the same. Later files change in the catalog
        // only.
        toDisk = false;
        result.WriteFailed = true;
      }
      for (TcatItem* f : groups[v]) {
        ++done;
        if (options.Progress.Report) {
          options.Progress.Report(done, total);
        }
        ApplyFields(*f, true);
        if (!finish(*f, toDisk)) {
          toDisk = false;
          result.WriteFailed = true;
        }
        ++result.Saved;
        // Tested after a file is finished, so stopping never leaves one half applied; files
        // already done keep their changes.
        if (options.Progress.Cancelled()) {
          result.Stopped = true;
          break;
        }
      }
      if (result.Stopped) {
        break;
      }
    }
    m_multi = false;
    m_position = 0;
  }
  if (catalog != nullptr) {
    catalog->Modified = true;
  }
  m_saved = true;
  Load();
  return result;
}

}  // namespace tb::tags

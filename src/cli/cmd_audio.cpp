// tunebinder-cli info and tag: what the audio layer reads from files, and tag edits written
// through it.
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "audio/fileinfo.h"
#include "cli/cli.h"
#include "core/genres.h"
#include "core/tcatalog.h"
#include "settings/enginesettings.h"

namespace tb::cli {
namespace {

int Usage(const char* command, const std::string& why) {
  return ReportUsage(command, why);
}

// Why the path is no file to read, or empty.
std::string NotAFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file is accepted and a dangling one is
  // reported with the system's reason.
  if (::stat(path.c_str(), &st) != 0) {
    return FileErrorText(path, errno);
  }
  // Tested before the regular-file check, which a folder would also fail, to give the more exact
  // message.
  if (S_ISDIR(st.st_mode)) {
    return path + ": is a folder, not a file";
  }
  if (!S_ISREG(st.st_mode)) {
    return path + ": is not a regular file";
  }
  // Asked only once the path is known to be a regular file; errno then holds the reason for the
  // message.
  if (::access(path.c_str(), R_OK) != 0) {
    return FileErrorText(path, errno);
  }
  return {};
}

// Every file done: 0; none: 1; some: 3.
int FilesCode(size_t failed, size_t total) {
  // Of 3 files, 0 failures give kExitDone, 3 give kExitFailed, and 1 or 2 give kExitPartly. An
  // empty list would count as done, so both commands refuse it beforehand.
  return failed == 0 ? kExitDone : failed == total ? kExitFailed : kExitPartly;
}

// False means a usage error with its text in *error. Without the option it returns true and leaves
// the IDMode that came from the settings.
bool TakeIdMode(TCliArgs& args, audio::TFileInfoOptions& options, std::string* error) {
  std::string value;
  if (!TakeOption(args, "--id-mode", &value, error)) {
    // TakeOption returns false both for an absent option and for a missing value; only the error
    // text tells them apart, so *error must be empty on entry.
    return error->empty();
  }
  if (value != "0" && value != "1" && value != "2") {
    *error = "--id-mode takes 0, 1 or 2";
    return false;
  }
  options.IDMode = value[0] - '0';
  return true;
}

std::string Number(uint64_t v) {
  return std::to_string(v);
}

std::string TagsJson(const audio::TTagInfo& t) {
  // The JSON is assembled by hand: every field after the first brings its own leading comma, and
  // texts go through JsonString for quotes and escapes.
  std::string o = "{";
  o += "\"V1Title\":" + JsonString(t.V1Title);
  o += ",\"V1Artist\":" + JsonString(t.V1Artist);
  o += ",\"V1Album\":" + JsonString(t.V1Album);
  o += ",\"V1Year\":" + JsonString(t.V1Year);
  o += ",\"V1Comment\":" + JsonString(t.V1Comment);
  o += ",\"V1Genre\":" + Number(t.V1Genre);
  o += ",\"V1Track\":" + Number(t.V1Track);
  o += ",\"V2Title\":" + JsonString(t.V2Title);
  o += ",\"V2Artist\":" + JsonString(t.V2Artist);
  o += ",\"V2Album\":" + JsonString(t.V2Album);
  o += ",\"V2Year\":" + JsonString(t.V2Year);
  o += ",\"V2GenreText\":" + JsonString(t.V2GenreText);
  o += ",\"V2Comment\":" + JsonString(t.V2Comment);
  o += ",\"V2Genre\":" + Number(t.V2Genre);
  o += ",\"V2Track\":" + Number(t.V2Track);
  o += std::string(",\"HasV1\":") + (t.HasV1 ? "true" : "false");
  o += std::string(",\"HasV2\":") + (t.HasV2 ? "true" : "false");
  return o + "}";
}

// A null item leaves out the catalog fields but still writes the path, "accepted" and the tags.
// "tagsRead" tells whether the tags object was really read from the file.
std::string ItemJson(const std::string& path, const TcatItem* item, const audio::TTagInfo& tags,
                     bool tagsRead) {
  std::string o = "{\"path\":" + JsonString(path);
  o += std::string(",\"accepted\":") + (item ? "true" : "false");
  if (item) {
    char date[32];
    // Fixed notation with nine decimals; std::to_string would keep only six.
    std::snprintf(date, sizeof date, "%.9f", item->DateModified);
    o += ",\"FileType\":" + Number(item->FileType);
    o += ",\"Size\":" + Number(item->Size);
    o += std::string(",\"DateModified\":") + date;
    o += ",\"Channels\":" + Number(item->Channels);
    o += std::string(",\"IsVBR\":") + (item->IsVBR ? "true" : "false");
    o += ",\"Bitrate\":" + Number(item->Bitrate);
    o += ",\"SampleRate\":" + Number(item->SampleRate);
    o += ",\"Duration\":" + Number(item->Duration);
    o += std::string(",\"HasTag\":") + (item->HasTag ? "true" : "false");
    o += ",\"Title\":" + JsonString(std::string(item->Title()));
    o += ",\"Artist\":" + JsonString(std::string(item->Artist()));
    o += ",\"Album\":" + JsonString(std::string(item->Album()));
    o += ",\"Year\":" + JsonString(std::string(item->Year()));
    o += ",\"GenreIndex\":" + Number(item->GenreIndex);
    o += ",\"GenreText\":" + JsonString(std::string(item->GenreText()));
    o += ",\"GenreName\":" + JsonString(item->GenreName());
    o += ",\"Comment\":" + JsonString(std::string(item->Comment()));
    o += ",\"Track\":" + Number(item->Track);
  }
  o += std::string(",\"tagsRead\":") + (tagsRead ? "true" : "false");
  o += ",\"tags\":" + TagsJson(tags);
  return o + "}";
}

void PrintSummary(const std::string& path, const TcatItem* item) {
  std::printf("%s\n", path.c_str());
  if (!item) {
    std::printf("  not catalogued (no MPEG audio or wave data found)\n");
    return;
  }
  // FileType 1 is MPEG audio and anything else is called wave; likewise any channel count but 1
  // prints as stereo. A duration of 125 prints as 2:05.
  std::printf("  %s, %u kbit/s%s, %u Hz, %s, %u:%02u, %u bytes\n",
              item->FileType == 1 ? "MPEG audio" : "wave audio", item->Bitrate,
              item->IsVBR ? " (VBR)" : "", item->SampleRate,
              item->Channels == 1 ? "mono" : "stereo", item->Duration / 60, item->Duration % 60,
              item->Size);
  if (!item->HasTag) {
    std::printf("  no tag\n");
    return;
  }
  auto line = [](const char* name, std::string_view v) {
    if (!v.empty()) {
      // A string_view need not end in a zero byte, so the length is passed as the precision, which
      // printf expects as an int.
      std::printf("  %-8s %.*s\n", name, static_cast<int>(v.size()), v.data());
    }
  };
  line("Title", item->Title());
  line("Artist", item->Artist());
  line("Album", item->Album());
  line("Year", item->Year());
  line("Genre", item->GenreName());
  line("Comment", item->Comment());
  // kNoTrack marks a missing number, so track 0 is a real value and gets printed.
  if (item->Track != kNoTrack) {
    std::printf("  %-8s %u\n", "Track", item->Track);
  }
}

// Reads the file from disk on every call, so after an edit it shows what the file holds and not
// what was meant to be written. The raw tags are read only for JSON, as the summary does not use
// them.
void Show(const std::string& path, bool json, const audio::TFileInfoOptions& options) {
  auto item = audio::CreateItemFromFile(path, nullptr, options);
  if (json) {
    audio::TTagInfo tags;
    bool read = audio::ReadTags(tags, path, options.LegacyCodePage);
    std::printf("%s\n", ItemJson(path, item.get(), tags, read).c_str());
  } else {
    PrintSummary(path, item.get());
  }
}

int RunInfo(const TCliArgs& argsIn) {
  TCliArgs args = argsIn;
  // The settings supply the defaults first, and --id-mode then overrides its one value.
  audio::TFileInfoOptions options = FileInfoOptions(RunSettings());
  std::string error;
  bool json = TakeFlag(args, "--json");
  if (!TakeIdMode(args, options, &error)) {
    return Usage("info", error);
  }
  int code = kExitDone;
  // Must come after the known options were taken, because it refuses whatever option is left; what
  // remains in args are the files.
  if (!EndOptions(args, "info", &code)) {
    return code;
  }
  if (args.empty()) {
    return Usage("info", "no file given");
  }
  size_t failed = 0;
  for (const auto& path : args) {
    // A bad path is reported and counted, and the loop goes on. A readable file without audio is
    // not a failure here: it is shown as not catalogued.
    if (std::string why = NotAFile(path); !why.empty()) {
      ReportFailure("info", why);
      ++failed;
      continue;
    }
    Show(path, json, options);
  }
  return FilesCode(failed, args.size());
}

// The Has flags keep "option not given" apart from "given as empty text", so --title "" sets an
// empty title while leaving the option out keeps the old one. SetTrack does the same for Track,
// where kNoTrack is itself a value to set.
struct TEdits {
  std::string Title, Artist, Album, Year, Genre, Comment;
  bool HasTitle = false, HasArtist = false, HasAlbum = false, HasYear = false, HasGenre = false,
       HasComment = false;
  bool SetTrack = false;
  uint16_t Track = kNoTrack;
  bool Remove = false;
};

int RunTag(const TCliArgs& argsIn) {
  TCliArgs args = argsIn;
  audio::TFileInfoOptions options = FileInfoOptions(RunSettings());
  TEdits e;
  std::string error;
  // Returns false only when the value is missing; an absent option just leaves has false. The ||
  // chain below stops at the first error, so the message belongs to the option that caused it.
  auto take = [&](const char* name, std::string& value, bool& has) {
    has = TakeOption(args, name, &value, &error);
    return error.empty();
  };
  if (!take("--title", e.Title, e.HasTitle) || !take("--artist", e.Artist, e.HasArtist) ||
      !take("--album", e.Album, e.HasAlbum) || !take("--year", e.Year, e.HasYear) ||
      !take("--genre", e.Genre, e.HasGenre) || !take("--comment", e.Comment, e.HasComment)) {
    return Usage("tag", error);
  }
  std::string track;
  if (TakeOption(args, "--track", &track, &error)) {
    // At most five digits, so std::stoul can neither throw nor overflow. 70000 passes this test
    // and is refused by the range check, before the cast to 16 bits could cut it.
    bool digits = !track.empty() && track.size() <= 5 &&
                  track.find_first_not_of("0123456789") == std::string::npos;
    if (!digits || std::stoul(track) >= kNoTrack) {
      return Usage("tag", "--track takes a number from 0 to 65534");
    }
    e.SetTrack = true;
    e.Track = static_cast<uint16_t>(std::stoul(track));
  } else if (!error.empty()) {
    return Usage("tag", error);
  }
  // Shares SetTrack with --track, which is why the conflict has to be checked before the flag is
  // set again.
  if (TakeFlag(args, "--no-track")) {
    if (e.SetTrack) {
      return Usage("tag", "--track and --no-track exclude each other");
    }
    e.SetTrack = true;
    e.Track = kNoTrack;
  }
  // Takes precedence over the edits: with --remove the text and track options are parsed but not
  // applied.
  e.Remove = TakeFlag(args, "--remove");
  if (!TakeIdMode(args, options, &error)) {
    return Usage("tag", error);
  }
  int code = kExitDone;
  if (!EndOptions(args, "tag", &code)) {
    return code;
  }
  if (args.empty()) {
    return Usage("tag", "no file given");
  }
  size_t failed = 0;
  for (const auto& path : args) {
    std::error_code ec;
    if (std::string why = NotAFile(path); !why.empty()) {
      ReportFailure("tag", why);
      ++failed;
      continue;
    }
    // Made absolute because the volume's root comes from the parent folder, which is empty for a
    // bare "song.mp3".
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    // Read before anything is written: the item decides whether the file may be touched, and it
    // supplies the values of the fields that are not edited.
    auto item = audio::CreateItemFromFile(path, nullptr, options);
    if (!item) {
      std::fprintf(stderr, "tunebinder-cli tag: %s holds no MPEG audio; nothing written\n",
                   path.c_str());
      ++failed;
      continue;
    }
    if (item->FileType != 1) {
      // Not even --remove touches it: the last 128 bytes of wave data may read "TAG".
      std::fprintf(stderr,
                   "tunebinder-cli tag: %s is wave audio; its tags live in the catalog only, "
                   "nothing was written\n",
                   path.c_str());
      ++failed;
      continue;
    }
    bool ok;
    if (e.Remove) {
      audio::TTagInfo none;  // HasV1 and HasV2 false: both tags go
      ok = audio::WriteTags(none, abs.string(), options.LegacyCodePage);
    } else {
      // The item lives in a volume rooted at its folder, so that FullPath names the file.
      TSubCatalog volume;
      volume.RootPath = abs.parent_path().string() + "/";
      // AddFile takes over the item, so item is empty from here on, and placed is used only while
      // volume exists; the tags are therefore written inside this block.
      TcatItem* placed = volume.RootFolder->AddFile(std::move(item));
      // Only the given options change the item; the other fields keep what was read from the file
      // and go into the write with it.
      if (e.HasTitle)
        placed->SetTitle(e.Title);
      if (e.HasArtist)
        placed->SetArtist(e.Artist);
      if (e.HasAlbum)
        placed->SetAlbum(e.Album);
      if (e.HasYear)
        placed->SetYear(e.Year);
      if (e.HasComment)
        placed->SetComment(e.Comment);
      if (e.HasGenre)
        placed->SetGenreName(e.Genre);
      if (e.SetTrack)
        placed->Track = e.Track;
      ok = audio::WriteItemTags(*placed, options);
    }
    if (!ok) {
      std::fprintf(stderr, "tunebinder-cli tag: the tags of %s could not be written\n",
                   path.c_str());
      ++failed;
    }
    // Runs after a failed write as well, so the output gives the file's present state either way.
    // It is JSON even though tag has no --json option.
    Show(path, true, options);
  }
  // Each path adds at most one to failed, since the early cases leave the iteration with continue;
  // the comparison with the total relies on that.
  return FilesCode(failed, args.size());
}

}  // namespace

// Registers through a static object, so the command is listed before main() starts. Its variable
// name is built from the line number, so two registrations must not share a line.
TB_CLI_COMMAND("info", "info [--json] [--id-mode 0|1|2] FILE...", RunInfo);
TB_CLI_COMMAND("tag",
               "tag FILE... [--title T] [--artist A] [--album A] [--year Y] [--genre G] "
               "[--comment C] [--track N|--no-track] [--remove] [--id-mode 0|1|2]",
               RunTag);

}  // namespace tb::cli

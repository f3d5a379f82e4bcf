// tunebinder-cli rename and extract: file names from tags and tags from file names, as a
// dry run or (--apply) carried out on disk and in the catalog.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/fileinfo.h"
#include "cli/cli.h"
#include "core/tcatalog.h"
#include "core/tplayliststore.h"
#include "platform/texts.h"
#include "renamer/renpaths.h"
#include "renamer/renstatus.h"
#include "renamer/trencatalog.h"
#include "renamer/trestrict.h"
#include "settings/enginesettings.h"
#include "settings/ttbnstorage.h"

namespace tb::cli {
namespace {

using namespace tb::renamer;

// Renames files after their tags, or fills tags from file names, using a template given on the
// command line. Both handlers open the catalog into a TSession, make one TRenItem per chosen file
// and run the template over the items. Without --apply the result is only printed; with it the
// changes are carried out and the catalog is saved over the file it came from. An unusable
// template ends a rename at once, but ends an extract only under --apply. The rows are printed
// last, even after a stop or a failed save, so they show what became of each file.
int Usage(const char* command, const std::string& why) {
  return ReportUsage(command, why);
}

// Progress on a terminal every 100 files; Ctrl+C stops between files.
TRenProgress Progress() {
  // Descriptor 2 is stderr, where the progress goes, so redirecting stdout does not silence it.
  // The answer is captured by value because the returned function outlives this call.
  const bool tty = ::isatty(2) != 0;
  return [tty](size_t done, size_t count) {
    // done counts from zero, so calls 0, 100 and 200 show as 1, 101 and 201. The carriage return
    // makes each one overwrite the last.
    if (tty && done % 100 == 0) {
      std::fprintf(stderr, "\rProcessing %zu / %zu", done + 1, count);
      if (done + 1 >= count) {
        std::fputc('\n', stderr);
      }
    }
    // False asks the running operation to stop. It is returned on every call, not just on those
    // that print.
    return !Interrupted();
  };
}

// What both handlers share while they run. Volume points into Catalog and is valid only as long as
// the session; nullptr means the whole catalog.
struct TSession {
  const TtbnStorage& Settings = RunSettings();
  TCatalog Catalog;
  const TSubCatalog* Volume = nullptr;
};

// Opens the catalog and finds the volume; returns an exit code, or -1 to go on.
int Open(const char* command, TSession& s, const std::string& path, bool hasVolume,
         const std::string& volumeName) {
  s.Catalog.Options = CatalogOptions(s.Settings);
  // Starts as a failure, so a helper that fails without setting a code still leads to a failing
  // exit.
  int code = kExitFailed;
  if (!OpenCatalogFile(command, path, s.Catalog, &code)) {
    return code;
  }
  if (hasVolume) {
    s.Volume = FindVolumeNamed(s.Catalog, volumeName, command, &code);
    if (s.Volume == nullptr) {
      return code;
    }
  }
  // Real exit codes are 0 or more, which is why the callers test for code >= 0 before they return
  // it.
  return -1;
}

// filesChanged decides whether a failed save also warns that the disk is now ahead of the catalog.
// Rename keeps the default; extract passes false because it prints its own message with counts.
bool SaveCatalogAndPlaylists(const char* command, TCatalog& catalog, const std::string& path,
                             bool filesChanged = true) {
  if (!SaveCatalogFile(command, catalog, path)) {
    if (filesChanged) {
      std::fprintf(stderr, "tunebinder-cli %s: the files were changed but %s could not be saved\n",
                   command, path.c_str());
    }
    return false;
  }
  return true;
}

// A valid template is given an empty Message, whatever text the object holds, so a filled Message
// in the JSON means there is a problem.
std::string TemplateJson(const TCustomTemplate& t) {
  return "{\"template\": {\"Status\": " + std::to_string(t.Status) +
         ", \"Message\": " + JsonString(t.Status == kTemplateValid ? std::string() : t.Message) +
         ", \"Text\": " + JsonString(t.Text) + ", \"Mask\": " + JsonString(t.Mask) + "}}";
}

int RunRename(const TCliArgs& given) {
  TCliArgs args = given;
  std::string error, templateText, volumeName, restrictText = "0";
  const bool hasTemplate = TakeOption(args, "--template", &templateText, &error);
  const bool hasVolume = error.empty() && TakeOption(args, "--volume", &volumeName, &error);
  // Whether --restrict was given need not be remembered, because restrictText starts as "0" and
  // keeps that value when the option is absent.
  if (error.empty()) {
    TakeOption(args, "--restrict", &restrictText, &error);
  }
  const bool underscores = TakeFlag(args, "--underscores");
  const bool apply = TakeFlag(args, "--apply");
  const bool json = TakeFlag(args, "--json");
  if (!error.empty()) {
    return Usage("rename", error);
  }
  if (int code = kExitDone; !EndOptions(args, "rename", &code)) {
    return code;
  }
  if (args.size() != 1 || !hasTemplate) {
    return Usage("rename",
                 "expected CATALOG.tbn --template T [--volume NAME] [--restrict 0|2|3] "
                 "[--underscores] [--apply] [--json]");
  }
  if (restrictText != "0" && restrictText != "2" && restrictText != "3") {
    return Usage("rename", "--restrict takes 0, 2 or 3");
  }
  TSession s;
  if (int code = Open("rename", s, args[0], hasVolume, volumeName); code >= 0) {
    return code;
  }
  TRestrict restrict;
  // The check above leaves just "0", "2" or "3", so subtracting '0' from the first character gives
  // the number: '3' - '0' is 3.
  restrict.SetKind(restrictText[0] - '0');
  restrict.SpacesToUnderscores = underscores;
  TRenameTemplate tmpl;
  // The template holds a pointer, so restrict is declared first and is destroyed after it.
  tmpl.Restrict = & restrict;
  tmpl.SetText(templateText);
  // With --json the template's own object is the first line of output, ahead of the file rows, and
  // it appears even when the template is refused.
  if (json) {
    std::printf("%s\n", TemplateJson(tmpl).c_str());
  }
  if (tmpl.Status != kTemplateValid || tmpl.Text.empty()) {
    // Nothing can be renamed; with --json each file still gets its row, with the template's
    // status (49 for an empty template).
    const int status = tmpl.Status != kTemplateValid ? tmpl.Status : kRenEmptyTemplate;
    const std::string message =
        tmpl.Status != kTemplateValid ? tmpl.Message : RenItemMessage(kRenEmptyTemplate);
    if (json) {
      for (TcatItem* f : RenamerFiles(s.Catalog, s.Volume)) {
        std::printf("{\"path\": %s, \"NewPath\": \"\", \"Status\": %d, \"Message\": %s}\n",
                    JsonString(f->FullPath()).c_str(), status, JsonString(message).c_str());
      }
    }
    // Goes to stderr so that stdout holds nothing but JSON lines under --json. A dry run ends here
    // with 1 as well.
    std::fprintf(stderr, "tunebinder-cli rename: %s\n", message.c_str());
    return 1;
  }

  TDriveSnapshot drives;
  TRenList list;
  list.RenameTemplate = &tmpl;
  list.BeginUpdate();
  for (TcatItem* f : RenamerFiles(s.Catalog, s.Volume)) {
    list.Add(MakeRenItem(*f));
  }
  list.EndUpdate();
  std::vector<std::string> oldPaths, targets;
  // Each item needs its new name before MarkDuplicates can compare them, so this loop has to
  // finish first.
  for (size_t i = 0; i < list.Count(); ++i) {
    list.Items(i).Prepare(&tmpl);
  }
  // Files the template sends to one name are held back before anything is renamed.
  const size_t sameName = list.MarkDuplicates();
  // Both paths are copied before anything is applied, because a renamed item's SourcePath
  // afterwards holds its new place. The copies are matched to the items by index, so the order of
  // the list must not change between here and the printing.
  for (size_t i = 0; i < list.Count(); ++i) {
    oldPaths.push_back(list.Items(i).SourcePath);
    targets.push_back(list.Items(i).NewPath);
  }
  int code = 0;
  // Clashing names make the exit code 1 only under --apply; a dry run shows them in its rows and
  // still returns 0.
  if (apply && sameName > 0) {
    std::fprintf(stderr,
                 "tunebinder-cli rename: %zu file(s) would get the same new name and were not "
                 "renamed\n",
                 sameName);
    code = 1;
  }
  if (apply) {
    TRenameApplyResult r = ApplyRenames(s.Catalog, list, Progress());
    // Saved even after a stop or single failures, because files renamed so far must be recorded
    // under their new names.
    if (!SaveCatalogAndPlaylists("rename", s.Catalog, args[0])) {
      code = 1;
    }
    if (r.Stopped) {
      std::fprintf(stderr, "tunebinder-cli rename: stopped; %zu file(s) renamed\n", r.Renamed);
      // An earlier failure is kept: with a failed save and a stop together the exit code stays 1
      // instead of kExitCancelled.
      code = code ? code : kExitCancelled;
    }
    // For information only; records leaving the catalog do not change the exit code.
    if (r.RecordsRemoved > 0) {
      std::fprintf(stderr, "tunebinder-cli rename: %zu record(s) left the catalog\n",
                   r.RecordsRemoved);
    }
    if (r.Failed > 0) {
      std::fprintf(stderr, "tunebinder-cli rename: %zu file(s) could not be renamed\n", r.Failed);
      code = code ? code : 1;
    }
  }
  for (size_t i = 0; i < list.Count(); ++i) {
    const TRenItem& item = list.Items(i);
    // A file that was renamed shows where it really ended up; any other shows the name that was
    // planned for it.
    const std::string& target = item.Status == kRenRenamed ? item.SourcePath : targets[i];
    // Ready and renamed are the two good outcomes, so their rows carry no message.
    const std::string message =
        item.Status == kRenReady || item.Status == kRenRenamed ? std::string() : item.Message;
    if (json) {
      std::printf("{\"path\": %s, \"NewPath\": %s, \"Status\": %d, \"Message\": %s}\n",
                  JsonString(oldPaths[i]).c_str(), JsonString(target).c_str(), item.Status,
                  JsonString(message).c_str());
    } else {
      std::printf("%s\t%s\t%s%s%s\n", oldPaths[i].c_str(), target.c_str(),
                  RenameStatusText(item).c_str(), message.empty() ? "" : ": ", message.c_str());
    }
  }
  return code;
}

int RunExtract(const TCliArgs& given) {
  TCliArgs args = given;
  std::string error, templateText, volumeName;
  const bool hasTemplate = TakeOption(args, "--template", &templateText, &error);
  const bool hasVolume = error.empty() && TakeOption(args, "--volume", &volumeName, &error);
  const bool overwrite = TakeFlag(args, "--overwrite");
  const bool underscores = TakeFlag(args, "--underscores-to-spaces");
  const bool apply = TakeFlag(args, "--apply");
  const bool json = TakeFlag(args, "--json");
  if (!error.empty()) {
    return Usage("extract", error);
  }
  if (int code = kExitDone; !EndOptions(args, "extract", &code)) {
    return code;
  }
  if (args.size() != 1 || !hasTemplate) {
    return Usage("extract",
                 "expected CATALOG.tbn --template T [--volume NAME] [--overwrite] "
                 "[--underscores-to-spaces] [--apply] [--json]");
  }
  TSession s;
  if (int code = Open("extract", s, args[0], hasVolume, volumeName); code >= 0) {
    return code;
  }
  TRestrict restrict;
  restrict.UnderscoresToSpaces = underscores;
  TExtractTemplate tmpl;
  tmpl.Restrict = & restrict;
  tmpl.OverwriteFields = overwrite;
  tmpl.SetText(templateText);
  if (json) {
    std::printf("%s\n", TemplateJson(tmpl).c_str());
  }
  // A bad template blocks just the writing. Without --apply the run goes on, lists the files with
  // the template's status and returns 1 through the starting value of code below.
  if (tmpl.Status != kTemplateValid && apply) {
    if (json) {
      for (TcatItem* f : RenamerFiles(s.Catalog, s.Volume)) {
        std::printf("{\"path\": %s, \"Status\": %d, \"Message\": %s}\n",
                    JsonString(f->FullPath()).c_str(), tmpl.Status,
                    JsonString(tmpl.Message).c_str());
      }
    }
    std::fprintf(stderr, "tunebinder-cli extract: %s; nothing was changed\n", tmpl.Message.c_str());
    return 1;
  }
  TDriveSnapshot drives;
  TRenList list;
  list.ExtractTemplate = &tmpl;
  list.BeginUpdate();
  for (TcatItem* f : RenamerFiles(s.Catalog, s.Volume)) {
    list.Add(MakeRenItem(*f));
  }
  list.EndUpdate();
  for (size_t i = 0; i < list.Count(); ++i) {
    TRenItem& item = list.Items(i);
    item.Extract(tmpl);
    // Done for preview and apply alike, so the track text shown in a dry run is the same one that
    // --apply starts from.
    item.Track = NormalizeTrackText(item.Track);
  }
  int code = tmpl.Status == kTemplateValid ? 0 : 1;
  // One flag per list item, filled in by ApplyExtracted and read by index when printing. It stays
  // empty in a dry run and may be shorter than the list, hence the size tests below.
  std::vector<bool> written;
  bool catalogSaved = true;
  if (apply) {
    // Installed before tags are written, and only when something will be written.
    InstallEngineSettings(s.Settings);
    TExtractApplyResult r = ApplyExtracted(s.Catalog, list, Progress(), &written);
    catalogSaved = SaveCatalogAndPlaylists("extract", s.Catalog, args[0], false);
    if (!catalogSaved) {
      // Say exactly what happened: which tags reached their files, and that none reached the
      // catalog.
      std::fprintf(stderr,
                   "tunebinder-cli extract: %zu file(s) were written, %zu could not be written "
                   "(wave audio, CD-ROM, volume away or write failed); %s could not be saved, so "
                   "the catalog keeps the old tags\n",
                   r.Written, r.CatalogOnly, args[0].c_str());
      code = 1;
    }
    if (r.Stopped) {
      // Files handled before the stop are the sum of both counts: 12 written and 3 not written
      // give 15.
      std::fprintf(stderr, "tunebinder-cli extract: stopped after %zu file(s)\n",
                   r.Written + r.CatalogOnly);
      code = code ? code : kExitCancelled;
    }
  }
  for (size_t i = 0; i < list.Count(); ++i) {
    const TRenItem& item = list.Items(i);
    // Having nothing to extract is the one item status shown here; otherwise the row carries the
    // status of the template.
    const int status = item.Status == kRenNothingToExtract ? item.Status : tmpl.Status;
    if (json) {
      std::string line =
          "{\"path\": " + JsonString(item.SourcePath) + ", \"Title\": " + JsonString(item.Title) +
          ", \"Artist\": " + JsonString(item.Artist) + ", \"Album\": " + JsonString(item.Album) +
          ", \"Year\": " + JsonString(item.Year) + ", \"Genre\": " + JsonString(item.Genre) +
          ", \"Track\": " + JsonString(item.Track) + ", \"Comment\": " + JsonString(item.Comment) +
          ", \"Status\": " + std::to_string(status);
      // Saved tells whether this file's tag was written, CatalogSaved whether the one save for the
      // whole run worked. Rows without a flag in written leave both keys out.
      if (apply && i < written.size()) {
        line += std::string(", \"Saved\": ") + (written[i] ? "true" : "false") +
                ", \"CatalogSaved\": " + (catalogSaved ? "true" : "false");
      }
      std::printf("%s}\n", line.c_str());
    } else {
      std::string statusText = ExtractStatusText(status);
      if (apply && i < written.size()) {
        // Three outcomes, tested in this order: the tag reached the file, it did not but the saved
        // catalog has it, or it reached neither.
        statusText = written[i]     ? StringText(128)
                     : catalogSaved ? StringText(129)
                                    : std::string("Not saved");
      }
      std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n", item.SourcePath.c_str(),
                  item.Title.c_str(), item.Artist.c_str(), item.Album.c_str(), item.Year.c_str(),
                  item.Genre.c_str(), item.Track.c_str(), item.Comment.c_str(), statusText.c_str());
    }
  }
  return code;
}

}  // namespace

// The syntax here is repeated in RunRename's own usage error, so a new option has to be added in
// both places.
TB_CLI_COMMAND("rename",
               "rename CATALOG.tbn --template T [--volume NAME] [--restrict 0|2|3] "
               "[--underscores] [--apply] [--json]",
               RunRename);
TB_CLI_COMMAND("extract",
               "extract CATALOG.tbn --template T [--volume NAME] [--overwrite] "
               "[--underscores-to-spaces] [--apply] [--json]",
               RunExtract);

}  // namespace tb::cli

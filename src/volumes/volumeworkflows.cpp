/*
 * Carries out adding, rescanning and removing volumes and folders of a catalog, with their
 * questions, and runs batches of scans. A scan fills a new tree outside the catalog, which is
 * handed over only after it succeeded, so a failed or cancelled scan leaves the old records in
 * place. AddVolume decides between a new volume, a volume rescan and a folder rescan; these share
 * Scan, which runs on a hook or on a polled worker. TBatchScan alternates NextStep and FinishScan,
 * and lets DiscWatchThread wait whenever its first entry is not ready.
 */
#include "volumes/volumeworkflows.h"

#include <chrono>

#include "core/tcatalog.h"
#include "core/tcatalogfile.h"
#include "platform/drives.h"
#include "platform/prompter.h"
#include "platform/text.h"
#include "platform/texts.h"
#include "volumes/twaitclass.h"

namespace tb::vol {
namespace {

bool IsNetworkPath(const std::string& path) {
  return DriveTypeOf(path) == kDriveRemote;
}

// The drive of a path is there and the path is a folder on it.
bool PathReady(const std::string& path) {
  auto d = DriveServices().QueryDrive(path);
  return d && d->Present && FolderExists(path);
}

// Gives 2 for a path on a remote drive, 0 for a drive's own mount point and 1 for anything else,
// an unknown drive included. With a drive mounted at "/media/cd", "/media/cd/" gives 0 and
// "/media/cd/a" gives 1; normalizing both sides makes the trailing slash irrelevant.
int RootKindOfPath(const std::string& path) {
  auto d = DriveServices().QueryDrive(path);
  if (d && d->DriveType == kDriveRemote) {
    return 2;
  }
  return d && NormalizePath(d->MountPoint) == NormalizePath(path) ? 0 : 1;
}

// Ignores case. A prefix that ends in "/" matches whole components only: "/mnt/a/" does not match
// "/mnt/ab/". An empty prefix matches every path.
bool UpperPrefix(const std::string& prefix, const std::string& path) {
  const std::string p = text::UpperCase(prefix), s = text::UpperCase(path);
  return s.compare(0, p.size(), p) == 0;
}

// Splits a path below a root into its components.
std::vector<std::string> Components(const std::string& rest) {
  // Empty components are dropped: "a//b/" gives "a" and "b".
  std::vector<std::string> out;
  size_t i = 0;
  while (i < rest.size()) {
    size_t j = rest.find('/', i);
    if (j == std::string::npos) {
      j = rest.size();
    }
    if (j > i) {
      out.push_back(rest.substr(i, j - i));
    }
    i = j + 1;
  }
  return out;
}

// Subfolders go first. The result of each write is dropped, so the walk goes on to the next file
// whatever it was.
void WriteBackChanged(TcatNode& folder) {
  for (TcatNode* sub : folder.Folders) {
    WriteBackChanged(*sub);
  }
  for (TcatItem* item : folder.Files) {
    if (item->TagChanged) {
      (void)item->WriteBackTag();
    }
  }
}

// Blocks the caller until the scan has ended, looking every 100 ms; a cancel therefore reaches the
// scan with up to that delay.
TScanOutcome RunOnWorker(TScandiskThread& scan, const TWorkflowHooks& hooks) {
  scan.Start();
  while (!scan.Finished()) {
    if (hooks.Cancel && hooks.Cancel->load()) {
      scan.Cancel();
    }
    if (hooks.Progress) {
      hooks.Progress(scan.Position(), scan.Maximum(), scan.CurrentDirectory());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  scan.Wait();
  // Reported once more after the join, as the loop may have ended before the last figures were
  // passed on.
  if (hooks.Progress) {
    hooks.Progress(scan.Position(), scan.Maximum(), scan.CurrentDirectory());
  }
  return scan.Outcome();
}

}  // namespace

TVolumeWorkflows::TVolumeWorkflows(TCatalog& catalog, TVolumeSettings settings,
                                   TWorkflowHooks hooks)
    : m_catalog(catalog), m_settings(std::move(settings)), m_hooks(std::move(hooks)) {}

// A volume "Jazz" at "/mnt/cd/" gives the line "Jazz (/mnt/cd/)". If one of the two is empty the
// other stands alone, and with both empty there is no second line.
void TVolumeWorkflows::ShowCannotRead(const std::string& volume, const std::string& path) {
  // The second line says which volume and path could not be read.
  std::string where = volume.empty() ? path : path.empty() ? volume : volume + " (" + path + ")";
  Prompter().ShowMessage(MessageText(13),
                         where.empty() ? MessageText(40) : MessageText(40) + "\n" + where,
                         TPromptIcon::Error);
}

// Callers fill in only the mode and the trees; the catalog and file options are set here for all
// of them. A reader count already in the request wins over the setting.
TScanOutcome TVolumeWorkflows::Scan(TScanRequest& request) {
  request.Catalog = &m_catalog;
  request.FileOptions = m_settings.FileOptions;
  if (request.Readers == 0 && m_settings.ScanThreads > 0) {
    request.Readers = m_settings.ScanThreads;  // else by the drive type
  }
  TScandiskThread scan(request);
  // The hook has to see the scan through and return its outcome before it returns, because the
  // scan object lives only for this call.
  const TScanOutcome outcome = m_hooks.RunScan ? m_hooks.RunScan(scan) : RunOnWorker(scan, m_hooks);
  return outcome;
}

// A hook takes over completely. Without one, only a catalog that already has a file name is
// written.
void TVolumeWorkflows::Autosave() {
  if (!m_settings.AutosaveAfterScan) {
    return;
  }
  if (m_hooks.SaveCatalog) {
    m_hooks.SaveCatalog(m_catalog);
  } else {
    if (m_catalog.FileName.empty() || m_catalog.IsUntitled()) {
      return;  // the GUI's hook names an untitled catalog first
    }
    (void)SaveCatalog(m_catalog, m_catalog.FileName);
  }
}

// Takes a path on the drive rather than the drive's id. Remote and unknown drives are left alone.
void TVolumeWorkflows::Eject(const std::string& path) {
  if (auto d = DriveServices().QueryDrive(path)) {
    if (d->DriveType != kDriveRemote) {
      (void)EjectMedia(d->Id);
    }
  }
}

// Finds the volumes that a scan of this path could update. The kind of the path decides the
// comparison: a drive root by type and serial number, a folder also by place, a network folder by
// place alone.
std::vector<TSubCatalog*> TVolumeWorkflows::MatchingVolumes(const std::string& pathIn) const {
  const std::string path = NormalizePath(pathIn);
  const int r = RootKindOfPath(path);
  uint32_t type = 0, serial = 0;
  std::string drive;
  if (r != 2) {
    auto d = DriveServices().QueryDrive(path);
    type = d ? d->DriveType : uint32_t(kDriveNoRoot);
    serial = d ? d->SerialNumber : 0;
    drive = d ? NormalizePath(d->MountPoint) : std::string();
  }
  std::vector<TSubCatalog*> out;
  for (const auto& vp : m_catalog.Volumes) {
    TSubCatalog* v = vp.get();
    const int kind = v->RootKind();
    bool match = false;
    // A drive's own root matches only whole-drive volumes. The mount point is not compared for
    // local drives, so a disc is recognised in another drive too.
    if (r == 0) {
      match = kind == 0 && v->DriveType == type && v->SerialNumber == serial &&
              (type != kDriveRemote || v->DrivePart() == drive);
    } else if (r == 1) {
      if (kind != 2 && v->DriveType == type && v->SerialNumber == serial) {
        // A volume found in another drive is compared at its place there.
        std::string root = v->RootPath;
        // Moves the catalogued root to the present drive before comparing. With the drive at
        // "/media/cd/", a Windows root "D:\Music\" loses its first three characters, becomes
        // "Music/" and then "/media/cd/Music/", which is a prefix of "/media/cd/Music/Rock/". A
        // root of less than three characters gives an empty rest; the min keeps substr within
        // range.
        if (v->IsWindowsPath() || v->DrivePart() != drive) {
          std::string rest = v->IsWindowsPath() ? root.substr(std::min<size_t>(3, root.size()))
                                                : root.substr(v->DrivePart().size());
          std::replace(rest.begin(), rest.end(), '\\', '/');
          root = drive + rest;
        }
        match = UpperPrefix(root, path);
      }
    } else if (kind == 2) {
      // A Windows root that is not reachable comes back empty. As a prefix that would match every
      // path, so it is ruled out first.
      const std::string root = v->IsWindowsPath() ? LocalNetworkRoot(*v) : v->RootPath;
      match = !root.empty() && UpperPrefix(root, path);
    }
    if (match) {
      out.push_back(v);
    }
  }
  return out;
}

TWorkflowResult TVolumeWorkflows::AddVolume(const std::string& pathIn) {
  const std::string path = NormalizePath(pathIn);
  // A network path skips this test, here and in AddNewVolume; if it cannot be read, the scan's
  // outcome tells.
  if (!IsNetworkPath(path) && !PathReady(path)) {
    ShowCannotRead({}, path);
    return TWorkflowResult::Failed;
  }
  const auto matches = MatchingVolumes(path);
  if (matches.empty()) {
    return AddNewVolume(path);
  }
  const TPromptAnswer a = Prompter().Ask(
      MessageText(11), MessageText(49), TPromptIcon::Question,
      {TPromptAnswer::Yes, TPromptAnswer::No, TPromptAnswer::Cancel}, TPromptAnswer::Cancel);
  if (a == TPromptAnswer::Cancel) {
    return TWorkflowResult::Cancelled;
  }
  if (a == TPromptAnswer::No) {
    return AddNewVolume(path);
  }
  // With a single match, or no hook to choose by, the last match is updated.
  TSubCatalog* v = matches.back();
  if (matches.size() > 1 && m_hooks.SelectVolumeToUpdate) {
    const int pick = m_hooks.SelectVolumeToUpdate(matches);
    // A negative pick is tested before the cast, which would turn it into a huge index.
    if (pick < 0 || size_t(pick) >= matches.size()) {
      return TWorkflowResult::Cancelled;
    }
    v = matches[size_t(pick)];
  }
  // Bring the volume to this drive's place first, so the path can be followed in it.
  if (v->RootKind() == 2 && v->IsWindowsPath()) {
    v->SetRootPath(LocalNetworkRoot(*v));
  } else if (v->RootKind() != 2) {
    if (auto d = DriveServices().QueryDrive(path)) {
      if (v->IsWindowsPath() || v->DrivePart() != NormalizePath(d->MountPoint)) {
        v->Reletter(NormalizePath(d->MountPoint));
      }
    }
  }
  // A root "/media/cd/" and a path "/media/cd/Rock/Live/" leave "Rock/Live/", so the parts are
  // "Rock" and "Live". A path that is the root itself leaves none.
  const std::string root = NormalizePath(v->RootPath);
  std::string rest = UpperPrefix(root, path) ? path.substr(root.size()) : std::string();
  TcatNode* folder = v->RootFolder;
  std::vector<std::string> parts = Components(rest);
  size_t i = 0;
  // Follows the path as far as the catalog knows it; i stops at the first part without a folder.
  for (; i < parts.size(); ++i) {
    TcatNode* sub = folder->FindFolder(parts[i]);
    if (!sub) {
      break;
    }
    folder = sub;
  }
  // No parts were left to follow, so the whole volume is meant.
  if (folder == v->RootFolder && i == parts.size()) {
    return RescanVolume(v);
  }
  // Folders not yet catalogued are made empty, because RescanFolder needs an existing folder to
  // replace. If only "Rock" is known, "Live" is created below it. Each is numbered before it is
  // added, and the observer is told once it is in the tree.
  for (; i < parts.size(); ++i) {
    auto node = std::make_unique<TcatNode>();
    m_catalog.AssignIndex(node.get());
    node->SetNameText(parts[i]);
    folder = folder->AddFolder(std::move(node));
    m_catalog.Modified = true;
    if (m_catalog.Observer) {
      m_catalog.Observer->FolderCreated(folder);
    }
  }
  const TWorkflowResult r = RescanFolder(folder);
  // RescanFolder does not call this hook itself, so it is called here, whatever the result.
  if (m_hooks.RefreshGroups) {
    m_hooks.RefreshGroups();
  }
  return r;
}

TWorkflowResult TVolumeWorkflows::AddNewVolume(const std::string& pathIn) {
  // Cleared at the start, so that after a failure or cancel it does not point to the volume of an
  // earlier run.
  m_last = nullptr;
  const std::string path = NormalizePath(pathIn);
  const bool network = IsNetworkPath(path);
  if (!network && !PathReady(path)) {
    ShowCannotRead({}, path);
    return TWorkflowResult::Failed;
  }
  auto volume = std::make_unique<TSubCatalog>();
  volume->RootPath = path;  // its drive facts are read by the scan, with its window up
  if (!NameForNewVolume.empty()) {
    volume->SetName(NameForNewVolume);
  }
  TScanRequest req;
  req.Mode = 1;
  // The request only borrows the volume. Until AddVolume takes it over, each early return destroys
  // it with all that was scanned.
  req.NewVolume = volume.get();
  req.ReadDriveFacts = true;
  const TScanOutcome outcome = Scan(req);
  if (outcome == TScanOutcome::Failed) {
    ShowCannotRead(volume->Name, path);
    return TWorkflowResult::Failed;
  }
  if (outcome == TScanOutcome::Cancelled) {
    return TWorkflowResult::Cancelled;
  }
  // Comes before the test for files, so a disc on which nothing was found is ejected as well.
  if (m_settings.EjectMediaAfterScan && !network) {
    Eject(path);
  }
  if (volume->FileCount() == 0) {
    Prompter().ShowMessage(StringText(95), FillText(MessageText(41), {path}),
                           TPromptIcon::Information);
    return TWorkflowResult::NothingFound;
  }
  const std::string base = volume->Name;
  // The number is put after the unchanged base: with "Jazz" and "Jazz 2" taken the result is "Jazz
  // 3", not "Jazz 2 3".
  for (int n = 2; m_catalog.VolumeNameExists(volume->Name, nullptr); ++n) {
    volume->SetName(base + " " + std::to_string(n));
  }
  // The root folder carries the volume's name, so it has to follow a renaming.
  if (volume->RootFolder->Name() != volume->Name) {
    volume->RootFolder->SetNameText(volume->Name);
  }
  // The catalog owns the volume from here on; the local pointer is empty, and only the returned
  // one may be used.
  TSubCatalog* added = m_catalog.AddVolume(std::move(volume));
  m_last = added;
  if (m_hooks.ShowFolder) {
    m_hooks.ShowFolder(added->RootFolder);
  }
  if (m_hooks.RefreshGroups) {
    m_hooks.RefreshGroups();
  }
  if (!m_settings.DontShowPropsAfterScan && m_hooks.ShowVolumeProperties) {
    m_hooks.ShowVolumeProperties(*added);
  }
  Autosave();
  if (m_hooks.RestoreApplication) {
    m_hooks.RestoreApplication();
  }
  return TWorkflowResult::Done;
}

// Returns false only for Cancel. No goes on without writing the changed tags. The rescans call
// this before the scan, so that tags written here are in the files when those are read.
bool TVolumeWorkflows::AskChangedTags(TcatNode& folder, int firstLine) {
  if (!folder.HasChangedTags()) {
    return true;
  }
  const TPromptAnswer a = Prompter().Ask(
      MessageText(11), MessageText(firstLine) + "\n" + MessageText(55), TPromptIcon::Question,
      {TPromptAnswer::Yes, TPromptAnswer::No, TPromptAnswer::Cancel}, TPromptAnswer::Cancel);
  if (a == TPromptAnswer::Cancel) {
    return false;
  }
  if (a == TPromptAnswer::Yes) {
    if (m_hooks.UpdateChangedTags) {
      m_hooks.UpdateChangedTags(folder);
    } else {
      WriteBackChanged(folder);
    }
  }
  return true;
}

// Scans into a fresh volume with the old one at hand for pairing, then updates the old one from
// it. The old volume stays in the catalog until it is updated or the user agrees to its removal.
TWorkflowResult TVolumeWorkflows::RescanVolume(TSubCatalog* v) {
  m_last = nullptr;
  if (!v) {
    return TWorkflowResult::Failed;
  }
  const bool network = v->RootKind() == 2;
  // A network volume is not asked for; whether it can be read shows in the scan.
  if (!network && !InsertDisk(v)) {
    // With the setting off, a disc that was not inserted ends the rescan. With it on, the user may
    // accept another disc of the same type in its place.
    if (!m_settings.ChangeSNIfNeeded) {
      return TWorkflowResult::Cancelled;
    }
    const TPromptAnswer a =
        Prompter().Ask(MessageText(11), MessageText(20), TPromptIcon::Question,
                       {TPromptAnswer::Ok, TPromptAnswer::Cancel}, TPromptAnswer::Cancel);
    if (a != TPromptAnswer::Ok) {
      return TWorkflowResult::Cancelled;
    }
    // Discs are mounted by their labels here: when the old place is gone and exactly one
    // drive of the volume's type holds a mounted disc, that disc is the one meant.
    if (v->IsWindowsPath() || !DriveReady(v->DrivePart())) {
      std::vector<std::string> mounts;
      for (const auto& d : DriveServices().PresentDrives()) {
        if (d.DriveType == v->DriveType && !d.MountPoint.empty()) {
          mounts.push_back(NormalizePath(d.MountPoint));
        }
      }
      // With no mounted disc, or several, the choice would be open. The volume then keeps its
      // root, and the drive test below decides.
      if (mounts.size() == 1) {
        v->Reletter(mounts[0]);
      }
    }
  }
  // Reached with the disc found as well as with one accepted instead. A root still in Windows form
  // has not been given a place on this system.
  if (!network && (v->IsWindowsPath() || !DriveReady(v->DrivePart()))) {
    ShowCannotRead(v->Name, v->RootPath);
    return TWorkflowResult::Failed;
  }
  // A folder volume whose folder is gone from a drive that is there holds no files now:
  // that leads to the question below, not to a failed scan.
  const bool gone = !network && !FolderExists(v->RootPath);
  if (gone && v->RootKind() == 0) {
    ShowCannotRead(v->Name, v->RootPath);  // the drive's own root cannot be missing
    return TWorkflowResult::Failed;
  }
  if (!AskChangedTags(*v->RootFolder, 53)) {
    return TWorkflowResult::Cancelled;
  }
  auto fresh = std::make_unique<TSubCatalog>();
  fresh->RootPath = v->RootPath;  // drive facts: read by the scan
  TScanRequest req;
  req.Mode = 1;
  req.NewVolume = fresh.get();
  req.OldVolume = v;
  req.ReadDriveFacts = true;
  fresh->Name = v->Name;  // keeps the scan from naming it
  if (!gone) {
    const TScanOutcome outcome = Scan(req);
    if (outcome == TScanOutcome::Failed) {
      ShowCannotRead(v->Name, v->RootPath);
      return TWorkflowResult::Failed;
    }
    if (outcome == TScanOutcome::Cancelled) {
      return TWorkflowResult::Cancelled;
    }
  } else {
    // No scan runs in this case, so what it would have set is filled in here: the root and its
    // drive facts, the root folder's name and the scan time.
    fresh->SetRootPath(v->RootPath);
    fresh->RootFolder->SetNameText(v->Name);
    fresh->LastScan = NowDayCount();
  }
  if (fresh->FileCount() == 0) {
    const TPromptAnswer a = Prompter().Ask(
        StringText(95),
        FillText(MessageText(41), {v->RootPath}) + "\n" + FillText(MessageText(28), {v->Name}),
        TPromptIcon::Question, {TPromptAnswer::Yes, TPromptAnswer::No}, TPromptAnswer::No);
    // No is the default and keeps the volume, which is then updated to an empty one.
    if (a == TPromptAnswer::Yes) {
      // Called while the volume's records still exist; the deletion follows.
      if (m_hooks.RefreshGroups) {
        m_hooks.RefreshGroups();
      }
      m_catalog.DeleteVolume(v);
      Autosave();
      return TWorkflowResult::Removed;
    }
  }
  // Only after the question about an empty volume, so a volume removed there leaves its disc in
  // the drive.
  if (m_settings.EjectMediaAfterScan && !network) {
    Eject(v->RootPath);
  }
  // The old object is kept and takes over the new contents, so v remains usable below; its root
  // folder is read again afterwards.
  m_catalog.UpdateVolume(v, std::move(fresh));
  m_catalog.Modified = true;
  m_last = v;
  if (m_hooks.ShowFolder) {
    m_hooks.ShowFolder(v->RootFolder);
  }
  if (m_hooks.RefreshGroups) {
    m_hooks.RefreshGroups();
  }
  Autosave();
  return TWorkflowResult::Done;
}

// Scans one folder into a new node and puts that in the old one's place; the rest of the volume is
// untouched.
TWorkflowResult TVolumeWorkflows::RescanFolder(TcatNode* f) {
  m_last = nullptr;
  if (!f || !f->Volume) {
    return TWorkflowResult::Failed;
  }
  TSubCatalog* v = f->Volume;
  const bool network = v->RootKind() == 2;
  if (!network) {
    // Unlike in RescanVolume, no other disc is accepted here: without the right one the rescan
    // ends.
    if (!InsertDisk(f)) {
      return TWorkflowResult::Cancelled;
    }
    if (!DriveReady(v->DrivePart())) {
      ShowCannotRead(v->Name, f->FullPath());
      return TWorkflowResult::Failed;
    }
  }
  // A folder deleted on disk holds no files: the question below, not a failed scan.
  const bool gone = !FolderExists(f->FullPath()) && (network ? FolderExists(v->RootPath) : true);
  if (!AskChangedTags(*f, 54)) {
    return TWorkflowResult::Cancelled;
  }
  auto fresh = std::make_unique<TcatNode>();
  fresh->Index = f->Index;  // the rescanned folder keeps its number
  // Volume and parent are set for the scan, though the parent does not list the new node until
  // ReplaceFolder.
  fresh->Volume = v;
  fresh->Parent = f->Parent;
  TScanRequest req;
  req.Mode = 2;
  req.NewFolder = fresh.get();
  req.OldFolder = f;
  req.FolderPath = f->FullPath();
  // A missing network folder counts as gone only while the volume's root is still there. If the
  // root is away too, the scan runs and its outcome is reported, so a lost connection does not
  // look like a deleted folder.
  if (gone) {
    fresh->SetNameText(f->Name());
  } else {
    const TScanOutcome outcome = Scan(req);
    if (outcome == TScanOutcome::Failed) {
      ShowCannotRead(v->Name, f->FullPath());
      return TWorkflowResult::Failed;
    }
    if (outcome == TScanOutcome::Cancelled) {
      return TWorkflowResult::Cancelled;
    }
  }
  // Set before the question, because both answers change the catalog: the folder is removed or
  // replaced.
  m_catalog.Modified = true;
  if (fresh->FileCount() == 0) {
    const TPromptAnswer a = Prompter().Ask(
        StringText(95),
        FillText(MessageText(42), {f->FullPath()}) + "\n" +
            FillText(MessageText(29), {std::string(f->Name())}),
        TPromptIcon::Question, {TPromptAnswer::Yes, TPromptAnswer::No}, TPromptAnswer::No);
    if (a == TPromptAnswer::Yes) {
      // Removing the root folder means removing the volume that it stands for.
      if (f == v->RootFolder) {
        m_catalog.DeleteVolume(v);
      } else {
        m_catalog.DeleteFolder(f);
      }
      Autosave();
      return TWorkflowResult::Removed;
    }
  }
  // Taken before the move empties fresh. The old folder f is not used after it has been replaced.
  TcatNode* replacement = fresh.get();
  v->ReplaceFolder(f, std::move(fresh));
  m_last = v;
  if (m_hooks.ShowFolder) {
    m_hooks.ShowFolder(replacement);
  }
  Autosave();
  return TWorkflowResult::Done;
}

// Anything but Yes keeps the volume. No autosave follows here, unlike a removal after a rescan.
TWorkflowResult TVolumeWorkflows::RemoveVolume(TSubCatalog* v) {
  if (!v) {
    return TWorkflowResult::Failed;
  }
  const TPromptAnswer a =
      Prompter().Ask(MessageText(11), FillText(MessageText(28), {v->Name}), TPromptIcon::Question,
                     {TPromptAnswer::Yes, TPromptAnswer::No}, TPromptAnswer::No);
  if (a != TPromptAnswer::Yes) {
    return TWorkflowResult::Cancelled;
  }
  // Runs before the deletion, while the volume can still be looked at.
  if (m_hooks.RefreshGroups) {
    m_hooks.RefreshGroups();
  }
  m_catalog.DeleteVolume(v);
  return TWorkflowResult::Removed;
}

// ---- Disc watcher and batch scanning -------------------------------------------------

namespace {

// The drive of a batch entry: its mount point when it holds a medium now.
std::optional<std::string> ReadyRoot(const std::string& entry) {
  IDriveServices& s = DriveServices();
  if (auto d = s.FindDrive(entry)) {
    if (d->Present && !d->MountPoint.empty()) {
      return NormalizePath(d->MountPoint);
    }
    // An entry that names a known drive is not tried as a folder when the drive holds no medium.
    return std::nullopt;
  }
  if (!entry.empty() && entry[0] == '/' && PathReady(entry)) {
    return NormalizePath(entry);
  }
  return std::nullopt;
}

// Tries the entry as a drive name, then as a path on a drive. If both fail the entry itself is
// returned, so there is always a text to show.
std::string DriveName(const std::string& entry) {
  if (auto d = DriveServices().FindDrive(entry)) {
    return d->Id;
  }
  if (auto d = DriveServices().QueryDrive(entry)) {
    return d->Id;
  }
  return entry;
}

}  // namespace

// Both arguments are held by reference and have to outlive the watcher. Run reorders the entries,
// so the caller must leave the list alone meanwhile.
DiscWatchThread::DiscWatchThread(std::vector<std::string>& entries, const TCatalog& catalog)
    : m_entries(entries), m_catalog(catalog) {}

// Stop is requested before the join, which would otherwise last until a new disc came.
DiscWatchThread::~DiscWatchThread() {
  m_stop = true;
  Wait();
}

void DiscWatchThread::Start() {
  m_thread = std::thread([this] { Run(); });
}

void DiscWatchThread::Wait() {
  if (m_thread.joinable()) {
    m_thread.join();
  }
}

// Goes round the entries until one holds a medium that is not catalogued yet, and moves that entry
// to the front. It also ends on a stop or with an empty list.
void DiscWatchThread::Run() {
  std::vector<std::string> names;
  for (const auto& e : m_entries) {
    names.push_back(DriveName(e));
  }
  std::string drives;
  for (size_t i = 0; i < names.size(); ++i) {
    drives += (i ? ", " : "") + names[i];
  }
  auto say = [&](const std::string& t) {
    if (OnText) {
      OnText(t);
    }
  };
  size_t index = 0;
  bool first = true;
  while (!m_stop && !m_entries.empty()) {
    // A second round means that the disc at index is already catalogued. It is ejected, and the
    // pause passes before the drive is looked at again.
    if (!first) {
      say(MessageText(75));
      (void)EjectMedia(DriveName(m_entries[index]));
      std::this_thread::sleep_for(EjectPause);
    }
    first = false;
    say(FillText(MessageText(76), {drives}));
    std::optional<std::string> root;
    // With three entries the index runs 0, 1, 2, 0. It is not moved on after a hit, so it still
    // names the right drive for the swap or the eject.
    while (!m_stop && !(root = ReadyRoot(m_entries[index]))) {
      std::this_thread::sleep_for(StepPause);
      index = (index + 1) % m_entries.size();
    }
    // After a stop root may be empty, so the loop is left before it is read.
    if (m_stop) {
      break;
    }
    if (!m_catalog.IsDriveCatalogued(*root)) {
      // The batch works on its first entry only: with the disc in the third of A, B, C the list
      // becomes C, B, A.
      std::swap(m_entries[index], m_entries[0]);
      break;
    }
  }
  if (OnFinished) {
    OnFinished();
  }
}

TBatchScan::TBatchScan(TVolumeWorkflows& workflows, std::vector<std::string> paths, bool discBatch)
    : m_wf(workflows),
      m_paths(std::move(paths)),
      m_discBatch(discBatch),
      m_autoNumber(workflows.Settings().AutoBatchIncrementStart) {}

// A network folder in a folder batch never waits; if it is away, its scan fails and is reported.
// In a disc batch a catalogued disc waits, which keeps it from being scanned twice.
bool TBatchScan::NeedsWait(const std::string& entry) const {
  if (!m_discBatch && IsNetworkPath(entry)) {
    return false;
  }
  auto root = ReadyRoot(entry);
  if (!root) {
    return true;
  }
  // A folder batch's folder on a disc that is catalogued as a whole waits as well.
  auto d = DriveServices().QueryDrive(*root);
  return m_wf.Catalog().IsDriveCatalogued(d ? NormalizePath(d->MountPoint) : *root);
}

// Entries of a disc batch may be drive names and are turned into mount points. If the medium has
// gone since the check, the entry itself is used.
std::string TBatchScan::RootOf(const std::string& entry) const {
  if (m_discBatch) {
    if (auto r = ReadyRoot(entry)) {
      return *r;
    }
  }
  return NormalizePath(entry);
}

// Prepares the next scan or says why there is none. The volume and request are members because
// they have to live until FinishScan.
TBatchScan::TStep TBatchScan::NextStep() {
  m_volume.reset();
  if (m_paths.empty()) {
    m_batch = false;
    return TStep::Done;
  }
  const std::string p = m_paths.front();
  if (NeedsWait(p)) {
    return TStep::Wait;
  }
  m_volume = std::make_unique<TSubCatalog>();
  m_volume->SetRootPath(RootOf(p));
  // A folder batch uses up its paths. A disc batch keeps its drives and so goes on with disc after
  // disc until it is stopped or a scan is cancelled.
  if (!m_discBatch) {
    m_paths.erase(m_paths.begin());
  }
  // Started from defaults, so nothing of the previous scan remains. ReadDriveFacts stays off, as
  // SetRootPath was already called above.
  m_request = TScanRequest{};
  m_request.Mode = 1;
  m_request.NewVolume = m_volume.get();
  m_request.Batch = true;
  m_request.AutoName = m_discBatch && m_wf.Settings().AutoName;
  m_request.AutoBatchText = m_wf.Settings().AutoBatchText;
  m_request.AutoNumber = m_autoNumber;
  return TStep::Scan;
}

void TBatchScan::FinishScan(TScanOutcome outcome) {
  // Taken out of the member, so a volume that is not added below is destroyed on return.
  std::unique_ptr<TSubCatalog> v = std::move(m_volume);
  if (outcome == TScanOutcome::Failed) {
    m_wf.ShowCannotRead(v ? v->Name : std::string(), v ? v->RootPath : std::string());
  } else if (outcome == TScanOutcome::Cancelled) {
    // An empty list makes the next NextStep answer Done, which ends the batch.
    m_paths.clear();
  } else if (v) {
    const bool network = v->RootKind() == 2;
    // A disc batch ejects whatever the setting, to make room for the next disc. That includes an
    // empty one, which is not catalogued and would otherwise be scanned again.
    if ((m_wf.Settings().EjectMediaAfterScan || m_discBatch) && !network) {
      m_wf.Eject(v->RootPath);
    }
    if (v->FileCount() > 0) {
      if (m_wf.Hooks().RefreshGroups) {
        m_wf.Hooks().RefreshGroups();
      }
      TSubCatalog* added = m_wf.Catalog().AddVolume(std::move(v));
      if (m_wf.Hooks().ShowFolder) {
        m_wf.Hooks().ShowFolder(added->RootFolder);
      }
      m_wf.Autosave();
    }
  }
  // Moves on after every outcome: if number 5 fails, the next scan gets 6.
  ++m_autoNumber;
}

// Reaches the batch wherever it is: the flag stops the next scan from starting, the watcher leaves
// its wait, and the hooks' flag cancels a running scan.
void TBatchScan::Stop() {
  m_stop = true;
  if (DiscWatchThread* w = m_watcher.load()) {
    w->Stop();
  }
  if (m_wf.Hooks().Cancel) {
    m_wf.Hooks().Cancel->store(true);
  }
}

// Returns true when the list is used up or was cleared by a cancel, and false when stopped while
// waiting for a disc.
bool TBatchScan::Run() {
  for (;;) {
    switch (NextStep()) {
      case TStep::Done:
        return true;
      case TStep::Scan:
        // When stopped beforehand, the scan is not started but counted as cancelled, which clears
        // the list.
        FinishScan(m_stop ? TScanOutcome::Cancelled : m_wf.Scan(m_request));
        break;
      case TStep::Wait: {
        if (OnStatus) {
          OnStatus(MessageText(74));
        }
        DiscWatchThread watcher(m_paths, m_wf.Catalog());
        watcher.OnText = OnText;
        watcher.StepPause = StepPause;
        watcher.EjectPause = EjectPause;
        // Made known before the stop flag is tested: a Stop that came too early to see the watcher
        // is caught by the test below.
        m_watcher = &watcher;
        if (m_stop) {
          watcher.Stop();
        }
        // Runs on this thread, so the paths are not shared with another one. The next NextStep
        // then checks the entry now at the front once more.
        watcher.Run();
        // Withdrawn before the watcher goes out of scope.
        m_watcher = nullptr;
        if (watcher.Stopped()) {
          return false;
        }
        if (OnText) {
          OnText(DialogText(781));
        }
        break;
      }
    }
  }
}

}  // namespace tb::vol

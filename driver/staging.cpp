#include "driver/staging.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver/command_line.h"
#include "driver/output.h"
#include "driver/paths.h"
#include "platform/platform.h"
#include "stripper/rewrite.h"

namespace {

// Where a package stands in the run, for what an interrupt must put back.
enum PackageState {
  kOut,    // out of the run: nothing of the package to put back
  kNamed,  // in the run, nothing touched yet
  kAside,  // PSave.u holds the build the game had, P.u is being made
  kIn      // PSave.u holds the full build; the sources may be backed up
};

// Starts the compiler and waits for it. Our own messages go out first, so
// that a log of the run keeps them in order with the compiler's. A compiler
// that cannot start builds nothing; the caller's checks go on as after a
// failed build. After an interrupt, which may come while the messages go
// out, nothing starts: the caller sees it and puts everything back.
void RunCompiler(bool ownHiddenConsole) {
  FlushOutput();
  if (InterruptRequested()) return;
  if (!RunCompilerAndWait(ownHiddenConsole))
    PrintError("Error, Could not start 'ucc.exe': %s!\r\n", LastFailure());
}

// Reports the copy, or move, that just failed, with the system's reason.
void ReportCopy(const char* from, const char* to) {
  PrintError("Error, Could not copy '%s' to '%s': %s!\r\n", from, to,
             LastFailure());
}

// Reports the flush that just failed.
void ReportFlush(const char* folder) {
  PrintError("Error, Could not flush '%s' to disk: %s!\r\n", folder,
             LastFailure());
}

bool CopyOrReport(const char* from, const char* to) {
  if (CopyWholeFile(from, to)) return true;
  ReportCopy(from, to);
  return false;
}

// The full build's moves (P.u and PSave.u) are renames: the file is whole
// under one name or the other, whenever the run stops.
bool MoveOrReport(const char* from, const char* to) {
  if (MoveFileReplacing(from, to)) return true;
  ReportCopy(from, to);
  return false;
}

// Whether two files of the same size hold the same bytes; kFailed when
// either cannot be read whole.
Answer SameContent(const char* a, const char* b) {
  FileHandle first = OpenForReading(a);
  FileHandle second = first != 0 ? OpenForReading(b) : 0;
  uint64_t left = 0;
  Answer same = second != 0 && GetSize(first, &left) ? kYes : kFailed;
  static char chunkA[1 << 16];
  static char chunkB[1 << 16];
  while (same == kYes && left > 0) {
    size_t count = left < sizeof chunkA ? (size_t)left : sizeof chunkA;
    if (ReadBytes(first, chunkA, count) != count ||
        ReadBytes(second, chunkB, count) != count)
      same = kFailed;
    else if (memcmp(chunkA, chunkB, count) != 0)
      same = kNo;
    left -= count;
  }
  if (first != 0) CloseFile(first);
  if (second != 0) CloseFile(second);
  return same;
}

// Whether the class file is its backup's whole copy: the same bytes, time
// and permission.
Answer IsRestored(const char* source, const char* backup) {
  Answer stamp = SameStamp(backup, source);
  return stamp == kYes ? SameContent(backup, source) : stamp;
}

// Calls visit(paths, name) for each regular file in one of the package's
// folders, in the order the platform lists them. A folder that does not
// exist has none. False, reported, when the folder cannot be listed to its
// end.
bool ForEachFile(const PackagePaths* paths, const char* folder,
                 void (*visit)(const PackagePaths* paths, const char* name)) {
  FolderEntry entry;
  FolderScan scan;
  Answer next = FindFirstEntry(folder, &scan, &entry);
  bool open = next == kYes;
  for (; next == kYes; next = FindNextEntry(scan, &entry))
    if (entry.isFile) visit(paths, entry.name);
  const bool listed = Reported(next, folder) != kFailed;
  if (open) CloseScan(scan);
  return listed;
}

// A class file's path, its backup's and its temporary copy's; false when
// any of them is too long.
bool ClassPaths(const PackagePaths* paths, const char* name, char* source,
                char* backup, char* temp) {
  return FilePath(source, paths->classes, name) &&
         FilePath(backup, paths->backups, name) &&
         FilePath(temp, paths->temps, name);
}

// ClassPaths for a file that has a backup: kYes. A file without one (kNo)
// was never stripped; stripping it would destroy the only full copy. A
// backup that cannot be looked up is reported, and the file is left alone.
Answer BackedUpPaths(const PackagePaths* paths, const char* name, char* source,
                     char* backup) {
  char temp[kPathBufferSize];
  if (!ClassPaths(paths, name, source, backup, temp)) return kNo;
  return Reported(EntryExists(backup), backup);
}

// Removes what an interrupted run left in the temporary folder: spare
// copies of sources that were never stripped.
void RemoveTemp(const PackagePaths* paths, const char* name) {
  char temp[kPathBufferSize];
  if (!FilePath(temp, paths->temps, name)) return;
  ClearReadOnly(temp);
  RemoveFile(temp);
}

// False, reported, when the temporary folder cannot be listed.
bool RemoveTempFolder(const PackagePaths* paths) {
  bool listed = ForEachFile(paths, paths->temps, RemoveTemp);
  bool removed = RemoveFolder(paths->temps);
  if (listed && !removed) ReportDelete(paths->temps, LastFailure());
  return listed && removed;
}

// Names the path that does not fit for a class file: its temporary copy's,
// the longest of its paths, as far as the limit and then "...".
void ReportTooLong(const PackagePaths* paths, const char* name) {
  char path[kPathBufferSize * 2];
  snprintf(path, sizeof path, "%s%c%s", paths->temps, PathSeparator(), name);
  PrintError("Error, Path '%.*s...' would be too long!\r\n",
             (int)PathBytesWithin(path, PathLimit() - 1), path);
}

void CopyToTemp(const PackagePaths* paths, const char* name) {
  if (InterruptRequested()) return;
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  char temp[kPathBufferSize];
  if (!ClassPaths(paths, name, source, backup, temp)) {
    ReportTooLong(paths, name);
    return;
  }
  if (CopyWholeFile(source, temp)) {
    AddToFlush(temp);
  } else {
    ReportCopy(source, backup);
    RemoveFile(temp);
  }
}

void MoveTempIntoPlace(const PackagePaths* paths, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  char temp[kPathBufferSize];
  if (!ClassPaths(paths, name, source, backup, temp)) return;
  if (!MoveFileReplacing(temp, backup)) {
    ReportCopy(source, backup);
    ClearReadOnly(temp);
    RemoveFile(temp);
  }
}

void ReportChanged(const char* source, const char* backup) {
  PrintError(
      "Error, Class file '%s' was changed during the run; it is kept, and "
      "its original is '%s'!\r\n",
      source, backup);
}

// Whether a class file other than its backup's whole copy may be put back
// from it: only when it is as the run left it (its backup's bytes, their
// stripped text, or a write of that stopped part-way). One saved since holds
// someone's work: it is named and kept, and so is its backup.
bool MayPutBack(const char* source, const char* backup) {
  const Answer left = Reported(IsLeftByStrip(source, backup), source);
  if (left == kNo) ReportChanged(source, backup);
  return left == kYes;
}

// A file that could not be stripped stays as it is. A write that failed
// half-way leaves it neither whole nor stripped, and it is put back from
// its backup at once, before the stripped build is compiled.
void StripIfBackedUp(const PackagePaths* paths, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  const char* reason = nullptr;
  if (InterruptRequested() ||
      BackedUpPaths(paths, name, source, backup) != kYes)
    return;
  switch (StripClassFile(source, backup, &reason)) {
    case kStripped:
      return;
    case kStripChanged:
      ReportChanged(source, backup);
      return;
    case kStripFailed:
      PrintError("Error, Could not strip '%s': %s!\r\n", source, reason);
      if (IsRestored(source, backup) != kYes && MayPutBack(source, backup))
        CopyOrReport(backup, source);
      return;
  }
}

// Whether a class file missing at the end of a run is put back: only the
// restore command, which the modder asks for, puts back a file deleted
// during the run.
bool gPutBackDeleted = false;

void RestoreFromBackup(const PackagePaths* paths, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  if (BackedUpPaths(paths, name, source, backup) != kYes) return;
  const Answer exists = Reported(EntryExists(source), source);
  if (exists == kFailed) return;
  if (exists == kNo && !gPutBackDeleted) {
    PrintError(
        "Error, Class file '%s' was deleted during the run; its original is "
        "'%s'!\r\n",
        source, backup);
    return;
  }
  // A file that could not be stripped (read-only, held by another program)
  // is whole already, and may refuse the copy.
  if (exists == kYes &&
      (IsRestored(source, backup) == kYes || !MayPutBack(source, backup)))
    return;
  // A copy that failed, its time or mode included, keeps its backup: the
  // file is not found restored below.
  if (CopyOrReport(backup, source)) AddToFlush(source);
}

// Class files restored and their backups dropped, for the restore's report.
unsigned gRestored = 0;

// A backup goes only once its class file is its whole copy, on disk. A
// backup whose copy failed was reported with it, and stays.
void DropBackupIfRestored(const PackagePaths* paths, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  if (BackedUpPaths(paths, name, source, backup) != kYes) return;
  if (Reported(IsRestored(source, backup), source) != kYes) return;
  ClearReadOnly(backup);
  if (RemoveFile(backup))
    ++gRestored;
  else
    ReportDelete(backup, LastFailure());
}

// Removes the backup folder once it is empty. One that still holds backups
// is reported as such by ReportLeft; one that holds none is reported here.
void RemoveBackupFolder(const PackagePaths* paths) {
  if (RemoveFolder(paths->backups)) return;
  // The look that follows may replace the failure's reason.
  char reason[256];
  snprintf(reason, sizeof reason, "%s", LastFailure());
  if (HoldsFiles(paths->backups) == kNo) ReportDelete(paths->backups, reason);
}

// Drops the backups once the restored files are on disk; the backup folder
// goes when it is empty.
void DropBackups(const PackagePaths* paths, bool flushed) {
  if (!flushed) {
    ReportFlush(paths->classes);
    return;
  }
  ForEachFile(paths, paths->backups, DropBackupIfRestored);
  RemoveBackupFolder(paths);
}

// A backup that could not be put back, or whose class file is gone, stays,
// as does a full build that could not be moved back (savedLeft); the next
// run would refuse the package, so the run says so now.
void ReportLeft(const PackagePaths* paths, bool savedLeft) {
  const Answer backups = Reported(HoldsFiles(paths->backups), paths->backups);
  if (backups != kNo)
    PrintError("Error, Directory '%s' still holds backups!\r\n",
               paths->backups);
  if (backups != kNo || savedLeft) PrintRestoreHint(paths->package);
}

// Moves the build the game had, set aside as PSave.u, back onto P.u. True
// when nothing is left aside; false, reported, when PSave.u stays.
bool MoveSavedBack(const PackagePaths* paths) {
  const Answer saved = Reported(EntryExists(paths->saved), paths->saved);
  return saved == kNo ||
         (saved == kYes && MoveOrReport(paths->saved, paths->built));
}

// A package that cannot be backed up safely leaves the run at once: what
// was backed up goes, and its full build goes back to P.u.
void LeaveRun(const PackagePaths* paths, char* state) {
  RestorePackage(paths, false);
  *state = kOut;
}

// The stripped build goes to the editor under a temporary name, is flushed,
// and only then renamed over the editor's build: a failed delivery leaves
// the editor's earlier build as it was.
void DeliverToEditor(const PackagePaths* paths) {
  const char* partial = paths->delivery;
  bool delivered = CopyWholeFile(paths->built, partial);
  if (delivered) {
    AddToFlush(partial);
    if (!FinishFlush()) {
      ReportFlush(partial);
      delivered = false;
    } else if (!MoveFileReplacing(partial, paths->editor)) {
      ReportCopy(paths->built, paths->editor);
      delivered = false;
    }
  } else {
    ReportCopy(paths->built, paths->editor);
  }
  if (!delivered) {
    ClearReadOnly(partial);
    RemoveFile(partial);
  }
}

// Phase 1: the build the game had is moved aside as PSave.u, the compiler
// runs once for every package, and each new full build is set aside as
// PSave.u in its place; a package that was not built gets its old build
// back and stays out of the run.
bool BuildFull(const PackagePaths* paths, char* state, int count) {
  if (InterruptRequested()) return false;
  Print("Building packages...");
  bool any = false;
  for (int i = 0; i < count; ++i) {
    if (InterruptRequested()) return false;
    if (state[i] != kNamed) continue;
    // A P.u that cannot be moved would not be rebuilt: it is no proof of a
    // fresh build.
    state[i] = kOut;
    const Answer old = Reported(EntryExists(paths[i].built), paths[i].built);
    if (old == kFailed ||
        (old == kYes && !MoveOrReport(paths[i].built, paths[i].saved)))
      continue;
    state[i] = kAside;
    any = true;
  }
  if (any) RunCompiler(false);
  for (int i = 0; i < count; ++i) {
    if (InterruptRequested()) return false;
    if (state[i] != kAside) continue;
    const PackagePaths* p = &paths[i];
    state[i] = kOut;
    Answer made = EntryExists(p->built);
    if (made == kYes) {
      if (MoveOrReport(p->built, p->saved)) {
        state[i] = kIn;
        continue;
      }
      // The new build stays as P.u: the older one must not be restored
      // over it. One that cannot be dropped stops the next run.
      ClearReadOnly(p->saved);
      if (!RemoveFile(p->saved) && EntryExists(p->saved) != kNo)
        PrintRestoreHint(p->package);
      continue;
    }
    if (made == kFailed)
      ReportUnreadable(p->built);
    else
      PrintError("Error, Package '%s' was not built!\r\n", p->package);
    if (!MoveSavedBack(p)) PrintRestoreHint(p->package);
  }
  if (InterruptRequested()) return false;
  Print("Done!\r\n");
  return true;
}

// Makes the package's backup folder and an empty temporary folder; false,
// reported, when either cannot be had.
bool MakeBackupFolders(const PackagePaths* paths) {
  if (!RemoveTempFolder(paths)) return false;
  const char* folders[] = {paths->backups, paths->temps};
  for (const char* folder : folders) {
    if (MakeFolder(folder)) continue;
    Answer exists = IsFolder(folder);
    if (exists == kYes) continue;
    if (exists == kFailed)
      ReportUnreadable(folder);
    else
      PrintError("Error, Could not create '%s': %s!\r\n", folder,
                 LastFailure());
    return false;
  }
  return true;
}

// Phase 2. Every class file of every package is copied to its package's
// temporary folder, the copies are flushed to disk at once, renamed into
// BackupClasses and those folders flushed: a backup there is always whole,
// and no file is stripped before every backup of its package is on disk. A
// package whose backups cannot be confirmed leaves the run unstripped. An
// interrupt stops the copies and the stripping between two files.
bool StripClasses(const PackagePaths* paths, char* state, int count) {
  if (InterruptRequested()) return false;
  Print("Processing classes for Tarnel use...");
  for (int i = 0; i < count; ++i)
    if (state[i] == kIn && !MakeBackupFolders(&paths[i]))
      LeaveRun(&paths[i], &state[i]);
  // A class folder that cannot be listed to its end would leave files
  // without a backup: the package leaves the run.
  for (int i = 0; i < count; ++i)
    if (state[i] == kIn &&
        !ForEachFile(&paths[i], paths[i].classes, CopyToTemp))
      LeaveRun(&paths[i], &state[i]);
  if (InterruptRequested()) return false;
  bool flushed = FinishFlush();
  for (int i = 0; i < count; ++i)
    if (state[i] == kIn && !flushed) ReportFlush(paths[i].temps);
  for (int i = 0; i < count; ++i) {
    if (state[i] != kIn) continue;
    bool moved =
        flushed && ForEachFile(&paths[i], paths[i].temps, MoveTempIntoPlace);
    if (!RemoveTempFolder(&paths[i]) || !moved) LeaveRun(&paths[i], &state[i]);
  }
  // Every rename is made before the first folder is flushed: one commit of
  // the file system's journal then holds them all.
  for (int i = 0; i < count; ++i)
    if (state[i] == kIn && !FlushFolder(paths[i].backups)) {
      ReportFlush(paths[i].backups);
      LeaveRun(&paths[i], &state[i]);
    }
  for (int i = 0; i < count; ++i)
    if (state[i] == kIn)
      ForEachFile(&paths[i], paths[i].classes, StripIfBackedUp);
  if (InterruptRequested()) return false;
  Print("Done!\r\n");
  return true;
}

// Phase 3: the compiler runs once for every package still in, from the
// stripped sources; each stripped build goes to the editor and each full
// build back to P.u. After an interrupt nothing more is delivered; the
// roll-back puts the full builds back.
bool DeliverStripped(const PackagePaths* paths, const char* state, int count) {
  if (InterruptRequested()) return false;
  Print("Building packages for Tarnel use...");
  bool any = false;
  for (int i = 0; i < count; ++i) {
    if (state[i] != kIn) continue;
    // Only a build made now, from the stripped sources, may reach the
    // editor.
    RemoveFile(paths[i].built);
    any = true;
  }
  if (any) RunCompiler(true);
  for (int i = 0; i < count; ++i) {
    if (InterruptRequested()) return false;
    if (state[i] != kIn) continue;
    const PackagePaths* p = &paths[i];
    // A stripped build that was not made is the compiler's failure, not a
    // copy's: its log says why.
    Answer made = EntryExists(p->built);
    if (made == kFailed)
      ReportUnreadable(p->built);
    else if (made == kNo)
      PrintError("Error, Package '%s' was not built for Tarnel use!\r\n",
                 p->package);
    else
      DeliverToEditor(p);
    // Until the full build is back, the next run is refused.
    if (!MoveOrReport(p->saved, p->built)) PrintRestoreHint(p->package);
  }
  if (InterruptRequested()) return false;
  Print("Done!\r\n");
  return true;
}

// Phase 4: every package's class files back from their backups, flushed to
// disk at once, then the backups dropped. It puts everything back already,
// so an interrupt lets it finish.
void RestoreClasses(const PackagePaths* paths, const char* state, int count) {
  Print("Cleanup...");
  for (int i = 0; i < count; ++i)
    if (state[i] == kIn)
      ForEachFile(&paths[i], paths[i].backups, RestoreFromBackup);
  bool flushed = FinishFlush();
  for (int i = 0; i < count; ++i)
    if (state[i] == kIn) DropBackups(&paths[i], flushed);
  for (int i = 0; i < count; ++i)
    if (state[i] == kIn) ReportLeft(&paths[i], false);
  Print("Done!\r\n");
}

}  // namespace

void PrintRestoreHint(const char* package) {
  Print("Run '%s -restore %s' to put them back.\r\n", kProgramName, package);
}

Answer HoldsFiles(const char* folder) {
  FolderEntry entry;
  FolderScan scan;
  Answer next = FindFirstEntry(folder, &scan, &entry);
  bool open = next == kYes;
  while (next == kYes && !entry.isFile) next = FindNextEntry(scan, &entry);
  if (open) CloseScan(scan);
  return next;
}

void RestorePackage(const PackagePaths* paths, bool report) {
  const char* package = paths->package;
  const Answer backups = Reported(HoldsFiles(paths->backups), paths->backups);
  const Answer saved = Reported(EntryExists(paths->saved), paths->saved);
  if (backups == kYes) {
    MakeFolder(paths->classes);
    gRestored = 0;
    gPutBackDeleted = report;
    // Whatever the listing reached is put back, and only what is back on
    // disk loses its backup.
    ForEachFile(paths, paths->backups, RestoreFromBackup);
    DropBackups(paths, FinishFlush());
    if (report)
      Print("Package '%s': %u class %s restored.\r\n", package, gRestored,
            gRestored == 1 ? "file" : "files");
  } else if (backups == kNo) {
    RemoveBackupFolder(paths);
  }
  RemoveTempFolder(paths);
  bool savedLeft = saved == kFailed;
  if (saved == kYes) {
    savedLeft = !MoveOrReport(paths->saved, paths->built);
    if (!savedLeft && report)
      Print("Package '%s': full build restored from '%s'.\r\n", package,
            paths->saved);
  }
  if (report && backups == kNo && saved == kNo)
    Print("Nothing to restore for package '%s'.\r\n", package);
  ReportLeft(paths, savedLeft);
}

void RestorePackages(char** packages, int count) {
  char parent[kPathBufferSize];
  if (!ParentDir(parent)) return;
  static PackagePaths paths;
  for (int i = 0; i < count; ++i)
    if (!NamedBeforeForRestore(packages, i) && CheckRestoreName(packages[i]) &&
        MakePackagePaths(&paths, parent, packages[i]))
      RestorePackage(&paths, true);
}

void RunStagingPhases(char** packages, int count) {
  // The current folder is asked for once: every path of the run is built
  // from it. Packages whose paths do not fit, or whose full build could not
  // be made or set aside, stay out of phases 2 to 4: their sources are not
  // touched and nothing is delivered.
  char parent[kPathBufferSize];
  PackagePaths* paths =
      (PackagePaths*)calloc((size_t)count + 1, sizeof(PackagePaths));
  char* state = (char*)calloc((size_t)count + 1, 1);
  if (paths == nullptr || state == nullptr) ReportNoMemory();
  if (paths == nullptr || state == nullptr || !ParentDir(parent)) {
    free(paths);
    free(state);
    return;
  }
  for (int i = 0; i < count; ++i)
    state[i] = MakePackagePaths(&paths[i], parent, packages[i]) ? kNamed : kOut;

  if (BuildFull(paths, state, count) && StripClasses(paths, state, count) &&
      DeliverStripped(paths, state, count)) {
    RestoreClasses(paths, state, count);
  } else {
    // Every package with something set aside goes back as the restore
    // command would put it back.
    PrintError("Error, Run interrupted! Putting everything back.\r\n");
    // Copies the interrupt left unflushed are no concern of the roll-back.
    FinishFlush();
    for (int i = 0; i < count; ++i)
      if (state[i] == kAside || state[i] == kIn)
        RestorePackage(&paths[i], false);
    Print("Done!\r\n");
  }

  free(state);
  free(paths);
}

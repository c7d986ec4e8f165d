#include "driver/staging.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver/output.h"
#include "driver/paths.h"
#include "driver/record.h"
#include "platform/platform.h"
#include "stripper/rewrite.h"

namespace {

// Starts the compiler and waits for it. Our own messages go out first, so
// that a log of the run keeps them in order with the compiler's. A compiler
// that cannot start builds nothing; the caller's checks go on as after a
// failed build. After an interrupt, which may come while the messages go
// out, nothing starts: the caller sees it and puts everything back. False
// when the compiler crashed: nothing it wrote, whole or not, is a build.
bool RunCompiler(bool ownHiddenConsole) {
  FlushOutput();
  if (InterruptRequested()) return true;
  CompilerRun run;
  RunCompilerAndWait(ownHiddenConsole, &run);
  if (run.end == kCompilerNotStarted)
    PrintError("Could not start 'ucc.exe': %s", LastFailure());
  if (run.end == kCompilerCrashed)
    PrintError("The compiler crashed (%s)", run.crash);
  return run.end != kCompilerCrashed;
}

// Reports the copy, or move, that just failed, with the system's reason.
void ReportCopy(const char* from, const char* to) {
  PrintError("Could not copy '%s' to '%s': %s", from, to, LastFailure());
}

// Reports the flush that just failed.
void ReportFlush(const char* folder) {
  PrintError("Could not flush '%s' to disk: %s", folder, LastFailure());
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

// Whether the class file is its backup's whole copy: the same bytes, time
// and permission.
Answer IsRestored(const char* source, const char* backup) {
  Answer stamp = SameStamp(backup, source);
  return stamp == kYes ? SameBytes(source, backup) : stamp;
}

// What a step over a package's class files knows and counts: a put-back's
// record and tallies, or the record phase 2 gathers.
struct FileWork {
  // The restore command, after a killed run: it puts back a file deleted
  // during the run, which the modder asks for, and takes the writes a kill
  // stops for the run's own.
  bool restore;
  // Class files restored and their backups dropped.
  unsigned restored;
  // The run's record, when it could be read.
  Record record;
  bool recorded;
  // A class file holds stripped text whose backup is gone: the record
  // stays.
  bool gone;
  // Phase 2: the record being gathered.
  RecordWriter* writer;
};

// The record's entry for a class file; null when there is none.
const StrippedText* RecordedText(const FileWork* work, const char* name,
                                 StrippedText* text) {
  const RecordEntry* entry =
      work->recorded ? FindEntry(&work->record, name) : nullptr;
  if (entry == nullptr) return nullptr;
  text->length = entry->length;
  text->hash = entry->hash;
  return text;
}

// How a put-back judges what the run left: a live run wrote whole files;
// after a kill, a write may have stopped part-way, and a run that kept no
// record is judged by stripping again.
LeftBy LeftByRun(const FileWork* work) {
  if (!work->restore) return kWholeWrites;
  return work->recorded ? kStoppedWrites : kStoppedUnrecorded;
}

// A step for one file of a package's folder.
typedef void (*FileStep)(const PackagePaths* paths, const char* name,
                         FileWork* work);

struct FileWalk {
  const PackagePaths* paths;
  FileStep step;
  FileWork* work;
};

bool StepIfFile(const FolderEntry* entry, void* context) {
  const FileWalk* walk = (const FileWalk*)context;
  if (entry->isFile) walk->step(walk->paths, entry->name, walk->work);
  return true;
}

// Takes step for each regular file in one of the package's folders, in the
// order the platform lists them. A folder that does not exist has none.
// False, reported, when the folder cannot be listed to its end.
bool ForEachFile(const PackagePaths* paths, const char* folder, FileStep step,
                 FileWork* work = nullptr) {
  FileWalk walk = {paths, step, work};
  return Reported(WalkFolder(folder, StepIfFile, &walk), folder) != kFailed;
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
void RemoveTemp(const PackagePaths* paths, const char* name, FileWork*) {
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
  PrintError("Path '%.*s...' would be too long",
             (int)PathBytesWithin(path, PathLimit() - 1), path);
}

void CopyToTemp(const PackagePaths* paths, const char* name, FileWork*) {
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

void MoveTempIntoPlace(const PackagePaths* paths, const char* name, FileWork*) {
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
      "Class file '%s' was changed during the run; it is kept, and "
      "its original is '%s'",
      source, backup);
}

// Whether a class file other than its backup's whole copy may be put back
// from it: only when it is as the run left it (its backup's bytes, the
// recorded stripped text, or, as how allows, a write stopped part-way). One
// saved since holds someone's work: it is named and kept, and so is its
// backup.
bool MayPutBack(const char* source, const char* backup,
                const StrippedText* recorded, LeftBy how) {
  const Answer left =
      Reported(IsLeftByStrip(source, backup, recorded, how), source);
  if (left == kNo) ReportChanged(source, backup);
  return left == kYes;
}

// Phase 2, before any strip: the record gets an entry for each backup whose
// strip changes it. A backup that cannot be measured is not stripped.
void RecordStrip(const PackagePaths* paths, const char* name, FileWork* work) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  char temp[kPathBufferSize];
  if (InterruptRequested() || !ClassPaths(paths, name, source, backup, temp))
    return;
  StrippedText text;
  bool changes = false;
  const char* reason = nullptr;
  if (MeasureStrip(backup, &text, &changes, &reason) != kStripped)
    PrintError("Could not strip '%s': %s", source, reason);
  else if (changes)
    AddRecordEntry(work->writer, name, text.length, text.hash);
}

// A file that could not be stripped stays as it is. A write that failed
// half-way leaves it neither whole nor stripped, and it is put back from
// its backup at once, before the stripped build is compiled.
void StripRecorded(const PackagePaths* paths, const RecordEntry* entry) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  char temp[kPathBufferSize];
  const char* reason = nullptr;
  // The record names only files whose backup is on disk; one that cannot
  // be read now fails the strip, which names the class file.
  if (InterruptRequested() ||
      !ClassPaths(paths, entry->name, source, backup, temp))
    return;
  switch (StripClassFile(source, backup, &reason)) {
    case kStripped:
      return;
    case kStripChanged:
      ReportChanged(source, backup);
      return;
    case kStripFailed: {
      PrintError("Could not strip '%s': %s", source, reason);
      const StrippedText text = {entry->length, entry->hash};
      if (IsRestored(source, backup) != kYes &&
          MayPutBack(source, backup, &text, kStoppedWrites))
        CopyOrReport(backup, source);
      return;
    }
  }
}

// A walk over the class files that have no backup, for a renamed file.
struct Renamed {
  const PackagePaths* paths;
  const char* backup;
  const StrippedText* text;  // null: the one that holds the backup's copy
  char* name;
  bool found;
};

bool FindRenamed(const FolderEntry* entry, void* context) {
  Renamed* renamed = (Renamed*)context;
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  char temp[kPathBufferSize];
  if (!entry->isFile ||
      !ClassPaths(renamed->paths, entry->name, source, backup, temp) ||
      EntryExists(backup) != kNo)
    return true;
  const Answer holds = renamed->text != nullptr
                           ? HoldsStrippedText(source, *renamed->text)
                           : IsRestored(source, renamed->backup);
  renamed->found = holds == kYes;
  if (renamed->found) strcpy(renamed->name, entry->name);
  return !renamed->found;
}

// The class file, without a backup of its own, that a missing class file
// was renamed to: the one that holds its recorded stripped text (or, with
// text null, its backup's whole copy). False when there is none.
bool RenamedTo(const PackagePaths* paths, const char* backup,
               const StrippedText* text, char* name) {
  Renamed renamed = {paths, backup, text, name, false};
  WalkFolder(paths->classes, FindRenamed, &renamed);
  return renamed.found;
}

void RestoreFromBackup(const PackagePaths* paths, const char* name,
                       FileWork* work) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  if (BackedUpPaths(paths, name, source, backup) != kYes) return;
  const Answer exists = Reported(EntryExists(source), source);
  if (exists == kFailed) return;
  StrippedText text;
  const StrippedText* recorded = RecordedText(work, name, &text);
  char renamed[kPathBufferSize];
  char target[kPathBufferSize];
  if (exists == kNo && recorded != nullptr &&
      RenamedTo(paths, backup, recorded, renamed) &&
      FilePath(target, paths->classes, renamed)) {
    Print(
        "Class file '%s' was renamed to '%s' during the run; its original is "
        "back under the new name.\r\n",
        source, target);
    if (CopyOrReport(backup, target)) AddToFlush(target);
    return;
  }
  if (exists == kNo && !work->restore) {
    PrintError(
        "Class file '%s' was deleted during the run; its original is "
        "'%s'",
        source, backup);
    return;
  }
  // A file that could not be stripped (read-only, held by another program)
  // is whole already, and may refuse the copy.
  if (exists == kYes &&
      (IsRestored(source, backup) == kYes ||
       !MayPutBack(source, backup, recorded, LeftByRun(work))))
    return;
  // A copy that failed, its time or mode included, keeps its backup: the
  // file is not found restored below.
  if (CopyOrReport(backup, source)) AddToFlush(source);
}

// A backup goes only once its class file, or the file it was renamed to,
// is its whole copy, on disk. A backup whose copy failed was reported with
// it, and stays.
void DropBackupIfRestored(const PackagePaths* paths, const char* name,
                          FileWork* work) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  if (BackedUpPaths(paths, name, source, backup) != kYes) return;
  char renamed[kPathBufferSize];
  if (EntryExists(source) == kNo && RenamedTo(paths, backup, nullptr, renamed))
    FilePath(source, paths->classes, renamed);
  if (Reported(IsRestored(source, backup), source) != kYes) return;
  ClearReadOnly(backup);
  if (RemoveFile(backup))
    ++work->restored;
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
void DropBackups(const PackagePaths* paths, bool flushed, FileWork* work) {
  if (!flushed) {
    ReportFlush(paths->classes);
    return;
  }
  ForEachFile(paths, paths->backups, DropBackupIfRestored, work);
  RemoveBackupFolder(paths);
}

// A backup that could not be put back, or whose class file is gone, stays,
// as does a full build that could not be moved back (savedLeft); the next
// run would refuse the package, so the run says so now.
void ReportLeft(const PackagePaths* paths, bool savedLeft) {
  const Answer backups = Reported(HoldsFiles(paths->backups), paths->backups);
  if (backups != kNo)
    PrintError("Directory '%s' still holds backups", paths->backups);
  if (backups != kNo || savedLeft) PrintRestoreHint(paths->package);
}

// Reads the package's record. One that cannot be read is reported: a live
// run then takes only the originals for its own. A restore judges as for a
// run that kept none; a record cut short is what a kill while it was
// written leaves, before anything was stripped, and no error.
void ReadPackageRecord(const PackagePaths* paths, FileWork* work) {
  work->recorded = false;
  switch (ReadRecord(paths->record, &work->record)) {
    case kRecordRead:
      work->recorded = true;
      return;
    case kRecordAbsent:
      return;
    case kRecordTorn:
      if (work->restore)
        Print(
            "The record '%s' is cut short, or not this program's; each class "
            "file is judged by its backup stripped again.\r\n",
            paths->record);
      else
        PrintError(
            "Could not read '%s': it is cut short, or not this program's",
            paths->record);
      return;
    case kRecordFailed:
      ReportUnreadable(paths->record);
      return;
  }
}

// Whether the class file the entry names holds its recorded stripped text
// while its backup is gone: the run has no full copy of it to put back.
// Its path into source.
bool IsBackupGone(const PackagePaths* paths, const RecordEntry* entry,
                  char* source) {
  char backup[kPathBufferSize];
  char temp[kPathBufferSize];
  const StrippedText text = {entry->length, entry->hash};
  return ClassPaths(paths, entry->name, source, backup, temp) &&
         EntryExists(backup) == kNo && HoldsStrippedText(source, text) == kYes;
}

// After a put-back: names each class file whose backup is gone, by the
// record as it stands (one that cannot be read was reported before the
// put-back). The record goes once it is on disk that no backup is left and
// no class file holds stripped text without one; until then the package
// stays unfinished for the next run.
void FinishPutBack(const PackagePaths* paths, FileWork* work) {
  Record record;
  if (ReadRecord(paths->record, &record) == kRecordRead) {
    char source[kPathBufferSize];
    for (size_t i = 0; i < record.count; ++i) {
      if (!IsBackupGone(paths, &record.entries[i], source)) continue;
      PrintError(
          "The backup of class file '%s' is gone; the file holds its "
          "stripped text",
          source);
      work->gone = true;
    }
    ReleaseRecord(&record);
  }
  if (work->gone ||
      Reported(HoldsFiles(paths->backups), paths->backups) != kNo ||
      Reported(EntryExists(paths->record), paths->record) != kYes)
    return;
  AddToFlush(paths->record);
  if (!FinishFlush())
    ReportFlush(paths->record);
  else if (!RemoveFile(paths->record))
    ReportDelete(paths->record, LastFailure());
}

// Removes the P.u that a crashed compiler left, whole or in part; one that
// cannot be removed is reported.
void DropCrashedBuild(const char* built) {
  ClearReadOnly(built);
  if (!RemoveFile(built) && EntryExists(built) != kNo)
    ReportDelete(built, LastFailure());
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
void LeaveRun(RunPackage* package) {
  RestorePackage(&package->paths, false);
  package->state = kOut;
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

// Phase 1, first step: the build the game had is moved aside as PSave.u.
// A P.u that cannot be moved would not be rebuilt: it is no proof of a fresh
// build, and its package stays out of the run. True when a package is in.
bool SetOldBuildsAside(Run* run) {
  bool any = false;
  for (int i = 0; i < run->count; ++i) {
    if (InterruptRequested()) return false;
    RunPackage* p = &run->packages[i];
    if (p->state != kNamed) continue;
    p->state = kOut;
    const Answer old = Reported(EntryExists(p->paths.built), p->paths.built);
    if (old == kFailed ||
        (old == kYes && !MoveOrReport(p->paths.built, p->paths.saved)))
      continue;
    p->state = kAside;
    any = true;
  }
  return any;
}

// Phase 1, last step: each new full build is set aside as PSave.u in place
// of the old one; a package that was not built gets its old build back and
// stays out of the run.
void KeepNewBuilds(Run* run, bool crashed) {
  for (int i = 0; i < run->count; ++i) {
    if (InterruptRequested()) return;
    RunPackage* package = &run->packages[i];
    if (package->state != kAside) continue;
    const PackagePaths* p = &package->paths;
    package->state = kOut;
    Answer made = crashed ? kNo : EntryExists(p->built);
    if (made == kYes) {
      if (MoveOrReport(p->built, p->saved)) {
        package->state = kIn;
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
      PrintError("Package '%s' was not built", p->package);
    // What a crashed compiler left as P.u goes, for the old build or none.
    if (crashed) DropCrashedBuild(p->built);
    if (!MoveSavedBack(p)) PrintRestoreHint(p->package);
  }
}

// Phase 1: the old builds set aside, the compiler run once for every
// package, the new builds kept.
void BuildFull(Run* run) {
  const bool crashed = SetOldBuildsAside(run) && !RunCompiler(false);
  KeepNewBuilds(run, crashed);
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
      PrintError("Could not create '%s': %s", folder, LastFailure());
    return false;
  }
  return true;
}

// Gathers the package's record from its backups, all of which are on disk,
// and writes it, to be flushed with the others. False, reported, when the
// backups cannot be listed to their end or the record cannot be written:
// nothing of the package may be stripped then. After an interrupt nothing
// is written.
bool WriteRecord(const PackagePaths* paths) {
  RecordWriter writer;
  StartRecord(&writer);
  FileWork work = {};
  work.writer = &writer;
  const bool listed = ForEachFile(paths, paths->backups, RecordStrip, &work);
  if (!listed || InterruptRequested()) {
    DiscardRecord(&writer);
    return listed;
  }
  if (FinishRecord(&writer, paths->record)) {
    AddToFlush(paths->record);
    return true;
  }
  if (!writer.held)
    ReportNoMemory();
  else
    PrintError("Could not create '%s': %s", paths->record, LastFailure());
  return false;
}

// Strips the class files the package's record names, as it stands on disk.
// False, reported, when it cannot be read back.
bool StripPackage(const PackagePaths* paths) {
  FileWork work = {};
  ReadPackageRecord(paths, &work);
  for (size_t i = 0; work.recorded && i < work.record.count; ++i)
    StripRecorded(paths, &work.record.entries[i]);
  ReleaseRecord(&work.record);
  return work.recorded;
}

// Phase 2. Every class file of every package is copied to its package's
// temporary folder, the copies are flushed to disk at once, renamed into
// BackupClasses and those folders flushed: a backup there is always whole,
// and no file is stripped before every backup of its package is on disk. A
// package whose backups cannot be confirmed leaves the run unstripped. An
// interrupt stops the copies and the stripping between two files.
void StripClasses(Run* run) {
  RunPackage* packages = run->packages;
  const int count = run->count;
  for (int i = 0; i < count; ++i)
    if (packages[i].state == kIn && !MakeBackupFolders(&packages[i].paths))
      LeaveRun(&packages[i]);
  // A class folder that cannot be listed to its end would leave files
  // without a backup: the package leaves the run.
  for (int i = 0; i < count; ++i)
    if (packages[i].state == kIn &&
        !ForEachFile(&packages[i].paths, packages[i].paths.classes, CopyToTemp))
      LeaveRun(&packages[i]);
  if (InterruptRequested()) return;
  bool flushed = FinishFlush();
  for (int i = 0; i < count; ++i)
    if (packages[i].state == kIn && !flushed)
      ReportFlush(packages[i].paths.temps);
  for (int i = 0; i < count; ++i) {
    if (packages[i].state != kIn) continue;
    const PackagePaths* p = &packages[i].paths;
    bool moved = flushed && ForEachFile(p, p->temps, MoveTempIntoPlace);
    if (!RemoveTempFolder(p) || !moved) LeaveRun(&packages[i]);
  }
  // Every rename is made before the first folder is flushed: one commit of
  // the file system's journal then holds them all.
  for (int i = 0; i < count; ++i)
    if (packages[i].state == kIn && !FlushFolder(packages[i].paths.backups)) {
      ReportFlush(packages[i].paths.backups);
      LeaveRun(&packages[i]);
    }
  for (int i = 0; i < count; ++i)
    if (packages[i].state == kIn && !WriteRecord(&packages[i].paths))
      LeaveRun(&packages[i]);
  if (InterruptRequested()) return;
  flushed = FinishFlush();
  for (int i = 0; i < count; ++i) {
    if (packages[i].state != kIn) continue;
    if (!flushed) ReportFlush(packages[i].paths.record);
    if (!flushed || !StripPackage(&packages[i].paths)) LeaveRun(&packages[i]);
  }
}

// Phase 3: the compiler runs once for every package still in, from the
// stripped sources; each stripped build goes to the editor and each full
// build back to P.u. After an interrupt nothing more is delivered; the
// roll-back puts the full builds back.
void DeliverStripped(Run* run) {
  bool any = false;
  for (int i = 0; i < run->count; ++i) {
    if (run->packages[i].state != kIn) continue;
    // Only a build made now, from the stripped sources, may reach the
    // editor.
    RemoveFile(run->packages[i].paths.built);
    any = true;
  }
  const bool crashed = any && !RunCompiler(true);
  for (int i = 0; i < run->count; ++i) {
    if (InterruptRequested()) return;
    if (run->packages[i].state != kIn) continue;
    const PackagePaths* p = &run->packages[i].paths;
    // A stripped build that was not made is the compiler's failure, not a
    // copy's: its log says why. The full build goes back over whatever a
    // crashed compiler left.
    Answer made = crashed ? kNo : EntryExists(p->built);
    if (made == kFailed)
      ReportUnreadable(p->built);
    else if (made == kNo)
      PrintError("Package '%s' was not built for Tarnel use", p->package);
    else
      DeliverToEditor(p);
    // Until the full build is back, the next run is refused.
    if (!MoveOrReport(p->saved, p->built)) PrintRestoreHint(p->package);
  }
}

// Phase 4: every package's class files back from their backups, flushed to
// disk at once, then the backups dropped.
void RestoreClasses(Run* run) {
  RunPackage* packages = run->packages;
  for (int i = 0; i < run->count; ++i) {
    if (packages[i].state != kIn) continue;
    FileWork work = {};
    ReadPackageRecord(&packages[i].paths, &work);
    ForEachFile(&packages[i].paths, packages[i].paths.backups,
                RestoreFromBackup, &work);
    ReleaseRecord(&work.record);
  }
  bool flushed = FinishFlush();
  for (int i = 0; i < run->count; ++i) {
    if (packages[i].state != kIn) continue;
    FileWork work = {};
    DropBackups(&packages[i].paths, flushed, &work);
    FinishPutBack(&packages[i].paths, &work);
  }
  for (int i = 0; i < run->count; ++i)
    if (packages[i].state == kIn) ReportLeft(&packages[i].paths, false);
}

// A phase runs over all packages before the next begins. Its line opens
// it and "Done!" closes it; an interrupt before either stops the run
// there, unless the phase puts everything back already and finishes.
struct Phase {
  const char* line;
  void (*step)(Run* run);
  bool finishes;
};

const Phase kPhases[] = {
    {"Building packages...", BuildFull, false},
    {"Processing classes for Tarnel use...", StripClasses, false},
    {"Building packages for Tarnel use...", DeliverStripped, false},
    {"Cleanup...", RestoreClasses, true},
};

bool Interrupts(const Phase& phase) {
  return !phase.finishes && InterruptRequested();
}

// True when the phase ran to its end.
bool RunPhase(Run* run, const Phase& phase) {
  if (Interrupts(phase)) return false;
  Print("%s", phase.line);
  phase.step(run);
  if (Interrupts(phase)) return false;
  Print("Done!\r\n");
  return true;
}

// After an interrupt, every package with something set aside goes back as
// the restore command would put it back.
void RollBack(Run* run) {
  PrintErrorText("Error, Run interrupted! Putting everything back.\r\n");
  // Copies the interrupt left unflushed are no concern of the roll-back.
  FinishFlush();
  for (int i = 0; i < run->count; ++i)
    if (run->packages[i].state == kAside || run->packages[i].state == kIn)
      RestorePackage(&run->packages[i].paths, false);
  Print("Done!\r\n");
}

}  // namespace

Answer HoldsRecordedStrip(const PackagePaths* paths) {
  Record record;
  const RecordRead read = ReadRecord(paths->record, &record);
  if (read != kRecordRead) return read == kRecordAbsent ? kNo : kYes;
  char source[kPathBufferSize];
  Answer gone = kNo;
  for (size_t i = 0; gone == kNo && i < record.count; ++i)
    if (IsBackupGone(paths, &record.entries[i], source)) gone = kYes;
  ReleaseRecord(&record);
  return gone;
}

void RestorePackage(const PackagePaths* paths, bool report) {
  const char* package = paths->package;
  const Answer backups = Reported(HoldsFiles(paths->backups), paths->backups);
  const Answer saved = Reported(EntryExists(paths->saved), paths->saved);
  FileWork work = {};
  work.restore = report;
  if (backups == kYes) {
    ReadPackageRecord(paths, &work);
    MakeFolder(paths->classes);
    // Whatever the listing reached is put back, and only what is back on
    // disk loses its backup.
    ForEachFile(paths, paths->backups, RestoreFromBackup, &work);
    ReleaseRecord(&work.record);
    DropBackups(paths, FinishFlush(), &work);
    if (report)
      Print("Package '%s': %u class %s restored.\r\n", package, work.restored,
            work.restored == 1 ? "file" : "files");
  } else if (backups == kNo) {
    RemoveBackupFolder(paths);
  }
  FinishPutBack(paths, &work);
  RemoveTempFolder(paths);
  bool savedLeft = saved == kFailed;
  if (saved == kYes) {
    savedLeft = !MoveOrReport(paths->saved, paths->built);
    if (!savedLeft && report)
      Print("Package '%s': full build restored from '%s'.\r\n", package,
            paths->saved);
  }
  if (report && backups == kNo && saved == kNo && !work.gone)
    Print("Nothing to restore for package '%s'.\r\n", package);
  ReportLeft(paths, savedLeft);
}

void RunStagingPhases(Run* run) {
  // Packages whose full build could not be made or set aside stay out of
  // phases 2 to 4: their sources are not touched and nothing is delivered.
  for (int i = 0; i < run->count; ++i) run->packages[i].state = kNamed;
  for (const Phase& phase : kPhases)
    if (!RunPhase(run, phase)) return RollBack(run);
}

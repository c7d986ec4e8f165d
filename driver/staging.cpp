#include "driver/staging.h"

#include <stdlib.h>
#include <string.h>

#include "driver/command_line.h"
#include "driver/output.h"
#include "driver/paths.h"
#include "platform/platform.h"
#include "stripper/rewrite.h"

namespace {

// Starts the compiler and waits for it. Our own messages go out first, so
// that a log of the run keeps them in order with the compiler's. A compiler
// that cannot start builds nothing; the caller's checks go on as after a
// failed build.
void RunCompiler(bool ownHiddenConsole) {
  FlushOutput();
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

// True when both files can be read and hold the same bytes.
bool SameContent(const char* a, const char* b) {
  FileHandle first = OpenForReading(a);
  FileHandle second = OpenForReading(b);
  bool same = first != 0 && second != 0;
  static char chunkA[1 << 16];
  static char chunkB[1 << 16];
  while (same) {
    size_t gotA = ReadBytes(first, chunkA, sizeof chunkA);
    size_t gotB = ReadBytes(second, chunkB, sizeof chunkB);
    same = gotA == gotB && memcmp(chunkA, chunkB, gotA) == 0;
    if (gotA < sizeof chunkA) break;
  }
  if (first != 0) CloseFile(first);
  if (second != 0) CloseFile(second);
  return same;
}

// Calls visit(paths, name) for each file (not folder) in one of the
// package's folders, in the order the platform lists them.
void ForEachFile(const PackagePaths* paths, const char* folder,
                 void (*visit)(const PackagePaths* paths, const char* name)) {
  FolderEntry entry;
  FolderScan scan = FindFirstEntry(folder, &entry);
  if (scan == nullptr) return;
  do {
    if (!entry.isFolder) visit(paths, entry.name);
  } while (FindNextEntry(scan, &entry));
  CloseScan(scan);
}

// A class file's path and its backup's; false when either, or the path of
// its temporary copy, is too long.
bool ClassPaths(const PackagePaths* paths, const char* name, char* source,
                char* backup) {
  char temp[kPathBufferSize];
  return FilePath(source, paths->classes, name) &&
         FilePath(backup, paths->backups, name) &&
         FilePath(temp, paths->temps, name);
}

// Phase 1 for one package: full build, set aside as P + "Save.u". False when
// the package must stay out of the later phases. After an interrupt the
// compiler's build is left as it is: nothing was set aside to put back.
bool BuildFull(const PackagePaths* paths) {
  RemoveFile(paths->built);
  RunCompiler(false);
  if (InterruptRequested()) return false;
  if (!EntryExists(paths->built)) {
    PrintError("Error, Package '%s' was not built!\r\n", paths->package);
    return false;
  }
  if (!CopyOrReport(paths->built, paths->saved)) return false;
  RemoveFile(paths->built);
  return true;
}

// Removes what an interrupted run left in the temporary folder.
void RemoveTemp(const PackagePaths* paths, const char* name) {
  char temp[kPathBufferSize];
  if (!FilePath(temp, paths->temps, name)) return;
  ClearReadOnly(temp);
  RemoveFile(temp);
}

void CopyToTemp(const PackagePaths* paths, const char* name) {
  if (InterruptRequested()) return;
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  char temp[kPathBufferSize];
  if (!ClassPaths(paths, name, source, backup)) {
    PrintError("Error, File name '%s' is too long!\r\n", name);
    return;
  }
  FilePath(temp, paths->temps, name);
  if (!CopyWholeFile(source, temp)) {
    ReportCopy(source, backup);
    RemoveFile(temp);
  }
}

void MoveTempIntoPlace(const PackagePaths* paths, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  char temp[kPathBufferSize];
  ClassPaths(paths, name, source, backup);
  FilePath(temp, paths->temps, name);
  if (!MoveFileReplacing(temp, backup)) {
    ReportCopy(source, backup);
    RemoveTemp(paths, name);
  }
}

// ClassPaths for a file that has a backup. A file without one was never
// stripped; stripping it would destroy the only full copy.
bool BackedUpPaths(const PackagePaths* paths, const char* name, char* source,
                   char* backup) {
  return ClassPaths(paths, name, source, backup) && EntryExists(backup);
}

void StripIfBackedUp(const PackagePaths* paths, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  const char* reason = nullptr;
  if (!InterruptRequested() && BackedUpPaths(paths, name, source, backup) &&
      !StripClassFile(source, &reason))
    PrintError("Error, Could not strip '%s': %s!\r\n", source, reason);
}

// Phase 2 for one package. Every file is backed up, and every backup is on
// disk, before the first file is stripped: backups are written to BackupTemp
// and flushed before they are renamed into BackupClasses, so a backup there
// is always whole. An interrupt stops the copies and the stripping between
// two files.
bool StripClasses(const PackagePaths* paths) {
  MakeFolder(paths->backups);
  ForEachFile(paths, paths->temps, RemoveTemp);
  MakeFolder(paths->temps);
  ForEachFile(paths, paths->classes, CopyToTemp);
  if (InterruptRequested()) return true;
  if (FlushFolderFiles(paths->temps)) {
    ForEachFile(paths, paths->temps, MoveTempIntoPlace);
  } else {
    ReportFlush(paths->temps);
    ForEachFile(paths, paths->temps, RemoveTemp);
  }
  FlushFolder(paths->backups);
  RemoveFolder(paths->temps);
  ForEachFile(paths, paths->classes, StripIfBackedUp);
  return true;
}

// Phase 3 for one package: stripped build to the editor, full build back.
// After an interrupt nothing more is delivered; the roll-back puts the full
// build back.
bool DeliverStripped(const PackagePaths* paths) {
  // An earlier compiler run may have rebuilt P.u from the full sources; only
  // a build made now, from the stripped ones, may reach the editor.
  RemoveFile(paths->built);
  RunCompiler(true);
  if (InterruptRequested()) return true;
  // A stripped build that was not made is the compiler's failure, not a
  // copy's: its log says why.
  if (!EntryExists(paths->built))
    PrintError("Error, Package '%s' was not built for Tarnel use!\r\n",
               paths->package);
  else
    CopyOrReport(paths->built, paths->editor);
  if (CopyOrReport(paths->saved, paths->built)) RemoveFile(paths->saved);
  return true;
}

// True when the class file is its backup's whole copy: the same bytes, time
// and permission.
bool IsRestored(const char* source, const char* backup) {
  return SameStamp(backup, source) && SameContent(backup, source);
}

void RestoreFromBackup(const PackagePaths* paths, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  if (!BackedUpPaths(paths, name, source, backup)) return;
  // A file that could not be stripped (read-only, held by another program)
  // is whole already, and may refuse the copy.
  if (IsRestored(source, backup)) return;
  // A copy that failed, its time or mode included, keeps its backup: the
  // file is not found restored below.
  if (!CopyWholeFile(backup, source)) ReportCopy(backup, source);
}

// Class files restored and their backups dropped, for the restore's report.
unsigned gRestored = 0;

// A backup goes only once its class file is its whole copy, on disk. A
// backup whose copy failed was reported with it, and stays.
void DropBackupIfRestored(const PackagePaths* paths, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  if (!BackedUpPaths(paths, name, source, backup) ||
      !IsRestored(source, backup))
    return;
  ClearReadOnly(backup);
  if (RemoveFile(backup)) ++gRestored;
}

// Puts back the backups of the files listed in folder: Classes in phase 4,
// where a backup without its class file stays, or BackupClasses, which
// brings every backed-up file back. The restored files are on disk before
// the first backup goes.
void RestoreClassFiles(const PackagePaths* paths, const char* folder) {
  ForEachFile(paths, folder, RestoreFromBackup);
  if (!FlushFolderFiles(paths->classes)) {
    ReportFlush(paths->classes);
    return;
  }
  ForEachFile(paths, folder, DropBackupIfRestored);
  RemoveFolder(paths->backups);
}

// Phase 4 for one package.
void RestoreClasses(const PackagePaths* paths) {
  RestoreClassFiles(paths, paths->classes);
}

// Runs one of phases 1 to 3 over the packages in the run (in), and records
// in out, for each package it reaches, whether it stays in: phase 1 sets out
// for the packages it built and set aside, phases 2 and 3 keep it. False,
// with nothing more announced, once an interrupt was asked for.
bool RunPhase(const char* announcement, bool (*step)(const PackagePaths*),
              const PackagePaths* paths, const bool* in, bool* out, int count) {
  if (InterruptRequested()) return false;
  Print("%s", announcement);
  for (int i = 0; i < count; ++i) {
    if (InterruptRequested()) return false;
    if (in[i]) out[i] = step(&paths[i]);
  }
  if (InterruptRequested()) return false;
  Print("Done!\r\n");
  return true;
}

}  // namespace

bool HoldsFiles(const char* folder) {
  FolderEntry entry;
  FolderScan scan = FindFirstEntry(folder, &entry);
  if (scan == nullptr) return false;
  bool found = false;
  do {
    found = !entry.isFolder;
  } while (!found && FindNextEntry(scan, &entry));
  CloseScan(scan);
  return found;
}

void RestorePackage(const PackagePaths* paths, bool report) {
  const char* package = paths->package;
  bool backups = HoldsFiles(paths->backups);
  bool saved = EntryExists(paths->saved);
  if (backups) {
    MakeFolder(paths->classes);
    gRestored = 0;
    RestoreClassFiles(paths, paths->backups);
    if (report)
      Print("Package '%s': %u class %s restored.\r\n", package, gRestored,
            gRestored == 1 ? "file" : "files");
  } else {
    RemoveFolder(paths->backups);
  }
  // Spare copies only, never the only copy of anything.
  ForEachFile(paths, paths->temps, RemoveTemp);
  RemoveFolder(paths->temps);
  if (saved) {
    if (!MoveFileReplacing(paths->saved, paths->built))
      ReportCopy(paths->saved, paths->built);
    else if (report)
      Print("Package '%s': full build restored from '%s'.\r\n", package,
            paths->saved);
  }
  if (report && !backups && !saved)
    Print("Nothing to restore for package '%s'.\r\n", package);
}

void RestorePackages(char** packages, int count) {
  char parent[kPathBufferSize];
  if (!ParentDir(parent)) return;
  static PackagePaths paths;
  for (int i = 0; i < count; ++i)
    if (CheckRestoreName(packages[i]) &&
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
  bool* named = (bool*)calloc((size_t)count + 1, sizeof(bool));
  // Packages whose full build this run set aside: only these have anything
  // to put back.
  bool* built = (bool*)calloc((size_t)count + 1, sizeof(bool));
  if (paths == nullptr || named == nullptr || built == nullptr ||
      !ParentDir(parent)) {
    free(paths);
    free(named);
    free(built);
    return;
  }
  for (int i = 0; i < count; ++i)
    named[i] = MakePackagePaths(&paths[i], parent, packages[i]);

  if (RunPhase("Building packages...", BuildFull, paths, named, built, count) &&
      RunPhase("Processing classes for Tarnel use...", StripClasses, paths,
               built, built, count) &&
      RunPhase("Building packages for Tarnel use...", DeliverStripped, paths,
               built, built, count)) {
    // Phase 4 puts everything back already: an interrupt lets it finish.
    Print("Cleanup...");
    for (int i = 0; i < count; ++i)
      if (built[i]) RestoreClasses(&paths[i]);
    Print("Done!\r\n");
  } else {
    // Every package whose full build was set aside goes back as the restore
    // command would put it back.
    PrintError("Error, Run interrupted! Putting everything back.\r\n");
    for (int i = 0; i < count; ++i)
      if (built[i]) RestorePackage(&paths[i], false);
    Print("Done!\r\n");
  }

  free(built);
  free(named);
  free(paths);
}

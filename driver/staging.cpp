#include "driver/staging.h"

#include <stdlib.h>
#include <string.h>

#include "driver/output.h"
#include "driver/paths.h"
#include "platform/platform.h"
#include "stripper/rewrite.h"

namespace {

// Backup copies are written here, beside Classes, and flushed to disk before
// they are renamed into BackupClasses: a backup there is always whole. The
// name is shorter than BackupClasses, so its paths fit wherever those fit.
const char kTempFolder[] = "\\BackupTemp";
const char kTempFiles[] = "\\BackupTemp\\";

// Starts the compiler and waits for it. Our own messages go out first, so
// that a log of the run keeps them in order with the compiler's. A compiler
// that cannot start builds nothing; the caller's checks go on as after a
// failed build.
void RunCompiler(bool ownHiddenConsole) {
  FlushOutput();
  if (!RunCompilerAndWait(ownHiddenConsole))
    PrintError("Error, Could not start 'ucc.exe'!\r\n");
}

void ReportCopy(const char* from, const char* to) {
  PrintError("Error, Could not copy '%s' to '%s'!\r\n", from, to);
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

// Calls visit(package, name) for each file (not folder) in one of the
// package's folders, in the order the platform lists them.
void ForEachFile(const char* package, const char* folderSuffix,
                 void (*visit)(const char* package, const char* name)) {
  char folder[kPathBufferSize];
  if (!PackagePath(folder, package, folderSuffix)) return;
  FolderEntry entry;
  FolderScan scan = FindFirstEntry(folder, &entry);
  if (scan == nullptr) return;
  do {
    if (!entry.isFolder) visit(package, entry.name);
  } while (FindNextEntry(scan, &entry));
  CloseScan(scan);
}

// A class file's path and its backup's; false when either is too long.
bool ClassPaths(const char* package, const char* name, char* source,
                char* backup) {
  return PackagePath(source, package, "\\Classes\\", name) &&
         PackagePath(backup, package, "\\BackupClasses\\", name);
}

// Phase 1 for one package: full build, set aside as P + "Save.u". False when
// the package must stay out of the later phases.
bool BuildFull(const char* package) {
  char built[kPathBufferSize];
  char saved[kPathBufferSize];
  LocalPath(built, package, ".u");
  LocalPath(saved, package, "Save.u");
  RemoveFile(built);
  RunCompiler(false);
  if (!EntryExists(built)) {
    PrintError("Error, Package '%s' was not built!\r\n", package);
    return false;
  }
  if (!CopyOrReport(built, saved)) return false;
  RemoveFile(built);
  return true;
}

// Removes what an interrupted run left in the temporary folder.
void RemoveTemp(const char* package, const char* name) {
  char temp[kPathBufferSize];
  if (!PackagePath(temp, package, kTempFiles, name)) return;
  ClearReadOnly(temp);
  RemoveFile(temp);
}

void CopyToTemp(const char* package, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  char temp[kPathBufferSize];
  if (!ClassPaths(package, name, source, backup)) {
    PrintError("Error, File name '%s' is too long!\r\n", name);
    return;
  }
  PackagePath(temp, package, kTempFiles, name);
  if (!CopyWholeFile(source, temp)) {
    RemoveFile(temp);
    ReportCopy(source, backup);
  }
}

void MoveTempIntoPlace(const char* package, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  char temp[kPathBufferSize];
  ClassPaths(package, name, source, backup);
  PackagePath(temp, package, kTempFiles, name);
  if (!MoveFileReplacing(temp, backup)) {
    RemoveTemp(package, name);
    ReportCopy(source, backup);
  }
}

// ClassPaths for a file that has a backup. A file without one was never
// stripped; stripping it would destroy the only full copy.
bool BackedUpPaths(const char* package, const char* name, char* source,
                   char* backup) {
  return ClassPaths(package, name, source, backup) && EntryExists(backup);
}

void StripIfBackedUp(const char* package, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  if (!BackedUpPaths(package, name, source, backup)) return;
  StripFunctions(source);
  for (int k = 0; k < kBlockKeywordCount; ++k)
    StripBlocks(source, kBlockKeywords[k]);
}

// Phase 2 for one package. Every file is backed up, and every backup is on
// disk, before the first file is stripped.
void StripClasses(const char* package) {
  char backups[kPathBufferSize];
  char temps[kPathBufferSize];
  PackagePath(backups, package, "\\BackupClasses");
  PackagePath(temps, package, kTempFolder);
  MakeFolder(backups);
  ForEachFile(package, kTempFolder, RemoveTemp);
  MakeFolder(temps);
  ForEachFile(package, "\\Classes", CopyToTemp);
  if (FlushFolderFiles(temps)) {
    ForEachFile(package, kTempFolder, MoveTempIntoPlace);
  } else {
    ForEachFile(package, kTempFolder, RemoveTemp);
    PrintError("Error, Could not flush '%s' to disk!\r\n", temps);
  }
  FlushFolder(backups);
  RemoveFolder(temps);
  ForEachFile(package, "\\Classes", StripIfBackedUp);
}

// Phase 3 for one package: stripped build to the editor, full build back.
void DeliverStripped(const char* package) {
  char built[kPathBufferSize];
  char saved[kPathBufferSize];
  char editor[kPathBufferSize];
  LocalPath(built, package, ".u");
  LocalPath(saved, package, "Save.u");
  EditorPackagePath(editor, package);
  // An earlier compiler run may have rebuilt P.u from the full sources; only
  // a build made now, from the stripped ones, may reach the editor.
  RemoveFile(built);
  RunCompiler(true);
  CopyOrReport(built, editor);
  if (CopyOrReport(saved, built)) RemoveFile(saved);
}

void RestoreFromBackup(const char* package, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  if (BackedUpPaths(package, name, source, backup))
    CopyWholeFile(backup, source);
}

// A backup goes only once its class file holds the same bytes, on disk. A
// file that could not be stripped (read-only, say) could not be restored
// either, and needs no restoring.
void DropBackupIfRestored(const char* package, const char* name) {
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  if (!BackedUpPaths(package, name, source, backup)) return;
  if (!SameContent(backup, source)) {
    ReportCopy(backup, source);
    return;
  }
  ClearReadOnly(backup);
  RemoveFile(backup);
}

// Phase 4 for one package.
void RestoreClasses(const char* package) {
  char classes[kPathBufferSize];
  char backups[kPathBufferSize];
  PackagePath(classes, package, "\\Classes");
  PackagePath(backups, package, "\\BackupClasses");
  ForEachFile(package, "\\Classes", RestoreFromBackup);
  if (FlushFolderFiles(classes)) {
    ForEachFile(package, "\\Classes", DropBackupIfRestored);
    RemoveFolder(backups);
  } else {
    PrintError("Error, Could not flush '%s' to disk!\r\n", classes);
  }
}

}  // namespace

void RunStagingPhases(char** packages, int count) {
  // Packages whose full build could not be made or set aside stay out of
  // phases 2 to 4: their sources are not touched and nothing is delivered.
  bool* built = (bool*)calloc((size_t)count + 1, sizeof(bool));
  if (built == nullptr) return;

  Print("Building packages...");
  for (int i = 0; i < count; ++i) built[i] = BuildFull(packages[i]);
  Print("Done!\r\n");

  Print("Processing classes for Tarnel use...");
  for (int i = 0; i < count; ++i)
    if (built[i]) StripClasses(packages[i]);
  Print("Done!\r\n");

  Print("Building packages for Tarnel use...");
  for (int i = 0; i < count; ++i)
    if (built[i]) DeliverStripped(packages[i]);
  Print("Done!\r\n");

  Print("Cleanup...");
  for (int i = 0; i < count; ++i)
    if (built[i]) RestoreClasses(packages[i]);
  Print("Done!\r\n");

  free(built);
}

#include "driver/staging.h"

#include <stdlib.h>
#include <string.h>

#include "driver/output.h"
#include "driver/paths.h"
#include "platform/platform.h"
#include "stripper/rewrite.h"

namespace {

// Starts the compiler and waits for it. Our own messages go out first, so
// that a log of the run keeps them in order with the compiler's.
void RunCompiler(bool ownHiddenConsole) {
  FlushOutput();
  RunCompilerAndWait(ownHiddenConsole);
}

bool CopyOrReport(const char* from, const char* to) {
  if (CopyWholeFile(from, to)) return true;
  PrintError("Error, Could not copy '%s' to '%s'!\r\n", from, to);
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

// Phase 2 for one package: each class file is backed up, durably, and only
// then stripped by the nine passes.
void StripClasses(const char* package) {
  char classes[kPathBufferSize];
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  char temp[kPathBufferSize];
  PackagePath(backup, package, "\\BackupClasses");
  MakeFolder(backup);
  // A temporary copy left by an interrupted run goes, even if no file of
  // the package is copied this time.
  PackagePath(temp, package, kBackupTempSuffix);
  ClearReadOnly(temp);
  RemoveFile(temp);
  PackagePath(classes, package, "\\Classes");
  FolderEntry entry;
  FolderScan scan = FindFirstEntry(classes, &entry);
  if (scan == nullptr) return;
  do {
    if (entry.isFolder) continue;
    if (!PackagePath(source, package, "\\Classes\\", entry.name) ||
        !PackagePath(backup, package, "\\BackupClasses\\", entry.name)) {
      PrintError("Error, File name '%s' is too long!\r\n", entry.name);
      continue;
    }
    if (!CopyWholeFileDurably(source, temp, backup)) {
      PrintError("Error, Could not copy '%s' to '%s'!\r\n", source, backup);
      continue;
    }
    StripFunctions(source);
    for (int k = 0; k < kBlockKeywordCount; ++k)
      StripBlocks(source, kBlockKeywords[k]);
  } while (FindNextEntry(scan, &entry));
  CloseScan(scan);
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

// Restores one class file from its backup and deletes the backup once the
// restored bytes are on disk.
void RestoreClass(const char* backup, const char* source) {
  if (!EntryExists(backup)) return;  // never backed up, so never stripped
  bool copied = CopyWholeFile(backup, source);
  if (copied && FlushFile(source)) {
    RemoveFile(backup);
    return;
  }
  // A file that could not be stripped (read-only, say) cannot be restored
  // either, and needs no restoring when it still equals its backup.
  if (!copied && SameContent(backup, source)) {
    ClearReadOnly(backup);
    RemoveFile(backup);
    return;
  }
  PrintError("Error, Could not copy '%s' to '%s'!\r\n", backup, source);
}

// Phase 4 for one package.
void RestoreClasses(const char* package) {
  char classes[kPathBufferSize];
  char source[kPathBufferSize];
  char backup[kPathBufferSize];
  PackagePath(classes, package, "\\Classes");
  FolderEntry entry;
  FolderScan scan = FindFirstEntry(classes, &entry);
  if (scan != nullptr) {
    do {
      if (entry.isFolder) continue;
      // A name too long was reported, and left alone, in phase 2.
      if (PackagePath(source, package, "\\Classes\\", entry.name) &&
          PackagePath(backup, package, "\\BackupClasses\\", entry.name))
        RestoreClass(backup, source);
    } while (FindNextEntry(scan, &entry));
    CloseScan(scan);
  }
  PackagePath(backup, package, "\\BackupClasses");
  RemoveFolder(backup);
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

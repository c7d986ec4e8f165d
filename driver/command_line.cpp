#include "driver/command_line.h"

#include <stdlib.h>
#include <string.h>

#include "driver/output.h"
#include "driver/paths.h"
#include "driver/run_lock.h"
#include "driver/staging.h"
#include "platform/platform.h"

const char kBanner[] =
    "Tamblor for Corvane (aka Tarnel package fixer) v0.1b by Tesk\r\n\r\n";
const char kHelpText[] =
    "syntax: build [package names] [...]\r\nCommands:\r\n\t-? -- Help\r\n"
    "\t-restore [package names] -- Put back what an interrupted run left\r\n"
    "\r\nExample:\r\n\t\"build MyPackage\"\r\n";

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  return *a == *b;
}

// Every fixed path the run builds for the package fits the platform limit.
bool NameFits(const char* package) {
  char path[kPathBufferSize];
  return PackagePath(path, package, "\\BackupClasses.partial\\") &&
         EditorPackagePath(path, package) && LocalPath(path, package, "Save.u");
}

bool CheckName(const char* package) {
  char folder[kPathBufferSize];
  // Names are taken as typed beside the current folder's parent, where a
  // path reaches another folder than the one meant, or none.
  if (SplitPathName(package, folder, sizeof folder)) {
    PrintError(
        "Error, Package name '%s' is a path: name the package folder, as "
        "'%s'!\r\n",
        package, folder);
    return false;
  }
  if (package[0] == 0) {
    // An empty name would make the parent folder itself the package.
    PrintError("Error, Package name '' is empty!\r\n");
    return false;
  }
  if (!NameFits(package)) {
    PrintError("Error, Package name '%s' is too long!\r\n", package);
    return false;
  }
  return true;
}

// No backup could be made in a BackupClasses, or its temporary folder, that
// is not a folder, so nothing could be stripped safely, nor restored from it.
bool CheckBackupFolders(const char* package) {
  static const char* const kSuffixes[] = {"\\BackupClasses", kTempFolderSuffix};
  char path[kPathBufferSize];
  for (const char* suffix : kSuffixes) {
    PackagePath(path, package, suffix);
    if (EntryExists(path) && !IsFolder(path)) {
      PrintError("Error, '%s' is not a directory!\r\n", path);
      return false;
    }
  }
  return true;
}

// True when PSave.u stands in the program folder and no package PSave, whose
// own build that file would be, beside it: a complete run always moves
// PSave.u back, so it is the full build of an unfinished run.
bool HoldsSavedBuild(const char* package) {
  char path[kPathBufferSize];
  if (!LocalPath(path, package, "Save.u") || !EntryExists(path)) return false;
  return !PackagePath(path, package, "Save\\Classes") || !EntryExists(path);
}

// The guard against what an unfinished run left of a package: backups in
// its BackupClasses, or its full build set aside. Prints each line and the
// restore hint once; true when the package is clear.
bool CheckUnfinishedRun(const char* package) {
  char path[kPathBufferSize];
  PackagePath(path, package, "\\BackupClasses");
  bool backups = HoldsFiles(path);
  if (backups)
    PrintError(
        "Error, Directory '%s' holds backups from an unfinished run!\r\n",
        path);
  bool saved = HoldsSavedBuild(package);
  if (saved)
    PrintError(
        "Error, '%sSave.u' holds the full build of an unfinished run!\r\n",
        package);
  if (!backups && !saved) return true;
  Print("Run '%s -restore %s' to put them back.\r\n", kProgramName, package);
  return false;
}

// The least name of a folder in parent, "." and ".." aside, that comes
// after the name in after (in byte order; "" for the first); false when
// there is none.
bool NextFolderName(const char* parent, const char* after, char* name) {
  FolderEntry entry;
  FolderScan scan = FindFirstEntry(parent, &entry);
  if (scan == nullptr) return false;
  bool found = false;
  do {
    if (!entry.isFile && strcmp(entry.name, ".") != 0 &&
        strcmp(entry.name, "..") != 0 && strcmp(entry.name, after) > 0 &&
        (!found || strcmp(entry.name, name) < 0)) {
      strcpy(name, entry.name);
      found = true;
    }
  } while (FindNextEntry(scan, &entry));
  CloseScan(scan);
  return found;
}

// The compiler's make builds every package of the game whose build is
// missing: one that an unfinished run left stripped would be built from its
// stripped sources. Every folder beside the program folder that holds a
// Classes folder passes the guard, in byte order of their names; the named
// packages passed it already, and pass again. True when all pass.
bool CheckOtherPackages() {
  char parent[kPathBufferSize];
  char name[kPathBufferSize] = "";
  char next[kPathBufferSize];
  char path[kPathBufferSize];
  bool passed = true;
  if (!ParentDir(parent)) return true;
  while (NextFolderName(parent, name, next)) {
    strcpy(name, next);
    if (PackagePath(path, name, "\\Classes") && IsFolder(path) &&
        !CheckUnfinishedRun(name))
      passed = false;
  }
  return passed;
}

// True when the package's Classes is the very folder of a package named
// before it, however the two names spell it; records its identity in
// classes[index] (known[index] when it could be told).
bool NamedBefore(const char* path, FolderIdentity* classes, bool* known,
                 int index) {
  known[index] = GetFolderIdentity(path, &classes[index]);
  for (int i = 0; known[index] && i < index; ++i)
    if (known[i] && classes[i].volume == classes[index].volume &&
        classes[i].index == classes[index].index)
      return true;
  return false;
}

// Prints the one error line the package, the index-th named, earns, if
// any; true when it passes. Once the package passes, this run holds its
// lock.
bool CheckPackage(const char* package, int index, FolderIdentity* classes,
                  bool* known) {
  char path[kPathBufferSize];
  if (!CheckName(package)) return false;
  PackagePath(path, package, "\\Classes");
  if (!EntryExists(path)) {
    PrintError("Error, Directory '%s' not found!\r\n", path);
    return false;
  }
  // A second pass over the same sources would back up stripped text over
  // the full backups.
  if (NamedBefore(path, classes, known, index)) {
    PrintError("Error, Package '%s' is named twice!\r\n", package);
    return false;
  }
  // P sets its full build aside as PSave.u, which is package PSave's own.
  PackagePath(path, package, "Save\\Classes");
  if (EntryExists(path)) {
    PrintError("Error, Package '%s' clashes with package '%sSave'!\r\n",
               package, package);
    return false;
  }
  if (!CheckBackupFolders(package)) return false;
  // While another run works on the package, its backups are no leftovers.
  return TakePackageLock(package) && CheckUnfinishedRun(package);
}

}  // namespace

void TrimPackageSuffix(char* argument) {
  size_t length = strlen(argument);
  // Windows names ignore letter case: "P.U" is P's build as much as "P.u".
  if (length >= 2 && EqualsIgnoringCase(argument + length - 2, ".u"))
    argument[length - 2] = 0;
}

bool SplitPathName(const char* package, char* folder, size_t size) {
  const char* end = package;
  bool path = false;
  for (; *end != 0; ++end) path = path || IsPathCharacter(*end);
  if (!path) return false;
  while (end > package && IsPathCharacter(end[-1])) --end;
  const char* start = end;
  while (start > package && !IsPathCharacter(start[-1])) --start;
  size_t length = (size_t)(end - start);
  if (length > size - 1) length = size - 1;
  memcpy(folder, start, length);
  folder[length] = 0;
  TrimPackageSuffix(folder);
  return true;
}

bool IsHelpRequest(int argc, char** argv) {
  if (argc == 1) return true;
  if (argc != 2) return false;
  static const char* const kWords[] = {"-?",     "-help", "help",
                                       "--help", "/?",    "-restore"};
  for (const char* word : kWords)
    if (EqualsIgnoringCase(argv[1], word)) return true;
  return false;
}

bool IsRestoreRequest(int argc, char** argv) {
  return argc > 2 && EqualsIgnoringCase(argv[1], "-restore");
}

bool CheckPackages(char** packages, int count) {
  FolderIdentity* classes =
      (FolderIdentity*)calloc((size_t)count + 1, sizeof(FolderIdentity));
  bool* known = (bool*)calloc((size_t)count + 1, sizeof(bool));
  bool passed = classes != nullptr && known != nullptr;
  if (passed)
    for (int i = 0; i < count; ++i)
      if (!CheckPackage(packages[i], i, classes, known)) passed = false;
  free(known);
  free(classes);
  if (passed && !CheckOtherPackages()) passed = false;
  if (passed && !EntryExists("ucc.exe")) {
    PrintError("Error, 'ucc.exe' not found!\r\n");
    passed = false;
  }
  return passed;
}

bool CheckRestoreName(const char* package) {
  char folder[kPathBufferSize];
  if (!CheckName(package)) return false;
  // No run leaves anything of a package that has no folder: the name is
  // most likely mistyped.
  PackagePath(folder, package, "");
  if (!IsFolder(folder)) {
    PrintError("Error, Directory '%s' not found!\r\n", folder);
    return false;
  }
  return CheckBackupFolders(package) && TakePackageLock(package);
}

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

// Every fixed path the run builds for the package, from parent, fits the
// platform limit: the longest is a file's in the backups' temporary folder.
bool NameFits(const char* parent, const char* package) {
  static PackagePaths paths;
  char path[kPathBufferSize];
  return MakePackagePaths(&paths, parent, package) &&
         FilePath(path, paths.temps, "");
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
  char parent[kPathBufferSize];
  if (!ParentDir(parent)) return false;
  if (!NameFits(parent, package)) {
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
    if (!PackagePath(path, package, suffix)) return false;
    Answer exists = Reported(EntryExists(path), path);
    Answer folder = exists == kYes ? Reported(IsFolder(path), path) : kYes;
    if (exists == kFailed || folder == kFailed) return false;
    if (exists == kYes && folder == kNo) {
      PrintError("Error, '%s' is not a directory!\r\n", path);
      return false;
    }
  }
  return true;
}

// True when the folder at path is there; otherwise says why not.
bool Found(Answer found, const char* path) {
  if (Reported(found, path) == kNo)
    PrintError("Error, Directory '%s' not found!\r\n", path);
  return found == kYes;
}

// Whether PSave.u stands in the program folder as the full build that an
// unfinished run set aside: a complete run always moves it back. Not when a
// package PSave stands beside it, whose own build that file is. kFailed,
// reported, when it cannot be told.
Answer HoldsSavedBuild(const char* package) {
  char path[kPathBufferSize];
  if (!LocalPath(path, package, "Save.u")) return kNo;
  Answer saved = EntryExists(path);
  if (saved == kYes && PackagePath(path, package, "Save\\Classes")) {
    const Answer other = EntryExists(path);
    saved = other == kYes ? kNo : other == kNo ? kYes : kFailed;
  }
  return Reported(saved, path);
}

// The lines of a package that an unfinished run left: its backups (or a
// backup folder that cannot be listed) and its full build set aside. The
// restore hint follows once. True when the package is clear.
bool CheckUnfinishedRun(const char* package) {
  char path[kPathBufferSize];
  if (!PackagePath(path, package, "\\BackupClasses")) return false;
  const Answer backups = Reported(HoldsFiles(path), path);
  if (backups != kNo)
    PrintError(
        "Error, Directory '%s' holds backups from an unfinished run!\r\n",
        path);
  const Answer saved = HoldsSavedBuild(package);
  if (saved == kYes)
    PrintError(
        "Error, '%sSave.u' holds the full build of an unfinished "
        "run!\r\n",
        package);
  if (backups == kNo && saved == kNo) return true;
  PrintRestoreHint(package);
  return false;
}

// The least name of a folder in parent, "." and ".." aside, that comes
// after the name in after (in byte order; "" for the first): kYes with it
// in name, kNo when there is none, kFailed, reported, when parent cannot be
// listed to its end.
Answer NextFolderName(const char* parent, const char* after, char* name) {
  FolderEntry entry;
  FolderScan scan;
  Answer next = FindFirstEntry(parent, &scan, &entry);
  const bool open = next == kYes;
  bool found = false;
  for (; next == kYes; next = FindNextEntry(scan, &entry)) {
    if (!entry.isFile && strcmp(entry.name, ".") != 0 &&
        strcmp(entry.name, "..") != 0 && strcmp(entry.name, after) > 0 &&
        (!found || strcmp(entry.name, name) < 0)) {
      strcpy(name, entry.name);
      found = true;
    }
  }
  if (open) CloseScan(scan);
  if (Reported(next, parent) == kFailed) return kFailed;
  return found ? kYes : kNo;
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
  if (!ParentDir(parent)) return false;
  Answer more;
  while ((more = NextFolderName(parent, name, next)) == kYes) {
    strcpy(name, next);
    if (!PackagePath(path, name, "\\Classes")) continue;
    const Answer classes = Reported(IsFolder(path), path);
    if (classes == kFailed || (classes == kYes && !CheckUnfinishedRun(name)))
      passed = false;
  }
  return passed && more == kNo;
}

// True when the package's Classes is the very folder of a package named
// before it, however the two names spell it; records its identity in
// classes[index] (known[index] when it could be told).
bool NamedBefore(const char* path, FolderIdentity* classes, bool* known,
                 int index) {
  known[index] = GetFolderIdentity(path, &classes[index]);
  for (int i = 0; known[index] && i < index; ++i)
    if (known[i] && SameFolder(classes[i], classes[index])) return true;
  return false;
}

// Prints the one error line the package, the index-th named, earns, if
// any; true when it passes. Once the package passes, this run holds its
// lock.
bool CheckPackage(const char* package, int index, FolderIdentity* classes,
                  bool* known) {
  char path[kPathBufferSize];
  if (!CheckName(package) || !PackagePath(path, package, "\\Classes"))
    return false;
  if (!Found(EntryExists(path), path)) return false;
  // A second pass over the same sources would back up stripped text over
  // the full backups.
  if (NamedBefore(path, classes, known, index)) {
    PrintError("Error, Package '%s' is named twice!\r\n", package);
    return false;
  }
  // P sets its full build aside as PSave.u, which is package PSave's own.
  if (!PackagePath(path, package, "Save\\Classes")) return false;
  const Answer clash = Reported(EntryExists(path), path);
  if (clash == kFailed) return false;
  if (clash == kYes) {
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
  if (!passed) ReportNoMemory();
  if (passed)
    for (int i = 0; i < count; ++i)
      if (!CheckPackage(packages[i], i, classes, known)) passed = false;
  free(known);
  free(classes);
  if (!passed || !CheckOtherPackages()) return false;
  const Answer compiler = Reported(EntryExists("ucc.exe"), "ucc.exe");
  if (compiler == kNo) PrintError("Error, 'ucc.exe' not found!\r\n");
  return compiler == kYes;
}

bool CheckRestoreName(const char* package) {
  char folder[kPathBufferSize];
  if (!CheckName(package) || !PackagePath(folder, package, "")) return false;
  // No run leaves anything of a package that has no folder: the name is
  // most likely mistyped.
  return Found(IsFolder(folder), folder) && CheckBackupFolders(package) &&
         TakePackageLock(package);
}

bool NamedBeforeForRestore(char** packages, int index) {
  char path[kPathBufferSize];
  FolderIdentity identity;
  FolderIdentity other;
  // A name that is a path is refused by its check, so it names nothing.
  if (SplitPathName(packages[index], path, sizeof path)) return false;
  bool known = PackagePath(path, packages[index], "") &&
               GetFolderIdentity(path, &identity);
  for (int i = 0; i < index; ++i) {
    if (SplitPathName(packages[i], path, sizeof path)) continue;
    if (strcmp(packages[i], packages[index]) == 0) return true;
    if (known && PackagePath(path, packages[i], "") &&
        GetFolderIdentity(path, &other) && SameFolder(other, identity))
      return true;
  }
  return false;
}

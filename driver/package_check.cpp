#include "driver/package_check.h"

#include <string.h>

#include "driver/command_line.h"
#include "driver/output.h"
#include "driver/paths.h"
#include "driver/run_lock.h"
#include "driver/staging.h"
#include "platform/platform.h"

namespace {

// Builds the package's paths from a name that names a folder beside the
// program folder and whose paths all fit.
bool CheckName(Run* run, int index) {
  const char* package = run->names[index];
  char folder[kPathBufferSize];
  // Names are taken as typed beside the current folder's parent, where a
  // path reaches another folder than the one meant, or none.
  if (SplitPathName(package, folder, sizeof folder)) {
    PrintError("Package name '%s' is a path: name the package folder, as '%s'",
               package, folder);
    return false;
  }
  if (package[0] == 0) {
    // An empty name would make the parent folder itself the package.
    PrintError("Package name '' is empty");
    return false;
  }
  // Every fixed path the run builds for the package fits the platform
  // limit: the longest is a file's in the backups' temporary folder.
  PackagePaths* paths = &run->packages[index].paths;
  char path[kPathBufferSize];
  if (!MakePackagePaths(paths, run->parent, package) ||
      !FilePath(path, paths->temps, "")) {
    PrintError("Package name '%s' is too long", package);
    return false;
  }
  return true;
}

// No backup could be made in a BackupClasses, or its temporary folder, that
// is not a folder, so nothing could be stripped safely, nor restored from it.
// Nor in one that is a link, or Classes itself by another path: a backup
// there could be written over the very source it keeps, and a restore
// would copy each file onto itself and drop it.
bool CheckBackupFolders(const PackagePaths* paths) {
  const char* const folders[] = {paths->backups, paths->temps};
  const KnownFolder classes = IdentifyFolder(paths->classes);
  for (const char* path : folders) {
    const Answer link = Reported(IsLink(path), path);
    Answer exists = link == kNo ? Reported(EntryExists(path), path) : link;
    Answer folder = exists == kYes ? Reported(IsFolder(path), path) : kYes;
    if (exists == kFailed || folder == kFailed) return false;
    if (link == kYes || (exists == kYes && folder == kYes &&
                         SameKnownFolder(classes, IdentifyFolder(path)))) {
      PrintError("'%s' is a link; the backups must be a folder of their own",
                 path);
      return false;
    }
    if (exists == kYes && folder == kNo) {
      PrintError("'%s' is not a directory", path);
      return false;
    }
  }
  return true;
}

// True when the folder at path is there; otherwise says why not.
bool Found(Answer found, const char* path) {
  if (Reported(found, path) == kNo)
    PrintError("Directory '%s' not found", path);
  return found == kYes;
}

// Records the folder at path as the index-th package's, and says whether a
// package named before it has the same folder, however the two names spell
// it.
bool NamedBefore(Run* run, int index, const char* path) {
  KnownFolder* folder = &run->packages[index].folder;
  *folder = IdentifyFolder(path);
  for (int i = 0; i < index; ++i)
    if (SameKnownFolder(run->packages[i].folder, *folder)) return true;
  return false;
}

// Whether PSave.u stands in the program folder as the full build that an
// unfinished run set aside: a complete run always moves it back. Not when a
// package PSave stands beside it, whose own build that file is. kFailed,
// reported, when it cannot be told.
Answer HoldsSavedBuild(const char* parent, const char* package) {
  char path[kPathBufferSize];
  if (!LocalPath(path, package, "Save.u")) return kNo;
  Answer saved = EntryExists(path);
  if (saved == kYes && PackagePath(path, parent, package, "Save\\Classes")) {
    const Answer other = EntryExists(path);
    saved = other == kYes ? kNo : other == kNo ? kYes : kFailed;
  }
  return Reported(saved, path);
}

// The lines of a package that an unfinished run left: its backups (or a
// backup folder that cannot be listed), its record of what it stripped
// while a class file holds nothing but the stripped text, and its full
// build set aside. The restore hint follows once. True when the package is
// clear.
bool CheckUnfinishedRun(const char* parent, const char* package) {
  static PackagePaths paths;
  if (!MakePackagePaths(&paths, parent, package)) return false;
  Answer left = Reported(HoldsFiles(paths.backups), paths.backups);
  if (left != kNo)
    PrintError("Directory '%s' holds backups from an unfinished run",
               paths.backups);
  else if ((left = HoldsRecordedStrip(&paths)) == kYes)
    PrintError("'%s' holds the record of an unfinished run", paths.record);
  const Answer saved = HoldsSavedBuild(parent, package);
  if (saved == kYes)
    PrintError("'%sSave.u' holds the full build of an unfinished run", package);
  if (left == kNo && saved == kNo) return true;
  PrintRestoreHint(package);
  return false;
}

bool CheckRunPackage(Run* run, int index) {
  const char* package = run->names[index];
  const PackagePaths* paths = &run->packages[index].paths;
  if (!CheckName(run, index) ||
      !Found(EntryExists(paths->classes), paths->classes))
    return false;
  // A second pass over the same sources would back up stripped text over
  // the full backups.
  if (NamedBefore(run, index, paths->classes)) {
    PrintError("Package '%s' is named twice", package);
    return false;
  }
  // P sets its full build aside as PSave.u, which is package PSave's own.
  char path[kPathBufferSize];
  if (!PackagePath(path, run->parent, package, "Save\\Classes")) return false;
  const Answer clash = Reported(EntryExists(path), path);
  if (clash == kFailed) return false;
  if (clash == kYes) {
    PrintError("Package '%s' clashes with package '%sSave'", package, package);
    return false;
  }
  // While another run works on the package, its backups are no leftovers.
  return CheckBackupFolders(paths) && TakePackageLock(run, index) &&
         CheckUnfinishedRun(run->parent, package);
}

// A restore names a package before when an earlier name is the same or
// leads to the same folder. A name that is a path is refused by its check,
// so it names nothing.
bool NamedBeforeForRestore(Run* run, int index) {
  const char* package = run->names[index];
  char path[kPathBufferSize];
  if (SplitPathName(package, path, sizeof path)) return false;
  for (int i = 0; i < index; ++i)
    if (!SplitPathName(run->names[i], path, sizeof path) &&
        strcmp(run->names[i], package) == 0)
      return true;
  return PackagePath(path, run->parent, package, "") &&
         NamedBefore(run, index, path);
}

bool CheckRestorePackage(Run* run, int index) {
  if (NamedBeforeForRestore(run, index) || !CheckName(run, index)) return false;
  // No run leaves anything of a package that has no folder: the name is
  // most likely mistyped.
  char folder[kPathBufferSize];
  if (!PackagePath(folder, run->parent, run->names[index], "")) return false;
  return Found(IsFolder(folder), folder) &&
         CheckBackupFolders(&run->packages[index].paths) &&
         TakePackageLock(run, index);
}

// The walk of NextFolderName: the least folder name after after, so far.
struct NextFolder {
  const char* after;
  char* name;
  bool found;
};

bool KeepLeastFolderAfter(const FolderEntry* entry, void* context) {
  NextFolder* next = (NextFolder*)context;
  if (!entry->isFile && strcmp(entry->name, ".") != 0 &&
      strcmp(entry->name, "..") != 0 && strcmp(entry->name, next->after) > 0 &&
      (!next->found || strcmp(entry->name, next->name) < 0)) {
    strcpy(next->name, entry->name);
    next->found = true;
  }
  return true;
}

// The least name of a folder in parent, "." and ".." aside, that comes
// after the name in after (in byte order; "" for the first): kYes with it
// in name, kNo when there is none, kFailed, reported, when parent cannot be
// listed to its end.
Answer NextFolderName(const char* parent, const char* after, char* name) {
  NextFolder next = {after, name, false};
  if (Reported(WalkFolder(parent, KeepLeastFolderAfter, &next), parent) ==
      kFailed)
    return kFailed;
  return next.found ? kYes : kNo;
}

// The compiler's make builds every package of the game whose build is
// missing: one that an unfinished run left stripped would be built from its
// stripped sources. Every folder beside the program folder that holds a
// Classes folder passes the guard, in byte order of their names; the named
// packages passed it already, and pass again. True when all pass.
bool CheckOtherPackages(const char* parent) {
  char name[kPathBufferSize] = "";
  char next[kPathBufferSize];
  char path[kPathBufferSize];
  bool passed = true;
  Answer more;
  while ((more = NextFolderName(parent, name, next)) == kYes) {
    strcpy(name, next);
    if (!PackagePath(path, parent, name, "\\Classes")) continue;
    const Answer classes = Reported(IsFolder(path), path);
    if (classes == kFailed ||
        (classes == kYes && !CheckUnfinishedRun(parent, name)))
      passed = false;
  }
  return passed && more == kNo;
}

}  // namespace

bool CheckPackage(Run* run, int index) {
  return run->restore ? CheckRestorePackage(run, index)
                      : CheckRunPackage(run, index);
}

bool CheckGame(const Run* run) {
  if (!CheckOtherPackages(run->parent)) return false;
  // Anything but a file, a named pipe above all, is refused before any
  // open could wait on it.
  switch (GetEntryKind("ucc.exe")) {
    case kFileEntry:
      return true;
    case kNoEntry:
      PrintError("'ucc.exe' not found");
      return false;
    case kOtherEntry:
      PrintError("'ucc.exe' is not a program");
      return false;
    case kUnknownEntry:
      ReportUnreadable("ucc.exe");
      return false;
  }
  return false;
}

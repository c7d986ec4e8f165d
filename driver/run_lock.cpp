#include "driver/run_lock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver/output.h"
#include "driver/paths.h"
#include "platform/platform.h"

namespace {

const char kLockName[] = "build.lock";

FileHandle gLock = 0;
// The run lock's full path, for the messages.
char gLockPath[kPathBufferSize];

// The packages' locks, in the order they were taken, with their folders.
struct PackageLock {
  FileHandle handle;
  FolderIdentity folder;
  bool known;
  char path[kPathBufferSize];
};
PackageLock* gPackageLocks = nullptr;
int gPackageLockCount = 0;

// The current folder, whose lock is the run's.
FolderIdentity gRunFolder;
bool gRunFolderKnown = false;

// The game folder's lock, the current folder's parent.
FileHandle gGameLock = 0;
char gGameLockPath[kPathBufferSize];
FolderIdentity gGameFolder;
bool gGameFolderKnown = false;

// True when this run holds the lock in that folder already: the current
// folder is the package's own, or the package was named before.
bool HoldsLockIn(const FolderIdentity& folder) {
  if (gRunFolderKnown && SameFolder(gRunFolder, folder)) return true;
  if (gGameFolderKnown && SameFolder(gGameFolder, folder)) return true;
  for (int i = 0; i < gPackageLockCount; ++i)
    if (gPackageLocks[i].known && SameFolder(gPackageLocks[i].folder, folder))
      return true;
  return false;
}

// Takes the game folder's lock: one run at a time per game, from whichever
// of its program folders, since the compiler's make builds every package of
// the game whose build is missing. A current folder that cannot be read
// stops the run, reported; one whose parent's lock path would not fit takes
// none, since no package path fits then either.
bool TakeGameLock() {
  char game[kPathBufferSize];
  if (!ParentDir(game)) return false;
  if (!PackagePath(gGameLockPath, "", "", kLockName)) return true;
  switch (TryLockFile(gGameLockPath, &gGameLock)) {
    case kLockTaken:
      gGameFolderKnown = GetFolderIdentity(game, &gGameFolder);
      return true;
    case kLockHeldElsewhere: {
      // Named without its trailing separator, unless that is all a root has.
      size_t length = strlen(game);
      if (strchr(game, PathSeparator()) != game + length - 1)
        game[length - 1] = 0;
      PrintError("Error, Another run is working in '%s'!\r\n", game);
      return false;
    }
    case kLockNotCreated:
      break;
  }
  PrintError("Error, Could not create '%s': %s!\r\n", gGameLockPath,
             LastFailure());
  return false;
}

}  // namespace

bool TakeRunLock() {
  char current[kPathBufferSize];
  if (!GetCurrentDir(current, sizeof current)) {
    ReportCurrentFolder();
    return false;
  }
  // A drive root already ends in its separator.
  size_t length = strlen(current);
  char separator[2] = {PathSeparator(), 0};
  if (length > 0 && current[length - 1] == separator[0]) separator[0] = 0;
  snprintf(gLockPath, sizeof gLockPath, "%s%s%s", current, separator,
           kLockName);
  switch (TryLockFile(kLockName, &gLock)) {
    case kLockTaken:
      gRunFolderKnown = GetFolderIdentity(".", &gRunFolder);
      if (TakeGameLock()) return true;
      ReleaseRunLock();
      return false;
    case kLockHeldElsewhere:
      PrintError("Error, Another run is working in '%s'!\r\n", current);
      return false;
    case kLockNotCreated:
      break;
  }
  PrintError("Error, Could not create '%s': %s!\r\n", gLockPath, LastFailure());
  return false;
}

bool TakePackageLock(const char* package) {
  PackageLock* grown = (PackageLock*)realloc(
      gPackageLocks, sizeof(PackageLock) * (size_t)(gPackageLockCount + 1));
  if (grown == nullptr) {
    ReportNoMemory();
    return false;
  }
  gPackageLocks = grown;
  PackageLock* lock = &gPackageLocks[gPackageLockCount];
  // The name was checked to fit: only the current folder can fail here,
  // and it is reported.
  char folder[kPathBufferSize];
  if (!PackagePath(folder, package, "") ||
      !PackagePath(lock->path, package, "\\", kLockName))
    return false;
  lock->known = GetFolderIdentity(folder, &lock->folder);
  if (lock->known && HoldsLockIn(lock->folder)) return true;
  switch (TryLockFile(lock->path, &lock->handle)) {
    case kLockTaken:
      ++gPackageLockCount;
      return true;
    case kLockHeldElsewhere:
      PrintError("Error, Another run is working on package '%s'!\r\n", package);
      return false;
    case kLockNotCreated:
      break;
  }
  PrintError("Error, Could not create '%s': %s!\r\n", lock->path,
             LastFailure());
  return false;
}

void ReleaseRunLock() {
  // A lock file left behind is no lock, but the run says so.
  for (int i = gPackageLockCount - 1; i >= 0; --i)
    if (!RemoveLockFile(gPackageLocks[i].path, gPackageLocks[i].handle))
      ReportDelete(gPackageLocks[i].path, LastFailure());
  free(gPackageLocks);
  gPackageLocks = nullptr;
  gPackageLockCount = 0;
  gRunFolderKnown = false;
  gGameFolderKnown = false;
  if (gGameLock != 0 && !RemoveLockFile(gGameLockPath, gGameLock))
    ReportDelete(gGameLockPath, LastFailure());
  gGameLock = 0;
  if (gLock == 0) return;
  if (!RemoveLockFile(kLockName, gLock)) ReportDelete(gLockPath, LastFailure());
  gLock = 0;
}

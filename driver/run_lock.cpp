#include "driver/run_lock.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "driver/output.h"
#include "driver/paths.h"
#include "platform/platform.h"

namespace {

const char kLockName[] = "build.lock";

// Takes the lock file at lock->path (lock->local: by its bare name) as the
// run's next lock. When another run holds it, prints busy, a line naming
// what; when it cannot be created, says why. False then.
bool TakeLockAt(Run* run, HeldLock* lock, const char* busy, const char* what) {
  switch (TryLockFile(lock->local ? kLockName : lock->path, &lock->handle)) {
    case kLockTaken:
      ++run->lockCount;
      return true;
    case kLockHeldElsewhere:
      PrintError(busy, what);
      return false;
    case kLockNotCreated:
      break;
  }
  PrintError("Could not create '%s': %s", lock->path, LastFailure());
  return false;
}

// Takes the game folder's lock: one run at a time per game, from whichever
// of its program folders, since the compiler's make builds every package of
// the game whose build is missing. A parent whose lock path would not fit
// takes none, since no package path fits then either.
bool TakeGameLock(Run* run) {
  HeldLock* lock = &run->locks[run->lockCount];
  if (!PackagePath(lock->path, run->parent, "", "", kLockName)) return true;
  // Named without its trailing separator, unless that is all a root has.
  char game[kPathBufferSize];
  strcpy(game, run->parent);
  size_t length = strlen(game);
  if (strchr(game, PathSeparator()) != game + length - 1) game[length - 1] = 0;
  if (!TakeLockAt(run, lock, "Another run is working in '%s'", game))
    return false;
  lock->folder = IdentifyFolder(run->parent);
  return true;
}

// True when this run holds the lock in that folder already.
bool HoldsLockIn(const Run* run, const KnownFolder& folder) {
  for (int i = 0; i < run->lockCount; ++i)
    if (SameKnownFolder(run->locks[i].folder, folder)) return true;
  return false;
}

// Takes the folder's lock, then the game folder's. When another run holds
// one, or its lock file cannot be created, prints why and returns false.
bool TakeRunLock(Run* run) {
  HeldLock* lock = &run->locks[run->lockCount];
  // A drive root already ends in its separator.
  const char* current = run->current;
  size_t length = strlen(current);
  char separator[2] = {PathSeparator(), 0};
  if (length > 0 && current[length - 1] == separator[0]) separator[0] = 0;
  snprintf(lock->path, sizeof lock->path, "%s%s%s", current, separator,
           kLockName);
  lock->local = true;
  if (!TakeLockAt(run, lock, "Another run is working in '%s'", current))
    return false;
  lock->folder = IdentifyFolder(".");
  return TakeGameLock(run);
}

// Removes every lock file this run made and lets go of its locks, the last
// taken first.
void ReleaseLocks(Run* run) {
  // A lock file left behind is no lock, but the run says so.
  for (int i = run->lockCount - 1; i >= 0; --i) {
    const HeldLock* lock = &run->locks[i];
    if (!RemoveLockFile(lock->local ? kLockName : lock->path, lock->handle))
      ReportDelete(lock->path, LastFailure());
  }
  run->lockCount = 0;
}

}  // namespace

bool TakePackageLock(Run* run, int index) {
  HeldLock* lock = &run->locks[run->lockCount];
  const char* package = run->names[index];
  // The name was checked to fit.
  char folder[kPathBufferSize];
  if (!PackagePath(folder, run->parent, package, "") ||
      !PackagePath(lock->path, run->parent, package, "\\", kLockName))
    return false;
  lock->folder = IdentifyFolder(folder);
  if (!HoldsLockIn(run, lock->folder) &&
      !TakeLockAt(run, lock, "Another run is working on package '%s'", package))
    return false;
  // Two games may reach one Classes folder through links from package
  // folders of their own: the folder that really holds it is locked too.
  const PackagePaths* paths = &run->packages[index].paths;
  const Answer classes = Reported(IsFolder(paths->classes), paths->classes);
  if (classes != kYes) return classes == kNo;
  lock = &run->locks[run->lockCount];
  // The final path names Classes itself: its parent holds it. A folder
  // whose final path cannot be told is locked by its package's lock alone.
  char* cut = GetFinalPath(paths->classes, folder)
                  ? strrchr(folder, PathSeparator())
                  : nullptr;
  if (cut == nullptr) return true;
  *cut = 0;
  lock->folder = IdentifyFolder(folder);
  return HoldsLockIn(run, lock->folder) ||
         (FilePath(lock->path, folder, kLockName) &&
          TakeLockAt(run, lock, "Another run is working on package '%s'",
                     package));
}

bool StartRun(Run* run, bool restore, char** names, int count) {
  run->restore = restore;
  run->names = names;
  run->count = count;
  run->lockCount = 0;
  run->packages = (RunPackage*)calloc((size_t)count + 1, sizeof(RunPackage));
  run->locks = (HeldLock*)calloc((size_t)count * 2 + 2, sizeof(HeldLock));
  if (run->packages == nullptr || run->locks == nullptr) {
    ReportNoMemory();
    return false;
  }
  return ReadRunFolders(run->current, run->parent) && TakeRunLock(run);
}

void EndRun(Run* run) {
  if (run->locks != nullptr) ReleaseLocks(run);
  free(run->locks);
  free(run->packages);
  run->locks = nullptr;
  run->packages = nullptr;
}

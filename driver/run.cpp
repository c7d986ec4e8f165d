/*
 * Sets up and tears down a run's shared state: StartRun fills the Run, allocates its package and
 * lock tables, reads the run folders and takes the first locks, and EndRun lets go of them and
 * frees the tables.
 */
#include "driver/run.h"

#include <stdlib.h>

#include "driver/output.h"
#include "driver/run_lock.h"

KnownFolder IdentifyFolder(const char* path) {
  KnownFolder folder;
  folder.known = GetFolderIdentity(path, &folder.identity);
  return folder;
}

bool SameKnownFolder(const KnownFolder& a, const KnownFolder& b) {
  return a.known && b.known && SameFolder(a.identity, b.identity);
}

bool StartRun(Run* run, bool restore, char** names, int count) {
  run->restore = restore;
  run->names = names;
  run->count = count;
  run->lockCount = 0;
  // calloc zeroes every entry, so each package starts in kOut with no lock; three names give four
  // package slots and five lock slots.
  run->packages = (RunPackage*)calloc((size_t)count + 1, sizeof(RunPackage));
  run->locks = (HeldLock*)calloc((size_t)count + 2, sizeof(HeldLock));
  if (run->packages == nullptr || run->locks == nullptr) {
    ReportNoMemory();
    return false;
  }
  // The folders are read first because the lock paths are built from current and parent.
  return ReadRunFolders(run->current, run->parent) && TakeRunLock(run);
}

void EndRun(Run* run) {
  // Locks are let go before the table holding their handles is freed.
  if (run->locks != nullptr) ReleaseLocks(run);
  free(run->locks);
  free(run->packages);
  run->locks = nullptr;
  run->packages = nullptr;
}

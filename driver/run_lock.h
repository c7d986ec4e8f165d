// One run at a time per program folder, and one run per package. Two runs in
// one folder would back up each other's stripped files and share one
// compiler's make, so every run that may touch a package holds an exclusive
// lock on build.lock in the current folder from its package check to its
// end; build and build-alt share the file. Two program folders beside the
// same packages (Game/Bin and Game/Bin2) are kept apart by a lock of the
// same kind on build.lock in each package's folder, and one run at a time
// per game by a lock on build.lock in the game folder, the current folder's
// parent.
#pragma once

#include "driver/run.h"

// Starts a run (a restore when restore is set) over the count package
// names: reads the current folder and its parent, then takes the program
// folder's lock and the game folder's. When another run holds one, or its
// lock file cannot be created, prints why; false, reported, when the run
// cannot go on. EndRun is due either way.
bool StartRun(Run* run, bool restore, char** names, int count);

// Removes every lock file this run made and lets go of its locks, the last
// taken first, and frees what StartRun took.
void EndRun(Run* run);

// Takes the lock of the index-th package's folder, which must exist, unless
// this run holds it already (the current folder is the package's, or the
// package was named before). When another run holds it, or it cannot be
// created, prints why and returns false.
bool TakePackageLock(Run* run, int index);

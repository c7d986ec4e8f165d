// One run at a time per program folder. Two runs in one folder would back up
// each other's stripped files and share one compiler's make, so every run
// that may touch a package holds an exclusive lock on build.lock in the
// current folder from its package check to its end. build and build-alt
// share the file.
#pragma once

// Takes the lock. When another run holds it, or the lock file cannot be
// created, prints why and returns false.
bool TakeRunLock();

// Removes the lock file and lets go of the lock.
void ReleaseRunLock();

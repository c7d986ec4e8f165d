// The state of one run, in the open: main starts it and hands it to the
// package checks, the staging phases and the restore, and ends it.
#pragma once

#include "driver/paths.h"
#include "platform/platform.h"

// A folder's identity, when it could be told.
struct KnownFolder {
  FolderIdentity identity;
  bool known;
};

// The identity of the folder at path; unknown when it cannot be told.
KnownFolder IdentifyFolder(const char* path);

// True when both are known and are one folder, however their paths spell
// it: the one comparison behind "named twice" and a lock held already.
bool SameKnownFolder(const KnownFolder& a, const KnownFolder& b);

// A lock file this run holds, and the folder it locks.
struct HeldLock {
  FileHandle handle;
  KnownFolder folder;
  // The lock file's full path, for the messages.
  char path[kPathBufferSize];
  // Taken by its bare name, in the current folder.
  bool local;
};

// Where a package stands in the run, for what an interrupt must put back.
enum PackageState {
  kOut,    // out of the run: nothing of the package to put back
  kNamed,  // in the run, nothing touched yet
  kAside,  // PSave.u holds the build the game had, P.u is being made
  kIn      // PSave.u holds the full build; the sources may be backed up
};

// One package named on the command line.
struct RunPackage {
  // Built by its check; every phase works from them.
  PackagePaths paths;
  // Its Classes folder (a restore: its package folder), once its check
  // reached the comparison with the packages named before it.
  KnownFolder folder;
  PackageState state;
};

struct Run {
  bool restore;
  char** names;
  int count;
  // The current folder and its parent, read once.
  char current[kPathBufferSize];
  char parent[kPathBufferSize];
  RunPackage* packages;
  // In the order taken: the program folder's, the game folder's, then the
  // packages'. Room for all of them is made at the start.
  HeldLock* locks;
  int lockCount;
};

// Starts a run (a restore when restore is set) over the count package
// names: reads the current folder and its parent and takes the run's locks
// (see run_lock.h). False, reported, when the run cannot go on; EndRun is
// due either way.
bool StartRun(Run* run, bool restore, char** names, int count);

// Lets go of every lock and frees what StartRun took.
void EndRun(Run* run);

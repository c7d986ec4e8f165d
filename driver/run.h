// The state of one run, in the open: main starts it (run_lock.h) and hands
// it to the package checks, the staging phases and the restore.
#pragma once

#include "driver/paths.h"
#include "platform/platform.h"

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
  // In the order taken: the program folder's, the game folder's, then each
  // package's and, when its Classes folder is a link, the one of the folder
  // that really holds it. Room for all of them is made at the start.
  HeldLock* locks;
  int lockCount;
};

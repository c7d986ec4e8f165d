// The checks a package must pass before anything of it on disk is touched,
// one way for the run and the restore command, and the run's look at the
// rest of the game.
#pragma once

#include "driver/run.h"

// Checks the run's index-th package, builds its paths and takes its lock;
// prints the one error line it earns, if any, and returns true when it
// passes. A run refuses a name that is a path, empty or too long for the
// paths built from it, a missing Classes entry, a Classes folder named
// before, a package P beside which stands a package PSave, a backup folder
// that is a file, a package another run is working on, and backups left by
// an unfinished run. A restore refuses the same names, a missing package
// folder, a backup folder that is a file and a package another run is
// working on; it passes over, without a word, a package named before by the
// same name or by another path to its folder: that one is put back once.
bool CheckPackage(Run* run, int index);

// Once every package of a run passed: every other package of the game must
// not hold what an unfinished run left, and the compiler must be present.
// True when nothing was reported.
bool CheckGame(const Run* run);

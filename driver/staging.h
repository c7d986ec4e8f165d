// The four staging phases: full build set aside, sources backed up and
// stripped, stripped build delivered to the editor, full build and sources
// restored. Each phase runs over all packages before the next begins.
#pragma once

#include "driver/paths.h"

void RunStagingPhases(char** packages, int count);

// The restore command: for each package that passes the name checks, puts
// back what an interrupted run left, as RestorePackage does, and reports it.
void RestorePackages(char** packages, int count);

// Puts back what a run left for one package: every file of BackupClasses
// over its namesake in Classes, made sure to be on disk before each backup
// whose class file then holds the same bytes goes; then the backup folders,
// and PSave.u moved onto P.u. With report, says what it did; errors are
// always reported.
void RestorePackage(const PackagePaths* paths, bool report);

// Whether folder exists and holds at least one file; kFailed when it cannot
// be listed.
Answer HoldsFiles(const char* folder);

// "Run 'build -restore P' to put them back.", the line that follows every
// report of something a run left.
void PrintRestoreHint(const char* package);

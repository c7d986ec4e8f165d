// The four staging phases: full build set aside, sources backed up and
// stripped, stripped build delivered to the editor, full build and sources
// restored. Each phase runs over all packages before the next begins.
// The restore command puts back, package by package, what a run left.
#pragma once

#include "driver/paths.h"
#include "driver/run.h"

// Runs the phases over the run's packages, all of which passed their
// checks; after an interrupt, puts back what was set aside.
void RunStagingPhases(Run* run);

// Puts back what a run left for one package: every file of BackupClasses
// over its namesake in Classes, made sure to be on disk before each backup
// whose class file then holds the same bytes goes; then the backup folders,
// and PSave.u moved onto P.u. With report, says what it did; errors are
// always reported.
void RestorePackage(const PackagePaths* paths, bool report);

// Whether the package's record stands for class files of which nothing but
// their stripped text is left: one holds the text the record names while
// its backup is gone. kYes too for a record that cannot be read, which
// cannot tell; kNo without a record.
Answer HoldsRecordedStrip(const PackagePaths* paths);

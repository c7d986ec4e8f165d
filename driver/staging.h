// The four staging phases: full build set aside, sources backed up and
// stripped, stripped build delivered to the editor, full build and sources
// restored. Each phase runs over all packages before the next begins.
#pragma once

#include "driver/paths.h"

void RunStagingPhases(char** packages, int count);

// Phase 4 for one package: puts every backed-up class file back into Classes,
// makes sure the restored files are on disk, and only then drops each backup
// whose class file holds the same bytes, and the backup folder once empty.
void RestoreClasses(const PackagePaths* paths);

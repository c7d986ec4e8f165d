// The four staging phases: full build set aside, sources backed up and
// stripped, stripped build delivered to the editor, full build and sources
// restored. Each phase runs over all packages before the next begins.
#pragma once

void RunStagingPhases(char** packages, int count);

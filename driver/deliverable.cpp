#include "driver/output.h"
#include "driver/paths.h"

// Set by the build for each deliverable.
const char kEditorFolderName[] = EDITOR_FOLDER_NAME;
const char kProgramName[] = PROGRAM_NAME;

#include "driver/paths.h"

// Set by the build for each deliverable.
const char kEditorFolderName[] = EDITOR_FOLDER_NAME;

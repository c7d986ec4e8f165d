#include "driver/run_lock.h"

#include <string.h>

#include "driver/output.h"
#include "platform/platform.h"

namespace {

const char kLockName[] = "build.lock";

FileHandle gLock = 0;

}  // namespace

bool TakeRunLock() {
  char current[kPathBufferSize];
  if (!GetCurrentDir(current, sizeof current)) current[0] = 0;
  switch (TryLockFile(kLockName, &gLock)) {
    case kLockTaken:
      return true;
    case kLockHeldElsewhere:
      PrintError("Error, Another run is working in '%s'!\r\n", current);
      return false;
    case kLockNotCreated:
      break;
  }
  // A drive root already ends in its separator.
  size_t length = strlen(current);
  char separator[2] = {PathSeparator(), 0};
  if (length > 0 && current[length - 1] == separator[0]) separator[0] = 0;
  PrintError("Error, Could not create '%s%s%s': %s!\r\n", current, separator,
             kLockName, LastFailure());
  return false;
}

void ReleaseRunLock() {
  if (gLock == 0) return;
  RemoveLockFile(kLockName, gLock);
  gLock = 0;
}

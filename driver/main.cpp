// Entry point: reads the package names, prints the banner or the help text,
// takes the folder's run lock, checks every package and, when all pass, runs
// the staging phases.
#include "driver/command_line.h"
#include "driver/output.h"
#include "driver/run_lock.h"
#include "driver/staging.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) TrimPackageSuffix(argv[i]);
  Print("%s", kBanner);
  if (IsHelpRequest(argc, argv)) {
    Print("%s", kHelpText);
  } else if (TakeRunLock()) {
    if (CheckPackages(argv + 1, argc - 1)) RunStagingPhases(argv + 1, argc - 1);
    ReleaseRunLock();
  }
  FlushOutput();
  // Scripts that call the tool learn of every reported failure.
  return ErrorPrinted() ? 1 : 0;
}

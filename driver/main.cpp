// Entry point: reads the package names, prints the banner or the help text,
// takes the folder's run lock, and then either restores what an interrupted
// run left or checks every package and, when all pass, runs the staging
// phases.
#include "driver/command_line.h"
#include "driver/output.h"
#include "driver/run_lock.h"
#include "driver/staging.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  argv = GetArguments(&argc, argv);
  for (int i = 1; i < argc; ++i) TrimPackageSuffix(argv[i]);
  Print("%s", kBanner);
  if (IsHelpRequest(argc, argv)) {
    Print("%s", kHelpText);
  } else if (TakeRunLock()) {
    // From here on an interrupt is a request to put everything back.
    DeferInterrupts();
    if (IsRestoreRequest(argc, argv))
      RestorePackages(argv + 2, argc - 2);
    else if (CheckPackages(argv + 1, argc - 1))
      RunStagingPhases(argv + 1, argc - 1);
    ReleaseRunLock();
  }
  FlushOutput();
  EndDeferredInterrupts();
  // Scripts that call the tool learn of every reported failure.
  return ErrorPrinted() ? 1 : 0;
}

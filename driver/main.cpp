// Entry point: reads the package names, prints the banner or the help text,
// starts the run (its folders read and its locks taken), checks every
// package in turn, and then either puts back what an interrupted run left of
// each package that passed or, when all passed, runs the staging phases.
#include "driver/command_line.h"
#include "driver/output.h"
#include "driver/package_check.h"
#include "driver/run_lock.h"
#include "driver/staging.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) TrimPackageSuffix(argv[i]);
  Print("%s", kBanner);
  if (IsHelpRequest(argc, argv)) {
    Print("%s", kHelpText);
  } else {
    const bool restore = IsRestoreRequest(argc, argv);
    const int first = restore ? 2 : 1;
    static Run run;
    if (StartRun(&run, restore, argv + first, argc - first)) {
      // From here on an interrupt is a request to put everything back.
      DeferInterrupts();
      bool passed = true;
      for (int i = 0; i < run.count; ++i) {
        const bool checked = CheckPackage(&run, i);
        if (checked && restore) RestorePackage(&run.packages[i].paths, true);
        passed = passed && checked;
      }
      if (!restore && passed && CheckGame(&run)) RunStagingPhases(&run);
    }
    EndRun(&run);
  }
  FlushOutput();
  EndDeferredInterrupts();
  // Scripts that call the tool learn of every reported failure.
  return ErrorPrinted() ? 1 : 0;
}

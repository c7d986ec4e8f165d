#!/usr/bin/env python3
"""Interrupts the tool at many moments of a run and checks that it puts
everything back before it ends.

Each run gets one of SIGINT (to the whole process group, as a terminal's
Ctrl+C does), SIGTERM (to the tool alone, as an IDE's stop button does) or
SIGHUP (to the group, as a closed terminal does), at a seeded random moment
of a run whose compiler pauses; or SIGTERM to the tool alone during the
stripped build, whose compiler ignores it and would run for a minute. After
each run the campaign checks that:
  - the run ended with exit 1, the interrupt message and "Done!", unless it
    had finished before the signal came or was in its last phase;
  - no compiler outlives the tool, and a run stopped in the stripped build
    ends within seconds;
  - every class file holds its original bytes and modification time;
  - no BackupClasses, BackupClasses.partial, PSave.u or build.lock is left;
  - P.u is the full build wherever one had been made;
  - the next run is not refused, completes, and delivers the stripped build.
It prints its figures and fails when a single file is lost or a check fails.
"""
import argparse
import os
import signal
import sys
import time

from kill_campaign import Campaign, RequirePrograms
from harness import compilers_in  # noqa: E402, on the path kill_campaign sets

INTERRUPTED = b"Error, Run interrupted! Putting everything back.\r\r\n"
DONE = b"Done!\r\r\n"
# Name, signal, whether to the whole group, whether during the stripped
# build's stubborn compiler.
SIGNALS = (("SIGINT", signal.SIGINT, True, False),
           ("SIGTERM", signal.SIGTERM, False, False),
           ("SIGHUP", signal.SIGHUP, True, False),
           ("SIGTERM in phase 3", signal.SIGTERM, False, True))
STUBBORN = "2 ignore-stop\n2 pause 60000\n"
# Far less than the stubborn compiler's minute.
STOP_LIMIT = 20


class InterruptCampaign(Campaign):
    def Go(self):
        controls = ["* pause %d\n" % self.args.pause, ""]
        references = [self.Reference(c) for c in controls]
        full, stripped, complete = references[0][1:]
        runs = lost = 0
        phases = [0] * 6
        by_signal = {name: 0 for name, _, _, _ in SIGNALS}
        longest_stop = 0
        for i in range(self.args.runs):
            name, number, to_group, stubborn = SIGNALS[i % len(SIGNALS)]
            choice = (i // len(SIGNALS)) % 2
            self.Reset(STUBBORN if stubborn else controls[choice])
            times = self.Times()
            process = self.Start()
            if stubborn:
                while self.Phase() != 3 and process.poll() is None:
                    time.sleep(0.001)
                time.sleep(self.rng.uniform(0, 0.3))
            else:
                time.sleep(self.rng.uniform(0, references[choice][0] * 1.05))
            phase = self.Phase()
            sent = time.monotonic()
            try:
                if to_group:
                    os.killpg(process.pid, number)
                else:
                    os.kill(process.pid, number)
            except ProcessLookupError:
                pass
            out, _ = process.communicate(timeout=600)
            took = time.monotonic() - sent
            where = "run %d (%s in phase %d)" % (i, name, phase)
            if compilers_in(self.bin):
                self.Fail("%s: a compiler outlived the tool" % where)
            if stubborn:
                longest_stop = max(longest_stop, took)
                if took > STOP_LIMIT:
                    self.Fail("%s: the tool took %.1f s to stop" %
                              (where, took))
            self.WaitForCompilers()
            runs += 1
            phases[phase] += 1
            by_signal[name] += 1
            lost += self.CheckPutBack(where, times, full, phase)
            self.CheckNextRun(where, full, stripped, complete)
            if runs % 20 == 0:
                print("%d runs, %d files lost so far" % (runs, lost),
                      flush=True)

        print("interrupt campaign: %d runs (%s; in phase 1: %d, 2: %d, 3: %d,"
              " 4: %d, after the run: %d), %d files lost; a stubborn"
              " compiler stopped in at most %.1f s" %
              (runs, ", ".join("%s: %d" % kv for kv in by_signal.items()),
               phases[1], phases[2], phases[3], phases[4], phases[5], lost,
               longest_stop), flush=True)
        self.Close()
        return 1 if self.failures or lost else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--runs", type=int, default=120)
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--pause", type=int, default=300,
                        help="compiler pause in ms on every other run")
    parser.add_argument("--seed", type=int, default=20261213)
    args = parser.parse_args()
    args.wine = False
    RequirePrograms(args)
    sys.exit(InterruptCampaign(args).Go())


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Counts the compiler's starts and package compiles in one run of each build
of the tool, and times whole runs with a compiler that is slow to start and
slow to compile, for 1, 2, 5 and 10 packages. Prints a markdown table.

  compiler_runs.py [--runs N] [--counts N,N,...] NAME=TOOL [NAME=TOOL ...]

Each run starts from a game whose named packages are built already (their .u
in Bin), as after an earlier build, and which holds no other package.

Counts come from one run per build and package count, with a compiler that
costs nothing: the starts are the lines of the stand-in's ucc.log, and the
compiles its "Compiling X" lines. These are read by a small shell script that
stands in as ucc.exe, starts the stand-in and keeps its output, since the
tool hides the output of its third phase. A start while any package has a
BackupClasses folder (made in the second phase, gone in the fourth) is
counted to the third phase, any other to the first.

Times are the median of --runs whole runs with the stand-in told to take 1 s
per start and 0.5 s per package compiled ("* pause 1000", "* cost 500"), the
builds taking turns run by run. The tool's own work on these small packages
is a few milliseconds; the time is nearly all the compiler's. The machine's
load is printed with the figures.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "kill"))
from kill_campaign import ClassText  # noqa: E402

root = os.path.abspath(os.path.join(here, ".."))
standin = os.path.join(root, "build", "default", "ucc-standin")

# Stands in as ucc.exe for the counts: runs the stand-in, passes its output
# and exit code on, and appends "PHASE NAME NAME ..." to compiles.log for
# each start.
counting_compiler = r"""#!/bin/sh
phase=1
for backups in ../*/BackupClasses; do
  [ -d "$backups" ] && phase=3
done
./ucc-standin "$@" >ucc.out
code=$?
cat ucc.out
printf '%s' "$phase" >>compiles.log
tr -d '\r' <ucc.out | sed -n 's/^Compiling / /p' | tr -d '\n' >>compiles.log
echo >>compiles.log
rm -f ucc.out
exit $code
"""


def MakeGame(count):
    """A game folder with count packages of ten class files each."""
    rng = random.Random(1)
    game = tempfile.mkdtemp(prefix="compiler-runs.")
    bin_dir = os.path.join(game, "Bin")
    os.makedirs(bin_dir)
    os.makedirs(os.path.join(game, "Tarnel2"))
    packages = ["Pkg%02d" % p for p in range(count)]
    for package in packages:
        classes = os.path.join(game, package, "Classes")
        os.makedirs(classes)
        for i in range(10):
            with open(os.path.join(classes, "Gen%02d.uc" % i), "wb") as f:
                f.write(ClassText(rng, i, 5000))
    shutil.copy(standin, os.path.join(bin_dir, "ucc-standin"))
    return game, bin_dir, packages


def Reset(bin_dir, packages, control):
    """Every named package built, nothing delivered, no log, the given
    ucc.control."""
    delivered = os.path.join(bin_dir, "..", "Tarnel2")
    for name in os.listdir(delivered):
        os.remove(os.path.join(delivered, name))
    for name in ("ucc.log", "compiles.log"):
        if os.path.exists(os.path.join(bin_dir, name)):
            os.remove(os.path.join(bin_dir, name))
    for package in packages:
        with open(os.path.join(bin_dir, package + ".u"), "w") as f:
            f.write("ucc-standin package %s\nend\n" % package)
    with open(os.path.join(bin_dir, "ucc.control"), "w") as f:
        f.write(control)


def Run(tool, bin_dir, packages):
    subprocess.run(["sync"])
    started = time.perf_counter()
    subprocess.run([tool] + packages, cwd=bin_dir, stdout=subprocess.DEVNULL,
                   check=True)
    return time.perf_counter() - started


def Count(tool, bin_dir, packages):
    """Starts, phase 1 compiles and phase 3 compiles of one run."""
    compiler = os.path.join(bin_dir, "ucc.exe")
    with open(compiler, "w") as f:
        f.write(counting_compiler)
    os.chmod(compiler, 0o755)
    Reset(bin_dir, packages, "* stub\n")
    Run(tool, bin_dir, packages)
    # Counts of a run that did not deliver every package would mislead.
    delivered = os.listdir(os.path.join(bin_dir, "..", "Tarnel2"))
    if sorted(delivered) != [package + ".u" for package in packages]:
        sys.exit("%s: the run delivered %d of %d packages"
                 % (tool, len(delivered), len(packages)))
    with open(os.path.join(bin_dir, "ucc.log")) as f:
        starts = len(f.readlines())
    compiles = {"1": 0, "3": 0}
    with open(os.path.join(bin_dir, "compiles.log")) as f:
        lines = f.read().splitlines()
    if len(lines) != starts:
        sys.exit("%s: %d lines in ucc.log but %d starts seen"
                 % (tool, starts, len(lines)))
    for line in lines:
        phase, *names = line.split()
        compiles[phase] += len(names)
    return starts, compiles["1"], compiles["3"]


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--counts", default="1,2,5,10")
    parser.add_argument("tools", nargs="+", metavar="NAME=TOOL")
    args = parser.parse_args()
    tools = [(n, os.path.abspath(t)) for n, t in
             (t.split("=", 1) for t in args.tools)]
    counts = [int(c) for c in args.counts.split(",")]

    print("load average before: %.2f %.2f %.2f" % os.getloadavg())
    rows = []
    for count in counts:
        game, bin_dir, packages = MakeGame(count)
        times = {name: [] for name, _ in tools}
        try:
            counted = {name: Count(tool, bin_dir, packages)
                       for name, tool in tools}
            shutil.copy(standin, os.path.join(bin_dir, "ucc.exe"))
            for _ in range(args.runs):
                for name, tool in tools:
                    Reset(bin_dir, packages,
                          "* stub\n* pause 1000\n* cost 500\n")
                    times[name].append(Run(tool, bin_dir, packages))
        finally:
            shutil.rmtree(game)
        first = statistics.median(times[tools[0][0]])
        for name, _ in tools:
            starts, phase1, phase3 = counted[name]
            median = statistics.median(times[name])
            rows.append("| %d | %s | %d | %d (%d + %d) | %.2f s | %.2fx |"
                        % (count, name, starts, phase1 + phase3, phase1,
                           phase3, median, first / median))
        print("load average after %d packages: %.2f %.2f %.2f"
              % ((count,) + os.getloadavg()), flush=True)

    print()
    print("| packages | build | compiler starts | compiles (phase 1 + 3) "
          "| whole run, median of %d | %s / build |"
          % (args.runs, tools[0][0]))
    print("|---:|---|---:|---:|---:|---:|")
    for row in rows:
        print(row)


if __name__ == "__main__":
    main()

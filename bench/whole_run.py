#!/usr/bin/env python3
"""Times whole runs of one or more builds of the tool on a generated package
set, with the stand-in compiler, and splits the time into the compiler's runs,
the tool's start-up and the tool's own work (backup, stripping, restore). The
tool's own work is reported as a ratio to one `cp -r` of the same Classes
folders, measured in the same session.

  whole_run.py [--set big|mod] [--wine] [--runs N] [--no-flush]
               NAME=TOOL [NAME=TOOL ...]

Package sets:
  big  one package of 1,000 class files of about 20 KB each;
  mod  a set shaped like a real mod: 40 packages of 10 to 150 class files,
       1 KB to 60 KB each, most of them small.

The compiler runs in stub mode (it writes a short package without reading the
sources): otherwise its own reading of every package on each run would hide
the tool's work. Its runs are timed on their own and taken off, as many as a
run of each tool starts (the lines of ucc.log after its run); so is the
tool's start-up, timed as a run that prints the help text. Runs of the tools
alternate, so that drift of the machine touches them alike. With --wine the
tools and the compiler are the Windows builds under wine, in a prefix of
their own; the yardstick is still the native `cp -r`. With --no-flush every
tool is also timed under eatmydata, which turns each flush to disk into a
no-op: the ratio is what durability costs.

The own work is also measured directly, without the subtraction: one more
run of each tool per round on a terminal, where it writes each message at
once, times its second and fourth phases (backup and stripping, restore),
which start no compiler. Under wine this is the figure to trust: there the
compiler of the third phase gets a console of its own, whose making the
compiler's runs on their own do not contain.
"""
import argparse
import os
import pty
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests", "kill"))
sys.path.insert(0, os.path.join(here, "..", "tests", "e2e"))
from kill_campaign import ClassText  # noqa: E402
from run_suite import start_wine, stop_wine  # noqa: E402

root = os.path.abspath(os.path.join(here, ".."))


def MakeSet(game, kind):
    """Writes the package set; gives its package names, files and bytes."""
    rng = random.Random(1)
    if kind == "big":
        shapes = [("Big", [20000] * 1000)]
    else:
        # File counts and sizes spread evenly on a log scale, sizes skewed
        # towards small files, as in real mods.
        shapes = [("Pkg%02d" % p,
                   [int(1000 * 60 ** (rng.random() ** 3))
                    for _ in range(round(10 * 15 ** rng.random()))])
                  for p in range(40)]
    files = total = 0
    for package, sizes in shapes:
        classes = os.path.join(game, package, "Classes")
        os.makedirs(classes)
        for i, size in enumerate(sizes):
            data = ClassText(rng, i, size)
            files += 1
            total += len(data)
            with open(os.path.join(classes, "Gen%04d.uc" % i), "wb") as f:
                f.write(data)
    return [package for package, _ in shapes], files, total


def Once(command, cwd, prepare=None):
    if prepare:
        prepare()
    subprocess.run(["sync"])
    started = time.perf_counter()
    subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
    return time.perf_counter() - started


def PhaseTimes(command, cwd, prepare):
    """One run on a terminal, where the tool writes each message at once;
    gives the time from the second and from the fourth phase's announcement
    to its "Done!", added up: the work on class files, with no compiler run
    in it."""
    prepare()
    subprocess.run(["sync"])
    pid, terminal = pty.fork()
    if pid == 0:
        try:
            os.chdir(cwd)
            os.execvp(command[0], command)
        finally:
            # Only when the tool could not be started: the child must not
            # go on as a second benchmark.
            os._exit(127)
    output, arrivals = b"", []
    while True:
        try:
            data = os.read(terminal, 65536)
        except OSError:
            break
        if not data:
            break
        output += data
        arrivals.append((len(output), time.perf_counter()))
    os.waitpid(pid, 0)
    os.close(terminal)

    def Arrival(marker, start):
        """Where marker is found from start on, and when its end came."""
        at = output.index(marker, start)
        return at + len(marker), next(t for end, t in arrivals
                                      if end >= at + len(marker))

    total, position = 0.0, 0
    for announcement in (b"Processing classes", b"Cleanup..."):
        position, begun = Arrival(announcement, position)
        position, done = Arrival(b"Done!", position)
        total += done - begun
    return total


def main():
    parser = argparse.ArgumentParser(
        description=__doc__, formatter_class=argparse.RawTextHelpFormatter)
    parser.add_argument("--set", choices=("big", "mod"), default="big")
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--no-flush", action="store_true")
    parser.add_argument("tools", nargs="+", metavar="NAME=TOOL")
    args = parser.parse_args()
    tools = [(n, os.path.abspath(t)) for n, t in
             (t.split("=", 1) for t in args.tools)]

    prefix = []
    standin = os.path.join(root, "build", "default", "ucc-standin")
    wine_folder = None
    if args.wine:
        wine = shutil.which("wine")
        standin = os.path.join(root, "build", "windows", "ucc-standin.exe")
        wine_folder = start_wine(wine)
        prefix = [wine]

    game = tempfile.mkdtemp(prefix="whole-run.")
    bin_dir = os.path.join(game, "Bin")
    os.makedirs(bin_dir)
    os.makedirs(os.path.join(game, "Tarnel2"))
    packages, files, total = MakeSet(game, args.set)
    shutil.copy(standin, os.path.join(bin_dir, "ucc.exe"))
    with open(os.path.join(bin_dir, "ucc.control"), "w") as f:
        f.write("* stub\n")

    def ClearBuilds():
        for name in os.listdir(bin_dir):
            if name.endswith(".u") or name == "ucc.log":
                os.remove(os.path.join(bin_dir, name))

    def FillBuilds():
        ClearBuilds()
        for package in packages:
            open(os.path.join(bin_dir, package + ".u"), "w").close()

    # The compiler's runs, on their own: every package built already, so
    # each run only looks and leaves, as most runs within a run do. Taken
    # off per start, as many as each tool's run made.
    compiler_runs = 2 * len(packages)

    def Compilers():
        FillBuilds()
        started = time.perf_counter()
        for _ in range(compiler_runs):
            subprocess.run(prefix + [os.path.join(bin_dir, "ucc.exe"),
                                     "make"], cwd=bin_dir,
                           stdout=subprocess.DEVNULL, check=True)
        return time.perf_counter() - started

    copy_target = os.path.join(game, "Copy")
    copy_sources = [os.path.join(p, "Classes") for p in packages]

    def Copy():
        shutil.rmtree(copy_target, ignore_errors=True)
        os.makedirs(copy_target)
        return Once(["cp", "-r", "--parents"] + copy_sources + [copy_target],
                    game)

    whole = {name: [] for name, _ in tools}
    quiet = {name: [] for name, _ in tools}
    start = {name: [] for name, _ in tools}
    phases = {name: [] for name, _ in tools}
    starts = {}
    compilers, copies = [], []
    for _ in range(args.runs):
        for name, tool in tools:
            whole[name].append(Once(prefix + [tool] + packages, bin_dir,
                                    ClearBuilds))
            with open(os.path.join(bin_dir, "ucc.log")) as log:
                starts[name] = len(log.readlines())
            if args.no_flush:
                quiet[name].append(Once(["eatmydata"] + prefix + [tool] +
                                        packages, bin_dir, ClearBuilds))
            start[name].append(Once(prefix + [tool, "-?"], bin_dir))
            phases[name].append(PhaseTimes(prefix + [tool] + packages,
                                           bin_dir, ClearBuilds))
        compilers.append(Compilers())
        copies.append(Copy())
    per_start = statistics.median(compilers) / compiler_runs
    copy = statistics.median(copies)

    print("set %s%s: %d packages, %d class files, %.1f MB; median of %d runs"
          % (args.set, " under wine" if args.wine else "", len(packages),
             files, total / 1e6, args.runs))
    print("compiler, per start:    %7.1f ms" % (per_start * 1000))
    print("cp -r of Classes:       %7.3f s" % copy)
    for name, _ in tools:
        w = statistics.median(whole[name])
        s = statistics.median(start[name])
        compiler = starts[name] * per_start
        own = w - compiler - s
        print("%s:" % name)
        print("  whole run:            %7.3f s" % w)
        print("  compiler, %3d starts: %7.3f s" % (starts[name], compiler))
        print("  tool start-up:        %7.3f s" % s)
        print("  tool's own work:      %7.3f s  (%.1f MB/s of sources)" %
              (own, total / 1e6 / own))
        print("  own work / cp -r:     %7.1f x" % (own / copy))
        p = statistics.median(phases[name])
        print("  phases 2 and 4:       %7.3f s  (%.1f x cp -r)" % (p, p / copy))
        if args.no_flush:
            q = statistics.median(quiet[name])
            print("  whole run, no flush:  %7.3f s" % q)
            print("  durability cost:      %7.2f x  (with flushes / without)"
                  % (w / q))
    shutil.rmtree(game)
    if wine_folder:
        stop_wine(prefix[0], wine_folder)


if __name__ == "__main__":
    main()

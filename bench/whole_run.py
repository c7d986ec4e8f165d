#!/usr/bin/env python3
"""Times whole runs of the tool on a generated package of 1,000 class files
of about 20 KB each, with the stand-in compiler, and splits the time into the
compiler's two runs and the tool's own work (backup, nine passes per file,
restore). The tool's own work is reported as a ratio to `cp -r` of the same
Classes folder, and the cost of flushing backups to disk as a ratio to the
same run with every flush turned into a no-op (eatmydata)."""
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

build = os.path.join(here, "..", "build", "default")
tool = os.path.abspath(os.path.join(build, "build"))
standin = os.path.abspath(os.path.join(build, "ucc-standin"))
runs = int(os.environ.get("RUNS", "5"))

game = tempfile.mkdtemp(prefix="whole-run.")
bin_dir = os.path.join(game, "Bin")
classes = os.path.join(game, "Big", "Classes")
os.makedirs(bin_dir)
os.makedirs(classes)
os.makedirs(os.path.join(game, "Tarnel2"))
shutil.copy2(standin, os.path.join(bin_dir, "ucc.exe"))
rng = random.Random(1)
total = 0
for i in range(1000):
    data = ClassText(rng, i, 20000)
    total += len(data)
    with open(os.path.join(classes, "Gen%04d.uc" % i), "wb") as f:
        f.write(data)


def Timed(command, cwd, prepare=None):
    times = []
    for _ in range(runs):
        if prepare:
            prepare()
        subprocess.run(["sync"])
        started = time.perf_counter()
        subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def ClearBuilds():
    for name in ("Big.u", "BigSave.u", "ucc.log"):
        path = os.path.join(bin_dir, name)
        if os.path.exists(path):
            os.remove(path)


copy_target = os.path.join(game, "Copy")
whole = Timed([tool, "Big"], bin_dir, ClearBuilds)
no_flush = None
if shutil.which("eatmydata"):
    no_flush = Timed(["eatmydata", tool, "Big"], bin_dir, ClearBuilds)
compiler = Timed([os.path.join(bin_dir, "ucc.exe"), "make"], bin_dir,
                 ClearBuilds) * 2
copy = Timed(["cp", "-r", classes, copy_target], game,
             lambda: shutil.rmtree(copy_target, ignore_errors=True))
own = whole - compiler
print("package: 1000 class files, %.1f MB; median of %d runs" %
      (total / 1e6, runs))
print("whole run:            %7.3f s" % whole)
print("compiler, two runs:   %7.3f s" % compiler)
print("tool's own work:      %7.3f s  (%.1f MB/s of sources)" %
      (own, total / 1e6 / own))
print("cp -r of Classes:     %7.3f s" % copy)
print("own work / cp -r:     %7.1f x" % (own / copy))
if no_flush is not None:
    print("whole run, no flush:  %7.3f s" % no_flush)
    print("durability cost:      %7.2f x  (whole run with flushes / without)" %
          (whole / no_flush))
shutil.rmtree(game)

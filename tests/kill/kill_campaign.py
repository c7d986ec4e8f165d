#!/usr/bin/env python3
"""Kills the tool at many moments of a run and checks that nothing is lost.

A generated package of a few hundred class files makes the backup and restore
phases take measurable time; the stand-in compiler pauses on some runs so that
kills also land inside compiler runs. After every kill (SIGKILL to the tool
and the compiler it started; under wine, to the process that hosts the
program), the campaign checks that:
  - every class file's original bytes are whole in Classes or BackupClasses;
  - where backups were left, a new run refuses with the unfinished-run error
    and changes nothing;
  - after the restore command, every class file holds its original bytes and
    modification time, P.u is the full build wherever one had been made,
    nothing of the run is left, and a new run completes and delivers exactly
    the stripped build of a clean run.
It prints its figures and fails when a single file is lost or a check fails.
"""
import argparse
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "e2e"))
from harness import changed_paths, compilers_in, snapshot  # noqa: E402
from run_suite import start_wine, stop_wine  # noqa: E402

PACKAGE = "Big"
EDITOR = "Tarnel2"
GUARD = b"holds backups from an unfinished run!"


def ClassText(rng, index, size=12000):
    """A class-like CR LF text of about size bytes with every kind of block."""
    lines = ["// Generated class %d: function bodies, states and events." % index,
             "class Gen%d extends Actor;" % index, ""]
    for v in range(20):
        lines.append("var int Value%d; // set by function Reset%d" % (v, v))
    lines.append("native function int Count%d();" % index)
    while sum(len(l) + 2 for l in lines) < size:
        n = rng.randrange(1 << 30)
        kind = rng.randrange(4)
        if kind == 0:
            lines += ["", "simulated function F%d(int A)" % n, "{",
                      "\tif (A > %d) { A = 0; }" % (n % 97), "\treturn;", "}"]
        elif kind == 1:
            lines += ["", "event E%d()" % n, "{", "\tLog(\"event %d\");" % n, "}"]
        elif kind == 2:
            lines += ["", "state S%d" % n, "{", "\tfunction Tick(float D)",
                      "\t{", "\t}", "Begin:", "\tSleep(1.0);", "}"]
        else:
            lines += ["", "// function mentioned in a comment %d" % n,
                      "var float Rate%d;" % n]
    lines += ["", "defaultproperties", "{", "\tValue0=%d" % index, "}", ""]
    return "\r\n".join(lines).encode()


class Campaign:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.work = tempfile.mkdtemp(prefix="kill-campaign.")
        self.originals = {"Gen%03d.uc" % i: ClassText(self.rng, i, 10000)
                          for i in range(args.files)}
        self.wine = None
        if args.wine:
            self.wine = shutil.which("wine")
            self.wine_folder = start_wine(self.wine)
        self.env = dict(os.environ)
        self.game = os.path.join(self.work, "game")
        self.bin = os.path.join(self.game, "Bin")
        self.package = os.path.join(self.game, PACKAGE)
        self.classes = os.path.join(self.package, "Classes")
        self.backups = os.path.join(self.package, "BackupClasses")
        self.failures = []
        self.stuck = 0

    # -- game folder -------------------------------------------------------
    def Reset(self, control):
        shutil.rmtree(self.game, ignore_errors=True)
        os.makedirs(self.bin)
        os.makedirs(self.classes)
        os.makedirs(os.path.join(self.game, EDITOR))
        shutil.copy2(self.args.standin, os.path.join(self.bin, "ucc.exe"))
        # Whole-second times: a copy under wine keeps them to 100 ns only.
        for index, (name, data) in enumerate(self.originals.items()):
            path = os.path.join(self.classes, name)
            with open(path, "wb") as f:
                f.write(data)
            os.utime(path, (1_500_000_000 + index, 1_500_000_000 + index))
        with open(os.path.join(self.bin, "ucc.control"), "w") as f:
            f.write(control)

    def Times(self):
        """Modification times of the class files, as Reset left them."""
        return {n: os.stat(os.path.join(self.classes, n)).st_mtime_ns
                for n in self.originals}

    def Start(self, *arguments):
        self.started = time.time()
        command = [self.args.tool] + list(arguments or [PACKAGE])
        if self.args.wine:
            command = ["wine"] + command
        return subprocess.Popen(command, cwd=self.bin, env=self.env,
                                stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL,
                                start_new_session=True)

    def Run(self, *arguments):
        process = self.Start(*arguments)
        out, _ = process.communicate(timeout=600)
        self.ran_for = time.time() - self.started
        self.WaitForCompilers()
        return process.returncode, out

    def WaitForCompilers(self):
        """Waits until no compiler started in this game folder still runs.
        Under wine, a compiler whose console was owned by the killed
        program may hang for good in wine's own calls; after half a minute
        it is killed, and counted."""
        deadline = time.time() + 30
        while True:
            busy = compilers_in(self.bin)
            if not busy:
                return
            if time.time() > deadline:
                if not self.wine:
                    self.Fail("a compiler still runs half a minute after the "
                              "kill")
                for pid in busy:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                self.stuck += len(busy)
                deadline = time.time() + 30
            time.sleep(0.02)

    def Read(self, *parts):
        path = os.path.join(self.game, *parts)
        if not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def Fail(self, message):
        self.failures.append(message)
        print("FAIL:", message, flush=True)

    # -- campaign ----------------------------------------------------------
    def Reference(self, control):
        # The kills are spread over the time a run takes: the median of three.
        times = []
        for _ in range(3):
            self.Reset(control)
            code, out = self.Run()
            if code != 0:
                sys.exit("reference run failed with %d:\n%s" % (code, out))
            times.append(self.ran_for)
        print("a run takes %.2f s with compiler control %r" %
              (sorted(times)[1], control), flush=True)
        return sorted(times)[1], self.Read("Bin", PACKAGE + ".u"), \
            self.Read(EDITOR, PACKAGE + ".u"), out

    def Phase(self):
        runs = len((self.Read("Bin", "ucc.log") or b"").splitlines())
        saved = self.Read("Bin", PACKAGE + "Save.u") is not None
        backups = os.path.isdir(self.backups)
        if runs <= 1 and not backups:
            return 1
        if runs <= 1:
            return 2
        if saved:
            return 3
        return 4 if backups else 5

    def CheckNothingLost(self):
        lost = 0
        for name, data in self.originals.items():
            if self.Read(PACKAGE, "Classes", name) != data and \
                    self.Read(PACKAGE, "BackupClasses", name) != data:
                lost += 1
                self.Fail("%s: original bytes are in neither folder" % name)
        return lost

    def CheckPutBack(self, where, times, full, phase):
        """After a restore or a roll-back: the sources as they were, the
        full build wherever one had been made, nothing of the run left, the
        lock file included.
        Gives the number of class files that do not hold their original."""
        lost = 0
        for name, data in self.originals.items():
            path = os.path.join(self.classes, name)
            if self.Read(PACKAGE, "Classes", name) != data or \
                    os.stat(path).st_mtime_ns != times[name]:
                lost += 1
                self.Fail("%s: %s does not hold its original" % (where, name))
        for leftover in (self.backups,
                         os.path.join(self.package, "BackupClasses.partial"),
                         os.path.join(self.bin, PACKAGE + "Save.u"),
                         os.path.join(self.bin, "build.lock"),
                         os.path.join(self.game, "build.lock"),
                         os.path.join(self.package, "build.lock")):
            if os.path.exists(leftover):
                self.Fail("%s: %s is left" % (where, leftover))
        built = self.Read("Bin", PACKAGE + ".u")
        # Before the set-aside no build was made yet: the first compiler run
        # may have left none, or part of one when it was killed writing it.
        # Once one was made, it must be back.
        if built != full and (phase > 1 or (built is not None and
                                            not full.startswith(built))):
            self.Fail("%s: %s.u is not the full build" % (where, PACKAGE))
        return lost

    def CheckNextRun(self, where, full, stripped, complete):
        code, out = self.Run()
        if code != 0 or out != complete:
            self.Fail("%s, the next run: exit %d: %r" % (where, code, out))
        elif self.Read(EDITOR, PACKAGE + ".u") != stripped or \
                self.Read("Bin", PACKAGE + ".u") != full:
            self.Fail("%s, the next run delivered something else" % where)

    def Close(self):
        if self.wine:
            stop_wine(self.wine, self.wine_folder)
        shutil.rmtree(self.work, ignore_errors=True)

    def Go(self):
        controls = ["", "* pause %d\n" % self.args.pause]
        references = [self.Reference(c) for c in controls]
        full, stripped, complete = references[0][1:]
        if stripped == full:
            sys.exit("the reference run delivered an unstripped build")
        kills = lost = refused = 0
        phases = [0] * 6
        for i in range(self.args.kills):
            choice = i % 2
            self.Reset(controls[choice])
            times = self.Times()
            delay = self.rng.uniform(0, references[choice][0] * 1.05)
            process = self.Start()
            time.sleep(delay)
            try:
                if self.args.wine:
                    os.kill(process.pid, signal.SIGKILL)
                else:
                    os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            process.wait()
            if self.wine:
                # A compiler that the killed program was starting may take a
                # moment to show up as a process of its own.
                time.sleep(1.0)
            self.WaitForCompilers()
            process.communicate()
            kills += 1
            phase = self.Phase()
            phases[phase] += 1
            where = "kill %d (phase %d)" % (i, phase)
            lost += self.CheckNothingLost()
            if os.path.isdir(self.backups) and os.listdir(self.backups):
                before = snapshot(self.game)
                code, out = self.Run()
                if code != 1 or GUARD not in out:
                    self.Fail("%s: the run after it did not refuse: %r" %
                              (where, out))
                else:
                    # The lock files that the kill left, the folder's, the
                    # game's and the package's, are taken over and removed;
                    # that is all the refused run may change.
                    changed = sorted(changed_paths(before,
                                                   snapshot(self.game)) -
                                     {"Bin", "Bin/build.lock", "build.lock",
                                      PACKAGE, PACKAGE + "/build.lock"})
                    if changed:
                        self.Fail("%s: the refused run changed %s" %
                                  (where, ", ".join(changed[:5])))
                refused += 1
            code, out = self.Run("-restore", PACKAGE)
            if code != 0:
                self.Fail("%s: the restore failed: %r" % (where, out))
            lost += self.CheckPutBack(where + ", restored", times, full,
                                      phase)
            self.CheckNextRun(where, full, stripped, complete)
            if kills % 10 == 0:
                print("%d kills, %d files lost so far" % (kills, lost),
                      flush=True)

        label = "wine" if self.args.wine else "native"
        print("kill campaign (%s): %d kills (phase 1: %d, 2: %d, 3: %d, 4: %d,"
              " after the run: %d), %d restored, %d runs refused by the"
              " unfinished-run guard, %d files lost; %d compilers hung after"
              " the kill and were killed" %
              (label, kills, phases[1], phases[2], phases[3], phases[4],
               phases[5], kills, refused, lost, self.stuck))
        self.Close()
        return 1 if self.failures or lost else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--wine", action="store_true")
    parser.add_argument("--kills", type=int, default=200)
    parser.add_argument("--files", type=int, default=200)
    parser.add_argument("--pause", type=int, default=150,
                        help="compiler pause in ms on every other kill")
    parser.add_argument("--seed", type=int, default=20261212)
    args = parser.parse_args()
    RequirePrograms(args)
    sys.exit(Campaign(args).Go())


def RequirePrograms(args):
    """Ends the campaign when the programs it runs are missing: a failure
    under CI, a skip elsewhere."""
    missing = [p for p in (args.tool, args.standin) if not os.path.isfile(p)]
    if args.wine and shutil.which("wine") is None:
        missing.append("wine")
    if missing:
        print("missing:", ", ".join(missing))
        sys.exit(1 if os.environ.get("CI") == "true" else 77)


if __name__ == "__main__":
    main()

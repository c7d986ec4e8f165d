"""One run at a time per program folder: the lock on build.lock, the refusal
of a second run, and a lock that dies with its holder."""

import os
import random
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from harness import (BANNER, HELP, IS_WINE, LOCK_FILE, RUN_TIMEOUT,
                     EndToEndTest, GameFolder, Result, another_run,
                     another_run_in_game, compiled, compilers_in, crlf, msg,
                     snapshot, staging_output, tool_path, with_reason,
                     wrap_command)


def class_text(index):
    """A small class with a body, a state and an event to strip."""
    return crlf("class Gen%d extends Actor;" % index, "", "var int Value;",
                "", "function F%d()" % index, "{", "\tValue = %d;" % index,
                "}", "", "state Idle", "{", "}", "", "event Touch()", "{",
                "}", "", "defaultproperties", "{", "\tValue=%d" % index, "}")


def start(game, args, deliverable="build", folder="Bin", env=None):
    """Starts the tool in the game's folder without waiting for it. Its
    output goes to files: a process that the compiler leaves behind may
    hold a pipe open (under wine, every process inherits the loader's
    standard streams)."""
    out, err = tempfile.TemporaryFile(), tempfile.TemporaryFile()
    process = subprocess.Popen(
        wrap_command(tool_path(deliverable), args), cwd=game.path(folder),
        stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env)
    process.given = (args, out, err)
    return process


def finish(process):
    process.wait(timeout=RUN_TIMEOUT)
    args, out, err = process.given
    streams = []
    for stream in (out, err):
        stream.seek(0)
        streams.append(stream.read())
        stream.close()
    return Result(args, process.returncode, *streams)


def run(game, args, deliverable="build", folder="Bin"):
    return finish(start(game, args, deliverable, folder))


def wait_for(condition, what, timeout=RUN_TIMEOUT):
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.001)


def wait_for_compilers(game, timeout=30):
    """Waits until no compiler runs in this game folder. Under wine, a
    compiler whose console was owned by a killed program may hang for good
    in wine's own calls; it is killed after the timeout."""
    deadline = time.monotonic() + timeout
    while compilers_in(game.path("Bin")):
        if time.monotonic() > deadline:
            if not IS_WINE:
                raise AssertionError("a compiler still runs")
            for pid in compilers_in(game.path("Bin")):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        time.sleep(0.01)


def phase_of(game):
    """Which phase a run in this folder is in, from what it leaves on disk:
    0 before its first compiler run, 1 to 4 in a phase, 5 when done."""
    runs = len(game.compiler_runs())
    backups = game.exists("Gen/BackupClasses") or game.exists("Gen/BackupClasses.partial")
    if runs == 0:
        return 0
    if runs == 1:
        return 2 if backups else 1
    if game.exists("Bin/GenSave.u"):
        return 3
    return 4 if backups else 5


class ConcurrentPairsTest(EndToEndTest):
    """Two runs on one package, the second started while the first is in
    each of its phases in turn: one does the work, the other is refused and
    touches nothing. Prints its figures."""

    PAIRS = 10
    FILES = 60 if IS_WINE else 300

    def reset(self, game, originals):
        for relative in ("Bin/Gen.u", "Bin/GenSave.u", "Bin/ucc.log",
                         "Tarnel2/Gen.u"):
            if game.exists(relative):
                os.remove(game.path(*relative.split("/")))
        for relative in ("Gen/BackupClasses", "Gen/BackupClasses.partial"):
            shutil.rmtree(game.path(*relative.split("/")), ignore_errors=True)
        for name, (data, mtime) in originals.items():
            path = game.path("Gen", "Classes", name)
            with open(path, "wb") as out:
                out.write(data)
            os.utime(path, (mtime, mtime))

    def test_one_run_works_and_the_other_is_refused(self):
        game = GameFolder(self)
        originals = {}
        for i in range(self.FILES):
            name = "Gen%03d.uc" % i
            originals[name] = (class_text(i),
                               os.stat(game.write("Gen/Classes/" + name,
                                                  class_text(i))).st_mtime)
        # Pauses keep both compiler runs open long enough to land in.
        game.set_control("* pause 150\n")
        self.assertRun(game.run(["Gen"]), staging_output(phase1=compiled("Gen")),
                       0)
        full, stripped = game.read("Bin/Gen.u"), game.read("Tarnel2/Gen.u")
        self.assertNotEqual(full, stripped)

        rng = random.Random(8)
        full_output = staging_output(phase1=compiled("Gen"))
        refused_output = BANNER + another_run(game)
        phases = [0] * 6
        refusals = sequential = lost = 0
        for pair in range(self.PAIRS):
            self.reset(game, originals)
            # Pair 0, 5, ... start together; the others wait for a phase.
            target = pair % 5
            first = start(game, ["Gen"])
            if target:
                wait_for(lambda: phase_of(game) >= target, "phase %d" % target)
                time.sleep(rng.uniform(0, 0.01))
            phases[phase_of(game)] += 1
            second = start(game, ["Gen.u"], "build-alt" if pair % 2 else "build")
            results = [finish(first), finish(second)]
            wait_for_compilers(game)
            context = "pair %d, started in phase %d" % (pair, target)
            outputs = sorted(r.stdout for r in results)
            if outputs == sorted([full_output, refused_output]):
                refusals += 1
                worked = [r for r in results if r.stdout == full_output][0]
                refused = [r for r in results if r.stdout != full_output][0]
                self.assertEqual((worked.returncode, refused.returncode),
                                 (0, 1), context)
                self.assertEqual(len(game.compiler_runs()), 2, context)
            else:
                # The second may start only once the first has ended: then
                # both work, one after the other.
                self.assertEqual(outputs, [full_output, full_output], context)
                sequential += 1
            for name, (data, mtime) in originals.items():
                path = game.path("Gen", "Classes", name)
                if game.read("Gen/Classes/" + name) != data or \
                        os.stat(path).st_mtime != mtime:
                    lost += 1
            self.assertEqual(game.read("Bin/Gen.u"), full, context)
            delivered = [game.read(p) for p in ("Tarnel2/Gen.u",
                                                "Tarnel/Gen.u")
                         if game.exists(p)]
            self.assertIn(stripped, delivered, context)
            for leftover in ("Gen/BackupClasses", "Gen/BackupClasses.partial",
                             "Bin/GenSave.u", "Bin/" + LOCK_FILE):
                self.assertFalse(game.exists(leftover), context + leftover)
            if game.exists("Tarnel/Gen.u"):
                os.remove(game.path("Tarnel", "Gen.u"))
        print("\nrun lock (%s): %d pairs (second started before the first's "
              "compiler: %d, in phase 1: %d, 2: %d, 3: %d, 4: %d, after it: "
              "%d), %d refused, %d one after the other, %d files lost"
              % ("wine" if IS_WINE else "native", self.PAIRS, phases[0],
                 phases[1], phases[2], phases[3], phases[4], phases[5],
                 refusals, sequential, lost), flush=True)
        self.assertEqual(lost, 0)
        self.assertGreater(refusals, self.PAIRS // 2)


class LockTest(EndToEndTest):
    def busy_game(self, control):
        """A game with packages Alpha and Beta and a run on Alpha that is
        inside its first compiler run."""
        game = GameFolder(self)
        game.add_package("Alpha", {"Alpha.uc": class_text(1)})
        game.add_package("Beta", {"Beta.uc": class_text(2)})
        game.set_control(control)
        before = game.snapshot()
        holder = start(game, ["Alpha"])
        self.addCleanup(lambda: holder.poll() is None and holder.kill())
        wait_for(lambda: game.compiler_runs(), "the first compiler run")
        return game, before, holder

    def test_other_package_and_help_while_a_run_holds_the_lock(self):
        game, before, holder = self.busy_game("1 pause 2000\n")
        cases = [
            (["Beta"], "build", BANNER + another_run(game), 1),
            (["Alpha", "Beta"], "build-alt", BANNER + another_run(game), 1),
            (["-?"], "build", BANNER + HELP, 0),
            ([], "build-alt", BANNER + HELP, 0),
        ]
        for args, deliverable, stdout, code in cases:
            with self.subTest(args=args, deliverable=deliverable):
                self.assertRun(run(game, args, deliverable), stdout, code)
        self.assertEqual(game.compiler_runs(), ["make"])
        self.assertRun(finish(holder),
                       staging_output(phase1=compiled("Alpha", "Beta")), 0)
        self.assertChanged(before, game.snapshot(), [
            "Bin/Alpha.u", "Bin/Beta.u", "Bin/ucc.log", "Tarnel2/Alpha.u"])

    def test_run_from_another_program_folder_is_refused(self):
        # Bin2 beside Bin: one run at a time per game, whatever the package;
        # the restore command too.
        game, before, holder = self.busy_game("1 pause 2000\n")
        os.mkdir(game.path("Bin2"))
        shutil.copy2(game.path("Bin", "ucc.exe"), game.path("Bin2", "ucc.exe"))
        bin2 = snapshot(game.path("Bin2"))
        for args, deliverable in ((["Beta"], "build"),
                                  (["-restore", "Beta"], "build-alt")):
            with self.subTest(args=args):
                self.assertRun(run(game, args, deliverable, "Bin2"),
                               BANNER + another_run_in_game(game), 1)
        self.assertEqual(snapshot(game.path("Bin2")), bin2)
        self.assertEqual(game.compiler_runs(), ["make"])
        self.assertRun(finish(holder),
                       staging_output(phase1=compiled("Alpha", "Beta")), 0)
        self.assertChanged(before, game.snapshot(), [
            "Bin/Alpha.u", "Bin/Beta.u", "Bin/ucc.log", "Tarnel2/Alpha.u",
            "Bin2", "Bin2/ucc.exe"])

    def test_killed_run_leaves_no_lock(self):
        # Killed in its first compiler run; in the second case that compiler
        # has left a process behind that outlives the killed run, as a
        # compiler that starts a server does. Neither may keep the folder
        # locked.
        # The lingering process must outlive the kill and the next run, which
        # under wine takes seconds.
        linger = 8000 if IS_WINE else 3000
        for control, lingering in (("1 pause 1000\n", False),
                                   ("1 linger %d\n1 pause 1000\n" % linger,
                                    True)):
            with self.subTest(lingering=lingering):
                game, _, holder = self.busy_game(control)
                self.addCleanup(wait_for,
                                lambda: not game.exists("Bin/ucc.lingering"),
                                "the lingering process")
                # The compiler dies with the run: the process it leaves
                # must be running before the kill, or under wine it may hang
                # half-started.
                if lingering:
                    wait_for(lambda: game.exists("Bin/ucc.lingering") and
                             game.read("Bin/ucc.lingering").startswith(
                                 b"running"),
                             "the lingering process to run")
                # Under wine, the process that hosts the program: the system
                # lets go of its handles.
                os.kill(holder.pid, signal.SIGKILL)
                holder.wait(timeout=RUN_TIMEOUT)
                wait_for_compilers(game)
                # Whether the killed run's compiler went on to build is
                # wine's business; the next run builds from scratch.
                for built in ("Alpha.u", "Beta.u"):
                    if game.exists("Bin/" + built):
                        os.remove(game.path("Bin", built))
                if not IS_WINE:
                    # The file stays after a kill; it is no lock.
                    self.assertTrue(game.exists("Bin/" + LOCK_FILE))
                self.assertRun(run(game, ["Beta"]), staging_output(
                    phase1=compiled("Alpha", "Beta")), 0)
                self.assertFalse(game.exists("Bin/" + LOCK_FILE))
                self.assertEqual(game.exists("Bin/ucc.lingering"), lingering,
                                 "the next run must start while the process "
                                 "lives")

    def test_process_left_by_the_compiler_outlives_the_run(self):
        game = GameFolder(self)
        game.add_package("Alpha", {"Alpha.uc": class_text(1)})
        # It must outlive two runs.
        game.set_control("1 linger %d\n" % (5000 if IS_WINE else 3000))
        self.addCleanup(wait_for,
                        lambda: not game.exists("Bin/ucc.lingering"),
                        "the lingering process")
        expected = staging_output(phase1=compiled("Alpha"))
        self.assertRun(run(game, ["Alpha"]), expected, 0)
        self.assertTrue(game.exists("Bin/ucc.lingering"))
        self.assertRun(run(game, ["Alpha"]), expected, 0)
        self.assertTrue(game.exists("Bin/ucc.lingering"),
                        "the second run must start while the process lives")

    def test_lock_file_that_cannot_be_created(self):
        # A folder where the program folder's or the game folder's lock file
        # belongs: it can be neither created nor locked, and the run stops
        # before its package check.
        for folder in (("Bin",), ()):
            with self.subTest(folder=folder):
                game = GameFolder(self)
                game.add_package("Alpha", {"Alpha.uc": class_text(1)})
                os.mkdir(game.path(*folder, LOCK_FILE))
                before = game.snapshot()
                expected = BANNER + with_reason(
                    "Error, Could not create '%s'!\r\n"
                    % game.shown(*folder, LOCK_FILE))
                self.assertRun(game.run(["Alpha", "Missing"]), expected, 1)
                self.assertChanged(before, game.snapshot(), [],
                                   folder_times=True)


if __name__ == "__main__":
    unittest.main()

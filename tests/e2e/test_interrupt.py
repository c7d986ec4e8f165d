"""A run whose output is closed under it, and console events under wine: the
run either completes or puts everything back before it ends."""

import fcntl
import os
import random
import signal
import subprocess
import time
import unittest

from harness import (BANNER, BIN_DIR, IS_WINE, LOCK_FILE, RUN_TIMEOUT, EndToEndTest,
                     GameFolder, compiled, msg, require, shown_path,
                     staging_output, tool_path, wrap_command)
from test_run_lock import wait_for
from test_staging import ALPHA_EDITOR, ALPHA_FULL

INTERRUPTED = msg("Error, Run interrupted! Putting everything back.\r\n")
DONE = msg("Done!\r\n")


class ClosedOutputTest(EndToEndTest):
    def test_reader_that_stops_early(self):
        # As `build Alpha | head -c 1`: the reader is gone while a compiler
        # runs, and every later write of the tool fails; the tool goes on.
        # The second compiler writes to the null device and builds. The
        # first shares the closed output: a Windows program's write fails,
        # while the Linux stand-in dies of SIGPIPE, a crash whose run builds
        # nothing.
        complete = (["make", "make"], ["Bin/Alpha.u", "Bin/ucc.log",
                                       "Tarnel2/Alpha.u"], 0)
        crashed = (["make"], ["Bin/ucc.log"], 1)
        phase3 = msg("Building packages for Tarnel use...")
        # Compiler run, bytes to read before the reader goes, the outcome.
        cases = [(1, lambda got: len(got) >= 1,
                  complete if IS_WINE else crashed),
                 (2, lambda got: got.endswith(phase3), complete)]
        for run, read_enough, (runs, changed, code) in cases:
            with self.subTest(compiler_run=run):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                game.set_control("%d pause 500\n" % run)
                before = game.snapshot()
                reader, writer = os.pipe()
                tool = subprocess.Popen(
                    wrap_command(tool_path("build"), ["Alpha"]),
                    cwd=game.path("Bin"), stdin=subprocess.DEVNULL,
                    stdout=writer, stderr=subprocess.DEVNULL)
                os.close(writer)
                got = b""
                while not read_enough(got):
                    got += os.read(reader, 1)
                os.close(reader)
                self.assertEqual(tool.wait(RUN_TIMEOUT), code)
                after = game.snapshot()
                self.assertEqual(game.compiler_runs(), runs)
                self.assertChanged(before, after, changed)
                self.assertSame(before, after, "Alpha/Classes")
                if code == 0:
                    self.assertPackage(game, "Bin/Alpha.u", "Alpha",
                                       ALPHA_FULL)
                    self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha",
                                       ALPHA_EDITOR)


def blocked_writing(pid):
    """True when a thread of the process waits to write to a full pipe."""
    for thread in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/wchan" % (pid, thread)) as f:
                if f.read().endswith("pipe_write"):
                    return True
        except OSError:
            pass
    return False


class InterruptBeforeCompilerTest(EndToEndTest):
    """An interrupt that comes while the tool writes the messages that go out
    right before a compiler start: that compiler does not start. The tool's
    output is a pipe of one page that the test fills, so that the write
    waits; the interrupt comes while it waits."""

    PAGE = 4096

    def test_no_compiler_starts_after_the_interrupt(self):
        phase1 = BANNER + msg("Building packages...")
        phase3 = (phase1 + compiled("Alpha") + DONE +
                  msg("Processing classes for Tarnel use...") + DONE +
                  msg("Building packages for Tarnel use..."))
        # The compiler start to stop, the compiler runs expected, what is
        # left changed.
        cases = [(1, phase1, [], []),
                 (2, phase3, ["make"], ["Bin/Alpha.u", "Bin/ucc.log"])]
        for run, output, runs, changed in cases:
            with self.subTest(compiler_run=run):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                game.set_control("1 pause 500\n")
                before = game.snapshot()
                reader, writer = os.pipe()
                fcntl.fcntl(writer, fcntl.F_SETPIPE_SZ, self.PAGE)
                if run == 1:
                    os.write(writer, b"-" * self.PAGE)
                tool = subprocess.Popen(
                    wrap_command(tool_path("build"), ["Alpha"]),
                    cwd=game.path("Bin"), stdin=subprocess.DEVNULL,
                    stdout=writer, stderr=subprocess.DEVNULL)
                self.addCleanup(lambda t=tool: t.poll() is None and t.kill())
                got = b""
                if run == 2:
                    # The first compiler's output fills the rest of the page
                    # that the tool writes to next.
                    while not got.endswith(phase1):
                        got += os.read(reader, self.PAGE)
                    wait_for(lambda: game.compiler_runs(), "the compiler")
                    os.write(writer,
                             b"-" * (self.PAGE - len(compiled("Alpha"))))
                wait_for(lambda: blocked_writing(tool.pid),
                         "the tool's write to wait")
                tool.send_signal(signal.SIGINT)
                if IS_WINE:
                    # Wine, as Windows, runs the program's handler on a
                    # thread that it starts for the interrupt; the write
                    # must not end before that thread has run.
                    time.sleep(1)
                os.close(writer)
                while True:
                    data = os.read(reader, self.PAGE)
                    if not data:
                        break
                    got += data
                os.close(reader)
                self.assertEqual(tool.wait(RUN_TIMEOUT), 1)
                self.assertEqual(got.replace(b"-", b""),
                                 output + INTERRUPTED + DONE)
                self.assertEqual(game.compiler_runs(), runs)
                self.assertChanged(before, game.snapshot(), changed)
                self.assertSame(before, game.snapshot(), "Alpha/Classes")


@unittest.skipUnless(IS_WINE, "console events are a Windows matter")
class ConsoleEventTest(EndToEndTest):
    """Ctrl+C sent to the console the program shares with a test helper, at
    moments spread over a run. Prints its figures."""

    RUNS = 12

    def test_handler_called_directly(self):
        helper = os.path.join(BIN_DIR, "console_events.exe")
        require(os.path.isfile(helper), "console_events.exe not built")
        # The last mode starts the stand-in as a compiler that would run
        # for a minute.
        game = GameFolder(self)
        game.set_control("* pause 60000\n")
        for mode in ("handler", "handler-timeout", "handler-compiler",
                     "handler-compiler-ctrl-c"):
            with self.subTest(mode=mode):
                done = subprocess.run(wrap_command(helper, [mode]),
                                      cwd=game.path("Bin"),
                                      stdin=subprocess.DEVNULL,
                                      capture_output=True, timeout=RUN_TIMEOUT)
                self.assertEqual(done.returncode, 0, done.stdout.decode())

    def run_with_ctrl_c(self, game, delay_ms):
        helper = os.path.join(BIN_DIR, "console_events.exe")
        done = subprocess.run(
            wrap_command(helper, ["send", str(delay_ms),
                                  shown_path(tool_path("build")), "Gen"]),
            cwd=game.path("Bin"), stdin=subprocess.DEVNULL,
            capture_output=True, timeout=RUN_TIMEOUT)
        return done.returncode, done.stdout, done.stderr

    def test_compiler_ended_by_ctrl_c(self):
        # The exit code Windows gives a program that Ctrl+C ended is the
        # interrupt's first sign when the program's own handler has not run
        # yet. Wine gives 0 instead, so the code is made here.
        ended_by_ctrl_c = "-1073741510"  # 0xC000013A
        phase1 = BANNER + msg("Building packages...")
        cases = [("1", phase1 + INTERRUPTED + DONE, []),
                 ("2", phase1 + compiled("Alpha") + DONE +
                  msg("Processing classes for Tarnel use...") + DONE +
                  msg("Building packages for Tarnel use...") + INTERRUPTED +
                  DONE, ["Bin/Alpha.u"])]
        for run, output, changed in cases:
            with self.subTest(run=run):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                game.set_control("%s exit %s\n" % (run, ended_by_ctrl_c))
                before = game.snapshot()
                self.assertRun(game.run(["Alpha"]), output, 1)
                after = game.snapshot()
                self.assertChanged(before, after, changed + ["Bin/ucc.log"])
                if changed:
                    self.assertPackage(game, "Bin/Alpha.u", "Alpha",
                                       ALPHA_FULL)

    def test_ctrl_c_puts_everything_back(self):
        helper = os.path.join(BIN_DIR, "console_events.exe")
        require(os.path.isfile(helper), "console_events.exe not built")
        files = {"Gen%02d.uc" % i: ALPHA_FULL["Alpha.uc"] for i in range(40)}
        complete = staging_output(phase1=compiled("Gen"))
        # Ctrl+C reaches every program on the console on a thread of its
        # own: the first compiler may end by it before the program's handler
        # has run. The package is then reported as not built, and nothing
        # else is touched. Wine ends such a compiler with exit code 0, where
        # Windows gives the code that tells the program of the interrupt.
        compiler_first = staging_output(
            phase1=msg("Error, Package 'Gen' was not built!\r\n"))

        def fresh_game():
            game = GameFolder(self)
            game.add_package("Gen", files)
            game.set_control("* pause 400\n")
            return game

        # A run that is never interrupted: how long the helper takes.
        game = fresh_game()
        started = time.monotonic()
        code, out, _ = self.run_with_ctrl_c(game, 600000)
        length = time.monotonic() - started
        self.assertEqual((code, out), (0, complete))
        full, stripped = game.read("Bin/Gen.u"), game.read("Tarnel2/Gen.u")

        rng = random.Random(12)
        interrupted = lost = 0
        phases = [0] * 6
        for run in range(self.RUNS):
            game = fresh_game()
            before = game.snapshot()
            # Not so early that the program may not have set up its handler:
            # Ctrl+C then ends it at once, as it should, but shows nothing.
            delay = rng.uniform(0.1, 1.0) * length
            code, out, err = self.run_with_ctrl_c(game, int(delay * 1000))
            context = "run %d, Ctrl+C after %.2f s: %r %r" % (run, delay, out,
                                                               err)
            if (code, out) == (0, complete):
                phases[4] += 1
            elif (code, out) == (1, compiler_first):
                phases[5] += 1
            else:
                self.assertEqual(code, 1, context)
                self.assertTrue(out.endswith(INTERRUPTED + DONE), context)
                self.assertEqual(out.count(INTERRUPTED), 1, context)
                interrupted += 1
                phases[out.count(DONE) - 1] += 1
            after = game.snapshot()
            lost += len([n for n in files if after["Gen/Classes/" + n] !=
                         before["Gen/Classes/" + n]])
            for leftover in ("Gen/BackupClasses", "Gen/BackupClasses.partial",
                             "Bin/GenSave.u", "Bin/" + LOCK_FILE):
                self.assertFalse(game.exists(leftover), context + leftover)
            if game.exists("Bin/Gen.u"):
                self.assertEqual(game.read("Bin/Gen.u"), full, context)
            else:
                # Only an interrupt in the first compiler run leaves no build.
                self.assertTrue(out.count(DONE) == 1 or out == compiler_first,
                                context)
            self.assertRun(game.run(["Gen"]), complete, 0)
            self.assertEqual(game.read("Tarnel2/Gen.u"), stripped)
        print("\nCtrl+C under wine: %d runs, %d interrupted (in phase 1: %d, "
              "2: %d, 3: %d), %d finished first, %d with the first compiler "
              "ended before the handler ran, %d files lost"
              % (self.RUNS, interrupted, phases[0], phases[1], phases[2],
                 phases[4], phases[5], lost), flush=True)
        self.assertEqual(lost, 0)
        self.assertGreater(interrupted, 0)


if __name__ == "__main__":
    unittest.main()

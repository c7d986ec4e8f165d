"""A run whose output is closed under it, and console events under wine: the
run either completes or puts everything back before it ends."""

import os
import random
import subprocess
import time
import unittest

from harness import (BIN_DIR, IS_WINE, LOCK_FILE, RUN_TIMEOUT, EndToEndTest,
                     GameFolder, compiled, msg, require, shown_path,
                     staging_output, tool_path, wrap_command)
from test_staging import ALPHA_EDITOR, ALPHA_FULL

INTERRUPTED = msg("Error, Run interrupted! Putting everything back.\r\n")
DONE = msg("Done!\r\n")


class ClosedOutputTest(EndToEndTest):
    def test_reader_that_stops_after_one_byte(self):
        # As `build Alpha | head -c 1`: the reader is gone while the first
        # compiler runs, and every later write of the tool fails.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.set_control("1 pause 500\n")
        before = game.snapshot()
        reader, writer = os.pipe()
        tool = subprocess.Popen(wrap_command(tool_path("build"), ["Alpha"]),
                                cwd=game.path("Bin"), stdin=subprocess.DEVNULL,
                                stdout=writer, stderr=subprocess.DEVNULL)
        os.close(writer)
        self.assertEqual(len(os.read(reader, 1)), 1)
        os.close(reader)
        self.assertEqual(tool.wait(RUN_TIMEOUT), 0)
        after = game.snapshot()
        self.assertEqual(game.compiler_runs(), ["make", "make"])
        self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log",
                                           "Tarnel2/Alpha.u"])
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha", ALPHA_EDITOR)



@unittest.skipUnless(IS_WINE, "console events are a Windows matter")
class ConsoleEventTest(EndToEndTest):
    """Ctrl+C sent to the console the program shares with a test helper, at
    moments spread over a run. Prints its figures."""

    RUNS = 12

    def test_handler_called_directly(self):
        helper = os.path.join(BIN_DIR, "console_events.exe")
        require(os.path.isfile(helper), "console_events.exe not built")
        for mode in ("handler", "handler-timeout"):
            with self.subTest(mode=mode):
                done = subprocess.run(wrap_command(helper, [mode]),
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

    def test_ctrl_c_puts_everything_back(self):
        helper = os.path.join(BIN_DIR, "console_events.exe")
        require(os.path.isfile(helper), "console_events.exe not built")
        files = {"Gen%02d.uc" % i: ALPHA_FULL["Alpha.uc"] for i in range(40)}
        complete = staging_output(phase1=compiled("Gen"))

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
        phases = [0] * 5
        for run in range(self.RUNS):
            game = fresh_game()
            before = game.snapshot()
            delay = rng.uniform(0.05, 1.0) * length
            code, out, err = self.run_with_ctrl_c(game, int(delay * 1000))
            context = "run %d, Ctrl+C after %.2f s: %r %r" % (run, delay, out,
                                                               err)
            if (code, out) == (0, complete):
                phases[4] += 1
            else:
                self.assertEqual(code, 1, context)
                self.assertTrue(out.endswith(INTERRUPTED + DONE), context)
                self.assertEqual(out.count(INTERRUPTED), 1, context)
                interrupted += 1
                phases[out.count(DONE) - 1] += 1
            after = game.snapshot()
            lost += len([n for n in files if after["Gen/Classes/" + n] !=
                         before["Gen/Classes/" + n]])
            for leftover in ("Gen/BackupClasses", "Gen/BackupTemp",
                             "Bin/GenSave.u", "Bin/" + LOCK_FILE):
                self.assertFalse(game.exists(leftover), context + leftover)
            if game.exists("Bin/Gen.u"):
                self.assertEqual(game.read("Bin/Gen.u"), full, context)
            else:
                # Only an interrupt in the first compiler run leaves no build.
                self.assertEqual(out.count(DONE), 1, context)
            self.assertRun(game.run(["Gen"]), complete, 0)
            self.assertEqual(game.read("Tarnel2/Gen.u"), stripped)
        print("\nCtrl+C under wine: %d runs, %d interrupted (in phase 1: %d, "
              "2: %d, 3: %d), %d finished first, %d files lost"
              % (self.RUNS, interrupted, phases[0], phases[1], phases[2],
                 phases[4], lost), flush=True)
        self.assertEqual(lost, 0)
        self.assertGreater(interrupted, 0)


if __name__ == "__main__":
    unittest.main()

"""A tool killed outright while its compiler runs leaves no compiler behind:
the compiler dies with it, natively and under wine."""

import os
import signal
import time
import unittest

from harness import EndToEndTest, GameFolder, compilers_in
from test_run_lock import class_text, start, wait_for

# How long the compiler would run; the test never waits that long.
MINUTE_MS = 60000


def compilers_left_by_kill(test, game, run):
    """Starts `build Alpha`, kills it with SIGKILL while its run-th compiler
    start is paused for a minute, and gives the compilers still running in
    the game's program folder a second later."""
    game.add_package("Alpha", {"Alpha.uc": class_text(1)})
    game.set_control("%d pause %d\n" % (run, MINUTE_MS))
    tool = start(game, ["Alpha"])
    # A compiler that the tool left behind must not outlive the test.
    test.addCleanup(end_compilers, game)
    wait_for(lambda: len(game.compiler_runs()) == run, "compiler run %d" % run)
    # Under wine, the process that hosts the program.
    os.kill(tool.pid, signal.SIGKILL)
    tool.wait(timeout=60)
    time.sleep(1)
    return compilers_in(game.path("Bin"))


def end_compilers(game):
    for pid in compilers_in(game.path("Bin")):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


class CompilerDiesWithToolTest(EndToEndTest):
    def test_no_compiler_left_after_a_kill(self):
        # Phase 1's compiler shares the tool's console; phase 3's has one of
        # its own.
        for run in (1, 2):
            with self.subTest(compiler_run=run):
                game = GameFolder(self)
                self.assertEqual(compilers_left_by_kill(self, game, run), [])


if __name__ == "__main__":
    unittest.main()

"""How the compiler ends: a crash is no build, whatever it wrote, and a stop
request to the tool alone ends a compiler that would run for a minute."""

import os
import signal
import time
import unittest

from harness import (BANNER, IS_WINE, EndToEndTest, GameFolder, compiled,
                     compilers_in, msg, staging_output)
from test_bad_input import not_built
from test_killed_tool import end_compilers
from test_run_lock import class_text, finish, start, wait_for
from test_staging import ALPHA_EDITOR, ALPHA_FULL

# How the tool names the stand-in's crash: a segmentation fault natively, an
# access violation's exception code under wine.
CRASHED = msg("Error, The compiler crashed (%s)!\r\n"
              % ("0xC0000005" if IS_WINE else "SIGSEGV"))
INTERRUPTED = msg("Error, Run interrupted! Putting everything back.\r\n")
DONE = msg("Done!\r\n")
BETA_FULL = {"Beta.uc": class_text(2)}
# Beta has no build yet: a crashed run must leave it none.
OLD_BUILDS = {"Bin/Alpha.u": b"the game's Alpha",
              "Tarnel2/Alpha.u": b"the editor's Alpha"}
MINUTE_MS = 60000


def not_built_for_editor(package):
    return msg("Error, Package '%s' was not built for Tarnel use!\r\n"
               % package)


class CrashTest(EndToEndTest):
    def test_nothing_of_a_crashed_run_is_taken(self):
        # The stand-in builds Alpha whole, then crashes half-way through
        # Beta.u, or at once: no package of that run counts as built. In the
        # full build each keeps the game's build; in the stripped build
        # nothing reaches the editor and the full builds go back.
        cases = [
            ("full build", "1 crash Beta\n",
             compiled("Alpha") + CRASHED + not_built("Alpha") +
             not_built("Beta"), b"", []),
            ("full build, at once", "1 crash\n",
             CRASHED + not_built("Alpha") + not_built("Beta"), b"", []),
            ("stripped build", "2 crash Beta\n", compiled("Alpha", "Beta"),
             CRASHED + not_built_for_editor("Alpha") +
             not_built_for_editor("Beta"), ["Bin/Alpha.u", "Bin/Beta.u"]),
        ]
        for name, control, phase1, phase3, rebuilt in cases:
            with self.subTest(name):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                game.add_package("Beta", BETA_FULL)
                for relative, data in OLD_BUILDS.items():
                    game.write(relative, data)
                game.set_control(control)
                before = game.snapshot()
                self.assertRun(game.run(["Alpha", "Beta"]),
                               staging_output(phase1=phase1, phase3=phase3), 1)
                after = game.snapshot()
                self.assertChanged(before, after, rebuilt + ["Bin/ucc.log"])
                self.assertSame(before, after, "Alpha/Classes")
                self.assertSame(before, after, "Beta/Classes")
                if rebuilt:
                    self.assertPackage(game, "Bin/Alpha.u", "Alpha",
                                       ALPHA_FULL)
                    self.assertPackage(game, "Bin/Beta.u", "Beta", BETA_FULL)

    def test_an_exit_code_alone_leaves_the_build_files_to_decide(self):
        # A compiler may report a failed package in its exit code while it
        # built the others.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.add_package("Beta", BETA_FULL)
        game.set_control("* fail Beta\n* status 1\n")
        self.assertRun(game.run(["Alpha", "Beta"]), staging_output(
            phase1=compiled("Alpha") + not_built("Beta")), 1)
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha", ALPHA_EDITOR)
        self.assertFalse(game.exists("Tarnel2/Beta.u"))


class StopRequestTest(EndToEndTest):
    """A stop request to the tool alone, as a service manager, `timeout` or
    a closed session's hang-up sends it, while its compiler would run for a
    minute: the tool ends the compiler, puts everything back and ends
    within seconds. The second run's compiler ignores the requests, as a
    hung program would, and must be killed."""

    def test_the_compiler_is_ended_and_everything_put_back(self):
        # Under wine, SIGTERM and SIGHUP end a Windows program outright, as
        # a kill does; SIGINT reaches its console handler as Ctrl+C.
        signals = ((signal.SIGINT,) if IS_WINE else
                   (signal.SIGTERM, signal.SIGHUP, signal.SIGINT))
        phase1 = BANNER + msg("Building packages...")
        phase3 = (phase1 + compiled("Alpha") + DONE +
                  msg("Processing classes for Tarnel use...") + DONE +
                  msg("Building packages for Tarnel use..."))
        # Compiler run, output before the interrupt, what the run changes.
        runs = [(1, phase1, ["Bin/ucc.log"]),
                (2, phase3, ["Bin/Alpha.u", "Bin/ucc.log"])]
        for number in signals:
            for run, output, changed in runs:
                with self.subTest(signal=number.name, compiler_run=run):
                    game = GameFolder(self)
                    game.add_package("Alpha", ALPHA_FULL)
                    stubborn = "2 ignore-stop\n" if run == 2 else ""
                    game.set_control("%s%d pause %d\n"
                                     % (stubborn, run, MINUTE_MS))
                    before = game.snapshot()
                    tool = start(game, ["Alpha"])
                    self.addCleanup(end_compilers, game)
                    wait_for(lambda: len(game.compiler_runs()) == run,
                             "compiler run %d" % run)
                    # Past the stand-in's directives, into its pause.
                    time.sleep(0.5)
                    sent = time.monotonic()
                    os.kill(tool.pid, number)
                    result = finish(tool)
                    # Far less than the compiler's minute: it was not waited
                    # for.
                    self.assertLess(time.monotonic() - sent, 20)
                    self.assertRun(result, output + INTERRUPTED + DONE, 1)
                    # Under wine the host process may outlive the Windows
                    # program's end by a moment.
                    wait_for(lambda: not compilers_in(game.path("Bin")),
                             "the compiler's end", timeout=5)
                    after = game.snapshot()
                    self.assertChanged(before, after, changed)
                    self.assertSame(before, after, "Alpha/Classes")
                    if run == 2:
                        self.assertPackage(game, "Bin/Alpha.u", "Alpha",
                                           ALPHA_FULL)


if __name__ == "__main__":
    unittest.main()

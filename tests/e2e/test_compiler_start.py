"""Starting the game's compiler: on Linux a Windows program goes through wine,
whatever its mode bits, a compiler that cannot be started at all is
reported on every platform, and a ucc.exe that is no file is refused before
anything is touched."""

import os
import shutil
import tempfile
import unittest

from harness import (BANNER, IS_WINE, WINDOWS_BIN_DIR, EndToEndTest,
                     GameFolder, compiled, msg, require, staging_output,
                     standin_path, with_reason)
from run_suite import start_wine, stop_wine
from test_bad_input import not_built
from test_killed_tool import compilers_left_by_kill
from test_staging import ALPHA_EDITOR, ALPHA_FULL

COULD_NOT_START = with_reason("Error, Could not start 'ucc.exe'!\r\n")
# Where the tool knows better than the system, it says so in its own words.
NO_WINE = msg("Error, Could not start 'ucc.exe': no wine found on PATH!\r\n")
NOT_A_PROGRAM = b"not a program\r\n"
# The mark of a Windows program, all that the Linux tool reads before it
# turns to wine.
WINDOWS_MARK = b"MZ" + bytes(62)


def restore_environment(saved):
    os.environ.clear()
    os.environ.update(saved)


def windows_standin():
    return os.path.join(WINDOWS_BIN_DIR, "ucc-standin.exe")


class CompilerCannotStartTest(EndToEndTest):
    def test_start_failure_is_reported_and_touches_nothing(self):
        with open(standin_path(), "rb") as f:
            standin = f.read()
        # Name, bytes of ucc.exe, its mode, PATH for the tool (None: as is),
        # the error line.
        cases = [("text file with execute bit", NOT_A_PROGRAM, 0o755, None,
                  COULD_NOT_START)]
        if IS_WINE:
            cases.append(("Windows program cut short",
                          standin[:len(standin) // 2], 0o644, None,
                          COULD_NOT_START))
        else:
            no_wine = tempfile.mkdtemp(prefix="e2e-no-wine-")
            self.addCleanup(os.rmdir, no_wine)
            cases += [
                ("Linux program without execute bit", standin, 0o644, None,
                 COULD_NOT_START),
                ("Windows program, no wine on PATH", WINDOWS_MARK, 0o644,
                 no_wine, NO_WINE),
            ]
        for name, data, mode, path, error in cases:
            with self.subTest(name):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                game.write("Bin/ucc.exe", data, mode=mode)
                env = None if path is None else dict(os.environ, PATH=path)
                before = game.snapshot()
                result = game.run(["Alpha"], env=env)
                self.assertRun(result, staging_output(
                    phase1=error + not_built("Alpha")), 1)
                self.assertChanged(before, game.snapshot(), [])


class CompilerNotAFileTest(EndToEndTest):
    def test_refused_without_a_wait(self):
        # A named pipe's open would wait for a writer for ever.
        makers = [("named pipe", os.mkfifo), ("folder", os.mkdir),
                  ("device", lambda path: os.symlink("/dev/null", path))]
        for name, make in makers:
            with self.subTest(name):
                game = GameFolder(self, with_compiler=False)
                game.add_package("Alpha", ALPHA_FULL)
                make(game.path("Bin", "ucc.exe"))
                before = game.snapshot()
                self.assertRun(game.run(["Alpha"]), BANNER + msg(
                    "Error, 'ucc.exe' is not a program!\r\n"), 1)
                self.assertChanged(before, game.snapshot(), [])


class WindowsCompilerOnLinuxTest(EndToEndTest):
    """The Linux tool with the Windows stand-in as ucc.exe, started through
    wine in one prefix for the whole class."""

    @classmethod
    def setUpClass(cls):
        if IS_WINE:
            raise unittest.SkipTest("the Windows tool starts ucc.exe itself")
        wine = shutil.which("wine")
        require(wine, "wine not found")
        require(os.path.isfile(windows_standin()),
                "Windows build missing: " + windows_standin())
        # start_wine sets the prefix in this process's environment, which the
        # tool passes on to wine.
        cls.addClassCleanup(restore_environment, dict(os.environ))
        folder = start_wine(wine)
        cls.addClassCleanup(stop_wine, wine, folder)

    def test_builds_and_delivers_through_wine_whatever_the_mode_bits(self):
        for mode in (0o644, 0o755):
            with self.subTest(mode=oct(mode)):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                shutil.copyfile(windows_standin(), game.path("Bin", "ucc.exe"))
                os.chmod(game.path("Bin", "ucc.exe"), mode)
                before = game.snapshot()
                self.assertRun(game.run(["Alpha"]),
                               staging_output(phase1=compiled("Alpha")), 0)
                after = game.snapshot()
                self.assertEqual(game.compiler_runs(), ["make", "make"])
                self.assertChanged(before, after, [
                    "Bin/Alpha.u", "Bin/ucc.log", "Tarnel2/Alpha.u"])
                self.assertSame(before, after, "Alpha/Classes")
                self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)
                self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha",
                                   ALPHA_EDITOR)

    def test_wine_dies_with_the_tool(self):
        for run in (1, 2):
            with self.subTest(compiler_run=run):
                game = GameFolder(self)
                shutil.copyfile(windows_standin(), game.path("Bin", "ucc.exe"))
                self.assertEqual(compilers_left_by_kill(self, game, run), [])


if __name__ == "__main__":
    unittest.main()

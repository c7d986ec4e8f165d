"""Class files saved or replaced while a run works: what the modder
wrote is never overwritten, and the backup that holds the original stays
until they have compared the two."""
import os
import signal
import unittest

from harness import (BANNER, BIN_DIR, IS_WINE, EndToEndTest, GameFolder,
                     compiled, compilers_in, crlf, msg, require,
                     staging_output)
from test_run_lock import finish, start, wait_for
from test_staging import ALPHA, ALPHA_FULL, ALPHA_STRIPPED, HELPER

SHIM = os.path.join(BIN_DIR, "tests", "libfailing_calls.so")

ALPHA_SAVED = ALPHA + crlf("// saved while the run worked")


def changed(game, name):
    return msg("Error, Class file '%s' was changed during the run; it is "
               "kept, and its original is '%s'!\r\n"
               % (game.shown("Alpha", "Classes", name),
                  game.shown("Alpha", "BackupClasses", name)))


def backups_left(game):
    return (msg("Error, Directory '%s' still holds backups!\r\n"
                % game.shown("Alpha", "BackupClasses")) +
            msg("Run 'build -restore Alpha' to put them back.\r\n"))


def save_in_place(game, data):
    with open(game.path("Alpha", "Classes", "Alpha.uc"), "r+b") as f:
        f.write(data)
        f.truncate()


def save_by_rename(game, data):
    # As most editors save: a new file, renamed over the old one.
    temporary = game.path("Alpha", "Classes", "Alpha.uc.tmp")
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, game.path("Alpha", "Classes", "Alpha.uc"))


class EditDuringRunTest(EndToEndTest):
    def run_editing_in_phase_3(self, game, edit, data):
        """A run of Alpha whose stripped build's compiler takes a while;
        edit(game, data) happens while it works."""
        game.set_control("2 pause 1500\n")
        run = start(game, ["Alpha"])
        wait_for(lambda: len(game.compiler_runs()) == 2,
                 "the stripped build's compiler")
        edit(game, data)
        return finish(run)

    def test_edits_during_phase_3(self):
        # (what, edit, data, phase 4's lines, exit code, Alpha.uc after)
        cases = [
            ("saved in place", save_in_place, ALPHA_SAVED,
             lambda g: changed(g, "Alpha.uc") + backups_left(g), 1,
             ALPHA_SAVED),
            ("saved by a rename over it", save_by_rename, ALPHA_SAVED,
             lambda g: changed(g, "Alpha.uc") + backups_left(g), 1,
             ALPHA_SAVED),
            # An editor that reloaded the stripped file and saved it: that
            # text is the run's own, and the original comes back.
            ("replaced by its stripped text", save_by_rename, ALPHA_STRIPPED,
             lambda g: b"", 0, ALPHA),
        ]
        for what, edit, data, phase4, code, after in cases:
            with self.subTest(what):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                self.assertRun(
                    self.run_editing_in_phase_3(game, edit, data),
                    staging_output(phase1=compiled("Alpha"),
                                   phase4=phase4(game)), code)
                self.assertEqual(game.read("Alpha/Classes/AlphaHelper.uc"),
                                 HELPER)
                self.assertEqual(game.read("Alpha/Classes/Alpha.uc"), after)
                if code == 0:
                    self.assertFalse(game.exists("Alpha/BackupClasses"))
                    continue
                self.assertEqual(game.read("Alpha/BackupClasses/Alpha.uc"),
                                 ALPHA)
                # The modder keeps their version and deletes the backup: the
                # package is finished, and the next run goes through.
                os.remove(game.path("Alpha", "BackupClasses", "Alpha.uc"))
                self.assertRun(game.run(["Alpha"]),
                               staging_output(phase1=compiled("Alpha")), 0)
                self.assertEqual(game.read("Alpha/Classes/Alpha.uc"),
                                 ALPHA_SAVED)
                self.assertFalse(game.exists("Alpha/BackupClasses"))


class ShimmedEditTest(EndToEndTest):
    """Moments no compiler pause reaches: the failure shim holds the tool at
    one of its calls until the test has acted."""

    def setUp(self):
        super().setUp()
        if IS_WINE:
            self.skipTest("the shim is a native library")
        require(os.path.isfile(SHIM), "failure shim missing: " + SHIM)

    def start_held(self, game, args, call):
        flag = game.path("held")
        env = dict(os.environ, LD_PRELOAD=SHIM, SHIM_PAUSE=call,
                   SHIM_PAUSE_FILE=flag)
        run = start(game, args, env=env)
        wait_for(lambda: os.path.exists(flag), "the tool to reach " + call)
        return run, flag

    def test_saved_in_phase_2_before_its_strip(self):
        # A save that adds, one that cuts the end of the file, one that
        # empties it: each is kept through phase 2 and the cleanup.
        for saved in (ALPHA_SAVED, ALPHA[:len(ALPHA) // 2], b""):
            with self.subTest(size=len(saved)):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                # Every backup is on disk once their folder is flushed, and
                # nothing is stripped yet.
                run, flag = self.start_held(
                    game, ["Alpha"],
                    "fsync:" + game.path("Alpha", "BackupClasses"))
                save_in_place(game, saved)
                os.remove(flag)
                self.assertRun(finish(run), staging_output(
                    phase1=compiled("Alpha"),
                    phase2=changed(game, "Alpha.uc"),
                    phase4=changed(game, "Alpha.uc") + backups_left(game)), 1)
                self.assertEqual(game.read("Alpha/Classes/Alpha.uc"), saved)
                self.assertEqual(game.read("Alpha/BackupClasses/Alpha.uc"),
                                 ALPHA)

    def test_restore_after_a_kill_during_a_strip_write(self):
        # Killed between the write of the stripped text and the cut after it,
        # the class file holds the stripped text over the original's end.
        game = GameFolder(self)
        big = ALPHA + crlf(*["// filler line %d" % i for i in range(5000)])
        game.add_package("Alpha", {"Alpha.uc": big})
        run, flag = self.start_held(
            game, ["Alpha"], "ftruncate:" + game.path("Alpha", "Classes"))
        run.kill()
        run.wait()
        os.remove(flag)
        torn = game.read("Alpha/Classes/Alpha.uc")
        self.assertEqual(len(torn), len(big))
        self.assertNotEqual(torn, big)
        self.assertRun(game.run(["-restore", "Alpha"]), BANNER + msg(
            "Package 'Alpha': 1 class file restored.\r\n"
            "Package 'Alpha': full build restored from 'AlphaSave.u'.\r\n"), 0)
        self.assertEqual(game.read("Alpha/Classes/Alpha.uc"), big)

    def test_restore_keeps_an_edit_made_after_a_kill(self):
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.set_control("2 pause 60000\n")
        run = start(game, ["Alpha"])
        wait_for(lambda: len(game.compiler_runs()) == 2,
                 "the stripped build's compiler")
        run.kill()
        run.wait()
        for pid in compilers_in(game.path("Bin")):
            os.kill(pid, signal.SIGKILL)
        save_by_rename(game, ALPHA_SAVED)
        self.assertRun(game.run(["-restore", "Alpha"]), BANNER +
                       changed(game, "Alpha.uc") + msg(
            "Package 'Alpha': 1 class file restored.\r\n"
            "Package 'Alpha': full build restored from 'AlphaSave.u'.\r\n") +
                       backups_left(game), 1)
        self.assertEqual(game.read("Alpha/Classes/Alpha.uc"), ALPHA_SAVED)
        self.assertEqual(game.read("Alpha/Classes/AlphaHelper.uc"), HELPER)
        self.assertEqual(game.read("Alpha/BackupClasses/Alpha.uc"), ALPHA)


if __name__ == "__main__":
    unittest.main()

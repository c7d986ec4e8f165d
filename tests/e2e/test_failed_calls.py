"""Failed calls are failures: a question the system cannot answer stops its
package, the state an unfinished run left is always refused, the restore
reports what it could not put back, the build the game had is never lost,
the editor's build is replaced whole or not at all, and a lock that cannot
be checked is given up. Failures are injected natively with the LD_PRELOAD
shim; what needs none runs under wine too."""

import os
import unittest

from harness import (BANNER, BIN_DIR, IS_WINE, SEP, EndToEndTest, GameFolder,
                     compiled, msg, require, staging_output, with_reason)
from test_restore import (FULL, FULL_BUILD, HELPER, backups_left,
                          full_build_back, restored, save_left, still_holds)
from test_staging import ALPHA_EDITOR, ALPHA_FULL, could_not_copy

SHIM = os.path.join(BIN_DIR, "tests", "libfailing_calls.so")


def could_not_read(path):
    return with_reason("Error, Could not read '%s'!\r\n" % path)


def hint(package="Alpha"):
    return msg("Run 'build -restore %s' to put them back.\r\n" % package)


def full_build_left(package="Alpha"):
    return msg("Error, '%sSave.u' holds the full build of an unfinished "
               "run!\r\n" % package)


class ShimmedTest(EndToEndTest):
    """Native only: the shim makes chosen calls fail."""

    def setUp(self):
        if IS_WINE:
            self.skipTest("the shim works on the Linux programs")
        require(os.path.isfile(SHIM), "failure shim missing: " + SHIM)

    def run_failing(self, game, args, fail):
        env = dict(os.environ, LD_PRELOAD=SHIM, SHIM_FAIL=fail)
        return game.run(args, env=env)


class UnfinishedRunTest(ShimmedTest):
    def test_guard_refuses_what_it_cannot_check(self):
        # A killed run left the full sources in BackupClasses and the full
        # build in AlphaSave.u. A listing of the backups that fails, at its
        # open or its first read, is no empty folder: the run is refused and
        # touches nothing. A current folder that cannot be read stops the
        # run before the check.
        game = GameFolder(self)
        game.add_package("Alpha", {})
        backups_left(game)
        save_left(game)
        folder = game.shown("Alpha", "BackupClasses")
        guard = (msg("Error, Directory '%s' holds backups from an unfinished "
                     "run!\r\n" % folder) + full_build_left() + hint())
        cases = [("opendir:BackupClasses", could_not_read(folder) + guard),
                 ("readdir:BackupClasses", could_not_read(folder) + guard),
                 ("getcwd:", with_reason(
                     "Error, Could not read the current folder!\r\n"))]
        before = game.snapshot()
        for fail, lines in cases:
            with self.subTest(fail=fail):
                self.assertRun(self.run_failing(game, ["Alpha"], fail),
                               BANNER + lines, 1)
                self.assertChanged(before, game.snapshot(), [])
        self.assertEqual(game.compiler_runs(), [])

    def test_restore_reports_what_it_could_not_put_back(self):
        # A backup that cannot be dropped, or a listing of the backups that
        # fails: each is reported, the backups stay and are said to stay,
        # and only the files whose backups went are counted.
        backups = "BackupClasses" + SEP
        cases = [
            ("unlink:%sHelper.uc" % backups, 1,
             lambda game: with_reason("Error, Could not delete '%s'!\r\n" %
                                      game.shown("Alpha", "BackupClasses",
                                                 "Helper.uc")),
             ["Alpha/BackupClasses/Alpha.uc", "Alpha/Classes/Alpha.uc",
              "Alpha/Classes/Helper.uc"]),
            # The first listing asks whether there are backups, the second
            # puts them back.
            ("opendir:BackupClasses#2", 0,
             lambda game: could_not_read(game.shown("Alpha", "BackupClasses")),
             []),
        ]
        for fail, count, error, changed in cases:
            with self.subTest(fail=fail):
                game = GameFolder(self)
                game.add_package("Alpha", {})
                backups_left(game)
                save_left(game)
                before = game.snapshot()
                self.assertRun(
                    self.run_failing(game, ["-restore", "Alpha"], fail),
                    BANNER + error(game) + restored(count) +
                    full_build_back() + still_holds(game), 1)
                self.assertChanged(before, game.snapshot(), changed + [
                    "Bin/Alpha.u", "Bin/AlphaSave.u"])
                self.assertEqual(game.read("Bin/Alpha.u"), FULL_BUILD)
                self.assertEqual(game.read("Alpha/BackupClasses/Helper.uc"),
                                 HELPER)
                # The restore named in the hint finishes the work.
                self.assertRun(game.run(["-restore", "Alpha"]),
                               BANNER + restored(2 - count), 0)
                self.assertEqual(game.read("Alpha/Classes/Alpha.uc"), FULL)
                self.assertEqual(game.read("Alpha/Classes/Helper.uc"), HELPER)


class FullBuildTest(ShimmedTest):
    def test_full_build_that_cannot_be_moved_back(self):
        # Phase 3 cannot rename AlphaSave.u onto Alpha.u, which holds the
        # stripped build: the hint is printed, the next run is refused
        # rather than set the stripped build aside over the full one, and
        # the restore puts the full build back.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        self.assertRun(
            self.run_failing(game, ["Alpha"], "rename:AlphaSave.u"),
            staging_output(phase1=compiled("Alpha"),
                           phase3=could_not_copy("AlphaSave.u", "Alpha.u") +
                           hint()), 1)
        self.assertPackage(game, "Bin/AlphaSave.u", "Alpha", ALPHA_FULL)
        self.assertRun(game.run(["Alpha"]),
                       BANNER + full_build_left() + hint(), 1)
        self.assertRun(game.run(["-restore", "Alpha"]),
                       BANNER + full_build_back(), 0)
        self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)
        self.assertFalse(game.exists("Bin/AlphaSave.u"))

    def test_new_build_that_cannot_be_set_aside(self):
        # Phase 1 sets the old build aside, the compiler makes a new one,
        # and its rename aside fails: the new build stays as Alpha.u and
        # the old one is dropped, so that no restore can put it over the
        # newer one. The package leaves the run untouched.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.write("Bin/Alpha.u", b"the game's older build")
        game.write("Tarnel2/Alpha.u", b"earlier delivery")
        before = game.snapshot()
        self.assertRun(
            self.run_failing(game, ["Alpha"], "rename:Alpha.u#2"),
            staging_output(phase1=compiled("Alpha") +
                           could_not_copy("Alpha.u", "AlphaSave.u")), 1)
        self.assertChanged(before, game.snapshot(),
                           ["Bin/Alpha.u", "Bin/ucc.log"])
        self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)


class DeliveryTest(ShimmedTest):
    def test_failed_delivery_leaves_the_editor_build_as_it_was(self):
        # The copy under a temporary name, or its flush, fails: the
        # temporary file goes, and the editor keeps its earlier build, or
        # still has none.
        cases = [("write:Alpha.u.partial", True), ("write:Alpha.u.partial",
                                                   False),
                 ("syncfs:Alpha.u.partial", True)]
        for fail, earlier in cases:
            with self.subTest(fail=fail, earlier=earlier):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                if earlier:
                    game.write("Tarnel2/Alpha.u", b"earlier delivery")
                before = game.snapshot()
                editor = game.shown("Tarnel2", "Alpha.u")
                if fail.startswith("syncfs"):
                    error = with_reason(
                        "Error, Could not flush '%s.partial' to disk!\r\n"
                        % editor)
                else:
                    error = could_not_copy("Alpha.u", editor)
                self.assertRun(self.run_failing(game, ["Alpha"], fail),
                               staging_output(phase1=compiled("Alpha"),
                                              phase3=error), 1)
                self.assertChanged(before, game.snapshot(),
                                   ["Bin/Alpha.u", "Bin/ucc.log"])
                self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)


class LockTest(ShimmedTest):
    def test_lock_that_cannot_be_checked_is_given_up(self):
        # A lock file whose status cannot be read after it is locked: the
        # run gives up after a bounded number of attempts. The empty lock
        # file stays, since it cannot be told from a newer run's; on Linux
        # a lock file is no lock, and the next run takes it over.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        before = game.snapshot()
        for fail in ("stat:build.lock", "fstat:build.lock"):
            with self.subTest(fail=fail):
                self.assertRun(
                    self.run_failing(game, ["Alpha"], fail),
                    BANNER + with_reason("Error, Could not create '%s'!\r\n"
                                         % game.shown("Bin", "build.lock")),
                    1)
                self.assertChanged(before, game.snapshot(),
                                   ["Bin/build.lock"])
                self.assertEqual(game.read("Bin/build.lock"), b"")
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha")), 0)


class WithoutInjectionTest(EndToEndTest):
    def test_read_only_build_set_aside_and_replaced(self):
        # The game's Alpha.u is read-only, and so is AlphaSave.u once it is
        # set aside: the new full build is renamed over it all the same,
        # and so on every later run.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.write("Bin/Alpha.u", b"the game's build", mode=0o444)
        for run in range(2):
            with self.subTest(run=run):
                self.assertRun(game.run(["Alpha"]),
                               staging_output(phase1=compiled("Alpha")), 0)
                self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)
                self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha",
                                   ALPHA_EDITOR)
                self.assertFalse(game.exists("Bin/AlphaSave.u"))

    def test_restore_of_a_package_named_twice_treats_it_once(self):
        game = GameFolder(self, with_compiler=False)
        game.add_package("Alpha", {})
        # Link is a symbolic link to Alpha's folder.
        os.symlink("Alpha", game.path("Link"))
        for args in (["Alpha", "Alpha"], ["Alpha", "Alpha.u"],
                     ["Alpha", "Link"]):
            with self.subTest(args=args):
                backups_left(game)
                save_left(game)
                self.assertRun(game.run(["-restore"] + args),
                               BANNER + restored(2) + full_build_back(), 0)
                self.assertEqual(game.read("Alpha/Classes/Helper.uc"), HELPER)
                self.assertEqual(game.read("Bin/Alpha.u"), FULL_BUILD)


if __name__ == "__main__":
    unittest.main()

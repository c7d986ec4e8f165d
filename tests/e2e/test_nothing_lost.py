"""Paths on which sources or builds could be lost: one package named twice,
two program folders on one package, the build the game had, class files that
vanish or are no files, and system calls that fail (injected natively with
an LD_PRELOAD library)."""

import os
import shutil
import time
import unittest

from harness import (BANNER, BIN_DIR, IS_WINE, RUN_TIMEOUT, EndToEndTest,
                     GameFolder, another_run_in_game, compiled, msg, require,
                     staging_output, with_reason)
from test_run_lock import finish, start, wait_for
from test_staging import (ALPHA, ALPHA_EDITOR, ALPHA_FULL, ALPHA_STRIPPED,
                          BETA, HELPER, HELPER_STRIPPED, could_not_copy,
                          could_not_strip)

SHIM = os.path.join(BIN_DIR, "tests", "libfailing_calls.so")


def backups_left(game, package):
    return (msg("Error, Directory '%s' still holds backups!\r\n"
                % game.shown(package, "BackupClasses")) +
            msg("Run 'build -restore %s' to put them back.\r\n" % package))


class PackageCheckTest(EndToEndTest):
    def test_one_package_named_twice_is_refused(self):
        # However the second name spells it, the same Classes folder would
        # be backed up again, stripped, over its full backups. Link is a
        # symbolic link to Alpha's folder.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.add_package("Beta", {"Beta.uc": BETA})
        os.symlink("Alpha", game.path("Link"))
        cases = [(["Alpha", "Alpha"], "Alpha"),
                 (["Alpha", "Beta", "Alpha.u"], "Alpha"),
                 (["Alpha", "Link"], "Link")]
        if IS_WINE:
            cases.append((["alpha", "Alpha"], "Alpha"))
        before = game.snapshot()
        for args, twice in cases:
            with self.subTest(args=args):
                self.assertRun(game.run(args), BANNER + msg(
                    "Error, Package '%s' is named twice!\r\n" % twice), 1)
        self.assertChanged(before, game.snapshot(), [], folder_times=True)
        self.assertEqual(game.compiler_runs(), [])

    def test_package_beside_its_set_aside_build_is_refused(self):
        # Alpha's full build would be set aside as AlphaSave.u, package
        # AlphaSave's own.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.add_package("AlphaSave", {"Beta.uc": BETA})
        game.write("Bin/AlphaSave.u", b"AlphaSave's build")
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"]), BANNER + msg(
            "Error, Package 'Alpha' clashes with package 'AlphaSave'!\r\n"), 1)
        self.assertChanged(before, game.snapshot(), [], folder_times=True)

    def test_package_lock_that_cannot_be_created(self):
        # A folder where the package's lock file belongs.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        os.mkdir(game.path("Alpha", "build.lock"))
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"]), BANNER + with_reason(
            "Error, Could not create '%s'!\r\n"
            % game.shown("Alpha", "build.lock")), 1)
        self.assertChanged(before, game.snapshot(), [], folder_times=True)

    def test_second_program_folder_waits_for_the_package(self):
        # Game/Bin2 has a compiler of its own, beside the same packages; the
        # game's lock refuses it. A second game whose Alpha is a link to the
        # first game's meets the package's lock.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        os.mkdir(game.path("Bin2"))
        shutil.copy2(game.path("Bin", "ucc.exe"), game.path("Bin2", "ucc.exe"))
        other = GameFolder(self)
        os.symlink(game.path("Alpha"), other.path("Alpha"))
        game.set_control("1 pause 3000\n")
        first = start(game, ["Alpha"])
        wait_for(lambda: game.compiler_runs(), "the first run's compiler")
        in_game = BANNER + another_run_in_game(game)
        on_package = BANNER + msg(
            "Error, Another run is working on package 'Alpha'!\r\n")
        for args in (["Alpha"], ["-restore", "Alpha"]):
            for second_game, folder, busy in ((game, "Bin2", in_game),
                                              (other, "Bin", on_package)):
                with self.subTest(args=args, folder=folder):
                    second = start(second_game, args, folder=folder)
                    self.assertRun(finish(second), busy, 1)
        self.assertEqual(other.compiler_runs(), [])
        self.assertEqual(len(game.compiler_runs()), 1,
                         "the first run was still in its first phase")
        self.assertRun(finish(first),
                       staging_output(phase1=compiled("Alpha")), 0)
        self.assertEqual(game.read("Alpha/Classes/Alpha.uc"), ALPHA)
        self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha", ALPHA_EDITOR)
        self.assertFalse(game.exists("Bin2/ucc.log"))


class BuildTheGameHadTest(EndToEndTest):
    def test_failed_full_build_keeps_the_old_build(self):
        for control in ("* fail Alpha\n", "* exit 3\n"):
            with self.subTest(control=control):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                game.write("Bin/Alpha.u", b"the game's build")
                game.set_control(control)
                before = game.snapshot()
                self.assertRun(game.run(["Alpha"]), staging_output(
                    phase1=msg("Error, Package 'Alpha' was not built!\r\n")),
                    1)
                self.assertChanged(before, game.snapshot(), ["Bin/ucc.log"])

    def test_compiler_that_cannot_start_keeps_the_old_build(self):
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.write("Bin/Alpha.u", b"the game's build")
        game.write("Bin/ucc.exe", b"not a program\r\n", mode=0o755)
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"]), staging_output(
            phase1=with_reason("Error, Could not start 'ucc.exe'!\r\n") +
            msg("Error, Package 'Alpha' was not built!\r\n")), 1)
        self.assertChanged(before, game.snapshot(), [])


class ClassFileTest(EndToEndTest):
    def test_class_file_deleted_during_the_run_keeps_its_backup(self):
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.set_control("2 pause 2000\n")
        run = start(game, ["Alpha"])
        wait_for(lambda: len(game.compiler_runs()) == 2,
                 "the stripped build's compiler")
        os.remove(game.path("Alpha", "Classes", "AlphaHelper.uc"))
        self.assertRun(finish(run), staging_output(
            phase1=compiled("Alpha"),
            phase4=msg("Error, Class file '%s' was deleted during the run; "
                       "its original is '%s'!\r\n" % (
                           game.shown("Alpha", "Classes", "AlphaHelper.uc"),
                           game.shown("Alpha", "BackupClasses",
                                      "AlphaHelper.uc"))) +
            backups_left(game, "Alpha")), 1)
        self.assertEqual(game.read("Alpha/Classes/Alpha.uc"), ALPHA)
        self.assertEqual(game.read("Alpha/BackupClasses/AlphaHelper.uc"),
                         HELPER)
        # The restore command named in the hint puts it back.
        self.assertRun(game.run(["-restore", "Alpha"]), BANNER + msg(
            "Package 'Alpha': 1 class file restored.\r\n"), 0)
        self.assertEqual(game.read("Alpha/Classes/AlphaHelper.uc"), HELPER)
        self.assertFalse(game.exists("Alpha/BackupClasses"))

    def test_named_pipe_in_classes_is_passed_over(self):
        if IS_WINE:
            self.skipTest("named pipes are a POSIX matter")
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        os.mkfifo(game.path("Alpha", "Classes", "Pipe.uc"))
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha")), 0)
        after = game.snapshot()
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha", ALPHA_EDITOR)


class InjectedFailureTest(EndToEndTest):
    """Native only: the shim makes one call fail on chosen files."""

    def setUp(self):
        if IS_WINE:
            self.skipTest("the shim works on the Linux programs")
        require(os.path.isfile(SHIM), "failure shim missing: " + SHIM)

    def shimmed(self, fail="", log=None):
        env = dict(os.environ, LD_PRELOAD=SHIM, SHIM_FAIL=fail)
        if log is not None:
            env["SHIM_LOG"] = log
        return env

    def test_package_that_cannot_be_backed_up_leaves_the_run(self):
        # Alpha's backup folder cannot be made, or its backups cannot be
        # confirmed on disk: Alpha leaves the run at once, unstripped, with
        # its full build back as Alpha.u and nothing delivered; Beta goes on.
        cases = [("mkdir:%s", "Error, Could not create '%s'!\r\n"),
                 ("fsync:%s", "Error, Could not flush '%s' to disk!\r\n")]
        for fail, line in cases:
            with self.subTest(fail=fail):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                game.add_package("Beta", {"Beta.uc": BETA})
                game.write("Tarnel2/Alpha.u", b"older delivery")
                before = game.snapshot()
                backups = game.shown("Alpha", "BackupClasses")
                result = game.run(["Alpha", "Beta"],
                                  env=self.shimmed(fail % backups))
                self.assertRun(result, staging_output(
                    phase1=compiled("Alpha", "Beta"),
                    phase2=with_reason(line % backups)), 1)
                self.assertChanged(before, game.snapshot(), [
                    "Bin/Alpha.u", "Bin/Beta.u", "Bin/ucc.log",
                    "Tarnel2/Beta.u"])
                self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)

    def test_restore_that_cannot_set_the_time_keeps_the_backup(self):
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        before = game.snapshot()
        classes = game.shown("Alpha", "Classes", "Alpha.uc")
        error = could_not_copy(game.shown("Alpha", "BackupClasses", "Alpha.uc"),
                               classes)
        result = game.run(["Alpha"],
                          env=self.shimmed("futimens:" + classes))
        self.assertRun(result, staging_output(
            phase1=compiled("Alpha"),
            phase4=error + backups_left(game, "Alpha")), 1)
        self.assertEqual(game.read("Alpha/BackupClasses/Alpha.uc"), ALPHA)
        self.assertRun(game.run(["-restore", "Alpha"]), BANNER + msg(
            "Package 'Alpha': 1 class file restored.\r\n"), 0)
        self.assertChanged(before, game.snapshot(), [
            "Bin/Alpha.u", "Bin/ucc.log", "Tarnel2/Alpha.u"])

    def test_strip_write_that_fails_puts_the_file_back_at_once(self):
        # The stripped text is written, the cut after it fails: the file is
        # put back whole before the stripped build is compiled, so the
        # editor gets it whole rather than spliced.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        before = game.snapshot()
        path = game.shown("Alpha", "Classes", "Alpha.uc")
        result = game.run(["Alpha"], env=self.shimmed("ftruncate:" + path))
        self.assertRun(result, staging_output(
            phase1=compiled("Alpha"), phase2=could_not_strip(path)), 1)
        after = game.snapshot()
        self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log",
                                           "Tarnel2/Alpha.u"])
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha",
                           {"Alpha.uc": ALPHA,
                            "AlphaHelper.uc": HELPER_STRIPPED})

    def test_restore_through_a_link_to_another_file_system_is_flushed(self):
        # A class file that links to a file on another file system is
        # restored through the link; that file system is flushed before its
        # backup goes.
        elsewhere = "/dev/shm"
        game = GameFolder(self)
        if not os.path.isdir(elsewhere) or \
                os.stat(elsewhere).st_dev == os.stat(game.root).st_dev:
            self.skipTest("no second file system at " + elsewhere)
        target = os.path.join(elsewhere, "e2e-linked-%d.uc" % os.getpid())
        self.addCleanup(os.remove, target)
        with open(target, "wb") as out:
            out.write(HELPER)
        game.add_package("Alpha", {"Alpha.uc": ALPHA})
        os.symlink(target, game.path("Alpha", "Classes", "Linked.uc"))
        log = game.path("shim.log")
        self.assertRun(game.run(["Alpha"], env=self.shimmed(log=log)),
                       staging_output(phase1=compiled("Alpha")), 0)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), HELPER)
        lines = open(log).read().splitlines()
        backup = game.path("Alpha", "BackupClasses", "Linked.uc")
        dropped = lines.index("unlink " + backup)
        device = "syncfs %d" % os.stat(elsewhere).st_dev
        self.assertIn(device, lines[:dropped])


if __name__ == "__main__":
    unittest.main()

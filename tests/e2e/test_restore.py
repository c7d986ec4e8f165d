"""The restore command: what an interrupted run left is put back, byte for
byte and with its modification times, and nothing else is touched."""

import os
import shutil
import unittest

from harness import (BANNER, HELP, LOCK_FILE, EndToEndTest, GameFolder, crlf,
                     msg, with_reason)

FULL = crlf("class Alpha extends Actor;", "", "function Go()", "{", "}")
STRIPPED = crlf("class Alpha extends Actor;", "")
HELPER = crlf("class Helper extends Object;", "", "event Tick()", "{", "}")
HELPER_STRIPPED = crlf("class Helper extends Object;", "")
FULL_BUILD = b"full build of an earlier run"
STRIPPED_BUILD = b"stripped build of an earlier run"


def backups_left(game):
    """Stripped sources in Classes, the full ones in BackupClasses, as a run
    killed in phase 2 or 3 leaves them. The backups keep the originals'
    times, as the run's copies do."""
    game.write("Alpha/BackupClasses/Alpha.uc", FULL)
    game.write("Alpha/BackupClasses/Helper.uc", HELPER)
    game.write("Alpha/Classes/Alpha.uc", STRIPPED)
    game.write("Alpha/Classes/Helper.uc", HELPER_STRIPPED)


def save_left(game):
    game.write("Bin/AlphaSave.u", FULL_BUILD)
    game.write("Bin/Alpha.u", STRIPPED_BUILD)


def restored(count, package="Alpha"):
    return msg("Package '%s': %d class %s restored.\r\n"
               % (package, count, "file" if count == 1 else "files"))


def full_build_back(package="Alpha"):
    return msg("Package '%s': full build restored from '%sSave.u'.\r\n"
               % (package, package))


def still_holds(game, package="Alpha"):
    return msg("Error, Directory '%s' still holds backups!\r\n"
               "Run 'build -restore %s' to put them back.\r\n"
               % (game.shown(package, "BackupClasses"), package))


def nothing(package="Alpha"):
    return msg("Nothing to restore for package '%s'.\r\n" % package)


class RestoreTest(EndToEndTest):
    def check(self, game, args, stdout, code, changed, files):
        """One restore: exact output and exit code, exactly these paths
        changed, and these files (relative path -> (bytes, the time of the
        file it must match) or None for gone) afterwards."""
        expected = {}
        for relative, want in files.items():
            if want is not None:
                data, twin = want
                expected[relative] = (data, os.stat(game.path(
                    *twin.split("/"))).st_mtime_ns)
        before = game.snapshot()
        self.assertRun(game.run(args), BANNER + stdout, code)
        after = game.snapshot()
        self.assertChanged(before, after, changed)
        for relative, want in files.items():
            if want is None:
                self.assertFalse(game.exists(relative), relative)
            else:
                self.assertEqual((game.read(relative), os.stat(game.path(
                    *relative.split("/"))).st_mtime_ns), expected[relative],
                    relative)
        # The restore starts no compiler and leaves no lock behind.
        self.assertEqual(game.compiler_runs(), [])
        self.assertFalse(game.exists("Bin/" + LOCK_FILE))

    def game(self):
        game = GameFolder(self, with_compiler=False)
        game.add_package("Alpha", {})
        return game

    def test_nothing_to_restore(self):
        game = self.game()
        game.write("Alpha/Classes/Alpha.uc", FULL)
        game.write("Bin/Alpha.u", FULL_BUILD)
        self.check(game, ["-restore", "Alpha"], nothing(), 0, [], {})

    def test_backups_only(self):
        game = self.game()
        backups_left(game)
        self.check(game, ["-restore", "Alpha.u"], restored(2), 0, [
            "Alpha/BackupClasses", "Alpha/BackupClasses/Alpha.uc",
            "Alpha/BackupClasses/Helper.uc", "Alpha/Classes/Alpha.uc",
            "Alpha/Classes/Helper.uc"], {
            "Alpha/Classes/Alpha.uc": (FULL, "Alpha/BackupClasses/Alpha.uc"),
            "Alpha/Classes/Helper.uc": (HELPER,
                                        "Alpha/BackupClasses/Helper.uc"),
            "Alpha/BackupClasses": None})

    def test_full_build_only(self):
        game = self.game()
        save_left(game)
        self.check(game, ["-RESTORE", "Alpha"], full_build_back(), 0,
                   ["Bin/Alpha.u", "Bin/AlphaSave.u"],
                   {"Bin/Alpha.u": (FULL_BUILD, "Bin/AlphaSave.u"),
                    "Bin/AlphaSave.u": None})

    def test_backups_full_build_and_leftovers_in_the_temporary_folder(self):
        # BackupClasses.partial holds spare copies only, one of them
        # read-only and one cut short by the kill; both go with the folder.
        # A folder of the modder's own named BackupTemp stays as it is.
        game = self.game()
        backups_left(game)
        save_left(game)
        game.write("Alpha/BackupClasses.partial/Alpha.uc", FULL[:7],
                   mode=0o444)
        game.write("Alpha/BackupClasses.partial/Other.uc", HELPER)
        game.write("Alpha/BackupTemp/Notes.txt", HELPER)
        self.check(game, ["-restore", "Alpha"],
                   restored(2) + full_build_back(), 0, [
                       "Alpha/BackupClasses", "Alpha/BackupClasses/Alpha.uc",
                       "Alpha/BackupClasses/Helper.uc",
                       "Alpha/BackupClasses.partial",
                       "Alpha/BackupClasses.partial/Alpha.uc",
                       "Alpha/BackupClasses.partial/Other.uc",
                       "Alpha/Classes/Alpha.uc",
                       "Alpha/Classes/Helper.uc", "Bin/Alpha.u",
                       "Bin/AlphaSave.u"], {
                       "Alpha/Classes/Alpha.uc":
                           (FULL, "Alpha/BackupClasses/Alpha.uc"),
                       "Bin/Alpha.u": (FULL_BUILD, "Bin/AlphaSave.u"),
                       "Alpha/BackupClasses.partial": None,
                       "Alpha/BackupTemp/Notes.txt":
                           (HELPER, "Alpha/BackupTemp/Notes.txt")})

    def test_read_only_class_files(self):
        # Same.uc was never stripped: its backup is its copy, bytes, time and
        # mode. Changed.uc differs and cannot be written: the usual copy
        # error, and its backup stays, with the folder, which is said.
        game = self.game()
        game.write("Alpha/Classes/Same.uc", FULL, mode=0o444)
        os.makedirs(game.path("Alpha", "BackupClasses"))
        shutil.copy2(game.path("Alpha", "Classes", "Same.uc"),
                     game.path("Alpha", "BackupClasses", "Same.uc"))
        game.write("Alpha/BackupClasses/Changed.uc", HELPER)
        game.write("Alpha/Classes/Changed.uc", HELPER_STRIPPED, mode=0o444)
        error = with_reason("Error, Could not copy '%s' to '%s'!\r\n" % (
            game.shown("Alpha", "BackupClasses", "Changed.uc"),
            game.shown("Alpha", "Classes", "Changed.uc")))
        self.check(game, ["-restore", "Alpha"],
                   error + restored(1) + still_holds(game), 1,
                   ["Alpha/BackupClasses/Same.uc"], {
                       "Alpha/Classes/Same.uc": (FULL,
                                                 "Alpha/Classes/Same.uc"),
                       "Alpha/BackupClasses/Changed.uc":
                           (HELPER, "Alpha/BackupClasses/Changed.uc"),
                       "Alpha/Classes/Changed.uc":
                           (HELPER_STRIPPED, "Alpha/Classes/Changed.uc")})

    def test_backup_whose_class_file_or_folder_is_missing(self):
        # Alpha lost one class file, Beta its whole Classes folder: both come
        # back from the backups.
        game = self.game()
        backups_left(game)
        os.remove(game.path("Alpha", "Classes", "Helper.uc"))
        game.write("Beta/BackupClasses/Beta.uc", HELPER)
        self.check(game, ["-restore", "Alpha", "Beta"],
                   restored(2) + restored(1, "Beta"), 0, [
                       "Alpha/BackupClasses", "Alpha/BackupClasses/Alpha.uc",
                       "Alpha/BackupClasses/Helper.uc", "Alpha/Classes/Alpha.uc",
                       "Alpha/Classes/Helper.uc", "Beta/BackupClasses",
                       "Beta/BackupClasses/Beta.uc", "Beta/Classes",
                       "Beta/Classes/Beta.uc"], {
                       "Alpha/Classes/Helper.uc":
                           (HELPER, "Alpha/BackupClasses/Helper.uc"),
                       "Beta/Classes/Beta.uc":
                           (HELPER, "Beta/BackupClasses/Beta.uc")})

    def test_bad_names_and_a_backup_folder_that_is_a_file(self):
        # Each package earns its own line; the others are still restored.
        game = self.game()
        game.write("Alpha/BackupClasses", b"not a folder")
        save_left(game)
        game.write("Beta/BackupClasses/Beta.uc", HELPER)
        errors = (msg("Error, '%s' is not a directory!\r\n"
                      % game.shown("Alpha", "BackupClasses")) +
                  msg("Error, Package name '' is empty!\r\n"))
        self.check(game, ["-restore", "Alpha", ".u", "Beta"],
                   errors + restored(1, "Beta"), 1, [
                       "Beta/BackupClasses", "Beta/BackupClasses/Beta.uc",
                       "Beta/Classes", "Beta/Classes/Beta.uc"], {
                       "Bin/AlphaSave.u": (FULL_BUILD, "Bin/AlphaSave.u")})

    def test_restore_alone_prints_the_help(self):
        game = self.game()
        backups_left(game)
        before = game.snapshot()
        self.assertRun(game.run(["-restore"]), BANNER + HELP, 0)
        self.assertChanged(before, game.snapshot(), [], folder_times=True)


if __name__ == "__main__":
    unittest.main()

"""Bad input: odd package names, odd folders and a compiler that lets the
tool down. Each case ends in a clear error line or a defined outcome, and
never loses a byte of the sources."""

import os
import unittest

from harness import (BANNER, IS_WINE, SEP, EndToEndTest, GameFolder, compiled, msg,
                     staging_output, with_reason)
from test_staging import ALPHA, ALPHA_EDITOR, ALPHA_FULL, ALPHA_STRIPPED


def not_built(package):
    return msg("Error, Package '%s' was not built!\r\n" % package)


class BadNameTest(EndToEndTest):
    def test_refused_names_touch_nothing(self):
        # One error line each, in command-line order; "." and ".." are used
        # as typed, so they name folders that are not packages here.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        before = game.snapshot()
        parent = game.parent_dir()
        expected = msg(
            "Error, Package name '' is empty!\r\n" * 2 +
            "Error, Directory '%s.%sClasses' not found!\r\n"
            "Error, Directory '%s..%sClasses' not found!\r\n"
            "Error, Package name 'Alpha%sSub' is a path: name the package "
            "folder, as 'Sub'!\r\n" % (parent, SEP, parent, SEP, SEP))
        result = game.run(["", ".u", ".", "..", "Alpha" + SEP + "Sub"])
        self.assertRun(result, BANNER + expected, 1)
        self.assertChanged(before, game.snapshot(), [])

    def test_names_with_blanks_and_other_bytes_work_as_typed(self):
        # Windows names cannot hold a double quote.
        names = ["My Package", "Caf\u00e9"] + ([] if IS_WINE else ["Quote\"d"])
        # What the program sees: the ANSI code page under wine, the file
        # system's bytes natively.
        encoding = "cp1252" if IS_WINE else "utf-8"
        for name in names:
            with self.subTest(name=name):
                game = GameFolder(self)
                game.add_package(name, {"Alpha.uc": ALPHA})
                phase1 = b"Compiling " + name.encode(encoding) + b"\r\n"
                self.assertRun(game.run([name]),
                               staging_output(phase1=phase1), 0)
                self.assertEqual(game.read(name + "/Classes/Alpha.uc"), ALPHA)
                self.assertEqual(
                    sorted(os.listdir(game.path("Tarnel2"))), [name + ".u"])


class OddFolderTest(EndToEndTest):
    def test_empty_classes_folder_builds_an_empty_package(self):
        game = GameFolder(self)
        game.add_package("Alpha", {})
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha")), 0)
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha", {})
        self.assertFalse(game.exists("Alpha/BackupClasses"))

    def test_classes_file_instead_of_folder_is_not_built(self):
        # The entry passes the check, but there is nothing to compile.
        game = GameFolder(self)
        game.write("Alpha/Classes", b"not a folder")
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=not_built("Alpha")), 1)
        self.assertChanged(before, game.snapshot(), ["Bin/ucc.log"])

    def test_file_instead_of_a_backup_folder_is_refused(self):
        for folder in ("BackupClasses", "BackupClasses.partial"):
            with self.subTest(folder):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                game.write("Alpha/" + folder, b"in the way")
                before = game.snapshot()
                expected = msg("Error, '%s' is not a directory!\r\n"
                               % game.shown("Alpha", folder))
                self.assertRun(game.run(["Alpha"]), BANNER + expected, 1)
                self.assertChanged(before, game.snapshot(), [])

    def test_read_only_classes_folder_comes_through(self):
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        os.chmod(game.path("Alpha", "Classes"), 0o555)
        self.addCleanup(os.chmod, game.path("Alpha", "Classes"), 0o755)
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha")), 0)
        self.assertSame(before, game.snapshot(), "Alpha/Classes")
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha", ALPHA_EDITOR)

    def test_read_only_delivery_in_editor_folder_is_replaced(self):
        # The new build is renamed over the editor's, as over any read-only
        # file the tool replaces.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.write("Tarnel2/Alpha.u", b"older delivery", mode=0o444)
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha")), 0)
        after = game.snapshot()
        self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log",
                                           "Tarnel2/Alpha.u"])
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha", ALPHA_EDITOR)


class CompilerFailureTest(EndToEndTest):
    def check_compiler_lets_down(self, control):
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.set_control(control)
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=not_built("Alpha")), 1)
        after = game.snapshot()
        self.assertChanged(before, after, ["Bin/ucc.log"])

    def test_compiler_that_exits_at_once(self):
        self.check_compiler_lets_down("* exit 0\n")


if __name__ == "__main__":
    unittest.main()

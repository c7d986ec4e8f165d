"""The four staging phases, run for real: compiler runs, backups, stripping,
delivery to the editor folder, restoring, and the failures on the way."""

import fcntl
import os
import subprocess
import unittest

from harness import (IS_WINE, PATH_LIMIT, RUN_TIMEOUT, SEP, EndToEndTest,
                     GameFolder, compiled, crlf, msg, staging_output,
                     standin_path, wrap_command)

# A class with every kind of item the stripper must keep or remove.
ALPHA = crlf(
    "//=============================================================================",
    "// Alpha. Every function body goes; this function mention stays.",
    "//=============================================================================",
    "class Alpha extends Actor;",
    "",
    "var int Count;",
    "var() string Label; // set by the function Reset",
    "",
    "native function int Compute(int A);",
    "",
    "simulated function Reset()",
    "{",
    "\tCount = 0;",
    "\tif (Count == 0) { Label = \"x\"; }",
    "}",
    "",
    "event Touch(Actor Other)",
    "{",
    "\tCount++;",
    "}",
    "",
    "auto state Idle",
    "{",
    "\tfunction Tick(float Delta)",
    "\t{",
    "\t\tCount++;",
    "\t}",
    "Begin:",
    "\tSleep(1.0);",
    "}",
    "",
    "state Busy",
    "{",
    "}",
    "",
    "defaultproperties",
    "{",
    "\tCount=1",
    "\tLabel=\"function\"",
    "}",
)
ALPHA_STRIPPED = crlf(
    "//=============================================================================",
    "// Alpha. Every function body goes; this function mention stays.",
    "//=============================================================================",
    "class Alpha extends Actor;",
    "",
    "var int Count;",
    "var() string Label; // set by the function Reset",
    "",
    "native function int Compute(int A);",
    "",
    "",
    "",
    "",
    "",
    "defaultproperties",
    "{",
    "\tCount=1",
    "\tLabel=\"function\"",
    "}",
)

HELPER = crlf("class AlphaHelper extends Object;", "",
              "function int Twice(int N)", "{", "\treturn N * 2;", "}")
HELPER_STRIPPED = crlf("class AlphaHelper extends Object;", "")

BETA = crlf("class Beta extends Actor;", "", "var int Level;", "",
            "simulated event Tick(float Delta)", "{", "\tLevel++;", "}", "",
            "defaultproperties", "{", "\tLevel=2", "}")
BETA_STRIPPED = crlf("class Beta extends Actor;", "", "var int Level;", "", "",
                     "defaultproperties", "{", "\tLevel=2", "}")

# A file that is not a .uc file, and one in a subfolder of Classes.
NOTES = crlf("Notes", "function Scratch()", "{", "}")
NOTES_STRIPPED = crlf("Notes")
INNER = crlf("class Inner extends Object;", "", "function Hidden()", "{", "}")

# Each class of Alpha, full and stripped.
ALPHA_FULL = {"Alpha.uc": ALPHA, "AlphaHelper.uc": HELPER}
ALPHA_EDITOR = {"Alpha.uc": ALPHA_STRIPPED, "AlphaHelper.uc": HELPER_STRIPPED}


def could_not_copy(source, target):
    return msg("Error, Could not copy '%s' to '%s'!\r\n" % (source, target))


class HappyPathTest(EndToEndTest):
    def check_single_package_run(self, deliverable, editor, other_editor):
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"], deliverable),
                       staging_output(phase1=compiled("Alpha")), 0)
        after = game.snapshot()
        self.assertEqual(game.compiler_runs(), ["make", "make"])
        self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log",
                                           editor + "/Alpha.u"])
        self.assertSame(before, after, "Alpha/Classes")
        self.assertSame(before, after, other_editor)
        self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)
        self.assertPackage(game, editor + "/Alpha.u", "Alpha", ALPHA_EDITOR)

    def test_build_delivers_stripped_package_and_restores_everything(self):
        # The phase-1 compiler output shows, phase 3's does not; afterwards
        # there is no AlphaSave.u and no BackupClasses (checked as "nothing
        # else changed"), and the class files keep bytes and times.
        self.check_single_package_run("build", "Tarnel2", "Tarnel")

    def test_build_alt_delivers_into_tarnel(self):
        self.check_single_package_run("build-alt", "Tarnel", "Tarnel2")

    def test_two_packages_compile_twice_each(self):
        # The stand-in compiles every missing package, as a real compiler
        # does, so each run of phase 1 builds both.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.add_package("Beta", {"Beta.uc": BETA})
        before = game.snapshot()
        phase1 = compiled("Alpha", "Beta") + compiled("Alpha", "Beta")
        self.assertRun(game.run(["Alpha", "Beta"]),
                       staging_output(phase1=phase1), 0)
        after = game.snapshot()
        self.assertEqual(game.compiler_runs(), ["make"] * 4)
        self.assertChanged(before, after, [
            "Bin/Alpha.u", "Bin/Beta.u", "Bin/ucc.log", "Tarnel2/Alpha.u",
            "Tarnel2/Beta.u"])
        self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)
        self.assertPackage(game, "Bin/Beta.u", "Beta", {"Beta.uc": BETA})
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha", ALPHA_EDITOR)
        self.assertPackage(game, "Tarnel2/Beta.u", "Beta",
                           {"Beta.uc": BETA_STRIPPED})

    def test_subfolder_other_files_and_leftovers(self):
        game = GameFolder(self)
        game.add_package("Alpha", {"Alpha.uc": ALPHA, "Notes.txt": NOTES})
        game.write("Alpha/Classes/Sub/Inner.uc", INNER)
        # Leftovers of an earlier run: an empty backup folder, a temporary
        # backup copy cut short by a kill, a stale AlphaSave.u, and an older
        # delivery.
        os.mkdir(game.path("Alpha", "BackupClasses"))
        game.write("Alpha/BackupTemp/Alpha.uc", b"half a cop", mode=0o444)
        game.write("Bin/AlphaSave.u", b"stale full build")
        game.write("Tarnel2/Alpha.u", b"older delivery")
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha")), 0)
        after = game.snapshot()
        self.assertChanged(before, after, [
            "Alpha/BackupClasses", "Alpha/BackupTemp",
            "Alpha/BackupTemp/Alpha.uc", "Bin/Alpha.u",
            "Bin/AlphaSave.u",
            "Bin/ucc.log", "Tarnel2/Alpha.u"])
        self.assertFalse(game.exists("Alpha/BackupClasses"))
        self.assertFalse(game.exists("Bin/AlphaSave.u"))
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Bin/Alpha.u", "Alpha",
                           {"Alpha.uc": ALPHA, "Notes.txt": NOTES})
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha",
                           {"Alpha.uc": ALPHA_STRIPPED,
                            "Notes.txt": NOTES_STRIPPED})


class ProtectedFileTest(EndToEndTest):
    def hold(self, game, relative):
        """Holds a class file for the rest of the test: on Windows open
        without sharing, by the stand-in's hold mode; on POSIX flocked."""
        path = game.path(*relative.split("/"))
        if not IS_WINE:
            held = open(path, "rb")
            self.addCleanup(held.close)
            fcntl.flock(held.fileno(), fcntl.LOCK_EX)
            return
        helper = subprocess.Popen(
            wrap_command(standin_path(), ["--hold", game.shown(*relative.split("/"))]),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)

        def release():
            helper.stdin.close()
            helper.wait(RUN_TIMEOUT)
            helper.stdout.close()
        self.addCleanup(release)
        self.assertEqual(helper.stdout.readline(), b"holding\n")

    def test_locked_class_file_comes_through_unchanged(self):
        game = GameFolder(self)
        game.add_package("Alpha", {"Alpha.uc": ALPHA, "Locked.uc": HELPER})
        before = game.snapshot()
        self.hold(game, "Alpha/Classes/Locked.uc")
        result = game.run(["Alpha"])
        if IS_WINE:
            # Its backup copy fails, so it is neither stripped nor restored,
            # and the compiler cannot read it either.
            error = could_not_copy(
                game.shown("Alpha", "Classes", "Locked.uc"),
                game.shown("Alpha", "BackupClasses", "Locked.uc"))
            self.assertRun(result, staging_output(phase1=compiled("Alpha"),
                                                  phase2=error), 1)
            locked_full = locked_editor = None
        else:
            # The lock stops only the stripping.
            self.assertRun(result, staging_output(phase1=compiled("Alpha")), 0)
            locked_full = locked_editor = HELPER
        after = game.snapshot()
        self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log",
                                           "Tarnel2/Alpha.u"])
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Bin/Alpha.u", "Alpha",
                           {"Alpha.uc": ALPHA, "Locked.uc": locked_full})
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha",
                           {"Alpha.uc": ALPHA_STRIPPED,
                            "Locked.uc": locked_editor})

    def test_read_only_class_file_comes_through_unchanged(self):
        game = GameFolder(self)
        game.add_package("Alpha", {"Alpha.uc": ALPHA})
        game.write("Alpha/Classes/ReadOnly.uc", HELPER, mode=0o444)
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha")), 0)
        after = game.snapshot()
        self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log",
                                           "Tarnel2/Alpha.u"])
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha",
                           {"Alpha.uc": ALPHA_STRIPPED, "ReadOnly.uc": HELPER})

    def test_class_file_name_too_long_is_left_alone(self):
        # The backup path of Long.uc is two bytes over the limit, its source
        # path fits.
        game = GameFolder(self, parent_length=PATH_LIMIT - 200)
        backup = game.parent_dir() + "Alpha" + SEP + "BackupClasses" + SEP
        name = "L" * (PATH_LIMIT + 1 - len(backup) - len(".uc")) + ".uc"
        game.add_package("Alpha", {"Alpha.uc": ALPHA, name: HELPER})
        before = game.snapshot()
        error = msg("Error, File name '%s' is too long!\r\n" % name)
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha"), phase2=error), 1)
        after = game.snapshot()
        self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log",
                                           "Tarnel2/Alpha.u"])
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha",
                           {"Alpha.uc": ALPHA_STRIPPED, name: HELPER})


class FailureTest(EndToEndTest):
    def test_missing_editor_folder_still_restores_the_package(self):
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        os.rmdir(game.path("Tarnel2"))
        before = game.snapshot()
        error = could_not_copy("Alpha.u", game.shown("Tarnel2", "Alpha.u"))
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha"), phase3=error), 1)
        after = game.snapshot()
        self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log"])
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)

    def test_failed_full_build_leaves_that_package_alone(self):
        # Alpha never builds; Beta goes through all four phases.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.add_package("Beta", {"Beta.uc": BETA})
        game.write("Tarnel2/Alpha.u", b"older delivery")
        game.set_control("* fail Alpha\n")
        before = game.snapshot()
        phase1 = (compiled("Beta") +
                  msg("Error, Package 'Alpha' was not built!\r\n") +
                  compiled("Beta"))
        self.assertRun(game.run(["Alpha", "Beta"]),
                       staging_output(phase1=phase1), 1)
        after = game.snapshot()
        self.assertEqual(game.compiler_runs(), ["make"] * 3)
        self.assertChanged(before, after, ["Bin/Beta.u", "Bin/ucc.log",
                                           "Tarnel2/Beta.u"])
        self.assertSame(before, after, "Alpha")
        self.assertPackage(game, "Bin/Beta.u", "Beta", {"Beta.uc": BETA})
        self.assertPackage(game, "Tarnel2/Beta.u", "Beta",
                           {"Beta.uc": BETA_STRIPPED})

    def test_failed_stripped_build_delivers_nothing(self):
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.write("Tarnel2/Alpha.u", b"older delivery")
        game.set_control("2 fail Alpha\n")
        before = game.snapshot()
        error = could_not_copy("Alpha.u", game.shown("Tarnel2", "Alpha.u"))
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha"), phase3=error), 1)
        after = game.snapshot()
        self.assertEqual(game.compiler_runs(), ["make", "make"])
        self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log"])
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)


if __name__ == "__main__":
    unittest.main()

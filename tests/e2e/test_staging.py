"""The four staging phases, run for real: compiler runs, backups, stripping,
delivery to the editor folder, restoring, and the failures on the way."""

import fcntl
import os
import subprocess
import time
import unittest

from harness import (IS_WINE, PATH_LIMIT, RUN_TIMEOUT, SEP, EndToEndTest,
                     GameFolder, Result, compiled, crlf, msg,
                     staging_output, standin_path, tool_path, with_reason,
                     wrap_command)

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
    return with_reason("Error, Could not copy '%s' to '%s'!\r\n"
                       % (source, target))


def path_too_long(game, package, name):
    """The line for a class file whose paths do not fit: the longest, its
    temporary copy's, as far as the limit and then "..."."""
    path = game.shown(package, "BackupClasses.partial", name)
    return msg("Error, Path '%s...' would be too long!\r\n"
               % path[:PATH_LIMIT - 1])


def could_not_strip(path):
    return with_reason("Error, Could not strip '%s'!\r\n" % path)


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

    def test_two_packages_one_compiler_run_per_phase(self):
        # The stand-in compiles every missing package, as a real compiler
        # does: one run per phase builds both.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.add_package("Beta", {"Beta.uc": BETA})
        before = game.snapshot()
        phase1 = compiled("Alpha", "Beta")
        self.assertRun(game.run(["Alpha", "Beta"]),
                       staging_output(phase1=phase1), 0)
        after = game.snapshot()
        self.assertEqual(game.compiler_runs(), ["make"] * 2)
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
        # backup copy cut short by a kill, and an older delivery. A folder of the modder's own named BackupTemp is no
        # leftover, and is left alone.
        os.mkdir(game.path("Alpha", "BackupClasses"))
        game.write("Alpha/BackupClasses.partial/Alpha.uc", b"half a cop",
                   mode=0o444)
        game.write("Alpha/BackupTemp/Alpha.uc", b"the modder's own")
        game.write("Tarnel2/Alpha.u", b"older delivery")
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha")), 0)
        after = game.snapshot()
        self.assertChanged(before, after, [
            "Alpha/BackupClasses", "Alpha/BackupClasses.partial",
            "Alpha/BackupClasses.partial/Alpha.uc", "Bin/Alpha.u",
            "Bin/ucc.log", "Tarnel2/Alpha.u"])
        self.assertSame(before, after, "Alpha/BackupTemp")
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
        """Holds a file for the rest of the test: on Windows open without
        sharing, by the stand-in's hold mode; on POSIX flocked. Gives the
        function that lets go early."""
        path = game.path(*relative.split("/"))
        if not IS_WINE:
            held = open(path, "rb")
            self.addCleanup(held.close)
            fcntl.flock(held.fileno(), fcntl.LOCK_EX)
            return held.close
        helper = subprocess.Popen(
            wrap_command(standin_path(), ["--hold", game.shown(*relative.split("/"))]),
            stdin=subprocess.PIPE, stdout=subprocess.PIPE)

        def release():
            if helper.stdin.closed:
                return
            helper.stdin.close()
            helper.wait(RUN_TIMEOUT)
            helper.stdout.close()
        self.addCleanup(release)
        self.assertEqual(helper.stdout.readline(), b"holding\n")
        return release

    @staticmethod
    def stripped_build_made(game):
        """True once the second compiler run has written the whole of
        Bin/Alpha.u."""
        try:
            return len(game.compiler_runs()) >= 2 and \
                game.read("Bin/Alpha.u").endswith(b"end\n")
        except OSError:
            return False

    def test_delivery_held_by_the_editor(self):
        # The editor holds its copy of the package. Held for a moment, as a
        # virus scanner does, the copy is tried again and succeeds; held
        # throughout, the run says why it failed. Windows only: on POSIX a
        # hold binds only programs that ask for it, and the copy goes
        # through.
        if not IS_WINE:
            self.skipTest("no mandatory file locks on POSIX")
        for moment in (True, False):
            with self.subTest(moment=moment):
                game = GameFolder(self)
                game.add_package("Alpha", ALPHA_FULL)
                game.write("Tarnel2/Alpha.u", b"older delivery")
                before = game.snapshot()
                release = self.hold(game, "Tarnel2/Alpha.u")
                run = subprocess.Popen(
                    wrap_command(tool_path("build"), ["Alpha"]),
                    cwd=game.path("Bin"), stdin=subprocess.DEVNULL,
                    stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                if moment:
                    # Let go 300 ms after the stripped build is made, while
                    # the tool tries its copy again.
                    deadline = time.monotonic() + RUN_TIMEOUT
                    while not self.stripped_build_made(game):
                        self.assertLess(time.monotonic(), deadline)
                        time.sleep(0.01)
                    time.sleep(0.3)
                    release()
                stdout, stderr = run.communicate(timeout=RUN_TIMEOUT)
                release()
                result = Result(["Alpha"], run.returncode, stdout, stderr)
                after = game.snapshot()
                self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)
                self.assertSame(before, after, "Alpha/Classes")
                if moment:
                    self.assertRun(result, staging_output(
                        phase1=compiled("Alpha")), 0)
                    self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha",
                                       ALPHA_EDITOR)
                else:
                    error = could_not_copy("Alpha.u",
                                           game.shown("Tarnel2", "Alpha.u"))
                    self.assertRun(result, staging_output(
                        phase1=compiled("Alpha"), phase3=error), 1)
                    self.assertEqual(game.read("Tarnel2/Alpha.u"),
                                     b"older delivery")

    def test_class_file_that_cannot_be_stripped_is_named(self):
        # A read-only file and one held by another program are neither
        # stripped nor harmed, and the run says so: the editor gets that
        # class with its code. Under wine the held file cannot even be
        # backed up, nor read by the compiler.
        for case in ("read-only", "held"):
            with self.subTest(case):
                game = GameFolder(self)
                game.add_package("Alpha", {"Alpha.uc": ALPHA})
                game.write("Alpha/Classes/Other.uc", HELPER,
                           mode=0o444 if case == "read-only" else None)
                before = game.snapshot()
                if case == "held":
                    self.hold(game, "Alpha/Classes/Other.uc")
                other = game.shown("Alpha", "Classes", "Other.uc")
                if case == "held" and IS_WINE:
                    error = could_not_copy(
                        other, game.shown("Alpha", "BackupClasses", "Other.uc"))
                    full = editor = None
                else:
                    error = could_not_strip(other)
                    full = editor = HELPER
                self.assertRun(game.run(["Alpha"]),
                               staging_output(phase1=compiled("Alpha"),
                                              phase2=error), 1)
                after = game.snapshot()
                self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log",
                                                   "Tarnel2/Alpha.u"])
                self.assertSame(before, after, "Alpha/Classes")
                self.assertPackage(game, "Bin/Alpha.u", "Alpha",
                                   {"Alpha.uc": ALPHA, "Other.uc": full})
                self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha",
                                   {"Alpha.uc": ALPHA_STRIPPED,
                                    "Other.uc": editor})

    def test_class_file_name_too_long_is_left_alone(self):
        # The backup path of Long.uc is two bytes over the limit, its source
        # path fits.
        game = GameFolder(self, parent_length=PATH_LIMIT - 200)
        backup = game.parent_dir() + "Alpha" + SEP + "BackupClasses" + SEP
        name = "L" * (PATH_LIMIT + 1 - len(backup) - len(".uc")) + ".uc"
        game.add_package("Alpha", {"Alpha.uc": ALPHA, name: HELPER})
        before = game.snapshot()
        error = path_too_long(game, "Alpha", name)
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha"), phase2=error), 1)
        after = game.snapshot()
        self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log",
                                           "Tarnel2/Alpha.u"])
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha",
                           {"Alpha.uc": ALPHA_STRIPPED, name: HELPER})


class CompilerRunsTest(EndToEndTest):
    """One compiler run per phase, whatever the number of packages; a make
    that stops at a failing package builds nothing after it."""

    PACKAGES = {"Alpha": (ALPHA_FULL, ALPHA_EDITOR),
                "Beta": ({"Beta.uc": BETA}, {"Beta.uc": BETA_STRIPPED}),
                "Gamma": ({"Gamma.uc": HELPER},
                          {"Gamma.uc": HELPER_STRIPPED})}

    def game_with(self, names):
        game = GameFolder(self)
        for name in names:
            game.add_package(name, self.PACKAGES[name][0])
        return game

    def test_two_runs_for_one_two_or_three_packages(self):
        for names in (["Alpha"], ["Alpha", "Beta"], ["Gamma", "Alpha", "Beta"]):
            with self.subTest(names=names):
                game = self.game_with(names)
                self.assertRun(game.run(names), staging_output(
                    phase1=compiled(*sorted(names))), 0)
                self.assertEqual(game.compiler_runs(), ["make", "make"])
                for name in names:
                    full, editor = self.PACKAGES[name]
                    self.assertPackage(game, "Bin/%s.u" % name, name, full)
                    self.assertPackage(game, "Tarnel2/%s.u" % name, name,
                                       editor)

    def test_make_that_stops_at_a_failing_package(self):
        # The compiler's order is the name order: Alpha comes first, Gamma
        # last. A package that fails first takes the others with it, as it
        # did when the compiler ran once per package; one that fails last
        # takes only itself.
        not_built = "Error, Package '%s' was not built!\r\n"
        not_for_tarnel = "Error, Package '%s' was not built for Tarnel use!\r\n"
        names = ["Gamma", "Beta", "Alpha"]
        cases = [
            # control, phase 1, phase 3, compiler runs, packages delivered
            ("1 fail Alpha stop\n", msg("".join(not_built % n for n in names)),
             b"", 1, []),
            ("1 fail Gamma stop\n", compiled("Alpha", "Beta") +
             msg(not_built % "Gamma"), b"", 2, ["Beta", "Alpha"]),
            ("2 fail Alpha stop\n", compiled("Alpha", "Beta", "Gamma"),
             msg("".join(not_for_tarnel % n for n in names)), 2, []),
            ("2 fail Gamma stop\n", compiled("Alpha", "Beta", "Gamma"),
             msg(not_for_tarnel % "Gamma"), 2, ["Beta", "Alpha"]),
        ]
        for control, phase1, phase3, runs, delivered in cases:
            with self.subTest(control=control):
                game = self.game_with(names)
                game.write("Bin/Gamma.u", b"the game's build of Gamma")
                game.set_control(control)
                before = game.snapshot()
                self.assertRun(game.run(names), staging_output(
                    phase1=phase1, phase3=phase3), 1)
                after = game.snapshot()
                self.assertEqual(len(game.compiler_runs()), runs)
                for name in names:
                    self.assertSame(before, after, name + "/Classes")
                    full, editor = self.PACKAGES[name]
                    if name in delivered:
                        self.assertPackage(game, "Tarnel2/%s.u" % name, name,
                                           editor)
                    else:
                        self.assertFalse(game.exists("Tarnel2/%s.u" % name))
                    built = control.startswith("2") or name in delivered
                    if built:
                        self.assertPackage(game, "Bin/%s.u" % name, name, full)
                    elif name == "Gamma":
                        self.assertEqual(game.read("Bin/Gamma.u"),
                                         b"the game's build of Gamma")
                    else:
                        self.assertFalse(game.exists("Bin/%s.u" % name))
                    self.assertFalse(game.exists("Bin/%sSave.u" % name))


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
                  msg("Error, Package 'Alpha' was not built!\r\n"))
        self.assertRun(game.run(["Alpha", "Beta"]),
                       staging_output(phase1=phase1), 1)
        after = game.snapshot()
        self.assertEqual(game.compiler_runs(), ["make"] * 2)
        self.assertChanged(before, after, ["Bin/Beta.u", "Bin/ucc.log",
                                           "Tarnel2/Beta.u"])
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Bin/Beta.u", "Beta", {"Beta.uc": BETA})
        self.assertPackage(game, "Tarnel2/Beta.u", "Beta",
                           {"Beta.uc": BETA_STRIPPED})

    def test_failed_stripped_build_delivers_nothing(self):
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.write("Tarnel2/Alpha.u", b"older delivery")
        game.set_control("2 fail Alpha\n")
        before = game.snapshot()
        error = msg("Error, Package 'Alpha' was not built for Tarnel use!\r\n")
        self.assertRun(game.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha"), phase3=error), 1)
        after = game.snapshot()
        self.assertEqual(game.compiler_runs(), ["make", "make"])
        self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log"])
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)


if __name__ == "__main__":
    unittest.main()

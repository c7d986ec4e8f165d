"""Names and messages a modder understands: a path typed as a package name,
a mistyped restore, a run from inside a package folder, a system message
with inserts, and a class file whose longest path does not fit."""

import os
import re
import unittest

from harness import (BANNER, IS_WINE, PATH_LIMIT, SEP, EndToEndTest,
                     GameFolder, compiled, msg, staging_output, with_reason)
from test_bad_input import not_built
from test_staging import ALPHA, ALPHA_FULL, HELPER, path_too_long

OTHER_SEP = "/" if IS_WINE else "\\"
NO_COMPILER = msg("Error, 'ucc.exe' not found!\r\n")


def is_a_path(name, folder):
    return msg("Error, Package name '%s' is a path: name the package folder, "
               "as '%s'!\r\n" % (name, folder))


def not_found(game, *parts):
    return msg("Error, Directory '%s' not found!\r\n" % game.shown(*parts))


def nothing(package):
    return msg("Nothing to restore for package '%s'.\r\n" % package)


def phases(**each):
    """The four phases' output, as staging_output gives it after the
    banner."""
    return staging_output(**each)[len(BANNER):]


def two_packages(test):
    """Alpha and Beta, and no compiler: a run whose packages all pass ends
    at the compiler check, having touched nothing."""
    game = GameFolder(test, with_compiler=False)
    game.add_package("Alpha", ALPHA_FULL)
    game.add_package("Beta", {"Helper.uc": HELPER})
    return game


def not_a_program(test):
    game = GameFolder(test)
    game.add_package("Alpha", ALPHA_FULL)
    game.write("Bin/ucc.exe", b"not a program\r\n", mode=0o755)
    return game


def long_name(game):
    """A class file name whose backup's path just fits the limit, while its
    temporary copy's, in BackupClasses.partial, does not."""
    backup = game.parent_dir() + "Alpha" + SEP + "BackupClasses" + SEP
    return "L" * (PATH_LIMIT - 1 - len(backup) - len(".uc")) + ".uc"


def too_long_for_its_copy(test):
    game = GameFolder(test, parent_length=PATH_LIMIT - 200)
    game.add_package("Alpha", {"Alpha.uc": ALPHA, long_name(game): HELPER})
    return game


# Name, whether it runs under wine too, the game, the folder to run in, the
# arguments, the expected standard output after the banner, the exit code,
# the paths the run changes, and what each system reason must hold.
BOTH, NATIVE, WINE = "both", "native", "wine"
CASES = [
    # A path, however it is typed, names the folder to type instead.
    ("relative path", BOTH, two_packages, "Bin",
     lambda g: [".." + SEP + os.path.basename(g.root) + SEP + "Alpha"],
     lambda g: is_a_path(".." + SEP + os.path.basename(g.root) + SEP + "Alpha",
                         "Alpha"), 1, [], None),
    ("trailing separator", BOTH, two_packages, "Bin",
     lambda g: ["Alpha" + SEP], lambda g: is_a_path("Alpha" + SEP, "Alpha"),
     1, [], None),
    ("the other separator", BOTH, two_packages, "Bin",
     lambda g: ["Alpha" + OTHER_SEP],
     lambda g: is_a_path("Alpha" + OTHER_SEP, "Alpha"), 1, [], None),
    ("absolute path, .U and separators", BOTH, two_packages, "Bin",
     lambda g: [g.shown("Alpha.U") + SEP + SEP, g.shown("Beta.u")],
     lambda g: is_a_path(g.shown("Alpha.U") + SEP + SEP, "Alpha") +
     is_a_path(g.shown("Beta"), "Beta"), 1, [], None),
    ("drive and name", WINE, two_packages, "Bin", lambda g: ["Z:Alpha"],
     lambda g: is_a_path("Z:Alpha", "Alpha"), 1, [], None),
    ("path among other names", BOTH, two_packages, "Bin",
     lambda g: ["Gamma", "Alpha" + SEP, "Beta"],
     lambda g: not_found(g, "Gamma", "Classes") +
     is_a_path("Alpha" + SEP, "Alpha"), 1, [], None),
    ("path to restore", BOTH, two_packages, "Bin",
     lambda g: ["-restore", "Alpha" + SEP],
     lambda g: is_a_path("Alpha" + SEP, "Alpha"), 1, [], None),
    # A restore names a package without a folder, and still restores the
    # others.
    ("mistyped restore", BOTH, two_packages, "Bin",
     lambda g: ["-restore", "Typo", "Alpha"],
     lambda g: not_found(g, "Typo") + nothing("Alpha"), 1, [], None),
    # The lock in a package's folder is the run's own when the run works
    # in that folder, or has named the package before.
    ("run in the package's folder", BOTH, two_packages, "Alpha",
     lambda g: ["Alpha"], lambda g: NO_COMPILER, 1, [], None),
    ("run in another package's folder", BOTH, two_packages, "Alpha",
     lambda g: ["Beta"], lambda g: NO_COMPILER, 1, [], None),
    ("restore in the package's folder", BOTH, two_packages, "Alpha",
     lambda g: ["-restore", "Alpha"], lambda g: nothing("Alpha"), 0, [], None),
    ("restore of a package named twice", BOTH, two_packages, "Bin",
     lambda g: ["-restore", "Alpha", "Alpha"],
     lambda g: nothing("Alpha"), 0, [], None),
    # The system's message for a program it cannot start has an insert,
    # which Windows fills with the program's name.
    ("compiler that is no program", BOTH, not_a_program, "Bin",
     lambda g: ["Alpha"],
     lambda g: phases(phase1=with_reason(
         "Error, Could not start 'ucc.exe'!\r\n") + not_built("Alpha")),
     1, [], b"ucc.exe" if IS_WINE else None),
    ("class file too long for its temporary copy", BOTH,
     too_long_for_its_copy, "Bin", lambda g: ["Alpha"],
     lambda g: phases(phase1=compiled("Alpha"), phase2=path_too_long(g, "Alpha", long_name(g))), 1,
     ["Bin/Alpha.u", "Bin/ucc.log", "Tarnel2/Alpha.u"], None),
]


class NamesAndMessagesTest(EndToEndTest):
    def test_cases(self):
        variant = WINE if IS_WINE else NATIVE
        for (name, runs_on, make, folder, args, expected, code, changed,
             reason) in CASES:
            if runs_on not in (BOTH, variant):
                continue
            with self.subTest(name):
                game = make(self)
                before = game.snapshot()
                result = game.run(args(game), folder=folder)
                self.assertRun(result, BANNER + expected(game), code)
                self.assertChanged(before, game.snapshot(), changed)
                # No insert of a system message is left unfilled.
                self.assertNotIn(b"%", result.stdout)
                if reason is not None:
                    reasons = re.findall(rb": ([^\r\n!]+)!\r", result.stdout)
                    self.assertTrue(reasons)
                    for found in reasons:
                        self.assertIn(reason, found)


if __name__ == "__main__":
    unittest.main()

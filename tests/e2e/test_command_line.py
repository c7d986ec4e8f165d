"""Command line and package check: help, package names, and every error
that stops a run before anything on disk is touched."""

import errno
import unittest

from harness import (BANNER, DELIVERABLES, HELP, LONGEST_PACKAGE_SUFFIX,
                     PATH_LIMIT, EndToEndTest, GameFolder, crlf, msg)

CLASS = crlf("class Alpha extends Actor;", "", "function Go()", "{", "}")


def longest_name(game):
    """The longest package name whose paths all fit the limit."""
    return (PATH_LIMIT - 1 - len(game.parent_dir()) -
            len(LONGEST_PACKAGE_SUFFIX))


def missing(game, package):
    return msg("Error, Directory '%s' not found!\r\n"
               % game.shown(package, "Classes"))


def too_long(package):
    return msg("Error, Package name '%s' is too long!\r\n" % package)


def unfinished(game, package, deliverable="build", backups=True,
               saved=False):
    """The guard's lines: the backups' line, the set-aside build's line, and
    the hint once."""
    lines = ""
    if backups:
        lines += ("Error, Directory '%s' holds backups from an unfinished "
                  "run!\r\n" % game.shown(package, "BackupClasses"))
    if saved:
        lines += ("Error, '%sSave.u' holds the full build of an unfinished "
                  "run!\r\n" % package)
    return msg(lines + "Run '%s -restore %s' to put them back.\r\n"
               % (deliverable, package))


class HelpTest(EndToEndTest):
    def test_no_argument_prints_banner_and_help(self):
        game = GameFolder(self)
        before = game.snapshot()
        for deliverable in DELIVERABLES:
            with self.subTest(deliverable=deliverable):
                self.assertRun(game.run([], deliverable), BANNER + HELP, 0)
        self.assertChanged(before, game.snapshot(), [], folder_times=True)

    def test_help_word_alone_prints_help(self):
        game = GameFolder(self)
        # A package of each name exists, so a help word taken as a package
        # name would start a run instead of failing quietly.
        for name in ("help", "Help", "-help"):
            game.add_package(name, {"Alpha.uc": CLASS})
        before = game.snapshot()
        for word in ("-?", "-help", "help", "-HELP", "Help", "HELP", "help.u",
                     "help.U", "-?.u", "--help", "--HELP", "/?", "-restore",
                     "-Restore"):
            with self.subTest(word=word):
                self.assertRun(game.run([word]), BANNER + HELP, 0)
        self.assertEqual(game.compiler_runs(), [])
        self.assertChanged(before, game.snapshot(), [], folder_times=True)

    def test_help_words_are_package_names_otherwise(self):
        game = GameFolder(self)
        before = game.snapshot()
        cases = [
            (["-?", "Foo"], ["-?", "Foo"]),
            (["help", "help"], ["help", "help"]),
            (["help.u.u"], ["help.u"]),
            (["help.U.u"], ["help.U"]),
            (["-h"], ["-h"]),
        ]
        for args, packages in cases:
            with self.subTest(args=args):
                expected = BANNER + b"".join(missing(game, p) for p in packages)
                self.assertRun(game.run(args), expected, 1)
        self.assertChanged(before, game.snapshot(), [], folder_times=True)


class PackageCheckTest(EndToEndTest):
    def test_u_suffix_is_trimmed_once_in_any_letter_case(self):
        # Without a compiler a package that passes its check ends the run
        # with the compiler message, one that does not with its own line.
        game = GameFolder(self, with_compiler=False)
        game.add_package("Foo", {"Foo.uc": CLASS})
        before = game.snapshot()
        cases = [
            (["Foo.u"], msg("Error, 'ucc.exe' not found!\r\n")),
            (["Foo.U"], msg("Error, 'ucc.exe' not found!\r\n")),
            (["Foo.u.u"], missing(game, "Foo.u")),
            (["Foo.U.u"], missing(game, "Foo.U")),
        ]
        for args, errors in cases:
            with self.subTest(args=args):
                self.assertRun(game.run(args), BANNER + errors, 1)
        self.assertChanged(before, game.snapshot(), [], folder_times=True)

    def test_every_missing_package_is_reported_in_order(self):
        game = GameFolder(self)
        game.add_package("Beta", {"Beta.uc": CLASS})
        before = game.snapshot()
        expected = BANNER + missing(game, "Alpha") + missing(game, "Gamma")
        for deliverable in DELIVERABLES:
            with self.subTest(deliverable=deliverable):
                self.assertRun(game.run(["Alpha", "Beta", "Gamma"], deliverable),
                               expected, 1)
        self.assertEqual(game.compiler_runs(), [])
        self.assertChanged(before, game.snapshot(), [], folder_times=True)

    def test_package_name_length_limit(self):
        game = GameFolder(self)
        # Every path built for the package, terminator included, must fit.
        longest = longest_name(game)
        fits = "F" * longest
        over = "T" * (longest + 1)
        far_over = "X" * (PATH_LIMIT + 10)
        # Where the file system allows it, the name just over the limit is a
        # real package: the length check alone must stop it.
        try:
            game.add_package(over, {"Over.uc": CLASS})
        except OSError as error:
            if error.errno != errno.ENAMETOOLONG:
                raise
        before = game.snapshot()
        expected = (BANNER + missing(game, fits) + too_long(over) +
                    too_long(far_over))
        self.assertRun(game.run([fits, over, far_over]), expected, 1)
        self.assertEqual(game.compiler_runs(), [])
        self.assertChanged(before, game.snapshot(), [], folder_times=True)

    def test_each_package_reports_its_first_failing_check(self):
        game = GameFolder(self)
        game.add_package("Good", {"Good.uc": CLASS})
        # Both checks fail for Missing; only the first is reported.
        game.write("Missing/BackupClasses/Missing.uc", CLASS)
        game.add_package("Guarded", {"Guarded.uc": CLASS})
        game.write("Guarded/BackupClasses/Guarded.uc", CLASS)
        over = "T" * (longest_name(game) + 1)
        before = game.snapshot()
        expected = (BANNER + too_long(over) + missing(game, "Missing") +
                    unfinished(game, "Guarded"))
        self.assertRun(game.run(["Good", over, "Missing", "Guarded"]),
                       expected, 1)
        self.assertEqual(game.compiler_runs(), [])
        self.assertChanged(before, game.snapshot(), [], folder_times=True)

    def test_what_an_unfinished_run_left_stops_the_run(self):
        # Backups, a set-aside full build, or both: a complete run always
        # moves AlphaSave.u back, so one found at the start is a killed
        # run's. The hint names the program that was run and the package as
        # typed, ".u" trimmed, once.
        cases = [(True, False), (False, True), (True, True)]
        for backups, saved in cases:
            game = GameFolder(self)
            game.add_package("Alpha", {"Alpha.uc": CLASS})
            if backups:
                game.write("Alpha/BackupClasses/Alpha.uc",
                           b"full source of an earlier run")
            if saved:
                game.write("Bin/AlphaSave.u", b"full build of an earlier run")
            before = game.snapshot()
            for deliverable in DELIVERABLES:
                with self.subTest(backups=backups, saved=saved,
                                  deliverable=deliverable):
                    self.assertRun(game.run(["Alpha.u"], deliverable),
                                   BANNER + unfinished(game, "Alpha",
                                                       deliverable, backups,
                                                       saved), 1)
            self.assertEqual(game.compiler_runs(), [])
            self.assertChanged(before, game.snapshot(), [], folder_times=True)

    def test_unfinished_run_of_another_package_stops_the_run(self):
        # The compiler's make would build every package whose build is
        # missing, these from their stripped sources. Each folder beside Bin
        # with a Classes folder: its backups, whether its PSave.u stands in
        # Bin, and whether the guard names it. Delta's DeltaSave.u is
        # package DeltaSave's own build; Loose is no package.
        leftovers = [("Epsilon", True, True, True), ("Beta", True, False, True),
                     ("lower", True, False, True), ("Gamma", False, True, True),
                     ("Delta", False, True, False)]
        game = GameFolder(self)
        game.add_package("Alpha", {"Alpha.uc": CLASS})
        game.add_package("DeltaSave", {"DeltaSave.uc": CLASS})
        game.write("Loose/BackupClasses/Loose.uc", CLASS)
        expected = BANNER
        for package, backups, saved, named in sorted(leftovers):
            game.add_package(package, {package + ".uc": CLASS})
            if backups:
                game.write(package + "/BackupClasses/" + package + ".uc",
                           CLASS)
            if saved:
                game.write("Bin/%sSave.u" % package, b"full build")
            if named:
                expected += unfinished(game, package, backups=backups,
                                       saved=saved)
        before = game.snapshot()
        self.assertRun(game.run(["Alpha"]), expected, 1)
        self.assertEqual(game.compiler_runs(), [])
        self.assertChanged(before, game.snapshot(), [], folder_times=True)

    def test_missing_compiler_stops_the_run(self):
        game = GameFolder(self, with_compiler=False)
        game.add_package("Alpha", {"Alpha.uc": CLASS})
        game.add_package("Beta", {"Beta.uc": CLASS})
        game.write("Bin/Alpha.u", b"an earlier build")
        before = game.snapshot()
        expected = BANNER + msg("Error, 'ucc.exe' not found!\r\n")
        self.assertRun(game.run(["Alpha", "Beta"]), expected, 1)
        self.assertChanged(before, game.snapshot(), [], folder_times=True)


if __name__ == "__main__":
    unittest.main()

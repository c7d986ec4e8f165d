"""Names in any script on Windows (under wine), whatever the system's code
page: whole runs on copies of the example with accented Latin, Cyrillic,
CJK and an emoji in the game folder, the package and the class file names,
each beside a look-alike that a conversion to the code page would make of
it; a kill and a restore under such a name; and a console that shows the
names as they are.

Wine takes the code page from the locale: the locales are built with
localedef once, into a folder beside the programs, and named by LOCPATH."""

import os
import pty
import re
import shutil
import signal
import subprocess
import tempfile
import unittest

from harness import (BANNER, BIN_DIR, IS_WINE, PATH_LIMIT, SEP, WINE,
                     EndToEndTest, GameFolder, compiled, decode_package,
                     require, staging_output, tool_path)
from test_killed_tool import end_compilers
from test_run_lock import finish, start, wait_for, wait_for_compilers
from test_staging import ALPHA, ALPHA_STRIPPED

EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                       "examples", "game", "MyPackage", "Classes")

# Locale, and the ANSI code page wine gives it.
LOCALES = [("en_US", "cp1252"), ("ru_RU", "cp1251"), ("ja_JP", "cp932")]

# As under C:\Users\<name>\: every script in the game's path.
GAME = "Zoë Дмитрий 日本 😀/Game"
PACKAGE = "PâtéПакет包😀"
# A package beside its look-alike: "Gäme" is "Game" in a code page without
# 'ä'. The look-alike has its build already, so the compiler leaves it be.
LOOK_ALIKE_PACKAGE = "Gäme"
PLAIN_PACKAGE = "Game"
# The example's classes under other names, and "Łoś.uc" beside "Los.uc".
CLASS_FILES = {"Łoś.uc": "MyPawn.uc", "Los.uc": "MyGameInfo.uc",
               "Дмитрий.uc": "MyWeapon.uc", "日本.uc": "MyPawn.uc",
               "Gun😀.uc": "MyWeapon.uc"}


def example(name):
    with open(os.path.join(EXAMPLE, name), "rb") as f:
        return f.read()


def locale_folder():
    """The folder of the built locales, made once; None when they cannot be
    built here."""
    folder = os.path.join(BIN_DIR, "locales")
    names = [name + ".UTF-8" for name, _ in LOCALES]
    if all(os.path.isdir(os.path.join(folder, n)) for n in names):
        return folder
    if shutil.which("localedef") is None:
        return None
    # Built aside and moved in whole, so that a half-built folder is never
    # taken for a built one.
    scratch = tempfile.mkdtemp(prefix="locales-", dir=BIN_DIR)
    for (name, _), full in zip(LOCALES, names):
        done = subprocess.run(["localedef", "-i", name, "-f", "UTF-8",
                               os.path.join(scratch, full)],
                              stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=120)
        if not os.path.isdir(os.path.join(scratch, full)) or \
                done.returncode not in (0, 1):
            shutil.rmtree(scratch, True)
            return None
    try:
        os.rename(scratch, folder)
    except OSError:
        # Another suite built them meanwhile.
        shutil.rmtree(scratch, True)
    return folder


def in_locale(name):
    folder = locale_folder()
    return dict(os.environ, LOCPATH=folder, LC_ALL=name + ".UTF-8")


def shown(text, codepage):
    """A message as the tool writes it to a file or pipe: the code page's
    bytes, '?' for each character it lacks, each LF as CR LF."""
    return text.encode(codepage, "replace").replace(b"\n", b"\r\n")


@unittest.skipUnless(IS_WINE, "the code pages and the console are Windows'")
class WideNamesTest(EndToEndTest):
    def setUp(self):
        require(locale_folder() is not None, "localedef and the locales' "
                "sources (/usr/share/i18n) are needed")

    def stripped_example(self):
        """What the editor's build holds for each of the example's classes,
        from a run on the example as it is."""
        game = GameFolder(self)
        game.add_package("MyPackage", {name: example(name)
                                       for name in os.listdir(EXAMPLE)})
        self.assertRun(game.run(["MyPackage"]),
                       staging_output(phase1=compiled("MyPackage")), 0)
        _, files = decode_package(game.read("Tarnel2/MyPackage.u"))
        # Each class has code to strip, so a copy that kept it shows.
        for name, data in files.items():
            self.assertNotEqual(data, example(name), name)
        return files

    def wide_game(self):
        game = GameFolder(self, root_name=GAME)
        game.add_package(PACKAGE, {name: example(source)
                                   for name, source in CLASS_FILES.items()})
        game.add_package(LOOK_ALIKE_PACKAGE, {"Alpha.uc": example("MyPawn.uc")})
        game.add_package(PLAIN_PACKAGE, {"Alpha.uc": example("MyWeapon.uc")})
        game.write("Bin/%s.u" % PLAIN_PACKAGE, b"the look-alike's own build")
        return game

    def test_whole_runs_in_every_code_page(self):
        stripped = self.stripped_example()
        for locale, codepage in LOCALES:
            with self.subTest(locale=locale):
                env = in_locale(locale)
                game = self.wide_game()
                before = game.snapshot()
                built = compiled(LOOK_ALIKE_PACKAGE, PACKAGE)
                self.assertRun(game.run([PACKAGE, LOOK_ALIKE_PACKAGE], env=env),
                               staging_output(phase1=built), 0)
                # Every class file back with its bytes and time, the
                # look-alikes untouched: only the builds are new.
                self.assertChanged(before, game.snapshot(), [
                    "Bin/ucc.log", "Bin/%s.u" % PACKAGE,
                    "Bin/%s.u" % LOOK_ALIKE_PACKAGE, "Tarnel2/%s.u" % PACKAGE,
                    "Tarnel2/%s.u" % LOOK_ALIKE_PACKAGE])
                self.assertPackage(game, "Tarnel2/%s.u" % PACKAGE, PACKAGE, {
                    name: stripped[source]
                    for name, source in CLASS_FILES.items()})
                self.assertPackage(game, "Tarnel2/%s.u" % LOOK_ALIKE_PACKAGE,
                                   LOOK_ALIKE_PACKAGE,
                                   {"Alpha.uc": stripped["MyPawn.uc"]})

                # A name in a message: '?' for what the code page lacks,
                # never a look-alike.
                missing = "Nöpe😀Нет"
                result = game.run([missing], env=env)
                self.assertRun(result, BANNER + shown(
                    "Error, Directory '%s' not found!\r\n"
                    % game.shown(missing, "Classes"), codepage), 1)

    def test_kill_in_phase_three_and_restore(self):
        game = self.wide_game()
        env = in_locale("ru_RU")
        before = game.snapshot()
        # The stripped build's compiler waits; the tool dies meanwhile.
        game.set_control("2 pause 60000\n")
        tool = start(game, [PACKAGE], env=env)
        self.addCleanup(end_compilers, game)
        wait_for(lambda: len(game.compiler_runs()) == 2, "the stripped build")
        os.kill(tool.pid, signal.SIGKILL)
        finish(tool)
        wait_for_compilers(game)
        self.assertTrue(game.exists(PACKAGE + "/BackupClasses"))

        result = game.run(["-restore", PACKAGE], env=env)
        self.assertRun(result, BANNER + shown(
            "Package '%s': %d class files restored.\r\n"
            "Package '%s': full build restored from '%sSave.u'.\r\n"
            % (PACKAGE, len(CLASS_FILES), PACKAGE, PACKAGE), "cp1251"), 0)
        self.assertChanged(before, game.snapshot(), [
            "Bin/ucc.log", "Bin/ucc.control", "Bin/%s.u" % PACKAGE,
            "Bin/%s.u" % LOOK_ALIKE_PACKAGE])
        name, files = decode_package(game.read("Bin/%s.u" % PACKAGE))
        self.assertEqual((name, files), (PACKAGE, {
            name: example(source) for name, source in CLASS_FILES.items()}))

    def test_path_limit_counts_characters(self):
        # Windows counts a path's limit in UTF-16 units, not in the two
        # bytes each of these letters takes in UTF-8: the class file whose
        # temporary copy's path just fits is stripped, the one a letter
        # longer is named as far as the limit.
        game = GameFolder(self, root_name="Дмитрий", parent_length=160)
        package = "Пакет"
        temps = game.parent_dir() + package + SEP + "BackupClasses.partial" + SEP
        fits = "Ж" * (PATH_LIMIT - 1 - len(temps) - len(".uc")) + ".uc"
        too_long = "Щ" + fits
        game.add_package(package, {fits: ALPHA, too_long: ALPHA})
        result = game.run([package], env=in_locale("ru_RU"))
        self.assertRun(result, staging_output(
            phase1=compiled(package), phase2=shown(
                "Error, Path '%s...' would be too long!\r\n"
                % (temps + too_long)[:PATH_LIMIT - 1], "cp1251")), 1)
        self.assertPackage(game, "Tarnel2/%s.u" % package, package,
                           {fits: ALPHA_STRIPPED, too_long: ALPHA})

    def test_console_shows_names_as_they_are(self):
        game = GameFolder(self, root_name="Дмитрий")
        # Wine's console under a pseudo-terminal writes it in the locale's
        # UTF-8, whatever the console's code page (437 here).
        env = in_locale("en_US")
        pid, terminal = pty.fork()
        if pid == 0:
            try:
                os.chdir(game.path("Bin"))
                os.execvpe(WINE, [WINE, tool_path("build"), "José"], env)
            finally:
                os._exit(127)
        output = b""
        while True:
            try:
                data = os.read(terminal, 4096)
            except OSError:
                break
            if not data:
                break
            output += data
        os.close(terminal)
        _, status = os.waitpid(pid, 0)
        self.assertEqual(os.waitstatus_to_exitcode(status), 1)
        # The console's own control sequences aside.
        text = re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", output).decode()
        self.assertIn("Error, Directory '%s' not found!"
                      % game.shown("José", "Classes"), text)
        self.assertIn(SEP + "Дмитрий" + SEP, text)


if __name__ == "__main__":
    unittest.main()

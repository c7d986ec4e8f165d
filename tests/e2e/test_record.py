"""What a run does when its sources or its backups change under it: edits
that shorten a file, backups that vanish, class files renamed, backup
folders that are links, a Classes folder two games share, and a restore
after an update whose engine strips otherwise. The run keeps a record of
what it stripped and trusts nothing else."""

import os
import signal
import unittest

from between_compiles import run_acting
from harness import (BANNER, IS_WINE, EndToEndTest, GameFolder, compiled,
                     compilers_in, crlf, msg, staging_output)
from test_edits import backups_left, changed
from test_run_lock import finish, start, wait_for
from test_staging import ALPHA, ALPHA_STRIPPED, HELPER, HELPER_STRIPPED

RECORD = "BackupClasses.journal"
# A class the strip leaves as it is: the record names it not.
PLAIN = crlf("class Plain extends Object;", "", "var int Level;")

M1, M2, M3 = 0x9E3779B185EBCA87, 0xC2B2AE3D27D4EB4F, 0x165667B19E3779F9
MASK = (1 << 64) - 1


def text_hash(data):
    """The tool's hash of a text, for writing a record as another version
    of the tool would have."""
    def rotate(value, bits):
        return ((value << bits) | (value >> (64 - bits))) & MASK

    def mix(state, word):
        state ^= rotate(word * M2 & MASK, 31) * M1 & MASK
        return (rotate(state, 27) * M1 + M3) & MASK

    state = M3
    whole = len(data) // 8 * 8
    for at in range(0, whole, 8):
        state = mix(state, int.from_bytes(data[at:at + 8], "little"))
    state = mix(state, int.from_bytes(data[whole:].ljust(8, b"\0"), "little"))
    state = mix(state, len(data))
    state ^= state >> 33
    state = state * M2 & MASK
    state ^= state >> 29
    state = state * M3 & MASK
    return state ^ (state >> 32)


def record_of(entries):
    """A record naming these (class file name, stripped text) pairs."""
    body = b"build record 1\n" + b"".join(
        b"%016x %d %d %s\n" % (text_hash(text), len(text), len(name.encode()),
                               name.encode()) for name, text in entries)
    return body + b"end %d %016x\n" % (len(entries), text_hash(body))


def gone(game, name):
    return msg("Error, The backup of class file '%s' is gone; the file holds "
               "its stripped text!\r\n" % game.shown("Alpha", "Classes", name))


def renamed(game, old, new):
    return msg("Class file '%s' was renamed to '%s' during the run; its "
               "original is back under the new name.\r\n"
               % (game.shown("Alpha", "Classes", old),
                  game.shown("Alpha", "Classes", new)))


def record_stands(game):
    return (msg("Error, '%s' holds the record of an unfinished run!\r\n"
                % game.shown("Alpha", RECORD)) +
            msg("Run 'build -restore Alpha' to put them back.\r\n"))


def is_link(game, folder):
    return msg("Error, '%s' is a link; the backups must be a folder of their "
               "own!\r\n" % game.shown("Alpha", folder))


class ChangedUnderTheRunTest(EndToEndTest):
    def test_edits_and_vanished_backups_during_phase_3(self):
        half = ALPHA[:len(ALPHA) // 2]
        backup = "Alpha/BackupClasses/Alpha.uc"
        # (what, actions, phase 4's lines, exit code, files afterwards:
        # path -> bytes or None, whether the record stands)
        cases = [
            # A start of the original is no copy a kill stopped: the run
            # wrote every file whole.
            ("shortened", [("save", "Alpha/Classes/Alpha.uc", half)],
             lambda g: changed(g, "Alpha.uc") + backups_left(g), 1,
             {"Alpha/Classes/Alpha.uc": half, backup: ALPHA}, True),
            ("emptied", [("save", "Alpha/Classes/Alpha.uc", b"")],
             lambda g: changed(g, "Alpha.uc") + backups_left(g), 1,
             {"Alpha/Classes/Alpha.uc": b"", backup: ALPHA}, True),
            ("backups deleted", [("remove", "Alpha/BackupClasses")],
             lambda g: gone(g, "Alpha.uc"), 1,
             {"Alpha/Classes/Alpha.uc": ALPHA_STRIPPED, backup: None}, True),
            ("backups renamed",
             [("rename", "Alpha/BackupClasses", "Alpha/Old")],
             lambda g: gone(g, "Alpha.uc"), 1,
             {"Alpha/Classes/Alpha.uc": ALPHA_STRIPPED,
              "Alpha/Old/Alpha.uc": ALPHA}, True),
            ("renamed",
             [("rename", "Alpha/Classes/Alpha.uc", "Alpha/Classes/Hero.uc")],
             lambda g: renamed(g, "Alpha.uc", "Hero.uc"), 0,
             {"Alpha/Classes/Hero.uc": ALPHA, "Alpha/Classes/Alpha.uc": None,
              "Alpha/BackupClasses": None}, False),
        ]
        if not IS_WINE:
            # Where the file system tells names apart by letter case.
            cases.append((
                "letter case changed",
                [("rename", "Alpha/Classes/Alpha.uc", "Alpha/Classes/alpha.uc")],
                lambda g: renamed(g, "Alpha.uc", "alpha.uc"), 0,
                {"Alpha/Classes/alpha.uc": ALPHA,
                 "Alpha/Classes/Alpha.uc": None}, False))
        for what, actions, phase4, code, files, record in cases:
            with self.subTest(what):
                game = GameFolder(self)
                game.add_package("Alpha", {"Alpha.uc": ALPHA,
                                           "Plain.uc": PLAIN})
                original_time = os.stat(
                    game.path("Alpha", "Classes", "Alpha.uc")).st_mtime_ns
                self.assertRun(run_acting(game, ["Alpha"], actions),
                               staging_output(phase1=compiled("Alpha"),
                                              phase4=phase4(game)), code)
                for relative, data in files.items():
                    if data is None:
                        self.assertFalse(game.exists(relative), relative)
                    else:
                        self.assertEqual(game.read(relative), data, relative)
                self.assertEqual(game.read("Alpha/Classes/Plain.uc"), PLAIN)
                self.assertEqual(game.exists("Alpha/" + RECORD), record)
                if code == 0:
                    # The original under its new name, with its time.
                    new = [p for p, d in files.items() if d == ALPHA][0]
                    self.assertEqual(os.stat(game.path(*new.split("/")))
                                     .st_mtime_ns, original_time)
                    self.assertFalse(game.exists("Alpha/BackupClasses"))
                    continue
                if game.exists("Alpha/BackupClasses/Alpha.uc"):
                    continue
                # The backup vanished: no later run builds the game's
                # package from the stripped text, and the restore cannot
                # help; the record stands until the modder deletes it.
                game.set_control("")
                before = game.snapshot()
                self.assertRun(game.run(["Alpha"]),
                               BANNER + record_stands(game), 1)
                self.assertRun(game.run(["-restore", "Alpha"]),
                               BANNER + gone(game, "Alpha.uc"), 1)
                self.assertChanged(before, game.snapshot(), [])
                # The modder's own copy back, the record deleted: the
                # package is finished.
                game.write("Alpha/Classes/Alpha.uc", ALPHA)
                os.remove(game.path("Alpha", RECORD))
                self.assertRun(game.run(["Alpha"]),
                               staging_output(phase1=compiled("Alpha")), 0)
                self.assertFalse(game.exists("Alpha/" + RECORD))

class LinkedFoldersTest(EndToEndTest):
    def test_backup_folders_must_be_folders_of_their_own(self):
        # (the folder, what it is made: a link to Classes, or to a folder
        # elsewhere)
        cases = [("BackupClasses", "Classes"),
                 ("BackupClasses", os.path.join("..", "Elsewhere")),
                 ("BackupClasses.partial", "Classes")]
        for folder, target in cases:
            for args in (["Alpha"], ["-restore", "Alpha"]):
                with self.subTest(folder=folder, target=target, args=args):
                    game = GameFolder(self)
                    game.add_package("Alpha", {"Alpha.uc": ALPHA,
                                               "Plain.uc": PLAIN})
                    os.mkdir(game.path("Elsewhere"))
                    os.symlink(target, game.path("Alpha", folder))
                    before = game.snapshot()
                    self.assertRun(game.run(args),
                                   BANNER + is_link(game, folder), 1)
                    self.assertChanged(before, game.snapshot(), [])
                    self.assertEqual(game.compiler_runs(), [])

    def test_a_classes_folder_two_games_share_takes_one_run(self):
        game = GameFolder(self)
        game.add_package("Alpha", {"Alpha.uc": ALPHA})
        other = GameFolder(self)
        os.mkdir(other.path("Alpha"))
        os.symlink(game.path("Alpha", "Classes"),
                   other.path("Alpha", "Classes"))
        game.set_control("1 pause 3000\n")
        first = start(game, ["Alpha"])
        wait_for(lambda: game.compiler_runs(), "the first run's compiler")
        for args in (["Alpha"], ["-restore", "Alpha"]):
            with self.subTest(args=args):
                self.assertRun(finish(start(other, args)), BANNER + msg(
                    "Error, Another run is working on package 'Alpha'!\r\n"),
                    1)
        self.assertEqual(other.compiler_runs(), [])
        self.assertRun(finish(first),
                       staging_output(phase1=compiled("Alpha")), 0)
        self.assertEqual(game.read("Alpha/Classes/Alpha.uc"), ALPHA)
        # One at a time, each game builds from the full sources.
        self.assertRun(other.run(["Alpha"]),
                       staging_output(phase1=compiled("Alpha")), 0)
        self.assertEqual(game.read("Alpha/Classes/Alpha.uc"), ALPHA)


class RestoreByTheRecordTest(EndToEndTest):
    def test_restore_after_an_update_whose_engine_strips_otherwise(self):
        # A run killed in phase 3 by a version whose engine made OLDER of
        # Alpha.uc and recorded it so. Without a record, the restore can
        # only strip again, and takes OLDER for an edit. A record cut short
        # (a kill while it was written, before any strip) is no error.
        older = ALPHA_STRIPPED + crlf("// stripped by an older version")
        record = record_of([("Alpha.uc", older),
                            ("AlphaHelper.uc", HELPER_STRIPPED)])
        both_back = msg("Package 'Alpha': 2 class files restored.\r\n"
                        "Package 'Alpha': full build restored from "
                        "'AlphaSave.u'.\r\n")
        # (what, the record or None, Alpha.uc's text, output, exit code,
        # Alpha.uc after)
        cases = [
            ("with its record", record, older, lambda g: both_back, 0, ALPHA),
            ("without a record", None, older, lambda g: changed(
                g, "Alpha.uc") + msg(
                "Package 'Alpha': 1 class file restored.\r\n"
                "Package 'Alpha': full build restored from "
                "'AlphaSave.u'.\r\n") + backups_left(g), 1, older),
            ("with a record cut short", record[:-5], ALPHA_STRIPPED,
             lambda g: msg("The record '%s' is cut short, or not this "
                           "program's; each class file is judged by its "
                           "backup stripped again.\r\n"
                           % g.shown("Alpha", RECORD)) + both_back, 0, ALPHA),
        ]
        for what, recorded, text, output, code, after in cases:
            with self.subTest(what):
                game = GameFolder(self)
                game.add_package("Alpha", {"Alpha.uc": ALPHA,
                                           "AlphaHelper.uc": HELPER})
                game.set_control("2 pause 60000\n")
                run = start(game, ["Alpha"])
                wait_for(lambda: len(game.compiler_runs()) == 2,
                         "the stripped build's compiler")
                run.kill()
                run.wait()
                for pid in compilers_in(game.path("Bin")):
                    os.kill(pid, signal.SIGKILL)
                self.assertEqual(game.read("Alpha/Classes/Alpha.uc"),
                                 ALPHA_STRIPPED)
                game.write("Alpha/Classes/Alpha.uc", text)
                if recorded is None:
                    os.remove(game.path("Alpha", RECORD))
                else:
                    game.write("Alpha/" + RECORD, recorded)
                self.assertRun(game.run(["-restore", "Alpha"]),
                               BANNER + output(game), code)
                self.assertEqual(game.read("Alpha/Classes/Alpha.uc"), after)
                self.assertEqual(game.read("Alpha/Classes/AlphaHelper.uc"),
                                 HELPER)
                self.assertFalse(game.exists("Alpha/" + RECORD))


if __name__ == "__main__":
    unittest.main()

"""A run whose output is closed under it, and console events under wine: the
run either completes or puts everything back before it ends."""

import os
import subprocess
import unittest

from harness import (IS_WINE, RUN_TIMEOUT, EndToEndTest, GameFolder,
                     tool_path, wrap_command)
from test_staging import ALPHA_EDITOR, ALPHA_FULL


class ClosedOutputTest(EndToEndTest):
    def test_reader_that_stops_after_one_byte(self):
        # As `build Alpha | head -c 1`: the reader is gone while the first
        # compiler runs, and every later write of the tool fails.
        game = GameFolder(self)
        game.add_package("Alpha", ALPHA_FULL)
        game.set_control("1 pause 500\n")
        before = game.snapshot()
        reader, writer = os.pipe()
        tool = subprocess.Popen(wrap_command(tool_path("build"), ["Alpha"]),
                                cwd=game.path("Bin"), stdin=subprocess.DEVNULL,
                                stdout=writer, stderr=subprocess.DEVNULL)
        os.close(writer)
        self.assertEqual(len(os.read(reader, 1)), 1)
        os.close(reader)
        self.assertEqual(tool.wait(RUN_TIMEOUT), 0)
        after = game.snapshot()
        self.assertEqual(game.compiler_runs(), ["make", "make"])
        self.assertChanged(before, after, ["Bin/Alpha.u", "Bin/ucc.log",
                                           "Tarnel2/Alpha.u"])
        self.assertSame(before, after, "Alpha/Classes")
        self.assertPackage(game, "Bin/Alpha.u", "Alpha", ALPHA_FULL)
        self.assertPackage(game, "Tarnel2/Alpha.u", "Alpha", ALPHA_EDITOR)


if __name__ == "__main__":
    unittest.main()

"""Acting on a game between the tool's two compiles, as a modder, a script
or a mistaken click would while the stripped build compiles.

Natively the game's ucc.exe becomes a script that applies the actions at
the start of the chosen compiler run and then becomes the stand-in: the
moment is exact. Under wine the compiler must be a Windows program, so the
stand-in pauses in that run and the test acts meanwhile.

An action is a tuple, its paths relative to the game's root:
  ("save", PATH, BYTES)     the file rewritten in place
  ("remove", PATH)          a file, or a folder with all it holds
  ("rename", FROM, TO)
"""

import json
import os
import shutil
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ACTIONS = "ucc.actions"

SCRIPT = """#!%(python)s
import os, sys
sys.path.insert(0, %(here)r)
from between_compiles import act_now
act_now()
os.execv(%(standin)r, [%(standin)r] + sys.argv[1:])
"""


def apply(root, actions):
    for action in actions:
        kind, path = action[0], os.path.join(root, action[1])
        if kind == "save":
            data = action[2]
            if isinstance(data, str):
                data = data.encode("latin-1")
            with open(path, "r+b") as f:
                f.write(data)
                f.truncate()
        elif kind == "remove":
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
        elif kind == "rename":
            os.rename(path, os.path.join(root, action[2]))
        else:
            raise ValueError("unknown action %r" % (action,))


def act_now():
    """In the wrapper script, in the game's Bin folder: applies the actions
    of this compiler run, whose number is one more than ucc.log counts."""
    with open(ACTIONS) as f:
        plan = json.load(f)
    runs = 0
    if os.path.exists("ucc.log"):
        with open("ucc.log", "rb") as f:
            runs = len(f.read().splitlines())
    if runs + 1 == plan["run"]:
        apply(os.path.dirname(os.getcwd()), plan["actions"])


def run_acting(game, args, actions, run=2):
    """Runs the tool on args with the actions applied at the start of its
    run-th compile; gives the finished run."""
    # Here, not at the top: the wrapper script imports this module alone.
    from harness import IS_WINE
    from test_run_lock import finish, start, wait_for
    if IS_WINE:
        game.set_control("%d pause 2000\n" % run)
        process = start(game, args)
        wait_for(lambda: len(game.compiler_runs()) == run,
                 "compiler run %d" % run)
        apply(game.root, actions)
        return finish(process)
    standin = os.path.realpath(game.path("Bin", "ucc.exe")) + ".standin"
    shutil.move(game.path("Bin", "ucc.exe"), standin)
    with open(game.path("Bin", "ucc.exe"), "w") as f:
        f.write(SCRIPT % {"python": sys.executable, "here": HERE,
                          "standin": standin})
    os.chmod(game.path("Bin", "ucc.exe"), 0o755)
    plain = [[a[0], a[1], a[2].decode("latin-1")] if a[0] == "save"
             else list(a) for a in actions]
    with open(game.path("Bin", ACTIONS), "w") as f:
        json.dump({"run": run, "actions": plain}, f)
    try:
        return finish(start(game, args))
    finally:
        os.remove(game.path("Bin", ACTIONS))
        shutil.move(standin, game.path("Bin", "ucc.exe"))

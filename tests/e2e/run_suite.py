#!/usr/bin/env python3
"""Runs the end-to-end suite against one variant of the tool.

  run_suite.py --variant native --bin-dir DIR [--windows-bin-dir WDIR]
               [-k PATTERN]
  run_suite.py --variant wine --bin-dir DIR [--wine WINE] [-k PATTERN]

DIR holds build, build-alt and ucc-standin (with ".exe" for wine). WDIR, by
default the folder "windows" beside DIR, holds the Windows build, whose
stand-in compiler the native variant also starts through wine. For wine
one WINEPREFIX is made in a temporary folder for the whole run; its
wineserver stays up between the tests, which keeps each start fast, and is
killed at the end.

Exit code: 0 passed, 1 failed, 77 skipped because wine or the Windows build
is missing. With CI=true nothing is skipped: a missing prerequisite fails.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SKIP = 77
HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAMS = ("build", "build-alt", "ucc-standin")


def give_up(reason):
    """Skips the suite, or fails it on CI, where everything must be there."""
    if os.environ.get("CI") == "true":
        print("FAILED (CI=true): " + reason, flush=True)
        return 1
    print("SKIPPED: " + reason, flush=True)
    return SKIP


def missing_programs(bin_dir, suffix):
    return [os.path.join(bin_dir, name + suffix) for name in PROGRAMS
            if not os.path.isfile(os.path.join(bin_dir, name + suffix))]


def start_wine(wine):
    """Makes a fresh prefix with a persistent wineserver; gives its folder."""
    folder = tempfile.mkdtemp(prefix="e2e-wine-")
    prefix = os.path.join(folder, "prefix")
    os.environ.update({
        "WINEPREFIX": prefix,
        "WINEDEBUG": "-all",
        "WINEDLLOVERRIDES": "mscoree,mshtml=",
    })
    # Headless: no window may ever wait for a click.
    os.environ.pop("DISPLAY", None)
    os.environ.pop("WAYLAND_DISPLAY", None)
    wineboot = shutil.which("wineboot", path=os.path.dirname(wine)) or "wineboot"
    started = time.monotonic()
    # The server must be the first wine process of the prefix: a second
    # one cannot take over a running server.
    os.mkdir(prefix)
    subprocess.run([wine_server(wine), "-p"], stdin=subprocess.DEVNULL,
                   timeout=60, check=True)
    subprocess.run([wineboot, "-i"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=600, check=True)
    # Headless, the default graphics driver cannot load, and each console
    # the tool opens for the compiler waits 10 s for a desktop that never
    # comes. The null driver gives it one at once; the server must restart
    # to use it.
    subprocess.run([wine, "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v",
                    "Graphics", "/d", "null", "/f"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=120, check=True)
    subprocess.run([wine_server(wine), "-k"], stdin=subprocess.DEVNULL,
                   timeout=60)
    subprocess.run([wine_server(wine), "-w"], stdin=subprocess.DEVNULL,
                   timeout=60)
    subprocess.run([wine_server(wine), "-p"], stdin=subprocess.DEVNULL,
                   timeout=60, check=True)
    # The first program of the restarted server brings the desktop up; a
    # program of ours must not be the one to wait for it.
    subprocess.run([wine, "cmd", "/c", "exit"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=300)
    print("wine prefix %s ready in %.1f s" % (prefix, time.monotonic() - started),
          flush=True)
    return folder


def wine_server(wine):
    return shutil.which("wineserver", path=os.path.dirname(wine)) or "wineserver"


def stop_wine(wine, folder):
    subprocess.run([wine_server(wine), "-k"], stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=60)
    shutil.rmtree(folder, ignore_errors=True)


def run_tests(pattern):
    sys.dont_write_bytecode = True
    sys.path.insert(0, HERE)
    loader = unittest.TestLoader()
    if pattern:
        loader.testNamePatterns = ["*%s*" % pattern]
    suite = loader.discover(HERE, pattern="test_*.py", top_level_dir=HERE)
    started = time.monotonic()
    result = unittest.TextTestRunner(stream=sys.stdout, verbosity=2).run(suite)
    print("suite took %.1f s" % (time.monotonic() - started), flush=True)
    if result.testsRun == 0:
        print("FAILED: no test ran", flush=True)
        return 1
    return 0 if result.wasSuccessful() else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--variant", choices=("native", "wine"), required=True)
    parser.add_argument("--bin-dir", required=True)
    parser.add_argument("--windows-bin-dir")
    parser.add_argument("--wine", default="wine")
    parser.add_argument("-k", dest="pattern", help="run only tests whose "
                        "name contains this")
    options = parser.parse_args()
    bin_dir = os.path.abspath(options.bin_dir)
    windows_bin_dir = os.path.abspath(
        options.windows_bin_dir or os.path.join(bin_dir, "..", "windows"))
    os.environ.update({"E2E_VARIANT": options.variant, "E2E_BIN_DIR": bin_dir,
                       "E2E_WINDOWS_BIN_DIR": windows_bin_dir})
    print("variant %s, programs from %s" % (options.variant, bin_dir), flush=True)

    if options.variant == "native":
        missing = missing_programs(bin_dir, "")
        if missing:
            print("FAILED: not built: " + ", ".join(missing), flush=True)
            return 1
        return run_tests(options.pattern)

    wine = shutil.which(options.wine)
    if not wine:
        return give_up("wine not found")
    missing = missing_programs(bin_dir, ".exe")
    if missing:
        return give_up("Windows build missing: " + ", ".join(missing))
    os.environ["E2E_WINE"] = wine
    folder = start_wine(wine)
    try:
        return run_tests(options.pattern)
    finally:
        stop_wine(wine, folder)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks what a release hands out.

  check_release.py zip ZIP
      The Windows package: exactly build.exe, build-alt.exe and README.txt at
      its root; the programs are those of the Windows build beside the zip;
      README.txt is the project's README.md with CR LF line ends; and the
      packaged build.exe prints its help text under wine.
  check_release.py install NATIVE_BUILD_DIR [--cmake CMAKE]
      "cmake --install" of a native build into a fresh prefix gives exactly
      bin/build and bin/build-alt, executable, the programs of that build,
      and each prints its help text.

Exit code: 0 passed, 1 failed, 77 skipped (zip only) because the package or
wine is missing (with CI=true a missing prerequisite fails instead).
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
E2E = os.path.join(HERE, "..", "e2e")
README_MD = os.path.join(HERE, "..", "..", "README.md")

sys.dont_write_bytecode = True
sys.path.insert(0, E2E)
from harness import BANNER, HELP, RUN_TIMEOUT  # noqa: E402
from run_suite import give_up, start_wine, stop_wine  # noqa: E402

PACKAGED = ["README.txt", "build-alt.exe", "build.exe"]
INSTALLED = ["bin", "bin/build", "bin/build-alt"]
# "-?" prints the banner and the help text and succeeds.
HELP_RUN = (BANNER + HELP, 0)


class Checks:
    """Runs named checks, prints each result, remembers any failure."""

    def __init__(self):
        self.failed = False

    def expect(self, name, got, expected):
        ok = got == expected
        print("%s %s" % ("ok  " if ok else "FAIL", name), flush=True)
        if not ok:
            print("     expected %r\n     got      %r" % (expected, got),
                  flush=True)
            self.failed = True


def read(path):
    with open(path, "rb") as f:
        return f.read()


def same_bytes(path, original):
    return os.path.isfile(path) and read(path) == read(original)


def help_run(command, cwd):
    done = subprocess.run(command + ["-?"], cwd=cwd, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=RUN_TIMEOUT)
    return done.stdout, done.returncode


def check_zip(path):
    if not os.path.isfile(path):
        return give_up("package missing: %s (cmake --build --preset windows "
                       "--target package makes it)" % path)
    windows_build = os.path.dirname(os.path.abspath(path))
    checks = Checks()
    unpacked = tempfile.mkdtemp(prefix="release-zip-")
    try:
        with zipfile.ZipFile(path) as package:
            checks.expect("members of %s" % os.path.basename(path),
                          sorted(package.namelist()), PACKAGED)
            package.extractall(unpacked)

        for program in ("build.exe", "build-alt.exe"):
            checks.expect("%s is the Windows build's" % program,
                          same_bytes(os.path.join(unpacked, program),
                                     os.path.join(windows_build, program)),
                          True)

        readme = os.path.join(unpacked, "README.txt")
        text = read(readme) if os.path.isfile(readme) else b""
        checks.expect("README.txt has no bare LF",
                      re.search(rb"(?<!\r)\n", text) is not None, False)
        checks.expect("README.txt has README.md's text",
                      text.replace(b"\r\n", b"\n"),
                      read(README_MD).replace(b"\r\n", b"\n"))

        wine = shutil.which("wine")
        if not wine:
            status = give_up("wine not found")
            return 1 if checks.failed else status
        wine_folder = start_wine(wine)
        try:
            checks.expect("build.exe -? under wine",
                          help_run([wine, os.path.join(unpacked, "build.exe")],
                                   unpacked), HELP_RUN)
        finally:
            stop_wine(wine, wine_folder)
    finally:
        shutil.rmtree(unpacked, ignore_errors=True)
    return 1 if checks.failed else 0


def check_install(build_dir, cmake):
    checks = Checks()
    prefix = tempfile.mkdtemp(prefix="release-install-")
    try:
        done = subprocess.run([cmake, "--install", build_dir, "--prefix", prefix],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              text=True, timeout=RUN_TIMEOUT)
        print(done.stdout, end="", flush=True)
        checks.expect("cmake --install exit code", done.returncode, 0)
        found = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                       for folder, folders, files in os.walk(prefix)
                       for name in folders + files)
        checks.expect("installed files", found, INSTALLED)
        for program in ("build", "build-alt"):
            installed = os.path.join(prefix, "bin", program)
            if not os.path.isfile(installed):
                continue
            checks.expect("bin/%s is executable" % program,
                          os.access(installed, os.X_OK), True)
            checks.expect("bin/%s is the build's" % program,
                          same_bytes(installed, os.path.join(build_dir, program)),
                          True)
            checks.expect("bin/%s -?" % program, help_run([installed], prefix),
                          HELP_RUN)
    finally:
        shutil.rmtree(prefix, ignore_errors=True)
    return 1 if checks.failed else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    kinds = parser.add_subparsers(dest="kind", required=True)
    kinds.add_parser("zip").add_argument("zip")
    install = kinds.add_parser("install")
    install.add_argument("build_dir")
    install.add_argument("--cmake", default="cmake")
    options = parser.parse_args()
    if options.kind == "zip":
        return check_zip(options.zip)
    return check_install(os.path.abspath(options.build_dir), options.cmake)


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Checks that every .exe of the Windows build imports only KERNEL32.dll and
msvcrt.dll, so the programs run on a bare system.

  check_imports.py WINDOWS_BUILD_DIR

Exit code: 0 passed, 1 failed, 77 skipped because objdump or the Windows
build is missing (with CI=true a missing prerequisite fails instead).
"""

import glob
import os
import shutil
import subprocess
import sys

SKIP = 77
ALLOWED = {"KERNEL32.dll", "msvcrt.dll"}
REQUIRED = ("build.exe", "build-alt.exe", "ucc-standin.exe")


def give_up(reason):
    if os.environ.get("CI") == "true":
        print("FAILED (CI=true): " + reason)
        return 1
    print("SKIPPED: " + reason)
    return SKIP


def imported_dlls(objdump, exe):
    done = subprocess.run([objdump, "-p", exe], stdout=subprocess.PIPE,
                          stderr=subprocess.STDOUT, text=True, check=True)
    return [line.split("DLL Name:", 1)[1].strip()
            for line in done.stdout.splitlines() if "DLL Name:" in line]


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    folder = sys.argv[1]
    objdump = shutil.which("i686-w64-mingw32-objdump") or shutil.which("objdump")
    if not objdump:
        return give_up("objdump not found")
    missing = [name for name in REQUIRED
               if not os.path.isfile(os.path.join(folder, name))]
    if missing:
        return give_up("Windows build missing in %s: %s"
                       % (folder, ", ".join(missing)))
    failed = False
    for exe in sorted(glob.glob(os.path.join(folder, "*.exe"))):
        dlls = imported_dlls(objdump, exe)
        extra = sorted(set(dlls) - ALLOWED)
        ok = dlls and not extra
        print("%s %s: imports %s" % ("ok  " if ok else "FAIL",
                                     os.path.basename(exe),
                                     ", ".join(dlls) or "nothing"))
        failed = failed or not ok
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

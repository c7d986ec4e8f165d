#!/usr/bin/env python3
"""Fails every counted system call of a run in turn and checks what is left.

A 3-package game (A with a class file over 64 KiB and an old A.u, B with a
class file that links to a file outside the game and an earlier editor
build, C plain) is run once without a fault, under the shim, which counts
the run's calls. Then, for every call K, a fresh copy of the game is run
with call K failing once, and (every --step-th K) with K and every later
call failing. The same is done from the state a killed run leaves, for
"build A", "build A B C" and "build -restore A B C". After each run:
  - nothing lost: every class file's original bytes, time and mode are in
    Classes or BackupClasses; each package's full build (the old one or a
    correct new one) is P.u, or PSave.u when the run said so; the editor's
    build is its earlier one or a whole stand-in package;
  - exit code 0 only for the result of the run without the fault, byte for
    byte, its output included; an error line for every other exit;
  - a class that reaches the editor unstripped is named by the run (as one
    it could not strip): a package whose sources could not all be backed
    up, listed or stripped delivers nothing else;
  - no hang (a time limit per run);
  - nothing new left that the run did not name.
Prints "N injection points, L lost, S failures reported as success, H hangs"
and fails unless all three are 0 and no other check failed.
"""
import argparse
import os
import shutil
import signal
import stat
import subprocess
import sys
import tempfile

PACKAGES = ("A", "B", "C")
EDITOR = "Tarnel2"
RUN_LIMIT = 30


def ClassText(index, size):
    """A CR LF class text of about size bytes, with bodies to strip."""
    lines = ["class Gen%d extends Actor;" % index, "", "var int Count;"]
    n = 0
    while sum(len(line) + 2 for line in lines) < size:
        n += 1
        lines += ["", "simulated function F%d(int A)" % n, "{",
                  "\tif (A > %d) { A = 0; }" % n, "}", "",
                  "state S%d" % n, "{", "Begin:", "\tSleep(1.0);", "}"]
    lines += ["", "defaultproperties", "{", "\tCount=%d" % index, "}"]
    return "\r\n".join(lines).encode() + b"\r\n"


def Snapshot(root):
    """Relative path -> (kind, mode, mtime_ns, bytes or link target);
    folders carry no time."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            relative = os.path.relpath(path, root)
            if stat.S_ISLNK(info.st_mode):
                entries[relative] = ("link", 0, 0, os.readlink(path))
            elif stat.S_ISDIR(info.st_mode):
                entries[relative] = ("dir", info.st_mode, 0, None)
            else:
                # What the compiler makes, and its copies, are new on every
                # run: only their bytes and mode count.
                made = name.endswith(".u") or name == "ucc.log"
                with open(path, "rb") as f:
                    entries[relative] = ("file", info.st_mode,
                                         0 if made else info.st_mtime_ns,
                                         f.read())
    return entries


def Read(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def PackageFiles(data):
    """The class files of a stand-in package: name -> bytes (None when the
    compiler could not read it)."""
    files = {}
    lines = data.split(b"\n", 1)[1]
    while not lines.startswith(b"end\n"):
        line, lines = lines.split(b"\n", 1)
        kind, _, rest = line.partition(b" ")
        if kind == b"unreadable":
            files[rest.decode("latin-1")] = None
            continue
        size, _, name = rest.partition(b" ")
        files[name.decode("latin-1")] = lines[:int(size)]
        lines = lines[int(size) + 1:]
    return files


def IsPackage(data, package):
    """A whole stand-in package of this name."""
    return data is not None and \
        data.startswith(b"ucc-standin package %s\n" % package.encode()) and \
        data.endswith(b"end\n")


class Campaign:
    def __init__(self, args):
        self.args = args
        self.work = tempfile.mkdtemp(prefix="failure-campaign.")
        self.points = self.lost = self.silent = self.hangs = 0
        self.unstripped = 0
        self.failures = []
        self.failed_calls = {}

    # -- games ---------------------------------------------------------------
    def MakeGame(self, root):
        game = os.path.join(root, "game")
        os.makedirs(os.path.join(game, "Bin"))
        os.makedirs(os.path.join(game, EDITOR))
        os.makedirs(os.path.join(root, "outside"))
        shutil.copy2(self.args.standin, os.path.join(game, "Bin", "ucc.exe"))
        files = {"A": {"A.uc": ClassText(1, 3000),
                       "Big.uc": ClassText(2, 70000)},
                 "B": {"B.uc": ClassText(3, 2000)},
                 "C": {"C.uc": ClassText(4, 2000)}}
        stamp = 1_500_000_000
        for package, classes in files.items():
            folder = os.path.join(game, package, "Classes")
            os.makedirs(folder)
            for name, data in classes.items():
                stamp += 1
                self.Write(os.path.join(folder, name), data, stamp)
        stamp += 1
        self.Write(os.path.join(root, "outside", "Linked.uc"),
                   ClassText(5, 2500), stamp)
        os.symlink(os.path.join("..", "..", "..", "outside", "Linked.uc"),
                   os.path.join(game, "B", "Classes", "Linked.uc"))
        self.Write(os.path.join(game, "Bin", "A.u"), b"old build of A", stamp)
        self.Write(os.path.join(game, EDITOR, "B.u"), b"earlier delivery of B",
                   stamp)

    @staticmethod
    def Write(path, data, stamp):
        with open(path, "wb") as f:
            f.write(data)
        os.utime(path, (stamp, stamp))

    def Originals(self, root):
        """(package, name) -> (bytes, mtime_ns, mode), through links."""
        originals = {}
        game = os.path.join(root, "game")
        for package in PACKAGES:
            folder = os.path.join(game, package, "Classes")
            for name in os.listdir(folder):
                path = os.path.join(folder, name)
                info = os.stat(path)
                originals[(package, name)] = (Read(path), info.st_mtime_ns,
                                              info.st_mode)
        return originals

    def Killed(self, root, reference):
        """The state a run killed in phase 3 leaves: full sources in
        BackupClasses, stripped ones in Classes, each full build set aside
        as PSave.u and the stripped one in P.u."""
        game = os.path.join(root, "game")
        for package in PACKAGES:
            classes = os.path.join(game, package, "Classes")
            backups = os.path.join(game, package, "BackupClasses")
            os.makedirs(backups)
            for name in sorted(os.listdir(classes)):
                path = os.path.join(classes, name)
                shutil.copy2(path, os.path.join(backups, name))
                with open(path, "r+b") as f:
                    f.truncate(0)
                    f.write(b"// stripped\r\n")
            built = os.path.join("game", "Bin", package + ".u")
            shutil.copyfile(os.path.join(reference, built),
                            os.path.join(game, "Bin", package + "Save.u"))
            shutil.copyfile(
                os.path.join(reference, "game", EDITOR, package + ".u"),
                os.path.join(game, "Bin", package + ".u"))

    # -- runs ----------------------------------------------------------------
    def Run(self, root, arguments, fail_at=0, persist=False):
        """Exit code (None for a hang), output and the shim's report."""
        count = os.path.join(root, "shim.count")
        env = dict(os.environ, LD_PRELOAD=self.args.shim, SHIM_COUNT=count)
        if fail_at:
            env["SHIM_FAIL_AT"] = str(fail_at)
            if persist:
                env["SHIM_FAIL_PERSIST"] = "1"
        process = subprocess.Popen([self.args.tool] + arguments,
                                   cwd=os.path.join(root, "game", "Bin"),
                                   env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.PIPE,
                                   stderr=subprocess.DEVNULL,
                                   start_new_session=True)
        try:
            out, _ = process.communicate(timeout=RUN_LIMIT)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.communicate()
            return None, b"", []
        report = (Read(count) or b"").decode("latin-1").splitlines()
        os.remove(count)
        return process.returncode, out, report

    # -- checks --------------------------------------------------------------
    def Fail(self, where, message):
        self.failures.append("%s: %s" % (where, message))
        if len(self.failures) <= 40:
            print("FAIL: %s: %s" % (where, message), flush=True)

    def CountLost(self, where, root, originals, builds, editors):
        lost = 0
        game = os.path.join(root, "game")
        for (package, name), original in originals.items():
            found = False
            for folder in ("Classes", "BackupClasses"):
                path = os.path.join(game, package, folder, name)
                try:
                    info = os.stat(path)
                except OSError:
                    continue
                if (Read(path), info.st_mtime_ns, info.st_mode) == original:
                    found = True
            if not found:
                lost += 1
                self.Fail(where, "%s/%s is lost" % (package, name))
        for package in PACKAGES:
            built = Read(os.path.join(game, "Bin", package + ".u"))
            saved = Read(os.path.join(game, "Bin", package + "Save.u"))
            full = builds[package]
            if not any(data is not None and (data in full)
                       for data in (built, saved)) and \
                    (built is not None or saved is not None or
                     builds.get(package + "?")):
                lost += 1
                self.Fail(where, "the full build of %s is lost" % package)
            editor = Read(os.path.join(game, EDITOR, package + ".u"))
            if editor is not None and editor != editors[package] and \
                    not IsPackage(editor, package):
                lost += 1
                self.Fail(where, "the editor's build of %s is torn" % package)
        return lost

    def CheckDelivered(self, where, root, out):
        """Every class of a new editor build is stripped as in the run
        without a fault, or named in the output."""
        text = out.decode("latin-1")
        game = os.path.join(root, "game")
        for package in PACKAGES:
            editor = Read(os.path.join(game, EDITOR, package + ".u"))
            if not IsPackage(editor, package):
                continue
            stripped = PackageFiles(self.stripped[package])
            for name, data in PackageFiles(editor).items():
                path = os.path.join(game, package, "Classes", name)
                if data != stripped.get(name) and path not in text:
                    self.unstripped += 1
                    self.Fail(where, "%s reached the editor unstripped and "
                              "unnamed" % path)

    def Check(self, where, root, code, out, reference, start):
        """reference: (code, output, snapshot) of the run without fault;
        start: the snapshot before the run."""
        originals, builds, editors = self.expected
        self.lost += self.CountLost(where, root, originals, builds, editors)
        self.CheckDelivered(where, root, out)
        after = Snapshot(root)
        if code == 0:
            if reference[0] != 0 or out != reference[1] or \
                    after != reference[2]:
                self.silent += 1
                changed = sorted(p for p in set(after) | set(reference[2])
                                 if after.get(p) != reference[2].get(p))
                self.Fail(where, "exit 0 but the result differs: %s %r" %
                          (", ".join(changed[:4]), out[-300:]))
            return
        if b"Error, " not in out:
            self.silent += 1
            self.Fail(where, "exit %d without an error line" % code)
        # Whatever is new or changed, beyond the builds checked above, must
        # be named, or lie in a folder that is named.
        text = out.decode("latin-1")
        for path in sorted(after):
            entry = after[path]
            if entry[0] == "dir" or entry == start.get(path) or \
                    entry == reference[2].get(path) or \
                    path.endswith(".u") or path.endswith("ucc.log"):
                continue
            named = False
            probe = path
            while probe and not named:
                named = os.path.join(root, probe) in text
                probe = os.path.dirname(probe)
            # The file outside the game is reached through B's link.
            if path == os.path.join("outside", "Linked.uc"):
                path = os.path.join("game", "B", "Classes", "Linked.uc")
            parts = path.split(os.sep)
            if not named and len(parts) >= 4 and parts[2] == "Classes":
                named = os.path.join(root, "game", parts[1],
                                     "BackupClasses") in text
            if not named and parts[-1].endswith(".lock"):
                named = "build.lock" in text
            if not named:
                self.Fail(where, "%s is left and not named: %r" %
                          (path, out[-300:]))

    # -- campaign ------------------------------------------------------------
    def Scenario(self, name, template, arguments):
        """Every K once, every --step-th K persistently, from template."""
        root = os.path.join(self.work, "run")
        shutil.rmtree(root, ignore_errors=True)
        shutil.copytree(template, root, symlinks=True)
        code, out, report = self.Run(root, arguments)
        if code is None or not report:
            sys.exit("%s: the run without a fault did not end or count" % name)
        calls = int(report[0])
        reference = (code, out, Snapshot(root))
        start = Snapshot(template)
        passes = [(k, False) for k in range(1, calls + 1)] + \
                 [(k, True) for k in range(1, calls + 1, self.args.step)]
        for k, persist in passes:
            shutil.rmtree(root)
            shutil.copytree(template, root, symlinks=True)
            code, out, report = self.Run(root, arguments, k, persist)
            self.points += 1
            where = "%s, call %d%s (%s)" % (
                name, k, " on" if persist else "",
                report[1] if len(report) > 1 else "?")
            if len(report) > 1:
                call = report[1].split()[1]
                self.failed_calls[call] = self.failed_calls.get(call, 0) + 1
            if code is None:
                self.hangs += 1
                self.Fail(where, "no end within %d s" % RUN_LIMIT)
                continue
            self.Check(where, root, code, out, reference, start)
        print("%s: %d calls, %d runs" % (name, calls, len(passes)), flush=True)

    def Go(self):
        fresh = os.path.join(self.work, "fresh")
        self.MakeGame(fresh)
        originals = self.Originals(fresh)
        # A run without the shim gives the correct builds.
        clean = os.path.join(self.work, "clean")
        shutil.copytree(fresh, clean, symlinks=True)
        done = subprocess.run([self.args.tool] + list(PACKAGES),
                              cwd=os.path.join(clean, "game", "Bin"),
                              stdout=subprocess.DEVNULL, timeout=RUN_LIMIT)
        if done.returncode != 0:
            sys.exit("the run without the shim failed")
        builds = {p: [Read(os.path.join(clean, "game", "Bin", p + ".u"))]
                  for p in PACKAGES}
        self.stripped = {p: Read(os.path.join(clean, "game", EDITOR, p + ".u"))
                         for p in PACKAGES}
        builds["A"].append(b"old build of A")
        # A has a build to keep from the start.
        builds["A?"] = True
        editors = {p: Read(os.path.join(fresh, "game", EDITOR, p + ".u"))
                   for p in PACKAGES}
        self.expected = (originals, builds, editors)
        self.Scenario("build A B C", fresh, list(PACKAGES))

        killed = os.path.join(self.work, "killed")
        shutil.copytree(fresh, killed, symlinks=True)
        self.Killed(killed, clean)
        for package in PACKAGES:
            builds[package + "?"] = True
        editors = {p: Read(os.path.join(killed, "game", EDITOR, p + ".u"))
                   for p in PACKAGES}
        self.expected = (originals, builds, editors)
        for arguments in (["A"], list(PACKAGES), ["-restore"] + list(PACKAGES)):
            self.Scenario("killed, then build " + " ".join(arguments), killed,
                          arguments)

        print("failed calls by kind: " + ", ".join(
            "%s %d" % item for item in sorted(self.failed_calls.items())))
        print("%d injection points, %d lost, %d failures reported as success, "
              "%d hangs, %d unstripped deliveries unnamed"
              % (self.points, self.lost, self.silent, self.hangs,
                 self.unstripped), flush=True)
        shutil.rmtree(self.work, ignore_errors=True)
        return 1 if self.failures else 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--standin", required=True)
    parser.add_argument("--shim", required=True)
    parser.add_argument("--step", type=int, default=1,
                        help="every how many calls the persistent pass "
                        "fails one")
    args = parser.parse_args()
    missing = [p for p in (args.tool, args.standin, args.shim)
               if not os.path.isfile(p)]
    if missing:
        print("missing:", ", ".join(missing))
        sys.exit(1 if os.environ.get("CI") == "true" else 77)
    sys.exit(Campaign(args).Go())


if __name__ == "__main__":
    main()

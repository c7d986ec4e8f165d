"""Shared pieces of the end-to-end suite: game folders, running the tool,
expected output, tree snapshots and the stand-in's package format.

The suite runs one variant per process, chosen by environment variables
(run_suite.py sets them):
  E2E_VARIANT   "native" (Linux programs) or "wine" (.exe files under wine)
  E2E_BIN_DIR   folder holding build, build-alt and ucc-standin (+ ".exe")
  E2E_WINE      the wine loader (default "wine"); WINEPREFIX and friends are
                taken from the environment as they are.
  E2E_WINDOWS_BIN_DIR  folder of the Windows build, whose ucc-standin.exe the
                native variant starts through wine.
"""

import os
import re
import shutil
import stat
import subprocess
import tempfile
import unittest

VARIANT = os.environ.get("E2E_VARIANT", "native")
BIN_DIR = os.environ.get("E2E_BIN_DIR", "")
WINE = os.environ.get("E2E_WINE", "wine")
WINDOWS_BIN_DIR = os.environ.get("E2E_WINDOWS_BIN_DIR", "")
IS_WINE = VARIANT == "wine"
EXE_SUFFIX = ".exe" if IS_WINE else ""

# Longest path the tool accepts, terminator included.
PATH_LIMIT = 260 if IS_WINE else 4096
SEP = "\\" if IS_WINE else "/"
# The longest fixed path the tool builds for a package P is the parent + P +
# this: the backups' temporary folder, with the separator that names its
# files.
LONGEST_PACKAGE_SUFFIX = SEP + "BackupClasses.partial" + SEP

EDITOR_FOLDERS = {"build": "Tarnel2", "build-alt": "Tarnel"}
DELIVERABLES = tuple(EDITOR_FOLDERS)

# Every run of the tool ends within this many seconds, or the test fails.
RUN_TIMEOUT = 120

# Class files get whole-second modification times far in the past, so a
# rewrite is always visible and a copy's time survives any platform's
# timestamp resolution.
FIXTURE_EPOCH = 1_500_000_000


def msg(text):
    """A message as the tool's text-mode stream writes it: LF becomes CR LF,
    so a message's "\\r\\n" arrives as CR CR LF."""
    return text.encode("latin-1").replace(b"\n", b"\r\n")


# Stands, in an expected message, for the system's reason for a failure:
# any non-empty text on one line. Only the fixed part of a line is compared
# byte for byte.
REASON = "\x00"


def with_reason(text):
    """An error line whose reason goes between ': ' and the final '!'."""
    return msg(text.replace("!\r\n", ": " + REASON + "!\r\n"))


BANNER = msg("Tamblor for Corvane (aka Tarnel package fixer) v0.1b by Tesk\r\n\r\n")
HELP = msg("syntax: build [package names] [...]\r\nCommands:\r\n"
           "\t-? -- Help\r\n"
           "\t-restore [package names] -- Put back what an interrupted run "
           "left\r\n\r\nExample:\r\n\t\"build MyPackage\"\r\n")
DONE = msg("Done!\r\n")


def compiled(*packages):
    """What the stand-in prints in one run that builds these packages."""
    return b"".join(b"Compiling " + p.encode() + b"\r\n" for p in packages)


def staging_output(phase1=b"", phase2=b"", phase3=b"", phase4=b""):
    """Banner and the four phases, each phase's own bytes (compiler output
    and error lines, already encoded) between its announcement and Done."""
    return (BANNER +
            msg("Building packages...") + phase1 + DONE +
            msg("Processing classes for Tarnel use...") + phase2 + DONE +
            msg("Building packages for Tarnel use...") + phase3 + DONE +
            msg("Cleanup...") + phase4 + DONE)


def crlf(*lines):
    """Class text: the lines, each ended by CR LF."""
    return "".join(line + "\r\n" for line in lines).encode("latin-1")


def shown_path(native_path):
    """A path as the tool under test prints it."""
    if IS_WINE:
        return "Z:" + native_path.replace("/", "\\")
    return native_path


LOCK_FILE = "build.lock"


def another_run(game):
    """The refusal of a run that finds the folder's lock held."""
    return msg("Error, Another run is working in '%s'!\r\n" % game.shown("Bin"))


def another_run_in_game(game):
    """The refusal of a run that finds the game folder's lock held."""
    return msg("Error, Another run is working in '%s'!\r\n" % game.shown())


def require(available, reason):
    """Skips the test (class) when a prerequisite is missing, or fails it on
    CI (CI=true), where everything must be there."""
    if available:
        return
    if os.environ.get("CI") == "true":
        raise AssertionError("missing on CI: " + reason)
    raise unittest.SkipTest(reason)


def tool_path(deliverable):
    return os.path.join(BIN_DIR, deliverable + EXE_SUFFIX)


def standin_path():
    return os.path.join(BIN_DIR, "ucc-standin" + EXE_SUFFIX)


def wrap_command(program, args):
    if IS_WINE:
        return [WINE, program] + list(args)
    return [program] + list(args)


class Result:
    def __init__(self, args, returncode, stdout, stderr):
        self.args = args
        self.returncode = returncode
        self.stdout = stdout
        self.stderr = stderr


def run_program(program, args, cwd, env=None):
    """Runs a program; env, when given, replaces the environment."""
    command = wrap_command(program, args)
    done = subprocess.run(command, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=RUN_TIMEOUT)
    return Result(args, done.returncode, done.stdout, done.stderr)


class GameFolder:
    """A temporary game: Bin/ (the current folder, with the stand-in as
    ucc.exe), package folders beside it, and both editor folders.

    parent_length pads the game's root with nested folders until the tool's
    parent folder (root plus separator, as the tool shows it) has that length.
    """

    def __init__(self, test, parent_length=None, with_compiler=True):
        base = os.path.realpath(tempfile.mkdtemp(prefix="e2e-game-"))
        test.addCleanup(shutil.rmtree, base, True)
        root = base
        if parent_length is not None:
            while len(shown_path(root) + SEP) < parent_length:
                # Each folder adds its name and one separator.
                missing = parent_length - len(shown_path(root) + SEP)
                if missing < 2:
                    raise ValueError("cannot pad the game root to that length")
                root = os.path.join(root, "p" * min(200, missing - 1))
            if len(shown_path(root) + SEP) != parent_length:
                raise ValueError("cannot pad the game root to that length")
            os.makedirs(root)
        self.root = root
        self._next_time = FIXTURE_EPOCH
        for folder in ("Bin", "Tarnel2", "Tarnel"):
            os.mkdir(self.path(folder))
        if with_compiler:
            shutil.copyfile(standin_path(), self.path("Bin", "ucc.exe"))
            os.chmod(self.path("Bin", "ucc.exe"), 0o755)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def shown(self, *parts):
        """A path below the game's root as the tool prints it."""
        return shown_path(self.path(*parts))

    def parent_dir(self):
        return shown_path(self.root) + SEP

    def write(self, relative, data, mode=None):
        """Writes a file with a fixed, unique modification time."""
        path = self.path(*relative.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as out:
            out.write(data)
        self._next_time += 1
        os.utime(path, (self._next_time, self._next_time))
        if mode is not None:
            os.chmod(path, mode)
        return path

    def read(self, relative):
        with open(self.path(*relative.split("/")), "rb") as f:
            return f.read()

    def exists(self, relative):
        return os.path.lexists(self.path(*relative.split("/")))

    def add_package(self, name, files):
        """A package folder with these class files (name -> bytes)."""
        os.makedirs(self.path(name, "Classes"), exist_ok=True)
        for file_name, data in files.items():
            self.write(name + "/Classes/" + file_name, data)

    def set_control(self, text):
        with open(self.path("Bin", "ucc.control"), "w") as out:
            out.write(text)

    def compiler_runs(self):
        """The command lines of every compiler start, from ucc.log."""
        if not self.exists("Bin/ucc.log"):
            return []
        return self.read("Bin/ucc.log").decode("latin-1").splitlines()

    def run(self, args, deliverable="build", env=None, folder="Bin"):
        return run_program(tool_path(deliverable), args, self.path(folder), env)

    def snapshot(self):
        return snapshot(self.root)


def compilers_in(folder):
    """The processes, other than the tests' helpers, whose current folder is
    folder: the compilers a run started there. Under wine the compiler's
    command line is the one the tool passed (" make"), so the folder
    tells."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            cmdline = open("/proc/%s/cmdline" % pid, "rb").read()
            cwd = os.readlink("/proc/%s/cwd" % pid)
        except OSError:
            continue
        if cwd == folder and b"--hold" not in cmdline and \
                b"--linger" not in cmdline:
            found.append(int(pid))
    return found


def snapshot(root):
    """Every entry below root: relative path -> (kind, mode, mtime_ns, bytes).
    Folders have no bytes."""
    entries = {}
    for folder, dirs, files in os.walk(root):
        for name in dirs + files:
            path = os.path.join(folder, name)
            info = os.lstat(path)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if stat.S_ISDIR(info.st_mode):
                entries[relative] = ("dir", info.st_mode, info.st_mtime_ns, None)
            elif stat.S_ISLNK(info.st_mode) and os.path.isdir(path):
                # A link to a folder: what it names (os.walk does not follow
                # it; the folder is listed where it lies).
                entries[relative] = ("link", info.st_mode, info.st_mtime_ns,
                                     os.readlink(path).encode())
            elif not stat.S_ISREG(info.st_mode) and \
                    not stat.S_ISLNK(info.st_mode):
                # A named pipe: reading it would wait for a writer.
                entries[relative] = ("other", info.st_mode, info.st_mtime_ns,
                                     None)
            else:
                with open(path, "rb") as f:
                    data = f.read()
                entries[relative] = ("file", info.st_mode, info.st_mtime_ns, data)
    return entries


def changed_paths(before, after, folder_times=True):
    """Paths added, removed or changed between two snapshots. Folder
    modification times count only with folder_times."""
    changed = set()
    for path in set(before) | set(after):
        old, new = before.get(path), after.get(path)
        if old is None or new is None:
            changed.add(path)
        elif old[0] == "dir" and new[0] == "dir" and not folder_times:
            if old[1] != new[1]:
                changed.add(path)
        elif old != new:
            changed.add(path)
    return changed


def decode_package(data):
    """Reads a stand-in package: (package name, {file name: bytes}), where an
    unreadable class file maps to None."""
    header, _, rest = data.partition(b"\n")
    prefix = b"ucc-standin package "
    if not header.startswith(prefix):
        raise ValueError("not a stand-in package: %r" % data[:40])
    files = {}
    while True:
        line, _, rest = rest.partition(b"\n")
        if line == b"end":
            if rest:
                raise ValueError("bytes after the end of the package")
            return header[len(prefix):].decode("latin-1"), files
        kind, _, tail = line.partition(b" ")
        if kind == b"unreadable":
            files[tail.decode("latin-1")] = None
        elif kind == b"file":
            size, _, name = tail.partition(b" ")
            size = int(size)
            if rest[size:size + 1] != b"\n":
                raise ValueError("bad file record for %r" % name)
            files[name.decode("latin-1")] = rest[:size]
            rest = rest[size + 1:]
        else:
            raise ValueError("bad package record %r" % line)


def abbreviate(text):
    """Long runs of one character (the long names of the length tests)
    shortened to "<N x 'c'>"."""
    return re.sub(r"(.)\1{39,}",
                  lambda m: "<%d x %r>" % (len(m.group(0)), m.group(1)), text)


def describe(data):
    """Bytes shown one line per CR LF-ended piece, for readable failures."""
    if data is None:
        return "None"
    return "\n".join(abbreviate(repr(line))
                     for line in data.splitlines(keepends=True))


class EndToEndTest(unittest.TestCase):
    maxDiff = None

    def assertRun(self, result, stdout, returncode):
        """Exact standard output and exit code of one run; each REASON in
        stdout matches any reason text."""
        context = abbreviate("\nargs: %r\nstderr: %r"
                             % (result.args, result.stderr[-2000:]))
        pattern = b"[^\r\n!]+".join(
            re.escape(part) for part in stdout.split(REASON.encode()))
        if not re.fullmatch(pattern, result.stdout, re.DOTALL):
            self.fail("standard output differs%s\n--- expected\n%s\n--- got\n%s"
                      % (context, describe(stdout), describe(result.stdout)))
        self.assertEqual(result.returncode, returncode,
                         "exit code" + context)

    def assertChanged(self, before, after, expected, folder_times=False):
        """Exactly the expected paths were added, removed or changed. The
        modification time of Bin and of a package's folder never counts:
        every run that gets past the help text makes and removes its lock
        file in Bin, and one in each package folder it checks."""
        changed = changed_paths(before, after, folder_times)
        for path in list(changed):
            if "/" not in path and path in before and path in after and \
                    before[path][0] == after[path][0] == "dir" and \
                    before[path][1] == after[path][1]:
                changed.discard(path)
        self.assertEqual(sorted(changed), sorted(expected))

    def assertSame(self, before, after, below):
        """Nothing below this relative folder changed, folder times included."""
        def part(snap):
            return {p: e for p, e in snap.items()
                    if p == below or p.startswith(below + "/")}
        self.assertEqual(changed_paths(part(before), part(after)), set(),
                         "changes below " + below)

    def assertPackage(self, game, relative, package, files):
        """The compiled package at relative holds exactly these class files."""
        self.assertTrue(game.exists(relative), relative + " is missing")
        name, found = decode_package(game.read(relative))
        self.assertEqual(name, package, relative)
        self.assertEqual(sorted(found), sorted(files), relative)
        for file_name, data in files.items():
            if found[file_name] != data:
                self.fail("%s: %s differs\n--- expected\n%s\n--- got\n%s"
                          % (relative, file_name, describe(data),
                             describe(found[file_name])))

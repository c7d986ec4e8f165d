// POSIX back end of the platform layer. Paths use '/', PATH_MAX is the limit,
// "read-only" means a file with no write permission bit (for root too, as the
// read-only attribute does on Windows).
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif

#include "platform/platform.h"

static_assert(PATH_MAX <= kPathBufferSize, "path buffers hold PATH_MAX");

namespace {

const mode_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;

// Attempts at a lock whose file another run replaces under it, or that
// cannot be checked.
const int kLockAttempts = 50;

// The last failure: an errno value, or the layer's own words when text is
// set.
int gFailureCode = 0;
const char* gFailureText = nullptr;

// Records why a call failed; returns false for the caller to pass on.
bool FailWith(int code) {
  gFailureCode = code;
  gFailureText = nullptr;
  return false;
}
bool Fail() { return FailWith(errno); }
bool FailWithText(const char* text) {
  gFailureText = text;
  return false;
}

// The answer of a stat-like call that returned result: a path that names
// nothing, passes through a file, or whose name no file can have is no
// failure.
Answer AnswerOf(int result) {
  if (result == 0) return kYes;
  if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return kNo;
  Fail();
  return kFailed;
}

// True for a regular file; records a failure for anything else (a named
// pipe, a device), which the tool never opens as a class file.
bool IsRegular(const struct stat& status) {
  return S_ISREG(status.st_mode) || FailWithText("not a regular file");
}

// Handles are descriptors plus one, so that 0 can mean a failed open.
int HandleToFd(FileHandle file) { return (int)file - 1; }
FileHandle FdToHandle(int fd) { return (FileHandle)fd + 1; }

// Repeats a call that a signal interrupted before it did anything: the
// interrupt handlers ask for calls to restart, which no system promises
// for every call.
template <typename Call>
auto Robust(Call call) -> decltype(call()) {
  decltype(call()) result;
  do result = call();
  while (result < 0 && errno == EINTR);
  return result;
}

bool WriteAll(int fd, const char* bytes, size_t count) {
  while (count > 0) {
    ssize_t written = Robust([&] { return write(fd, bytes, count); });
    if (written < 0) return Fail();
    bytes += written;
    count -= (size_t)written;
  }
  return true;
}

}  // namespace

const char* LastFailure() {
  if (gFailureText != nullptr) return gFailureText;
  static char text[256];
  strncpy(text, strerror(gFailureCode), sizeof text - 1);
  text[sizeof text - 1] = 0;
  TrimFailureText(text);
  return text;
}

size_t PathLimit() { return PATH_MAX; }

size_t PathLength(const char* path) { return strlen(path); }

size_t PathBytesWithin(const char* path, size_t length) {
  return strnlen(path, length);
}

char** GetArguments(int*, char** argv) { return argv; }

char PathSeparator() { return '/'; }

bool IsPathCharacter(char c) { return c == '/' || c == '\\'; }

bool GetCurrentDir(char* buffer, size_t size) {
  return getcwd(buffer, size) != nullptr || Fail();
}

Answer EntryExists(const char* path) {
  struct stat status;
  return AnswerOf(stat(path, &status));
}

Answer IsFolder(const char* path) {
  struct stat status;
  Answer exists = AnswerOf(stat(path, &status));
  return exists == kYes && !S_ISDIR(status.st_mode) ? kNo : exists;
}

EntryKind GetEntryKind(const char* path) {
  struct stat status;
  switch (AnswerOf(stat(path, &status))) {
    case kNo:
      return kNoEntry;
    case kFailed:
      return kUnknownEntry;
    case kYes:
      break;
  }
  return S_ISREG(status.st_mode) ? kFileEntry : kOtherEntry;
}

bool GetFolderIdentity(const char* path, FolderIdentity* identity) {
  struct stat status;
  if (stat(path, &status) != 0) return Fail();
  identity->volume = (uint64_t)status.st_dev;
  identity->index = (uint64_t)status.st_ino;
  return true;
}

namespace {

Answer ReadEntry(DIR* dir, FolderEntry* entry) {
  // Only errno tells the end of the folder from a failed read.
  errno = 0;
  struct dirent* found = readdir(dir);
  if (found == nullptr) {
    if (errno == 0) return kNo;
    Fail();
    return kFailed;
  }
  size_t length = strlen(found->d_name);
  if (length >= sizeof entry->name) length = sizeof entry->name - 1;
  memcpy(entry->name, found->d_name, length);
  entry->name[length] = 0;
  // The entry's type comes with it on most file systems. A symbolic link
  // counts as what it points to, as a folder entry would.
  // A link that leads nowhere is no file.
  if (found->d_type != DT_UNKNOWN && found->d_type != DT_LNK) {
    entry->isFile = found->d_type == DT_REG;
    return kYes;
  }
  struct stat status;
  Answer exists = AnswerOf(fstatat(dirfd(dir), found->d_name, &status, 0));
  entry->isFile = exists == kYes && S_ISREG(status.st_mode);
  return exists == kFailed ? kFailed : kYes;
}

}  // namespace

Answer WalkFolder(const char* folder, VisitEntry visit, void* context) {
  DIR* dir = opendir(folder);
  if (dir == nullptr) {
    if (errno == ENOENT) return kNo;
    Fail();
    return kFailed;
  }
  FolderEntry entry;
  Answer next;
  while ((next = ReadEntry(dir, &entry)) == kYes && visit(&entry, context)) {
  }
  closedir(dir);
  return next;
}

bool MakeFolder(const char* path) { return mkdir(path, 0777) == 0 || Fail(); }

bool RemoveFolder(const char* path) {
  return rmdir(path) == 0 || errno == ENOENT || Fail();
}

// As CopyFileA: replaces the target, keeps the source's permission bits and
// modification time, and refuses a read-only target.
bool CopyWholeFile(const char* from, const char* to) {
  struct stat target;
  Answer exists = AnswerOf(stat(to, &target));
  if (exists == kFailed) return false;
  if (exists == kYes && (target.st_mode & kWriteBits) == 0)
    return FailWith(EACCES);
  // Non-blocking, so that a named pipe put in a file's place cannot hold
  // the run; it is no regular file and is refused below.
  int in = open(from, O_RDONLY | O_NONBLOCK);
  if (in < 0) return Fail();
  struct stat source;
  bool regular = fstat(in, &source) == 0 ? IsRegular(source) : Fail();
  if (!regular) {
    close(in);
    return false;
  }
  // No O_TRUNC: ext4 starts write-back when a file emptied by a truncation
  // is closed, which costs more than the copy itself. The target is cut to
  // length once written.
  int out = open(to, O_WRONLY | O_CREAT, 0600);
  if (out < 0) {
    Fail();
    close(in);
    return false;
  }
  bool copied = true;
  off_t length = 0;
  static char chunk[1 << 16];
  for (;;) {
    ssize_t got = Robust([&] { return read(in, chunk, sizeof chunk); });
    if (got < 0) copied = Fail();
    if (got <= 0) break;
    if (!WriteAll(out, chunk, (size_t)got)) {
      copied = false;
      break;
    }
    length += got;
  }
  close(in);
  // A target that was longer is cut to length; cutting one that is not
  // would still cost a journal entry.
  struct stat written;
  if (copied)
    copied = (fstat(out, &written) == 0 &&
              (written.st_size <= length || ftruncate(out, length) == 0)) ||
             Fail();
  if (copied) {
    struct timespec times[2] = {source.st_atim, source.st_mtim};
    copied = (futimens(out, times) == 0 &&
              fchmod(out, source.st_mode & 07777) == 0) ||
             Fail();
  }
  if (close(out) != 0 && copied) copied = Fail();
  return copied;
}

bool MoveFileReplacing(const char* from, const char* to) {
  return rename(from, to) == 0 || Fail();
}

bool FlushFolder(const char* folder) {
  int fd = open(folder, O_RDONLY | O_DIRECTORY);
  if (fd < 0) return Fail();
  bool flushed = fsync(fd) == 0 || Fail();
  close(fd);
  return flushed;
}

namespace {

// The file systems that files added to the flush live on: one descriptor
// each, on the first such file. Files on further file systems are flushed
// one by one as they are added.
enum { kFlushDevices = 16 };
dev_t gFlushDevices[kFlushDevices];
int gFlushDescriptors[kFlushDevices];
int gFlushDeviceCount = 0;
bool gFlushFailed = false;
int gFlushFailure = 0;

void FlushFailed() {
  if (!gFlushFailed) gFlushFailure = errno;
  gFlushFailed = true;
}

}  // namespace

void AddToFlush(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) return FlushFailed();
  for (int i = 0; i < gFlushDeviceCount; ++i)
    if (gFlushDevices[i] == status.st_dev) return;
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return FlushFailed();
  if (gFlushDeviceCount == kFlushDevices) {
    if (fsync(fd) != 0) FlushFailed();
    close(fd);
    return;
  }
  gFlushDevices[gFlushDeviceCount] = status.st_dev;
  gFlushDescriptors[gFlushDeviceCount++] = fd;
}

bool FinishFlush() {
  for (int i = 0; i < gFlushDeviceCount; ++i) {
#ifdef __linux__
    // One call writes back the whole file system, much cheaper than a
    // flush per file.
    if (syncfs(gFlushDescriptors[i]) != 0) FlushFailed();
#else
    sync();
#endif
    close(gFlushDescriptors[i]);
  }
  gFlushDeviceCount = 0;
  bool flushed = !gFlushFailed;
  gFlushFailed = false;
  return flushed || FailWith(gFlushFailure);
}

Answer SameStamp(const char* a, const char* b) {
  struct stat first;
  struct stat second;
  Answer both = AnswerOf(stat(a, &first));
  if (both == kYes) both = AnswerOf(stat(b, &second));
  if (both != kYes) return both;
  return first.st_size == second.st_size &&
                 first.st_mtim.tv_sec == second.st_mtim.tv_sec &&
                 first.st_mtim.tv_nsec == second.st_mtim.tv_nsec &&
                 (first.st_mode & 07777) == (second.st_mode & 07777)
             ? kYes
             : kNo;
}

bool RemoveFile(const char* path) { return unlink(path) == 0 || Fail(); }

bool ClearReadOnly(const char* path) {
  struct stat status;
  if (stat(path, &status) != 0) return Fail();
  // Most files are writable already: no change, no call.
  if (status.st_mode & S_IWUSR) return true;
  return chmod(path, (status.st_mode & 07777) | S_IWUSR) == 0 || Fail();
}

FileHandle OpenExclusive(const char* path) {
  int fd = open(path, O_RDWR | O_NONBLOCK);
  if (fd < 0) {
    Fail();
    return 0;
  }
  // Only programs that take flock count as holding the file: POSIX has no
  // lock that every program must respect.
  struct stat status;
  bool usable = fstat(fd, &status) != 0              ? Fail()
                : !IsRegular(status)                 ? false
                : (status.st_mode & kWriteBits) == 0 ? FailWith(EACCES)
                : flock(fd, LOCK_EX | LOCK_NB) != 0  ? Fail()
                                                     : true;
  if (!usable) {
    close(fd);
    return 0;
  }
  return FdToHandle(fd);
}

FileHandle OpenForReading(const char* path) {
  int fd = open(path, O_RDONLY | O_NONBLOCK);
  if (fd < 0) {
    Fail();
    return 0;
  }
  return FdToHandle(fd);
}

FileHandle CreateForWriting(const char* path) {
  int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) {
    Fail();
    return 0;
  }
  return FdToHandle(fd);
}

bool GetSize(FileHandle file, uint64_t* size) {
  struct stat status;
  if (fstat(HandleToFd(file), &status) != 0) return Fail();
  *size = (uint64_t)status.st_size;
  return true;
}

size_t ReadBytes(FileHandle file, void* buffer, size_t count) {
  size_t total = 0;
  while (total < count) {
    ssize_t got = Robust([&] {
      return read(HandleToFd(file), (char*)buffer + total, count - total);
    });
    if (got < 0) Fail();
    if (got == 0) FailWithText("the file ended before its size");
    if (got <= 0) break;
    total += (size_t)got;
  }
  return total;
}

bool ReplaceContent(FileHandle file, const void* bytes, size_t count) {
  int fd = HandleToFd(file);
  if (lseek(fd, 0, SEEK_SET) != 0) return Fail();
  return WriteAll(fd, (const char*)bytes, count) &&
         (ftruncate(fd, (off_t)count) == 0 || Fail());
}

void CloseFile(FileHandle file) { close(HandleToFd(file)); }

LockResult TryLockFile(const char* path, FileHandle* lock) {
  // Each attempt that finds the file replaced, or cannot check it, records
  // why; the last one's reason is the answer.
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    // Close-on-exec: a process that outlives the compiler (a server it
    // starts, say) must not go on holding the lock.
    int fd = open(path, O_CREAT | O_RDWR | O_CLOEXEC, 0666);
    if (fd < 0) {
      Fail();
      return kLockNotCreated;
    }
    if (Robust([&] { return flock(fd, LOCK_EX | LOCK_NB); }) != 0) {
      int error = errno;
      close(fd);
      FailWith(error);
      return error == EWOULDBLOCK ? kLockHeldElsewhere : kLockNotCreated;
    }
    // The holder before us removes the file before it lets go; a lock on a
    // removed file locks nothing, so start over on the new one.
    struct stat held;
    struct stat named;
    bool checked = (fstat(fd, &held) == 0 && stat(path, &named) == 0) || Fail();
    if (checked && held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      *lock = FdToHandle(fd);
      return kLockTaken;
    }
    if (checked) FailWithText("the lock file keeps being replaced");
    close(fd);
  }
  return kLockNotCreated;
}

bool RemoveLockFile(const char* path, FileHandle lock) {
  bool removed = unlink(path) == 0 || Fail();
  close(HandleToFd(lock));
  return removed;
}

bool GetFinalPath(const char* path, char* out) {
  char resolved[PATH_MAX];
  if (realpath(path, resolved) == nullptr) return Fail();
  if (strlen(resolved) >= kPathBufferSize) return FailWith(ENAMETOOLONG);
  strcpy(out, resolved);
  return true;
}

Answer IsLink(const char* path) {
  struct stat status;
  const Answer exists = AnswerOf(lstat(path, &status));
  return exists == kYes && !S_ISLNK(status.st_mode) ? kNo : exists;
}

void* AllocZeroed(size_t size) {
  void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block != MAP_FAILED) return block;
  Fail();
  return nullptr;
}

void FreeZeroed(void* block, size_t size) { munmap(block, size); }

namespace {

// Set by the handler of the stop signals, and by the compiler's wait, which
// takes those signals itself.
volatile sig_atomic_t gInterrupted = 0;

// How long a compiler told to stop (SIGTERM) has before it is killed.
const time_t kStopGraceSeconds = 2;

// Whether ucc.exe is a Windows program: a regular file that begins with
// "MZ". Opened without waiting, so that a named pipe cannot hold the run;
// anything but a regular file is refused, recorded.
bool IsWindowsProgram(const char* path, bool* windows) {
  int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return Fail();
  struct stat status;
  bool regular = fstat(fd, &status) == 0 ? IsRegular(status) : Fail();
  char mark[2];
  *windows =
      regular && read(fd, mark, 2) == 2 && mark[0] == 'M' && mark[1] == 'Z';
  close(fd);
  return regular;
}

// The first executable file of this name in the folders of PATH, as execvp
// would find it; an empty entry stands for the current folder. Found here,
// before fork, so that the child has nothing left to do but exec.
bool FindOnPath(const char* name, char* found) {
  const char* folder = getenv("PATH");
  if (folder == nullptr) folder = "/bin:/usr/bin";
  size_t nameLength = strlen(name);
  for (;;) {
    size_t length = strcspn(folder, ":");
    const char* start = length == 0 ? "." : folder;
    size_t used = length == 0 ? 1 : length;
    if (used + 1 + nameLength < PATH_MAX) {
      memcpy(found, start, used);
      found[used] = '/';
      memcpy(found + used + 1, name, nameLength + 1);
      struct stat status;
      if (stat(found, &status) == 0 && S_ISREG(status.st_mode) &&
          access(found, X_OK) == 0)
        return true;
    }
    if (folder[length] == 0) return false;
    folder += length + 1;
  }
}

// In the child: tells the parent why the compiler could not start, through
// the pipe that a successful exec closes, and ends.
[[noreturn]] void ReportStartFailure(int report) {
  int error = errno;
  ssize_t ignored = write(report, &error, sizeof error);
  (void)ignored;
  _exit(127);
}

// The signals the compiler's wait wakes for: its end and the stop signals.
void GetWakeSignals(sigset_t* wake) {
  sigemptyset(wake);
  sigaddset(wake, SIGCHLD);
  sigaddset(wake, SIGINT);
  sigaddset(wake, SIGTERM);
  sigaddset(wake, SIGHUP);
}

// The time left until deadline, at least zero.
struct timespec TimeLeft(const struct timespec& deadline) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long left = (deadline.tv_sec - now.tv_sec) * 1000000000LL +
                   (deadline.tv_nsec - now.tv_nsec);
  if (left < 0) left = 0;
  return {(time_t)(left / 1000000000LL), (long)(left % 1000000000LL)};
}

// Waits for the compiler to end and gives its wait status. The wake signals
// are blocked, so none can come between a look and the wait that follows:
// they wait as pending, and are taken here. From an interrupt on, the
// compiler's process group gets SIGTERM, and SIGKILL once the grace is spent;
// whatever of the group outlives the compiler is killed when it ends.
int WaitOrStop(pid_t child) {
  sigset_t wake;
  GetWakeSignals(&wake);
  bool termSent = false;
  bool killSent = false;
  struct timespec deadline;
  int status = 0;
  for (;;) {
    pid_t done = waitpid(child, &status, WNOHANG);
    if (done == child || (done < 0 && errno != EINTR)) break;
    if (gInterrupted != 0 && !termSent) {
      killpg(child, SIGTERM);
      termSent = true;
      clock_gettime(CLOCK_MONOTONIC, &deadline);
      deadline.tv_sec += kStopGraceSeconds;
    }
    struct timespec left;
    const struct timespec* timeout = nullptr;
    if (termSent && !killSent) {
      left = TimeLeft(deadline);
      timeout = &left;
      if (left.tv_sec == 0 && left.tv_nsec == 0) {
        killpg(child, SIGKILL);
        killSent = true;
        timeout = nullptr;
      }
    }
    siginfo_t info;
    int got = sigtimedwait(&wake, &info, timeout);
    if (got == SIGINT || got == SIGTERM || got == SIGHUP) gInterrupted = 1;
  }
  if (termSent) killpg(child, SIGKILL);
  return status;
}

// A signal's name, as "SIGSEGV".
void NameSignal(int number, char* name, size_t size) {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || __GLIBC_MINOR__ >= 32)
  const char* abbreviation = sigabbrev_np(number);
#else
  const char* abbreviation = nullptr;
#endif
  if (abbreviation != nullptr)
    snprintf(name, size, "SIG%s", abbreviation);
  else
    snprintf(name, size, "signal %d", number);
}

}  // namespace

// The game's compiler is a Windows program, and one copied from a Windows
// drive or a zip has no execute bit: wine runs it whatever its mode bits and
// whatever binfmt handlers the system has.
void RunCompilerAndWait(bool ownHiddenConsole, CompilerRun* run) {
  *run = {kCompilerNotStarted, 0, ""};
  char wine[kPathBufferSize];
  bool viaWine = false;
  if (!IsWindowsProgram("ucc.exe", &viaWine)) return;
  if (viaWine && !FindOnPath("wine", wine)) {
    FailWithText("no wine found on PATH");
    return;
  }
  const char* program = viaWine ? wine : "./ucc.exe";
  char* const withWine[] = {(char*)"wine", (char*)"ucc.exe", (char*)"make",
                            nullptr};
  // A failed exec writes its errno here; a successful one closes the pipe,
  // and the parent reads nothing.
  int report[2];
  if (pipe2(report, O_CLOEXEC) != 0) {
    Fail();
    return;
  }
  // The wake signals wait, blocked, until the wait takes them. A SIGCHLD
  // that a parent left ignored would reap the compiler unseen.
  sigset_t wake;
  sigset_t before;
  GetWakeSignals(&wake);
  sigprocmask(SIG_BLOCK, &wake, &before);
  signal(SIGCHLD, SIG_DFL);
  pid_t tool = getpid();
  pid_t child = fork();
  if (child == 0) {
#ifdef __linux__
    // The compiler, or the wine that runs it, dies with the tool: a
    // compiler left running would write its build over what a later
    // restore puts back. A tool that died before the request was made has
    // left this process to another parent, and nothing must start.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) ReportStartFailure(report[1]);
    if (getppid() != tool) _exit(127);
#endif
    // A group of its own, for a stop to reach all that it starts; a
    // terminal's Ctrl+C reaches the tool alone, which stops it. Out of the
    // terminal's foreground group, it would be stopped by its first write
    // to the terminal (with tostop set) or read from it: such calls go on,
    // or fail, instead.
    setpgid(0, 0);
    signal(SIGTTOU, SIG_IGN);
    signal(SIGTTIN, SIG_IGN);
    // An ignored signal stays ignored across exec: the compiler gets the
    // default, and the signals unblocked.
    signal(SIGPIPE, SIG_DFL);
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    signal(SIGHUP, SIG_DFL);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (ownHiddenConsole) {
      int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        if (null > 2) close(null);
      }
    }
    execv(program, viaWine ? withWine : withWine + 1);
    ReportStartFailure(report[1]);
  }
  if (child < 0) Fail();
  // Both sides set the group: the stop must find it whichever runs first.
  if (child > 0) setpgid(child, child);
  close(report[1]);
  if (child > 0) {
    int error;
    ssize_t got = Robust([&] { return read(report[0], &error, sizeof error); });
    if (got != 0) FailWith(got == sizeof error ? error : EIO);
    int status = WaitOrStop(child);
    if (got == 0) {
      run->end = kCompilerExited;
      if (WIFSIGNALED(status)) {
        run->end = kCompilerCrashed;
        NameSignal(WTERMSIG(status), run->crash, sizeof run->crash);
      } else {
        run->exitCode = (unsigned long)WEXITSTATUS(status);
      }
      if (gInterrupted != 0) run->end = kCompilerStopped;
    }
  }
  close(report[0]);
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

void WriteStdout(const char* bytes, size_t count) { WriteAll(1, bytes, count); }

bool StdoutIsConsole() { return isatty(1) != 0; }

namespace {

void OnInterrupt(int) { gInterrupted = 1; }

}  // namespace

void DeferInterrupts() {
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // Calls under way go on; the compiler's wait takes these signals itself.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
}

bool InterruptRequested() { return gInterrupted != 0; }

void EndDeferredInterrupts() {}

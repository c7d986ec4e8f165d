// LD_PRELOAD shim for the end-to-end tests and the failure campaign: makes
// chosen system calls of the tool fail, counts them, and logs the calls that
// make data durable or drop it, so that a test can check what is left on disk
// and in what order things happened.
//
//   SHIM_FAIL="CALL:TEXT[,CALL:TEXT...]"  CALL fails when the path it is
//       given, or the path of its descriptor, contains TEXT (an empty TEXT
//       matches every call of that kind). Any call of the table below.
//       "CALL:TEXT#N" fails only the N-th call that matches.
//   SHIM_COUNT=FILE  the calls of the table made by the process that loaded
//       the shim (not by a child it starts) are numbered from 1; at exit
//       FILE gets that count.
//   SHIM_FAIL_AT=K  counted call K fails; with SHIM_FAIL_PERSIST=1 so does
//       every counted call after it. The call, with its path, is written to
//       SHIM_COUNT as a second line: "failed CALL PATH".
//   SHIM_LOG=FILE  appends one line per call: "syncfs DEVICE",
//       "fsync PATH", "unlink PATH", where DEVICE is the descriptor's st_dev.
//   SHIM_PAUSE="CALL:TEXT" with SHIM_PAUSE_FILE=FILE  before the first call
//       that matches, as in SHIM_FAIL, the tool creates FILE and waits until
//       it is gone (60 s at most), so that a test can act at that moment.
//
// A failed call changes nothing and sets errno: EIO, EPERM for futimens,
// ENOMEM for the allocations. Reads and writes of the standard streams are
// neither counted nor failed: they carry the tool's report.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* block, size_t size);

namespace {

// The process that counts: the tool, not a child between fork and exec.
pid_t gCounter = 0;
long gCalls = 0;
long gFailAt = 0;
bool gPersist = false;
char gFailed[4200];
// Set while the shim itself makes calls, which are never counted.
bool gInShim = false;

// Calls matched so far, per rule of SHIM_FAIL.
enum { kRules = 32 };
long gMatches[kRules];

__attribute__((constructor)) void Start() {
  gCounter = getpid();
  // The compiler the tool starts runs without the shim.
  unsetenv("LD_PRELOAD");
  const char* at = getenv("SHIM_FAIL_AT");
  gFailAt = at != nullptr ? atol(at) : 0;
  const char* persist = getenv("SHIM_FAIL_PERSIST");
  gPersist = persist != nullptr && persist[0] == '1';
}

__attribute__((destructor)) void Finish() {
  const char* file = getenv("SHIM_COUNT");
  if (file == nullptr || getpid() != gCounter) return;
  gInShim = true;
  FILE* out = fopen(file, "w");
  if (out == nullptr) return;
  fprintf(out, "%ld\n", gCalls);
  if (gFailed[0] != 0) fprintf(out, "failed %s\n", gFailed);
  fclose(out);
}

// The path a descriptor was opened under, or "" when it cannot be told.
void PathOf(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, size - 1);
  path[length < 0 ? 0 : length] = 0;
}

// True when SHIM_FAIL asks call to fail on this path.
bool RuleFails(const char* call, const char* path) {
  const char* rule = getenv("SHIM_FAIL");
  if (rule == nullptr) return false;
  size_t callLength = strlen(call);
  for (int index = 0; *rule != 0 && index < kRules; ++index) {
    size_t length = strcspn(rule, ",");
    if (length > callLength && strncmp(rule, call, callLength) == 0 &&
        rule[callLength] == ':') {
      char text[4096];
      size_t textLength = length - callLength - 1;
      if (textLength >= sizeof text) textLength = sizeof text - 1;
      memcpy(text, rule + callLength + 1, textLength);
      text[textLength] = 0;
      char* nth = strchr(text, '#');
      long only = 0;
      if (nth != nullptr) {
        *nth = 0;
        only = atol(nth + 1);
      }
      if (strstr(path, text) != nullptr &&
          (only == 0 || ++gMatches[index] == only))
        return true;
    }
    rule += length;
    if (*rule == ',') ++rule;
  }
  return false;
}

// The first call that SHIM_PAUSE names waits for the test.
bool gPaused = false;

void PauseIfAsked(const char* call, const char* path) {
  const char* rule = getenv("SHIM_PAUSE");
  const char* file = getenv("SHIM_PAUSE_FILE");
  if (gPaused || rule == nullptr || file == nullptr) return;
  const size_t callLength = strlen(call);
  if (strncmp(rule, call, callLength) != 0 || rule[callLength] != ':' ||
      strstr(path, rule + callLength + 1) == nullptr)
    return;
  gPaused = true;
  close(open(file, O_CREAT | O_WRONLY, 0666));
  for (int wait = 0; wait < 6000 && access(file, F_OK) == 0; ++wait)
    usleep(10000);
}

// Counts the call and says whether it fails, by rule or by number.
bool ShouldFail(const char* call, const char* path) {
  if (gInShim) return false;
  gInShim = true;
  if (getpid() == gCounter) PauseIfAsked(call, path);
  bool fail = RuleFails(call, path);
  if (getpid() == gCounter) {
    ++gCalls;
    bool numbered =
        gFailAt > 0 && (gCalls == gFailAt || (gPersist && gCalls > gFailAt));
    if (gCalls == gFailAt)
      snprintf(gFailed, sizeof gFailed, "%s %s", call, path);
    fail = fail || numbered;
  }
  gInShim = false;
  return fail;
}

bool ShouldFailFd(const char* call, int fd) {
  if (gInShim) return false;
  char path[4096];
  gInShim = true;
  PathOf(fd, path, sizeof path);
  gInShim = false;
  return ShouldFail(call, path);
}

void Log(const char* call, const char* what) {
  const char* log = getenv("SHIM_LOG");
  if (log == nullptr || gInShim) return;
  gInShim = true;
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    char line[4200];
    int length = snprintf(line, sizeof line, "%s %s\n", call, what);
    if (length > 0 && write(fd, line, (size_t)length) < 0) {
    }
    close(fd);
  }
  gInShim = false;
}

template <typename F>
F Next(const char* name) {
  return (F)dlsym(RTLD_NEXT, name);
}

int Failed(int error) {
  errno = error;
  return -1;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  mode_t mode = 0;
  if (flags & O_CREAT) {
    va_list arguments;
    va_start(arguments, flags);
    mode = (mode_t)va_arg(arguments, int);
    va_end(arguments);
  }
  if (ShouldFail("open", path)) return Failed(EIO);
  return Next<int (*)(const char*, int, ...)>("open")(path, flags, mode);
}

int close(int fd) {
  if (fd > 2 && ShouldFailFd("close", fd)) {
    Next<int (*)(int)>("close")(fd);
    return Failed(EIO);
  }
  return Next<int (*)(int)>("close")(fd);
}

ssize_t read(int fd, void* buffer, size_t count) {
  if (fd > 2 && ShouldFailFd("read", fd)) return Failed(EIO);
  return Next<ssize_t (*)(int, void*, size_t)>("read")(fd, buffer, count);
}

ssize_t write(int fd, const void* bytes, size_t count) {
  if (fd > 2 && ShouldFailFd("write", fd)) return Failed(EIO);
  return Next<ssize_t (*)(int, const void*, size_t)>("write")(fd, bytes, count);
}

off_t lseek(int fd, off_t offset, int whence) {
  if (ShouldFailFd("lseek", fd)) return Failed(EIO);
  return Next<off_t (*)(int, off_t, int)>("lseek")(fd, offset, whence);
}

int stat(const char* path, struct stat* status) {
  if (ShouldFail("stat", path)) return Failed(EIO);
  return Next<int (*)(const char*, struct stat*)>("stat")(path, status);
}

int fstat(int fd, struct stat* status) {
  if (ShouldFailFd("fstat", fd)) return Failed(EIO);
  return Next<int (*)(int, struct stat*)>("fstat")(fd, status);
}

int fstatat(int dir, const char* name, struct stat* status, int flags) {
  if (ShouldFail("fstatat", name)) return Failed(EIO);
  return Next<int (*)(int, const char*, struct stat*, int)>("fstatat")(
      dir, name, status, flags);
}

DIR* opendir(const char* path) {
  if (ShouldFail("opendir", path)) {
    errno = EIO;
    return nullptr;
  }
  return Next<DIR* (*)(const char*)>("opendir")(path);
}

struct dirent* readdir(DIR* dir) {
  if (ShouldFailFd("readdir", dirfd(dir))) {
    errno = EIO;
    return nullptr;
  }
  return Next<struct dirent* (*)(DIR*)>("readdir")(dir);
}

char* getcwd(char* buffer, size_t size) {
  if (ShouldFail("getcwd", "")) {
    errno = EIO;
    return nullptr;
  }
  return Next<char* (*)(char*, size_t)>("getcwd")(buffer, size);
}

int mkdir(const char* path, mode_t mode) {
  if (ShouldFail("mkdir", path)) return Failed(EIO);
  return Next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int rmdir(const char* path) {
  if (ShouldFail("rmdir", path)) return Failed(EIO);
  return Next<int (*)(const char*)>("rmdir")(path);
}

int rename(const char* from, const char* to) {
  if (ShouldFail("rename", from)) return Failed(EIO);
  return Next<int (*)(const char*, const char*)>("rename")(from, to);
}

int unlink(const char* path) {
  Log("unlink", path);
  if (ShouldFail("unlink", path)) return Failed(EIO);
  return Next<int (*)(const char*)>("unlink")(path);
}

int chmod(const char* path, mode_t mode) {
  if (ShouldFail("chmod", path)) return Failed(EIO);
  return Next<int (*)(const char*, mode_t)>("chmod")(path, mode);
}

int fchmod(int fd, mode_t mode) {
  if (ShouldFailFd("fchmod", fd)) return Failed(EIO);
  return Next<int (*)(int, mode_t)>("fchmod")(fd, mode);
}

int fsync(int fd) {
  char path[4096];
  PathOf(fd, path, sizeof path);
  Log("fsync", path);
  if (ShouldFail("fsync", path)) return Failed(EIO);
  return Next<int (*)(int)>("fsync")(fd);
}

int syncfs(int fd) {
  struct stat status;
  char device[32] = "?";
  gInShim = true;
  if (fstat(fd, &status) == 0)
    snprintf(device, sizeof device, "%llu", (unsigned long long)status.st_dev);
  gInShim = false;
  Log("syncfs", device);
  if (ShouldFailFd("syncfs", fd)) return Failed(EIO);
  return Next<int (*)(int)>("syncfs")(fd);
}

int futimens(int fd, const struct timespec times[2]) {
  if (ShouldFailFd("futimens", fd)) return Failed(EPERM);
  return Next<int (*)(int, const struct timespec*)>("futimens")(fd, times);
}

int ftruncate(int fd, off_t length) {
  if (ShouldFailFd("ftruncate", fd)) return Failed(EIO);
  return Next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int flock(int fd, int operation) {
  if (ShouldFailFd("flock", fd)) return Failed(EIO);
  return Next<int (*)(int, int)>("flock")(fd, operation);
}

int pipe2(int fds[2], int flags) {
  if (ShouldFail("pipe2", "")) return Failed(EMFILE);
  return Next<int (*)(int*, int)>("pipe2")(fds, flags);
}

pid_t fork() {
  if (ShouldFail("fork", "")) return Failed(EAGAIN);
  return Next<pid_t (*)()>("fork")();
}

// Only the tool's own page allocations: the C library maps its memory
// through calls of its own, which pass by.
void* mmap(void* at, size_t size, int protection, int flags, int fd,
           off_t offset) {
  if ((flags & MAP_ANONYMOUS) && ShouldFail("mmap", "")) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return Next<void* (*)(void*, size_t, int, int, int, off_t)>("mmap")(
      at, size, protection, flags, fd, offset);
}

void* calloc(size_t count, size_t size) {
  if (ShouldFail("calloc", "")) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_calloc(count, size);
}

void* realloc(void* block, size_t size) {
  if (ShouldFail("realloc", "")) {
    errno = ENOMEM;
    return nullptr;
  }
  return __libc_realloc(block, size);
}

}  // extern "C"

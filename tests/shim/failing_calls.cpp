// LD_PRELOAD shim for the end-to-end tests: makes chosen system calls of the
// tool fail on chosen files, and logs the calls that make data durable or
// drop it, so that a test can check what is left on disk and in what order
// things happened.
//
//   SHIM_FAIL="CALL:TEXT[,CALL:TEXT...]"  CALL (fsync, futimens, ftruncate,
//       mkdir) fails with EIO (EPERM for futimens) when the path of its
//       descriptor, or the path it makes, contains TEXT.
//   SHIM_LOG=FILE  appends one line per call: "syncfs DEVICE",
//       "fsync PATH", "unlink PATH", where DEVICE is the descriptor's st_dev.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The path a descriptor was opened under, or "" when it cannot be told.
void PathOf(int fd, char* path, size_t size) {
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t length = readlink(link, path, size - 1);
  path[length < 0 ? 0 : length] = 0;
}

// True when SHIM_FAIL asks call to fail on this path.
bool ShouldFail(const char* call, const char* path) {
  const char* rule = getenv("SHIM_FAIL");
  if (rule == nullptr) return false;
  size_t callLength = strlen(call);
  while (*rule != 0) {
    size_t length = strcspn(rule, ",");
    if (length > callLength && strncmp(rule, call, callLength) == 0 &&
        rule[callLength] == ':') {
      char text[4096];
      size_t textLength = length - callLength - 1;
      if (textLength >= sizeof text) textLength = sizeof text - 1;
      memcpy(text, rule + callLength + 1, textLength);
      text[textLength] = 0;
      if (strstr(path, text) != nullptr) return true;
    }
    rule += length;
    if (*rule == ',') ++rule;
  }
  return false;
}

void Log(const char* call, const char* what) {
  const char* log = getenv("SHIM_LOG");
  if (log == nullptr) return;
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return;
  char line[4200];
  int length = snprintf(line, sizeof line, "%s %s\n", call, what);
  if (length > 0 && write(fd, line, (size_t)length) < 0) {
  }
  close(fd);
}

template <typename F>
F Next(const char* name) {
  return (F)dlsym(RTLD_NEXT, name);
}

}  // namespace

extern "C" {

int fsync(int fd) {
  char path[4096];
  PathOf(fd, path, sizeof path);
  Log("fsync", path);
  if (ShouldFail("fsync", path)) {
    errno = EIO;
    return -1;
  }
  return Next<int (*)(int)>("fsync")(fd);
}

int syncfs(int fd) {
  struct stat status;
  char device[32] = "?";
  if (fstat(fd, &status) == 0)
    snprintf(device, sizeof device, "%llu", (unsigned long long)status.st_dev);
  Log("syncfs", device);
  return Next<int (*)(int)>("syncfs")(fd);
}

int futimens(int fd, const struct timespec times[2]) {
  char path[4096];
  PathOf(fd, path, sizeof path);
  if (ShouldFail("futimens", path)) {
    errno = EPERM;
    return -1;
  }
  return Next<int (*)(int, const struct timespec*)>("futimens")(fd, times);
}

int ftruncate(int fd, off_t length) {
  char path[4096];
  PathOf(fd, path, sizeof path);
  if (ShouldFail("ftruncate", path)) {
    errno = EIO;
    return -1;
  }
  return Next<int (*)(int, off_t)>("ftruncate")(fd, length);
}

int mkdir(const char* path, mode_t mode) {
  if (ShouldFail("mkdir", path)) {
    errno = EIO;
    return -1;
  }
  return Next<int (*)(const char*, mode_t)>("mkdir")(path, mode);
}

int unlink(const char* path) {
  Log("unlink", path);
  return Next<int (*)(const char*)>("unlink")(path);
}

}  // extern "C"

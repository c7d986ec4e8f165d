// What each file service that a run calls per class file costs, on
// Windows or under wine, for the file count and size given:
//
//   file_calls FOLDER COUNT SIZE
//
// FOLDER must be empty; it is left empty. Each step runs once per file, in
// the order a run calls them, and prints its mean time per file.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

namespace {

// Counts per second, set in main before the first Seconds call; Seconds divides by it.
LARGE_INTEGER gFrequency;
const char* gFolder;
// One buffer serves as every write's source and every read's target; main rejects any SIZE larger
// than it.
char gBuffer[1 << 20];

double Seconds() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return (double)now.QuadPart / (double)gFrequency.QuadPart;
}

// FOLDER\<prefix>NNNN.uc
const char* Name(char* path, char prefix, int i) {
  // The prefix letter marks a file's stage: A written, B copied, C renamed, Z never made. COUNT is
  // capped at 9999, so every index fits the four digits.
  snprintf(path, MAX_PATH, "%s\\%c%04d.uc", gFolder, prefix, i);
  return path;
}

HANDLE Open(const char* path, DWORD access, DWORD share, DWORD how) {
  return CreateFileA(path, access, share, nullptr, how, 0, nullptr);
}

void WriteNew(int i, DWORD size) {
  char path[MAX_PATH];
  // CREATE_NEW fails when the name already exists, which is why FOLDER must start empty.
  HANDLE file = Open(Name(path, 'A', i), GENERIC_WRITE, 0, CREATE_NEW);
  DWORD done;
  WriteFile(file, gBuffer, size, &done, nullptr);
  CloseHandle(file);
}

void AttributesOfOne(int i, DWORD) {
  char path[MAX_PATH];
  GetFileAttributesA(Name(path, 'A', i));
}

// No 'Z' file is ever created, so this times a look-up that misses.
void AttributesOfNone(int i, DWORD) {
  char path[MAX_PATH];
  GetFileAttributesA(Name(path, 'Z', i));
}

void CopyToNew(int i, DWORD) {
  char from[MAX_PATH], to[MAX_PATH];
  CopyFileA(Name(from, 'A', i), Name(to, 'B', i), FALSE);
}

// Runs right after CopyToNew, so every B file is already there and this times a copy onto an
// existing file.
void CopyOver(int i, DWORD size) { CopyToNew(i, size); }

void Flush(int i, DWORD) {
  char path[MAX_PATH];
  HANDLE file =
      Open(Name(path, 'B', i), GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
  FlushFileBuffers(file);
  CloseHandle(file);
}

void OpenAndClose(int i, DWORD) {
  char path[MAX_PATH];
  CloseHandle(
      Open(Name(path, 'B', i), GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING));
}

void RenameToNew(int i, DWORD) {
  char from[MAX_PATH], to[MAX_PATH];
  // Afterwards only A and C names remain; the later steps open the C files.
  MoveFileExA(Name(from, 'B', i), Name(to, 'C', i),
              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
}

// The stripping: one exclusive open, read, write three quarters back, cut.
void Rewrite(int i, DWORD size) {
  char path[MAX_PATH];
  HANDLE file =
      Open(Name(path, 'C', i), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
  DWORD done;
  ReadFile(file, gBuffer, size, &done, nullptr);
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  // Writes back three quarters from the start, e.g. 1000 bytes gives 750, and SetEndOfFile then
  // cuts the file at that position.
  WriteFile(file, gBuffer, size / 4 * 3, &done, nullptr);
  SetEndOfFile(file);
  CloseHandle(file);
}

void Compare(int i, DWORD size) {
  char paths[2][MAX_PATH];
  Name(paths[0], 'A', i);
  Name(paths[1], 'C', i);
  for (const char* path : paths) {
    // The C file now holds only three quarters of size, so its read returns fewer bytes than
    // asked.
    HANDLE file = Open(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    DWORD done;
    ReadFile(file, gBuffer, size, &done, nullptr);
    CloseHandle(file);
  }
}

void SetAttributes(int i, DWORD) {
  char path[MAX_PATH];
  SetFileAttributesA(Name(path, 'C', i), FILE_ATTRIBUTE_NORMAL);
}

void Delete(int i, DWORD) {
  char path[MAX_PATH];
  // A and C are the only names left after the rename, so this leaves FOLDER empty.
  DeleteFileA(Name(path, 'A', i));
  DeleteFileA(Name(path, 'C', i));
}

struct Step {
  const char* what;
  void (*run)(int, DWORD);
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: file_calls FOLDER COUNT SIZE\n");
    return 2;
  }
  gFolder = argv[1];
  int count = atoi(argv[2]);
  DWORD size = (DWORD)atoi(argv[3]);
  // A non-numeric COUNT parses as 0 and is refused; a SIZE of 0 passes.
  if (count < 1 || count > 9999 || size > sizeof gBuffer) return 2;
  memset(gBuffer, 'x', sizeof gBuffer);
  QueryPerformanceFrequency(&gFrequency);
  const Step steps[] = {
      {"write a new file", WriteNew},
      {"attributes, file there", AttributesOfOne},
      {"attributes, no such file", AttributesOfNone},
      {"CopyFileA to a new name", CopyToNew},
      {"CopyFileA over a file", CopyOver},
      {"open, flush, close", Flush},
      {"open, close", OpenAndClose},
      {"MoveFileExA to a new name", RenameToNew},
      {"read, write back, cut", Rewrite},
      {"read two files whole", Compare},
      {"SetFileAttributesA", SetAttributes},
      {"DeleteFileA, two files", Delete},
  };
  printf("%d files of %lu bytes in one folder, time per file:\n", count,
         (unsigned long)size);
  // Steps run in table order over all files, each needing the files that earlier steps left.
  for (const Step& step : steps) {
    double started = Seconds();
    for (int i = 0; i < count; ++i) step.run(i, size);
    // Mean per file in microseconds: elapsed seconds times 1e6 over count.
    printf("  %-28s %8.1f us\n", step.what,
           (Seconds() - started) * 1e6 / count);
  }
  return 0;
}

// Windows back end of the platform layer: the kernel's wide-character
// services, with backslash paths and the MAX_PATH limit. Paths come in and go
// out as UTF-8 and are converted here, at the calls, and nowhere else.
#include <stdio.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

#include "platform/platform.h"
#include "platform/wide_text.h"

// A path within MAX_PATH units takes at most three bytes a unit in UTF-8.
static_assert(3 * MAX_PATH <= kPathBufferSize, "path buffers hold MAX_PATH");
#if !defined(_WIN64)
static_assert(sizeof(STARTUPINFOW) == 68, "32-bit start record");
#endif

// The runtime's own argv is not used (GetArguments splits the wide command
// line); it must not spend time expanding wildcards either.
extern "C" {
int _dowildcard = 0;
}

namespace {

// The last failure: a system error code, or the layer's own words when text
// is set; the path of the failed call when one is known, for the message's
// inserts.
DWORD gFailureCode = 0;
const char* gFailureText = nullptr;
char gFailurePath[kPathBufferSize];
bool gFailurePathKnown = false;

// Records why a call failed; returns false for the caller to pass on.
bool FailWith(DWORD code) {
  gFailureCode = code;
  gFailureText = nullptr;
  gFailurePathKnown = false;
  return false;
}
bool Fail() { return FailWith(GetLastError()); }
// As Fail, for a call on one path.
bool FailOn(const char* path) {
  Fail();
  size_t length = strlen(path);
  if (length >= sizeof gFailurePath) return false;
  memcpy(gFailurePath, path, length + 1);
  gFailurePathKnown = true;
  return false;
}
bool FailWithText(const char* text) {
  gFailureText = text;
  return false;
}

// path as the wide calls take it. A text that no name could give fails as
// the call would have, with the last error set.
bool Widen(const char* path, wchar_t* wide) {
  if (Utf8ToWide(path, wide, kPathBufferSize)) return true;
  SetLastError(ERROR_INVALID_NAME);
  return false;
}

// CreateFileW on path; INVALID_HANDLE_VALUE, with the last error set, when
// it fails or no name could give the text.
HANDLE OpenWide(const char* path, DWORD access, DWORD share, DWORD disposition,
                DWORD flags) {
  wchar_t wide[kPathBufferSize];
  if (!Widen(path, wide)) return INVALID_HANDLE_VALUE;
  return CreateFileW(wide, access, share, nullptr, disposition, flags, nullptr);
}

// Opened for no access at all, with backup semantics: the only way to open
// a folder, and an open that waits for no named pipe or device.
HANDLE OpenEntry(const char* path) {
  return OpenWide(path, 0,
                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
}

// Virus scanners and indexers open a newly written file for a moment. A copy,
// rename or delete that meets such a hold is tried again for up to a second.
// A rename onto a file that another program holds is denied rather than
// refused for sharing: for a rename, deniedIsHeld.
const DWORD kHeldRetryTotal = 1000;
const DWORD kHeldRetrySleep = 50;

bool RetryWhileHeld(BOOL (*call)(const wchar_t*, const wchar_t*),
                    const wchar_t* a, const wchar_t* b,
                    bool deniedIsHeld = false) {
  for (DWORD waited = 0;; waited += kHeldRetrySleep) {
    if (call(a, b)) return true;
    DWORD error = GetLastError();
    bool held = error == ERROR_SHARING_VIOLATION ||
                error == ERROR_LOCK_VIOLATION ||
                (deniedIsHeld && error == ERROR_ACCESS_DENIED);
    if (!held || waited >= kHeldRetryTotal) return FailWith(error);
    Sleep(kHeldRetrySleep);
  }
}

// True for the errors that mean a path names nothing: the entry, or a
// folder on the way to it, is missing, or no file can have that name.
bool IsAbsence(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
         error == ERROR_INVALID_NAME || error == ERROR_FILENAME_EXCED_RANGE;
}

// The answer of a question whose call failed: kNo when the path names
// nothing, else kFailed, recorded.
Answer FailedAnswer() {
  DWORD error = GetLastError();
  if (IsAbsence(error)) return kNo;
  FailWith(error);
  return kFailed;
}

// The attributes of path as an answer: kYes with *attributes set, kNo when
// it names nothing, kFailed (recorded) when they cannot be read.
Answer GetAttributes(const char* path, DWORD* attributes) {
  wchar_t wide[kPathBufferSize];
  *attributes =
      Widen(path, wide) ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
  return *attributes != INVALID_FILE_ATTRIBUTES ? kYes : FailedAnswer();
}

void CopyEntry(const WIN32_FIND_DATAW& data, FolderEntry* entry) {
  // MAX_PATH units always fit the name's buffer.
  WideToUtf8(data.cFileName, wcslen(data.cFileName), entry->name,
             sizeof entry->name);
  entry->isFile = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

Answer IsReadOnly(const char* path) {
  DWORD attributes;
  Answer exists = GetAttributes(path, &attributes);
  return exists == kYes && !(attributes & FILE_ATTRIBUTE_READONLY) ? kNo
                                                                   : exists;
}

}  // namespace

const char* LastFailure() {
  if (gFailureText != nullptr) return gFailureText;
  wchar_t wide[512];
  char message[3 * sizeof wide / sizeof *wide];
  static char text[sizeof message + kPathBufferSize];
  DWORD length =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, gFailureCode, 0, wide, 512, nullptr);
  if (length == 0 || !WideToUtf8(wide, length, message, sizeof message))
    snprintf(message, sizeof message, "system error %lu",
             (unsigned long)gFailureCode);
  FillFailureInserts(message, gFailurePathKnown ? gFailurePath : nullptr, text,
                     sizeof text);
  TrimFailureText(text);
  return text;
}

size_t PathLimit() { return MAX_PATH; }

size_t PathLength(const char* path) { return WideLength(path); }

size_t PathBytesWithin(const char* path, size_t length) {
  return Utf8BytesWithin(path, length);
}

char PathSeparator() { return '\\'; }

bool IsPathCharacter(char c) { return c == '/' || c == '\\' || c == ':'; }

bool GetCurrentDir(char* buffer, size_t size) {
  wchar_t wide[MAX_PATH];
  DWORD length = GetCurrentDirectoryW(MAX_PATH, wide);
  if (length == 0) return Fail();
  return (length < MAX_PATH && WideToUtf8(wide, length, buffer, size)) ||
         FailWith(ERROR_FILENAME_EXCED_RANGE);
}

// One look-up of the name. A search for it (FindFirstFileW) would read the
// whole folder under wine, for every file of a package, and would take a '*'
// or '?' typed in a package name as a wildcard.
Answer EntryExists(const char* path) {
  DWORD attributes;
  return GetAttributes(path, &attributes);
}

Answer IsFolder(const char* path) {
  DWORD attributes;
  Answer exists = GetAttributes(path, &attributes);
  return exists == kYes && !(attributes & FILE_ATTRIBUTE_DIRECTORY) ? kNo
                                                                    : exists;
}

// Told from an open handle: wine cannot read a named pipe's or device's
// attributes.
EntryKind GetEntryKind(const char* path) {
  HANDLE entry = OpenEntry(path);
  if (entry == INVALID_HANDLE_VALUE) {
    if (IsAbsence(GetLastError())) return kNoEntry;
    FailOn(path);
    return kUnknownEntry;
  }
  BY_HANDLE_FILE_INFORMATION info;
  EntryKind kind = kOtherEntry;
  if (GetFileType(entry) != FILE_TYPE_DISK) {
    kind = kOtherEntry;
  } else if (!GetFileInformationByHandle(entry, &info)) {
    FailOn(path);
    kind = kUnknownEntry;
  } else if (!(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
    kind = kFileEntry;
  }
  CloseHandle(entry);
  return kind;
}

bool GetFolderIdentity(const char* path, FolderIdentity* identity) {
  HANDLE folder = OpenEntry(path);
  if (folder == INVALID_HANDLE_VALUE) return Fail();
  BY_HANDLE_FILE_INFORMATION info;
  bool known = GetFileInformationByHandle(folder, &info) || Fail();
  CloseHandle(folder);
  if (!known) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->index = ((uint64_t)info.nFileIndexHigh << 32) | info.nFileIndexLow;
  return true;
}

Answer WalkFolder(const char* folder, VisitEntry visit, void* context) {
  wchar_t pattern[kPathBufferSize];
  if (!Widen(folder, pattern)) return FailedAnswer();
  size_t length = wcslen(pattern);
  if (length + 5 > MAX_PATH) {
    FailWith(ERROR_FILENAME_EXCED_RANGE);
    return kFailed;
  }
  memcpy(pattern + length, L"\\*.*", 5 * sizeof *pattern);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(pattern, &data);
  // No match at all is an empty folder (a drive root has no "." entry).
  if (find == INVALID_HANDLE_VALUE) return FailedAnswer();
  FolderEntry entry;
  Answer next = kYes;
  for (;;) {
    CopyEntry(data, &entry);
    if (!visit(&entry, context)) break;
    if (!FindNextFileW(find, &data)) {
      DWORD error = GetLastError();
      next = error == ERROR_NO_MORE_FILES ? kNo : kFailed;
      if (next == kFailed) FailWith(error);
      break;
    }
  }
  FindClose(find);
  return next;
}

bool MakeFolder(const char* path) {
  wchar_t wide[kPathBufferSize];
  return (Widen(path, wide) && CreateDirectoryW(wide, nullptr) != 0) ||
         FailOn(path);
}

bool RemoveFolder(const char* path) {
  wchar_t wide[kPathBufferSize];
  return (Widen(path, wide) && RemoveDirectoryW(wide) != 0) ||
         IsAbsence(GetLastError()) || FailOn(path);
}

bool CopyWholeFile(const char* from, const char* to) {
  // CopyFileW refuses a read-only target; said here too, since not every
  // implementation of the service enforces it for every user.
  Answer readOnly = IsReadOnly(to);
  if (readOnly == kFailed) return false;
  if (readOnly == kYes) return FailWith(ERROR_ACCESS_DENIED);
  wchar_t wideFrom[kPathBufferSize];
  wchar_t wideTo[kPathBufferSize];
  if (!Widen(from, wideFrom) || !Widen(to, wideTo)) return Fail();
  return RetryWhileHeld(
      [](const wchar_t* a, const wchar_t* b) { return CopyFileW(a, b, FALSE); },
      wideFrom, wideTo);
}

bool MoveFileReplacing(const char* from, const char* to) {
  // A rename onto a read-only file fails; POSIX renames onto it.
  if (!ClearReadOnly(to) && !IsAbsence(gFailureCode)) return false;
  wchar_t wideFrom[kPathBufferSize];
  wchar_t wideTo[kPathBufferSize];
  if (!Widen(from, wideFrom) || !Widen(to, wideTo)) return Fail();
  return RetryWhileHeld(
      [](const wchar_t* a, const wchar_t* b) {
        return MoveFileExW(a, b,
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
      },
      wideFrom, wideTo, true);
}

namespace {

BOOL OpenAndFlush(const wchar_t* path, const wchar_t*) {
  // FlushFileBuffers needs a handle with write access.
  HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return FALSE;
  BOOL flushed = FlushFileBuffers(file);
  DWORD error = GetLastError();
  CloseHandle(file);
  SetLastError(error);
  return flushed;
}

// Flushes one file this program wrote; a read-only one cannot have been
// stripped, and its flush guards nothing.
bool FlushOneFile(const char* path) {
  wchar_t wide[kPathBufferSize];
  return (Widen(path, wide) && RetryWhileHeld(OpenAndFlush, wide, nullptr)) ||
         IsReadOnly(path) == kYes;
}

bool gFlushFailed = false;
DWORD gFlushFailure = 0;

}  // namespace

namespace {

// A folder being flushed, and the first failure among its files.
struct FolderFlush {
  const char* folder;
  size_t length;
  // The folder's length as the system counts it, against MAX_PATH.
  size_t units;
  DWORD failure;
  bool flushed;
};

bool FlushEntry(const FolderEntry* entry, void* context) {
  FolderFlush* flush = (FolderFlush*)context;
  char path[kPathBufferSize];
  size_t name = strlen(entry->name);
  if (!entry->isFile ||
      flush->units + 1 + WideLength(entry->name) + 1 > MAX_PATH)
    return true;
  memcpy(path, flush->folder, flush->length);
  path[flush->length] = '\\';
  memcpy(path + flush->length + 1, entry->name, name + 1);
  if (!FlushOneFile(path) && flush->flushed) {
    flush->flushed = false;
    flush->failure = gFailureCode;
  }
  return true;
}

}  // namespace

bool FlushFolder(const char* folder) {
  FolderFlush flush = {folder, strlen(folder), WideLength(folder), 0, true};
  const Answer walked = WalkFolder(folder, FlushEntry, &flush);
  if (walked == kFailed) return false;
  return flush.flushed || FailWith(flush.failure);
}

void AddToFlush(const char* path) {
  if (!FlushOneFile(path) && !gFlushFailed) {
    gFlushFailed = true;
    gFlushFailure = gFailureCode;
  }
}

bool FinishFlush() {
  bool flushed = !gFlushFailed;
  gFlushFailed = false;
  return flushed || FailWith(gFlushFailure);
}

namespace {

Answer GetStamp(const char* path, WIN32_FILE_ATTRIBUTE_DATA* stamp) {
  wchar_t wide[kPathBufferSize];
  return Widen(path, wide) &&
                 GetFileAttributesExW(wide, GetFileExInfoStandard, stamp)
             ? kYes
             : FailedAnswer();
}

}  // namespace

Answer SameStamp(const char* a, const char* b) {
  WIN32_FILE_ATTRIBUTE_DATA first;
  WIN32_FILE_ATTRIBUTE_DATA second;
  Answer both = GetStamp(a, &first);
  if (both == kYes) both = GetStamp(b, &second);
  if (both != kYes) return both;
  return first.nFileSizeHigh == second.nFileSizeHigh &&
                 first.nFileSizeLow == second.nFileSizeLow &&
                 CompareFileTime(&first.ftLastWriteTime,
                                 &second.ftLastWriteTime) == 0 &&
                 ((first.dwFileAttributes ^ second.dwFileAttributes) &
                  FILE_ATTRIBUTE_READONLY) == 0
             ? kYes
             : kNo;
}

bool RemoveFile(const char* path) {
  wchar_t wide[kPathBufferSize];
  if (!Widen(path, wide)) return Fail();
  return RetryWhileHeld(
      [](const wchar_t* a, const wchar_t*) { return DeleteFileW(a); }, wide,
      nullptr);
}

bool ClearReadOnly(const char* path) {
  wchar_t wide[kPathBufferSize];
  DWORD attributes =
      Widen(path, wide) ? GetFileAttributesW(wide) : INVALID_FILE_ATTRIBUTES;
  if (attributes == INVALID_FILE_ATTRIBUTES) return FailOn(path);
  // Most files are writable already: no change, no call (under wine each
  // change costs a round trip to its server).
  if (!(attributes & FILE_ATTRIBUTE_READONLY)) return true;
  return SetFileAttributesW(wide, attributes & ~FILE_ATTRIBUTE_READONLY) != 0 ||
         FailOn(path);
}

namespace {

// OpenWide as a file handle: 0, the failure recorded, when it fails.
FileHandle OpenFile(const char* path, DWORD access, DWORD share,
                    DWORD disposition, DWORD flags) {
  HANDLE file = OpenWide(path, access, share, disposition, flags);
  if (file != INVALID_HANDLE_VALUE) return (FileHandle)file;
  FailOn(path);
  return 0;
}

}  // namespace

FileHandle OpenExclusive(const char* path) {
  Answer readOnly = IsReadOnly(path);
  if (readOnly == kYes) FailWith(ERROR_ACCESS_DENIED);
  if (readOnly != kNo) return 0;
  return OpenFile(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
}

FileHandle OpenForReading(const char* path) {
  return OpenFile(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, 0);
}

FileHandle CreateForWriting(const char* path) {
  return OpenFile(path, GENERIC_WRITE, 0, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

bool GetSize(FileHandle file, uint64_t* size) {
  DWORD high = 0;
  DWORD low = GetFileSize((HANDLE)file, &high);
  if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) return Fail();
  *size = ((uint64_t)high << 32) | low;
  return true;
}

size_t ReadBytes(FileHandle file, void* buffer, size_t count) {
  size_t total = 0;
  while (total < count) {
    DWORD got = 0;
    if (!ReadFile((HANDLE)file, (char*)buffer + total, (DWORD)(count - total),
                  &got, nullptr)) {
      Fail();
      break;
    }
    if (got == 0) {
      FailWithText("the file ended before its size");
      break;
    }
    total += got;
  }
  return total;
}

bool ReplaceContent(FileHandle file, const void* bytes, size_t count) {
  if (SetFilePointer((HANDLE)file, 0, nullptr, FILE_BEGIN) != 0) return Fail();
  DWORD written = 0;
  if (!WriteFile((HANDLE)file, bytes, (DWORD)count, &written, nullptr))
    return Fail();
  if (written != count) return FailWith(ERROR_DISK_FULL);
  return SetEndOfFile((HANDLE)file) || Fail();
}

void CloseFile(FileHandle file) { CloseHandle((HANDLE)file); }

LockResult TryLockFile(const char* path, FileHandle* lock) {
  // No sharing is the lock; the system closes the handle and deletes the
  // file when the process ends, however it ends. The handle is not
  // inheritable, so no child keeps it.
  wchar_t wide[kPathBufferSize];
  if (!Widen(path, wide)) {
    FailOn(path);
    return kLockNotCreated;
  }
  for (int attempt = 0;; ++attempt) {
    HANDLE file =
        CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      *lock = (FileHandle)file;
      return kLockTaken;
    }
    DWORD error = GetLastError();
    FailOn(path);
    if (error == ERROR_SHARING_VIOLATION) return kLockHeldElsewhere;
    // A file whose holder is closing it is pending deletion and refuses
    // every open for a moment; a file that stays refused cannot be ours.
    if (error != ERROR_ACCESS_DENIED || attempt == 25 ||
        GetFileAttributesW(wide) == INVALID_FILE_ATTRIBUTES)
      return kLockNotCreated;
    Sleep(20);
  }
}

// The system deletes the file as the handle closes.
bool RemoveLockFile(const char*, FileHandle lock) {
  return CloseHandle((HANDLE)lock) != 0 || Fail();
}

bool GetFinalPath(const char* path, char* out) {
  // Looked up, not imported: the program starts on systems that lack it.
  typedef DWORD(WINAPI * FinalPathFn)(HANDLE, LPWSTR, DWORD, DWORD);
  const FinalPathFn finalPath = (FinalPathFn)(void*)GetProcAddress(
      GetModuleHandleW(L"kernel32.dll"), "GetFinalPathNameByHandleW");
  wchar_t full[kPathBufferSize];
  const DWORD capacity = sizeof full / sizeof *full;
  DWORD length = 0;
  if (finalPath == nullptr) {
    wchar_t wide[kPathBufferSize];
    if (!Widen(path, wide)) return FailOn(path);
    length = GetFullPathNameW(wide, capacity, full, nullptr);
    if (length == 0) return Fail();
  } else {
    HANDLE folder = OpenEntry(path);
    if (folder == INVALID_HANDLE_VALUE) return FailOn(path);
    length = finalPath(folder, full, capacity, 0);
    const DWORD error = GetLastError();
    CloseHandle(folder);
    if (length == 0) return FailWith(error);
  }
  if (length >= capacity) return FailWith(ERROR_FILENAME_EXCED_RANGE);
  // "\\?\C:\..." names a drive's path, "\\?\UNC\server\..." a share's.
  const wchar_t* name = full;
  size_t count = length;
  if (wcsncmp(name, L"\\\\?\\UNC\\", 8) == 0) {
    // Two separators start a share's path: "\\server".
    name += 6;
    count -= 6;
    full[6] = L'\\';
  } else if (wcsncmp(name, L"\\\\?\\", 4) == 0) {
    name += 4;
    count -= 4;
  }
  return WideToUtf8(name, count, out, kPathBufferSize) ||
         FailWith(ERROR_FILENAME_EXCED_RANGE);
}

Answer IsLink(const char* path) {
  DWORD attributes;
  const Answer exists = GetAttributes(path, &attributes);
  if (exists != kYes || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return exists == kYes ? kNo : exists;
  // A synced folder's placeholder (a cloud file) is a folder of its own;
  // every other reparse point on a folder is taken for a link (symbolic
  // link, junction, mount point), whatever tag it gives.
  wchar_t wide[kPathBufferSize];
  WIN32_FIND_DATAW found;
  HANDLE search =
      Widen(path, wide) ? FindFirstFileW(wide, &found) : INVALID_HANDLE_VALUE;
  if (search == INVALID_HANDLE_VALUE) {
    FailOn(path);
    return kFailed;
  }
  FindClose(search);
  const DWORD kCloudTag = 0x9000001A;
  return (found.dwReserved0 & 0xFFFF0FFF) == kCloudTag ? kNo : kYes;
}

void* AllocZeroed(size_t size) {
  void* block =
      VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
  if (block == nullptr) Fail();
  return block;
}

void FreeZeroed(void* block, size_t) { VirtualFree(block, 0, MEM_RELEASE); }

namespace {

// Set by the console event handler, and by a compiler that Ctrl+C ended.
volatile LONG gInterrupted = 0;
// The compiler while it runs, for an interrupt to end it: its job, and the
// process itself for a compiler that runs in none.
HANDLE volatile gCompilerJob = nullptr;
HANDLE volatile gCompiler = nullptr;
// The exit code of a compiler that an interrupt ended.
const UINT kStoppedCode = 1;

// Ends the running compiler, if any, at once: the job ends every process in
// it.
void EndCompiler() {
  HANDLE job = gCompilerJob;
  HANDLE compiler = gCompiler;
  if (job != nullptr)
    TerminateJobObject(job, kStoppedCode);
  else if (compiler != nullptr)
    TerminateProcess(compiler, kStoppedCode);
}

// A job that ends the compiler when its last handle, the tool's, closes:
// when the tool ends, however it ends. Processes the compiler starts leave
// the job, as a server it starts would outlive it anyway. Null when it
// cannot be made.
HANDLE MakeCompilerJob() {
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job == nullptr) return nullptr;
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
  memset(&limits, 0, sizeof limits);
  limits.BasicLimitInformation.LimitFlags =
      JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_SILENT_BREAKAWAY_OK;
  if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits,
                              sizeof limits))
    return job;
  CloseHandle(job);
  return nullptr;
}

// Starts ucc.exe, hidden, with flags, in the job. Where the system can
// (Windows 10 and later, wine), the process is made in the job: no moment
// passes in which a tool that dies would leave it outside. Elsewhere it is
// made suspended and put in the job before it runs; a tool that dies in
// between leaves it suspended, never to run. A compiler that cannot be put
// in a job (a system that nests no jobs, in a job of its own) runs without.
bool StartInJob(HANDLE job, DWORD flags, PROCESS_INFORMATION* process) {
  STARTUPINFOEXW extended;
  memset(&extended, 0, sizeof extended);
  STARTUPINFOEXW* start = &extended;
  start->StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
  start->StartupInfo.wShowWindow = SW_HIDE;
  alignas(8) char list[64];
  SIZE_T size = sizeof list;
  start->lpAttributeList = (LPPROC_THREAD_ATTRIBUTE_LIST)list;
  bool madeInJob = false;
  if (job != nullptr &&
      InitializeProcThreadAttributeList(start->lpAttributeList, 1, 0, &size)) {
    madeInJob = UpdateProcThreadAttribute(start->lpAttributeList, 0,
                                          PROC_THREAD_ATTRIBUTE_JOB_LIST, &job,
                                          sizeof job, nullptr, nullptr);
    if (!madeInJob) DeleteProcThreadAttributeList(start->lpAttributeList);
  }
  start->StartupInfo.cb = madeInJob ? sizeof *start : sizeof start->StartupInfo;
  flags |= madeInJob ? EXTENDED_STARTUPINFO_PRESENT : CREATE_SUSPENDED;
  wchar_t commandLine[] = L" make";
  bool started =
      CreateProcessW(L"ucc.exe", commandLine, nullptr, nullptr, FALSE, flags,
                     nullptr, nullptr, &start->StartupInfo, process) ||
      FailOn("ucc.exe");
  if (madeInJob) DeleteProcThreadAttributeList(start->lpAttributeList);
  if (!started || madeInJob) return started;
  if (job != nullptr) AssignProcessToJobObject(job, process->hProcess);
  ResumeThread(process->hThread);
  return true;
}

}  // namespace

void RunCompilerAndWait(bool ownHiddenConsole, CompilerRun* run) {
  *run = {kCompilerNotStarted, 0, ""};
  PROCESS_INFORMATION process;
  HANDLE job = MakeCompilerJob();
  if (!StartInJob(job, ownHiddenConsole ? CREATE_NEW_CONSOLE : 0, &process)) {
    if (job != nullptr) CloseHandle(job);
    return;
  }
  InterlockedExchangePointer((void* volatile*)&gCompilerJob, job);
  InterlockedExchangePointer((void* volatile*)&gCompiler, process.hProcess);
  // An interrupt that came before the compiler was known ends it here.
  if (gInterrupted != 0) EndCompiler();
  WaitForSingleObject(process.hProcess, INFINITE);
  InterlockedExchangePointer((void* volatile*)&gCompiler, nullptr);
  InterlockedExchangePointer((void* volatile*)&gCompilerJob, nullptr);
  // Ctrl+C reaches every program on the console, each on a thread the
  // system starts for it: a compiler it ended may be seen to end before our
  // own handler has run. Its end is then the interrupt's first sign.
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  if (code == (DWORD)STATUS_CONTROL_C_EXIT)
    InterlockedExchange(&gInterrupted, 1);
  if (gInterrupted != 0) {
    run->end = kCompilerStopped;
  } else if (code >= 0xC0000000) {
    // The top two bits set: an exception ended it, as 0xC0000005.
    run->end = kCompilerCrashed;
    snprintf(run->crash, sizeof run->crash, "0x%08lX", (unsigned long)code);
  } else {
    run->end = kCompilerExited;
    run->exitCode = code;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  if (job != nullptr) CloseHandle(job);
}

namespace {

// Writes all count items with call (WriteFile, WriteConsoleW), which may
// take part of them at a time; false when a write fails.
template <typename Item, typename Call>
bool WriteWhole(HANDLE output, const Item* items, size_t count, Call call) {
  while (count > 0) {
    DWORD written = 0;
    if (!call(output, items, (DWORD)count, &written, nullptr) || written == 0)
      return false;
    items += written;
    count -= written;
  }
  return true;
}

// Writes units to a console as they are, or to a file or pipe in the ANSI
// code page, '?' for a character it lacks, never a look-alike. No such code
// page but UTF-8 holds a character past U+FFFF. In UTF-8 a lone surrogate
// becomes U+FFFD.
bool ShowUnits(HANDLE output, bool console, wchar_t* units, size_t count) {
  if (console) return WriteWhole(output, units, count, WriteConsoleW);
  const bool utf8 = GetACP() == CP_UTF8;
  size_t kept = utf8 ? count : MarkPairs(units, count, L'?');
  if (kept == 0) return true;
  // A unit takes at most three bytes.
  char bytes[3 * kPathBufferSize];
  int length = WideCharToMultiByte(CP_ACP, utf8 ? 0 : WC_NO_BEST_FIT_CHARS,
                                   units, (int)kept, bytes, sizeof bytes,
                                   utf8 ? nullptr : "?", nullptr);
  return length > 0 && WriteWhole(output, bytes, (size_t)length, WriteFile);
}

// The start of a character that the last write cut short.
char gHeldBack[4];
size_t gHeldBackCount = 0;

}  // namespace

void WriteStdout(const char* bytes, size_t count) {
  HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
  bool console = StdoutIsConsole();
  // A byte of text gives at most one unit.
  char text[kPathBufferSize];
  wchar_t units[kPathBufferSize];
  while (count > 0) {
    size_t size = gHeldBackCount;
    memcpy(text, gHeldBack, size);
    size_t take = count < sizeof text - size ? count : sizeof text - size;
    memcpy(text + size, bytes, take);
    size += take;
    bytes += take;
    count -= take;
    size_t used = 0;
    size_t length = Utf8ToWideShown(text, size, units, kPathBufferSize, &used);
    gHeldBackCount = size - used;
    memcpy(gHeldBack, text + used, gHeldBackCount);
    if (!ShowUnits(output, console, units, length)) return;
  }
}

bool StdoutIsConsole() {
  // Standard output does not change during a run: asked once.
  static int console = -1;
  DWORD mode;
  if (console < 0)
    console = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
  return console != 0;
}

namespace {

// The arguments in UTF-8. A command line holds at most 32767 units; each
// gives at most three bytes, and each argument a terminator.
enum { kCommandLineSize = 32768 };
wchar_t gArgumentUnits[kCommandLineSize + 1];
wchar_t* gWideArguments[kCommandLineSize / 2 + 2];
char gArgumentText[3 * kCommandLineSize + kCommandLineSize / 2 + 2];
char* gArguments[kCommandLineSize / 2 + 2];

}  // namespace

char** GetArguments(int* argc, char** argv) {
  const wchar_t* line = GetCommandLineW();
  if (wcslen(line) >= kCommandLineSize) return argv;
  int count = SplitCommandLine(line, gArgumentUnits, gWideArguments,
                               kCommandLineSize / 2 + 1);
  char* text = gArgumentText;
  char* end = gArgumentText + sizeof gArgumentText;
  for (int i = 0; i < count; ++i) {
    gArguments[i] = text;
    const wchar_t* units = gWideArguments[i];
    if (!WideToUtf8(units, wcslen(units), text, (size_t)(end - text)))
      return argv;
    text += strlen(text) + 1;
  }
  gArguments[count] = nullptr;
  *argc = count;
  return gArguments;
}

namespace {

// Set when the run is done; a closing console's handler waits for it.
HANDLE gRunEnded = nullptr;
// The system ends a closing console's program about 5 s after the event.
const DWORD kCloseWait = 4500;

}  // namespace

// Runs on a thread of its own, started by the system for each event. Every
// interrupt ends a running compiler at once: one in a console of its own
// would see none of them, and the run would wait for it.
BOOL WINAPI OnConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      InterlockedExchange(&gInterrupted, 1);
      EndCompiler();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // The process ends as soon as this returns: hold it until the run
      // has put everything back, or the time is nearly spent.
      InterlockedExchange(&gInterrupted, 1);
      EndCompiler();
      if (gRunEnded != nullptr) WaitForSingleObject(gRunEnded, kCloseWait);
      return TRUE;
    default:
      return FALSE;
  }
}

void DeferInterrupts() {
  gRunEnded = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

bool InterruptRequested() { return gInterrupted != 0; }

void EndDeferredInterrupts() {
  if (gRunEnded != nullptr) SetEvent(gRunEnded);
}

// The thin layer between the tool and the operating system. Each function is
// one service the driver or the rewrite needs; platform_win32.cpp maps them to
// the kernel's wide-character calls, platform_posix.cpp to POSIX. Paths and
// text are UTF-8 on Windows (see wide_text.h), bytes as the system has them
// on POSIX.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Size of every path buffer in the program. The platform's own limit
// (PathLimit) is never larger, so a path that passes the limit always fits.
enum { kPathBufferSize = 4096 };

// Longest path, terminator included, that the platform accepts (MAX_PATH on
// Windows, PATH_MAX on POSIX), counted in PathLength's units.
size_t PathLimit();

// The length of path as the platform's limit counts it: UTF-16 units on
// Windows, bytes on POSIX.
size_t PathLength(const char* path);

// Bytes of the longest start of path, cut between characters, whose
// PathLength is at most length.
size_t PathBytesWithin(const char* path, size_t length);

// The program's arguments: argv itself on POSIX; on Windows the wide command
// line split as the C runtime splits it, in UTF-8, since the runtime's argv
// holds the ANSI code page's look-alikes. Sets *argc to their number.
char** GetArguments(int* argc, char** argv);

// The platform's folder separator: '\\' on Windows, '/' on POSIX.
char PathSeparator();

// True for a character that makes a package name a path: '/' and '\\' on
// every platform, and on Windows a drive's ':'.
bool IsPathCharacter(char c);

// Why the last call of this layer that failed (returned false or 0) failed,
// in the system's own words (strerror, FormatMessageW), or in the layer's
// where it knows better ("no wine found on PATH"). A system message's
// inserts hold the path of the failed call where the layer knows it, and are
// dropped otherwise. Trailing blanks, full stops and line breaks are cut. Ask
// right after the failed call: a later failure replaces it.
const char* LastFailure();

// Cuts trailing blanks, tabs, full stops, CR and LF off text, in place.
void TrimFailureText(char* text);

// Copies a system message into out (cut to size), each of its inserts ("%1",
// "%2!s!") filled with path. Without a path an insert is dropped with the
// blank before it, or at the start with the blank after it.
void FillFailureInserts(const char* message, const char* path, char* out,
                        size_t size);

// The answer to a question about the file system. A call that fails gives
// no answer: kFailed, with LastFailure saying why. Only "no such file or
// folder" (a path through a file included) is kNo.
enum Answer { kNo, kYes, kFailed };

// Current directory into buffer; false when it cannot be read, passes the
// platform's limit or does not fit in size bytes.
bool GetCurrentDir(char* buffer, size_t size);

// Whether an entry (file or folder) of exactly this name exists.
Answer EntryExists(const char* path);

// Whether path is an existing folder.
Answer IsFolder(const char* path);

// What a path names, links followed. kOtherEntry is a folder, a named pipe
// or a device: nothing a program can be started from, or read without the
// risk that the read waits for ever. kUnknownEntry, with LastFailure, when
// it cannot be told. Nothing is opened for reading to tell.
enum EntryKind { kNoEntry, kFileEntry, kOtherEntry, kUnknownEntry };
EntryKind GetEntryKind(const char* path);

// What identifies a folder whatever the path to it (".", "..", letter case,
// links): POSIX device and inode; Windows volume serial number and file
// index.
struct FolderIdentity {
  uint64_t volume;
  uint64_t index;
};
inline bool SameFolder(const FolderIdentity& a, const FolderIdentity& b) {
  return a.volume == b.volume && a.index == b.index;
}
// False when the folder cannot be opened.
bool GetFolderIdentity(const char* path, FolderIdentity* identity);

// Folder listing. WalkFolder calls visit(entry, context) for each entry of
// folder (a path without wildcard), "." and ".." included, in the platform's
// own order, until visit returns false. kYes when visit stopped the walk, kNo
// when every entry was visited or the folder does not exist, kFailed when it
// cannot be listed to its end (a failed read is never the end). isFile is set
// for a regular file or a link to one; never for a folder, a named pipe, a
// socket or a device, whose open could block or whose bytes are no file's.
struct FolderEntry {
  char name[kPathBufferSize];
  bool isFile;
};
typedef bool (*VisitEntry)(const FolderEntry* entry, void* context);
Answer WalkFolder(const char* folder, VisitEntry visit, void* context);

// Folder creation, which fails harmlessly when the folder exists, and
// removal of an empty folder, which is true when the folder is gone,
// absent before included.
bool MakeFolder(const char* path);
bool RemoveFolder(const char* path);

// Copies a whole file, replacing an existing target, keeping the source's
// modification time and permission (Windows: its attributes). Fails when the
// source cannot be read, or the target is read-only or cannot be written;
// the target may then hold part of the copy. On POSIX an existing target is
// overwritten and then cut to length, not emptied first.
bool CopyWholeFile(const char* from, const char* to);

// Renames from onto to, replacing it, a read-only target included. On
// Windows the rename is asked to be written through to disk before the call
// returns.
bool MoveFileReplacing(const char* from, const char* to);

// Waits until the renames into folder are on disk. POSIX flushes the folder
// itself; Windows flushes each file in it through a handle, which on NTFS
// commits its rename with the file's own metadata. A read-only file cannot
// be a stripped file's backup and is passed over.
bool FlushFolder(const char* folder);

// Flushing many files at once. AddToFlush takes a file that this program
// wrote; FinishFlush waits until every file added since the last
// FinishFlush is on disk, and is false when that cannot be confirmed for
// one of them. POSIX flushes each file system the files live on (through
// links) once; Windows flushes each file through a handle as it is added,
// passing over a read-only file, which cannot be a stripped file's backup.
void AddToFlush(const char* path);
bool FinishFlush();

// Whether both files exist with the same size, modification time and
// permission (Windows: read-only attribute): what a whole copy of one onto
// the other leaves. kNo when either is absent.
Answer SameStamp(const char* a, const char* b);

// Deletes a file; fails harmlessly when it is absent.
bool RemoveFile(const char* path);

// Makes a read-only file writable again.
bool ClearReadOnly(const char* path);

// Files. Handles are 0 when an open fails.
typedef intptr_t FileHandle;
// Opens an existing file for reading and writing with no sharing. Fails for a
// read-only file and for a file another process holds: on POSIX, only a
// process that holds it under flock counts.
FileHandle OpenExclusive(const char* path);
// Opens an existing file for reading only, sharing it with other readers.
FileHandle OpenForReading(const char* path);
// Creates a file, or empties an existing one, and opens it for writing
// only, with no sharing.
FileHandle CreateForWriting(const char* path);
// Full 64-bit size; false when it cannot be told.
bool GetSize(FileHandle file, uint64_t* size);
// Reads up to count bytes at the current position; returns the number read.
// Fewer than count is a failure, if only of a file that ended early.
size_t ReadBytes(FileHandle file, void* buffer, size_t count);
// Writes count bytes from the start of the file, then cuts it after them. The
// file is never emptied on the way, which on some file systems would start an
// early write-back of its blocks when it is closed.
bool ReplaceContent(FileHandle file, const void* bytes, size_t count);
void CloseFile(FileHandle file);

// An exclusive lock on a file, created if need be, that dies with the
// process that holds it, however it ends. The handle is never inherited by a
// child process. Tried a bounded number of times: a lock file that cannot be
// checked, or keeps being replaced, is kLockNotCreated.
enum LockResult { kLockTaken, kLockHeldElsewhere, kLockNotCreated };
LockResult TryLockFile(const char* path, FileHandle* lock);
// Removes the lock file and lets go of the lock, in that order, so that no
// other process can take a lock on a file that is about to vanish. False
// when the file could not be removed.
bool RemoveLockFile(const char* path, FileHandle lock);
// The full path of the folder at path as the system names it, every link
// on the way resolved, into out (kPathBufferSize bytes). False when it
// cannot be told. Where the system cannot resolve links (Windows before
// Vista), the full path as given.
bool GetFinalPath(const char* path, char* out);

// Whether path is a link (a symbolic link; on Windows also a junction or
// a mount point, but not a synced folder's placeholder) rather than what it
// names. kNo when nothing is there.
Answer IsLink(const char* path);

// Zero-filled memory in whole pages; 0 when it cannot be had.
void* AllocZeroed(size_t size);
void FreeZeroed(void* block, size_t size);

// How a compiler run ended. kCompilerStopped: an interrupt ended it (see
// DeferInterrupts), and InterruptRequested is true. kCompilerCrashed: it
// ended by a signal (POSIX) or an exception code (Windows: an exit code of
// 0xC0000000 or above), named in crash as "SIGSEGV" or "0xC0000005".
enum CompilerEnd {
  kCompilerNotStarted,
  kCompilerExited,
  kCompilerCrashed,
  kCompilerStopped
};
struct CompilerRun {
  CompilerEnd end;
  unsigned long exitCode;  // for kCompilerExited
  char crash[16];          // for kCompilerCrashed
};

// Starts "ucc.exe" from the current folder with the argument "make" and waits
// for it to end. With ownHiddenConsole the compiler gets a console of its own,
// hidden (POSIX: standard streams on /dev/null); otherwise it shares the
// tool's console and standard streams. On POSIX a Windows program (a regular
// file that begins with "MZ") is started as "wine ucc.exe make", wine found
// on PATH. kCompilerNotStarted, with LastFailure, when the compiler could not
// be started at all.
// An interrupt during the wait ends the compiler: on POSIX it runs in a
// process group of its own, which gets SIGTERM and, after a short grace,
// SIGKILL; on Windows its job is terminated. The compiler also dies with
// the tool, however the tool ends: on Windows the job ends it when the
// tool's handle closes, on Linux it (or the wine that runs it) asks for
// SIGKILL when its parent dies.
void RunCompilerAndWait(bool ownHiddenConsole, CompilerRun* run);

// Standard output, and whether it is a console or terminal. POSIX writes the
// bytes as they are. Windows shows the UTF-8 text on a console as it is;
// redirected (a file, a pipe), it writes the ANSI code page's bytes, '?' for
// a character the code page lacks. A character split between two calls is
// written whole.
void WriteStdout(const char* bytes, size_t count);
bool StdoutIsConsole();

// Interrupts. From DeferInterrupts on, Ctrl+C, Ctrl+Break, a closed console
// or terminal and a request to stop (SIGINT, SIGTERM, SIGHUP) no longer end
// the program: they only set the flag that InterruptRequested reports, so
// that the run can put everything back before it ends; a running compiler
// is ended (RunCompilerAndWait). A write to a closed standard output fails
// instead of ending the program. EndDeferredInterrupts says the run is done:
// a closing console gives its program only a few seconds, and waits for this
// within them.
void DeferInterrupts();
bool InterruptRequested();
void EndDeferredInterrupts();

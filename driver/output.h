// The tool's messages on standard output. The stream is a text-mode one on
// every platform: each LF goes out as CR LF, so a "\r\n" in a message reaches
// the stream as CR CR LF. On a console or terminal every message is flushed
// at once; otherwise output is buffered in blocks of 4096 bytes.
#pragma once

#include "platform/platform.h"

// The program's own name, fixed per deliverable ("build" or "build-alt").
extern const char kProgramName[];

// Formats and writes one message.
void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes one error line, "Error, " + the message + "!\r\n", and marks the
// run as failed: the exit code becomes 1.
void PrintError(const char* format, ...) __attribute__((format(printf, 1, 2)));

// An error line whose text goes on after its "!": written as it is, and
// the run marked as failed.
void PrintErrorText(const char* text);

// True once PrintError has been called.
bool ErrorPrinted();

// The error lines of a failed question, with the system's reason: a path
// that could not be read (looked up, listed, compared), the current folder,
// and memory that could not be had.
void ReportUnreadable(const char* path);
void ReportCurrentFolder();
void ReportNoMemory();

// Reports a question about path that failed (ReportUnreadable) and gives its
// answer as it came.
Answer Reported(Answer answer, const char* path);

// The error line of a file or folder that could not be deleted, and why.
void ReportDelete(const char* path, const char* reason);

// "Run 'build -restore P' to put them back.", the line that follows every
// report of something a run left.
void PrintRestoreHint(const char* package);

// Writes out whatever is buffered.
void FlushOutput();

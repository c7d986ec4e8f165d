#include "driver/output.h"

#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "platform/platform.h"

namespace {

enum { kBufferSize = 4096 };

char gBuffer[kBufferSize];
size_t gUsed = 0;
bool gErrorPrinted = false;
// 0 until asked, then 1 for a console or terminal, 2 otherwise.
int gConsole = 0;

void PutByte(char byte) {
  if (gUsed == kBufferSize) FlushOutput();
  gBuffer[gUsed++] = byte;
}

void PrintList(const char* format, va_list arguments) {
  char message[kPathBufferSize * 3];
  // The analyser cannot see the callers' va_start: a known false report.
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  int length = vsnprintf(message, sizeof message, format, arguments);
  if (length < 0) return;
  // Messages hold at most a few paths; a longer one is cut, never overrun.
  if ((size_t)length >= sizeof message) length = sizeof message - 1;
  for (int i = 0; i < length; ++i) {
    if (message[i] == '\n') PutByte('\r');
    PutByte(message[i]);
  }
  if (gConsole == 0) gConsole = StdoutIsConsole() ? 1 : 2;
  if (gConsole == 1) FlushOutput();
}

}  // namespace

void Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PrintList(format, arguments);
  va_end(arguments);
}

void PrintError(const char* format, ...) {
  gErrorPrinted = true;
  va_list arguments;
  va_start(arguments, format);
  PrintList(format, arguments);
  va_end(arguments);
}

bool ErrorPrinted() { return gErrorPrinted; }

void ReportUnreadable(const char* path) {
  PrintError("Error, Could not read '%s': %s!\r\n", path, LastFailure());
}

Answer Reported(Answer answer, const char* path) {
  if (answer == kFailed) ReportUnreadable(path);
  return answer;
}

void ReportCurrentFolder() {
  PrintError("Error, Could not read the current folder: %s!\r\n",
             LastFailure());
}

void ReportNoMemory() { PrintError("Error, Not enough memory!\r\n"); }

void ReportDelete(const char* path, const char* reason) {
  PrintError("Error, Could not delete '%s': %s!\r\n", path, reason);
}

void FlushOutput() {
  WriteStdout(gBuffer, gUsed);
  gUsed = 0;
}

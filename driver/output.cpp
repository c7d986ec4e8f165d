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

void PutText(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\n') PutByte('\r');
    PutByte(text[i]);
  }
}

// Writes before, the formatted message and after as one message.
void PrintList(const char* before, const char* format, va_list arguments,
               const char* after) {
  char message[kPathBufferSize * 3];
  // The analyser cannot see the callers' va_start: a known false report.
  // NOLINTNEXTLINE(clang-analyzer-valist.Uninitialized)
  int length = vsnprintf(message, sizeof message, format, arguments);
  if (length < 0) return;
  // Messages hold at most a few paths; a longer one is cut, never overrun.
  if ((size_t)length >= sizeof message) length = sizeof message - 1;
  PutText(before, strlen(before));
  PutText(message, (size_t)length);
  PutText(after, strlen(after));
  if (gConsole == 0) gConsole = StdoutIsConsole() ? 1 : 2;
  if (gConsole == 1) FlushOutput();
}

}  // namespace

void Print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  PrintList("", format, arguments, "");
  va_end(arguments);
}

void PrintError(const char* format, ...) {
  gErrorPrinted = true;
  va_list arguments;
  va_start(arguments, format);
  PrintList("Error, ", format, arguments, "!\r\n");
  va_end(arguments);
}

void PrintErrorText(const char* text) {
  gErrorPrinted = true;
  Print("%s", text);
}

bool ErrorPrinted() { return gErrorPrinted; }

void ReportUnreadable(const char* path) {
  PrintError("Could not read '%s': %s", path, LastFailure());
}

Answer Reported(Answer answer, const char* path) {
  if (answer == kFailed) ReportUnreadable(path);
  return answer;
}

void ReportCurrentFolder() {
  PrintError("Could not read the current folder: %s", LastFailure());
}

void ReportNoMemory() { PrintError("Not enough memory"); }

void ReportDelete(const char* path, const char* reason) {
  PrintError("Could not delete '%s': %s", path, reason);
}

void PrintRestoreHint(const char* package) {
  Print("Run '%s -restore %s' to put them back.\r\n", kProgramName, package);
}

void FlushOutput() {
  WriteStdout(gBuffer, gUsed);
  gUsed = 0;
}

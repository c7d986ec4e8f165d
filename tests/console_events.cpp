// Windows test helper for console events, run under wine by the end-to-end
// suite. Two modes:
//
//   console_events send MS PROGRAM [ARGS...]
//     Starts PROGRAM with ARGS on a console it shares with this helper,
//     sends CTRL_C_EVENT to the console after MS milliseconds unless the
//     program has ended, waits for it and exits with its exit code. Prints
//     "sent\n" to standard error once the event went out, "not sent: ERROR"
//     when the system refused it.
//
//   console_events handler
//     Calls the tool's console event handler directly and checks what it
//     does: Ctrl+C and Ctrl+Break set the interrupt flag and are handled;
//     other events are left to the next handler; a closing console holds
//     the process until the run says it is done, or nearly 5 s at most.
//     Prints one line per check and exits with 0 when all passed.
//
//   console_events handler-compiler|handler-compiler-ctrl-c
//     Starts ucc.exe from the current folder in a console of its own, as
//     the tool's third phase does (the caller makes it run for long), then
//     calls the handler for a closing console, or for Ctrl+C, which that
//     console would never see: the compiler must end at once, well within
//     the few seconds the system gives, and the run learn that it was
//     stopped.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include <string>

#include "platform/platform.h"

// The handler that DeferInterrupts installs.
BOOL WINAPI OnConsoleEvent(DWORD event);

namespace {

BOOL WINAPI IgnoreEvent(DWORD) { return TRUE; }

int Send(DWORD delay, int argc, char** argv) {
  std::string command;
  for (int i = 0; i < argc; ++i) {
    if (i > 0) command += ' ';
    command += std::string("\"") + argv[i] + "\"";
  }
  // Started headless, the helper's console takes no events; a console of
  // its own does. The program shares it, with the helper's standard streams.
  HANDLE streams[] = {GetStdHandle(STD_INPUT_HANDLE),
                      GetStdHandle(STD_OUTPUT_HANDLE),
                      GetStdHandle(STD_ERROR_HANDLE)};
  FreeConsole();
  AllocConsole();
  SetConsoleCtrlHandler(IgnoreEvent, TRUE);
  STARTUPINFOA start;
  memset(&start, 0, sizeof start);
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = streams[0];
  start.hStdOutput = streams[1];
  start.hStdError = streams[2];
  PROCESS_INFORMATION process;
  if (!CreateProcessA(argv[0], &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                      nullptr, &start, &process)) {
    fprintf(stderr, "cannot start %s\n", argv[0]);
    return 99;
  }
  if (WaitForSingleObject(process.hProcess, delay) == WAIT_TIMEOUT) {
    // Ctrl+C to every process of the console, as a keyboard sends it. A
    // Ctrl+Break to the program's own process group is what wine cannot
    // deliver here (invalid handle).
    bool sent = GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    fprintf(stderr, sent ? "sent\n" : "not sent: %lu\n", GetLastError());
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 99;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return (int)code;
}

int failures = 0;

void Check(bool passed, const char* what) {
  printf("%s: %s\n", passed ? "ok" : "FAILED", what);
  if (!passed) ++failures;
}

DWORD WINAPI SendEvent(void* event) {
  return OnConsoleEvent((DWORD)(uintptr_t)event) ? 1 : 0;
}

// Runs the handler for a closing console on a thread of its own, as the
// system does, and gives how long it held the process, in ms.
DWORD TimeCloseEvent(bool endAfter300ms) {
  DWORD started = GetTickCount();
  HANDLE thread = CreateThread(nullptr, 0, SendEvent,
                               (void*)(uintptr_t)CTRL_CLOSE_EVENT, 0, nullptr);
  if (endAfter300ms) {
    Check(WaitForSingleObject(thread, 300) == WAIT_TIMEOUT,
          "a closing console waits for the run");
    Check(InterruptRequested(), "a closing console sets the flag");
    EndDeferredInterrupts();
  }
  WaitForSingleObject(thread, INFINITE);
  DWORD handled = 0;
  GetExitCodeThread(thread, &handled);
  CloseHandle(thread);
  Check(handled == 1, "a closing console is handled");
  return GetTickCount() - started;
}

int Handler() {
  DeferInterrupts();
  Check(!InterruptRequested(), "no flag before any event");
  Check(!OnConsoleEvent(12345), "an unknown event goes to the next handler");
  Check(!InterruptRequested(), "an unknown event sets no flag");
  Check(OnConsoleEvent(CTRL_C_EVENT) && InterruptRequested(),
        "Ctrl+C is handled and sets the flag");
  Check(OnConsoleEvent(CTRL_BREAK_EVENT) && InterruptRequested(),
        "Ctrl+Break is handled and keeps the flag");
  DWORD held = TimeCloseEvent(true);
  Check(held < 2000, "a closing console is let go once the run is done");
  return failures;
}

// The close handler of a run that does not end in time lets go before the
// system would end the process (about 5 s).
int HandlerTimeout() {
  DeferInterrupts();
  DWORD held = TimeCloseEvent(false);
  printf("held for %lu ms\n", (unsigned long)held);
  Check(held >= 4000 && held < 5000,
        "a closing console is let go before the system's limit");
  return failures;
}

DWORD WINAPI RunCompilerThread(void*) {
  CompilerRun run;
  RunCompilerAndWait(true, &run);
  return run.end;
}

// An interrupt ends a compiler that runs in a console of its own, which
// would not see it and would keep the run waiting.
int HandlerCompiler(DWORD event) {
  DeferInterrupts();
  HANDLE runner =
      CreateThread(nullptr, 0, RunCompilerThread, nullptr, 0, nullptr);
  Check(WaitForSingleObject(runner, 1000) == WAIT_TIMEOUT, "the compiler runs");
  DWORD started = GetTickCount();
  HANDLE sender =
      CreateThread(nullptr, 0, SendEvent, (void*)(uintptr_t)event, 0, nullptr);
  bool ended = WaitForSingleObject(runner, 3000) == WAIT_OBJECT_0;
  DWORD took = GetTickCount() - started;
  printf("compiler ended after %lu ms\n", (unsigned long)took);
  Check(ended, "the event ends the compiler at once");
  EndDeferredInterrupts();
  WaitForSingleObject(sender, INFINITE);
  if (!ended) WaitForSingleObject(runner, INFINITE);
  DWORD end = kCompilerNotStarted;
  GetExitCodeThread(runner, &end);
  Check(end == kCompilerStopped, "the run learns that it was stopped");
  CloseHandle(sender);
  CloseHandle(runner);
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 4 && strcmp(argv[1], "send") == 0)
    return Send((DWORD)atol(argv[2]), argc - 3, argv + 3);
  if (argc == 2 && strcmp(argv[1], "handler") == 0) return Handler();
  if (argc == 2 && strcmp(argv[1], "handler-timeout") == 0)
    return HandlerTimeout();
  if (argc == 2 && strcmp(argv[1], "handler-compiler") == 0)
    return HandlerCompiler(CTRL_CLOSE_EVENT);
  if (argc == 2 && strcmp(argv[1], "handler-compiler-ctrl-c") == 0)
    return HandlerCompiler(CTRL_C_EVENT);
  fprintf(stderr,
          "usage: console_events send MS PROGRAM [ARGS...]\n"
          "       console_events handler|handler-timeout|handler-compiler"
          "|handler-compiler-ctrl-c\n");
  return 2;
}

// Stand-in for the game's package compiler, used by the end-to-end tests and
// the example. Copied as "ucc.exe" into a game's binary folder and started
// there with the argument "make", it behaves like the real compiler's make:
//
//  1. It appends one line to ucc.log in the current folder: its arguments
//     after the program name, joined by blanks ("make"). The number of lines
//     in the log after that is this start's run number (1-based).
//  2. It applies the directives of ucc.control (below) for that run.
//  3. In name order, it compiles every sibling package folder ../X that has a
//     Classes subfolder and whose X.u is missing from the current folder,
//     whichever package the caller had in mind, and prints "Compiling X\r\n"
//     for each package built. A package that fails with "stop" ends the
//     compiling, as the real compiler's make builds nothing after a package
//     that fails. The bytes are the same on every platform: on Windows
//     standard output is switched to binary mode first.
//
// ucc.control, one directive per line; blank lines and lines that start with
// '#' are ignored. RUN is a run number or '*' for every run. The directives
// of a run are applied in file order:
//   RUN fail X       build nothing for package X (no X.u) in that run
//   RUN fail X stop  the same, and if X is due to be compiled in that run
//                    (X.u is missing), build nothing after it either
//   RUN pause MS     sleep MS milliseconds
//   RUN cost MS      take MS milliseconds more to build each package, so
//                    that a run costs in proportion to what it compiles
//                    (for the benchmarks; pause is the cost of a start)
//   RUN exit [CODE]  end at once with CODE (default 0), building nothing
//   RUN status CODE  build as usual, then end with CODE, as a compiler that
//                    reports failed packages in its exit code
//   RUN crash        crash at once, building nothing: a segmentation fault
//                    (SIGSEGV) on POSIX, an access violation (exit code
//                    0xC0000005) on Windows
//   RUN crash X      build as usual up to package X, write the first half
//                    of X.u, and crash then
//   RUN ignore-stop  ignore the requests to stop: SIGTERM, SIGINT and SIGHUP
//                    on POSIX, Ctrl+C and Ctrl+Break on Windows
//   RUN linger MS    leave a background process behind that lives MS
//                    milliseconds after this run ends, as a compiler that
//                    starts a server does. It keeps every handle it may
//                    inherit but has its standard streams on the null
//                    device; the file ucc.lingering exists while it lives,
//                    and reads "running" once the process runs.
//   RUN stub         build without reading the sources: X.u holds only the
//                    first and last lines below (for the benchmarks, where
//                    reading every source would hide the tool's own work)
//
// X.u is a plain serialisation of the regular files of ../X/Classes in name
// order, so tests can read back exactly which sources were compiled:
//   "ucc-standin package X\n"
//   per file: "file SIZE NAME\n", the file's SIZE bytes, "\n"
//             or "unreadable NAME\n" when the file cannot be opened
//   "end\n"
//
// Second mode, for the tests' locked-file case: "ucc.exe --hold FILE" keeps
// FILE open without sharing (Windows) or under an exclusive flock (POSIX),
// prints "holding\n" once it holds it, and lets go when its standard input
// ends. This mode leaves ucc.log alone. "ucc.exe --linger MS" is the
// background process of the linger directive.
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

struct RunPlan {
  std::set<std::string> failed;
  std::set<std::string> stopping;  // failed packages that end the compiling
  std::string crashIn;             // the package whose write crashes
  int status = 0;                  // exit code once built
  long cost = 0;                   // milliseconds per package built
  bool stub = false;
};

bool ReadWholeFile(const fs::path& path, std::string* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in),
                std::istreambuf_iterator<char>());
  return !in.bad();
}

void WriteStdout(const std::string& bytes) {
  fwrite(bytes.data(), 1, bytes.size(), stdout);
}

const char kLingerMarker[] = "ucc.lingering";

// The background process of the linger directive.
int Linger(long ms) {
  std::ofstream(kLingerMarker) << "running\n";
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  remove(kLingerMarker);
  return 0;
}

// Appends the command line to ucc.log and gives this start's run number.
int LogRun(int argc, char** argv) {
  std::string log;
  ReadWholeFile("ucc.log", &log);
  int run = 1 + (int)std::count(log.begin(), log.end(), '\n');
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  std::ofstream out("ucc.log", std::ios::binary | std::ios::app);
  out << line << '\n';
  return run;
}

// Starts the background process of the linger directive. The marker is made
// here, before this run can end, and removed by the background process.
void StartLingering(long ms) {
  std::ofstream(kLingerMarker) << ms << '\n';
#ifdef _WIN32
  char self[MAX_PATH];
  if (GetModuleFileNameA(NULL, self, MAX_PATH) == 0) return;
  std::string command = "ucc.exe --linger " + std::to_string(ms);
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, NULL, TRUE};
  HANDLE null = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                            OPEN_EXISTING, 0, NULL);
  // Its standard streams go to the null device; the caller's must not be
  // inherited besides, or a reader of our output would wait for it.
  const DWORD streams[] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE,
                           STD_ERROR_HANDLE};
  for (DWORD stream : streams)
    SetHandleInformation(GetStdHandle(stream), HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA start = {};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = start.hStdOutput = start.hStdError = null;
  PROCESS_INFORMATION process;
  if (CreateProcessA(self, &command[0], NULL, NULL, TRUE, DETACHED_PROCESS,
                     NULL, NULL, &start, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(null);
#else
  fflush(stdout);
  if (fork() != 0) return;
  setsid();
  int null = open("/dev/null", O_RDWR);
  dup2(null, 0);
  dup2(null, 1);
  dup2(null, 2);
  // As a process of its own, so that it shows as "ucc.exe --linger".
  std::string count = std::to_string(ms);
  execl("/proc/self/exe", "ucc.exe", "--linger", count.c_str(), (char*)NULL);
  Linger(ms);
  _exit(0);
#endif
}

#ifdef _WIN32
LONG WINAPI EndWithExceptionCode(EXCEPTION_POINTERS*) {
  return EXCEPTION_EXECUTE_HANDLER;
}
#endif

// Crashes as a faulty program does. On Windows the process ends with the
// exception's code, without the crash report (under wine a debugger's dump
// on the console) that would mix with the caller's output.
[[noreturn]] void Crash() {
  fflush(stdout);
#ifdef _WIN32
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  SetUnhandledExceptionFilter(EndWithExceptionCode);
  RaiseException(EXCEPTION_ACCESS_VIOLATION, EXCEPTION_NONCONTINUABLE, 0,
                 nullptr);
#else
  signal(SIGSEGV, SIG_DFL);
  raise(SIGSEGV);
#endif
  abort();
}

void IgnoreStopRequests() {
#ifdef _WIN32
  SetConsoleCtrlHandler(NULL, TRUE);
#else
  signal(SIGTERM, SIG_IGN);
  signal(SIGINT, SIG_IGN);
  signal(SIGHUP, SIG_IGN);
#endif
}

bool RunMatches(const std::string& field, int run) {
  return field == "*" || field == std::to_string(run);
}

// Applies the directives for this run; pauses, exits and crashes happen
// here, failed packages are collected into the plan.
void ApplyControl(int run, RunPlan* plan) {
  std::string text;
  if (!ReadWholeFile("ucc.control", &text)) return;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string when, what;
    if (!(words >> when) || when[0] == '#' || !(words >> what)) continue;
    if (!RunMatches(when, run)) continue;
    if (what == "fail") {
      std::string package, stop;
      if (!(words >> package)) continue;
      plan->failed.insert(package);
      if (words >> stop && stop == "stop") plan->stopping.insert(package);
    } else if (what == "status") {
      words >> plan->status;
    } else if (what == "cost") {
      words >> plan->cost;
    } else if (what == "pause") {
      long ms = 0;
      words >> ms;
      fflush(stdout);
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (what == "exit") {
      int code = 0;
      words >> code;
      fflush(stdout);
      exit(code);
    } else if (what == "linger") {
      long ms = 0;
      words >> ms;
      StartLingering(ms);
    } else if (what == "crash") {
      if (!(words >> plan->crashIn)) Crash();
    } else if (what == "ignore-stop") {
      IgnoreStopRequests();
    } else if (what == "stub") {
      plan->stub = true;
    }
  }
}

// A name as the system's narrow-character calls spell it: the ANSI code page
// on Windows (std::filesystem would give UTF-8 there), the bytes on POSIX.
std::string Narrow(const fs::path& name) {
#ifdef _WIN32
  const std::wstring wide = name.wstring();
  int size = WideCharToMultiByte(CP_ACP, 0, wide.c_str(), (int)wide.size(),
                                 nullptr, 0, nullptr, nullptr);
  std::string narrow(size, '\0');
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), (int)wide.size(), &narrow[0],
                      size, nullptr, nullptr);
  return narrow;
#else
  return name.string();
#endif
}

// Entry names in byte order of their narrow spelling.
std::vector<fs::path> SortedNames(const fs::path& folder, bool folders) {
  std::vector<fs::path> names;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code kindEc;
    bool wanted =
        folders ? it->is_directory(kindEc) : it->is_regular_file(kindEc);
    if (wanted) names.push_back(it->path().filename());
  }
  std::sort(names.begin(), names.end(),
            [](const fs::path& a, const fs::path& b) {
              return Narrow(a) < Narrow(b);
            });
  return names;
}

// Writes X.u; with crash, only its first half, and crashes then.
void CompilePackage(const fs::path& package, bool stub, bool crash) {
  fs::path classes = fs::path("..") / package / "Classes";
  std::string image = "ucc-standin package " + Narrow(package) + "\n";
  std::vector<fs::path> names;
  if (!stub) names = SortedNames(classes, false);
  for (const fs::path& name : names) {
    std::string bytes;
    if (ReadWholeFile(classes / name, &bytes)) {
      image +=
          "file " + std::to_string(bytes.size()) + " " + Narrow(name) + "\n";
      image += bytes;
      image += "\n";
    } else {
      image += "unreadable " + Narrow(name) + "\n";
    }
  }
  image += "end\n";
  fs::path target = package;
  target += ".u";
  std::ofstream out(target, std::ios::binary | std::ios::trunc);
  const std::streamsize size = (std::streamsize)image.size();
  out.write(image.data(), crash ? size / 2 : size);
  if (!crash) return;
  out.close();
  Crash();
}

void CompileMissingPackages(const RunPlan& plan) {
  for (const fs::path& package : SortedNames("..", true)) {
    std::error_code ec;
    if (!fs::is_directory(fs::path("..") / package / "Classes", ec)) continue;
    fs::path built = package;
    built += ".u";
    if (fs::exists(built, ec)) continue;
    if (plan.stopping.count(Narrow(package))) break;
    if (plan.failed.count(Narrow(package))) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(plan.cost));
    CompilePackage(package, plan.stub, Narrow(package) == plan.crashIn);
    WriteStdout("Compiling " + Narrow(package) + "\r\n");
  }
}

// Holds file until standard input ends; see the mode's description above.
int HoldFile(const char* path) {
#ifdef _WIN32
  HANDLE file = CreateFileA(path, GENERIC_READ, 0, NULL, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, NULL);
  if (file == INVALID_HANDLE_VALUE) {
    fprintf(stderr, "cannot hold %s\n", path);
    return 1;
  }
#else
  int file = open(path, O_RDONLY);
  if (file < 0 || flock(file, LOCK_EX) != 0) {
    fprintf(stderr, "cannot hold %s\n", path);
    return 1;
  }
#endif
  WriteStdout("holding\n");
  fflush(stdout);
  while (fgetc(stdin) != EOF) {
  }
#ifdef _WIN32
  CloseHandle(file);
#else
  close(file);
#endif
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  if (argc == 3 && std::string(argv[1]) == "--hold") return HoldFile(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "--linger")
    return Linger(atol(argv[2]));
  RunPlan plan;
  ApplyControl(LogRun(argc, argv), &plan);
  CompileMissingPackages(plan);
  fflush(stdout);
  return plan.status;
}

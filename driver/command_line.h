// The command line: package names, the help request and the package check
// that must pass before anything on disk is touched.
#pragma once

#include <stddef.h>

extern const char kBanner[];
extern const char kHelpText[];
// The program's own name, fixed per deliverable ("build" or "build-alt").
extern const char kProgramName[];

// Cuts a trailing ".u", in any letter case, off a package argument, once.
void TrimPackageSuffix(char* argument);

// For a package name that is a path (it holds a folder separator, or on
// Windows a drive's colon): writes the path's last part, without trailing
// separators or ".u", to folder (cut to size) and returns true. False for a
// plain name.
bool SplitPathName(const char* package, char* folder, size_t size);

// True for no argument at all, or for a single "-?", "-help", "help",
// "--help" or "/?" in any letter case, or for "-restore" with no package.
bool IsHelpRequest(int argc, char** argv);

// True when the first argument is "-restore", in any letter case, and
// package names follow it.
bool IsRestoreRequest(int argc, char** argv);

// Checks every package in turn and prints one error line for each one that
// fails: a name that is a path, a name too long for the paths built from it, a
// missing Classes entry, a Classes folder named before, a package P beside
// which stands a package PSave, a backup folder that is a file, a package
// another run is working on, or backups left by an unfinished run. Takes the
// lock of each package that passes. Once all pass, checks that the compiler is
// present. True when nothing was reported.
bool CheckPackages(char** packages, int count);

// The checks of a package that the restore command shares with a run: a
// name that is a path, an empty name, a name too long, a missing package
// folder, a backup folder that is a file, and a package another run is
// working on (whose lock it then takes). Prints the error line; true when the
// package passes.
bool CheckRestoreName(const char* package);

// True when the restore command's index-th package was named before it, by
// the same name or by another path to its folder: it is put back once.
bool NamedBeforeForRestore(char** packages, int index);

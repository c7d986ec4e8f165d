// The command line's words: package names as typed, the help request and
// the restore command.
#pragma once

#include <stddef.h>

extern const char kBanner[];
extern const char kHelpText[];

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

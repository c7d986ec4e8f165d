// The command line: package names, the help request and the package check
// that must pass before anything on disk is touched.
#pragma once

extern const char kBanner[];
extern const char kHelpText[];

// Cuts a trailing ".u" (lower-case u only) off a package argument, once.
void TrimPackageSuffix(char* argument);

// True for no argument at all, or for a single "-?", "-help" or "help" in
// any letter case.
bool IsHelpRequest(int argc, char** argv);

// Checks every package in turn and prints one error line for each one that
// fails: a name too long for the paths built from it, a missing Classes
// entry, or backups left by an unfinished run. Once all pass, checks that the
// compiler is present. True when nothing was reported.
bool CheckPackages(char** packages, int count);

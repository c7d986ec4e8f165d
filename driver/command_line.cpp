/*
 * Cuts ".u" suffixes and picks the last part out of package names typed as paths. Help and restore
 * requests are recognised by comparing the first argument with fixed words, ignoring ASCII letter
 * case.
 */
#include "driver/command_line.h"

#include <string.h>

#include "platform/platform.h"

const char kBanner[] =
    "Tamblor for Corvane (aka Tarnel package fixer) v0.1b by Tesk\r\n\r\n";
const char kHelpText[] =
    "syntax: build [package names] [...]\r\nCommands:\r\n\t-? -- Help\r\n"
    "\t-restore [package names] -- Put back what an interrupted run left\r\n"
    "\r\nExample:\r\n\t\"build MyPackage\"\r\n";

namespace {

// Only 'A' to 'Z' are lowered ('A' + 32 is 'a'); every other byte compares as it is.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? (char)(c + 32) : c; }

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (LowerAscii(*a) != LowerAscii(*b)) return false;
  // Both strings must end together: "ab" against "abc" stops at the end of "ab" and gives false.
  return *a == *b;
}

}  // namespace

void TrimPackageSuffix(char* argument) {
  size_t length = strlen(argument);
  // Windows names ignore letter case: "P.U" is P's build as much as "P.u".
  if (length >= 2 && EqualsIgnoringCase(argument + length - 2, ".u"))
    argument[length - 2] = 0;
}

bool SplitPathName(const char* package, char* folder, size_t size) {
  const char* end = package;
  bool path = false;
  // Scans the whole name for any character IsPathCharacter accepts, leaving end on the terminator.
  for (; *end != 0; ++end) path = path || IsPathCharacter(*end);
  if (!path) return false;
  while (end > package && IsPathCharacter(end[-1])) --end;
  const char* start = end;
  while (start > package && !IsPathCharacter(start[-1])) --start;
  size_t length = (size_t)(end - start);
  // Assumes size is at least 1; a longer part is cut to size - 1 bytes.
  if (length > size - 1) length = size - 1;
  memcpy(folder, start, length);
  folder[length] = 0;
  TrimPackageSuffix(folder);
  return true;
}

bool IsHelpRequest(int argc, char** argv) {
  if (argc == 1) return true;
  if (argc != 2) return false;
  static const char* const kWords[] = {"-?",     "-help", "help",
                                       "--help", "/?",    "-restore"};
  for (const char* word : kWords)
    if (EqualsIgnoringCase(argv[1], word)) return true;
  return false;
}

bool IsRestoreRequest(int argc, char** argv) {
  return argc > 2 && EqualsIgnoringCase(argv[1], "-restore");
}

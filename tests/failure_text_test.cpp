/*
 * These tests check the platform helpers that turn a system failure into message text.
 * TrimFailureText cuts the end of a message in place, FillFailureInserts copies a message into a
 * bounded buffer with every numbered insert replaced by the path or dropped, and LastFailure
 * reports why the latest failed call failed. The first two are table-driven, and each mismatch
 * prints the quoted input.
 */
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include "platform/platform.h"

namespace {

TEST(TrimFailureText, CutsTrailingBlanksFullStopsAndLineBreaks) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  const Case cases[] = {
      // As the system's message tables end their texts.
      {"Access is denied.\r\n", "Access is denied"},
      {"The process cannot access the file. \r\n",
       "The process cannot access the file"},
      {"No such file or directory", "No such file or directory"},
      {"Ends in dots...", "Ends in dots"},
      {"Tab\t\n", "Tab"},
      // Only the end is cut.
      {" Inner. Text.\r\n", " Inner. Text"},
      {"", ""},
      {" .\r\n.", ""},
  };
  for (const Case& c : cases) {
    // Sixty-four bytes holds every case text with its terminator, because strcpy does no bounds
    // check.
    char text[64];
    strcpy(text, c.text);
    // The last case is made only of blanks, stops and line breaks, so trimming leaves an empty
    // string.
    TrimFailureText(text);
    EXPECT_STREQ(c.trimmed, text) << '"' << c.text << '"';
  }
}

TEST(FillFailureInserts, PutsThePathInEveryInsertOrDropsThem) {
  struct Case {
    const char* message;
    const char* path;
    const char* filled;
  };
  // With no path, the blank before or after an insert goes with it, and "%12" and "%2!s!" count as
  // whole inserts.
  const Case cases[] = {
      {"Bad EXE format for %1.", "ucc.exe", "Bad EXE format for ucc.exe."},
      {"%1 is not a valid Win32 application.", "ucc.exe",
       "ucc.exe is not a valid Win32 application."},
      {"Bad EXE format for %1.", nullptr, "Bad EXE format for."},
      {"%1 is not a valid Win32 application.", nullptr,
       "is not a valid Win32 application."},
      {"Cannot move %1 to %2!s!, it is %12 bytes", "F",
       "Cannot move F to F, it is F bytes"},
      {"Cannot move %1 to %2!s!, it is %12 bytes", nullptr,
       "Cannot move to, it is bytes"},
      // A per cent sign that starts no insert stays.
      {"100% sure, %0 or %x", nullptr, "100% sure, %0 or %x"},
      {"%1", nullptr, ""},
      {"Access is denied.", "F", "Access is denied."},
  };
  for (const Case& c : cases) {
    char out[64];
    FillFailureInserts(c.message, c.path, out, sizeof out);
    EXPECT_STREQ(c.filled, out) << '"' << c.message << '"';
  }
  // A long path is cut to the buffer, never past it.
  char small[12];
  FillFailureInserts("File %1 held", "C:\\Game\\MapTools", small, sizeof small);
  // Twelve bytes leave room for 11 characters: the 5 in "File " and 6 from the path.
  EXPECT_STREQ("File C:\\Gam", small);
}

TEST(LastFailure, GivesTheSystemsReasonForTheLastFailedCall) {
  EXPECT_FALSE(RemoveFile("/nonexistent-folder/file"));
  EXPECT_STREQ(strerror(ENOENT), LastFailure());
  // A later failure replaces it.
  EXPECT_FALSE(MakeFolder("/"));
  EXPECT_STREQ(strerror(EEXIST), LastFailure());
}

}  // namespace

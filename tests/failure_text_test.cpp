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
    char text[64];
    strcpy(text, c.text);
    TrimFailureText(text);
    EXPECT_STREQ(c.trimmed, text) << '"' << c.text << '"';
  }
}

TEST(LastFailure, GivesTheSystemsReasonForTheLastFailedCall) {
  EXPECT_FALSE(RemoveFile("/nonexistent-folder/file"));
  EXPECT_STREQ(strerror(ENOENT), LastFailure());
  // A later failure replaces it.
  EXPECT_FALSE(MakeFolder("/"));
  EXPECT_STREQ(strerror(EEXIST), LastFailure());
}

}  // namespace

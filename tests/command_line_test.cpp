/*
 * Tests the command-line helpers by table. TrimPackageSuffix cuts one trailing ".u" in place, in
 * any case. SplitPathName copies the last part of a path that has a separator into a bounded
 * buffer, without trailing separators or one ".u". IsHelpRequest and IsRestoreRequest take argc
 * and argv with a program name first.
 */
#include "driver/command_line.h"

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

namespace {

// Only a final ".u" or ".U" goes, and only after a dot: "help.u" gives "help", while "Pkgu" and
// "Pkg,U" stay as they are.
TEST(TrimPackageSuffix, CutsOneDotUInAnyCase) {
  struct Case {
    const char* argument;
    const char* package;
  } cases[] = {
      {"Pkg.u", "Pkg"},     {"Pkg.u.u", "Pkg.u"},
      {"Pkg.U", "Pkg"},     {"Pkg.U.u", "Pkg.U"},
      {".U", ""},           {".u", ""},
      {"u", "u"},           {"", ""},
      {"Pkg.uc", "Pkg.uc"}, {"Pkgu", "Pkgu"},
      {"PkgU", "PkgU"},     {"help.u", "help"},
      {"Pkg,U", "Pkg,U"},
  };
  for (const Case& c : cases) {
    char buffer[32];
    // Every argument is shorter than the 32-byte buffer, so the copy fits.
    strcpy(buffer, c.argument);
    TrimPackageSuffix(buffer);
    EXPECT_STREQ(c.package, buffer) << c.argument;
  }
}

TEST(SplitPathName, GivesTheLastPartOfAPath) {
  struct Case {
    const char* package;
    const char* folder;  // nullptr: a plain name
  } cases[] = {
      {"../Game/P", "P"},
      {"P/", "P"},
      {"P\\", "P"},
      {"..\\Game\\P", "P"},
      {"/home/me/Game/MapTools", "MapTools"},
      {"Game//P.U//", "P"},
      {"Game/P.u.u", "P.u"},
      {"Game/P.uc", "P.uc"},
      {"/", ""},
      {"P", nullptr},
      {"P.u", nullptr},
      {"..", nullptr},
      {"", nullptr},
      // A colon is a drive's on Windows only.
      {"C:P", nullptr},
  };
  for (const Case& c : cases) {
    // The "unchanged" marker shows that a plain name leaves the buffer as it was and returns
    // false.
    char folder[16] = "unchanged";
    EXPECT_EQ(c.folder != nullptr,
              SplitPathName(c.package, folder, sizeof folder))
        << c.package;
    EXPECT_STREQ(c.folder != nullptr ? c.folder : "unchanged", folder)
        << c.package;
  }
  // A last part longer than the buffer is cut.
  char small[4];
  EXPECT_TRUE(SplitPathName("Game/MapTools", small, sizeof small));
  EXPECT_STREQ("Map", small);
}

// A help word counts only as the sole argument. A lone "-restore" has no packages after it, so it
// also asks for help.
TEST(IsHelpRequest, OnlyAloneAndInAnyCase) {
  struct Case {
    std::vector<const char*> arguments;
    bool help;
  } cases[] = {
      {{}, true},
      {{"-?"}, true},
      {{"-help"}, true},
      {{"-HELP"}, true},
      {{"Help"}, true},
      {{"hElP"}, true},
      {{"-?", "Foo"}, false},
      {{"help", "help"}, false},
      {{"Foo"}, false},
      {{"?"}, false},
      {{"--help"}, true},
      {{"--HELP"}, true},
      {{"/?"}, true},
      {{"-restore"}, true},
      {{"-Restore"}, true},
      {{"-restore", "Foo"}, false},
      {{"Foo", "-restore"}, false},
      {{"/help"}, false},
      {{"helpx"}, false},
      {{"-h"}, false},
      {{""}, false},
  };
  for (const Case& c : cases) {
    // "build" fills argv[0], so argc is one more than the case's arguments.
    std::vector<char*> argv{const_cast<char*>("build")};
    for (const char* a : c.arguments) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(c.help, IsHelpRequest((int)argv.size(), argv.data()))
        << (c.arguments.empty() ? "(none)" : c.arguments[0]);
  }
}

// Restore needs exactly "-restore" with one dash, in any case, as the first argument and at least
// one package after it.
TEST(IsRestoreRequest, FirstArgumentWithPackagesAfterIt) {
  struct Case {
    std::vector<const char*> arguments;
    bool restore;
  } cases[] = {
      {{"-restore", "Foo"}, true},
      {{"-RESTORE", "Foo", "Bar"}, true},
      {{"-restore"}, false},
      {{}, false},
      {{"Foo", "-restore", "Bar"}, false},
      {{"restore", "Foo"}, false},
      {{"--restore", "Foo"}, false},
  };
  for (const Case& c : cases) {
    std::vector<char*> argv{const_cast<char*>("build")};
    for (const char* a : c.arguments) argv.push_back(const_cast<char*>(a));
    EXPECT_EQ(c.restore, IsRestoreRequest((int)argv.size(), argv.data()))
        << (c.arguments.empty() ? "(none)" : c.arguments[0]);
  }
}

}  // namespace

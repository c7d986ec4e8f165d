/*
 * These tests check how the driver builds folder and file paths. The helpers cut a folder after
 * its last separator, read the current folder and its parent, and join package paths, turning
 * backslash separators into slashes. They also build the set of paths for one package and judge
 * lengths against PathLimit, refusing an over-long path and leaving the output empty instead of
 * cutting it. The InFolder fixture runs each test from a fresh Bin folder under a temporary root,
 * so ReadRunFolders has a known answer.
 */
#include "driver/paths.h"

#include <gtest/gtest.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"

using namespace std::string_literals;

namespace {

TEST(CutAfterLastSeparator, KeepsTheSeparator) {
  struct Case {
    const char* dir;
    char separator;
    const char* parent;
  } cases[] = {
      {"C:\\Game\\Bin", '\\', "C:\\Game\\"},
      {"C:\\", '\\', "C:\\"},
      {"C:\\Game", '\\', "C:\\"},
      {"/home/me/Game/Bin", '/', "/home/me/Game/"},
      {"/", '/', "/"},
      {"/Bin", '/', "/"},
  };
  for (const Case& c : cases) {
    char out[kPathBufferSize];
    ASSERT_TRUE(CutAfterLastSeparator(c.dir, c.separator, out, sizeof out))
        << c.dir;
    EXPECT_STREQ(c.parent, out) << c.dir;
  }
  char out[kPathBufferSize];
  EXPECT_FALSE(CutAfterLastSeparator("NoSeparator", '/', out, sizeof out));
  // "/abc/" needs 5 characters plus the terminator, which is one more than the 5 bytes given.
  EXPECT_FALSE(CutAfterLastSeparator("/abc/def", '/', out, 5));
}

// Runs each test from a folder of its own and returns afterwards.
class InFolder : public ::testing::Test {
 protected:
  // mkdtemp writes the new name over the X's in pattern, so root_ is taken only after it succeeds.
  void SetUp() override {
    ASSERT_NE(getcwd(saved_, sizeof saved_), nullptr);
    char pattern[] = "/tmp/paths_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    ASSERT_EQ(mkdir((root_ + "/Bin").c_str(), 0700), 0);
    ASSERT_EQ(chdir((root_ + "/Bin").c_str()), 0);
  }
  // The saved folder is restored first because a test may chdir elsewhere, and the rmdir calls
  // succeed only if the test removed what it made.
  void TearDown() override {
    ASSERT_EQ(chdir(saved_), 0);
    rmdir((root_ + "/Bin").c_str());
    rmdir(root_.c_str());
  }
  char saved_[kPathBufferSize];
  std::string root_;
};

TEST_F(InFolder, BuildsPathsBesideTheCurrentFolder) {
  char current[kPathBufferSize];
  char parent[kPathBufferSize];
  ASSERT_TRUE(ReadRunFolders(current, parent));
  EXPECT_EQ(root_ + "/Bin", current);
  EXPECT_EQ(root_ + "/", parent);
  char out[kPathBufferSize];
  // The leading backslash in "\\Classes" becomes the platform's slash.
  ASSERT_TRUE(PackagePath(out, parent, "My Package", "\\Classes"));
  EXPECT_EQ(root_ + "/My Package/Classes", out);
  ASSERT_TRUE(PackagePath(out, parent, "P", "\\BackupClasses\\", "A.uc"));
  EXPECT_EQ(root_ + "/P/BackupClasses/A.uc", out);
  // Package names pass through as typed, separators included.
  ASSERT_TRUE(PackagePath(out, parent, "a\\b", "\\Classes"));
  EXPECT_EQ(root_ + "/a\\b/Classes", out);
  ASSERT_TRUE(LocalPath(out, "P", "Save.u"));
  // LocalPath joins its parts with no separator between them.
  EXPECT_STREQ("PSave.u", out);
}

TEST(PackagePaths, AreBuiltFromTheGivenParent) {
  PackagePaths paths;
  ASSERT_TRUE(MakePackagePaths(&paths, "/game/", "My Pkg"));
  EXPECT_STREQ("My Pkg", paths.package);
  EXPECT_STREQ("/game/My Pkg/Classes", paths.classes);
  EXPECT_STREQ("/game/My Pkg/BackupClasses", paths.backups);
  EXPECT_STREQ("/game/My Pkg/BackupClasses.partial", paths.temps);
  EXPECT_STREQ("My Pkg.u", paths.built);
  EXPECT_STREQ("My PkgSave.u", paths.saved);
  EXPECT_EQ("/game/"s + kEditorFolderName + "/My Pkg.u", paths.editor);
  char out[kPathBufferSize];
  ASSERT_TRUE(FilePath(out, paths.classes, "A b.uc"));
  EXPECT_STREQ("/game/My Pkg/Classes/A b.uc", out);
  // The longest of them, the backups' temporary folder, decides.
  std::string name(PathLimit() - strlen("/game//BackupClasses.partial"), 'X');
  EXPECT_FALSE(MakePackagePaths(&paths, "/game/", name.c_str()));
  name.pop_back();
  EXPECT_TRUE(MakePackagePaths(&paths, "/game/", name.c_str()));
  // The classes folder, one slash and this name come to exactly PathLimit characters, one too
  // many.
  std::string file(PathLimit() - strlen(paths.classes) - 1, 'F');
  EXPECT_FALSE(FilePath(out, paths.classes, file.c_str()));
  EXPECT_STREQ("", out);
  file.pop_back();
  EXPECT_TRUE(FilePath(out, paths.classes, file.c_str()));
}

TEST_F(InFolder, AtTheRootTheParentIsTheRoot) {
  // TearDown still returns to the saved folder, so leaving the temporary root here is harmless.
  ASSERT_EQ(chdir("/"), 0);
  char current[kPathBufferSize];
  char parent[kPathBufferSize];
  ASSERT_TRUE(ReadRunFolders(current, parent));
  EXPECT_STREQ("/", parent);
  char out[kPathBufferSize];
  ASSERT_TRUE(PackagePath(out, parent, "Foo", "\\Classes"));
  EXPECT_STREQ("/Foo/Classes", out);
}

TEST(PackagePath, RefusesPathsOverTheLimitInsteadOfCuttingThem) {
  char out[kPathBufferSize];
  const char* parent = "/game/";
  // "X.../Classes" plus the terminator exactly at the limit, then one over.
  std::string name(PathLimit() - strlen(parent) - strlen("/Classes") - 1, 'X');
  ASSERT_TRUE(PackagePath(out, parent, name.c_str(), "\\Classes"));
  EXPECT_EQ(strlen(out) + 1, PathLimit());
  name += 'X';
  EXPECT_FALSE(PackagePath(out, parent, name.c_str(), "\\Classes"));
  EXPECT_STREQ("", out);
  // The name alone already fills the limit before ".u" is added.
  std::string local(PathLimit(), 'L');
  EXPECT_FALSE(LocalPath(out, local.c_str(), ".u"));
  EXPECT_STREQ("", out);
}

// The walk stops at the first file and tells a folder that holds none, or
// none at all, from one it cannot list.
TEST_F(InFolder, HoldsFilesLooksPastFoldersToTheFirstFile) {
  ASSERT_EQ(mkdir("Sub", 0700), 0);
  ASSERT_EQ(mkdir("Sub/Inner", 0700), 0);
  // Inner is empty, so a folder holding only empty folders counts as holding no files.
  EXPECT_EQ(kNo, HoldsFiles("Sub"));
  // A missing folder answers kNo, not kFailed.
  EXPECT_EQ(kNo, HoldsFiles("Missing"));
  FILE* file = fopen("Sub/A.uc", "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  EXPECT_EQ(kYes, HoldsFiles("Sub"));
  // A file where the folder should be cannot be listed.
  EXPECT_EQ(kFailed, HoldsFiles("Sub/A.uc"));
  // Everything made here is removed, so that TearDown's rmdir of Bin and the root can succeed.
  unlink("Sub/A.uc");
  rmdir("Sub/Inner");
  rmdir("Sub");
}

}  // namespace

#include "stripper/rewrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

class RewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rewrite_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/Thing.uc";
  }
  void TearDown() override {
    chmod(path_.c_str(), 0600);
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  void Write(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  std::string Read() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  void RunAllPasses() {
    StripFunctions(path_.c_str());
    for (const char* keyword : kBlockKeywords)
      StripBlocks(path_.c_str(), keyword);
  }
  std::string folder_;
  std::string path_;
};

const char kClass[] =
    "class Thing extends Actor;\r\n"
    "\r\n"
    "var int Count;\r\n"
    "native function Tick(float Delta);\r\n"
    "\r\n"
    "function Reset()\r\n"
    "{\r\n"
    "\tif (Count > 0) { Count = 0; }\r\n"
    "}\r\n"
    "\r\n"
    "state Idle\r\n"
    "{\r\n"
    "}\r\n"
    "\r\n"
    "defaultproperties\r\n"
    "{\r\n"
    "}\r\n";

const char kStripped[] =
    "class Thing extends Actor;\r\n"
    "\r\n"
    "var int Count;\r\n"
    "native function Tick(float Delta);\r\n"
    "\r\n"
    "\r\n"
    "\r\n"
    "defaultproperties\r\n"
    "{\r\n"
    "}\r\n";

TEST_F(RewriteTest, StripsTheFileInPlace) {
  Write(kClass);
  RunAllPasses();
  EXPECT_EQ(kStripped, Read());
}

TEST_F(RewriteTest, ContentWithoutWorkComesBackIdentical) {
  const std::string cases[] = {
      "",
      "var int A;\r\n",
      // A size that fills whole pages still gets its terminating zero.
      std::string(4096, 'x'),
      std::string(8192 - 6, 'y') + "\r\nstat",
      // After a zero byte nothing is matched, and everything is kept.
      std::string("var int A;\r\n\0\r\nfunction F()\r\n{\r\n}\r\n", 32),
  };
  for (const std::string& content : cases) {
    Write(content);
    RunAllPasses();
    EXPECT_EQ(content, Read()) << content.size() << " bytes";
  }
}

TEST_F(RewriteTest, StripsUpToAZeroByteAndKeepsWhatFollows) {
  std::string content = std::string(kClass) + '\0' + kClass;
  Write(content);
  RunAllPasses();
  EXPECT_EQ(std::string(kStripped) + '\0' + kClass, Read());
}

TEST_F(RewriteTest, LeavesAReadOnlyFileUntouched) {
  Write(kClass);
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  RunAllPasses();
  EXPECT_EQ(kClass, Read());
}

TEST_F(RewriteTest, LeavesAFileHeldByAnotherUntouched) {
  Write(kClass);
  int holder = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  RunAllPasses();
  close(holder);
  EXPECT_EQ(kClass, Read());
}

TEST_F(RewriteTest, LeavesAFileOf4GiBOrMoreUntouched) {
  // Its size does not fit the 32-bit count: cutting it would lose data.
  const off_t size = (off_t)4 << 30;
  Write(kClass);
  ASSERT_EQ(truncate(path_.c_str(), size + 10), 0);  // sparse, takes no room
  RunAllPasses();
  struct stat status;
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(size + 10, status.st_size);
  std::ifstream in(path_, std::ios::binary);
  std::string head(sizeof kClass - 1, 0);
  in.read(&head[0], (std::streamsize)head.size());
  EXPECT_EQ(kClass, head);
}

TEST_F(RewriteTest, AMissingFileIsNoError) {
  RunAllPasses();
  EXPECT_FALSE(std::ifstream(path_).good());
}

}  // namespace

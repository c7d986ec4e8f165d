#include "stripper/rewrite.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/class_texts.h"

using namespace std::string_literals;

namespace {

// The two ways to strip a file: nine one-pass rewrites, and one rewrite.
void NineRewrites(const char* path) {
  StripFunctions(path);
  for (const char* keyword : kBlockKeywords) StripBlocks(path, keyword);
}

void OneRewrite(const char* path) {
  const char* reason = nullptr;
  StripClassFile(path, &reason);
}

struct Stripper {
  const char* name;
  void (*strip)(const char* path);
};
const Stripper kStrippers[] = {{"nine rewrites", NineRewrites},
                               {"one rewrite", OneRewrite}};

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
  void Write(const std::string& bytes) { WriteTo(path_, bytes); }
  static void WriteTo(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Read() { return ReadFrom(path_); }
  static std::string ReadFrom(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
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
  for (const Stripper& s : kStrippers) {
    Write(kClass);
    s.strip(path_.c_str());
    EXPECT_EQ(kStripped, Read()) << s.name;
  }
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
  for (const Stripper& s : kStrippers) {
    for (const std::string& content : cases) {
      Write(content);
      s.strip(path_.c_str());
      EXPECT_EQ(content, Read()) << s.name << ", " << content.size();
    }
  }
}

TEST_F(RewriteTest, OneRewriteLeavesAFileWithoutWorkUnwritten) {
  Write("var int A;\r\nfunction F();\r\n");
  const struct utimbuf old = {1000000000, 1000000000};
  ASSERT_EQ(utime(path_.c_str(), &old), 0);
  OneRewrite(path_.c_str());
  struct stat status;
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(old.modtime, status.st_mtime);
}

// The one rewrite runs the nine passes in memory, each over the output of the
// one before; the file must end up as the nine rewrites on disk leave it.
TEST_F(RewriteTest, OneRewriteLeavesWhatNineRewritesLeave) {
  std::vector<std::string> inputs = {
      // Text after a zero byte is kept by every pass.
      kClass + "\0"s + kClass,
      "\0"s + kClass,
      // Inputs on which a pass is undefined: it keeps the rest as it is, and
      // the later passes still work on its output.
      "A\r\nfunction F()\r\nB\r\nstate S\r\n{\r\n}\r\nC",
      "A\r\nfunction F()\r\n{\r\n{\r\n}\r\nevent E()\r\n{\r\n}\r\nC",
      "A\r\nstate S\r\n{\r\nevent E()\r\n{\r\n}\r\nauto state T\r\n{\r\n}",
      "function F()\r\n{\r\n}\r\nsimulated event G()\r\n{\r\n}\r\n",
      "A\r\nfunction F() {} function G() {}\r\nstate S\r\n{\r\n}\r\n",
  };
  // One block for each keyword, last in table order first: each pass has
  // work to do.
  std::string everyKeyword = "class A;\r\n";
  for (int k = kBlockKeywordCount - 1; k >= 0; --k)
    everyKeyword += kBlockKeywords[k] + " X()\r\n{\r\n}\r\nvar int B;\r\n"s;
  inputs.push_back(everyKeyword);
  std::mt19937 random(20240612);
  for (int round = 0; round < 1500; ++round)
    inputs.push_back(MakeClassText(&random, round % 10 == 0 ? 400 : 40));
  for (unsigned seed = 0; seed < 40; ++seed)
    inputs.push_back(MakeRealisticClass(1000 + seed * 1500, seed));
  const std::string other = folder_ + "/Other.uc";
  for (size_t i = 0; i < inputs.size(); ++i) {
    Write(inputs[i]);
    WriteTo(other, inputs[i]);
    NineRewrites(path_.c_str());
    OneRewrite(other.c_str());
    ASSERT_EQ(Read(), ReadFrom(other)) << "input " << i;
  }
  unlink(other.c_str());
}

TEST_F(RewriteTest, StripsUpToAZeroByteAndKeepsWhatFollows) {
  std::string content = std::string(kClass) + '\0' + kClass;
  for (const Stripper& s : kStrippers) {
    Write(content);
    s.strip(path_.c_str());
    EXPECT_EQ(std::string(kStripped) + '\0' + kClass, Read()) << s.name;
  }
}

TEST_F(RewriteTest, LeavesAReadOnlyFileUntouched) {
  for (const Stripper& s : kStrippers) {
    Write(kClass);
    ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
    s.strip(path_.c_str());
    EXPECT_EQ(kClass, Read()) << s.name;
    ASSERT_EQ(chmod(path_.c_str(), 0600), 0);
  }
}

TEST_F(RewriteTest, LeavesAFileHeldByAnotherUntouched) {
  for (const Stripper& s : kStrippers) {
    Write(kClass);
    int holder = open(path_.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    s.strip(path_.c_str());
    close(holder);
    EXPECT_EQ(kClass, Read()) << s.name;
  }
}

TEST_F(RewriteTest, LeavesAFileOf4GiBOrMoreUntouched) {
  // Its size does not fit the 32-bit count: cutting it would lose data.
  const off_t size = (off_t)4 << 30;
  for (const Stripper& s : kStrippers) {
    Write(kClass);
    ASSERT_EQ(truncate(path_.c_str(), size + 10), 0);  // sparse, takes no room
    s.strip(path_.c_str());
    struct stat status;
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    EXPECT_EQ(size + 10, status.st_size) << s.name;
    std::ifstream in(path_, std::ios::binary);
    std::string head(sizeof kClass - 1, 0);
    in.read(&head[0], (std::streamsize)head.size());
    EXPECT_EQ(kClass, head) << s.name;
  }
}

TEST_F(RewriteTest, AMissingFileIsNoError) {
  for (const Stripper& s : kStrippers) {
    s.strip(path_.c_str());
    EXPECT_FALSE(std::ifstream(path_).good()) << s.name;
  }
}

}  // namespace

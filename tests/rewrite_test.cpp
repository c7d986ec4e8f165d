#include "stripper/rewrite.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "stripper/engine.h"
#include "tests/class_texts.h"

using namespace std::string_literals;

namespace {

void AppendSpan(void* text, const char* from, size_t length) {
  static_cast<std::string*>(text)->append(from, length);
}

// The engine's nine passes in memory, each over the output of the one
// before, all with the names read from the content before the first.
std::string NinePasses(const std::string& content) {
  const ClassText original = {content.c_str(), content.size()};
  std::vector<size_t> storage(
      MeasureReplicatedNames(original) / sizeof(size_t) + 1);
  const ReplicatedNames names = ReadReplicatedNames(original, storage.data());
  std::string out = content;
  for (int pass = 0; pass <= kBlockKeywordCount; ++pass) {
    const std::string in = out;
    const ClassText text = {in.c_str(), in.size()};
    const SpanSink sink = {AppendSpan, &out};
    out.clear();
    if (pass == 0)
      StripFunctionsText(text, names, sink);
    else
      StripBlocksText(text, kBlockKeywords[pass - 1], names, sink);
  }
  return out;
}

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
  // Strips the file; reason_ says why when it gives false.
  bool Strip() {
    reason_ = "";
    return StripClassFile(path_.c_str(), &reason_);
  }
  const char* reason_ = "";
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
  EXPECT_TRUE(Strip()) << reason_;
  EXPECT_EQ(kStripped, Read());
}

// What the replication block names keeps its declaration; block keywords
// match in any letter case.
TEST_F(RewriteTest, KeepsTheDeclarationsThatReplicationNames) {
  Write(
      "class Gun extends Weapon;\r\n"
      "\r\n"
      "replication\r\n"
      "{\r\n"
      "    reliable if (Role < ROLE_Authority)\r\n"
      "        ServerFire, ServerAim;\r\n"
      "}\r\n"
      "\r\n"
      "function ServerFire\r\n"
      "(\r\n"
      "    float TimeStamp\r\n"
      ")\r\n"
      "{\r\n"
      "    Fire();\r\n"
      "}\r\n"
      "function ServerAim(rotator R) // sent often\r\n"
      "{\r\n"
      "    SetRotation(R);\r\n"
      "}\r\n"
      "function Fire()\r\n"
      "{\r\n"
      "}\r\n"
      "\r\n"
      "Simulated Event Tick(float Delta)\r\n"
      "{\r\n"
      "    Fire();\r\n"
      "}\r\n"
      "\r\n"
      "defaultproperties\r\n"
      "{\r\n"
      "}\r\n");
  EXPECT_TRUE(Strip()) << reason_;
  EXPECT_EQ(
      "class Gun extends Weapon;\r\n"
      "\r\n"
      "replication\r\n"
      "{\r\n"
      "    reliable if (Role < ROLE_Authority)\r\n"
      "        ServerFire, ServerAim;\r\n"
      "}\r\n"
      "\r\n"
      "function ServerFire\r\n"
      "(\r\n"
      "    float TimeStamp\r\n"
      ");\r\n"
      "function ServerAim(rotator R);\r\n"
      "\r\n"
      "\r\n"
      "defaultproperties\r\n"
      "{\r\n"
      "}\r\n",
      Read());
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
    EXPECT_TRUE(Strip()) << reason_;
    EXPECT_EQ(content, Read()) << content.size();
  }
}

TEST_F(RewriteTest, OneRewriteLeavesAFileWithoutWorkUnwritten) {
  Write("var int A;\r\nfunction F();\r\n");
  const struct utimbuf old = {1000000000, 1000000000};
  ASSERT_EQ(utime(path_.c_str(), &old), 0);
  EXPECT_TRUE(Strip()) << reason_;
  struct stat status;
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(old.modtime, status.st_mtime);
}

// The one rewrite runs the nine passes in memory, each over the output of the
// one before, and skips passes that change nothing; the file must end up as
// the engine's nine passes leave its content.
TEST_F(RewriteTest, OneRewriteLeavesWhatNinePassesLeave) {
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
  for (size_t i = 0; i < inputs.size(); ++i) {
    Write(inputs[i]);
    EXPECT_TRUE(Strip()) << reason_;
    ASSERT_EQ(NinePasses(inputs[i]), Read()) << "input " << i;
  }
}

TEST_F(RewriteTest, StripsUpToAZeroByteAndKeepsWhatFollows) {
  Write(std::string(kClass) + '\0' + kClass);
  EXPECT_TRUE(Strip()) << reason_;
  EXPECT_EQ(std::string(kStripped) + '\0' + kClass, Read());
}

TEST_F(RewriteTest, LeavesAReadOnlyFileUntouched) {
  Write(kClass);
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  EXPECT_FALSE(Strip());
  EXPECT_STREQ(strerror(EACCES), reason_);
  EXPECT_EQ(kClass, Read());
}

TEST_F(RewriteTest, LeavesAFileHeldByAnotherUntouched) {
  Write(kClass);
  int holder = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_FALSE(Strip());
  EXPECT_STREQ(strerror(EWOULDBLOCK), reason_);
  close(holder);
  EXPECT_EQ(kClass, Read());
}

TEST_F(RewriteTest, LeavesAFileOf4GiBOrMoreUntouched) {
  // Its size does not fit the 32-bit count: cutting it would lose data.
  const off_t size = (off_t)4 << 30;
  Write(kClass);
  ASSERT_EQ(truncate(path_.c_str(), size + 10), 0);  // sparse, takes no room
  EXPECT_FALSE(Strip());
  EXPECT_STREQ("the file is 4 GiB or larger", reason_);
  struct stat status;
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(size + 10, status.st_size);
  std::ifstream in(path_, std::ios::binary);
  std::string head(sizeof kClass - 1, 0);
  in.read(&head[0], (std::streamsize)head.size());
  EXPECT_EQ(kClass, head);
}

TEST_F(RewriteTest, AMissingFileIsReported) {
  EXPECT_FALSE(Strip());
  EXPECT_STREQ(strerror(ENOENT), reason_);
  EXPECT_FALSE(std::ifstream(path_).good());
}

}  // namespace

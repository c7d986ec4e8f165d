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

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "stripper/text_hash.h"
#include "tests/class_texts.h"

using namespace std::string_literals;

namespace {

enum ByteOrder { kLittle, kBig };

// A UTF-16 file: its byte order mark, then the units of text.
std::string Utf16File(ByteOrder order, const std::u16string& text) {
  std::string bytes = order == kLittle ? "\xFF\xFE" : "\xFE\xFF";
  for (char16_t unit : text) {
    const char high = (char)(unit >> 8);
    const char low = (char)(unit & 0xFF);
    bytes += order == kLittle ? std::string{low, high} : std::string{high, low};
  }
  return bytes;
}

// The units of ASCII text (zero bytes included), one per byte.
std::u16string Widen(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

class RewriteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/rewrite_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/Thing.uc";
    original_ = folder_ + "/Original.uc";
  }
  void TearDown() override {
    chmod(path_.c_str(), 0600);
    unlink(path_.c_str());
    unlink(original_.c_str());
    rmdir(folder_.c_str());
  }
  // Writes the class file and, as its backup, its original.
  void Write(const std::string& bytes) {
    WriteFile(original_, bytes);
    WriteFile(path_, bytes);
  }
  static void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
  }
  std::string Read() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  // What a live run and a killed one, by the record, make of the file.
  void ExpectLeft(const char* what, const StrippedText& recorded, Answer live,
                  Answer stopped) {
    const char* path = path_.c_str();
    const char* from = original_.c_str();
    EXPECT_EQ(live, IsLeftByStrip(path, from, &recorded, kWholeWrites)) << what;
    EXPECT_EQ(stopped, IsLeftByStrip(path, from, &recorded, kStoppedWrites))
        << what;
  }
  // Strips the file against its original; reason_ says why when it gives
  // false.
  bool Strip() {
    reason_ = "";
    result_ = StripClassFile(path_.c_str(), original_.c_str(), &reason_);
    return result_ == kStripped;
  }
  const char* reason_ = "";
  StripResult result_ = kStripped;
  std::string folder_;
  std::string path_;
  std::string original_;
};

// The whole class of the shared table, and what the strip leaves of it.
const std::string& WholeClass() { return ClassStrips()[0].text; }
const std::string& WholeClassStripped() { return ClassStrips()[0].stripped; }

// Every class of the shared table ends up as its stripped text: as bytes,
// and as UTF-16 in either byte order, where it ends up as the UTF-16 of that
// text.
TEST_F(RewriteTest, StripsEachClassInPlace) {
  for (const ClassStrip& c : ClassStrips()) {
    Write(c.text);
    EXPECT_TRUE(Strip()) << reason_;
    EXPECT_EQ(c.stripped, Read()) << c.name;
    for (ByteOrder order : {kLittle, kBig}) {
      Write(Utf16File(order, Widen(c.text)));
      EXPECT_TRUE(Strip()) << reason_;
      EXPECT_EQ(Utf16File(order, Widen(c.stripped)), Read())
          << c.name << ", order " << order;
    }
  }
}

// Files stripped as bytes, whatever they start with.
TEST_F(RewriteTest, StripsOtherFilesAsBytes) {
  const struct {
    const char* what;
    std::string input;
    std::string expected;
  } cases[] = {
      {"LF line ends", "class A;\nfunction F()\n{\n}\n\nstate S\n{\n}\nB\n",
       "class A;\n\nB\n"},
      {"a UTF-8 mark",
       "\xEF\xBB\xBF"
       "class A;\r\n// caf\xC3\xA9\r\nfunction F()\r\n{\r\n"
       "\tLog(\"\xE2\x82\xAC\");\r\n}\r\nB\r\n",
       "\xEF\xBB\xBF"
       "class A;\r\n// caf\xC3\xA9\r\nB\r\n"},
      // The mark is no part of the text: a function at its start goes, the
      // mark stays.
      {"a UTF-8 mark before a function",
       "\xEF\xBB\xBF"
       "function F()\r\n{\r\n}\r\nB\r\n",
       "\xEF\xBB\xBF"
       "\r\nB\r\n"},
      // A UTF-16 mark on a file of odd length: bytes all the same.
      {"odd length, FF FE",
       "\xFF\xFE"
       "AB\r\nfunction F()\r\n{\r\n}\r\nC\r\n",
       "\xFF\xFE"
       "AB\r\nC\r\n"},
      {"odd length, FE FF",
       "\xFE\xFF"
       "ABC\r\nstate S\r\n{\r\n}\r\nC\r\n",
       "\xFE\xFF"
       "ABC\r\nC\r\n"},
      // A UTF-16 file cut short: as bytes, its first zero byte ends every
      // search.
      {"odd length, UTF-16 units",
       Utf16File(kLittle, u"A\r\nfunction F()\r\n{\r\n}\r\n") + "B",
       Utf16File(kLittle, u"A\r\nfunction F()\r\n{\r\n}\r\n") + "B"},
  };
  for (const auto& c : cases) {
    if (strncmp(c.what, "odd", 3) == 0) {
      ASSERT_EQ(1u, c.input.size() % 2) << c.what;
    }
    Write(c.input);
    EXPECT_TRUE(Strip()) << reason_;
    EXPECT_EQ(c.expected, Read()) << c.what;
  }
}

// A UTF-16 file, in either byte order, is stripped as its text and written
// back in the same order after the same mark; characters beyond one byte,
// surrogate pairs and lone surrogates come back as they were.
TEST_F(RewriteTest, StripsUtf16FilesAsText) {
  // \xD800 and \xDC00 are lone surrogates.
  const struct {
    const char* what;
    std::u16string text;
    std::u16string stripped;
  } cases[] = {
      {"characters beyond one byte",
       u"class Caf\u00e9 extends Actor;\r\n"
       u"// \u20ac and \U0001F600\r\n"
       u"var string Name; // \xD800\r\n"
       u"function Greet()\r\n"
       u"{\r\n"
       u"\tLog(\"\u00e9\u20ac\U0001F600}\");\r\n"
       u"}\r\n"
       u"var int \xDC00"
       u"X;\r\n"
       u"defaultproperties\r\n{\r\n\tName=\"\u00e9\"\r\n}\r\n",
       u"class Caf\u00e9 extends Actor;\r\n"
       u"// \u20ac and \U0001F600\r\n"
       u"var string Name; // \xD800\r\n"
       u"var int \xDC00"
       u"X;\r\n"
       u"defaultproperties\r\n{\r\n\tName=\"\u00e9\"\r\n}\r\n"},
      // Two lone surrogates that the removal brings together: each unit is
      // kept as it was.
      {"lone surrogates joined",
       u"A\xD800\r\nfunction F()\r\n{\r\n}\xDC00"
       u"B\r\n",
       u"A\xD800\xDC00"
       u"B\r\n"},
      // The names come from the converted text; the kept declaration's ';'
      // is a unit too.
      {"replicated name",
       u"class G;\r\nreplication\r\n{\r\n\treliable if (Role < 4)\r\n"
       u"\t\tServerFire;\r\n}\r\nfunction ServerFire(string S\u00e9)\r\n{\r\n"
       u"\tS\u00e9 = \"\u20ac\";\r\n}\r\n",
       u"class G;\r\nreplication\r\n{\r\n\treliable if (Role < 4)\r\n"
       u"\t\tServerFire;\r\n}\r\nfunction ServerFire(string S\u00e9);\r\n"},
      // The mark is no part of the text: a removal from the start of the
      // text leaves it.
      {"function on the first line", u"function F()\r\n{\r\n}\r\nB\r\n",
       u"\r\nB\r\n"},
      {"LF line ends", u"A\u00e9\nstate S\n{\n}\nevent E()\n{\n}\nB\n",
       u"A\u00e9\nB\n"},
      // A zero unit ends the searches, as a zero byte does.
      {"zero unit",
       u"A\r\nfunction F()\r\n{\r\n}\r\n\0\r\nfunction G()\r\n{\r\n}\r\n"s,
       u"A\r\n\0\r\nfunction G()\r\n{\r\n}\r\n"s},
  };
  for (ByteOrder order : {kLittle, kBig}) {
    for (const auto& c : cases) {
      Write(Utf16File(order, c.text));
      EXPECT_TRUE(Strip()) << reason_;
      EXPECT_EQ(Utf16File(order, c.stripped), Read())
          << c.what << ", order " << order;
    }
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
  for (const std::string& content : cases) {
    Write(content);
    EXPECT_TRUE(Strip()) << reason_;
    EXPECT_EQ(content, Read()) << content.size();
  }
}

TEST_F(RewriteTest, OneRewriteLeavesAFileWithoutWorkUnwritten) {
  const std::string cases[] = {
      "var int A;\r\nfunction F();\r\n",
      Utf16File(kLittle, u"var int \u00e9;\r\nfunction F();\r\n"),
      Utf16File(kBig, u"var int \u00e9;\r\nfunction F();\r\n"),
      Utf16File(kLittle, u""),
  };
  for (const std::string& content : cases) {
    Write(content);
    const struct utimbuf old = {1000000000, 1000000000};
    ASSERT_EQ(utime(path_.c_str(), &old), 0);
    EXPECT_TRUE(Strip()) << reason_;
    struct stat status;
    ASSERT_EQ(stat(path_.c_str(), &status), 0);
    EXPECT_EQ(old.modtime, status.st_mtime) << content.size();
    EXPECT_EQ(content, Read());
  }
}

// On generated class text, a UTF-16 file, in either byte order, ends up as
// the UTF-16 of what the same text stripped as bytes is.
TEST_F(RewriteTest, StripsUtf16LikeTheSameBytes) {
  std::vector<std::string> inputs;
  std::mt19937 random(20240612);
  for (int round = 0; round < 750; ++round)
    inputs.push_back(MakeClassText(&random, round % 5 == 0 ? 400 : 40));
  for (unsigned seed = 0; seed < 20; ++seed)
    inputs.push_back(MakeRealisticClass(1000 + seed * 3000, seed));
  for (size_t i = 0; i < inputs.size(); ++i) {
    // The generated text is ASCII: as UTF-16 it has one unit per byte.
    ASSERT_EQ(inputs[i].end(),
              std::find_if(inputs[i].begin(), inputs[i].end(),
                           [](char c) { return (unsigned char)c >= 0x80; }));
    Write(inputs[i]);
    EXPECT_TRUE(Strip()) << reason_;
    const std::string stripped = Read();
    for (ByteOrder order : {kLittle, kBig}) {
      Write(Utf16File(order, Widen(inputs[i])));
      EXPECT_TRUE(Strip()) << reason_;
      ASSERT_EQ(Utf16File(order, Widen(stripped)), Read())
          << "input " << i << " order " << order;
    }
  }
}

TEST_F(RewriteTest, LeavesAReadOnlyFileUntouched) {
  Write(WholeClass());
  ASSERT_EQ(chmod(path_.c_str(), 0444), 0);
  EXPECT_FALSE(Strip());
  EXPECT_STREQ(strerror(EACCES), reason_);
  EXPECT_EQ(WholeClass(), Read());
}

TEST_F(RewriteTest, LeavesAFileHeldByAnotherUntouched) {
  Write(WholeClass());
  int holder = open(path_.c_str(), O_RDONLY);
  ASSERT_GE(holder, 0);
  ASSERT_EQ(flock(holder, LOCK_EX), 0);
  EXPECT_FALSE(Strip());
  EXPECT_STREQ(strerror(EWOULDBLOCK), reason_);
  close(holder);
  EXPECT_EQ(WholeClass(), Read());
}

TEST_F(RewriteTest, LeavesAFileOf4GiBOrMoreUntouched) {
  // Its size does not fit the 32-bit count: cutting it would lose data.
  const off_t size = (off_t)4 << 30;
  Write(WholeClass());
  ASSERT_EQ(truncate(path_.c_str(), size + 10), 0);  // sparse, takes no room
  EXPECT_FALSE(Strip());
  EXPECT_STREQ("the file is 4 GiB or larger", reason_);
  struct stat status;
  ASSERT_EQ(stat(path_.c_str(), &status), 0);
  EXPECT_EQ(size + 10, status.st_size);
  std::ifstream in(path_, std::ios::binary);
  std::string head(WholeClass().size(), 0);
  in.read(&head[0], (std::streamsize)head.size());
  EXPECT_EQ(WholeClass(), head);
}

TEST_F(RewriteTest, LeavesAFileSavedSinceItsBackupUntouched) {
  Write(WholeClass());
  const std::string saved = WholeClass() + "// a new line\r\n";
  WriteFile(path_, saved);
  EXPECT_FALSE(Strip());
  EXPECT_EQ(kStripChanged, result_);
  EXPECT_EQ(saved, Read());
}

// What a run leaves of a class file (its original, the stripped text, or a
// write of either stopped part-way) may be put back from its original; any
// other content was saved since. A live run wrote everything whole: only
// the original and the recorded text are its own. Without a record, the
// original is stripped again.
TEST_F(RewriteTest, TellsWhatTheRunLeftFromAChangedFile) {
  const std::string original = WholeClass();
  const std::string stripped = WholeClassStripped();
  const std::string unicode = Utf16File(kBig, Widen(WholeClass()));
  const std::string unicodeStripped =
      Utf16File(kBig, Widen(WholeClassStripped()));
  // A point past where the two texts part: the stripped text's end.
  const size_t k = stripped.size() - 5;
  ASSERT_NE(original.substr(0, k), stripped.substr(0, k));
  const struct {
    const char* what;
    std::string original;
    std::string current;
    Answer live;
    Answer stopped;
  } cases[] = {
      {"the original", original, original, kYes, kYes},
      {"the stripped text", original, stripped, kYes, kYes},
      // The two texts start alike: this is the original.
      {"a write stopped at its start", original,
       stripped.substr(0, 1) + original.substr(1), kYes, kYes},
      {"a write stopped part-way", original,
       stripped.substr(0, k) + original.substr(k), kNo, kYes},
      {"a write before the cut", original,
       stripped + original.substr(stripped.size()), kNo, kYes},
      {"UTF-16, stripped", unicode, unicodeStripped, kYes, kYes},
      {"UTF-16, a write stopped part-way", unicode,
       unicodeStripped.substr(0, 2 * k) + unicode.substr(2 * k), kNo, kYes},
      {"a line added", original, original + "//\r\n", kNo, kNo},
      {"one byte changed", original,
       original.substr(0, k) + "X" + original.substr(k + 1), kNo, kNo},
      {"the stripped text edited", original, stripped + "//\r\n", kNo, kNo},
      {"a write stopped part-way, then edited at its end", original,
       stripped.substr(0, k) + original.substr(k, original.size() - k - 1) +
           "X",
       kNo, kNo},
      // A put back copies the original over the stripped text: in place,
      // or into the file cut to nothing first. A live run's copies are
      // whole, so a start of the original there is an edit that cut the
      // file's end.
      {"a put back stopped part-way", original,
       original.substr(0, k) + stripped.substr(k), kNo, kYes},
      {"a put back that cut the file first, stopped part-way", original,
       original.substr(0, k), kNo, kYes},
      {"a put back that cut the file first, stopped at once", original, "", kNo,
       kYes},
      {"the stripped text cut short", original, stripped.substr(0, k), kNo,
       kNo},
      {"a put back stopped part-way, then edited at its end", original,
       original.substr(0, k) + stripped.substr(k, stripped.size() - k - 1) +
           "X",
       kNo, kNo},
  };
  for (const auto& c : cases) {
    WriteFile(original_, c.original);
    WriteFile(path_, c.current);
    StrippedText recorded;
    bool changes = false;
    ASSERT_EQ(StripResult::kStripped,
              MeasureStrip(original_.c_str(), &recorded, &changes, &reason_));
    EXPECT_TRUE(changes);
    ExpectLeft(c.what, recorded, c.live, c.stopped);
    EXPECT_EQ(c.stopped, IsLeftByStrip(path_.c_str(), original_.c_str(),
                                       nullptr, kStoppedUnrecorded))
        << c.what;
  }
  unlink(path_.c_str());
  for (LeftBy how : {kWholeWrites, kStoppedWrites, kStoppedUnrecorded})
    EXPECT_EQ(kFailed,
              IsLeftByStrip(path_.c_str(), original_.c_str(), nullptr, how));
}

// A run killed under a version whose engine stripped otherwise: the
// recorded text is the run's own, and so is that text written whole over
// the original; the text this version would make is not.
TEST_F(RewriteTest, TrustsTheRecordOverTheEngine) {
  const std::string original = WholeClass();
  const std::string stripped = WholeClassStripped();
  // What an older engine made of the original.
  const std::string older = stripped + "// kept by an older version\r\n";
  ASSERT_LT(older.size(), original.size());
  const StrippedText recorded = {older.size(),
                                 HashText(older.data(), older.size())};
  const size_t k = older.size() - 3;
  const struct {
    const char* what;
    std::string current;
    Answer live;
    Answer stopped;
  } cases[] = {
      {"the recorded text", older, kYes, kYes},
      {"the recorded text before the cut",
       older + original.substr(older.size()), kNo, kYes},
      {"the original", original, kYes, kYes},
      {"the original's start", original.substr(0, k), kNo, kYes},
      {"this version's stripped text", stripped, kNo, kNo},
      {"the recorded text edited", older + "//\r\n", kNo, kNo},
  };
  WriteFile(original_, original);
  for (const auto& c : cases) {
    WriteFile(path_, c.current);
    ExpectLeft(c.what, recorded, c.live, c.stopped);
    EXPECT_EQ(c.current == older ? kYes : kNo,
              HoldsStrippedText(path_.c_str(), recorded))
        << c.what;
  }
}

TEST_F(RewriteTest, MeasuresWhatTheStripWrites) {
  const std::string cases[] = {WholeClass(), "var int A;\r\n",
                               Utf16File(kLittle, Widen(WholeClass()))};
  for (const std::string& content : cases) {
    Write(content);
    StrippedText measured;
    bool changes = false;
    ASSERT_EQ(StripResult::kStripped,
              MeasureStrip(path_.c_str(), &measured, &changes, &reason_));
    EXPECT_TRUE(Strip()) << reason_;
    const std::string written = Read();
    EXPECT_EQ(written != content, changes);
    EXPECT_EQ(written.size(), measured.length);
    EXPECT_EQ(HashText(written.data(), written.size()), measured.hash);
    EXPECT_EQ(kYes, HoldsStrippedText(path_.c_str(), measured));
  }
  unlink(path_.c_str());
  StrippedText measured;
  bool changes = false;
  EXPECT_EQ(kStripFailed,
            MeasureStrip(path_.c_str(), &measured, &changes, &reason_));
  EXPECT_EQ(kFailed, HoldsStrippedText(path_.c_str(), measured));
}

TEST_F(RewriteTest, AMissingFileIsReported) {
  EXPECT_FALSE(Strip());
  EXPECT_STREQ(strerror(ENOENT), reason_);
  EXPECT_FALSE(std::ifstream(path_).good());
}

}  // namespace

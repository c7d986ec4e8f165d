#include "driver/record.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "stripper/text_hash.h"

namespace {

// The hash names texts in records that later versions read: its values
// must not change, on any platform.
TEST(TextHashTest, KeepsItsValues) {
  EXPECT_EQ(0x6c94c26715df4085ull, HashText("", 0));
  EXPECT_EQ(0xd3a90723dc12874cull, HashText("class A;\r\n", 10));
  EXPECT_EQ(0x21629f9b0768c378ull,
            HashText("defaultproperties\r\n{\r\n}\r\n", 24));
}

TEST(TextHashTest, IsTheSameWhateverPiecesTheTextComesIn) {
  const std::string text =
      "class Thing extends Actor;\r\nvar int Count;\r\n// \xC3\xA9\r\n";
  const uint64_t whole = HashText(text.data(), text.size());
  for (size_t first = 0; first <= text.size(); ++first) {
    for (size_t second = first; second <= text.size(); second += 3) {
      TextHash hash;
      StartHash(&hash);
      AddToHash(&hash, text.data(), first);
      AddToHash(&hash, text.data() + first, second - first);
      AddToHash(&hash, text.data() + second, text.size() - second);
      ASSERT_EQ(whole, FinishHash(&hash)) << first << " " << second;
    }
  }
}

// Texts that a run could confuse: one bit apart, zero bytes added at the
// end, the same bytes in another order, a start of the other.
TEST(TextHashTest, TellsNearTextsApart) {
  std::vector<std::string> texts = {"", std::string(1, '\0'),
                                    std::string(8, '\0'), std::string(9, '\0')};
  const std::string base = "defaultproperties\r\n{\r\n}\r\n";
  for (size_t i = 0; i <= base.size(); ++i) texts.push_back(base.substr(0, i));
  for (size_t i = 0; i < base.size(); ++i)
    for (int bit = 0; bit < 8; ++bit) {
      std::string flipped = base;
      flipped[i] = (char)(flipped[i] ^ (1 << bit));
      texts.push_back(flipped);
    }
  texts.push_back(base.substr(8) + base.substr(0, 8));
  std::vector<uint64_t> hashes;
  for (const std::string& text : texts)
    hashes.push_back(HashText(text.data(), text.size()));
  for (size_t i = 0; i < hashes.size(); ++i)
    for (size_t j = i + 1; j < hashes.size(); ++j) {
      if (texts[i] == texts[j]) continue;
      ASSERT_NE(hashes[i], hashes[j]) << i << " " << j;
    }
}

class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/record_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder_ = pattern;
    path_ = folder_ + "/BackupClasses.journal";
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(folder_.c_str());
  }
  std::string ReadFile() {
    std::ifstream in(path_, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  void WriteFile(const std::string& bytes) {
    std::ofstream(path_, std::ios::binary) << bytes;
  }
  // A record of these names, each with a length and hash of its own.
  std::string Written(const std::vector<std::string>& names) {
    RecordWriter writer;
    StartRecord(&writer);
    for (size_t i = 0; i < names.size(); ++i)
      AddRecordEntry(&writer, names[i].c_str(), i * 1000 + 7, ~0ull / (i + 1));
    EXPECT_TRUE(FinishRecord(&writer, path_.c_str()));
    return ReadFile();
  }
  std::string folder_;
  std::string path_;
};

// Names are read by their length: blanks, line ends and bytes beyond ASCII
// come back as they were written.
TEST_F(RecordTest, ReadsBackWhatWasWritten) {
  const std::vector<std::string> names = {"Alpha.uc",     "with blank.uc",
                                          "line\nend.uc", "end 1 2",
                                          "caf\xE9.uc",   "x"};
  Written(names);
  Record record;
  ASSERT_EQ(kRecordRead, ReadRecord(path_.c_str(), &record));
  ASSERT_EQ(names.size(), record.count);
  for (size_t i = 0; i < names.size(); ++i) {
    const RecordEntry* entry = FindEntry(&record, names[i].c_str());
    ASSERT_NE(nullptr, entry) << names[i];
    EXPECT_EQ(i * 1000 + 7, entry->length);
    EXPECT_EQ(~0ull / (i + 1), entry->hash);
  }
  EXPECT_EQ(nullptr, FindEntry(&record, "alpha.uc"));
  ReleaseRecord(&record);

  Written({});
  ASSERT_EQ(kRecordRead, ReadRecord(path_.c_str(), &record));
  EXPECT_EQ(0u, record.count);
  ReleaseRecord(&record);

  // Many entries: the text gathered in memory grows past a page many
  // times.
  std::vector<std::string> many;
  for (int i = 0; i < 3000; ++i) many.push_back("Gen" + std::to_string(i));
  Written(many);
  ASSERT_EQ(kRecordRead, ReadRecord(path_.c_str(), &record));
  ASSERT_EQ(many.size(), record.count);
  EXPECT_EQ(2999u * 1000 + 7, FindEntry(&record, "Gen2999")->length);
  ReleaseRecord(&record);
}

// Every start of a record (a write that a kill stopped) and every damaged
// copy is refused whole: none is read in part.
TEST_F(RecordTest, RefusesACutOrDamagedRecord) {
  const std::string whole = Written({"Alpha.uc", "Beta.uc"});
  std::vector<std::string> bad;
  for (size_t i = 0; i < whole.size(); ++i) bad.push_back(whole.substr(0, i));
  for (size_t i = 0; i < whole.size(); ++i) {
    std::string damaged = whole;
    damaged[i] = (char)(damaged[i] ^ 0x04);
    bad.push_back(damaged);
  }
  bad.push_back(whole + "\n");
  bad.push_back(whole + whole);
  bad.push_back("Alpha.uc\nBeta.uc\n");
  bad.push_back(std::string(100, '\0'));
  for (const std::string& text : bad) {
    WriteFile(text);
    Record record;
    ASSERT_EQ(kRecordTorn, ReadRecord(path_.c_str(), &record)) << text;
  }
}

// A record whose last line checks out but whose entries would take the
// tool out of the class folder, or whose count lies, is no record of ours.
TEST_F(RecordTest, RefusesEntriesNoRunWrites) {
  const std::string entries[] = {"0000000000000001 5 5 ../up\n",
                                 "0000000000000001 5 2 ..\n",
                                 "0000000000000001 5 1 .\n",
                                 "0000000000000001 5 3 a/b\n",
                                 "0000000000000001 5 3 a\\b\n",
                                 "0000000000000001 5 0 \n",
                                 "0000000000000001 05 1 a\n",
                                 "000000000000000G 5 1 a\n",
                                 "000000000000000A 5 1 a\n",
                                 "0000000000000001 5 1 ab\n",
                                 "0000000000000001 5 2 a\n",
                                 "0000000000000001 5 1 a\n"
                                 "0000000000000001 5 1 a"};
  for (const std::string& entry : entries) {
    const std::string body = "build record 1\n" + entry;
    char last[64];
    snprintf(last, sizeof last, "end 1 %016llx\n",
             (unsigned long long)HashText(body.data(), body.size()));
    WriteFile(body + last);
    Record record;
    EXPECT_EQ(kRecordTorn, ReadRecord(path_.c_str(), &record)) << entry;
  }
  // The same form with a plain name reads, and a wrong count does not.
  const std::string body = "build record 1\n0000000000000001 5 1 a\n";
  const uint64_t sum = HashText(body.data(), body.size());
  for (int count : {1, 2}) {
    char last[64];
    snprintf(last, sizeof last, "end %d %016llx\n", count,
             (unsigned long long)sum);
    WriteFile(body + last);
    Record record;
    EXPECT_EQ(count == 1 ? kRecordRead : kRecordTorn,
              ReadRecord(path_.c_str(), &record));
    if (count == 1) ReleaseRecord(&record);
  }
}

TEST_F(RecordTest, TellsAnAbsentRecordFromOneThatCannotBeRead) {
  Record record;
  EXPECT_EQ(kRecordAbsent, ReadRecord(path_.c_str(), &record));
  ASSERT_EQ(0, mkdir(path_.c_str(), 0700));
  EXPECT_EQ(kRecordFailed, ReadRecord(path_.c_str(), &record));
  rmdir(path_.c_str());
}

}  // namespace

#include "platform/wide_text.h"

#include <gtest/gtest.h>
#include <wchar.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

// UTF-16 units, held in wchar_t as on Windows.
typedef std::vector<wchar_t> Units;

std::string ToUtf8(const Units& units) {
  std::vector<char> text(3 * units.size() + 1);
  EXPECT_TRUE(WideToUtf8(units.data(), units.size(), text.data(), text.size()));
  return text.data();
}

// "refused" when the text is no name's UTF-8.
Units ToWide(const std::string& text) {
  std::vector<wchar_t> to(text.size() + 1);
  if (!Utf8ToWide(text.c_str(), to.data(), to.size())) return {L'!'};
  return Units(to.begin(), to.begin() + (long)wcslen(to.data()));
}

TEST(WideTextTest, NamesGoToUtf8AndBackExactly) {
  const struct {
    Units units;
    std::string text;
  } cases[] = {
      {{}, ""},
      {{L'A', L'b'}, "Ab"},
      {{L'J', L'o', L's', 0xE9}, "Jos\xC3\xA9"},
      {{0x414, 0x43C}, "\xD0\x94\xD0\xBC"},
      {{0x65E5, 0x672C}, "\xE6\x97\xA5\xE6\x9C\xAC"},
      // A pair is one character of four bytes.
      {{L'G', 0xD83D, 0xDE00}, "G\xF0\x9F\x98\x80"},
      // Lone surrogates, which Windows allows in names: three bytes each.
      {{0xD83D, L'x'},
       "\xED\xA0\xBD"
       "x"},
      {{0xDE00}, "\xED\xB8\x80"},
      {{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},
      {{L'a', 0xD800}, "a\xED\xA0\x80"},
      {{0xFFFF, 0x7FF, 0x800}, "\xEF\xBF\xBF\xDF\xBF\xE0\xA0\x80"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.text, ToUtf8(c.units)) << c.text;
    EXPECT_EQ(c.units, ToWide(c.text)) << c.text;
  }
}

TEST(WideTextTest, AnyUnitsComeBackExactly) {
  std::mt19937 random(7);
  // Rich in surrogates, so that lone ones meet in every order.
  const wchar_t picks[] = {L'a',   0xE9,   0x414,  0xD800, 0xDBFF, 0xDC00,
                           0xDFFF, 0xD83D, 0xDE00, 0xFFFD, 0x7FF,  0x800};
  for (int round = 0; round < 2000; ++round) {
    Units units(random() % 8);
    for (wchar_t& unit : units) unit = picks[random() % std::size(picks)];
    EXPECT_EQ(units, ToWide(ToUtf8(units)));
  }
}

TEST(WideTextTest, RefusesTextNoNameGives) {
  const char* cases[] = {
      "\x80",                  // a stray continuation byte
      "\xC3",                  // cut short
      "\xE6\x97",              // cut short
      "\xC3(",                 // a missing continuation byte
      "\xC0\xAF",              // overlong '/'
      "\xE0\x80\xAF",          // overlong '/'
      "\xF4\x90\x80\x80",      // past U+10FFFF
      "\xF8\x88\x80\x80\x80",  // five bytes
      // A pair spelt as two surrogates: a second spelling of one name.
      "\xED\xA0\xBD\xED\xB8\x80",
  };
  for (const char* text : cases) EXPECT_EQ(Units{L'!'}, ToWide(text)) << text;
}

TEST(WideTextTest, ConversionsFailRatherThanCutShort) {
  const wchar_t units[] = {L'A', 0xE9};
  char text[4];
  EXPECT_TRUE(WideToUtf8(units, 2, text, 4));
  EXPECT_FALSE(WideToUtf8(units, 2, text, 3));
  wchar_t wide[3];
  EXPECT_TRUE(Utf8ToWide("A\xC3\xA9", wide, 3));
  EXPECT_FALSE(Utf8ToWide("A\xC3\xA9", wide, 2));
  EXPECT_FALSE(Utf8ToWide("\xF0\x9F\x98\x80", wide, 2));
}

// Text shown in pieces, split anywhere, gives the units of the whole: a
// character cut by a piece's end waits for the next piece.
TEST(WideTextTest, ShownTextSplitAnywhereGivesTheWholeUnits) {
  const std::string text =
      "Jos\xC3\xA9 \xD0\x94 \xE6\x97\xA5 \xF0\x9F\x98\x80.";
  const Units whole = {L'J', L'o',   L's', 0xE9,   L' ',   0x414,
                       L' ', 0x65E5, L' ', 0xD83D, 0xDE00, L'.'};
  for (size_t cut = 0; cut <= text.size(); ++cut) {
    Units got;
    std::string held;
    for (const std::string& piece : {text.substr(0, cut), text.substr(cut)}) {
      held += piece;
      wchar_t units[32];
      size_t used = 0;
      size_t count =
          Utf8ToWideShown(held.data(), held.size(), units, 32, &used);
      got.insert(got.end(), units, units + count);
      held.erase(0, used);
    }
    EXPECT_EQ(whole, got) << cut;
    EXPECT_EQ("", held) << cut;
  }
}

TEST(WideTextTest, ShownTextMarksBytesThatStartNoCharacter) {
  const struct {
    std::string text;
    Units units;
    size_t used;
  } cases[] = {
      {"a\x80"
       "b",
       {L'a', 0xFFFD, L'b'},
       3},
      {"\xC3(", {0xFFFD, L'('}, 2},
      {"\xC0\xAF", {0xFFFD, 0xFFFD}, 2},
      // Cut short at the end: held back, not marked.
      {"a\xF0\x9F\x98", {L'a'}, 1},
      {"\xE6", {}, 0},
  };
  for (const auto& c : cases) {
    wchar_t units[8];
    size_t used = 0;
    size_t count =
        Utf8ToWideShown(c.text.data(), c.text.size(), units, 8, &used);
    EXPECT_EQ(c.units, Units(units, units + count)) << c.text;
    EXPECT_EQ(c.used, used) << c.text;
  }
  // Only whole characters go into the room there is.
  wchar_t units[2];
  size_t used = 0;
  EXPECT_EQ(1u, Utf8ToWideShown("a\xF0\x9F\x98\x80", 5, units, 2, &used));
  EXPECT_EQ(1u, used);
}

TEST(WideTextTest, MarksEachPairOnceAndKeepsLoneSurrogates) {
  Units units = {L'a', 0xD83D, 0xDE00, 0xDE00, 0xD83D, L'b', 0xD83D};
  units.resize(MarkPairs(units.data(), units.size(), L'?'));
  EXPECT_EQ((Units{L'a', L'?', 0xDE00, 0xD83D, L'b', 0xD83D}), units);
}

// The system's path limit counts units; a cut for a message falls between
// characters.
TEST(WideTextTest, LengthsInUnitsAndCutsBetweenCharacters) {
  const char* text = "a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80z";
  EXPECT_EQ(6u, WideLength(text));
  EXPECT_EQ(0u, WideLength(""));
  const size_t bytes[] = {0, 1, 3, 6, 6, 10, 11, 11};
  for (size_t units = 0; units < std::size(bytes); ++units)
    EXPECT_EQ(bytes[units], Utf8BytesWithin(text, units)) << units;
}

TEST(WideTextTest, SplitsTheCommandLineAsTheRuntimeDoes) {
  const struct {
    const wchar_t* line;
    std::vector<std::wstring> arguments;
  } cases[] = {
      {L"build", {L"build"}},
      {L"build Alpha  Beta\t", {L"build", L"Alpha", L"Beta"}},
      {L"\"C:\\Game Bin\\build.exe\" Alpha",
       {L"C:\\Game Bin\\build.exe", L"Alpha"}},
      // A quoted program name ends at its quote, with no escapes.
      {L"\"a\\\"b c", {L"a\\", L"b", L"c"}},
      {L"\"unclosed", {L"unclosed"}},
      {L"b \"My Package\" x\"y z\"", {L"b", L"My Package", L"xy z"}},
      {L"b \"\" \"\"\"\"", {L"b", L"", L"\""}},
      // Backslashes count only before a quote.
      {L"b a\\\\b\\ c\\", {L"b", L"a\\\\b\\", L"c\\"}},
      {L"b a\\\\\"b c\"", {L"b", L"a\\b c"}},
      {L"b a\\\\\\\"b c", {L"b", L"a\\\"b", L"c"}},
      // Two quotes inside a quoted part: one quote, and the part ends.
      {L"b \"a\"\"b c\"", {L"b", L"a\"b", L"c"}},
      {L"b \x414 \xD83D\xDE00", {L"b", L"\x414", L"\xD83D\xDE00"}},
  };
  for (const auto& c : cases) {
    std::vector<wchar_t> units(wcslen(c.line) + 1);
    std::vector<wchar_t*> arguments(16);
    int count = SplitCommandLine(c.line, units.data(), arguments.data(), 16);
    std::vector<std::wstring> got(arguments.begin(), arguments.begin() + count);
    EXPECT_EQ(c.arguments, got);
  }
}

}  // namespace

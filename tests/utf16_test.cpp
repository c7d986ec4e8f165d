#include "stripper/utf16.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

std::string Units(const std::vector<unsigned>& units, Utf16Order order) {
  std::string bytes;
  for (unsigned unit : units) {
    const char high = (char)(unit >> 8);
    const char low = (char)(unit & 0xFF);
    bytes +=
        order == kBigEndian ? std::string{high, low} : std::string{low, high};
  }
  return bytes;
}

std::string ToUtf8(const std::string& units, Utf16Order order) {
  std::string text(MeasureUtf8(units.data(), units.size(), order), '\0');
  EXPECT_EQ(text.size(),
            ConvertToUtf8(units.data(), units.size(), order, &text[0]));
  return text;
}

// The units of text, converted into a buffer of exactly capacity bytes;
// "failed" when the conversion gives false.
std::string ToUtf16(const std::string& text, Utf16Order order,
                    size_t capacity) {
  std::vector<char> to(capacity + 1);
  size_t written = 0;
  if (!ConvertToUtf16(text.data(), text.size(), order, to.data(), capacity,
                      &written))
    return "failed";
  EXPECT_LE(written, capacity);
  return std::string(to.data(), written);
}

const Utf16Order kOrders[] = {kLittleEndian, kBigEndian};

TEST(Utf16Test, FindsTheOrderOfAMarkedFileOfEvenLength) {
  const struct {
    std::string bytes;
    Utf16Order order;
  } cases[] = {
      {"", kNotUtf16},
      {"\xFF", kNotUtf16},
      {"\xFF\xFE", kLittleEndian},
      {"\xFE\xFF", kBigEndian},
      {"\xFF\xFE"
       "A\0"s,
       kLittleEndian},
      {"\xFE\xFF\0A"s, kBigEndian},
      // Odd length: stripped as bytes.
      {"\xFF\xFE"
       "A",
       kNotUtf16},
      {"\xFE\xFF\0A\0"s, kNotUtf16},
      // A UTF-8 mark, marks of the wrong shape and no mark.
      {"\xEF\xBB\xBF"
       "A",
       kNotUtf16},
      {"\xFE\xFE", kNotUtf16},
      {"\xFF\xFF", kNotUtf16},
      {"\xFE"
       "A",
       kNotUtf16},
      {"AB", kNotUtf16},
      {"A\xFF\xFE"
       "A",
       kNotUtf16},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.order, FindUtf16Order(c.bytes.data(), c.bytes.size()))
        << testing::PrintToString(c.bytes);
}

// Each sequence of units and its UTF-8 form, in both byte orders; the form
// converts back to exactly these units, which need every byte of room.
TEST(Utf16Test, ConvertsUnitsToUtf8AndBack) {
  const struct {
    std::vector<unsigned> units;
    std::string utf8;
  } cases[] = {
      {{}, ""},
      {{0x41, 0x0D, 0x0A}, "A\r\n"},
      {{0x00, 0x41}, "\0A"s},
      {{0x7F, 0x80}, "\x7F\xC2\x80"},
      {{0xE9}, "\xC3\xA9"},
      {{0x7FF, 0x800}, "\xDF\xBF\xE0\xA0\x80"},
      {{0x20AC}, "\xE2\x82\xAC"},
      {{0xFEFF, 0xFFFF}, "\xEF\xBB\xBF\xEF\xBF\xBF"},
      // Surrogate pairs: one four-byte sequence each.
      {{0xD83D, 0xDE00}, "\xF0\x9F\x98\x80"},
      {{0xD800, 0xDC00, 0xDBFF, 0xDFFF}, "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
      // Lone surrogates: three bytes each, so that they come back.
      {{0xD800, 0x41},
       "\xED\xA0\x80"
       "A"},
      {{0x41, 0xDC00}, "A\xED\xB0\x80"},
      {{0xD83D}, "\xED\xA0\xBD"},
      {{0xDE00, 0xD83D}, "\xED\xB8\x80\xED\xA0\xBD"},
      {{0xD800, 0xD800, 0xDC00}, "\xED\xA0\x80\xF0\x90\x80\x80"},
  };
  for (Utf16Order order : kOrders) {
    for (const auto& c : cases) {
      const std::string units = Units(c.units, order);
      SCOPED_TRACE(testing::PrintToString(c.utf8) + " order " +
                   std::to_string(order));
      EXPECT_EQ(c.utf8, ToUtf8(units, order));
      EXPECT_EQ(units, ToUtf16(c.utf8, order, units.size()));
      if (!units.empty()) {
        EXPECT_EQ("failed", ToUtf16(c.utf8, order, units.size() - 1));
      }
    }
  }
}

// Stripping joins pieces of the UTF-8 text: their units are the pieces'
// units joined, even where two lone surrogates meet and make a pair.
TEST(Utf16Test, JoinedPiecesGiveTheirUnitsJoined) {
  const std::string high = "\xED\xA0\x80";  // U+D800
  const std::string low = "\xED\xB0\x80";   // U+DC00
  for (Utf16Order order : kOrders) {
    EXPECT_EQ(Units({0xD800, 0xDC00}, order), ToUtf16(high + low, order, 4));
    EXPECT_EQ(Units({0xD800, 0x3B, 0xDC00}, order),
              ToUtf16(high + ";" + low, order, 6));
  }
}

TEST(Utf16Test, RoundTripIsExactForAnyUnits) {
  std::mt19937 random(20240701);
  for (Utf16Order order : kOrders) {
    // Every unit on its own, and between a letter and a high surrogate.
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
      for (const std::vector<unsigned>& sequence :
           {std::vector<unsigned>{unit},
            std::vector<unsigned>{0x41, unit, 0xD800}}) {
        const std::string units = Units(sequence, order);
        const std::string text = ToUtf8(units, order);
        ASSERT_EQ(units, ToUtf16(text, order, units.size())) << unit;
      }
    }
    // Random runs, rich in surrogates.
    for (int round = 0; round < 2000; ++round) {
      std::vector<unsigned> sequence(random() % 12);
      for (unsigned& unit : sequence)
        unit = random() % 2 ? 0xD800 + random() % 0x800 : random() % 0x10000;
      const std::string units = Units(sequence, order);
      ASSERT_EQ(units, ToUtf16(ToUtf8(units, order), order, units.size()))
          << round;
    }
  }
}

// Text that ConvertToUtf8 never writes is refused, not guessed at.
TEST(Utf16Test, RefusesWhatIsNotSuchUtf8) {
  const std::string cases[] = {
      "\x80",          // a continuation byte without a lead
      "A\xBF",         //
      "\xC3",          // a sequence cut short by the end
      "A\xE2\x82",     //
      "\xF0\x9F\x98",  //
      "\xC3"
      "A",  // a lead byte without its continuation
      "\xE2\x82"
      "A",                     //
      "\xC0\x80",              // overlong forms
      "\xC1\xBF",              //
      "\xE0\x80\x80",          //
      "\xE0\x9F\xBF",          //
      "\xF0\x80\x80\x80",      //
      "\xF0\x8F\xBF\xBF",      //
      "\xF4\x90\x80\x80",      // past U+10FFFF
      "\xF7\xBF\xBF\xBF",      //
      "\xF8\x88\x80\x80\x80",  // five bytes and more
      "\xFE",                  //
      "\xFF",                  //
  };
  for (Utf16Order order : kOrders)
    for (const std::string& text : cases)
      EXPECT_EQ("failed", ToUtf16(text, order, 64))
          << testing::PrintToString(text);
}

}  // namespace

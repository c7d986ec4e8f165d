/*
 * Decodes UTF-16 code units in either byte order into code points, joining a high surrogate with a
 * following low one, and encodes code points back into units. Encoding to and from UTF-8 goes
 * through Utf8Length, PutUtf8 and GetUtf8 from the platform's wide-text helpers. MeasureUtf8 and
 * ConvertToUtf8 walk the units with the same stepping, so the size the first reports is the size
 * the second writes.
 */
#include "stripper/utf16.h"

#include "platform/wide_text.h"

namespace {

// Bytes are read as unsigned so that one of 0x80 or more does not sign-extend. FE FF reads as
// 0xFEFF in big-endian order and as 0xFFFE in little-endian order.
unsigned ReadUnit(const char* at, Utf16Order order) {
  const unsigned char* b = (const unsigned char*)at;
  return order == kBigEndian ? (b[0] << 8) | b[1] : b[0] | (b[1] << 8);
}

void WriteUnit(unsigned unit, Utf16Order order, char* at) {
  unsigned char* b = (unsigned char*)at;
  b[order == kBigEndian ? 0 : 1] = (unsigned char)(unit >> 8);
  b[order == kBigEndian ? 1 : 0] = (unsigned char)(unit & 0xFF);
}

bool IsHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The code point that starts at units[at], a surrogate pair taken whole;
// *step is the number of bytes it takes.
unsigned ReadCodePoint(const char* units, size_t at, size_t size,
                       Utf16Order order, size_t* step) {
  const unsigned unit = ReadUnit(units + at, order);
  *step = 2;
  // A high surrogate is paired only when a whole next unit lies within size and that unit is a low
  // surrogate. Otherwise, as with a lone low surrogate, the unit itself is returned with a step of
  // 2.
  if (IsHighSurrogate(unit) && at + 4 <= size) {
    const unsigned low = ReadUnit(units + at + 2, order);
    if (IsLowSurrogate(low)) {
      *step = 4;
      // Example: D83D then DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return unit;
}

}  // namespace

Utf16Order FindUtf16Order(const char* bytes, size_t size) {
  if (size < kUtf16MarkSize || size % 2 != 0) return kNotUtf16;
  const unsigned char first = (unsigned char)bytes[0];
  const unsigned char second = (unsigned char)bytes[1];
  if (first == 0xFF && second == 0xFE) return kLittleEndian;
  if (first == 0xFE && second == 0xFF) return kBigEndian;
  return kNotUtf16;
}

uint64_t MeasureUtf8(const char* units, size_t size, Utf16Order order) {
  uint64_t length = 0;
  size_t step = 0;
  // The loop stops once fewer than two bytes remain.
  for (size_t at = 0; at + 2 <= size; at += step)
    length += Utf8Length(ReadCodePoint(units, at, size, order, &step));
  return length;
}

size_t ConvertToUtf8(const char* units, size_t size, Utf16Order order,
                     char* to) {
  char* out = to;
  size_t step = 0;
  for (size_t at = 0; at + 2 <= size; at += step)
    out = PutUtf8(ReadCodePoint(units, at, size, order, &step), out);
  return (size_t)(out - to);
}

bool ConvertToUtf16(const char* text, size_t size, Utf16Order order, char* to,
                    size_t capacity, size_t* written) {
  size_t out = 0;
  size_t at = 0;
  while (at < size) {
    unsigned point;
    const size_t length = GetUtf8(text + at, size - at, &point);
    if (length == 0) return false;
    at += length;
    const size_t units = point < 0x10000 ? 1 : 2;
    // out never passes capacity, so this subtraction cannot wrap. A pair needs four free bytes.
    if (capacity - out < units * 2) return false;
    if (units == 1) {
      WriteUnit(point, order, to + out);
    } else {
      // This reverses the example above: 0x1F600 - 0x10000 = 0xF600, which splits into 0xD83D and
      // 0xDE00.
      WriteUnit(0xD800 + ((point - 0x10000) >> 10), order, to + out);
      WriteUnit(0xDC00 + ((point - 0x10000) & 0x3FF), order, to + out + 2);
    }
    out += units * 2;
  }
  *written = out;
  return true;
}

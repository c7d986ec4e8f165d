#include "stripper/utf16.h"

namespace {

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
  if (IsHighSurrogate(unit) && at + 4 <= size) {
    const unsigned low = ReadUnit(units + at + 2, order);
    if (IsLowSurrogate(low)) {
      *step = 4;
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return unit;
}

unsigned Utf8Length(unsigned point) {
  return point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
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
  for (size_t at = 0; at + 2 <= size; at += step)
    length += Utf8Length(ReadCodePoint(units, at, size, order, &step));
  return length;
}

size_t ConvertToUtf8(const char* units, size_t size, Utf16Order order,
                     char* to) {
  unsigned char* out = (unsigned char*)to;
  size_t step = 0;
  for (size_t at = 0; at + 2 <= size; at += step) {
    const unsigned point = ReadCodePoint(units, at, size, order, &step);
    // The lead byte holds the length's marker and the top bits; each
    // continuation byte six bits, the lowest last.
    static const unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
    const unsigned length = Utf8Length(point);
    unsigned shift = 6 * (length - 1);
    *out++ = (unsigned char)(kLead[length] | (point >> shift));
    while (shift > 0) {
      shift -= 6;
      *out++ = (unsigned char)(0x80 | ((point >> shift) & 0x3F));
    }
  }
  return (size_t)(out - (unsigned char*)to);
}

bool ConvertToUtf16(const char* text, size_t size, Utf16Order order, char* to,
                    size_t capacity, size_t* written) {
  const unsigned char* in = (const unsigned char*)text;
  size_t out = 0;
  size_t at = 0;
  while (at < size) {
    const unsigned lead = in[at];
    unsigned length = lead < 0x80   ? 1
                      : lead < 0xC0 ? 0
                      : lead < 0xE0 ? 2
                      : lead < 0xF0 ? 3
                      : lead < 0xF8 ? 4
                                    : 0;
    if (length == 0 || size - at < length) return false;
    unsigned point = length == 1 ? lead : lead & (0x7F >> length);
    for (unsigned i = 1; i < length; ++i) {
      if ((in[at + i] & 0xC0) != 0x80) return false;
      point = (point << 6) | (in[at + i] & 0x3F);
    }
    if (Utf8Length(point) != length || point > 0x10FFFF) return false;
    at += length;
    const size_t units = point < 0x10000 ? 1 : 2;
    if (capacity - out < units * 2) return false;
    if (units == 1) {
      WriteUnit(point, order, to + out);
    } else {
      WriteUnit(0xD800 + ((point - 0x10000) >> 10), order, to + out);
      WriteUnit(0xDC00 + ((point - 0x10000) & 0x3FF), order, to + out + 2);
    }
    out += units * 2;
  }
  *written = out;
  return true;
}

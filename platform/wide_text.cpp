#include "platform/wide_text.h"

#include <string.h>

namespace {

bool IsHighSurrogate(unsigned unit) { return unit >= 0xD800 && unit < 0xDC00; }
bool IsLowSurrogate(unsigned unit) { return unit >= 0xDC00 && unit < 0xE000; }

// The code point at units[at], a surrogate pair taken whole; *step is the
// number of units it takes.
unsigned ReadUnits(const wchar_t* units, size_t at, size_t count,
                   size_t* step) {
  const unsigned unit = (unsigned)units[at] & 0xFFFF;
  *step = 1;
  if (IsHighSurrogate(unit) && at + 1 < count) {
    const unsigned low = (unsigned)units[at + 1] & 0xFFFF;
    if (IsLowSurrogate(low)) {
      *step = 2;
      return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
  }
  return unit;
}

// Writes point as one or two units at to; gives the number written, 0 when
// they do not fit in room.
size_t WriteUnits(unsigned point, wchar_t* to, size_t room) {
  if (point < 0x10000) {
    if (room < 1) return 0;
    to[0] = (wchar_t)point;
    return 1;
  }
  if (room < 2) return 0;
  to[0] = (wchar_t)(0xD800 + ((point - 0x10000) >> 10));
  to[1] = (wchar_t)(0xDC00 + ((point - 0x10000) & 0x3FF));
  return 2;
}

// The number of bytes a sequence that starts with lead takes; 0 for a byte
// that starts none.
size_t SequenceLength(unsigned char lead) {
  return lead < 0x80   ? 1
         : lead < 0xC2 ? 0
         : lead < 0xE0 ? 2
         : lead < 0xF0 ? 3
         : lead < 0xF5 ? 4
                       : 0;
}

// True when in[0, size) is the start of a sequence that the end cuts short.
bool IsCutShort(const unsigned char* in, size_t size) {
  if (SequenceLength(in[0]) <= size) return false;
  for (size_t i = 1; i < size; ++i)
    if ((in[i] & 0xC0) != 0x80) return false;
  return true;
}

}  // namespace

size_t Utf8Length(unsigned point) {
  return point < 0x80 ? 1 : point < 0x800 ? 2 : point < 0x10000 ? 3 : 4;
}

char* PutUtf8(unsigned point, char* to) {
  // The lead byte holds the length's marker and the top bits; each
  // continuation byte six bits, the lowest last.
  static const unsigned char kLead[] = {0, 0, 0xC0, 0xE0, 0xF0};
  const size_t length = Utf8Length(point);
  unsigned shift = 6 * (unsigned)(length - 1);
  *to++ = (char)(kLead[length] | (point >> shift));
  while (shift > 0) {
    shift -= 6;
    *to++ = (char)(0x80 | ((point >> shift) & 0x3F));
  }
  return to;
}

size_t GetUtf8(const char* text, size_t size, unsigned* point) {
  const unsigned char* in = (const unsigned char*)text;
  if (size == 0) return 0;
  const size_t length = SequenceLength(in[0]);
  if (length == 0 || length > size) return 0;
  unsigned value = length == 1 ? in[0] : in[0] & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    if ((in[i] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (in[i] & 0x3F);
  }
  if (Utf8Length(value) != length || value > 0x10FFFF) return 0;
  *point = value;
  return length;
}

bool WideToUtf8(const wchar_t* units, size_t count, char* to, size_t capacity) {
  size_t used = 0;
  size_t step = 0;
  for (size_t at = 0; at < count; at += step) {
    const unsigned point = ReadUnits(units, at, count, &step);
    if (capacity - used <= Utf8Length(point)) return false;
    used = (size_t)(PutUtf8(point, to + used) - to);
  }
  if (capacity == used) return false;
  to[used] = 0;
  return true;
}

bool Utf8ToWide(const char* text, wchar_t* to, size_t capacity) {
  const size_t size = strlen(text);
  size_t count = 0;
  unsigned previous = 0;
  for (size_t at = 0, step = 0; at < size; at += step) {
    unsigned point;
    step = GetUtf8(text + at, size - at, &point);
    // A pair is written as one sequence: its halves apart would be a second
    // spelling of the same name.
    if (step == 0 || (IsHighSurrogate(previous) && IsLowSurrogate(point)))
      return false;
    const size_t written = WriteUnits(point, to + count, capacity - count);
    if (written == 0) return false;
    count += written;
    previous = point;
  }
  if (count == capacity) return false;
  to[count] = 0;
  return true;
}

size_t Utf8ToWideShown(const char* text, size_t size, wchar_t* to,
                       size_t capacity, size_t* used) {
  size_t count = 0;
  size_t at = 0;
  while (at < size) {
    unsigned point = 0xFFFD;
    size_t step = GetUtf8(text + at, size - at, &point);
    if (step == 0) {
      if (IsCutShort((const unsigned char*)text + at, size - at)) break;
      step = 1;
    }
    const size_t written = WriteUnits(point, to + count, capacity - count);
    if (written == 0) break;
    count += written;
    at += step;
  }
  *used = at;
  return count;
}

size_t MarkPairs(wchar_t* units, size_t count, wchar_t mark) {
  size_t kept = 0;
  size_t step = 0;
  for (size_t at = 0; at < count; at += step) {
    const unsigned point = ReadUnits(units, at, count, &step);
    units[kept++] = step == 2 ? mark : (wchar_t)point;
  }
  return kept;
}

size_t WideLength(const char* text) {
  size_t units = 0;
  for (const unsigned char* c = (const unsigned char*)text; *c != 0; ++c) {
    // Each lead byte starts a unit; a four-byte sequence takes two.
    if ((*c & 0xC0) != 0x80) ++units;
    if (*c >= 0xF0) ++units;
  }
  return units;
}

size_t Utf8BytesWithin(const char* text, size_t units) {
  size_t bytes = 0;
  size_t used = 0;
  const unsigned char* in = (const unsigned char*)text;
  while (in[bytes] != 0) {
    size_t length = 1;
    while ((in[bytes + length] & 0xC0) == 0x80) ++length;
    const size_t need = in[bytes] >= 0xF0 ? 2 : 1;
    if (used + need > units) break;
    used += need;
    bytes += length;
  }
  return bytes;
}

int SplitCommandLine(const wchar_t* line, wchar_t* units, wchar_t** arguments,
                     int most) {
  const wchar_t* p = line;
  wchar_t* out = units;
  int count = 0;
  if (most > 0) arguments[count++] = out;
  // The program name: no escapes, as no file name holds a quote.
  if (*p == L'"') {
    while (*++p != L'"' && *p != 0) *out++ = *p;
    if (*p == L'"') ++p;
  } else {
    while (*p != 0 && *p != L' ' && *p != L'\t') *out++ = *p++;
  }
  *out++ = 0;
  for (;;) {
    while (*p == L' ' || *p == L'\t') ++p;
    if (*p == 0) break;
    if (count < most) arguments[count++] = out;
    bool quoted = false;
    for (;;) {
      size_t slashes = 0;
      while (*p == L'\\') {
        ++p;
        ++slashes;
      }
      bool copy = true;
      if (*p == L'"') {
        if (slashes % 2 == 0) {
          // Two quotes inside a quoted part: one literal quote, and the
          // part ends.
          if (quoted && p[1] == L'"')
            ++p;
          else
            copy = false;
          quoted = !quoted;
        }
        slashes /= 2;
      }
      for (; slashes > 0; --slashes) *out++ = L'\\';
      if (*p == 0 || (!quoted && (*p == L' ' || *p == L'\t'))) break;
      if (copy) *out++ = *p;
      ++p;
    }
    *out++ = 0;
  }
  return count;
}

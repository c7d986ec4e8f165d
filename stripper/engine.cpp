// The stripping engine. Every search stops at the first zero byte at or after
// its start, like a search in a zero-terminated string.
//
// Cost stays linear in the text: no byte is searched again once the cursor
// has passed it. The searches that a pass repeats from the cursor on every
// step are merged into one forward scan, which stops at the earliest of the
// things looked for: the keyword pattern, the stop marker or the zero byte; a
// brace or a semicolon; either brace. The earliest of several searches is
// what ComesFirst asks about, so the result is the same as searching for
// each one on its own. The walk back from a keyword keeps what it has already
// seen of the line, so a line full of keywords is walked once.
//
// On x86 processors with AVX2 the scans test 32 bytes at a time and hand the
// last few bytes to plain byte loops; elsewhere, or with
// STRIP_ENGINE_PORTABLE defined, the byte loops do all the work. No load
// reads past the terminating zero at bytes[size].
#include "stripper/engine.h"

#include <string.h>

#if !defined(STRIP_ENGINE_PORTABLE) && defined(__GNUC__) && \
    (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define STRIP_ENGINE_WIDE 1
#define WIDE_SCAN __attribute__((target("avx2,popcnt,bmi")))
#endif

namespace {

const char kStopMarker[] = "defaultproperties";
const size_t kStopMarkerLength = sizeof(kStopMarker) - 1;

// What a pass looks for: lead followed by word. The block pass uses the lead
// "\r\n" with the keyword, so the joined pattern is never built.
struct Pattern {
  const char* lead;
  size_t leadLength;
  const char* word;
  size_t wordLength;
};

enum Found { kFoundZero, kFoundPattern, kFoundStop };

// Where a walk back from a keyword stopped.
enum Walk { kWalkNone, kWalkLineBreak, kWalkComment };

void Emit(SpanSink sink, const char* bytes, size_t from, size_t to) {
  if (to > from) sink.emit(sink.context, bytes + from, to - from);
}

size_t PatternLength(const Pattern& pattern) {
  return pattern.leadLength + pattern.wordLength;
}

char PatternByte(const Pattern& pattern, size_t i) {
  return i < pattern.leadLength ? pattern.lead[i]
                                : pattern.word[i - pattern.leadLength];
}

// Candidates are few and patterns short: a plain loop beats a call.
bool SameBytes(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A match must lie wholly before the first zero, which is at or before size;
// the length test keeps the compare inside the text.
bool PatternAt(const char* t, size_t size, size_t p, const Pattern& pattern) {
  if (PatternLength(pattern) > size - p) return false;
  return SameBytes(t + p, pattern.lead, pattern.leadLength) &&
         SameBytes(t + p + pattern.leadLength, pattern.word,
                   pattern.wordLength);
}

bool StopMarkerAt(const char* t, size_t size, size_t p) {
  return kStopMarkerLength <= size - p &&
         SameBytes(t + p, kStopMarker, kStopMarkerLength);
}

// Whether the search for the pattern or the stop marker ends at p.
bool EndsSearch(const char* t, size_t size, size_t p, const Pattern& pattern,
                Found* found) {
  if (t[p] == 0) {
    *found = kFoundZero;
    return true;
  }
  if (PatternAt(t, size, p, pattern)) {
    *found = kFoundPattern;
    return true;
  }
  if (StopMarkerAt(t, size, p)) {
    *found = kFoundStop;
    return true;
  }
  return false;
}

#ifdef STRIP_ENGINE_WIDE

// Asked once; the program is single-threaded.
bool HaveWideScans() {
  static int have = -1;
  if (have < 0) have = __builtin_cpu_supports("avx2") ? 1 : 0;
  return have == 1;
}

WIDE_SCAN __m256i Load32(const char* p) {
  return _mm256_loadu_si256((const __m256i*)p);
}

// Each byte of the result is all ones where block holds c.
WIDE_SCAN __m256i Same32(__m256i block, char c) {
  return _mm256_cmpeq_epi8(block, _mm256_set1_epi8(c));
}

// One bit for each byte, from its top bit. The slowest operation of a step,
// so the steps combine their comparisons first and take one mask.
WIDE_SCAN unsigned Mask32(__m256i bytes) {
  return (unsigned)_mm256_movemask_epi8(bytes);
}

WIDE_SCAN __m256i Or32(__m256i a, __m256i b) { return _mm256_or_si256(a, b); }

WIDE_SCAN __m256i And32(__m256i a, __m256i b) { return _mm256_and_si256(a, b); }

// The 32-byte steps of FindPatternOrStop. A candidate has the first and the
// last byte of the pattern or of the stop marker in place, or is a zero.
// Returns true with the result in *at, or false with *from where the byte
// loop takes over, close to the end of the text.
WIDE_SCAN bool FindPatternOrStopWide(const char* t, size_t size, size_t* from,
                                     const Pattern& pattern, Found* found,
                                     size_t* at) {
  const size_t patternLast = PatternLength(pattern) - 1;
  const size_t stopLast = kStopMarkerLength - 1;
  const size_t reach = (patternLast > stopLast ? patternLast : stopLast) + 32;
  const char patternFirstByte = PatternByte(pattern, 0);
  const char patternLastByte = PatternByte(pattern, patternLast);
  size_t i = *from;
  for (; size + 1 >= reach && i <= size + 1 - reach; i += 32) {
    const __m256i head = Load32(t + i);
    const __m256i pattern32 =
        And32(Same32(head, patternFirstByte),
              Same32(Load32(t + i + patternLast), patternLastByte));
    const __m256i stop32 =
        And32(Same32(head, kStopMarker[0]),
              Same32(Load32(t + i + stopLast), kStopMarker[stopLast]));
    unsigned mask = Mask32(Or32(Same32(head, 0), Or32(pattern32, stop32)));
    for (; mask != 0; mask &= mask - 1) {
      const size_t p = i + (size_t)__builtin_ctz(mask);
      if (EndsSearch(t, size, p, pattern, found)) {
        *at = p;
        return true;
      }
    }
  }
  *from = i;
  return false;
}

// The 32-byte steps of FindEitherOrZero, as above.
WIDE_SCAN bool FindEitherOrZeroWide(const char* t, size_t size, size_t* from,
                                    char a, char b, size_t* at) {
  size_t i = *from;
  for (; i + 32 <= size + 1; i += 32) {
    const __m256i block = Load32(t + i);
    const unsigned mask = Mask32(
        Or32(Same32(block, 0), Or32(Same32(block, a), Same32(block, b))));
    if (mask != 0) {
      *at = i + (size_t)__builtin_ctz(mask);
      return true;
    }
  }
  *from = i;
  return false;
}

// The 32-byte steps of SkipBalancedBlock, as above; *depth carries over to
// the byte loop.
WIDE_SCAN bool SkipBalancedWide(const char* t, size_t size, size_t* from,
                                size_t* depth, size_t* at) {
  size_t i = *from;
  for (; i + 32 <= size + 1; i += 32) {
    const __m256i block = Load32(t + i);
    const __m256i opens32 = Same32(block, '{');
    const __m256i closes32 = Same32(block, '}');
    const __m256i zeros32 = Same32(block, 0);
    if (Mask32(Or32(zeros32, Or32(opens32, closes32))) == 0) continue;
    const unsigned opens = Mask32(opens32);
    const unsigned closes = Mask32(closes32);
    const unsigned zeros = Mask32(zeros32);
    const unsigned closeCount = (unsigned)__builtin_popcount(closes);
    // Without a zero, and with fewer closing braces than the depth, these 32
    // bytes cannot end the body: count them whole.
    if (zeros == 0 && closeCount < *depth) {
      *depth = *depth + (unsigned)__builtin_popcount(opens) - closeCount;
      continue;
    }
    for (unsigned mask = opens | closes | zeros; mask != 0; mask &= mask - 1) {
      const unsigned bit = mask & (0u - mask);
      if (bit & zeros) {
        *at = kUnbalanced;
        return true;
      }
      if (bit & opens) {
        ++*depth;
      } else if (--*depth == 0) {
        *at = i + (size_t)__builtin_ctz(bit) + 1;
        return true;
      }
    }
  }
  *from = i;
  return false;
}

#endif  // STRIP_ENGINE_WIDE

// The first position at or after from where the pattern or the stop marker
// starts, or that holds the zero byte ending the search. The pattern's first
// byte is never 'd', so the two never start at the same position.
size_t FindPatternOrStop(const char* t, size_t size, size_t from,
                         const Pattern& pattern, Found* found) {
  size_t i = from;
#ifdef STRIP_ENGINE_WIDE
  size_t at;
  if (HaveWideScans() &&
      FindPatternOrStopWide(t, size, &i, pattern, found, &at))
    return at;
#endif
  const char patternFirst = PatternByte(pattern, 0);
  for (;; ++i) {
    const char c = t[i];
    if ((c == 0 || c == patternFirst || c == kStopMarker[0]) &&
        EndsSearch(t, size, i, pattern, found))
      return i;
  }
}

// The first position at or after from that holds a or b, or the zero byte.
// There always is one: bytes[size] is zero.
size_t FindEitherOrZero(const char* t, size_t size, size_t from, char a,
                        char b) {
  size_t i = from;
#ifdef STRIP_ENGINE_WIDE
  size_t at;
  if (HaveWideScans() && FindEitherOrZeroWide(t, size, &i, a, b, &at))
    return at;
#else
  (void)size;
#endif
  for (;; ++i) {
    const char c = t[i];
    if (c == 0 || c == a || c == b) return i;
  }
}

// Looks at the byte pairs at positions start, start - 1, ..., floor for the
// line break CR LF (tested first) or the comment opener "//". Returns what it
// met, with its position in *at.
Walk WalkBack(const char* t, size_t start, size_t floor, size_t* at) {
  for (size_t s = start + 1; s-- > floor;) {
    if (t[s] == '\r' && t[s + 1] == '\n') {
      *at = s;
      return kWalkLineBreak;
    }
    if (t[s] == '/' && t[s + 1] == '/') {
      *at = s;
      return kWalkComment;
    }
  }
  return kWalkNone;
}

// What the walk backs of one pass have seen: the pairs at positions
// (low, high] hold neither a line break nor a comment opener, and the pair
// at low holds `walk` (kWalkNone: none down to the start of the text).
// Keywords come in text order, so each new walk only needs the positions
// above high.
struct WalkMemo {
  bool known;
  size_t low;
  size_t high;
  Walk walk;
};

Walk WalkBackFromKeyword(const char* t, size_t m, WalkMemo* memo, size_t* at) {
  if (m == 0) return kWalkNone;
  const size_t start = m - 1;
  size_t found = 0;
  Walk walk;
  if (memo->known && start >= memo->high) {
    walk = start > memo->high ? WalkBack(t, start, memo->high + 1, &found)
                              : kWalkNone;
    if (walk == kWalkNone) {
      walk = memo->walk;
      found = memo->low;
    }
  } else {
    walk = WalkBack(t, start, 0, &found);
  }
  memo->known = true;
  memo->low = found;
  memo->high = start;
  memo->walk = walk;
  *at = found;
  return walk;
}

// The choice of declaration form, with the cursor at the line break before
// the matched line. Returns false when the form is undefined (no brace or
// semicolon follows, or the braces never balance): the caller then emits the
// rest unchanged.
bool TakeDeclaration(ClassText text, SpanSink sink, size_t* cursor) {
  const size_t first =
      FindEitherOrZero(text.bytes, text.size, *cursor, '{', ';');
  if (text.bytes[first] == '{') {
    const size_t end = SkipBalancedBlock(text, first);
    if (end == kUnbalanced) return false;
    *cursor = end;
    return true;
  }
  if (text.bytes[first] == ';') {
    Emit(sink, text.bytes, *cursor, first);
    *cursor = first;
    return true;
  }
  return false;
}

}  // namespace

size_t SkipBalancedBlock(ClassText text, size_t open) {
  const char* t = text.bytes;
  if (open >= text.size) return kUnbalanced;
  size_t depth = 1;
  size_t i = open + 1;
#ifdef STRIP_ENGINE_WIDE
  size_t at;
  if (HaveWideScans() && SkipBalancedWide(t, text.size, &i, &depth, &at))
    return at;
#endif
  for (;; ++i) {
    const char c = t[i];
    if (c == 0) return kUnbalanced;
    if (c == '{') {
      ++depth;
    } else if (c == '}' && --depth == 0) {
      return i + 1;
    }
  }
}

void StripFunctionsText(ClassText text, SpanSink sink) {
  const char* t = text.bytes;
  const Pattern pattern = {"", 0, "function", 8};
  WalkMemo memo = {false, 0, 0, kWalkNone};
  size_t cursor = 0;
  for (;;) {
    Found found;
    const size_t m = FindPatternOrStop(t, text.size, cursor, pattern, &found);
    if (found != kFoundPattern) break;
    size_t s = 0;
    const Walk walk = WalkBackFromKeyword(t, m, &memo, &s);
    if (walk == kWalkComment) {
      // Keep the comment up to the keyword's first letter, so the next
      // search starts past this occurrence.
      Emit(sink, t, cursor, m + 1);
      cursor = m + 1;
      continue;
    }
    // A keyword on the first line, or a line break already behind the cursor
    // (a second declaration on one line): left as it is.
    if (walk == kWalkNone || s < cursor) break;
    Emit(sink, t, cursor, s);
    cursor = s;
    if (!TakeDeclaration(text, sink, &cursor)) break;
  }
  Emit(sink, t, cursor, text.size);
}

void StripBlocksText(ClassText text, const char* keyword, SpanSink sink) {
  const char* t = text.bytes;
  const Pattern pattern = {"\r\n", 2, keyword, strlen(keyword)};
  size_t cursor = 0;
  for (;;) {
    Found found;
    const size_t m = FindPatternOrStop(t, text.size, cursor, pattern, &found);
    if (found != kFoundPattern) break;
    Emit(sink, t, cursor, m);
    cursor = m;
    if (!TakeDeclaration(text, sink, &cursor)) break;
  }
  Emit(sink, t, cursor, text.size);
}

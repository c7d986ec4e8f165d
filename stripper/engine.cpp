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
// seen of the line, so a line full of keywords is walked once. The
// replicated names take one more scan, which stops at the replication block,
// and sit in a hash table, so a removed construct costs one look-up of the
// name before its parameter list.
//
// On x86 processors with AVX2 the scans test 32 bytes at a time and hand the
// last few bytes to plain byte loops; elsewhere, or with
// STRIP_ENGINE_PORTABLE defined, the byte loops do all the work. No load
// reads past the terminating zero at bytes[size].
#include "stripper/engine.h"

#include <stdint.h>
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

// What a search looks for: lead followed by word, the word in any ASCII
// letter case when foldWord is set. The block pass uses the lead "\r\n"
// with the keyword, so the joined pattern is never built.
struct Pattern {
  const char* lead;
  size_t leadLength;
  const char* word;
  size_t wordLength;
  bool foldWord;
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

char LowerByte(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

char UpperByte(char c) { return c >= 'a' && c <= 'z' ? (char)(c - 32) : c; }

// The pattern's byte i as it may stand in the text: *lower and *upper are
// its two letter cases, or the byte twice where case matters or it is no
// letter.
void PatternByte(const Pattern& pattern, size_t i, char* lower, char* upper) {
  if (i < pattern.leadLength) {
    *lower = *upper = pattern.lead[i];
    return;
  }
  const char c = pattern.word[i - pattern.leadLength];
  *lower = pattern.foldWord ? LowerByte(c) : c;
  *upper = pattern.foldWord ? UpperByte(c) : c;
}

// Candidates are few and patterns short: a plain loop beats a call.
bool SameBytes(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (a[i] != b[i]) return false;
  return true;
}

bool SameBytesFolded(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (LowerByte(a[i]) != LowerByte(b[i])) return false;
  return true;
}

// A match must lie wholly before the first zero, which is at or before size;
// the length test keeps the compare inside the text.
bool PatternAt(const char* t, size_t size, size_t p, const Pattern& pattern) {
  if (PatternLength(pattern) > size - p) return false;
  const char* word = t + p + pattern.leadLength;
  return SameBytes(t + p, pattern.lead, pattern.leadLength) &&
         (pattern.foldWord
              ? SameBytesFolded(word, pattern.word, pattern.wordLength)
              : SameBytes(word, pattern.word, pattern.wordLength));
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

// Each byte of the result is all ones where block holds lower or upper.
WIDE_SCAN __m256i SameEither32(__m256i block, char lower, char upper) {
  return Or32(Same32(block, lower), Same32(block, upper));
}

// The 32-byte steps of FindPatternOrStop. A candidate has the first and the
// last byte of the pattern (in either case where it folds) or of the stop
// marker in place, or is a zero. Returns true with the result in *at, or
// false with *from where the byte loop takes over, close to the end of the
// text.
WIDE_SCAN bool FindPatternOrStopWide(const char* t, size_t size, size_t* from,
                                     const Pattern& pattern, Found* found,
                                     size_t* at) {
  const size_t patternLast = PatternLength(pattern) - 1;
  const size_t stopLast = kStopMarkerLength - 1;
  const size_t reach = (patternLast > stopLast ? patternLast : stopLast) + 32;
  char firstLower, firstUpper, lastLower, lastUpper;
  PatternByte(pattern, 0, &firstLower, &firstUpper);
  PatternByte(pattern, patternLast, &lastLower, &lastUpper);
  size_t i = *from;
  for (; size + 1 >= reach && i <= size + 1 - reach; i += 32) {
    const __m256i head = Load32(t + i);
    const __m256i pattern32 =
        And32(SameEither32(head, firstLower, firstUpper),
              SameEither32(Load32(t + i + patternLast), lastLower, lastUpper));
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
// byte is never 'd' or 'D', so the two never start at the same position.
size_t FindPatternOrStop(const char* t, size_t size, size_t from,
                         const Pattern& pattern, Found* found) {
  size_t i = from;
#ifdef STRIP_ENGINE_WIDE
  size_t at;
  if (HaveWideScans() &&
      FindPatternOrStopWide(t, size, &i, pattern, found, &at))
    return at;
#endif
  char firstLower, firstUpper;
  PatternByte(pattern, 0, &firstLower, &firstUpper);
  for (;; ++i) {
    const char c = t[i];
    if ((c == 0 || c == firstLower || c == firstUpper || c == kStopMarker[0]) &&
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

// ---- Replicated names ----------------------------------------------------

bool IsIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsSpace(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }

// The body of the replication block: the first line-start "replication" (any
// letter case, only blanks before it on its line) that has, after white
// space, an opening brace; the brace also makes it a whole word. The body
// runs from after that brace to the first closing brace. False when there is
// none.
bool FindReplicationBody(ClassText text, size_t* begin, size_t* end) {
  const char* t = text.bytes;
  const Pattern pattern = {"", 0, "replication", 11, true};
  for (size_t from = 0;;) {
    Found found;
    const size_t p = FindPatternOrStop(t, text.size, from, pattern, &found);
    if (found == kFoundZero) return false;
    from = p + 1;
    if (found != kFoundPattern) continue;
    // Each walk back crosses only the blanks right before its own word.
    size_t s = p;
    while (s > 0 && IsBlank(t[s - 1])) --s;
    if (s > 0 && t[s - 1] != '\r' && t[s - 1] != '\n') continue;
    size_t q = p + 11;
    while (IsSpace(t[q])) ++q;
    if (t[q] != '{') continue;
    const size_t close = FindEitherOrZero(t, text.size, q + 1, '}', '}');
    if (t[close] != '}') return false;
    *begin = q + 1;
    *end = close;
    return true;
  }
}

typedef void (*NameFn)(void* context, const char* name, size_t length);

// Hands every name of the replication body to take, in text order,
// duplicates included. A comment is a separator: "/*" to the next "*/" (or
// the body's end) and "//" up to the next line feed. Statements end at ';';
// in each, the identifiers after the parenthesis that balances the first
// '(' are names, unless they start with a digit.
void ScanReplicatedNames(ClassText text, NameFn take, void* context) {
  size_t i = 0;
  size_t end = 0;
  if (!FindReplicationBody(text, &i, &end)) return;
  const char* t = text.bytes;
  enum { kBeforeParen, kInParens, kAfterParens } phase = kBeforeParen;
  size_t depth = 0;
  while (i < end) {
    const char c = t[i];
    if (c == '/' && i + 1 < end && t[i + 1] == '*') {
      i += 2;
      while (i + 1 < end && !(t[i] == '*' && t[i + 1] == '/')) ++i;
      i = i + 1 < end ? i + 2 : end;
    } else if (c == '/' && i + 1 < end && t[i + 1] == '/') {
      while (i < end && t[i] != '\n') ++i;
    } else if (c == ';') {
      phase = kBeforeParen;
      ++i;
    } else if (phase == kBeforeParen) {
      if (c == '(') {
        phase = kInParens;
        depth = 1;
      }
      ++i;
    } else if (phase == kInParens) {
      if (c == '(') {
        ++depth;
      } else if (c == ')' && --depth == 0) {
        phase = kAfterParens;
      }
      ++i;
    } else if (IsIdentifierByte(c)) {
      const size_t start = i;
      while (i < end && IsIdentifierByte(t[i])) ++i;
      if (c < '0' || c > '9') take(context, t + start, i - start);
    } else {
      ++i;
    }
  }
}

struct NameCount {
  size_t names;
  size_t bytes;
};

void CountName(void* context, const char*, size_t length) {
  NameCount* count = (NameCount*)context;
  ++count->names;
  count->bytes += length + 1;
}

// The smallest power of two that leaves the table at most half full.
size_t SlotCountFor(size_t names) {
  size_t slots = 2;
  while (slots < 2 * names) slots *= 2;
  return slots;
}

// FNV-1a over the lower-case bytes; 64 bits wide even where size_t is not.
size_t HashName(const char* name, size_t length, size_t slotCount) {
  uint64_t hash = 14695981039346656037ull;
  for (size_t i = 0; i < length; ++i)
    hash = (hash ^ (unsigned char)LowerByte(name[i])) * 1099511628211ull;
  return (size_t)(hash ^ (hash >> 32)) & (slotCount - 1);
}

// The slot that holds name, or the free slot where it would go.
size_t FindSlot(const ReplicatedNames& names, const char* name, size_t length) {
  for (size_t slot = HashName(name, length, names.slotCount);;
       slot = (slot + 1) & (names.slotCount - 1)) {
    if (names.slots[slot] == 0) return slot;
    const char* stored = names.bytes + names.slots[slot] - 1;
    if (SameBytesFolded(stored, name, length) && stored[length] == 0)
      return slot;
  }
}

// Fills the table of ReadReplicatedNames, one name at a time; a name already
// there takes no room.
struct NameTable {
  ReplicatedNames names;
  size_t* slots;
  char* bytes;
  size_t used;
};

void AddName(void* context, const char* name, size_t length) {
  NameTable* table = (NameTable*)context;
  const size_t slot = FindSlot(table->names, name, length);
  if (table->slots[slot] != 0) return;
  for (size_t i = 0; i < length; ++i)
    table->bytes[table->used + i] = LowerByte(name[i]);
  table->bytes[table->used + length] = 0;
  table->slots[slot] = table->used + 1;
  table->used += length + 1;
}

// Whether the construct whose body opens at `open` keeps its declaration:
// between the cursor and the brace, the first '(' and the first ')' after it
// lie before the brace, and the identifier that ends at the last non-space
// byte before that '(' is a replicated name. *close is then the ')'.
bool KeepsDeclaration(ClassText text, const ReplicatedNames& names,
                      size_t cursor, size_t open, size_t* close) {
  if (names.slotCount == 0) return false;
  const char* t = text.bytes;
  const char* paren = (const char*)memchr(t + cursor, '(', open - cursor);
  if (paren == nullptr) return false;
  const size_t p = (size_t)(paren - t);
  const char* closing = (const char*)memchr(paren + 1, ')', open - p - 1);
  if (closing == nullptr) return false;
  size_t nameEnd = p;
  while (nameEnd > cursor && IsSpace(t[nameEnd - 1])) --nameEnd;
  size_t nameStart = nameEnd;
  while (nameStart > cursor && IsIdentifierByte(t[nameStart - 1])) --nameStart;
  if (!IsReplicatedName(names, t + nameStart, nameEnd - nameStart))
    return false;
  *close = (size_t)(closing - t);
  return true;
}

// ---- Passes -------------------------------------------------------------

// The choice of declaration form, with the cursor at the line break before
// the matched line. Returns false when the form is undefined (no brace or
// semicolon follows, or the braces never balance): the caller then emits the
// rest unchanged, so nothing of the construct has been emitted yet.
bool TakeDeclaration(ClassText text, const ReplicatedNames& names,
                     SpanSink sink, size_t* cursor) {
  const size_t first =
      FindEitherOrZero(text.bytes, text.size, *cursor, '{', ';');
  if (text.bytes[first] == '{') {
    const size_t end = SkipBalancedBlock(text, first);
    if (end == kUnbalanced) return false;
    size_t close = 0;
    if (KeepsDeclaration(text, names, *cursor, first, &close)) {
      Emit(sink, text.bytes, *cursor, close + 1);
      sink.emit(sink.context, kDeclarationEnd, 1);
    }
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

const char kDeclarationEnd[] = ";";

size_t MeasureReplicatedNames(ClassText text) {
  NameCount count = {0, 0};
  ScanReplicatedNames(text, CountName, &count);
  if (count.names == 0) return 0;
  return SlotCountFor(count.names) * sizeof(size_t) + count.bytes;
}

ReplicatedNames ReadReplicatedNames(ClassText text, void* storage) {
  NameCount count = {0, 0};
  ScanReplicatedNames(text, CountName, &count);
  if (count.names == 0) return kNoNames;
  size_t* slots = (size_t*)storage;
  const size_t slotCount = SlotCountFor(count.names);
  memset(slots, 0, slotCount * sizeof(size_t));
  char* bytes = (char*)(slots + slotCount);
  NameTable table = {{slots, slotCount, bytes}, slots, bytes, 0};
  ScanReplicatedNames(text, AddName, &table);
  return table.names;
}

bool IsReplicatedName(const ReplicatedNames& names, const char* name,
                      size_t length) {
  if (names.slotCount == 0 || length == 0) return false;
  return names.slots[FindSlot(names, name, length)] != 0;
}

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

void StripFunctionsText(ClassText text, const ReplicatedNames& names,
                        SpanSink sink) {
  const char* t = text.bytes;
  const Pattern pattern = {"", 0, "function", 8, false};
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
    if (!TakeDeclaration(text, names, sink, &cursor)) break;
  }
  Emit(sink, t, cursor, text.size);
}

void StripBlocksText(ClassText text, const char* keyword,
                     const ReplicatedNames& names, SpanSink sink) {
  const char* t = text.bytes;
  const Pattern pattern = {"\r\n", 2, keyword, strlen(keyword), true};
  size_t cursor = 0;
  for (;;) {
    Found found;
    const size_t m = FindPatternOrStop(t, text.size, cursor, pattern, &found);
    if (found != kFoundPattern) break;
    Emit(sink, t, cursor, m);
    cursor = m;
    if (!TakeDeclaration(text, names, sink, &cursor)) break;
  }
  Emit(sink, t, cursor, text.size);
}

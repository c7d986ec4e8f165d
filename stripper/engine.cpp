// The stripping engine. Every search stops at the first zero byte of the
// text; the bytes from there on are only emitted with the tail. A zero byte
// is a candidate of every scan, so no scan needs to know where it is.
//
// The passes read the text as code, left to right: a scan that meets a
// comment, a literal or a directive skips it whole, so whatever it looks for
// is found only at code positions. Every position at which a scan resumes
// (the cursor, a kept ';', the byte after a block) is a code position, so
// the scan can start there without reading what lies before it.
//
// Cost stays linear in the text: every scan moves forward from where the
// last one stopped, the walk back from a keyword covers only what the scan
// to it has just passed, and the replicated names sit in a sorted table.
//
// Scans jump from candidate to candidate: a byte table sorts the bytes that
// matter to some scan (a zero, the openers of comments, literals and
// directives, CR and LF, the braces, ';', the parentheses, the first letters
// of the keywords) into classes, and a scan visits only the bytes of its
// classes. On x86 processors with AVX2 the jump tests 32 bytes at a time with
// two nibble tables and hands the last few bytes to the byte loop; elsewhere,
// or with STRIP_ENGINE_PORTABLE defined, the byte loop does all the work. No
// load reads past the terminating zero at bytes[size].
#include "stripper/engine.h"

#include <stdint.h>
#include <string.h>

#if !defined(STRIP_ENGINE_PORTABLE) && defined(__GNUC__) && \
    (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define STRIP_ENGINE_WIDE 1
#define WIDE_SCAN __attribute__((target("avx2,bmi")))
#endif

namespace {

// Byte classes. Each class is a set of bytes whose low and high nibbles
// combine freely (the product of a set of low and a set of high nibbles),
// so two 16-entry tables tell every class exactly; a byte may belong to
// more than one.
enum : unsigned char {
  kZero = 1,        // 00: the end of the searchable text
  kOpener = 2,      // / " ' #: a comment, literal or directive may open
  kLineEnd = 4,     // CR LF
  kBrace = 8,       // { }
  kSemicolon = 16,  // ;
  kKeyLetter = 32,  // d D f F: function, delegate, defaultproperties
  kDepth = 64,      // ( ) * /: a level of parentheses or comments may change
  kLetterR = 128,   // r R: replication
};

constexpr unsigned char ClassOf(unsigned char c) {
  switch (c) {
    case 0:
      return kZero;
    case '/':
      return kOpener | kDepth;
    case '"':
    case '\'':
    case '#':
      return kOpener;
    case '\r':
    case '\n':
      return kLineEnd;
    case '{':
    case '}':
      return kBrace;
    case ';':
      return kSemicolon;
    case 'd':
    case 'D':
    case 'f':
    case 'F':
      return kKeyLetter;
    case '(':
    case ')':
    case '*':
      return kDepth;
    case 'r':
    case 'R':
      return kLetterR;
    default:
      return 0;
  }
}

// The nibble tables are written twice over, once for each half of a
// 32-byte register, so that each loads whole.
struct ClassTable {
  unsigned char byClass[256];
  unsigned char low[32];   // by low nibble: the classes with such a byte
  unsigned char high[32];  // by high nibble, the same
};

constexpr ClassTable BuildClassTable() {
  ClassTable table = {};
  for (int c = 0; c < 256; ++c) {
    const unsigned char cls = ClassOf((unsigned char)c);
    table.byClass[c] = cls;
    for (int half = 0; half < 32; half += 16) {
      table.low[half + (c & 15)] |= cls;
      table.high[half + (c >> 4)] |= cls;
    }
  }
  return table;
}

constexpr ClassTable kClasses = BuildClassTable();

const char kStopMarker[] = "defaultproperties";

char LowerByte(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

bool IsIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

bool IsSpace(char c) { return IsBlank(c) || c == '\r' || c == '\n'; }

bool SameBytesFolded(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (LowerByte(a[i]) != LowerByte(b[i])) return false;
  return true;
}

// The text; t[size] is zero, and so may be bytes before it.
struct Code {
  const char* t;
  size_t size;
};

// Whether the lower-case word stands at p as a whole word, in any letter
// case. A zero byte matches no letter of the word and is no identifier byte,
// so a match never crosses it.
bool WordAt(Code code, size_t p, const char* word, size_t length) {
  const char* t = code.t;
  return length <= code.size - p && (p == 0 || !IsIdentifierByte(t[p - 1])) &&
         SameBytesFolded(t + p, word, length) &&
         !IsIdentifierByte(t[p + length]);
}

#ifdef STRIP_ENGINE_WIDE

// Asked before main: the processor must be known first.
const bool kHaveWideScans =
    (__builtin_cpu_init(), __builtin_cpu_supports("avx2") != 0);

bool HaveWideScans() { return kHaveWideScans; }

// Given by NextCandidateWide when the byte loop is to take over.
const size_t kNearTheEnd = (size_t)-1;

// The 32-byte steps of NextCandidate: the position found, or kNearTheEnd
// with *from where the byte loop takes over, near the end.
WIDE_SCAN size_t NextCandidateWide(const char* t, size_t size, size_t* from,
                                   unsigned char mask) {
  const __m256i low = _mm256_loadu_si256((const __m256i*)kClasses.low);
  const __m256i high = _mm256_loadu_si256((const __m256i*)kClasses.high);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i wanted = _mm256_set1_epi8((char)mask);
  const __m256i none = _mm256_setzero_si256();
  size_t i = *from;
  for (; i + 32 <= size + 1; i += 32) {
    const __m256i block = _mm256_loadu_si256((const __m256i*)(t + i));
    const __m256i lows =
        _mm256_shuffle_epi8(low, _mm256_and_si256(block, nibble));
    const __m256i highs = _mm256_shuffle_epi8(
        high, _mm256_and_si256(_mm256_srli_epi16(block, 4), nibble));
    const __m256i hits =
        _mm256_and_si256(_mm256_and_si256(lows, highs), wanted);
    const unsigned bits =
        ~(unsigned)_mm256_movemask_epi8(_mm256_cmpeq_epi8(hits, none));
    if (bits != 0) return i + (size_t)__builtin_ctz(bits);
  }
  *from = i;
  return kNearTheEnd;
}

#endif  // STRIP_ENGINE_WIDE

// The first position at or after i whose byte is in one of the classes of
// mask, or that holds a zero byte.
size_t NextCandidate(Code code, size_t i, unsigned char mask) {
  mask |= kZero;
#ifdef STRIP_ENGINE_WIDE
  if (HaveWideScans()) {
    const size_t at = NextCandidateWide(code.t, code.size, &i, mask);
    if (at != kNearTheEnd) return at;
  }
#endif
  const unsigned char* byClass = kClasses.byClass;
  while ((byClass[(unsigned char)code.t[i]] & mask) == 0) ++i;
  return i;
}

// ---- Comments, literals and directives ------------------------------------

// The first CR, LF or zero byte at or after i.
size_t LineEnd(Code code, size_t i) { return NextCandidate(code, i, kLineEnd); }

// Just past the "*/" that closes the block comment whose body starts at i,
// or the first zero byte. Comments nest: read left to right, each "/*" in
// the body opens one more level and each "*/" closes one. The depth is a
// count, so any nesting costs one pass and no memory.
size_t BlockCommentEnd(Code code, size_t i) {
  const char* t = code.t;
  for (size_t depth = 1;;) {
    i = NextCandidate(code, i, kDepth);
    const char c = t[i];
    if (c == 0) return i;
    if (c == '*' && t[i + 1] == '/') {
      i += 2;
      if (--depth == 0) return i;
    } else if (c == '/' && t[i + 1] == '*') {
      i += 2;
      ++depth;
    } else {
      ++i;
    }
  }
}

// Just past the literal whose body starts at i and that quote closes; it
// ends before a CR or LF. In a string, a backslash takes the byte after it
// unless that is a CR or LF, so a quote after an odd run of backslashes in
// the body closes nothing. Each quote looks back over its own run only.
size_t LiteralEnd(Code code, size_t i, char quote) {
  const char* t = code.t;
  const size_t body = i;
  for (;; ++i) {
    i = NextCandidate(code, i, kOpener | kLineEnd);
    const char c = t[i];
    if (c == 0 || c == '\r' || c == '\n') return i;
    if (c != quote) continue;
    size_t run = 0;
    while (quote == '"' && i - run > body && t[i - run - 1] == '\\') ++run;
    if (run % 2 == 0) return i + 1;
  }
}

// Whether only blanks and tabs stand between the start of p's line and p.
// Each call crosses only the blanks right before its own '#'.
bool StartsLine(Code code, size_t p) {
  while (p > 0 && IsBlank(code.t[p - 1])) --p;
  return p == 0 || code.t[p - 1] == '\n';
}

// Where the code resumes after what opens at the code position i: just past
// a comment, literal or directive that opens there, or i when none does.
size_t SkipNonCode(Code code, size_t i) {
  switch (code.t[i]) {
    case '/':
      if (code.t[i + 1] == '/') return LineEnd(code, i + 2);
      if (code.t[i + 1] == '*') return BlockCommentEnd(code, i + 2);
      return i;
    case '"':
    case '\'':
      return LiteralEnd(code, i + 1, code.t[i]);
    case '#':
      return StartsLine(code, i) ? LineEnd(code, i + 1) : i;
    default:
      return i;
  }
}

// A scan over code positions from a code position. Next() gives the next
// code position at or after pos whose byte is in one of the classes of mask
// (or a zero byte), skipping comments, literals and directives whole, and
// moves pos past it; codeFrom is then the position just past the last of
// them skipped, or where the scan started.
struct CodeScan {
  Code code;
  size_t pos;
  size_t codeFrom;
};

CodeScan StartScan(Code code, size_t from) {
  const CodeScan scan = {code, from, from};
  return scan;
}

size_t Next(CodeScan* scan, unsigned char mask) {
  const unsigned char* byClass = kClasses.byClass;
  for (;;) {
    const size_t i = NextCandidate(scan->code, scan->pos, mask | kOpener);
    const unsigned char cls = byClass[(unsigned char)scan->code.t[i]];
    if ((cls & kOpener) != 0) {
      const size_t end = SkipNonCode(scan->code, i);
      if (end != i) {
        scan->pos = end;
        scan->codeFrom = end;
        continue;
      }
      if ((cls & mask) == 0) {
        scan->pos = i + 1;
        continue;
      }
    }
    scan->pos = scan->code.t[i] == 0 ? i : i + 1;
    return i;
  }
}

// ---- Replicated names ----------------------------------------------------

// The body of the replication block: the first line-start "replication" (any
// letter case, only blanks before it on its line) that has, after white
// space, an opening brace; the brace also makes it a whole word. The body
// runs from after that brace to the first closing brace. False when there is
// none.
bool FindReplicationBody(Code code, size_t* begin, size_t* end) {
  const char* t = code.t;
  for (size_t p = 0;; ++p) {
    p = NextCandidate(code, p, kLetterR);
    if (t[p] == 0) return false;
    if (!SameBytesFolded(t + p, "replication", 11)) continue;
    size_t s = p;
    while (s > 0 && IsBlank(t[s - 1])) --s;
    if (s > 0 && t[s - 1] != '\r' && t[s - 1] != '\n') continue;
    size_t q = p + 11;
    while (IsSpace(t[q])) ++q;
    if (t[q] != '{') continue;
    size_t close = q + 1;
    while (t[close] != '}' && t[close] != 0) ++close;
    if (t[close] == 0) return false;
    *begin = q + 1;
    *end = close;
    return true;
  }
}

typedef void (*NameFn)(void* context, const char* name, size_t length);

// Hands every name of the replication body to take, in text order,
// duplicates included. A comment is a separator: "/*" through the "*/"
// that closes it, nesting as in code (or to the body's end), and "//" up to
// the next line feed. Statements end at ';'; in each, the identifiers after
// the parenthesis that balances the first '(' are names, unless they start
// with a digit.
void ScanReplicatedNames(Code code, NameFn take, void* context) {
  size_t i = 0;
  size_t end = 0;
  if (!FindReplicationBody(code, &i, &end)) return;
  const char* t = code.t;
  enum { kBeforeParen, kInParens, kAfterParens } phase = kBeforeParen;
  size_t depth = 0;
  while (i < end) {
    const char c = t[i];
    if (c == '/' && i + 1 < end && t[i + 1] == '*') {
      i = BlockCommentEnd(code, i + 2);
      if (i > end) i = end;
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

// Fills the table of ReadReplicatedNames: each name once more, in lower
// case, zero-terminated, its offset in text order.
struct NameTable {
  size_t* offsets;
  char* bytes;
  size_t count;
  size_t used;
};

void AddName(void* context, const char* name, size_t length) {
  NameTable* table = (NameTable*)context;
  for (size_t i = 0; i < length; ++i)
    table->bytes[table->used + i] = LowerByte(name[i]);
  table->bytes[table->used + length] = 0;
  table->offsets[table->count++] = table->used;
  table->used += length + 1;
}

// Orders the zero-terminated name a against the name (length bytes, any
// letter case) b: below, equal or above 0 as strcmp.
int CompareName(const char* a, const char* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const unsigned char x = (unsigned char)a[i];
    const unsigned char y = (unsigned char)LowerByte(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a[length] == 0 ? 0 : 1;
}

bool NameBelow(const char* bytes, size_t a, size_t b) {
  return strcmp(bytes + a, bytes + b) < 0;
}

// Bottom-up merge sort of the offsets by name, through scratch of the same
// length: n log n compares whatever the names, and each round a sweep
// through memory rather than jumps across it.
void SortNames(const char* bytes, size_t* offsets, size_t* scratch,
               size_t count) {
  size_t* from = offsets;
  size_t* to = scratch;
  for (size_t width = 1; width < count; width *= 2) {
    for (size_t low = 0; low < count; low += 2 * width) {
      const size_t middle = low + width < count ? low + width : count;
      const size_t high = middle + width < count ? middle + width : count;
      size_t i = low;
      size_t j = middle;
      size_t k = low;
      while (i < middle && j < high)
        to[k++] = NameBelow(bytes, from[j], from[i]) ? from[j++] : from[i++];
      while (i < middle) to[k++] = from[i++];
      while (j < high) to[k++] = from[j++];
    }
    size_t* swap = from;
    from = to;
    to = swap;
  }
  if (from != offsets) memcpy(offsets, from, count * sizeof(size_t));
}

// ---- Passes -------------------------------------------------------------

// SkipBalancedBlock over the searchable text.
size_t SkipBalanced(Code code, size_t open) {
  CodeScan scan = StartScan(code, open + 1);
  for (size_t depth = 1;;) {
    const size_t i = Next(&scan, kBrace);
    if (code.t[i] == 0) return kUnbalanced;
    if (code.t[i] == '{') {
      ++depth;
    } else if (--depth == 0) {
      return i + 1;
    }
  }
}

Code CodeOf(ClassText text) {
  const Code code = {text.bytes, text.size};
  return code;
}

void Emit(SpanSink sink, const char* bytes, size_t from, size_t to) {
  if (to > from) sink.emit(sink.context, bytes + from, to - from);
}

// The code bytes at which a walk back from a keyword stops: a line feed,
// or the end of something that is not the keyword's.
bool EndsCodeBefore(char c) {
  return c == '\n' || c == ';' || c == '{' || c == '}';
}

// Where a removal that takes the line break at p (an LF) starts: at its CR
// when one stands before it that has not been emitted yet.
size_t LineBreakStart(Code code, size_t p, size_t cursor) {
  return p > cursor && code.t[p - 1] == '\r' ? p - 1 : p;
}

// The first code '(' from the code position `from` on (*paren) and the code
// ')' that closes it, counting the parentheses between, both before `to`, a
// code '{'; false when either is missing. The scan stops at that brace, so
// it reads no further than the header.
bool FindParameterList(Code code, size_t from, size_t to, size_t* paren,
                       size_t* close) {
  CodeScan scan = StartScan(code, from);
  for (size_t depth = 0;;) {
    const size_t i = Next(&scan, kDepth | kBrace);
    if (i >= to) return false;
    if (code.t[i] == '(') {
      if (depth++ == 0) *paren = i;
    } else if (code.t[i] == ')' && depth > 0 && --depth == 0) {
      *close = i;
      return true;
    }
  }
}

// Whether the construct from the cursor to its body at `open` keeps its
// declaration: between them, a first code '(' and the ')' that closes it;
// and either every name keeps it (a delegate) or the identifier that ends at
// the last non-space byte before that '(' is a replicated name. *close is
// then the ')'.
bool KeepsDeclaration(Code code, const ReplicatedNames& names, bool everyName,
                      size_t cursor, size_t open, size_t* close) {
  if (!everyName && names.count == 0) return false;
  const char* t = code.t;
  size_t paren = 0;
  size_t shut = 0;
  if (!FindParameterList(code, cursor, open, &paren, &shut)) return false;
  if (!everyName) {
    size_t nameEnd = paren;
    while (nameEnd > cursor && IsSpace(t[nameEnd - 1])) --nameEnd;
    size_t nameStart = nameEnd;
    while (nameStart > cursor && IsIdentifierByte(t[nameStart - 1]))
      --nameStart;
    if (!IsReplicatedName(names, t + nameStart, nameEnd - nameStart))
      return false;
  }
  *close = shut;
  return true;
}

// The choice of declaration form for the construct whose removal starts at
// the cursor: the first code '{' or ';' from `from` on that stands outside
// every pair of parentheses, so that a brace in a parameter list
// (`pointer P{FFoo}`) is no body. A code '(' opens a pair, a code ')' closes
// the innermost open one and is ignored when none is open. Returns false
// when the form is undefined (no such brace or semicolon follows, or the
// braces never balance): the caller then emits the rest unchanged, so
// nothing of the construct has been emitted yet.
bool TakeDeclaration(Code code, const ReplicatedNames& names, bool everyName,
                     SpanSink sink, size_t from, size_t* cursor) {
  CodeScan scan = StartScan(code, from);
  size_t first;
  for (size_t depth = 0;;) {
    first = Next(&scan, kBrace | kSemicolon | kDepth);
    const char c = code.t[first];
    if (c == 0) return false;
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (depth == 0 && (c == '{' || c == ';')) {
      break;
    }
  }
  if (code.t[first] == ';') {
    Emit(sink, code.t, *cursor, first);
    *cursor = first;
    return true;
  }
  const size_t end = SkipBalanced(code, first);
  if (end == kUnbalanced) return false;
  size_t close = 0;
  if (KeepsDeclaration(code, names, everyName, *cursor, first, &close)) {
    Emit(sink, code.t, *cursor, close + 1);
    sink.emit(sink.context, kDeclarationEnd, 1);
  }
  *cursor = end;
  return true;
}

// A lower-case word and its length.
struct Word {
  const char* text;
  size_t length;
};

template <size_t N>
constexpr Word MakeWord(const char (&text)[N]) {
  return Word{text, N - 1};
}

// The words that may stand before "state" or "event" on a block's line.
constexpr Word kSpecifiers[] = {
    MakeWord("auto"),           MakeWord("simulated"), MakeWord("singular"),
    MakeWord("final"),          MakeWord("native"),    MakeWord("intrinsic"),
    MakeWord("exec"),           MakeWord("static"),    MakeWord("latent"),
    MakeWord("iterator"),       MakeWord("private"),   MakeWord("protected"),
    MakeWord("public"),         MakeWord("reliable"),  MakeWord("unreliable"),
    MakeWord("client"),         MakeWord("server"),    MakeWord("noexport"),
    MakeWord("noexportheader"), MakeWord("virtual"),   MakeWord("dllimport"),
    MakeWord("demorecording"),  MakeWord("transient"), MakeWord("k2call"),
    MakeWord("k2pure"),         MakeWord("k2override")};

constexpr Word kState = MakeWord("state");
constexpr Word kEvent = MakeWord("event");
constexpr Word kNative = MakeWord("native");
constexpr Word kIntrinsic = MakeWord("intrinsic");

// Whether the identifier bytes [from, to) are word, in any letter case.
bool IsWord(const char* t, size_t from, size_t to, Word word) {
  return to - from == word.length &&
         SameBytesFolded(t + from, word.text, word.length);
}

bool IsSpecifier(const char* t, size_t from, size_t to) {
  for (const Word& word : kSpecifiers)
    if (IsWord(t, from, to, word)) return true;
  return false;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Just past the number that a "native" or "intrinsic" ending at p may carry:
// blanks, '(', blanks, digits, blanks, ')'; p when there is none.
size_t SkipSpecifierNumber(const char* t, size_t p) {
  size_t q = p;
  while (IsBlank(t[q])) ++q;
  if (t[q++] != '(') return p;
  while (IsBlank(t[q])) ++q;
  if (!IsDigit(t[q])) return p;
  while (IsDigit(t[q])) ++q;
  while (IsBlank(t[q])) ++q;
  return t[q] == ')' ? q + 1 : p;
}

// Whether the line that starts at p holds, with no indentation, specifiers
// each followed by blanks, then the whole word "state" or "event".
bool StartsBlock(Code code, size_t p) {
  const char* t = code.t;
  for (;;) {
    size_t end = p;
    while (IsIdentifierByte(t[end])) ++end;
    if (end == p) return false;
    if (IsWord(t, p, end, kState) || IsWord(t, p, end, kEvent)) return true;
    if (!IsSpecifier(t, p, end)) return false;
    if (IsWord(t, p, end, kNative) || IsWord(t, p, end, kIntrinsic))
      end = SkipSpecifierNumber(t, end);
    if (!IsBlank(t[end])) return false;
    p = end;
    while (IsBlank(t[p])) ++p;
  }
}

}  // namespace

const char kDeclarationEnd[] = ";";

size_t MeasureReplicatedNames(ClassText text) {
  NameCount count = {0, 0};
  ScanReplicatedNames(CodeOf(text), CountName, &count);
  if (count.names == 0) return 0;
  // The offsets, as many again to sort them through, and the names.
  return 2 * count.names * sizeof(size_t) + count.bytes;
}

ReplicatedNames ReadReplicatedNames(ClassText text, void* storage) {
  const Code code = CodeOf(text);
  NameCount count = {0, 0};
  ScanReplicatedNames(code, CountName, &count);
  if (count.names == 0) return kNoNames;
  size_t* offsets = (size_t*)storage;
  size_t* scratch = offsets + count.names;
  char* bytes = (char*)(scratch + count.names);
  NameTable table = {offsets, bytes, 0, 0};
  ScanReplicatedNames(code, AddName, &table);
  SortNames(bytes, offsets, scratch, table.count);
  // A name listed twice is kept once.
  size_t distinct = 0;
  for (size_t i = 0; i < table.count; ++i)
    if (distinct == 0 ||
        strcmp(bytes + offsets[distinct - 1], bytes + offsets[i]) != 0)
      offsets[distinct++] = offsets[i];
  const ReplicatedNames names = {offsets, distinct, bytes};
  return names;
}

bool IsReplicatedName(const ReplicatedNames& names, const char* name,
                      size_t length) {
  if (length == 0) return false;
  size_t low = 0;
  size_t high = names.count;
  while (low < high) {
    const size_t middle = low + (high - low) / 2;
    const int order =
        CompareName(names.bytes + names.sorted[middle], name, length);
    if (order == 0) return true;
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return false;
}

size_t SkipBalancedBlock(ClassText text, size_t open) {
  // Only a brace before the first zero byte can open a block.
  if (open >= text.size || text.bytes[open] != '{' ||
      memchr(text.bytes, 0, open + 1) != nullptr)
    return kUnbalanced;
  return SkipBalanced(CodeOf(text), open);
}

void StripFunctionsText(ClassText text, const ReplicatedNames& names,
                        SpanSink sink) {
  const Code code = CodeOf(text);
  const char* t = code.t;
  size_t cursor = 0;
  for (;;) {
    CodeScan scan = StartScan(code, cursor);
    size_t m;
    bool delegate = false;
    for (;;) {
      m = Next(&scan, kKeyLetter);
      if (t[m] == 0) break;
      // The second letter tells the three words apart.
      const char second = LowerByte(t[m + 1]);
      if (second == 'u' && WordAt(code, m, "function", 8)) break;
      if (second != 'e') continue;
      if (WordAt(code, m, "delegate", 8)) {
        delegate = true;
        break;
      }
      if (WordAt(code, m, kStopMarker, 17)) {
        m = text.size;
        break;
      }
    }
    if (t[m] == 0 || m == text.size) break;
    // Walk back over the keyword's line, no further than the last comment,
    // literal or directive the scan skipped, nor than the cursor, nor than a
    // ';' or brace before it on the line: what ends there is not the
    // keyword's and stays.
    size_t s = m;
    while (s > scan.codeFrom && !EndsCodeBefore(t[s - 1])) --s;
    if (s > scan.codeFrom && t[s - 1] == '\n')
      s = LineBreakStart(code, s - 1, cursor);
    Emit(sink, t, cursor, s);
    cursor = s;
    if (!TakeDeclaration(code, names, delegate, sink, m, &cursor)) break;
  }
  Emit(sink, t, cursor, text.size);
}

void StripBlocksText(ClassText text, const ReplicatedNames& names,
                     SpanSink sink) {
  const Code code = CodeOf(text);
  const char* t = code.t;
  size_t cursor = 0;
  for (;;) {
    CodeScan scan = StartScan(code, cursor);
    size_t s = text.size;
    for (;;) {
      const size_t m = Next(&scan, kLineEnd | kKeyLetter);
      if (t[m] == 0) break;
      if (t[m] == '\n') {
        if (StartsBlock(code, m + 1)) {
          s = LineBreakStart(code, m, cursor);
          break;
        }
      } else if (LowerByte(t[m]) == 'd' && WordAt(code, m, kStopMarker, 17)) {
        break;
      }
    }
    if (s == text.size) break;
    Emit(sink, t, cursor, s);
    cursor = s;
    if (!TakeDeclaration(code, names, false, sink, s, &cursor)) break;
  }
  Emit(sink, t, cursor, text.size);
}

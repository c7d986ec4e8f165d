#include "tests/engine_reference.h"

#include <string.h>

#include <string>
#include <vector>

namespace {

const size_t kAbsent = (size_t)-1;
const char kStopMarker[] = "defaultproperties";
const char kSemicolon[] = ";";
const char* const kSpecifiers[] = {
    "auto",      "simulated",     "singular",  "final",          "native",
    "intrinsic", "exec",          "static",    "latent",         "iterator",
    "private",   "protected",     "public",    "reliable",       "unreliable",
    "client",    "server",        "noexport",  "noexportheader", "virtual",
    "dllimport", "demorecording", "transient", "k2call",         "k2pure",
    "k2override"};

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

std::string Lower(std::string s) {
  for (char& c : s) c = LowerChar(c);
  return s;
}

bool ComesFirst(size_t a, size_t b) {
  return a != kAbsent && (b == kAbsent || a < b);
}

void EmitRange(SpanSink sink, ClassText text, size_t from, size_t to) {
  if (to > from) sink.emit(sink.context, text.bytes + from, to - from);
}

bool IsIdentifierChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }
bool IsSpace(char c) { return IsBlank(c) || IsLineEnd(c); }

// ---- Code positions --------------------------------------------------------

// Whether the '#' at i opens a directive: only blanks and tabs stand between
// it and the start of its line. The lexer started at from; when from is not
// the start of the text, the byte before it is read as an opening brace.
bool StartsDirective(ClassText text, size_t from, size_t i) {
  size_t k = i;
  while (k > from && IsBlank(text.bytes[k - 1])) --k;
  if (k == from) return from == 0;
  return text.bytes[k - 1] == '\n';
}

// Just past the "*/" that closes a block comment whose body starts at j, or
// end: each "/*" inside opens one more level, each "*/" closes one.
size_t BlockCommentEnd(const char* t, size_t end, size_t j) {
  for (size_t depth = 1; j + 1 < end;) {
    if (t[j] == '*' && t[j + 1] == '/') {
      if (--depth == 0) return j + 2;
      j += 2;
    } else if (t[j] == '/' && t[j + 1] == '*') {
      ++depth;
      j += 2;
    } else {
      ++j;
    }
  }
  return end;
}

// If a comment, a literal or a directive starts at the code position i, the
// position just past it; else i. end is the first zero byte.
size_t SkipNonCode(ClassText text, size_t end, size_t from, size_t i) {
  const char* t = text.bytes;
  size_t j = i + 1;
  if (t[i] == '/' && t[i + 1] == '/') {
    while (j < end && !IsLineEnd(t[j])) ++j;
    return j;
  }
  if (t[i] == '/' && t[i + 1] == '*') return BlockCommentEnd(t, end, i + 2);
  if (t[i] == '"' || t[i] == '\'') {
    while (j < end && t[j] != t[i] && !IsLineEnd(t[j])) {
      const bool escape =
          t[i] == '"' && t[j] == '\\' && j + 1 < end && !IsLineEnd(t[j + 1]);
      j += escape ? 2 : 1;
    }
    return j < end && t[j] == t[i] ? j + 1 : j;
  }
  if (t[i] == '#' && StartsDirective(text, from, i)) {
    while (j < end && !IsLineEnd(t[j])) ++j;
    return j;
  }
  return i;
}

// The text with a mark for each byte before its first zero byte: whether it
// is code, read from the start of the text.
struct CodeMap {
  ClassText text;
  size_t end;  // the first zero byte
  std::vector<bool> code;
  bool IsCode(size_t i) const { return i < end && code[i]; }
};

CodeMap MarkCode(ClassText text) {
  CodeMap map = {text, strlen(text.bytes), {}};
  map.code.assign(map.end, false);
  for (size_t i = 0; i < map.end;) {
    const size_t after = SkipNonCode(text, map.end, 0, i);
    if (after > i) {
      i = after;
    } else {
      map.code[i] = true;
      ++i;
    }
  }
  return map;
}

// Whether the lower-case word starts at the code position at, in any letter
// case, as a whole word.
bool WordAt(const CodeMap& map, size_t at, const char* word) {
  const char* t = map.text.bytes;
  if (!map.IsCode(at) || (at > 0 && IsIdentifierChar(t[at - 1]))) return false;
  size_t i = 0;
  for (; word[i] != 0; ++i)
    if (LowerChar(t[at + i]) != word[i]) return false;
  return !IsIdentifierChar(t[at + i]);
}

size_t FindWord(const CodeMap& map, size_t from, const char* word) {
  for (size_t at = from; at < map.end; ++at)
    if (WordAt(map, at, word)) return at;
  return kAbsent;
}

size_t FindCodeChar(const CodeMap& map, size_t from, char c) {
  for (size_t at = from; at < map.end; ++at)
    if (map.IsCode(at) && map.text.bytes[at] == c) return at;
  return kAbsent;
}

// ---- Shared steps ----------------------------------------------------------

// The code ')' that closes the code '(' at open, counting the code
// parentheses after it; absent when none does.
size_t FindClosingParen(const CodeMap& map, size_t open) {
  size_t depth = 0;
  for (size_t at = open; at < map.end; ++at) {
    if (!map.IsCode(at)) continue;
    if (map.text.bytes[at] == '(') ++depth;
    if (map.text.bytes[at] == ')' && --depth == 0) return at;
  }
  return kAbsent;
}

// The first code '{' or ';' from the position from on that no open code '('
// encloses: a code '(' opens a pair, a code ')' closes the innermost open
// one, or none when none is open.
size_t FindFormChar(const CodeMap& map, size_t from) {
  size_t depth = 0;
  for (size_t at = from; at < map.end; ++at) {
    if (!map.IsCode(at)) continue;
    const char c = map.text.bytes[at];
    if (c == '(') ++depth;
    if (c == ')' && depth > 0) --depth;
    if ((c == '{' || c == ';') && depth == 0) return at;
  }
  return kAbsent;
}

// Whether the construct between the cursor and its opening brace ob keeps
// its declaration, and *close the ')' that then ends it: a first code '('
// and the ')' that closes it stand before ob, and either keepAlways is set
// or the identifier before the '(' is a replicated name.
bool KeepsDeclaration(const CodeMap& map, const ReferenceNames& names,
                      bool keepAlways, size_t cursor, size_t ob,
                      size_t* close) {
  const char* t = map.text.bytes;
  const size_t open = FindCodeChar(map, cursor, '(');
  if (!ComesFirst(open, ob)) return false;
  const size_t shut = FindClosingParen(map, open);
  if (!ComesFirst(shut, ob)) return false;
  if (!keepAlways) {
    size_t last = open;  // one past the last byte that is not white space
    while (last > cursor && IsSpace(t[last - 1])) --last;
    size_t first = last;
    while (first > cursor && IsIdentifierChar(t[first - 1])) --first;
    if (names.count(Lower(std::string(t + first, last - first))) == 0)
      return false;
  }
  *close = shut;
  return true;
}

// The choice of declaration form, its '{' and ';' searched from the position
// from. False when neither form applies or the body never balances.
bool ChooseDeclarationForm(const CodeMap& map, const ReferenceNames& names,
                           bool keepAlways, size_t from, SpanSink sink,
                           size_t* cursor) {
  const size_t form = FindFormChar(map, from);
  if (form == kAbsent) return false;
  if (map.text.bytes[form] == ';') {
    EmitRange(sink, map.text, *cursor, form);
    *cursor = form;
    return true;
  }
  const size_t end = ReferenceSkipBalancedBlock(map.text, form);
  if (end == kUnbalanced) return false;
  size_t close = 0;
  if (KeepsDeclaration(map, names, keepAlways, *cursor, form, &close)) {
    EmitRange(sink, map.text, *cursor, close + 1);
    sink.emit(sink.context, kSemicolon, 1);
  }
  *cursor = end;
  return true;
}

// Where the removal of the keyword at m starts: walking back from m, just
// after the first byte that is not code or is a code ';', '{' or '}', at the
// line break of the first code line feed (its CR when there is one), or at
// the cursor.
size_t WalkBack(const CodeMap& map, size_t cursor, size_t m) {
  const char* t = map.text.bytes;
  for (size_t p = m; p > cursor;) {
    --p;
    if (!map.IsCode(p) || t[p] == ';' || t[p] == '{' || t[p] == '}')
      return p + 1;
    if (t[p] == '\n') return p > cursor && t[p - 1] == '\r' ? p - 1 : p;
  }
  return cursor;
}

// The length of "(N)" at q, N digits, with blanks or tabs before the '('
// and on either side of N; 0 when there is none.
size_t SpecifierNumberLength(const char* t, size_t q) {
  size_t i = q;
  while (IsBlank(t[i])) ++i;
  if (t[i] != '(') return 0;
  ++i;
  while (IsBlank(t[i])) ++i;
  const size_t digits = i;
  while (t[i] >= '0' && t[i] <= '9') ++i;
  if (i == digits) return 0;
  while (IsBlank(t[i])) ++i;
  return t[i] == ')' ? i + 1 - q : 0;
}

// Whether the line that starts at q opens a block: zero or more specifiers,
// each followed by blanks, then the word "state" or "event". A native or
// intrinsic may carry a number in parentheses.
bool StartsBlock(const CodeMap& map, size_t q) {
  const char* t = map.text.bytes;
  for (;;) {
    if (WordAt(map, q, "state") || WordAt(map, q, "event")) return true;
    size_t length = 0;
    for (const char* specifier : kSpecifiers)
      if (WordAt(map, q, specifier)) length = strlen(specifier);
    if (length == 0) return false;
    if (WordAt(map, q, "native") || WordAt(map, q, "intrinsic"))
      length += SpecifierNumberLength(t, q + length);
    if (!IsBlank(t[q + length])) return false;
    q += length;
    while (IsBlank(t[q])) ++q;
  }
}

// The replication block's body: from after its '{' to the first '}'.
bool FindReplicationBody(ClassText text, std::string* body) {
  const std::string all = Lower(text.bytes);
  for (size_t at = all.find("replication"); at != std::string::npos;
       at = all.find("replication", at + 1)) {
    size_t lineStart = at;
    while (lineStart > 0 &&
           (all[lineStart - 1] == ' ' || all[lineStart - 1] == '\t'))
      --lineStart;
    if (lineStart > 0 && all[lineStart - 1] != '\r' &&
        all[lineStart - 1] != '\n')
      continue;
    size_t after = at + 11;
    if (after < all.size() && IsIdentifierChar(all[after])) continue;
    while (after < all.size() && IsSpace(all[after])) ++after;
    if (after == all.size() || all[after] != '{') continue;
    const size_t close = all.find('}', after + 1);
    if (close == std::string::npos) return false;
    *body = std::string(text.bytes + after + 1, close - after - 1);
    return true;
  }
  return false;
}

// The body with its comments taken out: "/*" through the "*/" that closes
// it, nesting, becomes one blank; "//" up to the next line feed goes.
std::string DropComments(const std::string& body) {
  std::string out;
  for (size_t i = 0; i < body.size();) {
    if (body.compare(i, 2, "/*") == 0) {
      out += ' ';
      i = BlockCommentEnd(body.c_str(), body.size(), i + 2);
    } else if (body.compare(i, 2, "//") == 0) {
      const size_t end = body.find('\n', i + 2);
      i = end == std::string::npos ? body.size() : end;
    } else {
      out += body[i++];
    }
  }
  return out;
}

void AddStatementNames(const std::string& statement, ReferenceNames* names) {
  const size_t open = statement.find('(');
  if (open == std::string::npos) return;
  size_t depth = 0;
  size_t i = open;
  for (; i < statement.size(); ++i) {
    if (statement[i] == '(') ++depth;
    if (statement[i] == ')' && --depth == 0) break;
  }
  if (i == statement.size()) return;
  for (++i; i < statement.size();) {
    if (!IsIdentifierChar(statement[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < statement.size() && IsIdentifierChar(statement[end])) ++end;
    if (statement[i] < '0' || statement[i] > '9')
      names->insert(Lower(statement.substr(i, end - i)));
    i = end;
  }
}

}  // namespace

ReferenceNames ReferenceReadReplicatedNames(ClassText text) {
  ReferenceNames names;
  std::string body;
  if (!FindReplicationBody(text, &body)) return names;
  const std::string plain = DropComments(body);
  size_t start = 0;
  for (size_t semicolon = plain.find(';'); semicolon != std::string::npos;
       semicolon = plain.find(';', start)) {
    AddStatementNames(plain.substr(start, semicolon - start), &names);
    start = semicolon + 1;
  }
  AddStatementNames(plain.substr(start), &names);
  return names;
}

size_t ReferenceSkipBalancedBlock(ClassText text, size_t open) {
  const size_t end = strlen(text.bytes);
  if (open >= end || text.bytes[open] != '{') return kUnbalanced;
  size_t depth = 1;
  for (size_t i = open + 1; i < end;) {
    const size_t after = SkipNonCode(text, end, open + 1, i);
    if (after > i) {
      i = after;
      continue;
    }
    if (text.bytes[i] == '{') ++depth;
    if (text.bytes[i] == '}' && --depth == 0) return i + 1;
    ++i;
  }
  return kUnbalanced;
}

void ReferenceStripFunctionsText(ClassText text, const ReferenceNames& names,
                                 SpanSink sink) {
  const CodeMap map = MarkCode(text);
  size_t cursor = 0;
  for (;;) {
    const size_t f = FindWord(map, cursor, "function");
    const size_t g = FindWord(map, cursor, "delegate");
    const size_t m = ComesFirst(g, f) ? g : f;
    const size_t d = FindWord(map, cursor, kStopMarker);
    if (m == kAbsent || ComesFirst(d, m)) break;
    const size_t s = WalkBack(map, cursor, m);
    EmitRange(sink, text, cursor, s);
    cursor = s;
    // A delegate keeps its declaration whatever its name.
    if (!ChooseDeclarationForm(map, names, m == g, m, sink, &cursor)) break;
  }
  EmitRange(sink, text, cursor, text.size);
}

void ReferenceStripBlocksText(ClassText text, const ReferenceNames& names,
                              SpanSink sink) {
  const CodeMap map = MarkCode(text);
  const char* t = text.bytes;
  size_t cursor = 0;
  for (;;) {
    size_t p = cursor;
    while (p < map.end &&
           !(t[p] == '\n' && map.IsCode(p) && StartsBlock(map, p + 1)))
      ++p;
    if (p == map.end) break;
    const size_t s = p > cursor && t[p - 1] == '\r' ? p - 1 : p;
    const size_t d = FindWord(map, cursor, kStopMarker);
    if (ComesFirst(d, s)) break;
    EmitRange(sink, text, cursor, s);
    cursor = s;
    if (!ChooseDeclarationForm(map, names, false, s, sink, &cursor)) break;
  }
  EmitRange(sink, text, cursor, text.size);
}

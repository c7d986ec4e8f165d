#include "tests/engine_reference.h"

#include <string.h>

#include <string>

namespace {

const size_t kAbsent = (size_t)-1;

// Searches treat the text as a zero-terminated string from their start.
size_t SearchString(ClassText text, size_t from, const char* needle) {
  const char* hit = strstr(text.bytes + from, needle);
  return hit == nullptr ? kAbsent : (size_t)(hit - text.bytes);
}

char LowerChar(char c) { return c >= 'A' && c <= 'Z' ? (char)(c + 32) : c; }

std::string Lower(std::string s) {
  for (char& c : s) c = LowerChar(c);
  return s;
}

// As SearchString, with the needle in any ASCII letter case.
size_t SearchStringAnyCase(ClassText text, size_t from, const char* needle) {
  for (size_t at = from; text.bytes[at] != 0; ++at) {
    size_t i = 0;
    while (needle[i] != 0 &&
           LowerChar(text.bytes[at + i]) == LowerChar(needle[i]))
      ++i;
    if (needle[i] == 0) return at;
  }
  return kAbsent;
}

size_t SearchChar(ClassText text, size_t from, char c) {
  const char* hit = strchr(text.bytes + from, c);
  return hit == nullptr ? kAbsent : (size_t)(hit - text.bytes);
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

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

const char kSemicolon[] = ";";

// Whether the construct between the cursor and its opening brace ob keeps
// its declaration; *close is then the ')' that ends it.
bool KeepsDeclaration(ClassText text, const ReferenceNames& names,
                      size_t cursor, size_t ob, size_t* close) {
  const std::string head(text.bytes + cursor, ob - cursor);
  const size_t open = head.find('(');
  if (open == std::string::npos) return false;
  const size_t shut = head.find(')', open + 1);
  if (shut == std::string::npos) return false;
  size_t last = open;  // one past the last byte that is not white space
  while (last > 0 && IsSpace(head[last - 1])) --last;
  size_t first = last;
  while (first > 0 && IsIdentifierChar(head[first - 1])) --first;
  if (names.count(Lower(head.substr(first, last - first))) == 0) return false;
  *close = cursor + shut;
  return true;
}

// The choice of declaration form, with the cursor at the line break before
// the matched line. False when neither form applies or the body never
// balances.
bool ChooseDeclarationForm(ClassText text, const ReferenceNames& names,
                           SpanSink sink, size_t* cursor) {
  const size_t ob = SearchChar(text, *cursor, '{');
  const size_t sc = SearchChar(text, *cursor, ';');
  if (ComesFirst(ob, sc)) {
    const size_t end = ReferenceSkipBalancedBlock(text, ob);
    if (end == kUnbalanced) return false;
    size_t close = 0;
    if (KeepsDeclaration(text, names, *cursor, ob, &close)) {
      EmitRange(sink, text, *cursor, close + 1);
      sink.emit(sink.context, kSemicolon, 1);
    }
    *cursor = end;
    return true;
  }
  if (ComesFirst(sc, ob)) {
    EmitRange(sink, text, *cursor, sc);
    *cursor = sc;
    return true;
  }
  return false;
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

// The body with its comments taken out: "/*" to the next "*/" becomes one
// blank, "//" up to the next line feed goes.
std::string DropComments(const std::string& body) {
  std::string out;
  for (size_t i = 0; i < body.size();) {
    if (body.compare(i, 2, "/*") == 0) {
      const size_t end = body.find("*/", i + 2);
      out += ' ';
      i = end == std::string::npos ? body.size() : end + 2;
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
  if (open >= text.size) return kUnbalanced;
  size_t depth = 1;
  size_t pos = open + 1;
  while (depth != 0) {
    const size_t ob = SearchChar(text, pos, '{');
    const size_t cb = SearchChar(text, pos, '}');
    if (ComesFirst(ob, cb)) {
      depth = depth + 1;
      pos = ob + 1;
    } else if (ComesFirst(cb, ob)) {
      depth = depth - 1;
      pos = cb + 1;
    } else {
      return kUnbalanced;
    }
  }
  return pos;
}

void ReferenceStripFunctionsText(ClassText text, const ReferenceNames& names,
                                 SpanSink sink) {
  const char* t = text.bytes;
  size_t cursor = 0;
  for (;;) {
    const size_t m = SearchString(text, cursor, "function");
    if (m == kAbsent) break;
    const size_t d = SearchString(text, cursor, "defaultproperties");
    if (ComesFirst(d, m)) break;

    // Walk back from the keyword, testing for CR LF before "//" at each
    // position.
    ptrdiff_t s = (ptrdiff_t)m - 1;
    bool lineBreak = false;
    bool comment = false;
    for (; s >= 0; --s) {
      if (t[s] == '\r' && t[s + 1] == '\n') {
        lineBreak = true;
        break;
      }
      if (t[s] == '/' && t[s + 1] == '/') {
        comment = true;
        break;
      }
    }
    if (comment) {
      EmitRange(sink, text, cursor, m + 1);
      cursor = m + 1;
      continue;
    }
    if (!lineBreak || (size_t)s < cursor) break;
    EmitRange(sink, text, cursor, (size_t)s);
    cursor = (size_t)s;
    if (!ChooseDeclarationForm(text, names, sink, &cursor)) break;
  }
  EmitRange(sink, text, cursor, text.size);
}

void ReferenceStripBlocksText(ClassText text, const char* keyword,
                              const ReferenceNames& names, SpanSink sink) {
  const std::string pattern = std::string("\r\n") + keyword;
  size_t cursor = 0;
  for (;;) {
    const size_t m = SearchStringAnyCase(text, cursor, pattern.c_str());
    if (m == kAbsent) break;
    const size_t d = SearchString(text, cursor, "defaultproperties");
    if (ComesFirst(d, m)) break;
    EmitRange(sink, text, cursor, m);
    cursor = m;
    if (!ChooseDeclarationForm(text, names, sink, &cursor)) break;
  }
  EmitRange(sink, text, cursor, text.size);
}

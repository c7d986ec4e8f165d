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

// The choice of declaration form, with the cursor at the line break before
// the matched line. False when neither form applies or the body never
// balances.
bool ChooseDeclarationForm(ClassText text, SpanSink sink, size_t* cursor) {
  const size_t ob = SearchChar(text, *cursor, '{');
  const size_t sc = SearchChar(text, *cursor, ';');
  if (ComesFirst(ob, sc)) {
    const size_t end = ReferenceSkipBalancedBlock(text, ob);
    if (end == kUnbalanced) return false;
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

}  // namespace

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

void ReferenceStripFunctionsText(ClassText text, SpanSink sink) {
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
    if (!ChooseDeclarationForm(text, sink, &cursor)) break;
  }
  EmitRange(sink, text, cursor, text.size);
}

void ReferenceStripBlocksText(ClassText text, const char* keyword,
                              SpanSink sink) {
  const std::string pattern = std::string("\r\n") + keyword;
  size_t cursor = 0;
  for (;;) {
    const size_t m = SearchString(text, cursor, pattern.c_str());
    if (m == kAbsent) break;
    const size_t d = SearchString(text, cursor, "defaultproperties");
    if (ComesFirst(d, m)) break;
    EmitRange(sink, text, cursor, m);
    cursor = m;
    if (!ChooseDeclarationForm(text, sink, &cursor)) break;
  }
  EmitRange(sink, text, cursor, text.size);
}

// The stripping engine: a plain byte scanner over one class source text. It
// makes no copy of the text and calls nothing outside itself; it hands the
// text to keep to a SpanSink, span by span, in order.
#pragma once

#include <stddef.h>

// The file's bytes T[0, size), followed by at least one zero byte (bytes[size]
// is 0). Searches stop at the first zero byte, so bytes after a zero inside
// the file are only ever emitted with the tail.
struct ClassText {
  const char* bytes;
  size_t size;
};

// Receives the kept spans [from, from + length) of the text, in order and
// never overlapping; their concatenation is the stripped text. Spans are
// never empty.
typedef void (*SpanFn)(void* context, const char* from, size_t length);
struct SpanSink {
  SpanFn emit;
  void* context;
};

// Returned by SkipBalancedBlock when the braces never balance.
const size_t kUnbalanced = (size_t)-1;

// Given the position of an opening brace, the position just past its
// matching closing brace; kUnbalanced when the search reaches the end of the
// searchable text first. Braces count wherever they stand.
size_t SkipBalancedBlock(ClassText text, size_t open);

// Removes every "function" declaration that has a body, up to the stop
// marker "defaultproperties".
void StripFunctionsText(ClassText text, SpanSink sink);

// Removes every block whose line starts with keyword (CR LF, then keyword),
// up to the stop marker.
void StripBlocksText(ClassText text, const char* keyword, SpanSink sink);

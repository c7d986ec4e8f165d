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

// Receives the kept spans [from, from + length), in order and never
// overlapping; their concatenation is the stripped text. Spans are never
// empty.
typedef void (*SpanFn)(void* context, const char* from, size_t length);
struct SpanSink {
  SpanFn emit;
  void* context;
};

// Returned by SkipBalancedBlock when the braces never balance.
const size_t kUnbalanced = (size_t)-1;

// Given the position of an opening brace, the position just past its
// matching closing brace; kUnbalanced when the search reaches the end of the
// searchable text first, or when open does not hold '{'. Only braces at code
// positions count: the text is read as code from open + 1 on.
size_t SkipBalancedBlock(ClassText text, size_t open);

// The names that a class's replication block lists: functions and events
// with such a name keep their declaration where their body goes. Read once
// per class file, from its content before the first pass, and handed to
// every pass; an empty table (kNoNames) names nothing.
struct ReplicatedNames {
  const size_t* sorted;  // offsets in bytes of the names, in byte order
  size_t count;          // each name once
  const char* bytes;     // the names, in lower case, zero-terminated
};
const ReplicatedNames kNoNames = {nullptr, 0, nullptr};

// The bytes of storage that ReadReplicatedNames needs for text; 0 when the
// text has no replication block or the block names nothing.
size_t MeasureReplicatedNames(ClassText text);

// Reads the replicated names of text into storage, which holds at least
// MeasureReplicatedNames(text) bytes, aligned as malloc aligns. The result
// points into storage; with a measure of 0, storage may be null.
ReplicatedNames ReadReplicatedNames(ClassText text, void* storage);

// Whether the identifier bytes [name, name + length) are a replicated name,
// compared without regard to ASCII letter case.
bool IsReplicatedName(const ReplicatedNames& names, const char* name,
                      size_t length);

// Spans that the passes hand over lie in the text, except the one-byte span
// kDeclarationEnd (";"), which ends a declaration kept for a replicated
// name in place of its body.
extern const char kDeclarationEnd[];

// What the passes read as code. From the start of the text to its first
// zero byte, at a code position: "//" opens a line comment up to the next CR
// or LF; "/*" a block comment, in which, read left to right, each further
// "/*" opens one more level and each "*/" closes one, through the "*/" that
// closes the last level (or to the end); '"' a string literal through the next
// '"', where a backslash takes the byte after it unless that is a CR or LF; a
// quote a name literal through the next quote; both literals also end before a
// CR or LF; '#' as the first byte of its line but blanks and tabs opens a
// directive up to the next CR or LF. Every other byte is code. Keywords and the
// stop marker "defaultproperties" match in any ASCII letter case, as whole
// words only, at code positions.

// Removes every "function" or "delegate" declaration that has a body, up to
// the stop marker: one whose first code '{' or ';' after the keyword outside
// every pair of parentheses is a '{'. A delegate, and a function the
// replication block names, keeps its declaration: the text up to the ')'
// that closes its first '(', then ";".
void StripFunctionsText(ClassText text, const ReplicatedNames& names,
                        SpanSink sink);

// Removes every block whose line (after a line break, no indentation) holds
// zero or more specifiers (auto, simulated, singular, final, native,
// intrinsic, exec, static, latent, iterator, private, protected, public,
// reliable, unreliable, client, server, noexport, noexportheader, virtual,
// dllimport, demorecording, transient, k2call, k2pure, k2override; a native
// or intrinsic may carry a number, as "native(300)"), each followed by
// blanks, then the word "state" or "event", up to the stop marker. The
// declaration form is chosen as in the function pass.
void StripBlocksText(ClassText text, const ReplicatedNames& names,
                     SpanSink sink);

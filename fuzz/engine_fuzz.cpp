// libFuzzer target for the stripping engine. On any bytes, every pass must
// end, read nothing past the terminating zero (the sanitizers watch an
// exactly sized buffer), hand over non-empty spans of the text in order (or
// the one ';' that ends a kept declaration), and give the same text as the
// reference, with the replicated names that each reads from the bytes.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "stripper/engine.h"
#include "tests/engine_reference.h"

namespace {

enum Pass { kFunctions, kBlocks };

const char* const kPassNames[] = {"function pass", "block pass"};

void Fail(const char* what, const char* where) {
  fprintf(stderr, "engine fault: %s (%s)\n", what, where);
  abort();
}

struct Collector {
  const char* begin;
  const char* next;
  const char* end;
  Pass pass;
  std::string kept;
};

void Collect(void* context, const char* from, size_t length) {
  Collector* c = static_cast<Collector*>(context);
  if (length == 0) Fail("empty span", kPassNames[c->pass]);
  // The ';' that ends a kept declaration is no byte of the text.
  if (length == 1 && *from == ';' && (from < c->begin || from >= c->end)) {
    c->kept += ';';
    return;
  }
  if (from < c->next || from >= c->end || length > (size_t)(c->end - from))
    Fail("span out of order or outside the text", kPassNames[c->pass]);
  c->kept.append(from, length);
  c->next = from + length;
}

struct Names {
  ReplicatedNames engine;
  ReferenceNames reference;
};

std::string RunPass(ClassText text, Pass pass, const Names& names,
                    bool reference) {
  Collector c = {text.bytes, text.bytes, text.bytes + text.size, pass, ""};
  const SpanSink sink = {Collect, &c};
  if (pass == kFunctions) {
    if (reference)
      ReferenceStripFunctionsText(text, names.reference, sink);
    else
      StripFunctionsText(text, names.engine, sink);
  } else {
    if (reference)
      ReferenceStripBlocksText(text, names.reference, sink);
    else
      StripBlocksText(text, names.engine, sink);
  }
  return c.kept;
}

// The pass's output, the same from the engine and the reference.
std::string ComparePass(ClassText text, Pass pass, const Names& names) {
  const std::string kept = RunPass(text, pass, names, false);
  if (kept != RunPass(text, pass, names, true))
    Fail("output differs from the reference", kPassNames[pass]);
  return kept;
}

bool IsIdentifierByte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_';
}

// Every identifier of the text is a name to both or to neither.
void CompareNames(ClassText text, const Names& names) {
  for (size_t i = 0; i < text.size;) {
    size_t end = i;
    while (end < text.size && IsIdentifierByte(text.bytes[end])) ++end;
    if (end == i) {
      ++i;
      continue;
    }
    std::string lower(text.bytes + i, end - i);
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
    if (IsReplicatedName(names.engine, text.bytes + i, end - i) !=
        (names.reference.count(lower) == 1))
      Fail("replicated names differ from the reference", "names");
    i = end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* bytes = new char[size + 1];
  if (size > 0) memcpy(bytes, data, size);
  bytes[size] = 0;
  const ClassText text = {bytes, size};

  const size_t namesSize = MeasureReplicatedNames(text);
  void* namesStorage = namesSize == 0 ? nullptr : malloc(namesSize);
  const Names names = {ReadReplicatedNames(text, namesStorage),
                       ReferenceReadReplicatedNames(text)};
  CompareNames(text, names);

  // Each pass over the input, and the block pass over the function pass's
  // output, as the rewrite runs them.
  const std::string functionsOut = ComparePass(text, kFunctions, names);
  ComparePass(text, kBlocks, names);
  char* secondBytes = new char[functionsOut.size() + 1];
  memcpy(secondBytes, functionsOut.c_str(), functionsOut.size() + 1);
  ComparePass(ClassText{secondBytes, functionsOut.size()}, kBlocks, names);
  delete[] secondBytes;

  // SkipBalancedBlock from the first few opening braces and from one
  // position picked by the input, brace or not.
  int checked = 0;
  for (size_t open = 0; open < size && checked < 4; ++open) {
    if (bytes[open] != '{') continue;
    ++checked;
    if (SkipBalancedBlock(text, open) != ReferenceSkipBalancedBlock(text, open))
      Fail("differs from the reference", "SkipBalancedBlock");
  }
  const size_t open = size == 0 ? 0 : (size_t)data[0] % (size + 2);
  if (SkipBalancedBlock(text, open) != ReferenceSkipBalancedBlock(text, open))
    Fail("differs from the reference", "SkipBalancedBlock");

  free(namesStorage);
  delete[] bytes;
  return 0;
}

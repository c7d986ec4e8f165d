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

const char* const kBlockKeywords[] = {
    "state", "auto state", "simulated state", "simulated auto state",
    "event", "auto event", "simulated event", "simulated auto event"};

void Fail(const char* what, const char* keyword) {
  fprintf(stderr, "engine fault: %s (pass: %s)\n", what,
          keyword == nullptr ? "function" : keyword);
  abort();
}

struct Collector {
  const char* begin;
  const char* next;
  const char* end;
  const char* keyword;
  std::string kept;
};

void Collect(void* context, const char* from, size_t length) {
  Collector* c = static_cast<Collector*>(context);
  if (length == 0) Fail("empty span", c->keyword);
  // The ';' that ends a kept declaration is no byte of the text.
  if (length == 1 && *from == ';' && (from < c->begin || from >= c->end)) {
    c->kept += ';';
    return;
  }
  if (from < c->next || from >= c->end || length > (size_t)(c->end - from))
    Fail("span out of order or outside the text", c->keyword);
  c->kept.append(from, length);
  c->next = from + length;
}

struct Names {
  ReplicatedNames engine;
  ReferenceNames reference;
};

// A null keyword selects the function pass.
std::string RunPass(ClassText text, const char* keyword, const Names& names,
                    bool reference) {
  Collector c = {text.bytes, text.bytes, text.bytes + text.size, keyword, ""};
  const SpanSink sink = {Collect, &c};
  if (keyword == nullptr) {
    if (reference)
      ReferenceStripFunctionsText(text, names.reference, sink);
    else
      StripFunctionsText(text, names.engine, sink);
  } else {
    if (reference)
      ReferenceStripBlocksText(text, keyword, names.reference, sink);
    else
      StripBlocksText(text, keyword, names.engine, sink);
  }
  return c.kept;
}

void ComparePass(ClassText text, const char* keyword, const Names& names) {
  if (RunPass(text, keyword, names, false) !=
      RunPass(text, keyword, names, true))
    Fail("output differs from the reference", keyword);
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
      Fail("replicated names differ from the reference", nullptr);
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

  ComparePass(text, nullptr, names);
  for (const char* keyword : kBlockKeywords) ComparePass(text, keyword, names);

  // One more block pass whose keyword is the input's first line (up to eight
  // bytes), so the keyword varies too.
  char keyword[9];
  size_t length = 0;
  while (length < 8 && length < size && bytes[length] != '\n' &&
         bytes[length] != 0) {
    keyword[length] = bytes[length];
    ++length;
  }
  keyword[length] = 0;
  ComparePass(text, keyword, names);

  // SkipBalancedBlock from the first few opening braces and from one
  // position picked by the input, brace or not.
  int checked = 0;
  for (size_t open = 0; open < size && checked < 4; ++open) {
    if (bytes[open] != '{') continue;
    ++checked;
    if (SkipBalancedBlock(text, open) != ReferenceSkipBalancedBlock(text, open))
      Fail("SkipBalancedBlock differs from the reference", nullptr);
  }
  const size_t open = size == 0 ? 0 : (size_t)data[0] % (size + 2);
  if (SkipBalancedBlock(text, open) != ReferenceSkipBalancedBlock(text, open))
    Fail("SkipBalancedBlock differs from the reference", nullptr);

  free(namesStorage);
  delete[] bytes;
  return 0;
}

// libFuzzer target for the stripping engine. On any bytes, every pass must
// end, read nothing past the terminating zero (the sanitizers watch an
// exactly sized buffer), hand over non-empty spans of the text in order, and
// give the same text as the reference.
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
  const char* next;
  const char* end;
  const char* keyword;
  std::string kept;
};

void Collect(void* context, const char* from, size_t length) {
  Collector* c = static_cast<Collector*>(context);
  if (length == 0) Fail("empty span", c->keyword);
  if (from < c->next || from >= c->end || length > (size_t)(c->end - from))
    Fail("span out of order or outside the text", c->keyword);
  c->kept.append(from, length);
  c->next = from + length;
}

// A null keyword selects the function pass.
std::string RunPass(ClassText text, const char* keyword, bool reference) {
  Collector c = {text.bytes, text.bytes + text.size, keyword, ""};
  const SpanSink sink = {Collect, &c};
  if (keyword == nullptr) {
    (reference ? ReferenceStripFunctionsText : StripFunctionsText)(text, sink);
  } else {
    (reference ? ReferenceStripBlocksText : StripBlocksText)(text, keyword,
                                                             sink);
  }
  return c.kept;
}

void ComparePass(ClassText text, const char* keyword) {
  if (RunPass(text, keyword, false) != RunPass(text, keyword, true))
    Fail("output differs from the reference", keyword);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  char* bytes = new char[size + 1];
  if (size > 0) memcpy(bytes, data, size);
  bytes[size] = 0;
  const ClassText text = {bytes, size};

  ComparePass(text, nullptr);
  for (const char* keyword : kBlockKeywords) ComparePass(text, keyword);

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
  ComparePass(text, keyword);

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

  delete[] bytes;
  return 0;
}

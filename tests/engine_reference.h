// A slow, literal version of the stripping engine, used by the tests, the
// fuzz target and the benchmark to check and measure the real one. Each pass
// first marks which bytes are code with a plain lexer, then takes its steps
// one by one, each searching again from the cursor, exactly as the passes are
// described, so it is easy to read against that description; its cost is
// quadratic on large inputs.
//
// Where the steps would loop forever or read outside the text, it does what
// the engine does: it emits the rest of the text unchanged and ends the pass.
#pragma once

#include <stddef.h>

#include <set>
#include <string>

#include "stripper/engine.h"

// The replicated names of text, in lower case.
typedef std::set<std::string> ReferenceNames;

ReferenceNames ReferenceReadReplicatedNames(ClassText text);
size_t ReferenceSkipBalancedBlock(ClassText text, size_t open);
void ReferenceStripFunctionsText(ClassText text, const ReferenceNames& names,
                                 SpanSink sink);
void ReferenceStripBlocksText(ClassText text, const ReferenceNames& names,
                              SpanSink sink);

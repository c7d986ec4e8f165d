// Throughput of the stripping engine, side by side with the step-by-step
// reference and with one memchr sweep over the same bytes (the memory-speed
// limit). Inputs are generated here: realistic class text, text heavy with
// comments and literals, and inputs built to make a search that starts again
// from the cursor on every step, a hash table that the text can steer, or a
// comment reader that searches again for the close of each nested level,
// cost quadratic time.
//
// Names read implementation/pass/input/size, e.g.
// engine/all-passes/realistic/100MB. Every pass hands its spans to a sink
// that copies them into an output buffer, as the in-place rewrite writes
// them out; all-passes reads the replicated names, then runs the function
// pass and the block pass over its output. The single passes get names read
// before the timing starts.
#include <benchmark/benchmark.h>
#include <ctype.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "stripper/engine.h"
#include "tests/class_texts.h"
#include "tests/engine_reference.h"

namespace {

const size_t kKB = 1000;
const size_t kMB = 1000 * 1000;

// ---- Adversarial text -----------------------------------------------------

// Functions and states with functions, and no defaultproperties: a stop
// marker search from the cursor runs to the end of the text every time.
std::string MakeNoStopMarker(size_t size) {
  std::string text = "class Crowd extends Prop;\r\n";
  for (int i = 0; text.size() < size; ++i) {
    const std::string n = std::to_string(i);
    if (i % 2 == 0) {
      text += "\r\nfunction Step" + n + "(int A)\r\n{\r\n\tA = A + 1;\r\n}\r\n";
    } else {
      text += "\r\nstate Mood" + n +
              "\r\n{\r\n\tfunction Feel()\r\n\t{\r\n\t\tA = 0;\r\n\t}\r\n}"
              "\r\n";
    }
  }
  return text;
}

// One function, in a state, whose body nests all its braces: a brace search
// from each opening brace runs to the first closing one.
std::string MakeNestedBraces(size_t size) {
  const std::string head =
      "class Deep extends Prop;\r\n\r\nstate Deep\r\n{\r\n\tfunction Dive()"
      "\r\n\t{";
  const std::string tail =
      "\r\n\t}\r\n}\r\n\r\ndefaultproperties\r\n{\r\n}\r\n";
  const size_t braces = (size - head.size() - tail.size()) / 2;
  return head + std::string(braces, '{') + std::string(braces, '}') + tail;
}

// One function, in a state, whose body holds one block comment nested as
// deep as the input allows and closed level by level: a reader that kept
// the open levels on a stack, or searched again for the closing "*/" at
// each level, would pay for every level. At 400 KB it opens 100,000 levels.
std::string MakeNestedComments(size_t size) {
  const std::string head =
      "class Deep extends Prop;\r\n\r\nstate Deep\r\n{\r\n\tfunction Dive()"
      "\r\n\t{";
  const std::string tail =
      "\r\n\t}\r\n}\r\n\r\ndefaultproperties\r\n{\r\n}\r\n";
  const size_t levels = (size - head.size() - tail.size()) / 4;
  std::string text = head;
  for (size_t i = 0; i < levels; ++i) text += "/*";
  for (size_t i = 0; i < levels; ++i) text += "*/";
  return text + tail;
}

// A short deep nest whose run of closing braces is followed by a long tail
// without any opening brace: a search for '{' from each closing brace runs
// to the end of the text.
std::string MakeClosingRun(size_t size) {
  const size_t depth = size / 1000;
  std::string text =
      "class Tail extends Prop;\r\n\r\nstate Tail\r\n{\r\n\tfunction Close()"
      "\r\n\t{";
  text += std::string(depth, '{') + std::string(depth, '}') + "\r\n\t}\r\n";
  while (text.size() + 3 < size) text += "\t// nothing to see here;\r\n";
  return text + "}\r\n";
}

// One comment line full of the keyword: a scan that finds the word before
// it asks whether it is code, or walks back from each, pays for every one.
std::string MakeLongWalkBack(size_t size) {
  std::string text = "class Talk extends Prop;\r\n//";
  while (text.size() + 2 < size) text += " function";
  return text + "\r\n";
}

// Functions whose bodies are mostly comments and literals that hold
// keywords, braces and comment openers, between commented-out functions.
std::string MakeCommentsAndLiterals(size_t size) {
  const std::string tail = "\r\ndefaultproperties\r\n{\r\n}\r\n";
  std::string text = "class Chatter extends Prop;\r\n";
  for (int i = 0; text.size() + tail.size() < size; ++i) {
    const std::string n = std::to_string(i);
    std::string item =
        "\r\n/* function Old" + n +
        "() { } // state Idle {\r\n*/\r\n"
        "// event Tick() { defaultproperties\r\nfunction Say" +
        n +
        "()\r\n{\r\n\tLog(\"} state { // \\\"function\\\" /*\");\r\n"
        "\tGoto('} event {');\r\n\t/* } { */ // } {\r\n}\r\n";
    if (text.size() + item.size() + tail.size() > size) break;
    text += item;
  }
  return text + tail;
}

// The slot of name in a table of slotCount slots (a power of two) under an
// unseeded hash, FNV-1a over the lower-case bytes folded to 32 bits, which
// the text can steer.
size_t UnseededSlot(const std::string& name, size_t slotCount) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : name)
    hash = (hash ^ (unsigned char)tolower((unsigned char)c)) * 1099511628211ull;
  return (size_t)(hash ^ (hash >> 32)) & (slotCount - 1);
}

// A replication block of distinct names that all fall in the first eighth of
// an unseeded table sized for them (twice as many slots, to a power of two),
// so that they pile up in one run of slots; then functions, half of them
// with those names and half with names that are not replicated but fall in
// the same eighth, so every look-up would walk the whole run.
std::string MakeCraftedNames(size_t size) {
  const size_t count = size / 24;
  size_t slotCount = 2;
  while (slotCount < 2 * count) slotCount *= 2;
  std::vector<std::string> names;
  for (size_t i = 0; names.size() < 2 * count; ++i) {
    std::string name = "N" + std::to_string(i);
    if (UnseededSlot(name, slotCount) < slotCount / 8) names.push_back(name);
  }
  // Each statement names eight, after a condition of its own.
  std::string text = "class Crafted extends Prop;\r\n\r\nreplication\r\n{";
  for (size_t i = 0; i < count; ++i) {
    if (i % 8 == 0) text += "\r\n\treliable if (Role < ROLE_Authority)\r\n\t\t";
    text += names[i] + (i % 8 == 7 || i + 1 == count ? ";" : ", ");
  }
  text += "\r\n}\r\n";
  const std::string tail = "\r\ndefaultproperties\r\n{\r\n}\r\n";
  for (size_t i = 0; text.size() + tail.size() < size; ++i) {
    const std::string& name =
        names[i % 2 == 0 ? (i / 2) % count : count + (i / 2) % count];
    text += "function " + name + "(int A)\r\n{\r\n}\r\n";
  }
  return text + tail;
}

enum InputKind {
  kRealistic,
  kCommentsAndLiterals,
  kNoStopMarker,
  kNestedBraces,
  kNestedComments,
  kClosingRun,
  kLongWalkBack,
  kCraftedNames
};

const char* const kInputNames[] = {
    "realistic",       "comments-literals", "no-stop-marker", "nested-braces",
    "nested-comments", "closing-run",       "long-walk-back", "crafted-names"};

// Generated once, on first use, outside the timed loops.
const std::string& Input(InputKind kind, size_t size) {
  static std::map<std::pair<int, size_t>, std::string> inputs;
  std::string& text = inputs[std::make_pair((int)kind, size)];
  if (text.empty()) {
    switch (kind) {
      case kRealistic:
        text = MakeRealisticClass(size);
        break;
      case kCommentsAndLiterals:
        text = MakeCommentsAndLiterals(size);
        break;
      case kNoStopMarker:
        text = MakeNoStopMarker(size);
        break;
      case kNestedBraces:
        text = MakeNestedBraces(size);
        break;
      case kNestedComments:
        text = MakeNestedComments(size);
        break;
      case kClosingRun:
        text = MakeClosingRun(size);
        break;
      case kLongWalkBack:
        text = MakeLongWalkBack(size);
        break;
      case kCraftedNames:
        text = MakeCraftedNames(size);
        break;
    }
  }
  return text;
}

// ---- Runs ---------------------------------------------------------------

enum Implementation { kEngine, kReference };
enum Passes { kFunctionPass, kBlockPass, kAllPasses };

const char* const kImplementationNames[] = {"engine", "reference"};
const char* const kPassNames[] = {"function-pass", "block-pass", "all-passes"};

struct Output {
  char* bytes;
  size_t length;
};

void Append(void* context, const char* from, size_t length) {
  Output* out = static_cast<Output*>(context);
  memcpy(out->bytes + out->length, from, length);
  out->length += length;
}

// The replicated names of the input, as each implementation reads them.
struct Names {
  std::vector<size_t> storage;
  ReplicatedNames engine;
  ReferenceNames reference;
};

void ReadNames(Implementation impl, ClassText text, Names* names) {
  if (impl == kEngine) {
    // As the rewrite does: a text without names is scanned once.
    const size_t size = MeasureReplicatedNames(text);
    if (names->storage.size() * sizeof(size_t) < size)
      names->storage.resize(size / sizeof(size_t) + 1);
    names->engine =
        size == 0 ? kNoNames : ReadReplicatedNames(text, names->storage.data());
  } else {
    names->reference = ReferenceReadReplicatedNames(text);
  }
}

// One pass from text into buffer; returns the output as the next pass's
// text (zero-terminated, as a ClassText must be).
ClassText RunPass(Implementation impl, ClassText text, Passes pass,
                  const Names& names, char* buffer) {
  Output out = {buffer, 0};
  const SpanSink sink = {Append, &out};
  if (impl == kEngine) {
    if (pass == kFunctionPass)
      StripFunctionsText(text, names.engine, sink);
    else
      StripBlocksText(text, names.engine, sink);
  } else {
    if (pass == kFunctionPass)
      ReferenceStripFunctionsText(text, names.reference, sink);
    else
      ReferenceStripBlocksText(text, names.reference, sink);
  }
  buffer[out.length] = 0;
  const ClassText result = {buffer, out.length};
  return result;
}

size_t RunPasses(Implementation impl, Passes passes, const std::string& input,
                 Names* names, std::vector<char>* first,
                 std::vector<char>* second) {
  const ClassText text = {input.c_str(), input.size()};
  if (passes != kAllPasses)
    return RunPass(impl, text, passes, *names, first->data()).size;
  ReadNames(impl, text, names);
  const ClassText out =
      RunPass(impl, text, kFunctionPass, *names, first->data());
  return RunPass(impl, out, kBlockPass, *names, second->data()).size;
}

// Shown as bytes=...G/s, in powers of 1000.
void SetRate(benchmark::State& state, size_t size) {
  state.counters["bytes"] = benchmark::Counter(
      (double)size, benchmark::Counter::kIsIterationInvariantRate,
      benchmark::Counter::OneK::kIs1000);
}

void BenchPasses(benchmark::State& state, Implementation impl, Passes passes,
                 InputKind kind, size_t size) {
  const std::string& input = Input(kind, size);
  std::vector<char> first(input.size() + 1), second(input.size() + 1);
  Names names;
  ReadNames(impl, ClassText{input.c_str(), input.size()}, &names);
  size_t kept = 0;
  for (auto _ : state) {
    kept = RunPasses(impl, passes, input, &names, &first, &second);
    benchmark::DoNotOptimize(kept);
    benchmark::ClobberMemory();
  }
  SetRate(state, input.size());
  state.counters["kept%"] = 100.0 * (double)kept / (double)input.size();
  state.counters["size"] = (double)input.size();
}

// The memory-speed limit: memchr over every byte, for a byte that no
// generated input holds.
void BenchMemchr(benchmark::State& state, InputKind kind, size_t size) {
  const std::string& input = Input(kind, size);
  for (auto _ : state) {
    const void* hit = memchr(input.data(), 0xFF, input.size());
    benchmark::DoNotOptimize(hit);
  }
  SetRate(state, input.size());
  state.counters["size"] = (double)input.size();
}

std::string SizeName(size_t size) {
  return size >= kMB ? std::to_string(size / kMB) + "MB"
                     : std::to_string(size / kKB) + "KB";
}

double Fastest(const std::vector<double>& times) {
  return *std::min_element(times.begin(), times.end());
}

// The engine and memchr runs are short and the machine may be shared: they
// repeat and report the median and the fastest run among their aggregates;
// other work on the machine can only slow a run down, so the fastest is the
// one to compare when the load is high.
void Repeat(benchmark::internal::Benchmark* b) {
  b->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics("min",
                                                                   Fastest);
}

// A reference run on an adversarial input takes seconds and runs once.
void Register(Implementation impl, Passes passes, InputKind kind, size_t size) {
  const std::string name = std::string(kImplementationNames[impl]) + "/" +
                           kPassNames[passes] + "/" + kInputNames[kind] + "/" +
                           SizeName(size);
  benchmark::internal::Benchmark* b =
      benchmark::RegisterBenchmark(name.c_str(), BenchPasses, impl, passes,
                                   kind, size)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  if (impl == kEngine) Repeat(b);
}

void RegisterMemchr(InputKind kind, size_t size) {
  const std::string name =
      std::string("memchr/") + kInputNames[kind] + "/" + SizeName(size);
  Repeat(benchmark::RegisterBenchmark(name.c_str(), BenchMemchr, kind, size)
             ->Unit(benchmark::kMillisecond)
             ->UseRealTime());
}

// The engine at two sizes of every input, the reference where it ends in
// seconds (at two sizes, to show its growth), memchr wherever the engine
// runs.
void RegisterAll() {
  struct Sizes {
    InputKind kind;
    size_t engine[2];
    size_t reference[2];
  };
  const Sizes table[] = {
      {kRealistic, {20 * kKB, 100 * kMB}, {20 * kKB, 0}},
      {kRealistic, {1 * kMB, 2 * kMB}, {100 * kKB, 200 * kKB}},
      {kCommentsAndLiterals, {5 * kMB, 10 * kMB}, {100 * kKB, 200 * kKB}},
      {kNoStopMarker, {5 * kMB, 10 * kMB}, {100 * kKB, 200 * kKB}},
      {kNestedBraces, {5 * kMB, 10 * kMB}, {250 * kKB, 500 * kKB}},
      {kNestedComments, {5 * kMB, 10 * kMB}, {200 * kKB, 400 * kKB}},
      {kClosingRun, {5 * kMB, 10 * kMB}, {5 * kMB, 10 * kMB}},
      {kLongWalkBack, {5 * kMB, 10 * kMB}, {250 * kKB, 500 * kKB}},
      {kCraftedNames, {5 * kMB, 10 * kMB}, {100 * kKB, 200 * kKB}},
  };
  for (const Sizes& s : table) {
    for (size_t size : s.engine) {
      RegisterMemchr(s.kind, size);
      for (Passes p : {kFunctionPass, kBlockPass, kAllPasses})
        Register(kEngine, p, s.kind, size);
    }
    for (size_t size : s.reference) {
      if (size == 0) continue;
      for (Passes p : {kFunctionPass, kBlockPass, kAllPasses})
        Register(kReference, p, s.kind, size);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Throughput of the stripping engine, side by side with the step-by-step
// reference and with one memchr sweep over the same bytes (the memory-speed
// limit). Inputs are generated here: realistic class text, and inputs built
// to make a search that starts again from the cursor on every step cost
// quadratic time.
//
// Names read implementation/pass/input/size, e.g.
// engine/nine-passes/realistic/100MB. Every pass hands its spans to a sink
// that copies them into an output buffer, as the in-place rewrite writes
// them out; nine-passes reads the replicated names, then runs the function
// pass and the eight block passes, each over the output of the one before.
// The single passes get names read before the timing starts.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <random>
#include <string>
#include <vector>

#include "stripper/engine.h"
#include "tests/class_texts.h"
#include "tests/engine_reference.h"

namespace {

const char* const kBlockKeywords[] = {
    "state", "auto state", "simulated state", "simulated auto state",
    "event", "auto event", "simulated event", "simulated auto event"};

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

// One comment line full of the keyword: every walk back from it runs to the
// start of the line.
std::string MakeLongWalkBack(size_t size) {
  std::string text = "class Talk extends Prop;\r\n//";
  while (text.size() + 2 < size) text += " function";
  return text + "\r\n";
}

enum InputKind {
  kRealistic,
  kNoStopMarker,
  kNestedBraces,
  kClosingRun,
  kLongWalkBack
};

const char* const kInputNames[] = {"realistic", "no-stop-marker",
                                   "nested-braces", "closing-run",
                                   "long-walk-back"};

// Generated once, on first use, outside the timed loops.
const std::string& Input(InputKind kind, size_t size) {
  static std::map<std::pair<int, size_t>, std::string> inputs;
  std::string& text = inputs[std::make_pair((int)kind, size)];
  if (text.empty()) {
    switch (kind) {
      case kRealistic:
        text = MakeRealisticClass(size);
        break;
      case kNoStopMarker:
        text = MakeNoStopMarker(size);
        break;
      case kNestedBraces:
        text = MakeNestedBraces(size);
        break;
      case kClosingRun:
        text = MakeClosingRun(size);
        break;
      case kLongWalkBack:
        text = MakeLongWalkBack(size);
        break;
    }
  }
  return text;
}

// ---- Runs ---------------------------------------------------------------

enum Implementation { kEngine, kReference };
enum Passes { kFunctionPass, kStatePass, kNinePasses };

const char* const kImplementationNames[] = {"engine", "reference"};
const char* const kPassNames[] = {"function-pass", "state-pass", "nine-passes"};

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
ClassText RunPass(Implementation impl, ClassText text, const char* keyword,
                  const Names& names, char* buffer) {
  Output out = {buffer, 0};
  const SpanSink sink = {Append, &out};
  if (impl == kEngine) {
    if (keyword == nullptr)
      StripFunctionsText(text, names.engine, sink);
    else
      StripBlocksText(text, keyword, names.engine, sink);
  } else {
    if (keyword == nullptr)
      ReferenceStripFunctionsText(text, names.reference, sink);
    else
      ReferenceStripBlocksText(text, keyword, names.reference, sink);
  }
  buffer[out.length] = 0;
  const ClassText result = {buffer, out.length};
  return result;
}

size_t RunPasses(Implementation impl, Passes passes, const std::string& input,
                 Names* names, std::vector<char>* first,
                 std::vector<char>* second) {
  const ClassText text = {input.c_str(), input.size()};
  if (passes == kStatePass)
    return RunPass(impl, text, "state", *names, first->data()).size;
  if (passes == kNinePasses) ReadNames(impl, text, names);
  ClassText out = RunPass(impl, text, nullptr, *names, first->data());
  if (passes == kNinePasses) {
    for (int i = 0; i < 8; ++i)
      out = RunPass(impl, out, kBlockKeywords[i], *names,
                    (i % 2 == 0 ? second : first)->data());
  }
  return out.size;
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

// The engine and memchr runs are short and the machine may be shared: they
// repeat and report the median among their aggregates. A reference run on
// an adversarial input takes seconds and runs once.
void Register(Implementation impl, Passes passes, InputKind kind, size_t size) {
  const std::string name = std::string(kImplementationNames[impl]) + "/" +
                           kPassNames[passes] + "/" + kInputNames[kind] + "/" +
                           SizeName(size);
  benchmark::internal::Benchmark* b =
      benchmark::RegisterBenchmark(name.c_str(), BenchPasses, impl, passes,
                                   kind, size)
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  if (impl == kEngine) b->Repetitions(5)->ReportAggregatesOnly(true);
}

void RegisterMemchr(InputKind kind, size_t size) {
  const std::string name =
      std::string("memchr/") + kInputNames[kind] + "/" + SizeName(size);
  benchmark::RegisterBenchmark(name.c_str(), BenchMemchr, kind, size)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime()
      ->Repetitions(5)
      ->ReportAggregatesOnly(true);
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
      {kRealistic, {1 * kMB, 2 * kMB}, {1 * kMB, 2 * kMB}},
      {kNoStopMarker, {5 * kMB, 10 * kMB}, {5 * kMB, 10 * kMB}},
      {kNestedBraces, {5 * kMB, 10 * kMB}, {250 * kKB, 500 * kKB}},
      {kClosingRun, {5 * kMB, 10 * kMB}, {5 * kMB, 10 * kMB}},
      {kLongWalkBack, {5 * kMB, 10 * kMB}, {250 * kKB, 500 * kKB}},
  };
  for (const Sizes& s : table) {
    for (size_t size : s.engine) {
      RegisterMemchr(s.kind, size);
      for (Passes p : {kFunctionPass, kStatePass, kNinePasses})
        Register(kEngine, p, s.kind, size);
    }
    for (size_t size : s.reference) {
      if (size == 0) continue;
      for (Passes p : {kFunctionPass, kStatePass, kNinePasses})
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

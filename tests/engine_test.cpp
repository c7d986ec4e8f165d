/*
 * Tests the stripping engine against hand-written expected texts and against the slow reference in
 * engine_reference.h, covering the function and block passes, SkipBalancedBlock and the reading of
 * replicated names. Every run copies its input into a buffer of exactly size + 1 bytes and hands
 * the pass a SpanSink. The sink's callback, Collect, rebuilds the kept text while checking each
 * span's bounds and order, and that text is what the tests compare. Replicated names are read from
 * the class before any pass: EngineNames does this for the engine by measuring first and then
 * reading into storage of that size, and ReadReferenceNames returns a lower-case set for the
 * reference. Each table test names the rule its group covers, and the last test draws random class
 * text from a fixed seed and requires the two implementations to agree on every check.
 */
#include "stripper/engine.h"

#include <ctype.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/class_texts.h"
#include "tests/engine_reference.h"

using namespace std::string_literals;

namespace {

// Gathers the kept text and checks every span as it arrives: not empty,
// inside the text (the terminating zero excluded) and after the span before
// it, so the output is always a subsequence of the input, but for the single
// ';' that ends a kept declaration.
struct Collector {
  // begin and end bound the exact copy of the input, and end points at its terminating zero, so a
  // span that reaches that zero fails the bounds check below.
  const char* begin;
  const char* end;
  // The earliest position a new span may start; it begins at begin and moves past each accepted
  // span, so spans must arrive in text order and may not overlap, though one may start exactly
  // where the previous one ended.
  const char* next;
  std::string kept;
  // Stays empty while every span passes; a later fault overwrites an earlier one, and RunPass
  // expects it to be empty after the pass.
  std::string fault;
};

// The order of the tests matters: the one-byte ';' lying outside the input is accepted before the
// bounds check could reject it, and any other span must lie inside the text, at or after next. The
// context pointer is the Collector that RunPass placed in the SpanSink.
void Collect(void* context, const char* from, size_t length) {
  Collector* c = static_cast<Collector*>(context);
  // A zero-length span adds nothing to the output but still counts as a fault, so the engine must
  // never emit one.
  if (length == 0) {
    c->fault = "empty span";
  } else if ((from < c->begin || from >= c->end) && length == 1 &&
             *from == ';') {
    // This ';' leaves next where it was, so the span that follows it may still start right where
    // the span before the ';' ended.
    c->kept += ';';
  } else if (from < c->next || from >= c->end ||
             length > (size_t)(c->end - from)) {
    // For example, a span starting at begin + 3 after one that ended at begin + 5 fails here, and
    // so does a span of length 4 that starts two bytes before end.
    c->fault = "span out of order or outside the text";
  } else {
    // The accepted bytes are appended to kept, and next moves to their end, which is the earliest
    // start allowed for the next span.
    c->kept.append(from, length);
    c->next = from + length;
  }
}

// Chooses which implementation RunPass and RunSkip call: kFast calls the functions from
// stripper/engine.h, and kReference calls the Reference ones from engine_reference.h.
enum Engine { kFast, kReference };

// The function pass, the block pass, or the two in that order as the
// rewrite runs them.
enum Pass { kFunctions, kBlocks, kBoth };

// A copy of text in a buffer of exactly size + 1 bytes, so a sanitizer sees
// any read past the terminating zero.
std::unique_ptr<char[]> ExactCopy(const std::string& text) {
  // The copy is sized from the string's length, not from its first zero byte, so inputs built with
  // the s suffix keep their embedded zero bytes and the text runs past them.
  std::unique_ptr<char[]> bytes(new char[text.size() + 1]);
  memcpy(bytes.get(), text.data(), text.size());
  // The terminating zero is the buffer's last byte; there are no slack bytes after it to hide an
  // over-read.
  bytes[text.size()] = 0;
  return bytes;
}

// The engine's replicated names of a class, in storage of exactly the
// measured size.
struct EngineNames {
  // The names are read in two calls: MeasureReplicatedNames gives the byte count, and
  // ReadReplicatedNames fills storage of exactly that size. The text copy is freed when the
  // constructor returns while names lives on, so any later use of names that still reached into
  // the text would show up under a sanitizer.
  explicit EngineNames(const std::string& content) {
    std::unique_ptr<char[]> bytes = ExactCopy(content);
    const ClassText text = {bytes.get(), content.size()};
    const size_t size = MeasureReplicatedNames(text);
    // When the measured size is 0, null is passed instead of calling malloc(0), whose result may
    // or may not be null; free in the destructor accepts null.
    storage = size == 0 ? nullptr : malloc(size);
    names = ReadReplicatedNames(text, storage);
  }
  ~EngineNames() { free(storage); }
  // Copying is deleted because two copies would free the same storage twice.
  EngineNames(const EngineNames&) = delete;
  EngineNames& operator=(const EngineNames&) = delete;
  // Owned by this object and released with free; names is read from it and is only valid while the
  // object lives.
  void* storage;
  ReplicatedNames names;
};

// The reference's names come from an exact copy too; the set holds its own strings, so the copy
// can be released when the function returns.
ReferenceNames ReadReferenceNames(const std::string& content) {
  std::unique_ptr<char[]> bytes = ExactCopy(content);
  return ReferenceReadReplicatedNames(ClassText{bytes.get(), content.size()});
}

// Runs one pass over input, with the replicated names that the engine or the
// reference reads from content (the class before its first pass); both
// passes read the names of the class as it was.
std::string RunPass(Engine engine, const std::string& input, Pass pass,
                    const std::string& content) {
  // In the combined run, the output of the function pass becomes the input of the block pass, but
  // content goes unchanged to both runs, so both read their names from the original class and
  // never from text the first pass has already changed.
  if (pass == kBoth)
    return RunPass(engine, RunPass(engine, input, kFunctions, content), kBlocks,
                   content);
  std::unique_ptr<char[]> bytes = ExactCopy(input);
  const ClassText text = {bytes.get(), input.size()};
  // next starts at begin, so the first span may start anywhere in the text; kept and fault start
  // empty.
  Collector c = {bytes.get(), bytes.get() + input.size(), bytes.get(), "", ""};
  const SpanSink sink = {Collect, &c};
  if (engine == kFast) {
    // The names are built for this call and outlive the pass, since storage is only freed at the
    // end of this block.
    const EngineNames names(content);
    if (pass == kFunctions)
      StripFunctionsText(text, names.names, sink);
    else
      StripBlocksText(text, names.names, sink);
  } else {
    // The reference gets its names as a lower-case set read from the same content.
    const ReferenceNames names = ReadReferenceNames(content);
    if (pass == kFunctions)
      ReferenceStripFunctionsText(text, names, sink);
    else
      ReferenceStripBlocksText(text, names, sink);
  }
  // EXPECT rather than ASSERT, so a span fault is reported and the kept text is still returned and
  // compared by the caller.
  EXPECT_EQ(c.fault, "");
  return c.kept;
}

// A pass over a class, with the names read from the class itself.
std::string RunPass(Engine engine, const std::string& input, Pass pass) {
  // A class strips itself: the input doubles as the content the names are read from, and in a
  // kBoth run the recursion keeps passing this original text as content.
  return RunPass(engine, input, pass, input);
}

// Runs SkipBalancedBlock or its reference on an exact copy of input. The result is the index just
// past the matching '}' or kUnbalanced; for example, "{}" with open 0 gives 2.
size_t RunSkip(Engine engine, const std::string& input, size_t open) {
  std::unique_ptr<char[]> bytes = ExactCopy(input);
  const ClassText text = {bytes.get(), input.size()};
  return engine == kFast ? SkipBalancedBlock(text, open)
                         : ReferenceSkipBalancedBlock(text, open);
}

// name labels failures through SCOPED_TRACE; pass selects the function pass, the block pass or
// both in order; expected is the whole text that must be emitted.
struct PassCase {
  const char* name;
  Pass pass;
  std::string input;
  std::string expected;
};

// Both the engine and the reference must give each case's expected text.
template <size_t N>
void ExpectCases(const PassCase (&cases)[N]) {
  // SCOPED_TRACE puts the case name on every failure inside the loop, and EXPECT lets the loop go
  // on so that one run reports every failing case for both implementations.
  for (const PassCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunPass(kFast, c.input, c.pass), c.expected) << "engine";
    EXPECT_EQ(RunPass(kReference, c.input, c.pass), c.expected) << "reference";
  }
}

// Expected outputs are written by hand; both the engine and the reference
// must produce them.
const PassCase kPassCases[] = {
    {"empty text", kFunctions, "", ""},
    {"no match", kFunctions, "class A;\r\nvar int X;\r\n",
     "class A;\r\nvar int X;\r\n"},
    {"stop marker before the first match", kFunctions,
     "A\r\ndefaultproperties\r\n{\r\n}\r\nfunction F()\r\n{\r\n}\r\n",
     "A\r\ndefaultproperties\r\n{\r\n}\r\nfunction F()\r\n{\r\n}\r\n"},
    {"matches after the stop marker stay", kFunctions,
     "A\r\nfunction F()\r\n{\r\n}\r\ndefaultproperties\r\n{\r\n}\r\n"
     "function G()\r\n{\r\n}\r\n",
     "A\r\ndefaultproperties\r\n{\r\n}\r\nfunction G()\r\n{\r\n}\r\n"},
    {"stop marker in any case", kFunctions,
     "A\r\nDefaultProperties\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\nDefaultProperties\r\nfunction F()\r\n{\r\n}\r\nB"},
    {"keyword in any case", kFunctions, "A\r\nFunction F()\r\n{\r\n}\r\n",
     "A\r\n"},
    {"body over several lines goes with the line break before it", kFunctions,
     "line A\r\nfunction F(int X)\r\n{\r\n\tX = 1;\r\n\tX = 2;\r\n}\r\nline B",
     "line A\r\nline B"},
    {"header over two lines", kFunctions,
     "A\r\nfunction F(\r\n\tint X)\r\n{\r\n\tX = 1;\r\n}\r\nB", "A\r\nB"},
    {"modifiers before the keyword go with it", kFunctions,
     "A\r\nsimulated final function F()\r\n{\r\n}\r\nB", "A\r\nB"},
    {"native declaration stays byte for byte", kFunctions,
     "A\r\nnative static final function int G(int X);\r\nB\r\n",
     "A\r\nnative static final function int G(int X);\r\nB\r\n"},
    {"indented function in a state goes with its indentation", kFunctions,
     "state S\r\n{\r\n\tfunction F()\r\n\t{\r\n\t\tX = 1;\r\n\t}\r\n}\r\n",
     "state S\r\n{\r\n}\r\n"},
    {"header comment survives, later function goes", kFunctions,
     "// This function is a header comment\r\nclass A;\r\nfunction F()\r\n"
     "{\r\n}\r\nB",
     "// This function is a header comment\r\nclass A;\r\nB"},
    {"comment line naming the keyword twice survives", kFunctions,
     "A\r\n// function calls function\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\n// function calls function\r\nB"},
    {"comment inside a removed body goes with it", kFunctions,
     "A\r\nfunction F()\r\n{\r\n\t// the other function\r\n}\r\nB", "A\r\nB"},
    {"trailing comment after a variable survives", kFunctions,
     "A\r\nvar int X; // set by function F\r\nB",
     "A\r\nvar int X; // set by function F\r\nB"},
    {"line break nearer than a comment opener", kFunctions,
     "// note\r\nfunction F()\r\n{\r\n}\r\nB", "// note\r\nB"},
    {"nested braces go with the body", kFunctions,
     "A\r\nfunction F()\r\n{\r\n\tif (X) { Y(); }\r\n}\r\nB", "A\r\nB"},
    {"brace in a comment does not count", kFunctions,
     "A\r\nfunction F()\r\n{\r\n\t// odd } here {\r\n}\r\nB", "A\r\nB"},
    {"keyword inside a longer word, with a semicolon", kFunctions,
     "A\r\nvar int myfunctionCount;\r\nB",
     "A\r\nvar int myfunctionCount;\r\nB"},
    {"keyword inside a longer word, with a body", kFunctions,
     "A\r\nfunctional F()\r\n{\r\n}\r\nB",
     "A\r\nfunctional F()\r\n{\r\n}\r\nB"},
    {"comment naming the stop marker does not end the pass", kFunctions,
     "A\r\n// see defaultproperties\r\nfunction F()\r\n{\r\n}\r\n",
     "A\r\n// see defaultproperties\r\n"},
    {"stop marker inside removed declarations stops nothing", kFunctions,
     "A\r\nfunction F() // defaultproperties\r\n{\r\n\tdefaultproperties;"
     "\r\n}\r\nfunction G()\r\n{\r\n}\r\nB",
     "A\r\nB"},
    {"zero byte ends the search", kFunctions,
     "A\0\r\nfunction F()\r\n{\r\n}\r\n"s,
     "A\0\r\nfunction F()\r\n{\r\n}\r\n"s},
    {"zero byte inside a body leaves it unbalanced", kFunctions,
     "A\r\nfunction F()\r\n{\0}\r\nB"s, "A\r\nfunction F()\r\n{\0}\r\nB"s},
    {"bare line feeds are line breaks", kFunctions, "A\nfunction F()\n{\n}\nB",
     "A\nB"},
    // The form search starts at the keyword, so the removal takes the
    // declaration before it on its line.
    {"second declaration after a semicolon on the same line", kFunctions,
     "A\r\nvar int X; function F() {}\r\nB", "A\r\nvar int X;\r\nB"},
    // Walk backs that meet no line break ahead of the cursor.
    {"keyword on the first line", kFunctions, "function F()\r\n{\r\n}\r\nB",
     "\r\nB"},
    {"second function on one line", kFunctions,
     "A\r\nfunction F() {} function G() {}\r\nfunction H()\r\n{\r\n}\r\nB",
     "A\r\nB"},
    // Matches with no declaration form: the rest is left as it is.
    {"line comment in a body hides its closing brace", kFunctions,
     "A\r\nfunction F() { // } function G() {}\r\nfunction H()\r\n{\r\n}\r\nB",
     "A\r\nfunction F() { // } function G() {}\r\nfunction H()\r\n{\r\n}\r\nB"},
    {"keyword ending the text, after a block on its line", kFunctions,
     "A\r\n{}function", "A\r\n{}function"},
    {"neither brace nor semicolon", kFunctions, "A\r\nfunction F()\r\nB",
     "A\r\nfunction F()\r\nB"},
    {"unbalanced body", kFunctions, "A\r\nfunction F()\r\n{\r\n{\r\n}\r\nB",
     "A\r\nfunction F()\r\n{\r\n{\r\n}\r\nB"},

    {"line-start block goes with the line break before it", kBlocks,
     "A\r\nstate S\r\n{\r\n\tX = 1;\r\n}\r\nB", "A\r\nB"},
    {"text after the closing brace stays", kBlocks,
     "A\r\nstate S { } // tail\r\nB", "A // tail\r\nB"},
    {"indented block stays", kBlocks, "A\r\n\tstate S\r\n{\r\n}\r\nB",
     "A\r\n\tstate S\r\n{\r\n}\r\nB"},
    {"keyword as a prefix of a longer word", kBlocks,
     "A\r\nstatement\r\n{\r\n}\r\nB", "A\r\nstatement\r\n{\r\n}\r\nB"},
    {"semicolon before the brace", kBlocks, "A\r\nstate S;\r\n{\r\n}\r\nB",
     "A\r\nstate S;\r\n{\r\n}\r\nB"},
    {"block on the first line", kBlocks, "state S\r\n{\r\n}\r\nB",
     "state S\r\n{\r\n}\r\nB"},
    {"stop marker in a removed body stops nothing", kBlocks,
     "A\r\nevent E()\r\n{\r\n\tdefaultproperties;\r\n}\r\nevent F()\r\n{\r\n}"
     "\r\nB",
     "A\r\nB"},
    {"stop marker before the block", kBlocks,
     "A\r\ndefaultproperties\r\nevent E()\r\n{\r\n}\r\n",
     "A\r\ndefaultproperties\r\nevent E()\r\n{\r\n}\r\n"},
    {"zero byte ends the block search", kBlocks,
     "A\0\r\nstate S\r\n{\r\n}\r\n"s, "A\0\r\nstate S\r\n{\r\n}\r\n"s},
    {"block without a declaration form", kBlocks, "A\r\nstate S\r\nB",
     "A\r\nstate S\r\nB"},
    {"unbalanced block", kBlocks, "A\r\nauto state S\r\n{\r\n{\r\n}",
     "A\r\nauto state S\r\n{\r\n{\r\n}"},
    {"blocks of later compilers, one after the other", kBlocks,
     "A\r\nreliable client event E()\r\n{\r\n    G();\r\n}\r\n"
     "native(300) simulated state N\r\n{\r\n}\r\nB",
     "A\r\nB"},
};

// For example, in "keyword on the first line", the walk back from the keyword meets no line break,
// so the removal starts at offset 0 and ends at the closing brace; only the line break after the
// brace and "B" are left, which gives "\r\nB".
TEST(StripPasses, CasesGiveTheExpectedText) { ExpectCases(kPassCases); }

// A replication block that names two functions, in other letter cases than
// their declarations.
const std::string kReplication =
    "replication\r\n{\r\n\treliable if (Role < ROLE_Authority)\r\n"
    "\t\tSERVERFIRE, serveraim;\r\n}\r\n";

// Block keywords in any letter case, and declarations kept for replicated
// names. Expected outputs are written by hand from the rules.
const PassCase kCaseAndNameCases[] = {
    {"upper-case block goes", kBlocks, "A\r\nState S\r\n{\r\n}\r\nB", "A\r\nB"},
    {"mixed-case keyword goes", kBlocks,
     "A\r\nAuto State S\r\n{\r\n}\r\nB\r\naUtO sTaTe T\r\n{\r\n}\r\nC",
     "A\r\nB\r\nC"},
    {"upper-case event goes", kBlocks,
     "A\r\nSIMULATED EVENT Tick(float D)\r\n{\r\n}\r\nB", "A\r\nB"},
    {"upper-case stop marker stops a block pass", kBlocks,
     "A\r\nDefaultProperties\r\nState S\r\n{\r\n}\r\nB",
     "A\r\nDefaultProperties\r\nState S\r\n{\r\n}\r\nB"},
    {"lower-case stop marker stops an upper-case block", kBlocks,
     "A\r\ndefaultproperties\r\nState S\r\n{\r\n}\r\n",
     "A\r\ndefaultproperties\r\nState S\r\n{\r\n}\r\n"},
    {"upper-case function keeps its declaration for a name", kFunctions,
     kReplication + "Function ServerFire()\r\n{\r\n}\r\n",
     kReplication.substr(0, kReplication.size() - 2) +
         "\r\nFunction ServerFire();\r\n"},

    {"named function keeps its declaration, other goes", kFunctions,
     kReplication + "function ServerFire(float T)\r\n{\r\n\tFire();\r\n}\r\n"
                    "function Other(float T)\r\n{\r\n}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) +
         "\r\nfunction ServerFire(float T);\r\nB"},
    {"named line-start event", kBlocks,
     kReplication +
         "event ServerAim()\r\n{\r\n}\r\nevent Other()\r\n{\r\n}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) +
         "\r\nevent ServerAim();\r\nB"},
    {"named event with an upper-case keyword", kBlocks,
     kReplication + "SIMULATED EVENT ServerAim(int A) {}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) +
         "\r\nSIMULATED EVENT ServerAim(int A);\r\nB"},
    {"named function with a declaration form stays as it is", kFunctions,
     kReplication + "function ServerFire(float T);\r\nB",
     kReplication + "function ServerFire(float T);\r\nB"},
    {"a name in a comment, in the condition or before it names nothing",
     kFunctions,
     "replication\r\n{\r\n\t// Hidden;\r\n"
     "\treliable if (Level /* ) Ghost; */ > 1)\r\n"
     "\t\tShown /* ; */, Also;\r\n}\r\n"
     "function Hidden() {}\r\nfunction Ghost() {}\r\nfunction Level() {}\r\n"
     "function Reliable() {}\r\nfunction Shown() {}\r\nfunction Also() {}\r\n",
     "replication\r\n{\r\n\t// Hidden;\r\n"
     "\treliable if (Level /* ) Ghost; */ > 1)\r\n"
     "\t\tShown /* ; */, Also;\r\n}"
     "\r\nfunction Shown();\r\nfunction Also();\r\n"},
    {"nested parentheses, several statements, text after the last ;",
     kFunctions,
     "replication {\r\n\treliable if ((A || B) && C(D)) E; F; "
     "unreliable if (G) H(I) 9J K9\r\n}\r\n"
     "function B() {}\r\nfunction D() {}\r\nfunction E() {}\r\n"
     "function F() {}\r\nfunction H() {}\r\nfunction I() {}\r\n"
     "function J() {}\r\nfunction 9J() {}\r\nfunction K9() {}\r\n",
     "replication {\r\n\treliable if ((A || B) && C(D)) E; F; "
     "unreliable if (G) H(I) 9J K9\r\n}"
     "\r\nfunction E();\r\nfunction H();\r\nfunction I();\r\n"
     "function K9();\r\n"},
    {"replication that does not start its line names nothing", kFunctions,
     "A; replication\r\n{\r\n\treliable if (B) F;\r\n}\r\n"
     "function F()\r\n{\r\n}\r\nZ",
     "A; replication\r\n{\r\n\treliable if (B) F;\r\n}\r\nZ"},
    {"the first replication with a brace counts", kFunctions,
     "replication;\r\nreplications\r\n{ reliable if (B) G; }\r\n"
     "\t REPLICATION\r\n\r\n{\r\n\treliable if (B) F;\r\n}\r\n"
     "replication { reliable if (B) G; }\r\n"
     "function F()\r\n{\r\n}\r\nfunction G()\r\n{\r\n}\r\nZ",
     "replication;\r\nreplications\r\n{ reliable if (B) G; }\r\n"
     "\t REPLICATION\r\n\r\n{\r\n\treliable if (B) F;\r\n}\r\n"
     "replication { reliable if (B) G; }"
     "\r\nfunction F();\r\nZ"},
    {"the body ends at the first closing brace, even in a comment", kFunctions,
     "replication\r\n{\r\n\treliable if (B) F; // }\r\n\treliable if (C) G;"
     "\r\n}\r\nfunction F() {}\r\nfunction G() {}\r\n",
     "replication\r\n{\r\n\treliable if (B) F; // }\r\n\treliable if (C) G;"
     "\r\n}\r\nfunction F();\r\n"},
    {"a named header's unclosed ( leaves the rest as it is", kFunctions,
     kReplication + "function ServerFire(int A\r\n{ ) }\r\nB",
     kReplication + "function ServerFire(int A\r\n{ ) }\r\nB"},
    {"a comment in the replication block nests", kFunctions,
     "replication\r\n{\r\n\treliable if (B) /* old /* F; */ G; */ H;\r\n}"
     "\r\nfunction F() {}\r\nfunction G() {}\r\nfunction H() {}\r\n",
     "replication\r\n{\r\n\treliable if (B) /* old /* F; */ G; */ H;\r\n}"
     "\r\nfunction H();\r\n"},
    {"named block without ( goes whole", kBlocks,
     kReplication + "event ServerFire\r\n{\r\n}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) + "\r\nB"},
    {"named function inside a state keeps its declaration", kFunctions,
     kReplication +
         "state S\r\n{\r\n\tfunction ServerFire()\r\n\t{\r\n\t}\r\n}\r\nB",
     kReplication + "state S\r\n{\r\n\tfunction ServerFire();\r\n}\r\nB"},
    {"a state always goes whole", kBlocks,
     kReplication + "state ServerFire\r\n{\r\n\tfunction ServerFire();\r\n}"
                    "\r\nB",
     kReplication.substr(0, kReplication.size() - 2) + "\r\nB"},
    {"named function whose braces never balance is given back once", kFunctions,
     kReplication + "function ServerFire()\r\n{\r\n{\r\n}\r\nB",
     kReplication + "function ServerFire()\r\n{\r\n{\r\n}\r\nB"},
    {"a replication block after the function counts", kFunctions,
     "A\r\nfunction F() {}\r\nreplication\r\n{ reliable if (B) F; }\r\n",
     "A\r\nfunction F();\r\nreplication\r\n{ reliable if (B) F; }\r\n"},
    {"names are read up to the first zero byte", kFunctions,
     "A\r\nfunction F() {}\r\n\0replication\r\n{ reliable if (B) F; }\r\n"s,
     "A\r\n\0replication\r\n{ reliable if (B) F; }\r\n"s},
};

// Where an expected text cuts the last two bytes off kReplication, the removal began at the line
// break that ends the replication block. In "named block without ( goes whole", the input
// "}\r\nevent ServerFire\r\n{\r\n}\r\nB" keeps only "}" and the "\r\nB" that follows the removed
// closing brace.
TEST(StripPasses, KeywordsInAnyCaseAndReplicatedNames) {
  ExpectCases(kCaseAndNameCases);
}

// What is code: comments, string and name literals and directives hold no
// keyword, brace, semicolon or comment opener that the passes see.
const PassCase kCodePositionCases[] = {
    {"line comment in a body holds a brace, the keyword and //", kFunctions,
     "A\r\nfunction F()\r\n{\r\n\tX = 1; // } function // {\r\n}\r\nB",
     "A\r\nB"},
    {"block comment in a body holds a brace, the keyword and //", kFunctions,
     "A\r\nfunction F()\r\n{\r\n\t/* } function // {\r\n\t*/\r\n}\r\nB",
     "A\r\nB"},
    {"string literal in a body holds a brace, the keyword and //", kFunctions,
     "A\r\nfunction F()\r\n{\r\n\tLog(\"} function // {\");\r\n}\r\nB",
     "A\r\nB"},
    {"name literal in a body holds a brace, the keyword and //", kFunctions,
     "A\r\nfunction F()\r\n{\r\n\tGoto('} function // {');\r\n}\r\nB",
     "A\r\nB"},
    {"block comment prose holding the keyword and a (", kFunctions,
     "/* Foo()\r\nwhen this function\r\n*/\r\nfunction F()\r\n{\r\n}\r\nB",
     "/* Foo()\r\nwhen this function\r\n*/\r\nB"},
    {"line comment holds a whole function", kFunctions,
     "A\r\nvar int X; // function F() {}\r\nB",
     "A\r\nvar int X; // function F() {}\r\nB"},
    {"block comment holds a whole function", kFunctions,
     "A\r\n/* function F() {} */\r\nB", "A\r\n/* function F() {} */\r\nB"},
    {"string literal holds a whole function", kFunctions,
     "A\r\nconst C = \"function F() {}\";\r\nB",
     "A\r\nconst C = \"function F() {}\";\r\nB"},
    {"name literal holds a whole function", kFunctions,
     "A\r\nconst N = 'function F() {}';\r\nB",
     "A\r\nconst N = 'function F() {}';\r\nB"},
    {"// in a string literal opens no comment", kFunctions,
     "A\r\nfunction F() { Log(\"//\"); }\r\nB", "A\r\nB"},
    {"// in a name literal opens no comment", kFunctions,
     "A\r\nfunction F() { Goto('//'); }\r\nB", "A\r\nB"},
    {"// in a block comment opens no comment", kFunctions,
     "A\r\nfunction F() { /* // */ }\r\nB", "A\r\nB"},
    {"a quote in a line comment opens no literal", kFunctions,
     "A\r\nfunction F()\r\n{\r\n\t// don't \"\r\n}\r\nB", "A\r\nB"},
    {"a quote in a string literal opens no name literal", kFunctions,
     "A\r\nfunction F() { Log(\"it's\"); }\r\nB", "A\r\nB"},
    {"/*/ does not close the comment it opens", kFunctions,
     "A\r\n/*/ function F() {} /*/\r\nB", "A\r\n/*/ function F() {} /*/\r\nB"},
    {"/**/ closes", kFunctions, "A\r\n/**/function F() {}\r\nB",
     "A\r\n/**/\r\nB"},
    {"unterminated block comment runs to the end", kFunctions,
     "A\r\n/* open\r\nfunction F() {}\r\nB",
     "A\r\n/* open\r\nfunction F() {}\r\nB"},
    {"unterminated string literal ends with its line", kFunctions,
     "A\r\nconst C = \"open {;\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\nconst C = \"open {;\r\nB"},
    {"unterminated name literal ends with its line", kFunctions,
     "A\r\nconst N = 'open {;\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\nconst N = 'open {;\r\nB"},
    {"backslash before a quote keeps the string literal open", kFunctions,
     "A\r\nfunction F() { Log(\"\\\"}\"); }\r\nB", "A\r\nB"},
    {"backslash before a backslash", kFunctions,
     "A\r\nfunction F() { Log(\"\\\\\"); }\r\nB", "A\r\nB"},
    {"backslash before a line feed does not take it", kFunctions,
     "A\nconst C = \"a\\\nfunction F()\n{\n}\nB", "A\nconst C = \"a\\\nB"},
    {"backslash in a name literal takes nothing", kFunctions,
     "A\r\nfunction F() { Goto('\\'); }\r\nB", "A\r\nB"},
    {"directive line holding FUNCTION= and a brace", kFunctions,
     "A\r\n#exec MESH NOTIFY FUNCTION=Step {\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\n#exec MESH NOTIFY FUNCTION=Step {\r\nB"},
    {"indented directive", kFunctions, "A\r\n \t#exec FUNCTION=F() {}\r\nB",
     "A\r\n \t#exec FUNCTION=F() {}\r\nB"},
    {"directive on the first line", kFunctions, "#exec FUNCTION=F() {}\r\nB",
     "#exec FUNCTION=F() {}\r\nB"},
    {"# after code on its line opens nothing", kFunctions,
     "A\r\nvar int X; #function F() {}\r\nB", "A\r\nvar int X;\r\nB"},
    {"# after a bare CR opens nothing", kFunctions,
     "A\r#exec function F() {}\r\nB", "\r\nB"},
    {"directive in a body hides a brace", kFunctions,
     "A\r\nfunction F()\r\n{\r\n#exec }\r\n}\r\nB", "A\r\nB"},
    {"line break in a block comment starts no block", kBlocks,
     "A /*\r\nstate S\r\n{\r\n}*/\r\nB", "A /*\r\nstate S\r\n{\r\n}*/\r\nB"},
    {"prose line State of... in a block comment", kBlocks,
     "A\r\n/*\r\nState of the lamp {\r\n}\r\n*/\r\nstate S\r\n{\r\n}\r\nB",
     "A\r\n/*\r\nState of the lamp {\r\n}\r\n*/\r\nB"},
    {"comment and literal on a block's lines", kBlocks,
     "A\r\nstate S // {\r\n{\r\n\tLog(\"}\");\r\n}\r\nB", "A\r\nB"},
};

// For example, in "# after a bare CR opens nothing", a bare CR is no line break, so the '#' does
// not start a line and opens no directive. The walk back from the keyword then finds no line break
// and starts at offset 0, so "A\r#exec " goes along with the function, which leaves "\r\nB".
TEST(StripPasses, SeeOnlyCode) { ExpectCases(kCodePositionCases); }

// Keywords and the stop marker in any letter case, as whole words only.
const PassCase kWholeWordCases[] = {
    {"upper-case keyword", kFunctions, "A\r\nFUNCTION F()\r\n{\r\n}\r\nB",
     "A\r\nB"},
    {"mixed-case keyword", kFunctions, "A\r\nfUnCtIoN F() {}\r\nB", "A\r\nB"},
    {"underscore after the keyword", kFunctions, "A\r\nfunction_x() {}\r\nB",
     "A\r\nfunction_x() {}\r\nB"},
    {"digit after the keyword", kFunctions, "A\r\nfunction2 F() {}\r\nB",
     "A\r\nfunction2 F() {}\r\nB"},
    {"digit before the keyword", kFunctions, "A\r\n2function F() {}\r\nB",
     "A\r\n2function F() {}\r\nB"},
    {"keyword ending a longer word", kFunctions, "A\r\nmyfunction() {}\r\nB",
     "A\r\nmyfunction() {}\r\nB"},
    {"a byte above 127 is no identifier byte", kFunctions,
     "A\r\n\xE9"
     "function F() {}\r\nB",
     "A\r\nB"},
    {"delegates is no delegate", kFunctions, "A\r\ndelegates F() {}\r\nB",
     "A\r\ndelegates F() {}\r\nB"},
    {"stop marker in a block comment", kBlocks,
     "A\r\n/* defaultproperties */\r\nstate S\r\n{\r\n}\r\nB",
     "A\r\n/* defaultproperties */\r\nB"},
    {"stop marker in a string literal", kFunctions,
     "A\r\nconst C = \"defaultproperties\";\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\nconst C = \"defaultproperties\";\r\nB"},
    {"stop marker in a name literal", kBlocks,
     "A\r\nconst N = 'DefaultProperties';\r\nevent E()\r\n{\r\n}\r\nB",
     "A\r\nconst N = 'DefaultProperties';\r\nB"},
    {"stop marker in a directive", kFunctions,
     "A\r\n#exec defaultproperties\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\n#exec defaultproperties\r\nB"},
    {"stop marker in upper case", kFunctions,
     "A\r\nDEFAULTPROPERTIES\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\nDEFAULTPROPERTIES\r\nfunction F()\r\n{\r\n}\r\nB"},
    {"stop marker inside a longer word", kFunctions,
     "A\r\nvar bool bNoDefaultPropertiesX;\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\nvar bool bNoDefaultPropertiesX;\r\nB"},
    {"stop marker with an underscore after it", kBlocks,
     "A\r\nvar int defaultproperties_;\r\nstate S\r\n{\r\n}\r\nB",
     "A\r\nvar int defaultproperties_;\r\nB"},
    {"stop marker ending a longer word", kFunctions,
     "A\r\nvar int xdefaultproperties;\r\nfunction F() {}\r\nB",
     "A\r\nvar int xdefaultproperties;\r\nB"},
};

// The case "stop marker inside a longer word" shows that bNoDefaultPropertiesX does not stop the
// pass, so the function after it still goes, while a line holding only DEFAULTPROPERTIES keeps
// everything after it.
TEST(StripPasses, MatchWholeWordsInAnyCase) { ExpectCases(kWholeWordCases); }

// A line break is CR LF or LF alone; a bare CR is none.
const PassCase kLineBreakCases[] = {
    {"line feeds alone, block", kBlocks, "A\nstate S\n{\n}\nB", "A\nB"},
    {"mixed line ends, functions", kFunctions,
     "A\nfunction F()\r\n{\r\n}\r\nB\r\nfunction G()\n{\n}\nC", "A\r\nB\nC"},
    {"mixed line ends, blocks", kBlocks,
     "A\r\nstate S\n{\n}\nevent E()\r\n{\r\n}\r\nB", "A\r\nB"},
    {"line feed alone before a CR LF block", kBlocks,
     "A\nstate S\r\n{\r\n}\r\nB", "A\r\nB"},
    {"a line feed at the start of the text", kBlocks, "\nstate S\n{\n}\nB",
     "\nB"},
    {"CR LF at the start of the text", kBlocks, "\r\nstate S\r\n{\r\n}\r\nB",
     "\r\nB"},
    {"a bare CR starts no block", kBlocks, "A\rstate S\r{\r}\rB",
     "A\rstate S\r{\r}\rB"},
    {"a bare CR does not stop the walk back", kFunctions,
     "A\rfunction F()\r{\r}\rB", "\rB"},
};

// For example, in "mixed line ends, functions", F's removal takes the "\n" before its keyword
// through its closing brace, which leaves "\r\nB". G's removal takes the "\r\n" before its keyword
// through its brace, which leaves "\nC", so the output is "A\r\nB\nC".
TEST(StripPasses, ReadLineFeedsAsLineBreaks) { ExpectCases(kLineBreakCases); }

// Delegates, and where the walk back from a keyword stops.
const PassCase kFunctionPassCases[] = {
    {"delegate with a body keeps its declaration", kFunctions,
     "A\r\nDelegate int OnDraw(Canvas C) { return 1; }\r\nB",
     "A\r\nDelegate int OnDraw(Canvas C);\r\nB"},
    {"delegate without a body stays", kFunctions,
     "A\r\ndelegate OnClick(int X);\r\nB",
     "A\r\ndelegate OnClick(int X);\r\nB"},
    {"delegate with a body and no parameter list goes whole", kFunctions,
     "A\r\ndelegate OnClick\r\n{\r\n}\r\nB", "A\r\nB"},
    {"kept declaration ends at its first code )", kFunctions,
     "A\r\ndelegate F(int A /* ) */, int B)\r\n{\r\n}\r\nB",
     "A\r\ndelegate F(int A /* ) */, int B);\r\nB"},
    {"delegates and functions in text order", kFunctions,
     "A\r\nfunction F() {}\r\ndelegate D() {}\r\nfunction G() {}\r\nB",
     "A\r\ndelegate D();\r\nB"},
    {"walk back stops after a comment ending on the keyword's line", kFunctions,
     "A\r\nvar int X; /* c */ function F()\r\n{\r\n}\r\nB",
     "A\r\nvar int X; /* c */\r\nB"},
    {"walk back stops after a comment begun on an earlier line", kFunctions,
     "A\r\nvar int X; /* one\r\ntwo */ function F()\r\n{\r\n}\r\nB",
     "A\r\nvar int X; /* one\r\ntwo */\r\nB"},
    {"walk back stops after a literal ending on the keyword's line", kFunctions,
     "A\r\nX = \"x\" function F() {}\r\nB", "A\r\nX = \"x\"\r\nB"},
    {"walk back stops after a ';' on the keyword's line", kFunctions,
     "A\r\nconst C = \"x\"; function F() {}\r\nB",
     "A\r\nconst C = \"x\";\r\nB"},
    {"walk back stops after a brace on the keyword's line", kFunctions,
     "A\r\nstate S { function F() {} }\r\nB", "A\r\nstate S { }\r\nB"},
    {"walk back stops at the cursor after a closing brace", kFunctions,
     "A\r\nfunction F() {} function G() {}\r\nB", "A\r\nB"},
    {"two declarations on a line stay", kFunctions,
     "A\r\nnative function F(); native function G();\r\nB",
     "A\r\nnative function F(); native function G();\r\nB"},
    // The cursor stands on the semicolon that ends the declaration.
    {"a declaration and a body on one line", kFunctions,
     "A\r\nnative function F(); function G() {}\r\nB",
     "A\r\nnative function F();\r\nB"},
    {"named function whose ( is only in a comment goes whole", kFunctions,
     kReplication + "function ServerFire /* ( */\r\n{\r\n}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) + "\r\nB"},
    {"named function whose ) is only in a comment keeps the rest", kFunctions,
     kReplication + "function ServerFire(int A // )\r\n{\r\n}\r\nB",
     kReplication + "function ServerFire(int A // )\r\n{\r\n}\r\nB"},
    {"a ( in a comment before a block's brace keeps nothing", kBlocks,
     kReplication + "state Idle // ServerFire()\r\n{\r\n}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) + "\r\nB"},
};

// For example, in "a declaration and a body on one line", the cursor stands on the ';' after F's
// declaration, so G's walk back stops there, and only " function G() {}" goes, which leaves
// "native function F();".
TEST(StripPasses, FunctionPassWalksBackAndKeepsDelegates) {
  ExpectCases(kFunctionPassCases);
}

// Block pass: the line "A", then a header line, then "{" and "}" on lines of
// their own, then "B". A header that opens a block goes with its body and
// the line break before it; any other leaves the text as it is.
struct HeaderCase {
  // The header line placed between "A" and the braces; goes tells whether the block pass must
  // remove it with its body.
  const char* header;
  bool goes;
};

// Per this table, spacing and letter case between specifiers do not matter, while a specifier
// glued to the next word, such as "native(300)state N", or an empty or non-numeric parenthesised
// value keeps the text as it is.
const HeaderCase kBlockHeaders[] = {
    {"state S", true},
    {"STATE S", true},
    {"event E()", true},
    {"Event E()", true},
    {"state()", true},
    {"state", true},
    {"auto state S", true},
    {"simulated state S", true},
    {"simulated auto state S", true},
    {"auto simulated state S", true},
    {"AUTO Simulated STATE S", true},
    {"singular event E()", true},
    {"final event E()", true},
    {"exec event E()", true},
    {"native event E()", true},
    {"static event E()", true},
    {"latent event E()", true},
    {"iterator event E()", true},
    {"private event E()", true},
    {"protected event E()", true},
    {"public event E()", true},
    {"reliable event E()", true},
    {"unreliable event E()", true},
    {"native final simulated singular event E()", true},
    {"intrinsic event E()", true},
    {"client event E()", true},
    {"server event E()", true},
    {"noexport event E()", true},
    {"noexportheader event E()", true},
    {"virtual event E()", true},
    {"dllimport event E()", true},
    {"demorecording event E()", true},
    {"transient event E()", true},
    {"k2call event E()", true},
    {"k2pure event E()", true},
    {"k2override event E()", true},
    {"reliable client event E()", true},
    {"unreliable server event E()", true},
    {"Reliable CLIENT Final event E()", true},
    {"native(300) simulated state N", true},
    {"native (300) state N", true},
    {"intrinsic(7) event E()", true},
    {"NATIVE\t( 300 )\tstate N", true},
    {"Intrinsic(7) native(8) event E()", true},
    {"auto auto state S", true},
    {"auto\tstate S", true},
    {"simulated \t auto  state\tS", true},
    {"state S // a comment", true},
    {"\tstate S", false},
    {" state S", false},
    {"struct State", false},
    {"var name State", false},
    {"function State()", false},
    {"statement", false},
    {"States S", false},
    {"Events", false},
    {"autostate S", false},
    {"auto", false},
    {"auto S", false},
    {"auto /* c */ state S", false},
    {"// state S", false},
    {"#exec state S", false},
    {"\"state\" S", false},
    {"native(300)state N", false},
    {"native() state N", false},
    {"native(x) state N", false},
    {"native(300 state N", false},
    {"native(-1) state N", false},
    {"native(3)(4) state N", false},
    {"final(3) event E()", false},
    {"clients event E()", false},
    {"k2 call event E()", false},
    {"const State = 1;", false},
};

// Each header is wrapped the same way, so the only thing a case varies is whether its header opens
// a block.
TEST(StripPasses, BlockPassTakesEverySpecifierInAnyOrder) {
  for (const HeaderCase& c : kBlockHeaders) {
    SCOPED_TRACE(c.header);
    // The input is "A\r\n", the header, "\r\n{\r\n}\r\n" and then "B".
    const std::string input =
        "A\r\n" + std::string(c.header) + "\r\n{\r\n}\r\nB";
    // A removed block takes the line break before its header through its closing brace, so
    // "A\r\nB" is left; otherwise the input comes back unchanged.
    const std::string expected = c.goes ? "A\r\nB" : input;
    EXPECT_EQ(RunPass(kFast, input, kBlocks), expected) << "engine";
    EXPECT_EQ(RunPass(kReference, input, kBlocks), expected) << "reference";
  }
}

// Block comments nest: read left to right, each "/*" in a comment opens
// one more level and each "*/" closes one. Line comments, literals and
// directive lines in a block comment mean nothing.
const PassCase kNestedCommentCases[] = {
    {"depth 2 in a body", kFunctions,
     "A\r\nfunction F()\r\n{\r\n    /* off /* doc */ } */\r\n}\r\nB", "A\r\nB"},
    {"depth 3 in a body", kFunctions,
     "A\r\nfunction F()\r\n{\r\n\t/* 1 /* 2 /* 3 */ } */ } */\r\n}\r\nB",
     "A\r\nB"},
    {"depth 3 around a function", kFunctions,
     "A\r\n/* /* /* */ */ function F() {} */\r\nB",
     "A\r\n/* /* /* */ */ function F() {} */\r\nB"},
    {"commented-out function holding a comment", kFunctions,
     "A\r\n/* function F()\r\n{\r\n    /* doc */\r\n}\r\n*/\r\nB",
     "A\r\n/* function F()\r\n{\r\n    /* doc */\r\n}\r\n*/\r\nB"},
    {"commented-out block holding a comment", kBlocks,
     "A\r\n/* state S\r\n{\r\n\t/** doc */\r\n}\r\nevent E()\r\n{\r\n}\r\n*/"
     "\r\nB",
     "A\r\n/* state S\r\n{\r\n\t/** doc */\r\n}\r\nevent E()\r\n{\r\n}\r\n*/"
     "\r\nB"},
    {"closing pairs back to back", kFunctions,
     "A\r\n/* /* */*/ function F()\r\n{\r\n}\r\nB", "A\r\n/* /* */*/\r\nB"},
    {"an unclosed nested comment runs to the end", kFunctions,
     "A\r\n/* /* */\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\n/* /* */\r\nfunction F()\r\n{\r\n}\r\nB"},
    {"/*/ in a comment opens a level", kFunctions,
     "A\r\n/* a /*/ function F() {} */\r\nB",
     "A\r\n/* a /*/ function F() {} */\r\nB"},
    {"a quote or // in a comment hides no /*", kFunctions,
     "A\r\n/* \"/*\" // */\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\n/* \"/*\" // */\r\nfunction F()\r\n{\r\n}\r\nB"},
    {"*/ alone is code", kFunctions,
     "A\r\nX */ Y;\r\nfunction F()\r\n{\r\n}\r\nB", "A\r\nX */ Y;\r\nB"},
};

TEST(StripPasses, ReadBlockCommentsNested) { ExpectCases(kNestedCommentCases); }

// The '{' or ';' that chooses the declaration form stands outside every
// pair of code parentheses; a kept header ends at the ')' that closes its
// first '('.
const PassCase kParenthesisCases[] = {
    {"a brace hint in a delegate's declaration", kFunctions,
     "var int X;\r\ndelegate D(pointer P{FFoo});\r\nB",
     "var int X;\r\ndelegate D(pointer P{FFoo});\r\nB"},
    {"a brace hint in a function with a body", kFunctions,
     "A\r\nfunction F(pointer P{FFoo})\r\n{\r\n    G();\r\n}\r\nB", "A\r\nB"},
    {"a ; in parentheses", kFunctions,
     "A\r\nfunction F(int A; int B)\r\n{\r\n}\r\nB", "A\r\nB"},
    {"nested parentheses", kFunctions,
     "A\r\nfunction F(X (Y) {Z}; W)\r\n{\r\n}\r\nB", "A\r\nB"},
    {"a ) with none open is ignored", kFunctions,
     "A\r\nfunction F)(int A{x})\r\n{\r\n}\r\nB", "A\r\nB"},
    {"parentheses in a literal or comment do not count", kFunctions,
     "A\r\nfunction F(string S = \"(\", int A /* ) */ {x})\r\n{\r\n}\r\nB",
     "A\r\nB"},
    {"an unclosed ( leaves the rest as it is", kFunctions,
     "A\r\nfunction F(int A\r\n{\r\n}\r\nfunction G()\r\n{\r\n}\r\nB",
     "A\r\nfunction F(int A\r\n{\r\n}\r\nfunction G()\r\n{\r\n}\r\nB"},
    {"a block's parameters", kBlocks,
     "A\r\nevent E(pointer P{FFoo}; int A)\r\n{\r\n}\r\nB", "A\r\nB"},
    {"a block's unclosed (", kBlocks, "A\r\nstate S\r\n(\r\n{\r\n}\r\nB",
     "A\r\nstate S\r\n(\r\n{\r\n}\r\nB"},
    {"a named header kept through nested parentheses", kFunctions,
     kReplication +
         "function ServerFire(optional vector V = vect(0,0,0))\r\n{\r\n}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) +
         "\r\nfunction ServerFire(optional vector V = vect(0,0,0));\r\nB"},
    {"a delegate kept through a brace hint", kFunctions,
     "A\r\ndelegate D(pointer P{FFoo}, int (B))\r\n{\r\n}\r\nB",
     "A\r\ndelegate D(pointer P{FFoo}, int (B));\r\nB"},
    {"a named event kept through nested parentheses", kBlocks,
     kReplication + "event ServerAim(int A = F((1)))\r\n{\r\n}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) +
         "\r\nevent ServerAim(int A = F((1)));\r\nB"},
};

// For example, in "a ) with none open is ignored", the stray ')' after F does not close anything,
// the '{' of {x} lies inside the parentheses that follow, and so the '{' on the next line chooses
// the body form and the whole function goes.
TEST(StripPasses, ChooseTheFormOutsideParentheses) {
  ExpectCases(kParenthesisCases);
}

// Classes through both passes, as the rewrite runs them.
TEST(StripPasses, ClassesThroughBothPasses) {
  // ClassStrips comes from tests/class_texts.h; each entry gives a name, a class text and the text
  // expected after the function pass and then the block pass.
  for (const ClassStrip& c : ClassStrips()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunPass(kFast, c.text, kBoth), c.stripped) << "engine";
    EXPECT_EQ(RunPass(kReference, c.text, kBoth), c.stripped) << "reference";
  }
}

// text is scanned from open, which may be any index, even past the end; expected is the index just
// past the matching brace, or kUnbalanced.
struct SkipCase {
  std::string text;
  size_t open;
  size_t expected;
};

TEST(SkipBalancedBlock, FindsTheMatchingBrace) {
  // deep is 41 '{', an "x", 41 '}' and 40 spaces. From 0 the match is the last '}' at index 82,
  // which gives 83. From 20, the 21 open braces close at index 62, which gives 63.
  const std::string deep = "{" + std::string(40, '{') + "x" +
                           std::string(40, '}') + "}" + std::string(40, ' ');
  const SkipCase cases[] = {
      {"{}", 0, 2},
      {"{{}}x", 0, 4},
      {"{{}}x", 1, 3},
      {"{ } }", 0, 3},
      {"{ // } \r\n}", 0, 10},
      {"{ /* } */ }", 0, 11},
      {"{ \"}\" }", 0, 7},
      {"{ '}' }", 0, 7},
      {"{\"\\\"}\"}", 0, 7},
      {"{ \"}\r\n}", 0, 7},
      {"{\n#exec }\n}", 0, 11},
      {"{/*}*/}", 0, 7},
      // Comments nest.
      {"{ /* /* } */ } */ }", 0, 19},
      {"{/*/*/}*/}", 0, kUnbalanced},
      // Only an opening brace opens a block.
      {"\"}\"}", 0, kUnbalanced},
      {"\n #}\n}", 1, kUnbalanced},
      {"a{b}c", 1, 4},
      {deep, 0, 83},
      {deep, 20, 63},
      {"{{}", 0, kUnbalanced},
      {"{\0}"s, 0, kUnbalanced},
      {deep.substr(0, 60) + "\0"s + deep.substr(60), 0, kUnbalanced},
      {"{", 0, kUnbalanced},
      {"{}", 2, kUnbalanced},
      {"{}", 5, kUnbalanced},
  };
  // The trace shows at most the first 20 bytes of the text and the start index, so cases that
  // share deep can still be told apart.
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " at " + std::to_string(c.open));
    EXPECT_EQ(RunSkip(kFast, c.text, c.open), c.expected);
    EXPECT_EQ(RunSkip(kReference, c.text, c.open), c.expected);
  }
}

// The engine takes exactly the reference's names: each of them, and of the
// identifiers in the text no other.
void ExpectSameNames(const std::string& text) {
  // The check runs both ways. Every name in the reference set must be known to the engine, and
  // every identifier in the text, passed to the engine in its own letter case, must be known to it
  // exactly when its lower-case form is in the set. Names that never appear in the text are not
  // checked.
  const EngineNames engine(text);
  const ReferenceNames reference = ReadReferenceNames(text);
  for (const std::string& name : reference)
    ASSERT_TRUE(IsReplicatedName(engine.names, name.data(), name.size()))
        << name;
  // The scan takes maximal runs of ASCII letters, digits and underscores, so a run such as "9J" is
  // tested as one identifier.
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    while (end < text.size() &&
           (isalnum((unsigned char)text[end]) || text[end] == '_'))
      ++end;
    // A byte that cannot be part of an identifier is stepped over on its own.
    if (end == i) {
      ++i;
      continue;
    }
    // The reference stores lower case, so the run is lowered here for the set lookup, while the
    // engine gets the bytes as they stand in the text.
    std::string lower = text.substr(i, end - i);
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    ASSERT_EQ(IsReplicatedName(engine.names, text.data() + i, end - i),
              reference.count(lower) == 1)
        << text.substr(i, end - i);
    // The scan resumes after the run, so no identifier is ever tested starting from its middle.
    i = end;
  }
}

// Compares the engine with the reference on random class text, because the hand-written tables
// cannot reach every mix of comments, literals, braces and keywords.
TEST(StripPasses, AgreeWithTheReferenceOnRandomClassText) {
  // A fixed seed makes every round repeat exactly, so a failure reported as "round N" can be
  // reproduced.
  std::mt19937 random(20240611);
  for (int round = 0; round < 10000; ++round) {
    // Every tenth round passes 400 instead of 40 to MakeClassText.
    const std::string text = MakeClassText(&random, round % 10 == 0 ? 400 : 40);
    SCOPED_TRACE("round " + std::to_string(round));
    // ASSERT stops at the first disagreement and names the pass, since later rounds would only
    // repeat the report.
    for (Pass pass : {kFunctions, kBlocks})
      ASSERT_EQ(RunPass(kFast, text, pass), RunPass(kReference, text, pass))
          << (pass == kFunctions ? "function pass" : "block pass");
    // The combined run is repeated only every tenth round, on the rounds that passed 400, where
    // the function pass's output feeds the block pass.
    if (round % 10 == 0) {
      ASSERT_EQ(RunPass(kFast, text, kBoth), RunPass(kReference, text, kBoth));
    }
    // ASSERT_NO_FATAL_FAILURE ends this test when an ASSERT inside ExpectSameNames fails, since
    // that ASSERT only returns from the helper.
    ASSERT_NO_FATAL_FAILURE(ExpectSameNames(text));
    for (size_t open = 0; open < text.size(); ++open) {
      // Besides every '{', positions that are multiples of 37 are also compared, so starts that
      // are not a '{' and must give kUnbalanced get checked too.
      if (text[open] == '{' || open % 37 == 0) {
        ASSERT_EQ(RunSkip(kFast, text, open), RunSkip(kReference, text, open))
            << open;
      }
    }
  }
}

}  // namespace

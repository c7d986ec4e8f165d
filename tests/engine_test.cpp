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

const char* const kBlockKeywords[] = {
    "state", "auto state", "simulated state", "simulated auto state",
    "event", "auto event", "simulated event", "simulated auto event"};

// Gathers the kept text and checks every span as it arrives: not empty,
// inside the text (the terminating zero excluded) and after the span before
// it, so the output is always a subsequence of the input, but for the single
// ';' that ends a kept declaration.
struct Collector {
  const char* begin;
  const char* end;
  const char* next;
  std::string kept;
  std::string fault;
};

void Collect(void* context, const char* from, size_t length) {
  Collector* c = static_cast<Collector*>(context);
  if (length == 0) {
    c->fault = "empty span";
  } else if ((from < c->begin || from >= c->end) && length == 1 &&
             *from == ';') {
    c->kept += ';';
  } else if (from < c->next || from >= c->end ||
             length > (size_t)(c->end - from)) {
    c->fault = "span out of order or outside the text";
  } else {
    c->kept.append(from, length);
    c->next = from + length;
  }
}

enum Engine { kFast, kReference };

// A copy of text in a buffer of exactly size + 1 bytes, so a sanitizer sees
// any read past the terminating zero.
std::unique_ptr<char[]> ExactCopy(const std::string& text) {
  std::unique_ptr<char[]> bytes(new char[text.size() + 1]);
  memcpy(bytes.get(), text.data(), text.size());
  bytes[text.size()] = 0;
  return bytes;
}

// The engine's replicated names of a class, in storage of exactly the
// measured size.
struct EngineNames {
  explicit EngineNames(const std::string& content) {
    std::unique_ptr<char[]> bytes = ExactCopy(content);
    const ClassText text = {bytes.get(), content.size()};
    const size_t size = MeasureReplicatedNames(text);
    storage = size == 0 ? nullptr : malloc(size);
    names = ReadReplicatedNames(text, storage);
  }
  ~EngineNames() { free(storage); }
  EngineNames(const EngineNames&) = delete;
  EngineNames& operator=(const EngineNames&) = delete;
  void* storage;
  ReplicatedNames names;
};

ReferenceNames ReadReferenceNames(const std::string& content) {
  std::unique_ptr<char[]> bytes = ExactCopy(content);
  return ReferenceReadReplicatedNames(ClassText{bytes.get(), content.size()});
}

// Runs one pass over input, with the replicated names that the engine or the
// reference reads from content (the class before its first pass). A null
// keyword selects the function pass.
std::string RunPass(Engine engine, const std::string& input,
                    const char* keyword, const std::string& content) {
  std::unique_ptr<char[]> bytes = ExactCopy(input);
  const ClassText text = {bytes.get(), input.size()};
  Collector c = {bytes.get(), bytes.get() + input.size(), bytes.get(), "", ""};
  const SpanSink sink = {Collect, &c};
  if (engine == kFast) {
    const EngineNames names(content);
    if (keyword == nullptr)
      StripFunctionsText(text, names.names, sink);
    else
      StripBlocksText(text, keyword, names.names, sink);
  } else {
    const ReferenceNames names = ReadReferenceNames(content);
    if (keyword == nullptr)
      ReferenceStripFunctionsText(text, names, sink);
    else
      ReferenceStripBlocksText(text, keyword, names, sink);
  }
  EXPECT_EQ(c.fault, "");
  return c.kept;
}

// One pass over a class, with the names read from the class itself.
std::string RunPass(Engine engine, const std::string& input,
                    const char* keyword) {
  return RunPass(engine, input, keyword, input);
}

// The function pass and then the eight block passes, each over the output of
// the one before, all with the names of the class as it was.
std::string RunNinePasses(Engine engine, const std::string& input) {
  std::string text = RunPass(engine, input, nullptr);
  for (const char* keyword : kBlockKeywords)
    text = RunPass(engine, text, keyword, input);
  return text;
}

size_t RunSkip(Engine engine, const std::string& input, size_t open) {
  std::unique_ptr<char[]> bytes = ExactCopy(input);
  const ClassText text = {bytes.get(), input.size()};
  return engine == kFast ? SkipBalancedBlock(text, open)
                         : ReferenceSkipBalancedBlock(text, open);
}

struct PassCase {
  const char* name;
  const char* keyword;  // null: the function pass
  std::string input;
  std::string expected;
};

// Expected outputs are written by hand; both the engine and the reference
// must produce them.
const PassCase kPassCases[] = {
    {"empty text", nullptr, "", ""},
    {"no match", nullptr, "class A;\r\nvar int X;\r\n",
     "class A;\r\nvar int X;\r\n"},
    {"stop marker before the first match", nullptr,
     "A\r\ndefaultproperties\r\n{\r\n}\r\nfunction F()\r\n{\r\n}\r\n",
     "A\r\ndefaultproperties\r\n{\r\n}\r\nfunction F()\r\n{\r\n}\r\n"},
    {"matches after the stop marker stay", nullptr,
     "A\r\nfunction F()\r\n{\r\n}\r\ndefaultproperties\r\n{\r\n}\r\n"
     "function G()\r\n{\r\n}\r\n",
     "A\r\ndefaultproperties\r\n{\r\n}\r\nfunction G()\r\n{\r\n}\r\n"},
    {"stop marker is case-sensitive", nullptr,
     "A\r\nDefaultProperties\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\nDefaultProperties\r\nB"},
    {"keyword is case-sensitive", nullptr, "A\r\nFunction F()\r\n{\r\n}\r\n",
     "A\r\nFunction F()\r\n{\r\n}\r\n"},
    {"body over several lines goes with the line break before it", nullptr,
     "line A\r\nfunction F(int X)\r\n{\r\n\tX = 1;\r\n\tX = 2;\r\n}\r\nline B",
     "line A\r\nline B"},
    {"header over two lines", nullptr,
     "A\r\nfunction F(\r\n\tint X)\r\n{\r\n\tX = 1;\r\n}\r\nB", "A\r\nB"},
    {"modifiers before the keyword go with it", nullptr,
     "A\r\nsimulated final function F()\r\n{\r\n}\r\nB", "A\r\nB"},
    {"native declaration stays byte for byte", nullptr,
     "A\r\nnative static final function int G(int X);\r\nB\r\n",
     "A\r\nnative static final function int G(int X);\r\nB\r\n"},
    {"indented function in a state goes with its indentation", nullptr,
     "state S\r\n{\r\n\tfunction F()\r\n\t{\r\n\t\tX = 1;\r\n\t}\r\n}\r\n",
     "state S\r\n{\r\n}\r\n"},
    {"header comment survives, later function goes", nullptr,
     "// This function is a header comment\r\nclass A;\r\nfunction F()\r\n"
     "{\r\n}\r\nB",
     "// This function is a header comment\r\nclass A;\r\nB"},
    {"comment line naming the keyword twice survives", nullptr,
     "A\r\n// function calls function\r\nfunction F()\r\n{\r\n}\r\nB",
     "A\r\n// function calls function\r\nB"},
    {"comment inside a removed body goes with it", nullptr,
     "A\r\nfunction F()\r\n{\r\n\t// the other function\r\n}\r\nB", "A\r\nB"},
    {"trailing comment after a variable survives", nullptr,
     "A\r\nvar int X; // set by function F\r\nB",
     "A\r\nvar int X; // set by function F\r\nB"},
    {"line break nearer than a comment opener", nullptr,
     "// note\r\nfunction F()\r\n{\r\n}\r\nB", "// note\r\nB"},
    {"nested braces go with the body", nullptr,
     "A\r\nfunction F()\r\n{\r\n\tif (X) { Y(); }\r\n}\r\nB", "A\r\nB"},
    {"brace in a comment counts", nullptr,
     "A\r\nfunction F()\r\n{\r\n\t// odd } here {\r\n}\r\nB",
     "A here {\r\n}\r\nB"},
    {"keyword inside a longer word, with a semicolon", nullptr,
     "A\r\nvar int myfunctionCount;\r\nB",
     "A\r\nvar int myfunctionCount;\r\nB"},
    {"keyword inside a longer word, with a body", nullptr,
     "A\r\nfunctional F()\r\n{\r\n}\r\nB", "A\r\nB"},
    {"comment naming the stop marker ends the pass", nullptr,
     "A\r\n// see defaultproperties\r\nfunction F()\r\n{\r\n}\r\n",
     "A\r\n// see defaultproperties\r\nfunction F()\r\n{\r\n}\r\n"},
    {"stop marker inside removed declarations stops nothing", nullptr,
     "A\r\nfunction F() // defaultproperties\r\n{\r\n\tdefaultproperties;"
     "\r\n}\r\nfunction G()\r\n{\r\n}\r\nB",
     "A\r\nB"},
    {"zero byte ends the search", nullptr, "A\0\r\nfunction F()\r\n{\r\n}\r\n"s,
     "A\0\r\nfunction F()\r\n{\r\n}\r\n"s},
    {"zero byte inside a body leaves it unbalanced", nullptr,
     "A\r\nfunction F()\r\n{\0}\r\nB"s, "A\r\nfunction F()\r\n{\0}\r\nB"s},
    {"bare line feeds are no line breaks", nullptr, "A\nfunction F()\n{\n}\nB",
     "A\nfunction F()\n{\n}\nB"},
    {"second declaration after a semicolon on the same line", nullptr,
     "A\r\nvar int X; function F() {}\r\nB",
     "A\r\nvar int X; function F() {}\r\nB"},
    // Walk backs that meet no line break ahead of the cursor, and matches
    // with no declaration form: the rest is left as it is.
    {"keyword on the first line", nullptr, "function F()\r\n{\r\n}\r\nB",
     "function F()\r\n{\r\n}\r\nB"},
    {"second function on one line", nullptr,
     "A\r\nfunction F() {} function G() {}\r\nfunction H()\r\n{\r\n}\r\nB",
     "A function G() {}\r\nfunction H()\r\n{\r\n}\r\nB"},
    {"comment opener behind the cursor is the comment case", nullptr,
     "A\r\nfunction F() { // } function G() {}\r\nfunction H()\r\n{\r\n}\r\nB",
     "A function G() {}\r\nB"},
    {"keyword ending the text, after a block on its line", nullptr,
     "A\r\n{}function", "Afunction"},
    {"neither brace nor semicolon", nullptr, "A\r\nfunction F()\r\nB",
     "A\r\nfunction F()\r\nB"},
    {"unbalanced body", nullptr, "A\r\nfunction F()\r\n{\r\n{\r\n}\r\nB",
     "A\r\nfunction F()\r\n{\r\n{\r\n}\r\nB"},

    {"line-start block goes with the line break before it", "state",
     "A\r\nstate S\r\n{\r\n\tX = 1;\r\n}\r\nB", "A\r\nB"},
    {"text after the closing brace stays", "state",
     "A\r\nstate S { } // tail\r\nB", "A // tail\r\nB"},
    {"indented block stays", "state", "A\r\n\tstate S\r\n{\r\n}\r\nB",
     "A\r\n\tstate S\r\n{\r\n}\r\nB"},
    {"keyword as a prefix of a longer word", "state",
     "A\r\nstatement\r\n{\r\n}\r\nB", "A\r\nB"},
    {"semicolon before the brace", "state", "A\r\nstate S;\r\n{\r\n}\r\nB",
     "A\r\nstate S;\r\n{\r\n}\r\nB"},
    {"block on the first line", "state", "state S\r\n{\r\n}\r\nB",
     "state S\r\n{\r\n}\r\nB"},
    {"stop marker in a removed body stops nothing", "event",
     "A\r\nevent E()\r\n{\r\n\tdefaultproperties;\r\n}\r\nevent F()\r\n{\r\n}"
     "\r\nB",
     "A\r\nB"},
    {"stop marker before the block", "event",
     "A\r\ndefaultproperties\r\nevent E()\r\n{\r\n}\r\n",
     "A\r\ndefaultproperties\r\nevent E()\r\n{\r\n}\r\n"},
    {"zero byte ends the block search", "state",
     "A\0\r\nstate S\r\n{\r\n}\r\n"s, "A\0\r\nstate S\r\n{\r\n}\r\n"s},
    {"block without a declaration form", "state", "A\r\nstate S\r\nB",
     "A\r\nstate S\r\nB"},
    {"unbalanced block", "auto state", "A\r\nauto state S\r\n{\r\n{\r\n}",
     "A\r\nauto state S\r\n{\r\n{\r\n}"},
};

TEST(StripPasses, CasesGiveTheExpectedText) {
  for (const PassCase& c : kPassCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunPass(kFast, c.input, c.keyword), c.expected);
    EXPECT_EQ(RunPass(kReference, c.input, c.keyword), c.expected);
  }
}

// A replication block that names two functions, in other letter cases than
// their declarations.
const std::string kReplication =
    "replication\r\n{\r\n\treliable if (Role < ROLE_Authority)\r\n"
    "\t\tSERVERFIRE, serveraim;\r\n}\r\n";

// Block keywords in any letter case, and declarations kept for replicated
// names. Expected outputs are written by hand from the rules.
const PassCase kCaseAndNameCases[] = {
    {"upper-case block goes", "state", "A\r\nState S\r\n{\r\n}\r\nB", "A\r\nB"},
    {"mixed-case keyword goes", "auto state",
     "A\r\nAuto State S\r\n{\r\n}\r\nB\r\naUtO sTaTe T\r\n{\r\n}\r\nC",
     "A\r\nB\r\nC"},
    {"upper-case event goes", "simulated event",
     "A\r\nSIMULATED EVENT Tick(float D)\r\n{\r\n}\r\nB", "A\r\nB"},
    {"upper-case stop marker does not stop a block pass", "state",
     "A\r\nDefaultProperties\r\nState S\r\n{\r\n}\r\nB",
     "A\r\nDefaultProperties\r\nB"},
    {"lower-case stop marker stops an upper-case block", "state",
     "A\r\ndefaultproperties\r\nState S\r\n{\r\n}\r\n",
     "A\r\ndefaultproperties\r\nState S\r\n{\r\n}\r\n"},
    {"the function pass keeps its case, also with names", nullptr,
     kReplication + "Function ServerFire()\r\n{\r\n}\r\n",
     kReplication + "Function ServerFire()\r\n{\r\n}\r\n"},

    {"named function keeps its declaration, other goes", nullptr,
     kReplication + "function ServerFire(float T)\r\n{\r\n\tFire();\r\n}\r\n"
                    "function Other(float T)\r\n{\r\n}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) +
         "\r\nfunction ServerFire(float T);\r\nB"},
    {"header over several lines, trailing comment and modifiers", nullptr,
     kReplication +
         "function ServerFire\r\n(\r\n    float TimeStamp\r\n)\r\n{\r\n"
         "    Fire();\r\n}\r\n"
         "simulated function ServerAim(rotator R) // sent often\r\n{\r\n"
         "    SetRotation(R);\r\n}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) +
         "\r\nfunction ServerFire\r\n(\r\n    float TimeStamp\r\n);"
         "\r\nsimulated function ServerAim(rotator R);\r\nB"},
    {"named line-start event", "event",
     kReplication +
         "event ServerAim()\r\n{\r\n}\r\nevent Other()\r\n{\r\n}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) +
         "\r\nevent ServerAim();\r\nB"},
    {"named event with an upper-case keyword", "simulated event",
     kReplication + "SIMULATED EVENT ServerAim(int A) {}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) +
         "\r\nSIMULATED EVENT ServerAim(int A);\r\nB"},
    {"named function with a declaration form stays as it is", nullptr,
     kReplication + "function ServerFire(float T);\r\nB",
     kReplication + "function ServerFire(float T);\r\nB"},
    {"a name in a comment, in the condition or before it names nothing",
     nullptr,
     "replication\r\n{\r\n\t// Hidden;\r\n"
     "\treliable if (Level /* ) Ghost; */ > 1)\r\n"
     "\t\tShown /* ; */, Also;\r\n}\r\n"
     "function Hidden() {}\r\nfunction Ghost() {}\r\nfunction Level() {}\r\n"
     "function Reliable() {}\r\nfunction Shown() {}\r\nfunction Also() {}\r\n",
     "replication\r\n{\r\n\t// Hidden;\r\n"
     "\treliable if (Level /* ) Ghost; */ > 1)\r\n"
     "\t\tShown /* ; */, Also;\r\n}"
     "\r\nfunction Shown();\r\nfunction Also();\r\n"},
    {"nested parentheses, several statements, text after the last ;", nullptr,
     "replication {\r\n\treliable if ((A || B) && C(D)) E; F; "
     "unreliable if (G) H(I) 9J K9\r\n}\r\n"
     "function B() {}\r\nfunction D() {}\r\nfunction E() {}\r\n"
     "function F() {}\r\nfunction H() {}\r\nfunction I() {}\r\n"
     "function J() {}\r\nfunction 9J() {}\r\nfunction K9() {}\r\n",
     "replication {\r\n\treliable if ((A || B) && C(D)) E; F; "
     "unreliable if (G) H(I) 9J K9\r\n}"
     "\r\nfunction E();\r\nfunction H();\r\nfunction I();\r\n"
     "function K9();\r\n"},
    {"replication that does not start its line names nothing", nullptr,
     "A; replication\r\n{\r\n\treliable if (B) F;\r\n}\r\n"
     "function F()\r\n{\r\n}\r\nZ",
     "A; replication\r\n{\r\n\treliable if (B) F;\r\n}\r\nZ"},
    {"the first replication with a brace counts", nullptr,
     "replication;\r\nreplications\r\n{ reliable if (B) G; }\r\n"
     "\t REPLICATION\r\n\r\n{\r\n\treliable if (B) F;\r\n}\r\n"
     "replication { reliable if (B) G; }\r\n"
     "function F()\r\n{\r\n}\r\nfunction G()\r\n{\r\n}\r\nZ",
     "replication;\r\nreplications\r\n{ reliable if (B) G; }\r\n"
     "\t REPLICATION\r\n\r\n{\r\n\treliable if (B) F;\r\n}\r\n"
     "replication { reliable if (B) G; }"
     "\r\nfunction F();\r\nZ"},
    {"the body ends at the first closing brace, even in a comment", nullptr,
     "replication\r\n{\r\n\treliable if (B) F; // }\r\n\treliable if (C) G;"
     "\r\n}\r\nfunction F() {}\r\nfunction G() {}\r\n",
     "replication\r\n{\r\n\treliable if (B) F; // }\r\n\treliable if (C) G;"
     "\r\n}\r\nfunction F();\r\n"},
    {"header without ) before its brace goes whole", nullptr,
     kReplication + "function ServerFire(int A\r\n{ ) }\r\nB",
     kReplication.substr(0, kReplication.size() - 2) + "\r\nB"},
    {"named block without ( goes whole", "event",
     kReplication + "event ServerFire\r\n{\r\n}\r\nB",
     kReplication.substr(0, kReplication.size() - 2) + "\r\nB"},
    {"named function inside a state keeps its declaration", nullptr,
     kReplication +
         "state S\r\n{\r\n\tfunction ServerFire()\r\n\t{\r\n\t}\r\n}\r\nB",
     kReplication + "state S\r\n{\r\n\tfunction ServerFire();\r\n}\r\nB"},
    {"a state always goes whole", "state",
     kReplication + "state ServerFire\r\n{\r\n\tfunction ServerFire();\r\n}"
                    "\r\nB",
     kReplication.substr(0, kReplication.size() - 2) + "\r\nB"},
    {"named function whose braces never balance is given back once", nullptr,
     kReplication + "function ServerFire()\r\n{\r\n{\r\n}\r\nB",
     kReplication + "function ServerFire()\r\n{\r\n{\r\n}\r\nB"},
    {"a replication block after the function counts", nullptr,
     "A\r\nfunction F() {}\r\nreplication\r\n{ reliable if (B) F; }\r\n",
     "A\r\nfunction F();\r\nreplication\r\n{ reliable if (B) F; }\r\n"},
    {"names are read up to the first zero byte", nullptr,
     "A\r\nfunction F() {}\r\n\0replication\r\n{ reliable if (B) F; }\r\n"s,
     "A\r\n\0replication\r\n{ reliable if (B) F; }\r\n"s},
};

TEST(StripPasses, KeywordsInAnyCaseAndReplicatedNames) {
  for (const PassCase& c : kCaseAndNameCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RunPass(kFast, c.input, c.keyword), c.expected);
    EXPECT_EQ(RunPass(kReference, c.input, c.keyword), c.expected);
  }
}

// A class with one item of each kind, each separated from the next by a blank
// line. The nine passes keep the header, the class line, the variables, the
// native declaration and the defaultproperties section, and every blank
// line.
TEST(StripPasses, WholeClassThroughNinePasses) {
  const std::string input =
      "//=============================================================\r\n"
      "// Lantern: a lamp whose glow function flickers.\r\n"
      "//=============================================================\r\n"
      "class Lantern extends Prop;\r\n"
      "\r\n"
      "var float Brightness;\r\n"
      "var() int FlickerCount; // how often the flicker function runs\r\n"
      "\r\n"
      "native function float GetGlow(float Delta);\r\n"
      "\r\n"
      "simulated function UpdateGlow(float Delta)\r\n"
      "{\r\n"
      "\tif (Brightness > 0.5) { Brightness *= 0.9; }\r\n"
      "\tFlickerCount++;\r\n"
      "}\r\n"
      "\r\n"
      "event Lit(Prop Source)\r\n"
      "{\r\n"
      "\tBrightness = 1.0;\r\n"
      "}\r\n"
      "\r\n"
      "auto state Burning\r\n"
      "{\r\n"
      "\tfunction Douse()\r\n"
      "\t{\r\n"
      "\t\tBrightness = 0.0;\r\n"
      "\t}\r\n"
      "}\r\n"
      "\r\n"
      "state Dark\r\n"
      "{\r\n"
      "\tBrightness = 0.0;\r\n"
      "}\r\n"
      "\r\n"
      "defaultproperties\r\n"
      "{\r\n"
      "\tBrightness=1.0\r\n"
      "}\r\n";
  const std::string expected =
      "//=============================================================\r\n"
      "// Lantern: a lamp whose glow function flickers.\r\n"
      "//=============================================================\r\n"
      "class Lantern extends Prop;\r\n"
      "\r\n"
      "var float Brightness;\r\n"
      "var() int FlickerCount; // how often the flicker function runs\r\n"
      "\r\n"
      "native function float GetGlow(float Delta);\r\n"
      "\r\n"
      "\r\n"
      "\r\n"
      "\r\n"
      "\r\n"
      "defaultproperties\r\n"
      "{\r\n"
      "\tBrightness=1.0\r\n"
      "}\r\n";
  for (Engine engine : {kFast, kReference})
    EXPECT_EQ(RunNinePasses(engine, input), expected)
        << (engine == kFast ? "engine" : "reference");
}

struct SkipCase {
  std::string text;
  size_t open;
  size_t expected;
};

TEST(SkipBalancedBlock, FindsTheMatchingBrace) {
  const std::string deep = "{" + std::string(40, '{') + "x" +
                           std::string(40, '}') + "}" + std::string(40, ' ');
  const SkipCase cases[] = {
      {"{}", 0, 2},
      {"{{}}x", 0, 4},
      {"{{}}x", 1, 3},
      {"{ } }", 0, 3},
      {"{ // } \r\n}", 0, 6},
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
  for (const SkipCase& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 20) + " at " + std::to_string(c.open));
    EXPECT_EQ(RunSkip(kFast, c.text, c.open), c.expected);
    EXPECT_EQ(RunSkip(kReference, c.text, c.open), c.expected);
  }
}

// The engine takes exactly the reference's names: each of them, and of the
// identifiers in the text no other.
void ExpectSameNames(const std::string& text) {
  const EngineNames engine(text);
  const ReferenceNames reference = ReadReferenceNames(text);
  for (const std::string& name : reference)
    ASSERT_TRUE(IsReplicatedName(engine.names, name.data(), name.size()))
        << name;
  for (size_t i = 0; i < text.size();) {
    size_t end = i;
    while (end < text.size() &&
           (isalnum((unsigned char)text[end]) || text[end] == '_'))
      ++end;
    if (end == i) {
      ++i;
      continue;
    }
    std::string lower = text.substr(i, end - i);
    for (char& c : lower) c = (char)tolower((unsigned char)c);
    ASSERT_EQ(IsReplicatedName(engine.names, text.data() + i, end - i),
              reference.count(lower) == 1)
        << text.substr(i, end - i);
    i = end;
  }
}

TEST(StripPasses, AgreeWithTheReferenceOnRandomClassText) {
  const char* const extraKeywords[] = {"",    "s",        "{",
                                       "a;b", "function", "defaultproperties"};
  std::mt19937 random(20240611);
  for (int round = 0; round < 10000; ++round) {
    const std::string text = MakeClassText(&random, round % 10 == 0 ? 400 : 40);
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(RunPass(kFast, text, nullptr),
              RunPass(kReference, text, nullptr));
    for (const char* keyword : kBlockKeywords)
      ASSERT_EQ(RunPass(kFast, text, keyword),
                RunPass(kReference, text, keyword))
          << keyword;
    if (round % 10 == 0) {
      ASSERT_EQ(RunNinePasses(kFast, text), RunNinePasses(kReference, text));
    }
    ASSERT_NO_FATAL_FAILURE(ExpectSameNames(text));
    const char* extra = extraKeywords[round % 6];
    ASSERT_EQ(RunPass(kFast, text, extra), RunPass(kReference, text, extra))
        << extra;
    for (size_t open = 0; open < text.size(); ++open) {
      if (text[open] == '{' || open % 37 == 0) {
        ASSERT_EQ(RunSkip(kFast, text, open), RunSkip(kReference, text, open))
            << open;
      }
    }
  }
}

}  // namespace

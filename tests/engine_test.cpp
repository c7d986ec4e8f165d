#include "stripper/engine.h"

#include <gtest/gtest.h>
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
// it, so the output is always a subsequence of the input.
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
  } else if (from < c->next || from >= c->end ||
             length > (size_t)(c->end - from)) {
    c->fault = "span out of order or outside the text";
  } else {
    c->kept.append(from, length);
    c->next = from + length;
  }
}

enum Engine { kFast, kReference };

// Runs one pass over a copy of input held in a buffer of exactly size + 1
// bytes, so a sanitizer sees any read past the terminating zero. A null
// keyword selects the function pass.
std::string RunPass(Engine engine, const std::string& input,
                    const char* keyword) {
  std::unique_ptr<char[]> bytes(new char[input.size() + 1]);
  memcpy(bytes.get(), input.data(), input.size());
  bytes[input.size()] = 0;
  const ClassText text = {bytes.get(), input.size()};
  Collector c = {bytes.get(), bytes.get() + input.size(), bytes.get(), "", ""};
  const SpanSink sink = {Collect, &c};
  if (keyword == nullptr) {
    (engine == kFast ? StripFunctionsText : ReferenceStripFunctionsText)(text,
                                                                         sink);
  } else {
    (engine == kFast ? StripBlocksText : ReferenceStripBlocksText)(
        text, keyword, sink);
  }
  EXPECT_EQ(c.fault, "");
  return c.kept;
}

size_t RunSkip(Engine engine, const std::string& input, size_t open) {
  std::unique_ptr<char[]> bytes(new char[input.size() + 1]);
  memcpy(bytes.get(), input.data(), input.size());
  bytes[input.size()] = 0;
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
    {"upper-case block stays", "state", "A\r\nState S\r\n{\r\n}\r\nB",
     "A\r\nState S\r\n{\r\n}\r\nB"},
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
  for (Engine engine : {kFast, kReference}) {
    std::string text = RunPass(engine, input, nullptr);
    for (const char* keyword : kBlockKeywords)
      text = RunPass(engine, text, keyword);
    EXPECT_EQ(text, expected) << (engine == kFast ? "engine" : "reference");
  }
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

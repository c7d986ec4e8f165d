// Generators of class text shared by the tests and the benchmarks.
#include "tests/class_texts.h"

#include <ctype.h>

#include <string>
#include <vector>

namespace {

// Lines of class text, each ending in CR LF; the generator may change any
// line break into a bare LF or CR, or drop it.
const char* const kFragments[] = {
    "class Lantern extends Prop;\r\n", "var int Count;\r\n",
    "var int myfunctionCount; // counted by function Tally\r\n",
    "// this function is documented here\r\n",
    "// see defaultproperties below\r\n",
    "/* function in a block comment */\r\n", "function Tally()\r\n",
    "simulated function float Glow(float Delta)\r\n", "\tfunction Douse()\r\n",
    "final function Reset() { Count = 0; }\r\n",
    "native function int Lookup(int Key);\r\n", "function Declared();\r\n",
    "function", "Function Upper()\r\n", "{\r\n", "}\r\n", "\t{\r\n", "\t}\r\n",
    "\tif (Count > 0) { Count--; }\r\n", "\tCount = Count + 1;\r\n",
    "\t// a brace } in a comment\r\n", "\t// a brace { in a comment\r\n",
    "state Idle\r\n", "auto state Burning\r\n", "simulated state Fading\r\n",
    "simulated auto state Glowing\r\n", "\tstate Nested\r\n", "State Upper\r\n",
    "statement;\r\n", "event Lit(Prop Source)\r\n", "auto event Begin()\r\n",
    "simulated event Fade()\r\n", "simulated auto event Start();\r\n",
    "Auto State Lit(Prop Source)\r\n", "SIMULATED EVENT Fade()\r\n",
    "Simulated Auto Event Glow(float Delta)\r\n", "Event Tally()\r\n",
    "auto simulated state Waking\r\n", "singular event Touch(Actor A)\r\n",
    "final event Land()\r\n", "exec event Say()\r\n",
    "native final simulated singular event Tick(float D)\r\n",
    "Protected  Latent\tEvent Sleep()\r\n", "static state()\r\n",
    "struct State\r\n", "var name State;\r\n", "Events\r\n",
    // Comments, literals and directives holding keywords, braces and
    // comment openers, commented-out functions and delegates.
    "/*function Old()\r\n{\r\n}*/\r\n", "/* } function { // */\r\n",
    "/*\r\nState of the lamp {\r\n*/\r\n", "/*", "*/", "/*/", "/**/",
    "\tLog(\"} function { // defaultproperties\");\r\n",
    "\tGoto('} state { // ');\r\n", "\tLog(\"\\\"}\\\\\");\r\n", "\"open { ",
    "'open } ", "\\", "\"", "'",
    "#exec MESH NOTIFY SEQ=Run FUNCTION=PlayStep {\r\n", "\t#exec }\r\n", "#",
    "delegate bool OnClick(Control C)\r\n",
    "Delegate OnDraw(Canvas C) { return; }\r\n", "delegate Tick(float D);\r\n",
    "FUNCTION Shout() { }\r\n", "var bool bNoDefaultPropertiesX;\r\n",
    "// DefaultProperties\r\n",
    // Replication blocks that name the functions and events above, whole and
    // in pieces.
    "replication\r\n{\r\n\treliable if (Role < ROLE_Authority)\r\n"
    "\t\tTally, glow, DOUSE, Lit; // Fade\r\n}\r\n",
    "\tReplication {\r\n", "replication\r\n",
    "\tunreliable if (bNet /* ) */ && (A)) Fade, Upper;\r\n",
    "\treliable if (Role == ROLE_Authority) Reset, Begin, Start\r\n",
    "/* Douse; */", "(", ")", "defaultproperties\r\n", "DefaultProperties\r\n",
    "\treliable if (Role < 4) Hint, ServerF, /* old /* Send; */ Ask; */ Tell;"
    "\r\n",
    // Nested comments, in bodies and around commented-out functions.
    "\t/* off /* doc */ } */\r\n", "/* function Old()\r\n{\r\n\t/** doc */\r\n",
    "/* /* /* */ */ state Deep { } */\r\n", "*/*", "/*/*", "*/\r\n",
    // Parameters with a brace hint and with a default value in parentheses.
    "function Hint(pointer P{FFoo})\r\n",
    "delegate OnMarshal(pointer pMarEvent{FMAR_EVENT});\r\n",
    "function ServerF(optional vector V = vect(0,0,0))\r\n",
    "event Ask(int A; int B)\r\n", "(;", "{(}", ")\r\n",
    // The specifiers of later compilers, and words that are none.
    "reliable client event Send()\r\n", "unreliable server event Ask()\r\n",
    "reliable client final event Tell()\r\n",
    "native(300) simulated state Engine\r\n", "Intrinsic (7) Event Old()\r\n",
    "NATIVE( 12 )\tstate Wide\r\n", "native(300)state Tight\r\n",
    "noexport virtual dllimport event Bound()\r\n",
    "Transient DemoRecording NoExportHeader state Kept\r\n",
    "k2call k2pure k2override event Graph()\r\n", "const State = 1;\r\n",
    "native(\r\n", "native() state Empty\r\n", "\tCount=3\r\n", "\r\n", "//",
    "/", ";", "{", "}", " ", "\r", "\n",
    nullptr,  // a zero byte
};

// These are base names only. NextName appends a running serial, so a base drawn twice still gives
// distinct identifiers such as Glow0 and Glow7.
const char* const kNames[] = {"Glow",  "Flicker", "Douse",  "Ignite", "Fade",
                              "Shine", "Dim",     "Spark",  "Warm",   "Cool",
                              "Rest",  "Wake",    "Settle", "Drift",  "Pulse"};
const char* const kTypes[] = {"int", "float", "bool", "name", "string"};
// The two empty entries make a plain function twice as likely as any single modifier: 2 draws in
// 6.
const char* const kModifiers[] = {"",       "",        "simulated ",
                                  "final ", "static ", "simulated final "};
// The first list is doubled, so it comes up half the time. The others put a brace hint, or a
// default value with nested parentheses, inside the parameter list.
const char* const kParameters[] = {
    "(float Delta, int Mode)", "(float Delta, int Mode)",
    "(pointer P{FFoo}, int Mode)", "(optional vector V = vect(0,0,0))"};
// These are body lines. Several hide braces, comment openers or the words function and
// defaultproperties inside string literals, nested block comments or line comments, mixed with
// plain statements.
const char* const kStatements[] = {
    "Log(\"Count } { // function\", Count);",
    "/* commented out: if (bLit) { Reset(); } */",
    "/* off /* was: { Reset(); } */ for now */",
    "Spawn(vect(0,0,0), rot(0,0,0));",
    "Holder.Say(\"say \\\"defaultproperties\\\" later\");",
    "Count = Count + 1;",
    "Brightness = Min(Brightness * 0.95, 1.0);",
    "Flicker(Delta, true);",
    "// keep the glow steady while the function runs",
    "if (bLit && Count > 3) Reset();",
    "Heat += Delta * Rate;",
    "Holder.Tell(Count, 'Lit');",
    "local float Scale;",
    "Scale = Heat / MaxHeat;",
    "return;"};

// This is the state passed through every helper: the engine seeded by the caller, the text built
// so far, the serial appended to each name, and the member names that the replication block lists
// once generation ends.
struct Generator {
  std::mt19937 random;
  std::string text;
  int serial;
  std::vector<std::string> replicated;  // named in the replication block
};

// The result is uniform over 0 to count - 1, so count must be at least 1. Each call builds a fresh
// distribution over the shared engine, so the order of calls alone fixes the text that a seed
// yields.
int Pick(Generator* g, int count) {
  return (int)std::uniform_int_distribution<int>(0, count - 1)(g->random);
}

// Every generated line ends in CR LF. MakeRealisticClass turns these into bare LF at the end when
// asked.
void AddLine(Generator* g, int indent, const std::string& line) {
  g->text.append((size_t)indent, '\t');
  g->text += line;
  g->text += "\r\n";
}

// N is taken from the array type, so only a true array, not a pointer, can be passed.
template <size_t N>
const char* PickFrom(Generator* g, const char* const (&table)[N]) {
  return table[Pick(g, (int)N)];
}

std::string NextName(Generator* g) {
  // The serial is used and then advanced: the first three names end in 0, 1 and 2.
  return std::string(PickFrom(g, kNames)) + std::to_string(g->serial++);
}

// The name of a function or event; every fourth name, up to 64 of them, goes
// into the replication block.
std::string NextMemberName(Generator* g) {
  const std::string name = NextName(g);
  // After NextName the serial is one past this name's suffix, so members whose names end in 3, 7,
  // 11 and so on are kept. Names from NextName elsewhere (states, variables, declarations,
  // delegates) also advance the serial, so which members are kept depends on everything drawn
  // before them.
  if (g->serial % 4 == 0 && g->replicated.size() < 64)
    g->replicated.push_back(name);
  return name;
}

// The replication block, naming the members in turn as written, in lower
// and in upper case.
std::string ReplicationBlock(const std::vector<std::string>& names) {
  // The block starts with CR LF, so once it is inserted after the class line's own CR LF it leaves
  // a blank line before the keyword.
  std::string block = "\r\nreplication\r\n{";
  for (size_t i = 0; i < names.size(); ++i) {
    // A condition line opens every eight names and the conditions alternate: names 0-7 fall under
    // reliable, 8-15 under unreliable, and 16-23 under reliable again. With at most 64 names there
    // are at most eight groups.
    if (i % 8 == 0)
      block += i % 16 == 0 ? "\r\n\treliable if (Role < ROLE_Authority)\r\n\t\t"
                           : "\r\n\tunreliable if (Role == ROLE_Authority)"
                             "\r\n\t\t";
    std::string name = names[i];
    // i % 3 cycles the case: name 0 as written, 1 in lower case, 2 in upper case, 3 as written
    // again. The declarations themselves keep the generated case.
    for (char& c : name)
      c = (char)(i % 3 == 1   ? tolower((unsigned char)c)
                 : i % 3 == 2 ? toupper((unsigned char)c)
                              : c);
    block += name;
    // A ';' closes each group of eight and the last name. With ten names, names 7 and 9 end in ';'
    // and the rest in ', '.
    block += i % 8 == 7 || i + 1 == names.size() ? ";" : ", ";
  }
  return block + "\r\n}\r\n";
}

void AddBody(Generator* g, int indent, int depth) {
  AddLine(g, indent, "{");
  // A body has 3 to 14 lines, and a nested if block counts as one of them.
  const int lines = 3 + Pick(g, 12);
  for (int i = 0; i < lines; ++i) {
    // One line in five opens an if block while depth is 0 or 1. Bodies therefore nest at most two
    // levels below the outer one, which bounds the recursion.
    if (depth < 2 && Pick(g, 5) == 0) {
      AddLine(g, indent + 1, "if (Count > " + std::to_string(Pick(g, 9)) + ")");
      AddBody(g, indent + 1, depth + 1);
    } else {
      AddLine(g, indent + 1, PickFrom(g, kStatements));
    }
  }
  AddLine(g, indent, "}");
}

void AddFunction(Generator* g, int indent) {
  // The header is modifier, return type, name and parameters, for example simulated function int
  // Glow3(float Delta, int Mode). The name comes from NextMemberName, so it may be replicated.
  AddLine(g, indent,
          std::string(PickFrom(g, kModifiers)) + "function " +
              PickFrom(g, kTypes) + " " + NextMemberName(g) +
              PickFrom(g, kParameters));
  AddBody(g, indent, 0);
}

void AddMember(Generator* g) {
  // AddLine already ends the previous line, so this CR LF leaves a blank line between members.
  g->text += "\r\n";
  // The draw weights the kinds out of 22: 0-9 a function, 10-11 two bodiless declarations, 12-13
  // an event, 14-15 a state, 16-17 variables, 18 a comment banner, 19 a commented-out function, 20
  // a delegate with a body, and 21 exec directives.
  const int kind = Pick(g, 22);
  if (kind < 10) {
    AddFunction(g, 0);
  } else if (kind < 12) {
    // These declarations end in ';' and take their names from NextName, so they never enter the
    // replication list.
    AddLine(g, 0,
            "native final function " + std::string(PickFrom(g, kTypes)) + " " +
                NextName(g) + "(int Key);");
    AddLine(g, 0,
            "delegate On" + NextName(g) + "(pointer pEvent{FMAR_EVENT});");
  } else if (kind < 14) {
    // Case and specifier order vary here. The event's name may be replicated, and its body comes
    // from the same AddBody that a function uses.
    const char* const keywords[] = {"event ",
                                    "simulated event ",
                                    "Event ",
                                    "Simulated Event ",
                                    "singular event ",
                                    "final event ",
                                    "exec event ",
                                    "Native Final Event ",
                                    "reliable client event ",
                                    "unreliable server event ",
                                    "reliable client final event "};
    AddLine(g, 0,
            std::string(PickFrom(g, keywords)) + NextMemberName(g) +
                "(Prop Source)");
    AddBody(g, 0, 0);
  } else if (kind < 16) {
    // A state's own name never enters the replication list. Its one to three functions are
    // indented one tab inside its braces, and their names may enter it.
    const char* const keywords[] = {"state ",
                                    "auto state ",
                                    "simulated state ",
                                    "State ",
                                    "Auto State ",
                                    "auto simulated state ",
                                    "Simulated  Auto\tState ",
                                    "native(300) simulated state ",
                                    "Intrinsic (7) State "};
    AddLine(g, 0, std::string(PickFrom(g, keywords)) + NextName(g));
    AddLine(g, 0, "{");
    const int functions = 1 + Pick(g, 3);
    for (int i = 0; i < functions; ++i) AddFunction(g, 1);
    AddLine(g, 0, "}");
  } else if (kind < 18) {
    // This adds 2 to 6 variables, and one in three carries a line comment that mentions a
    // function.
    const int vars = 2 + Pick(g, 5);
    for (int i = 0; i < vars; ++i)
      AddLine(g, 0,
              std::string("var() ") + PickFrom(g, kTypes) + " " + NextName(g) +
                  (Pick(g, 3) == 0 ? "; // read by the glow function" : ";"));
  } else if (kind < 19) {
    AddLine(g, 0, "// ---------------------------------------------------");
    AddLine(g, 0, "// Helpers: each function below runs once per frame.");
    AddLine(g, 0, "// ---------------------------------------------------");
  } else if (kind < 20) {
    // The function written between these lines lies inside a block comment that also holds a doc
    // comment, so the comments nest. Its name still goes through NextMemberName and may be listed
    // in the replication block.
    AddLine(g, 0, "/* Kept for later: the old glow { } function.");
    AddLine(g, 0, "/** Glows once. */");
    AddFunction(g, 0);
    AddLine(g, 0, "*/");
  } else if (kind < 21) {
    // A delegate header with a trailing line comment, followed by a full body.
    AddLine(g, 0,
            "delegate bool " + NextName(g) + "(Prop Source) // set by Holder");
    AddBody(g, 0, 0);
  } else {
    // Both directive lines name the same mesh. One mentions a function and the other a path
    // containing a backslash.
    const std::string mesh = NextName(g);
    AddLine(g, 0, "#exec MESH IMPORT MESH=" + mesh + " FILE=Models\\Lamp.3ds");
    AddLine(g, 0,
            "#exec MESH NOTIFY MESH=" + mesh + " SEQ=Glow FUNCTION=PlayGlow");
  }
}

// The text with every CR LF made a bare LF.
std::string WithLineFeeds(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i)
    if (text.compare(i, 2, "\r\n") != 0) out += text[i];
  return out;
}

// Each case is built from a label, an input text and the text expected after stripping, in that
// order.
std::vector<ClassStrip> MakeClassStrips() {
  // A class with one item of each kind, a blank line between items: the
  // head, the variables, the native declaration and the defaultproperties
  // section stay, and each removed item leaves the line break after its
  // closing brace, so the blank lines stay too.
  const std::string lanternHead =
      "//=============================================================\r\n"
      "// Lantern: a lamp whose glow function flickers.\r\n"
      "//=============================================================\r\n"
      "class Lantern extends Prop;\r\n"
      "\r\n"
      "var float Brightness;\r\n"
      "var() int FlickerCount; // how often the flicker function runs\r\n"
      "\r\n"
      "native function float GetGlow(float Delta);\r\n";
  const std::string lanternDefaults =
      "defaultproperties\r\n{\r\n\tBrightness=1.0\r\n}\r\n";
  const std::string lantern =
      lanternHead +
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
      "\r\n" +
      lanternDefaults;
  // Between the head and the defaults, the input has nine line breaks outside the items: the blank
  // line after the head, one after each closing brace, and one blank line after each item. The
  // expected text keeps five, one fewer per removed item, so each removal also takes one of those
  // line breaks.
  const std::string lanternStripped =
      lanternHead + "\r\n\r\n\r\n\r\n\r\n" + lanternDefaults;

  // A class whose replication block names functions and an event: they
  // keep their declarations, up to the ')' that closes the parameter list;
  // braces in parameter lists, nested comments and the specifiers of later
  // compilers read as that compiler reads them.
  const std::string gunHead =
      "class Gun extends Weapon;\r\n"
      "\r\n"
      "replication\r\n"
      "{\r\n"
      "    reliable if (Role < ROLE_Authority)\r\n"
      "        ServerFire, ServerAim, ClientHit;\r\n"
      "}\r\n"
      "\r\n"
      "var int X;\r\n"
      "delegate OnMarshalEvent(pointer pMarEvent{FMAR_EVENT});\r\n"
      "\r\n";
  // This commented-out function holds a nested doc comment. The expected text contains it
  // unchanged.
  const std::string gunOldCode =
      "/* function Old()\r\n{\r\n    /** doc */\r\n}\r\n*/";
  // The line const State = 1 uses the keyword as a name and is expected to stay, as is the empty
  // defaultproperties block.
  const std::string gunTail =
      "\r\nconst State = 1;\r\n\r\ndefaultproperties\r\n{\r\n}\r\n";
  // Fire and Tick are not named in the replication block and are expected to go whole, as is the
  // state. ServerFire, ServerAim and ClientHit keep their headers with ';' in place of the body,
  // and ServerAim also loses its trailing line comment.
  const std::string gun = gunHead +
                          "function ServerFire\r\n"
                          "(\r\n"
                          "    optional vector V = vect(0,0,0)\r\n"
                          ")\r\n"
                          "{\r\n"
                          "    /* off /* doc */ } */\r\n"
                          "    Fire();\r\n"
                          "}\r\n"
                          "function ServerAim(rotator R) // sent often\r\n"
                          "{\r\n"
                          "    SetRotation(R);\r\n"
                          "}\r\n"
                          "function Fire()\r\n"
                          "{\r\n"
                          "}\r\n"
                          "\r\n"
                          "reliable client event ClientHit(pointer P{FFoo})\r\n"
                          "{\r\n"
                          "    Fire();\r\n"
                          "}\r\n"
                          "\r\n"
                          "Simulated Event Tick(float Delta)\r\n"
                          "{\r\n"
                          "    Fire();\r\n"
                          "}\r\n"
                          "\r\n" +
                          gunOldCode +
                          "\r\n"
                          "native(300) simulated state Idle\r\n"
                          "{\r\n"
                          "}\r\n" +
                          gunTail;
  const std::string gunStripped =
      gunHead +
      "function ServerFire\r\n"
      "(\r\n"
      "    optional vector V = vect(0,0,0)\r\n"
      ");\r\n"
      "function ServerAim(rotator R);\r\n"
      "\r\n"
      "reliable client event ClientHit(pointer P{FFoo});\r\n"
      "\r\n"
      "\r\n" +
      gunOldCode + "\r\n" + gunTail;

  // One block of each form, a function after each.
  const char* const forms[] = {"state",
                               "auto state",
                               "simulated state",
                               "event",
                               "simulated event",
                               "simulated auto event",
                               "singular event",
                               "final event",
                               "exec event",
                               "reliable client event",
                               "unreliable server event",
                               "native(300) simulated state",
                               "Intrinsic (7) Event"};
  // There are thirteen forms, each a block named X followed by a function F. The expected text is
  // the class line alone, so every form and every function must go along with the line break
  // before it.
  std::string everyForm = "class A;\r\n";
  for (const char* form : forms)
    everyForm +=
        form + std::string(" X()\r\n{\r\n}\r\nfunction F()\r\n{\r\n}\r\n");

  // The texts holding zero bytes are built with std::string operators, since a literal would end
  // at the zero.
  return {
      {"a whole class", lantern, lanternStripped},
      {"a class with replicated names", gun, gunStripped},
      {"every block form", everyForm, "class A;\r\n"},
      {"work for the function pass only", "A\nfunction F()\n{\n}\nB\n",
       "A\nB\n"},
      {"work for the block pass only", "A\nstate S\n{\n}\nB\n", "A\nB\n"},
      // The block pass works on what the function pass leaves: here, the
      // line break before the event, once the function has gone.
      {"a function on the first line, then an event",
       "function F()\r\n{\r\n}\r\nsimulated event G()\r\n{\r\n}\r\n", "\r\n"},
      {"two functions on one line, then a state",
       "A\r\nfunction F() {} function G() {}\r\nstate S\r\n{\r\n}\r\n",
       "A\r\n"},
      // The names come from the class before the function pass, which here
      // takes the replication block away.
      {"names read before the function pass",
       "function F()\r\n{\r\nreplication\r\n{ reliable if (B) E; }\r\n}\r\n"
       "event E()\r\n{\r\n}\r\n",
       "\r\nevent E();\r\n"},
      // Where a pass has no declaration form it keeps the rest, and the
      // block pass still works on what the function pass left.
      {"a function whose body takes a later state's braces",
       "A\r\nfunction F()\r\nB\r\nstate S\r\n{\r\n}\r\nC", "A\r\nC"},
      {"an unbalanced function, then an event",
       "A\r\nfunction F()\r\n{\r\n{\r\n}\r\nevent E()\r\n{\r\n}\r\nC",
       "A\r\nfunction F()\r\n{\r\n{\r\n}\r\nC"},
      {"an unbalanced state",
       "A\r\nstate S\r\n{\r\nevent E()\r\n{\r\n}\r\nauto state T\r\n{\r\n}",
       "A\r\nstate S\r\n{\r\nevent E()\r\n{\r\n}\r\nauto state T\r\n{\r\n}"},
      // A zero byte ends every search: what follows it is kept.
      {"a class, a zero byte, the class again", lantern + '\0' + lantern,
       lanternStripped + '\0' + lantern},
      {"a zero byte first", '\0' + lantern, '\0' + lantern},
  };
}

}  // namespace

const std::vector<ClassStrip>& ClassStrips() {
  // The vector is built on the first call and kept. Every caller shares it, and the returned
  // reference stays valid.
  static const std::vector<ClassStrip> strips = MakeClassStrips();
  return strips;
}

std::string MakeClassText(std::mt19937* random, int maxFragments) {
  // The count includes the null entry.
  const size_t fragmentCount = sizeof(kFragments) / sizeof(kFragments[0]);
  std::uniform_int_distribution<int> lengthPick(0, maxFragments);
  std::uniform_int_distribution<size_t> fragmentPick(0, fragmentCount - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  // A quarter of the texts are turned LF-only at the end. This draw and the length draw come
  // before any fragment, so for a given engine state the order of draws fixes the text.
  const bool lineFeeds = percent(*random) < 25;
  const int count = lengthPick(*random);
  for (int i = 0; i < count; ++i) {
    const size_t pick = fragmentPick(*random);
    // The null entry adds a zero byte one time in five and nothing otherwise.
    if (kFragments[pick] == nullptr) {
      if (percent(*random) < 20) text.push_back('\0');
      continue;
    }
    std::string line = kFragments[pick];
    // This is drawn for every fragment, even one without a trailing CR LF, so each non-null
    // fragment costs exactly two draws.
    const int breakChoice = percent(*random);
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
      // Out of 100: 0-4 gives a bare LF, 5-7 a bare CR, 8-9 no break, and 10-99 leaves the break
      // as it is. Only the final CR LF of a fragment is touched; breaks inside multi-line
      // fragments stay.
      if (breakChoice < 5) {
        line.erase(line.size() - 2, 1);  // bare LF
      } else if (breakChoice < 8) {
        line.erase(line.size() - 1);  // bare CR
      } else if (breakChoice < 10) {
        line.erase(line.size() - 2);  // no break: joins the next line
      }
    }
    text += line;
  }
  return lineFeeds ? WithLineFeeds(text) : text;
}

std::string MakeRealisticClass(size_t size, unsigned seed, LineEnds ends) {
  // The same seed, size and line-end choice always give the same text.
  Generator g = {std::mt19937(seed), "", 0, {}};
  g.text.reserve(size + 4096);
  AddLine(&g, 0, "//=====================================================");
  AddLine(&g, 0, "// Lantern: a lamp whose glow function flickers.");
  AddLine(&g, 0, "//=====================================================");
  AddLine(&g, 0, "class Lantern extends Prop;");
  // This is where the replication block goes once its names are known: right after the class line.
  const size_t classEnd = g.text.size();
  for (;;) {
    const size_t before = g.text.size();
    AddMember(&g);
    // A member that leaves less than 64 bytes below size is undone, and generation stops. The 64
    // bytes leave room for the defaultproperties tail (44 bytes); the replication block is
    // inserted on top of that. With a small enough size, no member is kept.
    if (g.text.size() + 64 > size) {
      g.text.resize(before);
      break;
    }
  }
  // A class with no kept member name gets no replication block.
  if (!g.replicated.empty())
    g.text.insert(classEnd, ReplicationBlock(g.replicated));
  g.text += "\r\n";
  AddLine(&g, 0, "defaultproperties");
  AddLine(&g, 0, "{");
  AddLine(&g, 1, "Brightness=1.0");
  AddLine(&g, 0, "}");
  // The whole text, replication block included, is converted in one step.
  return ends == kLineFeeds ? WithLineFeeds(g.text) : g.text;
}

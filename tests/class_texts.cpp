// Generators of class text shared by the tests and the benchmarks.
#include "tests/class_texts.h"

#include <string>

namespace {

// Lines of class text, each ending in CR LF; the generator may change any
// line break into a bare LF or CR, or drop it.
const char* const kFragments[] = {
    "class Lantern extends Prop;\r\n",
    "var int Count;\r\n",
    "var int myfunctionCount; // counted by function Tally\r\n",
    "// this function is documented here\r\n",
    "// see defaultproperties below\r\n",
    "/* function in a block comment */\r\n",
    "function Tally()\r\n",
    "simulated function float Glow(float Delta)\r\n",
    "\tfunction Douse()\r\n",
    "final function Reset() { Count = 0; }\r\n",
    "native function int Lookup(int Key);\r\n",
    "function Declared();\r\n",
    "function",
    "Function Upper()\r\n",
    "{\r\n",
    "}\r\n",
    "\t{\r\n",
    "\t}\r\n",
    "\tif (Count > 0) { Count--; }\r\n",
    "\tCount = Count + 1;\r\n",
    "\t// a brace } in a comment\r\n",
    "\t// a brace { in a comment\r\n",
    "state Idle\r\n",
    "auto state Burning\r\n",
    "simulated state Fading\r\n",
    "simulated auto state Glowing\r\n",
    "\tstate Nested\r\n",
    "State Upper\r\n",
    "statement;\r\n",
    "event Lit(Prop Source)\r\n",
    "auto event Begin()\r\n",
    "simulated event Fade()\r\n",
    "simulated auto event Start();\r\n",
    "defaultproperties\r\n",
    "DefaultProperties\r\n",
    "\tCount=3\r\n",
    "\r\n",
    "//",
    "/",
    ";",
    "{",
    "}",
    " ",
    "\r",
    "\n",
    nullptr,  // a zero byte
};

const char* const kNames[] = {"Glow",  "Flicker", "Douse",  "Ignite", "Fade",
                              "Shine", "Dim",     "Spark",  "Warm",   "Cool",
                              "Rest",  "Wake",    "Settle", "Drift",  "Pulse"};
const char* const kTypes[] = {"int", "float", "bool", "name", "string"};
const char* const kModifiers[] = {"",       "",        "simulated ",
                                  "final ", "static ", "simulated final "};
const char* const kStatements[] = {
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

struct Generator {
  std::mt19937 random;
  std::string text;
  int serial;
};

int Pick(Generator* g, int count) {
  return (int)std::uniform_int_distribution<int>(0, count - 1)(g->random);
}

void AddLine(Generator* g, int indent, const std::string& line) {
  g->text.append((size_t)indent, '\t');
  g->text += line;
  g->text += "\r\n";
}

template <size_t N>
const char* PickFrom(Generator* g, const char* const (&table)[N]) {
  return table[Pick(g, (int)N)];
}

std::string NextName(Generator* g) {
  return std::string(PickFrom(g, kNames)) + std::to_string(g->serial++);
}

void AddBody(Generator* g, int indent, int depth) {
  AddLine(g, indent, "{");
  const int lines = 3 + Pick(g, 12);
  for (int i = 0; i < lines; ++i) {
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
  AddLine(g, indent,
          std::string(PickFrom(g, kModifiers)) + "function " +
              PickFrom(g, kTypes) + " " + NextName(g) + "(float Delta, int " +
              "Mode)");
  AddBody(g, indent, 0);
}

void AddMember(Generator* g) {
  g->text += "\r\n";
  const int kind = Pick(g, 20);
  if (kind < 10) {
    AddFunction(g, 0);
  } else if (kind < 12) {
    AddLine(g, 0,
            "native final function " + std::string(PickFrom(g, kTypes)) + " " +
                NextName(g) + "(int Key);");
  } else if (kind < 14) {
    AddLine(g, 0,
            (Pick(g, 2) ? "simulated event " : "event ") + NextName(g) +
                "(Prop Source)");
    AddBody(g, 0, 0);
  } else if (kind < 16) {
    const char* const prefixes[] = {"", "auto ", "simulated "};
    AddLine(g, 0, std::string(PickFrom(g, prefixes)) + "state " + NextName(g));
    AddLine(g, 0, "{");
    const int functions = 1 + Pick(g, 3);
    for (int i = 0; i < functions; ++i) AddFunction(g, 1);
    AddLine(g, 0, "}");
  } else if (kind < 18) {
    const int vars = 2 + Pick(g, 5);
    for (int i = 0; i < vars; ++i)
      AddLine(g, 0,
              std::string("var() ") + PickFrom(g, kTypes) + " " + NextName(g) +
                  (Pick(g, 3) == 0 ? "; // read by the glow function" : ";"));
  } else {
    AddLine(g, 0, "// ---------------------------------------------------");
    AddLine(g, 0, "// Helpers: each function below runs once per frame.");
    AddLine(g, 0, "// ---------------------------------------------------");
  }
}

}  // namespace

std::string MakeClassText(std::mt19937* random, int maxFragments) {
  const size_t fragmentCount = sizeof(kFragments) / sizeof(kFragments[0]);
  std::uniform_int_distribution<int> lengthPick(0, maxFragments);
  std::uniform_int_distribution<size_t> fragmentPick(0, fragmentCount - 1);
  std::uniform_int_distribution<int> percent(0, 99);
  std::string text;
  const int count = lengthPick(*random);
  for (int i = 0; i < count; ++i) {
    const size_t pick = fragmentPick(*random);
    if (kFragments[pick] == nullptr) {
      if (percent(*random) < 20) text.push_back('\0');
      continue;
    }
    std::string line = kFragments[pick];
    const int breakChoice = percent(*random);
    if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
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
  return text;
}

std::string MakeRealisticClass(size_t size, unsigned seed) {
  Generator g = {std::mt19937(seed), "", 0};
  g.text.reserve(size + 4096);
  AddLine(&g, 0, "//=====================================================");
  AddLine(&g, 0, "// Lantern: a lamp whose glow function flickers.");
  AddLine(&g, 0, "//=====================================================");
  AddLine(&g, 0, "class Lantern extends Prop;");
  for (;;) {
    const size_t before = g.text.size();
    AddMember(&g);
    if (g.text.size() + 64 > size) {
      g.text.resize(before);
      break;
    }
  }
  g.text += "\r\n";
  AddLine(&g, 0, "defaultproperties");
  AddLine(&g, 0, "{");
  AddLine(&g, 1, "Brightness=1.0");
  AddLine(&g, 0, "}");
  return g.text;
}
